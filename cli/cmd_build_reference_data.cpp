// tessaly-cli build-reference-data DIR: builds icd10.db, hcpcs.db and cpt.db in
// DIR with the program's own tables (used to ship them prebuilt in the package).
#include "cli_command.h"

#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"

static int run_build_reference_data(const QStringList& args) {
    if (args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli build-reference-data DIR\n"));
        return 2;
    }
    try {
        ICD10Database icd10(args.first());
        HCPCSDatabase hcpcs(args.first());
        CPTDatabase cpt(args.first());
        cli_out(QStringLiteral("%1\n%2\n%3\n").arg(icd10.db_path(), hcpcs.db_path(), cpt.db_path()));
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("Error: %1\n").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}

static CliCommandRegistrar build_reference_data_command(
    {"build-reference-data", "build-reference-data DIR", run_build_reference_data});
