#pragma once
// ICD-10-CM diagnosis codes: one database per release held. icd10.db is the
// bundled release (FY2026) with each code's history (the fiscal years it was
// billable, deleted or a header); an imported release has a file of its own.
#include "reference/code_database.h"
#include "platform/paths.h"

// The row of one code as get_code returns it.
struct ICD10CodeRecord {
    QString code;
    QString description;
    QString category;     // the first three characters of the code
    QString subcategory;  // null: not filled by the built-in table
    QString chapter;      // null: not filled by the built-in table
    bool is_billable = true;  // billable in this release
    QString status;           // the code set's word on it: "billable", "header since FY2022", "deleted in FY2026"
    int since = 0;            // header: fiscal year it became one; deleted: fiscal year of its deletion
    int billable_from = 0;    // first fiscal year billable; 0 when earlier than the history known
    int billable_until = 0;   // last fiscal year billable of a code that no longer is
};

class ICD10Database : public CodeDatabase {
public:
    // `location`: the folder of icd10.db, or the path of the database file itself
    // (a name ending in ".db"). Builds the file when it is missing. Throws CodeDatabaseError.
    explicit ICD10Database(const QString& location = paths::DATA_DIR());
    // The database `db_file` of the release in the program's code set file
    // `source_file` (an imported release); built when missing or stale.
    ICD10Database(const QString& db_file, const QString& source_file);

    // Code prefix, full text, then substring of description or keywords; at
    // most `limit` hits, best first. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search(const QString& query, int limit = 20) const;
    // The code equal to `code` upper-cased, with or without its point; absent
    // when the release has none.
    std::optional<ICD10CodeRecord> get_code(const QString& code) const;
    // The billable codes beneath a header, in code order.
    QStringList billable_codes_under(const QString& header) const;

    // What the release in effect today says of `code` (see code_sets.h).
    static CodeStatus code_status(const QString& code);

    static const CodeFamily& code_family();
};
