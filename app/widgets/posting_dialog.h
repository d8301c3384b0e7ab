#pragma once
// The posting dialog of one claim: its billed amount, what has been paid and
// adjusted, the open balance, the list of its postings (with a confirmed
// delete) and a form to record a payment, adjustment, denial or collection.
// Also the records browser's ways in: "Post Payment" in a claim row's context
// menu and the open balance in the row's tooltip.
#include "util/money.h"
#include "util/json.h"

#include <QDialog>
#include <QHash>
#include <functional>

class ClaimsTable;
class Database;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QTableWidget;

class PostingDialog : public QDialog {
    Q_OBJECT
public:
    PostingDialog(Database& db, const Json& claim, QWidget* parent = nullptr);

    // The add form.
    QComboBox* type_combo = nullptr;         // item data: the stored type
    QLineEdit* date_edit = nullptr;          // MM/DD/YYYY
    QPushButton* calendar_button = nullptr;
    QLabel* amount_label = nullptr;
    QLineEdit* amount_edit = nullptr;
    QLineEdit* contractual_edit = nullptr;   // payment
    QComboBox* source_combo = nullptr;       // payment
    QComboBox* denial_combo = nullptr;       // denial
    QCheckBox* will_appeal_check = nullptr;  // denial
    QComboBox* adj_type_combo = nullptr;     // adjustment
    QComboBox* status_combo = nullptr;       // collection
    QPushButton* add_button = nullptr;
    QPushButton* close_button = nullptr;
    QLabel* status_label = nullptr;          // the last posting stored

    // The balance summary and the list.
    QLabel* billed_value = nullptr;
    QLabel* paid_value = nullptr;
    QLabel* adjusted_value = nullptr;
    QLabel* balance_value = nullptr;
    QLabel* summary_error = nullptr;         // why the balance cannot be shown, or what it leaves out
    QLabel* history_warning = nullptr;       // shown while the payment history is set aside
    QTableWidget* postings_table = nullptr;  // date, type, amount, details, delete

    // The message shown next to a field ("date", "amount", "contractual_adj",
    // "source", "denial_code", "adj_type", "status"); empty when none.
    QString field_error(const QString& field) const;
    // Whether postings were added or deleted while the dialog was open.
    bool changed() const { return changed_; }
    // The claim's postings as listed, in list order.
    const std::vector<Json>& listed_postings() const { return postings_; }

    // Checks the form and stores the posting; false, with the reasons next to the
    // fields (or in a box when the write failed), when nothing was stored.
    bool _add_posting();
    // Asks "Confirm Delete" and deletes the posting shown in the row.
    void _confirm_delete_posting(int row);
    // Opens the calendar on the date typed, writes the picked date into the field.
    void _pick_date();
    // Reads the claim's postings afresh and shows the balance and the list.
    void refresh();
    // Something was typed into the add form since it was last empty (then Esc
    // and Close ask before the dialog closes).
    bool has_typed_posting() const;
    void reject() override;

signals:
    void postings_changed();

private:
    QWidget* build_header();
    QWidget* build_summary();
    QWidget* build_list();
    QWidget* build_form();
    void show_type_fields();
    void set_field_error(const QString& field, const QString& message);
    void clear_field_errors();
    QString selected_type() const;
    QStringList typed_values() const;

    Database& db_;
    Json claim_;
    QString claim_id_;
    std::vector<Json> postings_;
    QString payer_;                  // who "Paid by" starts with
    QStringList typed_snapshot_;     // the add form as it was when empty
    Money open_balance_;
    bool balance_known_ = false;
    bool changed_ = false;
    QHash<QString, QLabel*> error_labels_;
    QHash<QString, QWidget*> error_inputs_;
    QHash<QString, QList<QWidget*>> type_widgets_;  // the fields shown for each type
};

// Who the claim is billed to: the carrier block's first line, else box 11c; empty when neither is filled.
QString claim_payer_name(const JsonObject& data);

// Opens the posting dialog for the claim (read afresh from the store by its id);
// true when postings were added or deleted.
bool open_posting_dialog(Database& db, const Json& claim, QWidget* parent);

// The tooltip line of a claim row: "Open balance: $25.00 (billed $100.00, paid
// $60.00, adjusted $15.00)", or why it cannot be computed.
QString open_balance_tooltip(Database& db, const Json& claim);

// Gives the browser's claims table a "Post Payment" entry in each row's context
// menu and the open balance in the rows' tooltips. `after_change` runs (later,
// from the event loop) when the dialog added or deleted postings.
// `more_actions`, when given, adds further entries to the menu for the row's claim.
void attach_posting_actions(ClaimsTable* table, Database& db, std::function<void()> after_change,
                            std::function<void(QMenu& menu, const Json& claim)> more_actions = {});
