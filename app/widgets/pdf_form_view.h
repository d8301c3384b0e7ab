#pragma once
// The claim form editor: the first page of the form PDF as a picture with one
// input widget over every field, a bar with the patient and the zoom, and the
// saving and printing toolbar. Field rules (kind, place, Tab order, date
// spacing) come from form_layout; this class builds widgets from them.
#include "form/cms1500_fields.h"
#include "form/form_layout.h"
#include "util/json.h"
#include "billing/scrub.h"

#include <QPixmap>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class Database;
class Settings;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QTimer;


using FieldWidgetList = std::vector<std::pair<QString, QWidget*>>;

class PDFFormView : public QWidget {
    Q_OBJECT
public:
    PDFFormView(Database& db, Settings& settings, QWidget* parent = nullptr);
    ~PDFFormView() override;

    // Loads a patient and, optionally, one of its claims; replaces every widget.
    void load_form(const Json& template_, const std::optional<Json>& record = std::nullopt);
    // Puts a text into the field with that id, else into the first field whose id contains it.
    void set_field_value(const QString& field_id, const QString& value);
    // After the blank form is loaded: clears the title text; every button stays enabled.
    void set_startup_mode();

    // The scene rectangle a field widget covers (page scale 2.5 units per point):
    // the host proxy's scene position plus the widget's place on the host. Empty
    // for a widget that is not one of the form's field widgets.
    QRectF widget_scene_rect(QWidget* widget) const;
    // The single proxy that embeds every field widget (null before the first load).
    QGraphicsProxyWidget* field_host_proxy() const { return host_proxy_; }

    // Field list of a form PDF file name (resolved in the data folder), in PDF order.
    std::vector<FieldDefinition> _extract_fields_from_pdf(const QString& pdf_filename);
    static QString _clean_name(const QString& name) { return clean_name(name); }

    // Frame.
    void _render_pdf(const QString& filepath);
    void _render_white_background();
    void _zoom_in();
    void _zoom_out();
    void _apply_zoom();

    // Keyboard order and dates.
    void _install_focus_tracking();
    void _tab_to_next();
    void _tab_to_prev();
    void _scroll_to_widget(QWidget* widget);
    void _handle_date_click(QMouseEvent* event, QLineEdit* line_edit);
    void _show_simple_calendar(QLineEdit* line_edit);
    void _add_code_completer(QLineEdit* widget, const QString& code_type);

    // Form data and saving.
    JsonObject _get_form_data() const;
    // The scrub's checks over a form data map (live field ids or the scrub's own keys).
    static ScrubResult _validate_claim_data(const JsonObject& form_data);
    QString _get_patient_name_from_form() const;
    QString _get_next_record_name(const QString& base_name);
    bool ensure_patient_for_blank_form();
    bool _create_patient(const QString& name);
    void _save_as_new();
    void _save_as_template();
    void _update_record();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Unsaved edits: the form's values against the snapshot taken when it was
    // loaded and after each save.
    bool has_unsaved_changes() const;
    // Takes the current values as the saved state.
    void mark_saved_state();
    // Before the form is replaced or the window closes: with unsaved edits asks
    // "Save changes to this claim?" (Save runs "Update/Save Record", Discard
    // drops the edits and the draft). True when the caller may go on; false on
    // Cancel or when the save did not happen.
    bool maybe_save_changes();
    // Puts a form data map into the widgets (a checkbox is checked by "X");
    // the saved state stays, so restored values count as unsaved.
    void apply_form_data(const JsonObject& data);

    // Crash recovery: while there are unsaved edits the values are written every
    // `auto_save_interval` seconds (settings `app`, when `auto_save` is on) to the
    // draft file in the data folder, and removed once saved or discarded.
    QString draft_path() const;
    void _write_draft();
    // Removes the draft this session wrote or took over (a draft left by an
    // earlier run is only removed once the user has answered for it).
    void discard_draft();
    // The draft file now belongs to this session (its values are in the form).
    void adopt_draft() { draft_owned_ = true; }
    void restart_draft_timer();
    QTimer* draft_timer = nullptr;

    Database& db;
    Settings& settings;
    Json current_template;                 // the blank pseudo-patient when none is loaded
    std::optional<Json> current_record;    // absent for a new claim
    FieldWidgetList field_widgets;         // (field id, widget) in creation order
    int zoom_level = 60;
    std::map<QString, std::vector<FieldDefinition>> _cached_fields;
    std::map<QString, QPixmap> _cached_pdf_pixmap;
    std::map<QString, QSize> _cached_pdf_size;
    QGraphicsScene* scene = nullptr;
    QGraphicsView* canvas = nullptr;
    QLabel* form_patient_label = nullptr;
    QString form_title;                    // the claim's or patient's cleaned name; empty in start-up mode
    std::vector<QWidget*> tab_order_widgets;
    int current_tab_index = 0;

    QPushButton* save_new_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* save_template_button = nullptr;
    QPushButton* print_button = nullptr;

signals:
    void record_saved(const Json& claim);
    void template_saved(const Json& patient);
    void back_requested(const QString& patient_id);
    void field_focused(const QString& field_id, QWidget* widget);
    // Emitted by the default open_print_dialog().
    void print_requested();

public slots:
    // The toolbar's "Print": opens the print dialog (_show_print_dialog).
    virtual void open_print_dialog();
    // The print dialog over the form's current values, widgets and scene.
    void _show_print_dialog();
    // "Scrub Claim": checks the form's current values and shows the report window.
    void _scrub_claim();
    // Puts the caret in the box of a scrub finding (a scrub key) and scrolls it into view.
    void focus_scrub_field(const QString& scrub_key);
    // The form setup dialog, opened by the main window's "Form Setup".
    virtual void _show_form_setup();

private:
    void build_ui();
    QWidget* create_field_widget(const FieldWidgetLayout& layout, const QString& value, QWidget* host);
    QString field_style_sheet() const;
    // Stores a new claim; on a failed write shows the error box and gives false.
    bool store_new_claim(Json& claim);
    void report_write_failure(const QString& what, const QString& reason);
    void restore_patient_if_deleted();
    // Saving shortcuts, the saved state after each save, and the draft timer.
    void install_editing_guards();

    QWidget* host_ = nullptr;
    QGraphicsProxyWidget* host_proxy_ = nullptr;
    std::map<const QWidget*, QRectF> widget_rects_;
    QString host_style_;
    JsonObject saved_snapshot_;
    JsonObject last_draft_data_;
    bool draft_owned_ = false;
};
