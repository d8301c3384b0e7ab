// tessaly-cli import: merges a backup or export file into a data folder, with
// the checks of the records browser's "Import Database" (restoring a backup, say).
#include "cli_command.h"
#include "console_to_stderr.h"

#include "store/backup.h"
#include "store/database.h"

#include <QFileInfo>

static int run_import(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    if (data.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli import --data DIR FILE\n"));
        return 2;
    }
    const QString file = args.first();
    ImportContent content = read_import_file(file);
    if (!content.ok) {
        cli_err(QStringLiteral("Import failed, nothing changed: %1\n").arg(content.error));
        return 1;
    }
    ConsoleToStderr console;
    Database db(data);
    console.restore();
    // Merging into a store whose file was set aside would write a store without it.
    QString refusal = import_refusal_for_set_aside(db.set_aside_files());
    if (!refusal.isEmpty()) {
        cli_err(refusal + QLatin1Char('\n'));
        return 1;
    }
    ImportResult result = merge_import(db, content);
    if (!result.ok) {
        cli_err(QStringLiteral("Import failed, nothing changed: %1\n").arg(result.error));
        return 1;
    }
    cli_out(import_summary_text(result, content) + QLatin1Char('\n'));
    return result.counters_error.isEmpty() ? 0 : 1;
}

static CliCommandRegistrar import_command({"import", "import --data DIR FILE", run_import});
