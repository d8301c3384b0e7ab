/*
 * Lets the user print a claim as one positioned text layer for pre-printed forms, or save the
 * filled form scene as a PDF. The constructor settles the values and their positions once; the
 * live preview and the text print both compose their layer from that pair with the current offsets
 * and style. Printing asks its questions first, then hands the layer to send_to_printer, and the
 * dialog closes only on a Sent verdict. Saving a PDF takes another route: it reads the live
 * widgets again, changes them briefly while the scene is rendered, and puts them back.
 */
#include "widgets/print_dialog.h"
#include "widgets/status_messages.h"
#include "widgets/going_out_box.h"

#include "billing/claim_keys.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/settings.h"
#include "widgets/button_styles.h"
#include "widgets/field_editors.h"
#include "ui_logic/file_folders.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QGuiApplication>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Stands in for an empty claim name, both as the proposed PDF name and as the print job's document
// name.
const QString DEFAULT_CLAIM_NAME = QStringLiteral("CMS1500_Claim");
// The preview shows the whole page as large as its area allows, within these zooms (pixels per point).
constexpr double PREVIEW_MIN_ZOOM = 0.5;
constexpr double PREVIEW_MAX_ZOOM = 2.0;

// A ticked box becomes "X" and an unticked one an empty string, which counts as not filled in;
// other values use their display text.
QString form_value_text(const Json& value) {
    if (value.is_bool()) return value.to_bool() ? QStringLiteral("X") : QString();
    return value.display_text();
}

// Empty values keep their entry here, so the result has one pair for each member of the form data,
// in the same order.
PrintValues values_of(const JsonObject& form_data) {
    PrintValues values;
    values.reserve(size_t(form_data.size()));
    for (const auto& member : form_data) values.emplace_back(member.first, form_value_text(member.second));
    return values;
}

QLabel* offset_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setFixedWidth(60);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: #8B0000; font-weight: bold; font-size: 13px;"));
    return label;
}

// The range is set before the value because a spin box clamps its value to the range it has at
// that moment. With the default range of 0 to 99 a stored offset of -12 would turn into 0.
QSpinBox* offset_spin(int value) {
    auto* spin = new QSpinBox;
    spin->setFixedWidth(90);
    spin->setRange(-PRINT_OFFSET_LIMIT, PRINT_OFFSET_LIMIT);
    spin->setSingleStep(1);
    spin->setSuffix(QStringLiteral(" pts"));
    spin->setValue(value);
    return spin;
}

// Auto-default is switched off because a push button in a dialog otherwise answers the Enter key,
// so Enter in the name field or an offset box could start a print or a save.
QPushButton* styled_button(const QString& text, const QString& style) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(style);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The steps depend on each other: the values are chosen first, the lookup is then completed for
// them, and build_ui must have made the controls before update_preview reads them. Inside the
// body, template_ is the parameter, which hides the member of the same name.
PrintDialog::PrintDialog(QWidget* parent, const JsonObject& form_data, const PrintTemplate& template_,
                         const QString& claim_name, Settings* settings)
    : QDialog(parent), template_(template_), settings_(settings) {
    PrintValues widget_values = _read_widgets(template_);
    // Form data of a claim of the earlier layout prints in the 02/12 boxes, as the editor would show it.
    print_values_ = choose_print_values(widget_values, values_of(claim_keys::upgraded_form_data(form_data)));
    // Positions come from the widgets' places in the scene, whichever source the values were taken
    // from.
    lookup_ = _build_lookup(template_);
    // Form data handed over without widgets is placed by the fallback map.
    if (widget_values.empty()) lookup_ = with_fallback_positions(lookup_, print_values_);
    claim_name_ = claim_name.isEmpty() ? DEFAULT_CLAIM_NAME : claim_name;
    log_print_values();
    build_ui();
    update_preview();
}

PrintValues PrintDialog::_read_widgets(const PrintTemplate& template_) {
    return read_widget_values(template_._field_widgets);
}

// Widgets that yield no value are left out, while a field that yields an empty text keeps its
// entry. The constructor relies on this: an empty result means that no widget gave a value, not
// that the form is blank.
PrintValues PrintDialog::read_widget_values(const std::vector<std::pair<QString, QWidget*>>& field_widgets) {
    PrintValues values;
    for (const auto& [field_id, widget] : field_widgets)
        if (std::optional<QString> value = field_widget_value(widget)) values.emplace_back(field_id, *value);
    return values;
}

