// tessaly-cli scrub --data DIR CLAIM_ID: the scrub of a stored claim, one line
// per finding ("error"/"warning", field, message, tab-separated), then one
// "passed" line per passed check, in the scrub's order.
#include "cli_command.h"
#include "billing/stored_records.h"
#include "console_to_stderr.h"

#include "store/database.h"
#include "billing/scrub.h"

#include <QDir>
#include <QFileInfo>

static QString tsv_cell(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

static int run_scrub(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    if (data_dir.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli scrub --data DIR CLAIM_ID\n"));
        return 2;
    }
    // Opening the store would create a missing folder and copy the form into it.
    if (!QFileInfo(data_dir).isDir()) {
        cli_err(QStringLiteral("No data folder at %1\n").arg(data_dir));
        return 1;
    }
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir));
    std::optional<Json> claim = database.get_record(args.first());
    console.restore();
    if (!claim) {
        cli_err(QStringLiteral("No claim with the id %1 in %2\n").arg(args.first(), data_dir));
        return 1;
    }
    ScrubResult result = validate_claim_data(scrub_values(ClaimView(*claim).data().object()));
    for (const ScrubFinding& f : result.errors)
        cli_out(QStringLiteral("error\t%1\t%2\n").arg(tsv_cell(f.field), tsv_cell(f.message)));
    for (const ScrubFinding& f : result.warnings)
        cli_out(QStringLiteral("warning\t%1\t%2\n").arg(tsv_cell(f.field), tsv_cell(f.message)));
    for (const QString& label : result.passed) cli_out(QStringLiteral("passed\t%1\n").arg(tsv_cell(label)));
    return 0;
}

static CliCommandRegistrar scrub_command({"scrub", "scrub --data DIR CLAIM_ID", run_scrub});
