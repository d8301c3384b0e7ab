#pragma once
// CPT procedure codes: cpt.db in the reference data folder, built on first use
// from the table in cpt_codes.inc. The file is built beside the other two;
// answers about CPT codes use code ranges and the practice's own code list,
// so this class has no search or lookup.
#include "reference/code_database.h"
#include "platform/paths.h"

class CPTDatabase : public CodeDatabase {
public:
    // `location`: the folder of cpt.db, or the path of the database file itself
    // (a name ending in ".db"). Builds the file when it is missing. Throws CodeDatabaseError.
    explicit CPTDatabase(const QString& location = paths::DATA_DIR());

    // Valid when the built-in table holds `code` (the CPT table keeps no
    // status), Unknown otherwise; no file is read.
    static CodeStatus code_status(const QString& code);

    static const CodeFamily& code_family();
    // The section by numeric range of the first five characters, else "Other".
    static QString category_for(const QString& code);
};