// Makes one placement for each field, in widget order, and leaves the choice of print positions to
// build_print_lookup. A field whose place is not known still gets a placement, just without a
// rectangle.
PrintLookup PrintDialog::_build_lookup(const PrintTemplate& template_) {
    std::vector<WidgetPlacement> placements;
    placements.reserve(template_._field_widgets.size());
    for (const auto& [field_id, widget] : template_._field_widgets) {
        WidgetPlacement placement;
        placement.field_id = field_id;
        auto* button = qobject_cast<QAbstractButton*>(widget);
        // Check boxes and radio buttons count as checkable, a plain push button does not. A null
        // widget makes the cast return null and so ends up as not checkable.
        placement.checkable = button && button->isCheckable();
        if (widget && template_.scene_rect) {
            QRectF rect = template_.scene_rect(widget);
            // A null rectangle has neither width nor height; leaving it out keeps the field from
            // being taken as placed at the scene's origin.
            if (!rect.isNull()) placement.scene_rect = rect;
        }
        placements.push_back(placement);
    }
    return build_print_lookup(placements);
}

// Sorts the filled values by whether the lookup has a position for them, so the console shows
// which ones have no place on the page.
void PrintDialog::log_print_values() const {
    QStringList placed, unplaced;
    for (const auto& [field_id, value] : print_values_) {
        if (value.isEmpty()) continue;
        (lookup_.count(field_id) ? placed : unplaced) << field_id + QStringLiteral(" = '") + value + QLatin1Char('\'');
    }
    // With 12 placed and 2 unplaced values this reads "14 non-empty, 12 with a print position, 2
    // without".
    console_line(QStringLiteral("  Print values: %1 non-empty, %2 with a print position, %3 without")
                     .arg(placed.size() + unplaced.size())
                     .arg(placed.size())
                     .arg(unplaced.size()));
    for (const QString& line : placed) console_line(QStringLiteral("    placed: ") + line);
    for (const QString& line : unplaced) console_line(QStringLiteral("    no position: ") + line);
}

