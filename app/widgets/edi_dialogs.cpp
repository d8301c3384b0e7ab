#include "widgets/edi_dialogs.h"

#include "platform/settings.h"
#include "store/database.h"
#include "ui_logic/file_folders.h"
#include "widgets/going_out_box.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

std::optional<edi_export::ExportOutcome> export_claims_837(QWidget* parent, Database& database, Settings& settings,
                                                           const std::vector<Json>& claims, const EdiFileChooser& choose_save_file,
                                                           const std::function<void()>& after_change) {
    const QString title = QStringLiteral("Export 837P");
    if (claims.empty()) {
        QMessageBox::information(parent, title, QStringLiteral("There is no claim to export."));
        return std::nullopt;
    }
    if (!confirm_going_out(parent, export_question(claims, settings))) return std::nullopt;
    const QString start = start_path(&settings, FilePurpose::ElectronicClaims, edi_export::suggested_file_name());
    const QString path = choose_save_file(parent, title, start, QStringLiteral("837P Files (*.837 *.txt);;All Files (*)"));
    if (path.isEmpty()) return std::nullopt;
    edi_export::ExportOutcome outcome = edi_export::export_claims(database, settings, claims, path, true);
    if (outcome.written) {
        remember_folder(settings, FilePurpose::ElectronicClaims, path);  // a folder not kept costs a click, never data
        if (after_change) after_change();
    }
    QMessageBox box(outcome.written ? QMessageBox::Information : QMessageBox::Warning, title,
                    outcome.written ? outcome.summary + QStringLiteral("\nThe written claims are marked as sent.")
                                    : outcome.summary,
                    QMessageBox::Ok, parent);
    QString details = outcome.details;
    if (outcome.written && !outcome.error.isEmpty()) {
        box.setIcon(QMessageBox::Warning);
        details = outcome.error + QStringLiteral("\n\n") + details;
    }
    if (!details.trimmed().isEmpty()) {
        box.setInformativeText(outcome.refused > 0 ? QStringLiteral("Refused claims and why are listed under Show Details.")
                                                   : QStringLiteral("See Show Details."));
        box.setDetailedText(details.trimmed());
    }
    box.exec();
    return outcome;
}

namespace {

QTableWidgetItem* cell(const QString& text, bool money = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    if (money) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

RemittanceDialog::RemittanceDialog(Database& database, edi_export::RemittancePreview preview, QWidget* parent)
    : QDialog(parent), database_(database), preview_(std::move(preview)) {
    setWindowTitle(QStringLiteral("Import Remittance (835)"));
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(edi_export::remittance_summary(preview_) +
                          QStringLiteral(". Nothing is stored until you confirm."), this);
    summary_->setWordWrap(true);
    layout->addWidget(summary_);

    table_ = new QTableWidget(int(preview_.rows.size()), ColumnCount, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Claim"), QStringLiteral("Billed"), QStringLiteral("Paid"),
                                       QStringLiteral("Patient Resp."), QStringLiteral("Adjustments"), QStringLiteral("Status")});
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->horizontalHeader()->setSectionResizeMode(AdjustmentsColumn, QHeaderView::Stretch);
    for (int row = 0; row < int(preview_.rows.size()); ++row) {
        const RemitMatch& m = preview_.rows[size_t(row)];
        const QString claim = m.claim_label.isEmpty() ? m.remit->control_number
                                                      : QStringLiteral("%1 (%2)").arg(m.claim_label, m.remit->control_number);
        table_->setItem(row, ClaimColumn, cell(claim));
        table_->setItem(row, BilledColumn, cell(m.remit->billed.format(), true));
        table_->setItem(row, PaidColumn, cell(m.remit->paid.format(), true));
        table_->setItem(row, PatientColumn, cell(m.remit->patient_responsibility.format(), true));
        table_->setItem(row, AdjustmentsColumn, cell(m.adjustment_text));
        table_->setItem(row, StatusColumn, cell(m.status));
        if (m.claim_id.isEmpty())
            for (int column = 0; column < ColumnCount; ++column) table_->item(row, column)->setForeground(QColor(0x8B, 0, 0));
    }
    table_->resizeColumnsToContents();
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(this);
    confirm_button_ = buttons->addButton(QStringLiteral("Confirm and Post"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    confirm_button_->setEnabled(preview_.matched() > 0);
    connect(confirm_button_, &QPushButton::clicked, this, &RemittanceDialog::confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void RemittanceDialog::confirm() {
    WriteResult result = edi_export::post_remittance(database_, preview_, &posted_);
    if (!result) {
        QMessageBox::critical(this, windowTitle(), QStringLiteral("Nothing was stored: %1").arg(result.error));
        return;
    }
    accept();
}

int import_remittance_835(QWidget* parent, Database& database, Settings& settings, const EdiFileChooser& choose_open_file,
                          const std::function<void()>& after_change) {
    const QString title = QStringLiteral("Import Remittance (835)");
    const QString path = choose_open_file(parent, title, start_folder(&settings, FilePurpose::Remittances),
                                          QStringLiteral("Remittance Files (*.835 *.txt *.edi);;All Files (*)"));
    if (path.isEmpty()) return 0;
    remember_folder(settings, FilePurpose::Remittances, path);
    edi_export::RemittancePreview preview = edi_export::preview_file(database, path);
    if (!preview.remittance) {
        QMessageBox::critical(parent, title, preview.error);
        return 0;
    }
    if (preview.already_imported) {
        QMessageBox::warning(parent, title, edi_export::repeat_message(*preview.remittance));
        return 0;
    }
    RemittanceDialog dialog(database, std::move(preview), parent);
    if (dialog.exec() != QDialog::Accepted) return 0;
    if (after_change) after_change();
    QMessageBox::information(parent, title, QStringLiteral("Posted %1 %2 from the remittance.")
                                                .arg(dialog.posted()).arg(dialog.posted() == 1 ? "entry" : "entries"));
    return dialog.posted();
}
