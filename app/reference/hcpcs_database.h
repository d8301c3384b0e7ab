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

    static const CodeFamily& code_family();
    // "Durable Medical Equipment" for E0601; "Other" for a letter without a category.
    static QString category_for(const QString& code);
};