// Controls on the left, live preview on the right. The controls that drive the preview get their
// starting values before their signals are connected, so building the dialog does not redraw it
// piece by piece; the constructor draws it once afterwards.
void PrintDialog::build_ui() {
    setWindowTitle(QStringLiteral("Print / Save CMS-1500"));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(14);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    outer->addLayout(column);

    auto* printer_label = new QLabel(QStringLiteral("Select Printer:"));
    printer_label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(printer_label);
    printer_combo = new QComboBox;
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    printer_combo->addItems(printers);
    const QString default_printer = QPrinterInfo::defaultPrinterName();
    // If the system's default printer is not in the list, the first entry stays selected. With no
    // printers at all the text is empty, which send_to_printer turns down.
    if (printers.contains(default_printer)) printer_combo->setCurrentText(default_printer);
    column->addWidget(printer_combo);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);

    // Without a settings store the dialog starts from default offsets, and changes last only as
    // long as the dialog.
    PrintOffsets offsets = settings_ ? stored_print_offsets(*settings_) : PrintOffsets();
    auto* text_group = new QGroupBox(QStringLiteral("Text-Only Print  (pre-printed forms)"));
    auto* text_layout = new QVBoxLayout(text_group);
    text_layout->addWidget(
        new QLabel(QStringLiteral("Prints ONLY data on a blank CMS-1500.\nAdjust until text lines up with your form fields.")));
    offset_x_spin = offset_spin(offsets.x);
    offset_y_spin = offset_spin(offsets.y);
    for (auto [label, spin] : {std::make_pair(QStringLiteral("→  X:"), offset_x_spin),
                               std::make_pair(QStringLiteral("↑  Y:"), offset_y_spin)}) {
        auto* row = new QHBoxLayout;
        row->addWidget(offset_label(label));
        row->addWidget(spin);
        row->addStretch();
        text_layout->addLayout(row);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &PrintDialog::update_preview);
    }
    auto* save_settings_button = styled_button(QStringLiteral("💾  Save Settings"), button_styles::white());
    save_settings_button->setObjectName(QStringLiteral("saveSettingsButton"));
    connect(save_settings_button, &QPushButton::clicked, this, &PrintDialog::_save_settings);
    // Without a settings store there is nowhere to keep the offsets.
    save_settings_button->setEnabled(settings_ != nullptr);
    text_layout->addWidget(save_settings_button);
    settings_status_label = new QLabel;
    settings_status_label->setStyleSheet(QStringLiteral("color: #1a7a1a; font-size: 11px;"));
    settings_status_label->hide();
    text_layout->addWidget(settings_status_label);
    // A changed offset hides the "Offsets saved" line, which would otherwise show numbers that no
    // longer match the boxes.
    for (QSpinBox* spin : {offset_x_spin, offset_y_spin})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), settings_status_label, &QLabel::hide);
    capitals_check = new QCheckBox(QStringLiteral("Print in capitals, no accents"));
    // Capitals are what payers' scanners read best; Form Setup can make mixed case the default.
    capitals_check->setChecked(settings_ ? stored_print_style(*settings_).plain_capitals : true);
    capitals_check->setToolTip(QStringLiteral("For payers whose form readers need plain capitals: Nguyễn prints as NGUYEN."));
    connect(capitals_check, &QCheckBox::toggled, this, &PrintDialog::update_preview);
    text_layout->addWidget(capitals_check);
    auto* test_sheet_button = styled_button(QStringLiteral("📐  Print Test Sheet"), button_styles::white());
    test_sheet_button->setObjectName(QStringLiteral("printTestSheetButton"));
    test_sheet_button->setToolTip(QStringLiteral("Prints frames and crosshairs at boxes 1a, 24A and 33 at the current offsets;\n"
                                                 "hold the sheet over a form to check the X/Y offsets."));
    connect(test_sheet_button, &QPushButton::clicked, this, &PrintDialog::_do_print_test_sheet);
    text_layout->addWidget(test_sheet_button);
    auto* print_button = styled_button(QStringLiteral("🖨  Print Text Only"), button_styles::dark_red());
    print_button->setObjectName(QStringLiteral("printTextButton"));
    connect(print_button, &QPushButton::clicked, this, &PrintDialog::_do_print_text);
    text_layout->addWidget(print_button);
    column->addWidget(text_group);

    auto* pdf_group = new QGroupBox(QStringLiteral("Save as PDF"));
    auto* pdf_layout = new QVBoxLayout(pdf_group);
    pdf_layout->addWidget(new QLabel(QStringLiteral("Saves filled form as PDF.\nOpens it so you can print\nusing Ctrl+P.")));
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(new QLabel(QStringLiteral("Name:")));
    // Editing this changes only the file name proposed for the PDF; the print job keeps
    // claim_name_.
    name_edit = new QLineEdit(claim_name_);
    name_row->addWidget(name_edit);
    pdf_layout->addLayout(name_row);
    auto* save_pdf_button = styled_button(QStringLiteral("💾  Save as PDF"), button_styles::dark_red());
    save_pdf_button->setObjectName(QStringLiteral("savePdfButton"));
    connect(save_pdf_button, &QPushButton::clicked, this, &PrintDialog::_do_save_pdf);
    pdf_layout->addWidget(save_pdf_button);
    column->addWidget(pdf_group);

    column->addStretch();
    auto* close_button = styled_button(QStringLiteral("Close"), button_styles::white());
    close_button->setObjectName(QStringLiteral("closeButton"));
    // Close ends with a rejected result, while a finished print or a saved PDF ends with an
    // accepted one, so the caller can tell them apart.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(close_button);

    // The live preview: the text layer at the current offsets over a faint form.
    auto* preview_group = new QGroupBox(QStringLiteral("Live Preview"));
    auto* preview_layout = new QVBoxLayout(preview_group);
    auto* zoom_row = new QHBoxLayout;
    zoom_row->addWidget(new QLabel(QStringLiteral("Show:")));
    zoom_combo = new QComboBox;
    // This entry must stay first: update_preview subtracts one from the index to find the box, so
    // the box entries have to follow in the order of alignment_boxes().
    zoom_combo->addItem(QStringLiteral("Whole page"));
    for (const AlignmentBox& box : alignment_boxes()) zoom_combo->addItem(QStringLiteral("Box ") + box.label + QStringLiteral(" enlarged"));
    connect(zoom_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PrintDialog::update_preview);
    zoom_row->addWidget(zoom_combo);
    zoom_row->addStretch();
    preview_layout->addLayout(zoom_row);
    // The whole page fits the area: the layout gives the label its size, never the picture.
    preview_label = new QLabel;
    preview_label->setAlignment(Qt::AlignCenter);
    // With a policy that follows the size hint, a new picture could resize the label, and that
    // resize would in turn ask for another picture.
    preview_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A Letter page of 612 x 792 points at the smallest zoom needs 306 x 396 pixels, so the whole
    // page still fits when the dialog is made as small as it goes.
    preview_label->setMinimumSize(int(LETTER_WIDTH_POINTS * PREVIEW_MIN_ZOOM), int(LETTER_HEIGHT_POINTS * PREVIEW_MIN_ZOOM));
    preview_label->setStyleSheet(QStringLiteral("QLabel { background: #e0e0e0; }"));
    preview_layout->addWidget(preview_label, 1);
    // The dialog has to watch the label itself, because the label's size can change without
    // update_preview being called.
    preview_label->installEventFilter(this);
    auto* preview_note = new QLabel(QStringLiteral("Text shifts with the X/Y offsets; the faint form shows where the boxes are."));
    preview_note->setWordWrap(true);
    preview_note->setStyleSheet(QStringLiteral("color: #555; font-size: 11px;"));
    preview_layout->addWidget(preview_note);
    outer->addWidget(preview_group, 1);

    // Tall enough for a legible page where the screen allows it.
    int height = 760;
    // Leaves 80 pixels of the screen free but stays between 560 and 760. A usable height of 1080
    // gives 760, 768 gives 688, and 600 would give 520 and is raised to 560.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        height = qBound(560, screen->availableGeometry().height() - 80, height);
    resize(980, height);
    // Lays the dialog out now, so that the preview label already has its real size when the
    // constructor draws the first preview.
    layout()->activate();
}

