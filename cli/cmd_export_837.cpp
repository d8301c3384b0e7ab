// tessaly-cli export-837 --data DIR [--settings DIR] --out FILE [--mark-sent] (CLAIM_ID... | --unsent):
// writes the claims that pass the pre-submission check into one 837P file,
// prints a one-line summary and the reasons for each claim left out; exits 1
// when a claim was refused or nothing could be written.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "billing/stored_records.h"
#include "edi/claim_837.h"
#include "edi/edi_settings.h"
#include "platform/atomic_file.h"
#include "platform/settings.h"
#include "store/database.h"
#include "util/values.h"

#include <QDir>
#include <QFileInfo>

static const char USAGE[] =
    "export-837 --data DIR [--settings DIR] --out FILE [--mark-sent] (CLAIM_ID... | --unsent)";

static int run_export_837(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    QString settings_dir = take_option(args, QStringLiteral("--settings"));
    QString out = take_option(args, QStringLiteral("--out"));
    bool unsent = args.removeAll(QStringLiteral("--unsent")) > 0;
    bool mark_sent = args.removeAll(QStringLiteral("--mark-sent")) > 0;
    if (data_dir.isEmpty() || out.isEmpty() || (unsent == !args.isEmpty())) {
        cli_err(QStringLiteral("usage: tessaly-cli %1\n").arg(QLatin1String(USAGE)));
        return 2;
    }
    if (!QFileInfo(data_dir).isDir()) {
        cli_err(QStringLiteral("No data folder at %1\n").arg(data_dir));
        return 1;
    }
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir));
    Settings settings(settings_dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(settings_dir));
    std::vector<Json> claims;
    if (unsent) {
        for (Json& claim : database.get_records())
            if (!claim_837::is_sent(claim)) claims.push_back(std::move(claim));
    } else {
        for (const QString& id : args) {
            std::optional<Json> claim = database.get_record(id);
            if (!claim) {
                console.restore();
                cli_err(QStringLiteral("No claim with the id %1 in %2\n").arg(id, data_dir));
                return 1;
            }
            claims.push_back(std::move(*claim));
        }
    }
    if (claims.empty()) {
        console.restore();
        cli_out(QStringLiteral("No unsent claims to export.\n"));
        return 0;
    }

    EdiSettings values = edi_settings::read(settings);
    claim_837::Export result = claim_837::write_interchange(claims, values, values.next_control_number);
    console.restore();
    if (result.written_ids.isEmpty()) {
        cli_out(claim_837::summary_line(result, out, 0) + QLatin1Char('\n'));
        cli_err(claim_837::refusal_text(result));
        return 1;
    }
    // The number is stored as taken before the file exists, so it is never sent twice.
    QString error;
    std::optional<qint64> control = edi_settings::reserve_control_number(settings, &error);
    if (!control) {
        cli_err(QStringLiteral("The next control number could not be stored (%1); nothing was written.\n").arg(error));
        return 1;
    }
    if (*control != values.next_control_number)
        result = claim_837::write_interchange(claims, values, *control);
    WriteResult written = write_file_atomically(QDir::current().absoluteFilePath(out), result.content);
    if (!written) {
        cli_err(QStringLiteral("Could not write %1: %2\n").arg(out, written.error));
        return 1;
    }
    if (mark_sent) {
        JsonObject changes;
        changes.set(claim_837::SENT_AT_KEY, iso_now());
        for (const QString& id : result.written_ids) {
            database.update_record(id, changes);
            if (!database.last_write()) {
                cli_err(QStringLiteral("Could not mark claim %1 as sent: %2\n").arg(id, database.last_write().error));
                return 1;
            }
        }
    }
    cli_out(claim_837::summary_line(result, out, *control) + QLatin1Char('\n'));
    if (!result.refused.empty()) {
        cli_err(claim_837::refusal_text(result));
        return 1;
    }
    return 0;
}

static CliCommandRegistrar export_837_command({"export-837", USAGE, run_export_837});
