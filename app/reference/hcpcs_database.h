#pragma once
// HCPCS Level II codes: hcpcs.db holds the bundled release (January 2026),
// every procedure code with its add, action and termination dates; an
// imported quarterly release has a file of its own.
#include "reference/code_database.h"
#include "platform/paths.h"

#include <QDate>

// The row of one code as get_code returns it.
struct HCPCSCodeRecord {
    QString code;
    QString description;
    QString category;  // by the code's first letter, else "Other"
    QString status;    // as of the release: "active", "terminated 2024-03-31", "added 2026-04-01"
    QString short_description;
    QDate add_date;
    QDate action_effective_date;
    QDate termination_date;  // null: not terminated
    QString action_code;     // CMS's action code: A added, D discontinued, N no change, ...
};

class HCPCSDatabase : public CodeDatabase {
public:
    // `location`: the folder of hcpcs.db, or the path of the database file itself
    // (a name ending in ".db"). Builds the file when it is missing. Throws CodeDatabaseError.
    explicit HCPCSDatabase(const QString& location = paths::DATA_DIR());
    // The database `db_file` of the release in the program's code set file `source_file`.
    HCPCSDatabase(const QString& db_file, const QString& source_file);

    // Code prefix, then full text; at most `limit` hits, best first.
    // Hits carry no billable flag. Throws CodeDatabaseError.
    std::vector<CodeSearchResult> search(const QString& query, int limit = 20) const;
    // The code equal to `code` upper-cased; absent when the table has none.
    std::optional<HCPCSCodeRecord> get_code(const QString& code) const;

    // What the newest release held says of `code` today (see code_sets.h).
    static CodeStatus code_status(const QString& code);

    static const CodeFamily& code_family();
    // "Durable Medical Equipment" for E0601; "Other" for a letter without a category.
    static QString category_for(const QString& code);
};
