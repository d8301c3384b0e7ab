#pragma once
// The records browser: an accordion of patients, at most one open with the
// spreadsheet of its claims, plus the new-patient dialog and the backup,
// import and export actions. It is rebuilt from the store on every change.
#include "billing/claim_index.h"
#include "ui_logic/records_browser_rules.h"
#include "util/json.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableWidgetItem>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Database;
class PracticePages;
class Settings;
enum class FilePurpose;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

// A table item with a separate sort value: compared as numbers when both sort
// values read as numbers, else by the sort values' text; without one, by its text.
class NumericTableWidgetItem : public QTableWidgetItem {
public:
    explicit NumericTableWidgetItem(const QString& text);
    NumericTableWidgetItem(const QString& text, const QString& sort_value);
    bool operator<(const QTableWidgetItem& other) const override;
    QString sort_value;
    bool has_sort_value = false;
};

// Paints the delete glyph and the template badge, so those cells need no widgets.
class ClaimsTableDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The claims of one patient: the 121-column table, sized to show every row.
class ClaimsTable : public QWidget {
    Q_OBJECT
public:
    // `balances`: where each claim stands; null when the postings could not be read.
    ClaimsTable(const std::vector<Json>& ordered_claims, const QString& highlighted_id, const QString& active_id,
                const ClaimBalances* balances = nullptr, QWidget* parent = nullptr);
    QTableWidget* actual_table = nullptr;
    int row_height() const { return 26; }
    // The claim carried by the row's row-number cell (or the first box cell).
    Json claim_at_row(int row) const;
    // The row whose row-number cell carries the claim id; -1 when none.
    int row_of_record(const QString& record_id) const;
    // The claims of the selected rows, top to bottom.
    std::vector<Json> selected_claims() const;

signals:
    void claim_double_clicked(const Json& claim);
    void delete_claim_clicked(const Json& claim);

private:
    std::vector<Json> claims_;
    Qt::SortOrder sort_order_ = Qt::AscendingOrder;
    int sort_column_ = -1;
};

