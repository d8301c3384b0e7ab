#pragma once
// Electronic claims in the records browser: exporting claims to an 837P file
// (file name asked, result told, refusals listed per claim) and importing an
// 835 remittance through a preview the biller confirms before anything is stored.
#include "edi/edi_export.h"

#include <QDialog>
#include <functional>

class Database;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;
class Settings;

using EdiFileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start, const QString& filter)>;

// Asks for the file, writes the claims that pass, marks them as sent and says
// how many were written and which were refused and why. `after_change` runs
// when claims were marked. Returns the outcome (absent when the user cancelled).
// With PayerRole::Secondary the claims go to their secondary payers (box 9d).
std::optional<edi_export::ExportOutcome> export_claims_837(QWidget* parent, Database& database, Settings& settings,
                                                           const std::vector<Json>& claims, const EdiFileChooser& choose_save_file,
                                                           const std::function<void()>& after_change = {},
                                                           claim_837::PayerRole role = claim_837::PayerRole::Primary);

// The preview of an 835: one row per paid claim, Confirm posts them all in one write.
class RemittanceDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ClaimColumn, BilledColumn, PaidColumn, PatientColumn, AdjustmentsColumn, StatusColumn, ColumnCount };
    RemittanceDialog(Database& database, edi_export::RemittancePreview preview, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QPushButton* confirm_button() const { return confirm_button_; }
    int posted() const { return posted_; }
    // Stores the postings; on success the dialog closes, on failure it says why and stays.
    void confirm();

private:
    Database& database_;
    edi_export::RemittancePreview preview_;
    QTableWidget* table_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* confirm_button_ = nullptr;
    int posted_ = 0;
};

// Asks for a 999 or 277CA file, stores each claim's verdict and lists them.
// Returns the number of claims whose status changed.
int import_acknowledgement(QWidget* parent, Database& database, Settings& settings, const EdiFileChooser& choose_open_file,
                           const std::function<void()>& after_change = {});

// Asks for an 835 file, refuses a repeat import or an unreadable file with a
// message, else shows the preview. Returns the number of postings stored.
int import_remittance_835(QWidget* parent, Database& database, Settings& settings, const EdiFileChooser& choose_open_file,
                          const std::function<void()>& after_change = {});
