#pragma once
// ICD-10-CM diagnosis codes: icd10.db in the reference data folder, built on
// first use from the table in icd10_codes.inc.
#include "reference/code_database.h"
#include "platform/paths.h"

// The row of one code as get_code returns it.
struct ICD10CodeRecord {
    QString code;
    QString description;
    QString category;     // the first three characters of the code
    QString subcategory;  // null: not filled by the built-in table
    QString chapter;      // null: not filled by the built-in table
    bool is_billable = true;  // valid for submission: not a category, deleted or outside the code set
    QString status;           // the code set's word on it: "billable", "header since FY2022", ...
};

class ICD10Database : public CodeDatabase {
public:
    // `location`: the folder of icd10.db, or the path of the database file itself
    // (a name ending in ".db"). Builds the file when it is missing. Throws CodeDatabaseError.
    explicit ICD10Database(const QString& location = paths::DATA_DIR());

    // Code prefix, full text, then substring of description or keywords; at
    // most `limit` hits, best first. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search(const QString& query, int limit = 20) const;
    // The code equal to `code` upper-cased; absent when the table has none.
    std::optional<ICD10CodeRecord> get_code(const QString& code) const;

    // What the code set says of `code` (upper-cased, exactly as the table
    // writes it, with its point), from the built-in table; no file is read.
    // A category carries its billable codes. Unknown for a code the table does
    // not hold: the table is only part of the code set.
    static CodeStatus code_status(const QString& code);

    static const CodeFamily& code_family();
};
