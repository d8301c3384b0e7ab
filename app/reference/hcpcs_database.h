#pragma once
// HCPCS Level II codes: hcpcs.db in the reference data folder, built on first
// use from the table in hcpcs_codes.inc.
#include "reference/code_database.h"
#include "platform/paths.h"

// The row of one code as get_code returns it.
struct HCPCSCodeRecord {
    QString code;
    QString description;
    QString category;  // by the code's first letter, else "Other"
    QString status;    // "active", "terminated 2024-03-31", "probably terminated 2025"
};

class HCPCSDatabase : public CodeDatabase {
public:
    // `location`: the folder of hcpcs.db, or the path of the database file itself
    // (a name ending in ".db"). Builds the file when it is missing. Throws CodeDatabaseError.
    explicit HCPCSDatabase(const QString& location = paths::DATA_DIR());

    // Code prefix, then full text; at most `limit` hits, best first.
    // Hits carry no billable flag. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search(const QString& query, int limit = 20) const;
    // The code equal to `code` upper-cased; absent when the table has none.
    std::optional<HCPCSCodeRecord> get_code(const QString& code) const;

    // What the code set says of `code` (upper-cased), from the built-in table;
    // no file is read. Unknown for a code the table does not hold.
    static CodeStatus code_status(const QString& code);

    static const CodeFamily& code_family();
    // "Durable Medical Equipment" for E0601; "Other" for a letter without a category.
    static QString category_for(const QString& code);
};