// One collapsed patient: a single widget that paints its own line.
class PatientHeaderRow : public QWidget {
    Q_OBJECT
public:
    PatientHeaderRow(const QString& template_id, const QString& name, int claim_count, QWidget* parent = nullptr);
    QString template_id;
    QString display_name;
    QString count_text;
    void set_flashed(bool flashed);
    bool flashed() const { return flashed_; }

signals:
    void clicked(const QString& template_id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool flashed_ = false;
};

// The open patient: its header line with "New Claim" and delete, and its claims.
class OpenPatientSection : public QFrame {
    Q_OBJECT
public:
    OpenPatientSection(const Json& patient, const std::vector<Json>& ordered_claims, bool highlighted,
                       const QString& highlighted_record_id, const QString& active_record_id,
                       const ClaimBalances* balances = nullptr, QWidget* parent = nullptr);
    QString template_id;
    Json patient;
    QWidget* header_line = nullptr;
    QLabel* name_label = nullptr;
    QPushButton* new_claim_button = nullptr;
    QPushButton* delete_button = nullptr;
    ClaimsTable* records_table = nullptr;  // null when the patient has no claims
    QLabel* no_claims_label = nullptr;

signals:
    void header_clicked(const QString& template_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class DatabaseView : public QWidget {
    Q_OBJECT
public:
    DatabaseView(Database& db, Settings& settings, QWidget* parent = nullptr);
    ~DatabaseView() override;

    // View state, driven by the main window.
    QSet<QString> expanded_templates;
    QString patient_sort_order = QStringLiteral("az");
    QString active_record_id;
    QString highlighted_record_id;
    QString highlighted_template_id;
    QString _scroll_to_template_id;
    QString _scroll_to_record_id;
    // The patient that create_new_patient() has just stored, while it is handed on.
    QString just_created_template_id;

    void refresh();
    void _toggle_template(const QString& template_id);
    void _do_scroll_to_highlighted();
    void highlight_template(const QString& template_id);
    void _toggle_patient_sort();

    static QString _clean_display_name(const QString& name);
    // Asked after the delete of a patient is confirmed and before it happens;
    // false stops the delete (the form editor's unsaved edits for that patient).
    std::function<bool(const QString& patient_id)> before_patient_delete;
    static QString _clean_field_name(const QString& label);
    static QString _format_date(const QString& iso_text);

    // New patient, backup, import and export.
    void create_new_patient();
    JsonArray _extract_pdf_fields();
    void _backup_data();
    void _show_import_export_dialog();
    void _export_database(QDialog* chooser);
    void _import_database(QDialog* chooser);

    void _confirm_delete_record(const Json& claim);
    void _confirm_delete_template(const Json& patient);

    // Electronic claims: an 837P file of the given claims or of all of a
    // patient's claims, and an 835 remittance imported through its preview.
    void _export_claims_837(const std::vector<Json>& claims);
    void _export_patient_claims_837(const QString& patient_id);
    void _import_remittance_835();
    void _import_acknowledgement();  // a 999 or 277CA: each claim's Accepted or Rejected status

    // The patient widgets of the list, top to bottom (headers and the open section).
    QList<QWidget*> patient_widgets() const;
    QWidget* patient_widget(const QString& template_id) const;
    OpenPatientSection* open_section() const;
    QScrollArea* scroll_area() const { return scroll_area_; }
    QLabel* sort_label() const { return sort_label_; }
    QWidget* empty_state() const { return empty_state_; }

    // The patient search on the sort bar: filters the list as the user types
    // (see filter_patients); Escape clears it. The accordion and its two
    // patients above the open one work within the filtered list.
    QLineEdit* patient_search = nullptr;
    QString patient_search_text() const;
    // Shown instead of the list when patients exist but none matches.
    QLabel* no_match_label() const { return no_match_label_; }
    // A long list shows its first rows (through the patient it must scroll to or
    // highlight) and adds more when scrolled to its end or when this button at the
    // end is pressed; nullptr when every row is shown.
    static const int ROWS_AT_ONCE = 200;
    // While the store is read on its worker thread the list shows `message`
    // ("Loading 10,000 claims…") and reads nothing of the store; finish_loading()
    // fills it.
    // On SQLite and PostgreSQL the list is read page by page meanwhile instead
    // (PracticePages, its own read-only connection): the patients in the same
    // order, the claim counts of the rows shown, an open patient's claims; a
    // search looks at names only, and what waits for the store (a save, a
    // delete) waits with the wait cursor. finish_loading() then carries on from
    // the store with the same rows, open patient and scroll.
    void show_loading(const QString& message);
    void finish_loading();
    bool loading() const { return !loading_message_.isEmpty(); }
    QLabel* loading_label() const { return loading_label_; }
    // True while the list shows pages read from the database (the store not read yet).
    bool reads_pages() const;
    // The claim as stored now, and its patient, read page by page (for opening it
    // while the store is read); the claim stays as given when it is not found, the
    // patient is absent when it is not. False, with the reason shown, when they
    // could not be read.
    bool read_stored_claim(const Json& claim, std::optional<Json>* stored, std::optional<Json>* patient);
    // On the sort bar while pages are shown: that the practice is still being read, and what waits.
    QLabel* page_note() const { return page_note_; }
    // Shown in place of the list when a page could not be read.
    QLabel* page_problem_label() const { return page_problem_label_; }
    QPushButton* show_more_button() const { return show_more_; }
    void show_more_rows();

    // File choice, replaceable so the actions can run without a file dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start,
                                              const QString& filter)>;
    FileChooser choose_save_file;
    FileChooser choose_open_file;

signals:
    void new_record_requested(const Json& patient);
    void record_selected(const Json& claim);
    // The form editor's patient label should be cleared (a new patient is being made).
    void patient_label_clear_requested();
    // A patient and its claims were deleted.
    void patient_deleted(const QString& patient_id);
    // Another program or workstation changed the practice (the lists already show it).
    void changed_outside();
    // The first rows read page by page are in the list (the store is still being read).
    void pages_shown();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_list();
    // refresh() with the rows shown so far and the scroll position kept (the switch
    // from pages to the store, a change seen while reading pages).
    void refresh_keeping_place();
    // The list's patients: the store's, or the page reader's while the store is read.
    // False with page_problem_ set when the pages cannot be read.
    bool read_patients(std::vector<Json>* stored);
    // The claim counts of rows [from, until) of `patients` into claim_counts_ (pages only).
    bool count_claims(const std::vector<Json>& patients, size_t from, size_t until);
    void show_page_problem();
    // The patients the search text keeps, narrowing the previous result when the text grew.
    std::vector<Json> search_patients(const std::vector<Json>& patients);
    void add_header_row(const Json& patient);
    QWidget* build_empty_state();
    void scroll_claims_table_to_bottom();
    void scroll_to_end();
    // "Export 837P…" in a claim row's menu (the selected claims) and on the patient's own rows.
    void add_claim_export_action(QMenu& menu, ClaimsTable* table, const Json& claim);
    void attach_patient_export_menu(QWidget* patient_row, const QString& patient_id);
    // Clears the active, highlighted and pending-scroll claim ids that name a deleted claim.
    void forget_claim_marks(const QStringList& deleted_claim_ids);
    // Keeps the folder of a chosen file as the start of the next dialog of that purpose.
    void remember_chosen_folder(FilePurpose purpose, const QString& chosen_file);

    Database& db;
    Settings& settings;
    QScrollArea* scroll_area_ = nullptr;
    QWidget* list_content_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLabel* sort_label_ = nullptr;
    QPointer<QWidget> empty_state_;
    QPointer<QLabel> no_match_label_;
    QList<QPointer<QWidget>> patient_widgets_;
    // Rows of the list not built yet, and the claim counts they show.
    std::vector<Json> rows_pending_;
    size_t rows_pending_from_ = 0;
    QHash<QString, int> claim_counts_;
    std::vector<Json> claims_counted_;  // the claims claim_counts_ were counted from
    // The patients in the browser's order, and the stored list and order they were sorted from.
    std::vector<Json> patients_sorted_;
    std::vector<Json> patients_sorted_from_;
    PatientOrder patients_sorted_order_ = PatientOrder::AtoZ;
    QPointer<QPushButton> show_more_;
    QString loading_message_;
    bool fill_when_shown_ = false;
    bool keep_place_when_shown_ = false;
    QPointer<QLabel> loading_label_;
    std::unique_ptr<PracticePages> pages_;
    bool pages_tried_ = false;
    QString page_problem_;
    QPointer<QLabel> page_problem_label_;
    QLabel* page_note_ = nullptr;
    QTimer* pages_poll_ = nullptr;  // outside changes while pages are shown
    bool pages_told_ = false;
    // The last search: its text, the patient list and claim index it ran on, what it kept.
    struct LastSearch {
        QString text;
        std::vector<Json> patients;
        std::shared_ptr<const ClaimIndex> index;
        std::vector<Json> matching_patients;
        std::vector<size_t> matching_claims;
    } last_search_;
};
