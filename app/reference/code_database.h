#pragma once
// The common part of the three reference code databases (ICD-10-CM, HCPCS,
// CPT): one SQLite file each with a plain table and an FTS5 index beside it,
// built once from a table inside the program and then only read. Every call
// opens its own connection and closes it before returning.
#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

// One entry of a built-in code table.
struct CodeEntry {
    const char* code;
    const char* description;  // UTF-8
};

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
};

class CodeDatabase {
public:
    virtual ~CodeDatabase() = default;

    // The SQLite file this object reads.
    QString db_path() const { return db_path_; }

    // Lower-cased description (and category where the family says so) with the
    // words of every matching synonym appended, in table order.
    static QString make_keywords(const CodeFamily& family, const QString& description, const QString& category);

protected:
    // `location` is the folder that holds the file under its usual name, or
    // the path of the database file itself (a name ending in ".db"). Creates
    // the folder when missing and builds the file when it does not exist.
    // Throws CodeDatabaseError.
    CodeDatabase(const CodeFamily& family, const QString& location);

    // The code-prefix, full-text and (when the family has it) substring stages,
    // at most `limit` hits, no code twice. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search_codes(const QString& query, int limit) const;

    // The columns (a comma-separated SELECT list) of the row whose code equals
    // `code` upper-cased, as texts (SQL NULL gives a null QString); absent when
    // no row has that code. Throws CodeDatabaseError.
    std::optional<std::vector<QString>> find_row(const char* columns, const QString& code) const;

    const CodeFamily& family_;

private:
    void build();
    QString db_path_;
};