// The tighter direction decides, so the whole page is visible. An area of 459 x 792 pixels allows
// 0.75 across and 1.0 down, which gives 0.75; the result is then held within the zoom limits.
double PrintDialog::preview_zoom() const {
    QSize area = preview_label->contentsRect().size();
    double zoom = qMin(area.width() / LETTER_WIDTH_POINTS, area.height() / LETTER_HEIGHT_POINTS);
    return qBound(PREVIEW_MIN_ZOOM, zoom, PREVIEW_MAX_ZOOM);
}

// Compares with the zoom last drawn, so tiny changes are skipped but still add up. One pixel more
// in width is about 0.0016 and redraws nothing; four pixels pass the 0.005 mark. The event is
// passed on in either case, so the label still handles its own resize.
bool PrintDialog::eventFilter(QObject* watched, QEvent* event) {
    // The layout resizes the preview area (on showing and with the dialog): redraw at the new size.
    if (watched == preview_label && event->type() == QEvent::Resize && qAbs(preview_zoom() - preview_zoom_shown_) > 0.005)
        update_preview();
    return QDialog::eventFilter(watched, event);
}

// Built afresh on each call from the stored style, the form's font and the check box, so the
// preview, the shortening question and the output agree on the state of the dialog at that moment.
PrintStyle PrintDialog::print_style() const {
    PrintStyle style = settings_ ? stored_print_style(*settings_) : PrintStyle();
    // The parts of a date go where the form's fields show them, in the fields' own font.
    for (const auto& entry : template_._field_widgets)
        if (auto* edit = qobject_cast<QLineEdit*>(entry.second)) {
            // The first line edit found speaks for the whole form; without one, the font from the
            // stored style stays.
            style.screen_font = edit->font();
            break;
        }
    // The check box overrules the stored default for this dialog only; _save_settings does not
    // write it back.
    if (capitals_check) style.plain_capitals = capitals_check->isChecked();
    return style;
}

// Returns true at once when nothing needs shortening, otherwise only when the user presses the
// button labelled go_text. The values are passed in because the paper prints print_values_ while
// the PDF shows the live widgets.
bool PrintDialog::confirm_shortenings(const PrintValues& values, const QString& go_text) {
    const std::vector<Shortening> cut = print_shortenings(values, lookup_, print_style());
    if (cut.empty()) return true;
    for (const Shortening& s : cut)
        console_line(QStringLiteral("  Too long for box %1: '%2' prints '%3'").arg(s.box, s.full, s.printed));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Values Too Long for Their Boxes"), shortening_question(cut),
                    QMessageBox::NoButton, this);
    // The question quotes claim values, and a "<" in one of them could otherwise make the box
    // treat the whole text as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* go = box.addButton(go_text, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Enter cancels, so going ahead with cut values takes a deliberate click.
    box.setDefaultButton(cancel);
    box.exec();
    // Closing the box or pressing Esc counts as Cancel, since only the go button gives true.
    return box.clickedButton() == go;
}

