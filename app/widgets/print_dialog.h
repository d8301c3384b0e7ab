#pragma once
// The print dialog: text-only printing of the open claim onto pre-printed
// forms (shifted by X/Y offsets, with a live preview over a faint form), and
// saving the form as it looks on screen as a PDF.
#include "util/json.h"
#include "print/print_job_status.h"
#include "print/print_layout.h"

#include <QDialog>
#include <QImage>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QPainter;
class QSpinBox;
class Settings;

// What the form view hands over besides the form data: the open patient, its
// (field id, widget) pairs, the scene with the page and every widget, and how
// to read a widget's place in that scene.
struct PrintTemplate {
    Json patient;
    std::vector<std::pair<QString, QWidget*>> _field_widgets;
    QGraphicsScene* _scene = nullptr;
    // The widget's rectangle in scene units; a null rectangle when it is not embedded.
    std::function<QRectF(QWidget*)> scene_rect;
    // The rendered form page, drawn faintly under the live preview; may be null.
    QImage form_page;
    // Printing and Save as PDF first ask when the claim has scrub errors (the form editor's claims).
    bool ask_before_going_out = false;
};

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` keeps the offsets between openings; may be null (offsets start at 0).
    PrintDialog(QWidget* parent, const JsonObject& form_data, const PrintTemplate& template_,
                const QString& claim_name, Settings* settings = nullptr);

    // _read_widgets: the print values of the handed-over widgets, text unchanged:
    // a button's checked state as "X" or "", else the widget's text; widgets
    // with neither are left out.
    static PrintValues _read_widgets(const PrintTemplate& template_);
    static PrintValues read_widget_values(const std::vector<std::pair<QString, QWidget*>>& field_widgets);
    // _build_lookup: print positions from the widgets' scene places, else the fallback map.
    static PrintLookup _build_lookup(const PrintTemplate& template_);
    // Writes the live scene into a US Letter PDF; false with the reason on failure.
    bool _render_scene_to_pdf(const QString& filepath, QString* error);

    const PrintValues& print_values() const { return print_values_; }
    const PrintLookup& print_lookup() const { return lookup_; }
    QString claim_name() const { return claim_name_; }
    QImage preview_image() const { return preview_; }

    QComboBox* printer_combo = nullptr;
    QSpinBox* offset_x_spin = nullptr;
    QSpinBox* offset_y_spin = nullptr;
    QLineEdit* name_edit = nullptr;
    QLabel* preview_label = nullptr;
    QLabel* settings_status_label = nullptr;  // says when the offsets were saved
    QCheckBox* capitals_check = nullptr;       // "Print in capitals, no accents"
    QComboBox* zoom_combo = nullptr;           // whole page, or one box of the form enlarged

public slots:
    void _do_print_text();
    void _do_save_pdf();
    void _save_settings();
    void _do_print_test_sheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The save-file dialog; an empty path means the user cancelled.
    virtual QString choose_pdf_path(const QString& proposed_name);
    // Opens a file with the desktop's default application, without waiting.
    virtual bool open_with_default_application(const QString& filepath);
    // Waits between looks at a sent job, keeping the window painted.
    virtual void pause_for_print_system(int ms);

private:
    void build_ui();
    void log_print_values() const;
    void update_preview();
    PrintStyle print_style() const;
    // Before printing or saving: lists the values too long for their boxes and
    // asks; true when there are none or the user chose `go_text`.
    bool confirm_shortenings(const PrintValues& values, const QString& go_text);
    // Sends a composed page to the chosen printer and tells the user what the
    // print system did with it; the verdict, or nullopt when nothing was sent.
    std::optional<PrintVerdict> send_to_printer(const TextLayer& layer, const QString& what);
    // Paints the scene with every line edit's whole value shown (shrunk to fit).
    void render_scene_whole_values(QPainter& painter, const QRectF& target);
    // Pixels per point at which the whole page fills the preview area.
    double preview_zoom() const;

    PrintTemplate template_;
    PrintValues print_values_;
    PrintLookup lookup_;
    QString claim_name_;
    Settings* settings_ = nullptr;
    QImage preview_;
    double preview_zoom_shown_ = 0;
};
