// tessaly-cli backup: writes a backup of every patient and claim, as the
// records browser's "Backup Data" does (for a nightly job, say).
#include "cli_command.h"
#include "console_to_stderr.h"

#include "store/backup.h"
#include "store/database.h"

#include <QFileInfo>

static int run_backup(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    if (data.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli backup --data DIR OUT.json\n"));
        return 2;
    }
    if (!QFileInfo(data).isDir()) {
        cli_err(QStringLiteral("Backup failed: the data folder %1 does not exist\n").arg(data));
        return 1;
    }
    const QString out_path = args.first();
    ConsoleToStderr console;  // the store's console lines must not mix with the summary
    Database db(data, StoreLoading::Now, ClaimsText::Mapped);
    console.restore();
    // A store file that could not be read is not in the backup: say so and fail, so
    // that a scheduled job does not quietly keep backups without the user's data.
    std::vector<StoredFileNotice> aside = db.set_aside_files();
    for (const StoredFileNotice& notice : aside) cli_err(notice.message_text() + QLatin1Char('\n'));
    StoreFileResult result = write_backup_file(db, out_path);
    if (!result.write) {
        cli_err(QStringLiteral("Backup failed: %1\n").arg(result.write.error));
        return 1;
    }
    if (!aside.empty()) {
        cli_err(QStringLiteral("Backup incomplete: %1 written without the files above\n")
                    .arg(backup_one_line_summary(result, out_path)));
        return 1;
    }
    cli_out(backup_one_line_summary(result, out_path) + QLatin1Char('\n'));
    return 0;
}

static CliCommandRegistrar backup_command({"backup", "backup --data DIR OUT.json", run_backup});
