// tessaly-cli import-ack --data DIR FILE: reads a 999 or 277CA acknowledgement
// of sent claims and stores each claim's verdict (its Status then reads
// "Accepted" or "Rejected: <reason>"); prints one line per claim and a summary.
// Exits 1 on a file that is refused (nothing is stored) or a failed write.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "edi/acknowledgement.h"
#include "store/database.h"

#include <QDir>
#include <QFile>

static const char USAGE[] = "import-ack --data DIR FILE";

static int run_import_ack(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    if (data_dir.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli %1\n").arg(QLatin1String(USAGE)));
        return 2;
    }
    if (!data_folder_exists(data_dir)) return 1;
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        cli_err(QStringLiteral("Could not read %1: %2\n").arg(args.first(), file.errorString()));
        return 1;
    }
    acknowledgement::Reading reading = acknowledgement::read(file.readAll());
    if (!reading.ok()) {
        cli_err(QStringLiteral("Refused: %1; nothing was stored.\n").arg(reading.error));
        return 1;
    }
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir), StoreLoading::Now, ClaimsText::Mapped);
    acknowledgement::Applied applied = acknowledgement::apply(database, reading);
    console.restore();
    for (const QString& line : applied.lines) cli_out(line + QLatin1Char('\n'));
    for (const QString& missing : applied.not_found)
        cli_err(QStringLiteral("No stored claim matches %1.\n").arg(missing));
    if (!applied.error.isEmpty()) {
        cli_err(applied.error + QLatin1Char('\n'));
        return 1;
    }
    cli_out(QStringLiteral("%1 acknowledgement: %2 accepted, %3 rejected.\n")
                .arg(reading.kind).arg(applied.accepted).arg(applied.rejected));
    return 0;
}

static CliCommandRegistrar import_ack_command({"import-ack", USAGE, run_import_ack});
