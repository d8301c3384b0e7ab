// tessaly-cli export-837 --data DIR [--settings DIR] --out FILE [--mark-sent] [--payer primary|secondary] (CLAIM_ID... | --unsent):
// writes the claims that pass the pre-submission check into one 837P file,
// prints a one-line summary and the reasons for each claim left out; exits 1
// when a claim was refused or nothing could be written.
#include "cli_command.h"
#include "reference/code_sets.h"
#include "console_to_stderr.h"

#include "edi/edi_export.h"
#include "platform/settings.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>

static const char USAGE[] =
    "export-837 --data DIR [--settings DIR] --out FILE [--mark-sent] [--payer primary|secondary] (CLAIM_ID... | --unsent)";

static int run_export_837(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    QString settings_dir = take_option(args, QStringLiteral("--settings"));
    QString out = take_option(args, QStringLiteral("--out"));
    bool unsent = args.removeAll(QStringLiteral("--unsent")) > 0;
    bool mark_sent = args.removeAll(QStringLiteral("--mark-sent")) > 0;
    const QString payer = take_option(args, QStringLiteral("--payer"));
    const bool payer_ok = payer.isEmpty() || payer == QLatin1String("primary") || payer == QLatin1String("secondary");
    if (data_dir.isEmpty() || out.isEmpty() || !payer_ok || (unsent == !args.isEmpty())) {
        cli_err(QStringLiteral("usage: tessaly-cli %1\n").arg(QLatin1String(USAGE)));
        return 2;
    }
    if (!data_folder_exists(data_dir)) return 1;
    ConsoleToStderr console;
    // Codes are judged by the releases held in this data folder's reference area.
    code_sets::set_reference_folder(code_sets::reference_folder_of(QDir::current().absoluteFilePath(data_dir)));
    Database database(QDir::current().absoluteFilePath(data_dir), StoreLoading::Now);
    Settings settings(settings_dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(settings_dir));
    std::vector<Json> claims;
    if (unsent) {
        claims = edi_export::unsent_claims(database);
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
    edi_export::ExportOutcome outcome =
        edi_export::export_claims(database, settings, claims, QDir::current().absoluteFilePath(out), mark_sent,
                                  QDateTime::currentDateTime(),
                                  payer == QLatin1String("secondary") ? claim_837::PayerRole::Secondary
                                                                      : claim_837::PayerRole::Primary);
    console.restore();
    cli_out(outcome.summary + QLatin1Char('\n'));
    if (!outcome.details.isEmpty()) cli_err(outcome.details);
    if (outcome.written && !outcome.error.isEmpty()) cli_err(outcome.error + QLatin1Char('\n'));
    return outcome.complete() ? 0 : 1;
}

static CliCommandRegistrar export_837_command({"export-837", USAGE, run_export_837});
