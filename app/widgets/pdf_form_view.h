#pragma once
// The claim form editor's view: the first page of the form PDF as a picture
// with one input widget over every field, a bar with the patient and the zoom,
// and the saving and printing toolbar. Field rules (kind, place, Tab order,
// date spacing) come from form_layout, the widgets from field_editors; the
// values, the saved state, the draft and the saving actions live in the
// ClaimEditor this view forwards to.
#include "billing/scrub.h"
#include "form/cms1500_fields.h"
#include "form/form_layout.h"
#include "ui_logic/claim_editor.h"
#include "util/json.h"

#include <QPixmap>
#include <QWidget>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class Database;
class FieldEditor;
class Settings;
class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QComboBox;
class QLabel;
class QResizeEvent;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QTimer;

using FieldWidgetList = std::vector<std::pair<QString, QWidget*>>;

// The view of the claim being edited: the page, the zoom, one widget per field
// and the keyboard order. The values, the saved state, the draft and saving
// belong to its ClaimEditor; the view forwards to it and shows its messages.
class PDFFormView : public QWidget {
    Q_OBJECT
public:
    PDFFormView(Database& db, Settings& settings, QWidget* parent = nullptr);
    ~PDFFormView() override;

    // Loads a patient and, optionally, one of its claims; replaces every widget.
    void load_form(const Json& template_, const std::optional<Json>& record = std::nullopt);
    // What was typed on the blank form now belongs to this patient; no claim is open.
    void take_over_blank_form(const Json& patient);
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
    int zoom_level() const { return zoom_level_; }
    void set_zoom_level(int percent);
    // The zoom box's choices besides a percentage: the page as wide as the view, or all of it.
    enum class ZoomFit { None, Width, Page };
    // Fits the page into the view (and keeps fitting it when the view is resized).
    void set_zoom_fit(ZoomFit fit);
    ZoomFit zoom_fit() const { return zoom_fit_; }
    QComboBox* zoom_box() const { return zoom_box_; }

    // Keyboard order and dates.
    void _install_focus_tracking();
    void _tab_to_next();
    void _tab_to_prev();
    void _scroll_to_widget(QWidget* widget);
    void _show_simple_calendar(QLineEdit* line_edit);
    void _add_code_completer(QLineEdit* widget, const QString& code_type);
    // The field widgets in Tab order, and the place of the current one.
    const std::vector<QWidget*>& tab_order_widgets() const { return tab_order_widgets_; }
    int current_tab_index() const { return current_tab_index_; }
    // Tab goes on from this widget (when it is a field widget of the form).
    void set_current_tab_widget(QWidget* widget);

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
    // Before the patient with this id is deleted: when it is the form's patient
    // and there are unsaved edits, asks whether to discard them. True when the
    // delete may go on.
    bool maybe_discard_for_deleted_patient(const QString& patient_id);
    // Puts a form data map into the widgets (a checkbox is checked by a truthy
    // value); the saved state stays, so restored values count as unsaved.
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
    void adopt_draft();
    void restart_draft_timer();

    // What the view shows.
    const ClaimEditor& editor() const { return editor_; }
    const Json& current_template() const { return editor_.patient(); }  // the blank pseudo-patient when none is loaded
    const std::optional<Json>& current_record() const { return editor_.claim(); }  // absent for a new claim
    const FieldWidgetList& field_widgets() const { return field_widgets_; }  // (field id, widget) in creation order
    const QString& form_title() const { return form_title_; }  // the claim's or patient's cleaned name; empty in start-up mode
    QLabel* form_patient_label() const { return form_patient_label_; }
    // The line over the form naming the earlier-form boxes the open claim holds values in.
    QLabel* older_form_label() const { return older_form_label_; }
    // The toolbar's line naming the open claim, marked while edits are unsaved.
    QLabel* claim_title_label() const { return claim_title_label_; }
    // Shows the open patient and claim in the top bar and the toolbar.
    void refresh_title();
    // Shows the open claim as stored when another program or workstation changed
    // it and the form has no unsaved edits (scrolled where it was); true when shown again.
    bool follow_outside_change();
    // Shows the stored claim in place of the form's values, scrolled where it was.
    void reload_claim(const Json& claim);
    QGraphicsScene* scene() const { return scene_; }
    QGraphicsView* canvas() const { return canvas_; }
    QPushButton* save_new_button() const { return save_new_button_; }
    QPushButton* update_button() const { return update_button_; }
    QPushButton* save_template_button() const { return save_template_button_; }
    QPushButton* print_button() const { return print_button_; }
    // Field lists by form PDF name, and page sizes by PDF path, kept between loads.
    const std::map<QString, std::vector<FieldDefinition>>& cached_fields() const { return cached_fields_; }
    const std::map<QString, QSize>& cached_pdf_size() const { return cached_pdf_size_; }

signals:
    void record_saved(const Json& claim);
    void template_saved(const Json& patient);
    void back_requested(const QString& patient_id);
    void field_focused(const QString& field_id, QWidget* widget);
    // Emitted by the default open_print_dialog().
    void print_requested();
    // The crash-recovery draft could not be written (told once until a write succeeds).
    void draft_write_failed(const QString& reason);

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
    QString field_style_sheet() const;
    // Keeps the claim editor's value of a field in step with its widget (of
    // widgets sharing an id, the last one gives the value).
    void field_value_changed(FieldEditor* field);
    // Shows what the editor has to tell; true when the action was done.
    bool show_result(const EditorResult& result);
    // Saving shortcuts and the draft timer.
    void install_editing_guards();
    // The zoom remembered in the settings, applied after every load.
    void apply_remembered_zoom();
    void remember_zoom();
    void show_zoom_in_box();
    void zoom_box_chosen(const QString& text);
    // Shows what opening a claim of the earlier form layout says (hidden when empty).
    void show_older_form_notice(const QString& notice);
    // A text field was left: the earlier box 21 cells split a code, box 17's name gives up its qualifier.
    void field_left(FieldEditor* field);
    // Box 21: a code with a dot typed or picked in a row's first cell goes into both cells.
    void split_diagnosis_cells(FieldEditor* field);
    void resizeEvent(QResizeEvent* event) override;

    Database& db_;
    Settings& settings_;
    ClaimEditor editor_;
    FieldWidgetList field_widgets_;
    std::vector<FieldEditor*> field_editors_;       // one per field widget, same order (owned by their host)
    std::map<QString, FieldEditor*> value_source_;  // field id -> the field that gives its value
    QTimer* draft_timer_ = nullptr;
    int zoom_level_ = 60;
    ZoomFit zoom_fit_ = ZoomFit::None;
    QComboBox* zoom_box_ = nullptr;
    QLabel* claim_title_label_ = nullptr;
    std::map<QString, std::vector<FieldDefinition>> cached_fields_;
    std::map<QString, QPixmap> cached_pdf_pixmap_;
    std::map<QString, QSize> cached_pdf_size_;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* canvas_ = nullptr;
    QLabel* form_patient_label_ = nullptr;
    QLabel* older_form_label_ = nullptr;
    QString form_title_;
    std::vector<QWidget*> tab_order_widgets_;
    int current_tab_index_ = 0;

    QPushButton* save_new_button_ = nullptr;
    QPushButton* update_button_ = nullptr;
    QPushButton* save_template_button_ = nullptr;
    QPushButton* print_button_ = nullptr;

    QWidget* host_ = nullptr;
    QGraphicsProxyWidget* host_proxy_ = nullptr;
    std::map<const QWidget*, QRectF> widget_rects_;
};
