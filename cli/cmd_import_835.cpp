// tessaly-cli import-835 --data DIR FILE [--dry-run]: reads a remittance advice,
// prints one line per claim payment (tab-separated: claim, billed, paid, patient
// responsibility, adjustments, status), one per provider-level adjustment and a
// summary line per transaction, then stores the postings of the transactions
// not imported before in one write unless --dry-run. Exits 1 on a file that is
// refused (nothing is stored) or one whose every transaction was imported before.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "edi/edi_export.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>

static int run_import_835(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    bool dry_run = args.removeAll(QStringLiteral("--dry-run")) > 0;
    if (data_dir.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli import-835 --data DIR FILE [--dry-run]\n"));
        return 2;
    }
    if (!data_folder_exists(data_dir)) return 1;
    ConsoleToStderr console;
    Database database(QDir::current().absoluteFilePath(data_dir), StoreLoading::Now, ClaimsText::Mapped);
    edi_export::RemittancePreview preview = edi_export::preview_file(database, args.first());
    console.restore();
    if (!preview.ok()) {
        cli_err(QStringLiteral("Refused: %1\n").arg(preview.error));
        return 1;
    }
    for (const edi_export::TransactionPreview& t : preview.transactions) {
        for (const RemitMatch& m : t.rows)
            cli_out(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                        .arg(m.claim_id.isEmpty() ? m.remit->control_number : m.claim_id, m.remit->billed.format(),
                             m.remit->paid.format(), m.remit->patient_responsibility.format(), m.adjustment_text,
                             t.already_imported ? QStringLiteral("already imported") : m.status));
        for (const ProviderAdjustment& plb : t.remittance.provider_adjustments)
            cli_out(QStringLiteral("provider %1\t%2 %3\t%4\n").arg(plb.provider_id, plb.reason, plb.reference, plb.amount.format()));
    }
    const QString summary = edi_export::remittance_summary(preview);
    if (preview.all_imported()) {
        cli_err(QStringLiteral("Refused: %1\n").arg(edi_export::repeat_message(preview)));
        return 1;
    }
    if (dry_run) {
        cli_out(summary + QStringLiteral(" (dry run, nothing stored).\n"));
        return 0;
    }
    int posted = 0;
    WriteResult result = [&] {
        ConsoleToStderr writing;
        return edi_export::post_remittance(database, preview, &posted);
    }();
    if (!result) {
        cli_err(QStringLiteral("Refused: %1; nothing was stored.\n").arg(result.error));
        return 1;
    }
    cli_out(summary + QStringLiteral("\n%1 postings stored.\n").arg(posted));
    return 0;
}

static CliCommandRegistrar import_835_command({"import-835", "import-835 --data DIR FILE [--dry-run]", run_import_835});
