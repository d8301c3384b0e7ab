// tessaly-cli import-835 --data DIR FILE [--dry-run]: reads a remittance advice,
// prints one line per paid claim (tab-separated: claim, billed, paid, patient
// responsibility, adjustments, status) and a one-line summary, then stores the
// postings in one write unless --dry-run. Exits 1 on an unreadable file or an
// advice that was already imported.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "edi/remittance_835.h"
#include "edi/x12.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

static int run_import_835(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    bool dry_run = args.removeAll(QStringLiteral("--dry-run")) > 0;
    if (data_dir.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli import-835 --data DIR FILE [--dry-run]\n"));
        return 2;
    }
    if (!QFileInfo(data_dir).isDir()) {
        cli_err(QStringLiteral("No data folder at %1\n").arg(data_dir));
        return 1;
    }
    QFile file(args.first());
    if (!file.open(QIODevice::ReadOnly)) {
        cli_err(QStringLiteral("Could not read %1: %2\n").arg(args.first(), file.errorString()));
        return 1;
    }
    RemittanceReading reading = read_remittance(file.readAll());
    if (!reading.remittance) {
        cli_err(QStringLiteral("%1 is not a remittance advice that can be read: %2\n").arg(args.first(), reading.error));
        return 1;
    }
    const Remittance& remittance = *reading.remittance;
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir));
    std::vector<RemitMatch> matches = match_remittance(remittance, database.get_records());
    std::vector<Json> postings = remittance_postings(remittance, matches);
    bool imported_before = already_imported(remittance, database.get_all_postings());
    console.restore();

    int matched = 0;
    for (const RemitMatch& m : matches) {
        if (!m.claim_id.isEmpty()) ++matched;
        cli_out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(m.claim_id.isEmpty() ? m.remit->control_number : m.claim_id, m.remit->billed.format(),
                         m.remit->paid.format(), m.remit->patient_responsibility.format(),
                         m.adjustment_text, m.status));
    }
    QString summary = QStringLiteral("Remittance %1 from %2: %3 of %4 claims matched, %5 paid, %6 postings")
                          .arg(remittance.trace_number, remittance.payer_name.isEmpty() ? QStringLiteral("the payer") : remittance.payer_name)
                          .arg(matched).arg(remittance.claims.size())
                          .arg(remittance.total_paid.format()).arg(postings.size());
    if (imported_before) {
        cli_err(QStringLiteral("Refused: remittance %1 was already imported.\n").arg(remittance.trace_number));
        return 1;
    }
    if (dry_run) {
        cli_out(summary + QStringLiteral(" (dry run, nothing stored).\n"));
        return 0;
    }
    WriteResult result = database.add_postings(postings, [&](const JsonArray& stored) {
        return already_imported(remittance, stored) ? QStringLiteral("remittance %1 was already imported").arg(remittance.trace_number)
                                                    : QString();
    });
    if (!result) {
        cli_err(QStringLiteral("Refused: %1; nothing was stored.\n").arg(result.error));
        return 1;
    }
    cli_out(summary + QStringLiteral(" stored.\n"));
    return 0;
}

static CliCommandRegistrar import_835_command({"import-835", "import-835 --data DIR FILE [--dry-run]", run_import_835});
