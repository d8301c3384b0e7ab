#pragma once
#include <functional>
// The single top-level window: header, navigation row, the stacked records
// browser and form editor, the side panel, and the routes between them.
#include "util/json.h"

#include <QMainWindow>
#include <optional>

class Database;
struct FormDraft;
class Settings;
class BillingPanel;
class DatabaseView;
class PDFFormView;
class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database& db, Settings& settings, const QString& display_name, QWidget* parent = nullptr);

    void show_blank_form();
    void show_pdf_form(const Json& patient, const std::optional<Json>& claim = std::nullopt,
                       const JsonObject& prefill_data = JsonObject());
    void new_claim(const Json& patient);
    void open_claim(const Json& claim);
    void on_claim_saved(const Json& claim);
    // A patient was deleted in the browser: when it is the form's, the form becomes blank.
    void on_patient_deleted(const QString& patient_id);
    void show_database_view();
    void _nav_to_form();
    void _on_field_focused(const QString& field_id, QWidget* widget);
    void _on_panel_collapsed(bool collapsed);
    void _on_new_patient();
    void _on_scrub_claim();
    void _on_print_selected_claim();
    // The status line of the form page: "Editing: {patient}", or "CMS-1500 Form Ready" on the blank form.
    QString form_status_text() const;
    std::optional<Json> selected_claim() const;
    // Tab 1 (form editor) or tab 2 (records browser) drawn active, with its header row.
    void set_active_tab(int tab);

    Database& db;
    Settings& settings;
    int last_panel_width = 500;
    std::optional<Json> _last_saved_record;

    DatabaseView* database_view = nullptr;
    PDFFormView* pdf_form_view = nullptr;
    BillingPanel* side_panel = nullptr;
    QStackedWidget* stacked_views = nullptr;
    QSplitter* splitter = nullptr;
    QLabel* logo_label = nullptr;
    QLabel* word_mark = nullptr;
    QWidget* form_setup_row = nullptr;
    QWidget* link_row = nullptr;
    QPushButton* form_setup_button = nullptr;
    QPushButton* import_export_button = nullptr;
    QPushButton* backup_button = nullptr;
    QPushButton* remittance_button = nullptr;  // "Import Remittance (835)…"
    QPushButton* new_patient_button = nullptr;
    QPushButton* scrub_button = nullptr;
    QPushButton* back_arrow = nullptr;
    QPushButton* forward_arrow = nullptr;
    QFrame* tab1 = nullptr;
    QFrame* tab2 = nullptr;
    int active_tab = 1;
    // The last field that had the focus in the form editor, for the side panel.
    QString last_focused_field_id;
    QWidget* last_focused_widget = nullptr;

    // Everyday use: crash recovery, keyboard shortcuts, remembered layout.
    // Offers a draft left by a run that did not close normally (once, after start-up).
    // Only Discard removes it: a question closed without an answer offers it again next time.
    void offer_draft_recovery();
    // The system asked the program to end: what was typed goes into the draft
    // now (offered back at the next start, as after a crash), the layout and
    // settings are saved, and no question is asked; the caller then ends the
    // event loops.
    void prepare_for_termination();
    // Start-up with a store made StoreLoading::InBackground: the browser says
    // "Loading N claims…" (N as counted at the last start when claims.json has
    // not changed since, else "Loading claims…") while the store is read on its
    // worker thread; then the browser is filled and `ready` runs on this thread.
    void load_store_in_background(std::function<void()> ready);
    // Tells the user about the stored files that were set aside or read with
    // repairs (each named with its kept copy and what is shown without it), once
    // each; from the first call on, a file found unreadable later is told as soon
    // as the window's event loop runs.
    void show_stored_file_notices();
    // Loads the draft's patient and claim and puts its values back, still unsaved.
    void restore_draft(const FormDraft& draft);
    // The patient, claim and time of a draft, for the recovery offer.
    QString draft_description(const FormDraft& draft);
    // Ctrl+F: the records browser with the focus in its patient search.
    void focus_patient_search();
    // Ctrl+L: the focus in the side panel's input box, expanding a collapsed panel.
    void focus_assistant_input();
    // The side panel's input box.
    QWidget* assistant_input() const;
    // Window place and size, splitter sizes and the panel's collapse, kept in
    // the settings' `window` category; restored at construction.
    void restore_window_layout();
    void save_window_layout();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_navigation_row();
    QFrame* build_tab(const QString& digit, const QString& label, int width);
    // Width that holds the tab's digit and label in their bold (active) look.
    static int tab_width_for(const QString& digit, const QString& label);
    void schedule_highlight_check();
    // The side panel at a quarter of the splitter, until its width was chosen.
    void keep_panel_at_a_quarter();
    // The left side at least as wide as the navigation row needs, as far as the window allows.
    void fit_left_minimum();
    void install_shortcuts();
    bool showing_stored_file_notices_ = false;
    bool panel_width_chosen_ = false;  // the splitter was dragged or restored: the panel keeps its width
};