// Redraws from scratch on each change of offset, style, zoom choice or label size, with the same
// composing call as the print, so the text sits where it will be printed.
void PrintDialog::update_preview() {
    // Of the controls used here preview_label is made last, so once it exists the offset boxes
    // exist too.
    if (!preview_label || !zoom_combo || !capitals_check) return;
    // Kept even when an enlarged box is shown, because eventFilter compares the next resize with
    // it.
    preview_zoom_shown_ = preview_zoom();
    // "Whole page" is entry 0 and gives -1, the first box gives 0. The range check below also
    // covers a combo without a selection, which gives -2.
    const int box_index = zoom_combo->currentIndex() - 1;
    const bool enlarged = box_index >= 0 && box_index < int(alignment_boxes().size());
    // An enlarged box is drawn at the printer's resolution, so an 8-point value can be read against its rule.
    const double zoom = enlarged ? TEXT_LAYER_PIXELS_PER_POINT : preview_zoom_shown_;
    TextLayer layer = compose_text_layer(print_values_, lookup_, offset_x_spin->value(), offset_y_spin->value(), zoom,
                                         print_style());
    // The reason takes the place of the picture, and the kept image is cleared so that no outdated
    // page stays behind.
    if (layer.image.isNull()) {
        preview_label->setText(QStringLiteral("Preview not available:\n") + layer.error);
        preview_ = QImage();
        return;
    }
    preview_ = overlay_text_layer(layer.image, template_.form_page);
    if (enlarged) {
        // Shows some surroundings of the box, in points: 24 on the left and right, 18 above and
        // below. A box of 100 x 20 becomes a cut-out of 148 x 56.
        QRectF box = alignment_boxes()[size_t(box_index)].rect.adjusted(-24, -18, 24, 18);
        QRect pixels(int(box.x() * zoom), int(box.y() * zoom), int(box.width() * zoom), int(box.height() * zoom));
        // The margin can reach past the edge of the page, and copying beyond an image would add
        // empty strips to the result.
        QImage part = preview_.copy(pixels.intersected(preview_.rect()));
        preview_ = part.scaled(preview_label->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    preview_label->setPixmap(QPixmap::fromImage(preview_));
}

// Stores the two offsets and nothing else. When the write fails the user sees the store's error,
// and the offsets in the boxes stay in use for this dialog.
void PrintDialog::_save_settings() {
    if (!settings_) return;
    PrintOffsets offsets{offset_x_spin->value(), offset_y_spin->value()};
    if (!store_print_offsets(*settings_, offsets)) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Could not save settings:\n") + settings_->last_error());
        return;
    }
    console_line(QStringLiteral("Print offsets saved: X %1, Y %2").arg(offsets.x).arg(offsets.y));
    settings_status_label->setText(QStringLiteral("✓ Offsets saved: X %1 pts, Y %2 pts").arg(offsets.x).arg(offsets.y));
    settings_status_label->show();
}

// Handed to follow_print_job as its way to wait. Windows keep repainting, but mouse and key events
// are held back, so a second click on a print button cannot start another job in the middle of the
// wait.
void PrintDialog::pause_for_print_system(int ms) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QThread::msleep(ulong(ms));
}

