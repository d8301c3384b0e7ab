#pragma once
// The common part of the three reference code databases (ICD-10-CM, HCPCS,
// CPT): one SQLite file each with a plain table and an FTS5 index beside it,
// built once from the program's code set file of a release (or, for CPT, a
// table inside the program) and then only read. The package carries the
// bundled releases prebuilt; a file is built only when no current one exists.
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

// One entry of a built-in code table.
struct CodeEntry {
    const char* code;
    const char* description;  // UTF-8
    // The code set's word on the code ("billable", "header since FY2022",
    // "terminated 2024-03-31", ...; see parse_code_status); empty in a table
    // that keeps no status (CPT).
    const char* status = "";
};

// What the code set says of a code, as far as the program's tables know it.
enum class CodeStatusKind {
    Unknown,             // not in the program's table, which holds only part of the code set
    Valid,               // billable (ICD-10-CM) or active (HCPCS): valid for submission
    Category,            // subdivided into more specific codes; only those are billable
    Deleted,             // removed from the code set
    NotInCodeSet,        // never part of the code set
    Terminated,          // HCPCS: no longer valid after its termination date
    ProbablyTerminated,  // HCPCS: very likely terminated; to be checked before billing
    NotYetValid,         // added to the code set after the date asked about
};

struct CodeStatus {
    CodeStatusKind kind = CodeStatusKind::Unknown;
    QString code;         // as the table holds it; empty when Unknown
    QString description;  // the table's description; empty when Unknown
    QString text;         // the table's own status words, e.g. "header since FY2022"
    QString since;        // Category: the fiscal year it became one, "FY2022"
    QString until;        // Deleted: "FY2017"; Terminated: "2024-03-31"; ProbablyTerminated: "2025"
                          // NotYetValid: the day it takes effect, "2025-10-01"
    QStringList billable_codes;  // Category: the billable codes beneath it, in code order
    QString release;      // the release that says so: "ICD-10-CM FY2026", "HCPCS 2026 January"

    bool known() const { return kind != CodeStatusKind::Unknown; }
    bool valid_for_submission() const { return kind == CodeStatusKind::Valid; }
};

// The status a table's status text stands for (kind, since, until; no code or
// description); absent for a text of none of the known forms.
std::optional<CodeStatus> parse_code_status(const QString& text);

// A term that, found in a row's keyword text, appends words users type instead.
struct KeywordSynonym {
    const char* term;
    const char* words;
};

// A file or SQLite failure of building, opening, looking up or searching.
class CodeDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One search hit. `match_type` names the stage that found it: "code",
// "description" or "keyword". `is_billable` is set by the ICD-10-CM search only.
struct CodeSearchResult {
    QString code;
    QString description;
    QString category;
    std::optional<bool> is_billable;
    QString match_type;
};

// One row of a family's code set file: the code, its description and the
// values of the family's extra columns (a null text is SQL NULL).
struct SourceRow {
    QString code;
    QString description;
    QStringList extra;
};

// Everything in which the three databases differ; each class holds one of these.
struct CodeFamily {
    const char* console_name;     // "ICD-10": start of the "... database populated with" line
    const char* file_name;        // "icd10.db"
    const char* table;            // "icd10_codes"
    const char* fts;              // "icd10_fts"
    const char* trigger;          // "icd10_ai"
    const char* column_sql;       // column definitions of the plain table
    const CodeEntry* entries;
    int entry_count;
    QString (*category_of)(const QString& code);
    bool keywords_add_category;   // keywords start from "description category" instead of the description
    const KeywordSynonym* synonyms;
    int synonym_count;
    const char* term_separators;  // characters read as blanks when the query is split into full-text terms
    bool substring_stage;         // whether a search ends with the LIKE stage over descriptions and keywords
    bool results_carry_billable;  // whether search hits read is_billable
    // Whether the table has a status column (and, with results_carry_billable,
    // an is_billable column set from it) filled from the entries' status.
    bool stores_status = false;
    // A family built from a code set file instead of `entries`: the bundled
    // file's name under the data folder's code_sets, the extra columns each
    // row fills (comma-separated, after code, description, category, keywords)
    // and the reader of such a file (throws on a damaged file).
    const char* source_file = nullptr;
    const char* extra_columns = nullptr;
    std::vector<SourceRow> (*read_source)(const QString& path) = nullptr;
    // Statements run after the rows are in (more tables, indexes).
    const char* after_build_sql = nullptr;
};

class CodeDatabase {
public:
    virtual ~CodeDatabase() = default;

    // The SQLite file this object reads.
    QString db_path() const { return db_path_; }
    // One line for the user when the file failed its integrity check on
    // opening and was set aside and built again; empty otherwise.
    QString repair_note() const { return repair_note_; }

    // Lower-cased description (and category where the family says so) with the
    // words of every matching synonym appended, in table order.
    static QString make_keywords(const CodeFamily& family, const QString& description, const QString& category);

    // A number that changes whenever what the family writes into its file
    // changes (columns, entries, statuses, categories, keywords, the code set
    // file's checksum). A file built under another number is rebuilt when the
    // database object is created.
    static int table_version(const CodeFamily& family, const QString& source_path = QString());

    // Whether a database object made for `location` would find a current file
    // (in the folder or prebuilt) rather than build one, which takes seconds.
    static bool ready_without_build(const CodeFamily& family, const QString& location);

    // The bundled code set file of a family built from one; empty otherwise.
    static QString bundled_source(const CodeFamily& family);
    // The release the file was built from ("ICD-10-CM FY2026"); empty for CPT.
    QString release() const { return release_; }

    // The condition a one-word query ("anemia") names: the title that is the
    // word and "unspecified" ("Anemia, unspecified", "Unspecified asthma,
    // uncomplicated"), a billable one first, then the code that closes its
    // subcategory with 9 (the default one), then code order. Absent for a word
    // no title names that way. Throws CodeDatabaseError.
    std::optional<CodeSearchResult> condition_title(const QString& word) const;

protected:
    // `location` is the folder that holds the file under its usual name, or
    // the path of the database file itself (a name ending in ".db"). In a
    // folder without a current file, the prebuilt file the program carries is
    // used where it is current; otherwise the folder is created and the file
    // built. `source_path` is the code set file to build from (the bundled
    // release when empty). Throws CodeDatabaseError.
    CodeDatabase(const CodeFamily& family, const QString& location, const QString& source_path = QString());

    // The code-prefix, full-text and (when the family has it) substring stages,
    // at most `limit` hits, no code twice. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search_codes(const QString& query, int limit) const;

    // The columns (a comma-separated SELECT list) of the row whose code equals
    // `code` upper-cased, as texts (SQL NULL gives a null QString); absent when
    // no row has that code. Throws CodeDatabaseError.
    std::optional<std::vector<QString>> find_row(const char* columns, const QString& code) const;
    // The rows of `sql` (a SELECT over this file) with the texts bound in
    // order, each row's columns as texts. Throws CodeDatabaseError.
    std::vector<std::vector<QString>> query(const QByteArray& sql, const QStringList& values) const;

    // The status of `code` (upper-cased, exactly) in the family's built-in
    // table, without opening the file; Unknown when the table has no such code.
    static CodeStatus status_in_table(const CodeFamily& family, const QString& code);

    const CodeFamily& family_;

private:
    void build();
    bool file_is_current() const;
    bool passes_integrity_check() const;
    void set_aside_damaged_file();
    QString db_path_;
    QString source_path_;
    QString release_;
    QString repair_note_;
};
