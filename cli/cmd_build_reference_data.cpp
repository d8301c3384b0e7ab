// tessaly-cli build-reference-data DIR: builds icd10.db, hcpcs.db and cpt.db in
// DIR from the program's bundled code set files and tables (used to ship them
// prebuilt in the package).
#include "cli_command.h"

#include "reference/code_set_files.h"
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"

#include <QDir>

static int run_build_reference_data(const QStringList& args) {
    if (args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli build-reference-data DIR\n"));
        return 2;
    }
    try {
        // Named files: each is built here even when a prebuilt copy exists elsewhere.
        const QDir dir(QDir::current().absoluteFilePath(args.first()));
        ICD10Database icd10(dir.filePath(QStringLiteral("icd10.db")));
        HCPCSDatabase hcpcs(dir.filePath(QStringLiteral("hcpcs.db")));
        CPTDatabase cpt(dir.filePath(QStringLiteral("cpt.db")));
        cli_out(QStringLiteral("%1\n%2\n%3\n").arg(icd10.db_path(), hcpcs.db_path(), cpt.db_path()));
        // The code set files go beside them compressed: the package reads its
        // releases' names and HCPCS modifiers from them, and rebuilds from them.
        dir.mkpath(QStringLiteral("code_sets"));
        for (const CodeFamily* family : {&ICD10Database::code_family(), &HCPCSDatabase::code_family()}) {
            const QString source = CodeDatabase::bundled_source(*family);
            const QString target = dir.filePath(QStringLiteral("code_sets/") + QString::fromLatin1(family->source_file) +
                                                QStringLiteral(".gz"));
            if (!code_set_files::write_compressed(target, code_set_files::read_file(source)))
                throw CodeDatabaseError(QStringLiteral("cannot write %1").arg(target).toStdString());
            cli_out(target + QLatin1Char('\n'));
        }
    } catch (const std::exception& e) {
        cli_err(QStringLiteral("Error: %1\n").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}

static CliCommandRegistrar build_reference_data_command(
    {"build-reference-data", "build-reference-data DIR", run_build_reference_data});