// Prints one layer and follows the job. An empty result means that no job was started; Sent is the
// one outcome that shows no message here, so callers can return quietly on anything else. The text
// in `what` goes to the console only.
std::optional<PrintVerdict> PrintDialog::send_to_printer(const TextLayer& layer, const QString& what) {
    const QString printer_name = printer_combo->currentText();
    // An empty or unknown name would let the printer fall back to writing a file.
    if (printer_name.isEmpty() || QPrinterInfo::printerInfo(printer_name).isNull()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Could not start print job."));
        return std::nullopt;
    }
    // A printer that refuses jobs would take the page and drop it without a word.
    if (auto refused = refuses_jobs(query_printer_status(printer_name), printer_name)) {
        QMessageBox::critical(this, QStringLiteral("Print Error"), QStringLiteral("Could not print:\n") + refused->reason);
        return PrintVerdict::Failed;
    }
    // Has to be read before the painter starts the job, as it marks off the jobs that were already
    // in the queue.
    const int jobs_before = newest_job_id(printer_name);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(printer_name);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    // Puts the origin at the corner of the paper instead of the printable area. Without it the
    // text would be shifted and scaled by the printer's own margins and miss the boxes.
    printer.setFullPage(true);
    // follow_print_job is given this same name below, so the two must stay equal.
    printer.setDocName(claim_name_);
    QPainter painter;
    if (!painter.begin(&printer)) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Could not start print job."));
        return std::nullopt;
    }
    // Scales the layer to the page in the printer's own pixels: 2550 x 3300 on a viewport of 5100
    // x 6600 is drawn at twice its size. It starts at the top left corner and is not centred, so
    // the offsets count from the paper's corner.
    QSize size = layer.image.size().scaled(painter.viewport().size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), layer.image);
    // Ending the painter closes the job, so a failure to hand over the page can still show up here
    // after drawing went well.
    if (!painter.end()) {
        QMessageBox::critical(this, QStringLiteral("Print Error"),
                              QStringLiteral("Could not print:\nthe printer did not accept the job."));
        return PrintVerdict::Failed;
    }
    // Override cursors are stacked, so each one set needs its restore; a return added between
    // these two calls would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PrintOutcome outcome = follow_print_job(printer_name, jobs_before, claim_name_, 4000,
                                            [this](int ms) { pause_for_print_system(ms); });
    QApplication::restoreOverrideCursor();
    switch (outcome.verdict) {
    case PrintVerdict::Sent:
        console_line(QStringLiteral("Printed %1 as text layer to %2 (job %3)").arg(what, printer_name).arg(outcome.job_id));
        break;
    // The job is still in the queue, hence a warning and not an error. The caller keeps the dialog
    // open, as it does for a failure.
    case PrintVerdict::Waiting:
        console_line(QStringLiteral("Print job waiting on %1: %2").arg(printer_name, outcome.reason));
        QMessageBox::warning(this, QStringLiteral("Print Job Waiting"),
                             QStringLiteral("The page was sent to %1 but has not printed:\n%2.\n\n"
                                            "It prints once the printer is ready again; check the printer or its queue.")
                                 .arg(printer_name, outcome.reason));
        break;
    case PrintVerdict::Failed:
        console_line(QStringLiteral("Print failed on %1: %2").arg(printer_name, outcome.reason));
        QMessageBox::critical(this, QStringLiteral("Print Error"), QStringLiteral("Could not print:\n") + outcome.reason);
        break;
    }
    return outcome.verdict;
}

