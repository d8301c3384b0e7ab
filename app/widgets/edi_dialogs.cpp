/*
 * Runs the user's side of electronic claim exchange: writing an 837P file, applying an
 * acknowledgement file and posting an 835 remittance. Each free function takes its file chooser
 * and an after_change callback from the caller, and calls that callback once something has been
 * written or stored. An export needs a confirmation before a file can be chosen. A remittance is
 * first read into a preview, which RemittanceDialog takes over, shows and posts on confirmation.
 * An acknowledgement has no such step and is applied as soon as it has been read.
 */
#include "widgets/edi_dialogs.h"

#include "edi/acknowledgement.h"
#include "platform/settings.h"
#include "store/database.h"
#include "ui_logic/file_folders.h"
#include "widgets/going_out_box.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Returns nullopt when no export was attempted: no claims, the question declined, or no file
// chosen. Once the export has run its outcome is returned even if no file was written, so a caller
// must look at `written` and not just at whether there is a value.
std::optional<edi_export::ExportOutcome> export_claims_837(QWidget* parent, Database& database, Settings& settings,
                                                           const std::vector<Json>& claims, const EdiFileChooser& choose_save_file,
                                                           const std::function<void()>& after_change,
                                                           claim_837::PayerRole role) {
    const QString title = role == claim_837::PayerRole::Secondary ? QStringLiteral("Export 837P to Secondary Payer")
                                                                  : QStringLiteral("Export 837P");
    if (claims.empty()) {
        QMessageBox::information(parent, title, QStringLiteral("There is no claim to export."));
        return std::nullopt;
    }
    if (!confirm_going_out(parent, export_question(claims, settings))) return std::nullopt;
    const QString start = start_path(&settings, FilePurpose::ElectronicClaims, edi_export::suggested_file_name());
    const QString path = choose_save_file(parent, title, start, QStringLiteral("837P Files (*.837 *.txt);;All Files (*)"));
    if (path.isEmpty()) return std::nullopt;
    edi_export::ExportOutcome outcome =
        edi_export::export_claims(database, settings, claims, path, true, QDateTime::currentDateTime(), role);
    // The folder is kept only after a successful write, whereas the imports below keep it as soon
    // as a file is chosen. after_change runs before the modal message box, so it does not wait for
    // the user to close it.
    if (outcome.written) {
        remember_folder(settings, FilePurpose::ElectronicClaims, path);  // a folder not kept costs a click, never data
        if (after_change) after_change();
    }
    QMessageBox box(outcome.written ? QMessageBox::Information : QMessageBox::Warning, title,
                    outcome.written ? outcome.summary + QStringLiteral("\nThe written claims are marked as sent.")
                                    : outcome.summary,
                    QMessageBox::Ok, parent);
    QString details = outcome.details;
    // A file can be written and an error still be reported. The box then becomes a warning, and
    // the error is placed ahead of the other details.
    if (outcome.written && !outcome.error.isEmpty()) {
        box.setIcon(QMessageBox::Warning);
        details = outcome.error + QStringLiteral("\n\n") + details;
    }
    // Details of nothing but whitespace count as none, so no Show Details button appears for an
    // empty text.
    if (!details.trimmed().isEmpty()) {
        box.setInformativeText(outcome.refused > 0 ? QStringLiteral("Refused claims and why are listed under Show Details.")
                                                   : QStringLiteral("See Show Details."));
        box.setDetailedText(details.trimmed());
    }
    box.exec();
    return outcome;
}