// Asks everything before the printer is touched: open points of the claim, shortened values, a
// blank page, letters the font lacks. Any refusal ends the attempt and leaves the dialog open.
void PrintDialog::_do_print_text() {
    if (template_.ask_before_going_out && !confirm_going_out(this, open_claim_question(GoingOut::Print, print_values_, settings_))) return;
    if (!confirm_shortenings(print_values_, QStringLiteral("Print Shortened"))) return;
    // Composed anew at print resolution, because the preview's picture has the faint form in it
    // and usually a smaller scale.
    TextLayer layer = compose_text_layer(print_values_, lookup_, offset_x_spin->value(), offset_y_spin->value(),
                                         TEXT_LAYER_PIXELS_PER_POINT, print_style());
    if (!layer.error.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Print Error"), QStringLiteral("Could not print:\n") + layer.error);
        return;
    }
    // The blank page is not refused outright, but No is the default answer, here and in the
    // question about missing letters.
    if (layer.count == 0 &&
        QMessageBox::question(this, QStringLiteral("Print Blank Form"),
                              QStringLiteral("Nothing is filled in on this claim, so the page would come out blank.\n\n"
                                             "Print it anyway?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!layer.missing.isEmpty() &&
        QMessageBox::question(this, QStringLiteral("Characters Cannot Print"),
                              QStringLiteral("The printing font has no letters for: %1\nThey would print as empty boxes.\n\n"
                                             "Print anyway?")
                                  .arg(layer.missing),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const QString printer_name = printer_combo->currentText();
    std::optional<PrintVerdict> verdict = send_to_printer(layer, QStringLiteral("%1 fields").arg(layer.count));
    // An empty optional also compares as unequal to Sent, so a job that was not started stops here
    // as well.
    if (verdict != PrintVerdict::Sent) return;
    QMessageBox::information(this, QStringLiteral("Sent to Printer"),
                             QStringLiteral("Sent to %1: %2 fields as a single text layer.\n\nUse the Live Preview to "
                                            "adjust X/Y offset — \nthe entire text layer shifts together.")
                                 .arg(printer_name)
                                 .arg(layer.count));
    accept();
}

// Needs no claim questions because the sheet carries no claim values. The dialog stays open
// afterwards, so the offsets can be corrected and the claim printed next.
void PrintDialog::_do_print_test_sheet() {
    // Takes the offsets from the boxes as they are now, so a trial does not require saving them
    // first.
    TextLayer sheet = compose_alignment_sheet(offset_x_spin->value(), offset_y_spin->value());
    if (!sheet.error.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Print Error"), QStringLiteral("Could not print:\n") + sheet.error);
        return;
    }
    const QString printer_name = printer_combo->currentText();
    if (send_to_printer(sheet, QStringLiteral("the alignment test sheet")) != PrintVerdict::Sent) return;
    QMessageBox::information(this, QStringLiteral("Sent to Printer"),
                             QStringLiteral("Sent the alignment test sheet to %1.\n\nHold it over a pre-printed form: "
                                            "each frame should sit on box 1a, 24A line 1 and 33.\n"
                                            "Adjust X/Y until they do, then print the claim.")
                                 .arg(printer_name));
}

// Returns an empty string when the user cancels, which the caller takes as a quiet stop.
QString PrintDialog::choose_pdf_path(const QString& proposed_name) {
    QFileDialog dialog(this, QStringLiteral("Save PDF"), proposed_name, QStringLiteral("PDF Files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without its ending still becomes a PDF file that a viewer opens
    // (and the overwrite question is asked for that name).
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

bool PrintDialog::open_with_default_application(const QString& filepath) {
    // Built as a local file address so that characters such as "#" or "%" in a file name are not
    // read as parts of a URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filepath));
}

// Renders the form scene into memory, then writes the file in one go. On failure it returns false
// and fills *error, which must not be null, with text meant for the message box.
bool PrintDialog::_render_scene_to_pdf(const QString& filepath, QString* error) {
    if (!template_._scene) {
        *error = QStringLiteral("Scene not available.\nMake sure template['_scene'] is passed to PrintDialog.");
        return false;
    }
    // A PDF writer rather than a printer in PDF mode: widgets painted onto a printer are
    // first rasterised at its resolution (a 10200 x 13200 picture at 1200 dpi, seconds
    // of work), while the writer keeps their text as text. The PDF is made in memory and
    // written whole, so a failed write leaves the file that was there before.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter and the writer before the buffer's bytes go to disk.
        QPdfWriter writer(&buffer);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageOrientation(QPageLayout::Portrait);
        // Without margins the writer's width and height cover the full sheet, 10200 x 13200 units
        // at this resolution, and that is the area the scene is fitted into.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The document title is the file name without its last ending: "claim.v2.pdf" gives
        // "claim.v2".
        writer.setTitle(QFileInfo(filepath).completeBaseName());
        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = QStringLiteral("the PDF could not be made");
            return false;
        }
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        render_scene_whole_values(painter, QRectF(0, 0, writer.width(), writer.height()));
        // The PDF is complete only once the painter has ended, so the buffer is looked at after
        // that and not before.
        if (!painter.end() || buffer.data().isEmpty()) {
            *error = QStringLiteral("the PDF could not be made");
            return false;
        }
    }
    // The writer would make a missing folder; a folder that is gone since it was chosen is reported instead.
    if (!QFileInfo(QFileInfo(filepath).absolutePath()).isDir()) {
        *error = QStringLiteral("the folder %1 does not exist").arg(QDir::toNativeSeparators(QFileInfo(filepath).absolutePath()));
        return false;
    }
    WriteResult written = write_file_atomically(filepath, buffer.data());
    if (!written) {
        *error = QStringLiteral("%1 could not be written: %2").arg(filepath, written.error);
        return false;
    }
    console_line(QStringLiteral("PDF saved (scene render) → %1").arg(filepath));
    return true;
}

// Cancelling the file dialog or a failed write leaves the dialog open for another try; it closes
// once the file is saved, even when no viewer could open it.
void PrintDialog::_do_save_pdf() {
    if (template_.ask_before_going_out && !confirm_going_out(this, open_claim_question(GoingOut::SavePdf, print_values_, settings_))) return;
    // The PDF follows the paper's rule: a value too long for its box is shortened the same way, after asking.
    if (!confirm_shortenings(read_widget_values(template_._field_widgets), QStringLiteral("Save Shortened"))) return;
    QString filepath = choose_pdf_path(start_path(settings_, FilePurpose::Pdf, proposed_pdf_name(name_edit->text())));
    if (filepath.isEmpty()) return;
    QString error;
    if (!_render_scene_to_pdf(filepath, &error)) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Could not save PDF:\n") + error);
        return;
    }
    // The PDF is already on disk here, so a folder that could not be remembered is only noted in
    // the console.
    if (settings_ && !remember_folder(*settings_, FilePurpose::Pdf, filepath))
        console_line(QStringLiteral("Could not remember the PDF folder: ") + settings_->last_error());
    // Saved is saved: without a viewer to show it, the biller is told where it is.
    if (!open_with_default_application(filepath)) show_saved_file_message(this, QStringLiteral("PDF Saved"), filepath);
    accept();
}

// Changes the live line edits, renders the scene, then puts them back. Nothing between the first
// change and the last loop may return early, or the form would be left with shortened texts and
// shrunken fonts.
void PrintDialog::render_scene_whole_values(QPainter& painter, const QRectF& target) {
    // A value too long for its box on paper shows on the PDF as it prints
    // (shortened); any other value longer than its field on screen is shown
    // whole, its font made smaller until it fits.
    std::map<QString, QString> shortened;
    // Uses the same lookup and style as the shortening question, so the PDF shows the texts the
    // user agreed to.
    for (const PrintedValue& v : printed_values(read_widget_values(template_._field_widgets), lookup_, print_style()))
        if (v.shortened) shortened[v.field_id] = v.text;
    // What one line edit looked like before the render; own_font tells a font set on the edit
    // itself from an inherited one.
    struct Restore {
        QLineEdit* edit;
        QFont font;
        bool own_font;
        int cursor;
        QString text;
        bool blocked;
    };
    std::vector<Restore> restore;
    for (const auto& entry : template_._field_widgets) {
        auto* edit = qobject_cast<QLineEdit*>(entry.second);
        if (!edit || edit->text().isEmpty()) continue;
        // Recorded before the first change to this edit, including whether its signals were
        // blocked already.
        restore.push_back({edit, edit->font(), edit->testAttribute(Qt::WA_SetFont), edit->cursorPosition(), edit->text(),
                           edit->signalsBlocked()});
        auto cut = shortened.find(entry.first);
        if (cut != shortened.end()) {
            // Shown for the picture only: no signal, so the claim's value stays as it is.
            edit->blockSignals(true);
            edit->setText(cut->second);
        }
        const double room = edit->contentsRect().width() - 4;  // the edit's own text margins
        const double wide = QFontMetricsF(edit->font()).horizontalAdvance(edit->text());
        // A field without any usable width is left alone, since the scale would come out as zero
        // or negative.
        if (wide > room && room > 0) {
            QFont smaller = edit->font();
            // A text 120 wide in a room of 90 gives 0.75, so a 16 pixel font becomes 12.
            const double scale = room / wide;
            // A font sized in points reports a pixel size of -1, so each kind is scaled in its own
            // unit. Rounding pixels down keeps the text within the room, and the floor of 1 keeps
            // the size valid.
            if (smaller.pixelSize() > 0) smaller.setPixelSize(qMax(1, int(smaller.pixelSize() * scale)));
            else smaller.setPointSizeF(qMax(1.0, smaller.pointSizeF() * scale));
            edit->setFont(smaller);
        }
        // Scrolls the field back to its beginning, as a long text would otherwise be painted from
        // wherever the cursor had moved it.
        edit->setCursorPosition(0);
    }
    QGraphicsScene* scene = template_._scene;
    // Fits the whole scene into the target without distorting it; the line edits are painted in
    // their temporary state.
    scene->render(&painter, target, scene->sceneRect(), Qt::KeepAspectRatio);
    for (const Restore& r : restore) {
        // The text goes back while signals are still blocked, so nothing connected to the edit
        // sees a change. Edits whose text was not touched are skipped, since setting the text
        // would clear their undo history.
        if (r.edit->text() != r.text) r.edit->setText(r.text);
        r.edit->blockSignals(r.blocked);
        // An edit that had no font of its own gets a default font, which makes it inherit again;
        // giving it the recorded font would fix that font on it for good.
        r.edit->setFont(r.own_font ? r.font : QFont());
        // Comes last because setting the text moves the cursor to the end.
        r.edit->setCursorPosition(r.cursor);
    }
}