namespace {

// Makes a read-only cell, right-aligned for money. Editing must stay off because confirm() posts
// preview_ and not the table, so a changed cell would have no effect. The table owns the item once
// setItem() has taken it.
QTableWidgetItem* cell(const QString& text, bool money = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (money) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

// Builds the whole preview from preview_, since the `preview` parameter has been moved from by the
// time the body runs. Nothing is written here; storing happens in confirm().
RemittanceDialog::RemittanceDialog(Database& database, edi_export::RemittancePreview preview, QWidget* parent)
    : QDialog(parent), database_(database), preview_(std::move(preview)) {
    setWindowTitle(QStringLiteral("Import Remittance (835)"));
    resize(980, 460);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(edi_export::remittance_summary(preview_) + QStringLiteral("\nNothing is stored until you confirm."), this);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    // Must count exactly what the two inner loops below fill: one row for each claim payment and
    // one for each provider adjustment. Two transactions with 3 payments and 1 adjustment, and
    // with 2 payments and none, give 4 + 2 = 6 rows.
    int row_count = 0;
    for (const edi_export::TransactionPreview& t : preview_.transactions)
        row_count += int(t.rows.size() + t.remittance.provider_adjustments.size());
    table_ = new QTableWidget(row_count, ColumnCount, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Claim"), QStringLiteral("Billed"), QStringLiteral("Paid"),
                                       QStringLiteral("Patient Resp."), QStringLiteral("Adjustments"), QStringLiteral("Status")});
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(AdjustmentsColumn, QHeaderView::Stretch);
    int row = 0;
    // Turns the text of a row dark red. Call it only after every column of the row has an item,
    // because item() returns null for an unset cell; this is also why blank columns get an empty
    // cell.
    auto grey_row = [&](int at) {
        for (int column = 0; column < ColumnCount; ++column) table_->item(at, column)->setForeground(QColor(0x8B, 0, 0));
    };
    for (const edi_export::TransactionPreview& t : preview_.transactions) {
        for (const RemitMatch& m : t.rows) {
            // Shows the label with the control number in brackets, or the control number alone
            // when there is no label.
            const QString claim = m.claim_label.isEmpty() ? m.remit->control_number
                                                          : QStringLiteral("%1 (%2)").arg(m.claim_label, m.remit->control_number);
            table_->setItem(row, ClaimColumn, cell(claim));
            table_->setItem(row, BilledColumn, cell(m.remit->billed.format(), true));
            table_->setItem(row, PaidColumn, cell(m.remit->paid.format(), true));
            table_->setItem(row, PatientColumn, cell(m.remit->patient_responsibility.format(), true));
            table_->setItem(row, AdjustmentsColumn, cell(m.adjustment_text));
            table_->setItem(row, StatusColumn, cell(t.already_imported ? QStringLiteral("already imported") : m.status));
            // Marks payments that matched no stored claim and those of a transaction imported
            // earlier.
            if (m.claim_id.isEmpty() || t.already_imported) grey_row(row);
            ++row;
        }
        for (const ProviderAdjustment& plb : t.remittance.provider_adjustments) {
            table_->setItem(row, ClaimColumn, cell(QStringLiteral("Provider %1 (%2)").arg(plb.provider_id, t.remittance.trace_number)));
            table_->setItem(row, BilledColumn, cell(QString()));
            // The sign is turned because a positive PLB amount in an 835 lowers the payment: 25.00
            // in the file shows as -25.00 under Paid.
            table_->setItem(row, PaidColumn, cell((-plb.amount).format(), true));
            table_->setItem(row, PatientColumn, cell(QString()));
            // Trimming drops the space left at the end when the adjustment has no reference.
            table_->setItem(row, AdjustmentsColumn,
                            cell(QStringLiteral("PLB %1 %2").arg(plb.reason, plb.reference).trimmed()));
            table_->setItem(row, StatusColumn,
                            cell(t.already_imported ? QStringLiteral("already imported") : QStringLiteral("provider adjustment")));
            if (t.already_imported) grey_row(row);
            ++row;
        }
    }
    table_->resizeColumnsToContents();
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(this);
    confirm_button_ = buttons->addButton(QStringLiteral("Confirm and Post"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Confirming needs at least one transaction that is not yet imported and has a matched claim
    // or a provider adjustment. An imported transaction with 5 matches beside a new one with
    // neither leaves the button disabled.
    bool anything = false;
    for (const edi_export::TransactionPreview& t : preview_.transactions)
        if (!t.already_imported && (t.matched() > 0 || !t.remittance.provider_adjustments.empty())) anything = true;
    confirm_button_->setEnabled(anything);
    // Connected to confirm() and not to accept(), so the dialog closes as accepted only after the
    // posting succeeded.
    connect(confirm_button_, &QPushButton::clicked, this, &RemittanceDialog::confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// On failure the dialog stays open with its preview, so the user can try again or cancel. Accepted
// as the result of exec() therefore means the posting went through, and posted_ was handed to it
// to receive the count.
void RemittanceDialog::confirm() {
    WriteResult result = edi_export::post_remittance(database_, preview_, &posted_);
    if (!result) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Nothing was stored: %1").arg(result.error));
        return;
    }
    accept();
}

// Returns how many answers were applied, accepted and rejected together: 3 accepted and 1 rejected
// give 4. Cancelling, an unreadable file and a failed reading all give 0.
int import_acknowledgement(QWidget* parent, Database& database, Settings& settings, const EdiFileChooser& choose_open_file,
                           const std::function<void()>& after_change) {
    const QString title = QStringLiteral("Import Acknowledgement");
    const QString path = choose_open_file(parent, title, start_folder(&settings, FilePurpose::Remittances),
                                          QStringLiteral("Acknowledgements (*.999 *.277 *.txt *.edi);;All Files (*)"));
    if (path.isEmpty()) return 0;
    // Kept before the file is opened, so the next dialog starts here even if this file fails. The
    // 835 import uses the same purpose, so the two share one folder.
    remember_folder(settings, FilePurpose::Remittances, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QMessageBox::critical(parent, title, QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return 0;
    }
    const acknowledgement::Reading reading = acknowledgement::read(file.readAll());
    if (!reading.ok()) {
        QMessageBox::critical(parent, title, QStringLiteral("%1 was not imported; nothing was stored. %2")
                                                 .arg(QFileInfo(path).fileName(), reading.error));
        return 0;
    }
    const acknowledgement::Applied applied = acknowledgement::apply(database, reading);
    // Decided by the counts and not by the error, so the callback also runs when some answers were
    // applied and an error came back with them.
    if (applied.accepted + applied.rejected > 0 && after_change) after_change();
    QMessageBox box(applied.error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, title,
                    applied.error.isEmpty() ? QStringLiteral("%1 acknowledgement: %2 accepted, %3 rejected.")
                                                  .arg(reading.kind).arg(applied.accepted).arg(applied.rejected)
                                            : applied.error,
                    QMessageBox::Ok, parent);
    // Answers that match no stored claim are listed after the applied lines; they are not part of
    // the returned count.
    QStringList details = applied.lines;
    for (const QString& missing : applied.not_found) details << QStringLiteral("No stored claim matches %1.").arg(missing);
    if (!applied.not_found.isEmpty())
        box.setInformativeText(QStringLiteral("%1 answers name no stored claim (see Show Details).").arg(applied.not_found.size()));
    if (!details.isEmpty()) box.setDetailedText(details.join(QLatin1Char('\n')));
    box.exec();
    return applied.accepted + applied.rejected;
}

// Returns the number of entries posted, or 0 when the user cancels, the preview fails or
// everything in the file was imported before.
int import_remittance_835(QWidget* parent, Database& database, Settings& settings, const EdiFileChooser& choose_open_file,
                          const std::function<void()>& after_change) {
    const QString title = QStringLiteral("Import Remittance (835)");
    const QString path = choose_open_file(parent, title, start_folder(&settings, FilePurpose::Remittances),
                                          QStringLiteral("Remittance Files (*.835 *.txt *.edi);;All Files (*)"));
    if (path.isEmpty()) return 0;
    remember_folder(settings, FilePurpose::Remittances, path);
    edi_export::RemittancePreview preview = edi_export::preview_file(database, path);
    if (!preview.ok()) {
        QMessageBox::critical(parent, title, preview.error);
        return 0;
    }
    // Only a file whose transactions are all imported stops here. One that is partly new goes on
    // to the dialog, where the earlier transactions are marked as already imported.
    if (preview.all_imported()) {
        QMessageBox::warning(parent, title, edi_export::repeat_message(preview));
        return 0;
    }
    // The dialog takes over the preview, so `preview` must not be read after this line. Being a
    // local object, the dialog outlives exec(), which lets posted() be read below.
    RemittanceDialog dialog(database, std::move(preview), parent);
    if (dialog.exec() != QDialog::Accepted) return 0;
    if (after_change) after_change();
    QMessageBox::information(parent, title, QStringLiteral("Posted %1 %2 from the remittance.")
                                                .arg(dialog.posted()).arg(dialog.posted() == 1 ? "entry" : "entries"));
    return dialog.posted();
}
