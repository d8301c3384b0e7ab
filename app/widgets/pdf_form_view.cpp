/*
 * Shows a claim form as a zoomable page with live inputs over it, and leaves values, saving and
 * drafts to editor_. load_form is the hub: it opens the claim in the editor, clears the scene,
 * draws the page, builds the inputs on one host widget and hands their starting values to the
 * editor before marking them saved. From then on each edit flows through field_value_changed into
 * the editor, and saves read from there. The lists and maps of field widgets serve tabbing, focus,
 * printing and split cells, and hold pointers that last only until the next load.
 */
#include "widgets/pdf_form_view.h"
#include "ui_logic/going_out.h"

#include "widgets/busy_cursor.h"
#include "widgets/claim_title_label.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/field_editors.h"
#include "widgets/plain_text.h"
#include "widgets/status_messages.h"
#include "reference/code_sets.h"
#include "reference/icd10_database.h"
#include "widgets/form_setup_dialog.h"
#include "widgets/print_dialog.h"
#include "widgets/scrub_report.h"

#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "platform/console.h"
#include "store/database.h"
#include "form/form_data.h"
#include "store/form_draft.h"
#include "form/page_picture.h"
#include "form/pdf_document.h"
#include "platform/settings.h"
#include "util/values.h"
#include "ui_logic/records_browser_rules.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>
#include <QCompleter>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QVBoxLayout>
#include <QSet>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

const QString BLANK_FORM_ID = QString::fromLatin1(BLANK_PATIENT_ID);

QString banner() { return QString(60, QLatin1Char('=')); }

const QString ZOOM_SETTINGS = QStringLiteral("form_view");
const QString ZOOM_KEY = QStringLiteral("zoom");
const QString FIT_WIDTH = QStringLiteral("Fit Width");
const QString FIT_PAGE = QStringLiteral("Fit Page");
// These limits bound typed, remembered and fitted zooms. The step buttons follow their own limits:
// they stop adding at 200 and stop subtracting at 50.
constexpr int MIN_ZOOM = 20;
constexpr int MAX_ZOOM = 400;
// The item role under which a list row keeps its bare code, beside the longer text it shows.
constexpr int CODE_ROLE = Qt::UserRole + 1;

// The size at which an editable choice box shows its longest choice whole, from
// its own font and style (so a larger system font widens it), at least `min_height` tall.
QSize choice_box_size(QComboBox* box, int min_height) {
    const QFontMetrics metrics(box->font());
    // The widest choice decides, so the items must be in the box before this is called.
    int text = 0;
    for (int i = 0; i < box->count(); ++i) text = std::max(text, metrics.horizontalAdvance(box->itemText(i)));
    // The line edit keeps a small margin on each side and room for the cursor after the text.
    constexpr int LINE_EDIT_MARGIN = 2;
    // A box that is not editable has no line edit, and its text margins then count as zero.
    const QMargins margins = box->lineEdit() ? box->lineEdit()->textMargins() : QMargins();
    text += margins.left() + margins.right() + 2 * LINE_EDIT_MARGIN + metrics.horizontalAdvance(QLatin1Char(' '));
    // The style adds the room for the frame and the arrow. It needs to know whether the box is
    // editable and framed, since that can change how much it adds.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const QSize size = box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text, metrics.height()), box);
    return QSize(size.width(), std::max(min_height, size.height()));
}

// A completer whose list shows code and description but which puts the code
// alone into the field (while moving through the list and on a pick).
class CodeCompleter : public QCompleter {
public:
    using QCompleter::QCompleter;
    // QCompleter asks here for the text that a row puts into the field. A row without a stored
    // code falls back to the base class and gives its shown text.
    QString pathFromIndex(const QModelIndex& index) const override {
        QString code = index.data(CODE_ROLE).toString();
        return code.isEmpty() ? QCompleter::pathFromIndex(index) : code;
    }
};

// The shown text is what the list displays and what the completer's filter matches; the code
// travels separately for CodeCompleter::pathFromIndex.
QStandardItem* code_item(const QString& shown, const QString& code) {
    auto* item = new QStandardItem(shown);
    item->setData(code, CODE_ROLE);
    return item;
}

// A question asked in the middle of a save (under the wait cursor) shows the normal one.
class ArrowCursorForQuestion {
public:
    // Qt keeps override cursors on a stack. The flag records whether an arrow was pushed, so that
    // the destructor takes off only that one and the wait cursor of the running save comes back.
    ArrowCursorForQuestion() : lifted_(QApplication::overrideCursor() != nullptr) {
        if (lifted_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowCursorForQuestion() {
        if (lifted_) QApplication::restoreOverrideCursor();
    }
    // A copy would take a second cursor off the stack when it is destroyed.
    ArrowCursorForQuestion(const ArrowCursorForQuestion&) = delete;
    ArrowCursorForQuestion& operator=(const ArrowCursorForQuestion&) = delete;

private:
    bool lifted_;
};

}  // namespace

// The editor knows no widgets: what it has to ask or report comes through the callbacks set here.
// build_ui must run before install_editing_guards, which attaches shortcuts to the buttons made
// there.
PDFFormView::PDFFormView(Database& db, Settings& settings, QWidget* parent)
    : QWidget(parent), db_(db), settings_(settings), editor_(db, settings) {
    // Registering the type lets signals that carry a Json pass through queued connections and
    // QVariant.
    qRegisterMetaType<Json>("Json");
    // Cancel returns nullopt, while OK on an emptied box returns an empty string, so the editor
    // can tell the two apart.
    editor_.ask_text = [this](const TextQuestion& question) -> std::optional<QString> {
        ArrowCursorForQuestion arrow;
        bool ok = false;
        QString answer = QInputDialog::getText(this, question.title, question.label, QLineEdit::Normal,
                                               question.proposed, &ok);
        if (!ok) return std::nullopt;
        return answer;
    };
    // Returns the position of the clicked answer in question.answers, or -1 for Cancel or a closed
    // box. With two answers, a click on the second one returns 1.
    editor_.ask_choice = [this](const ChoiceQuestion& question) {
        ArrowCursorForQuestion arrow;
        QMessageBox box(QMessageBox::Question, question.title, question.text, QMessageBox::NoButton, this);
        // Names in the question are shown literally; a "<" or "&" in them is not read as markup.
        box.setTextFormat(Qt::PlainText);
        std::vector<QAbstractButton*> answers;
        // Kept in the order of the answers, because the position in this vector is the result. The
        // pointers belong to the box and are used only while it exists.
        for (const QString& answer : question.answers) answers.push_back(box.addButton(answer, QMessageBox::AcceptRole));
        box.addButton(QMessageBox::Cancel);
        if (!answers.empty()) box.setDefaultButton(static_cast<QPushButton*>(answers.front()));
        give_button_mnemonics(box);
        box.exec();
        auto chosen = std::find(answers.begin(), answers.end(), box.clickedButton());
        return chosen == answers.end() ? -1 : int(chosen - answers.begin());
    };
    editor_.on_draft_failed = [this](const QString& reason) { emit draft_write_failed(reason); };
    // The header is brought up to date first, so it already shows the saved claim when the
    // receivers of the signal run.
    editor_.on_claim_saved = [this](const Json& claim) {
        refresh_title();
        emit record_saved(claim);
    };
    editor_.on_reload_claim = [this](const Json& claim) { reload_claim(claim); };
    editor_.on_patient_created = [this](const Json& patient) {
        refresh_title();
        emit template_saved(patient);
    };
    build_ui();
    install_editing_guards();
}

PDFFormView::~PDFFormView() = default;

// Stacks four bands from top to bottom: patient and zoom, claim title and actions, the older-form
// notice, and the canvas. Only the canvas has a stretch factor, so it takes the height that is
// left.
void PDFFormView::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top_bar = new QFrame(this);
    top_bar->setObjectName(QStringLiteral("formTopBar"));
    top_bar->setFixedHeight(32);
    top_bar->setStyleSheet(QStringLiteral("QFrame#formTopBar { background: #e8e8e8; border: none; border-bottom: 1px solid #ccc; }"));
    auto* top = new QHBoxLayout(top_bar);
    top->setContentsMargins(15, 0, 15, 0);
    top->setSpacing(4);
    form_patient_label_ = new QLabel(top_bar);
    QFont label_font(QStringLiteral("Segoe UI"), 10);
    label_font.setBold(true);
    form_patient_label_->setFont(label_font);
    form_patient_label_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    top->addWidget(form_patient_label_);
    top->addStretch();
    auto* zoom_label = new QLabel(QStringLiteral("Zoom:"), top_bar);
    zoom_label->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: bold; color: #555; background: transparent;"));
    top->addWidget(zoom_label);
    auto make_zoom_button = [&](const QString& text, const QString& tip) {
        auto* b = new QPushButton(text, top_bar);
        b->setToolTip(tip);
        b->setFixedSize(24, 24);
        b->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; font-weight: bold; padding: 0px; }"));
        top->addWidget(b);
        return b;
    };
    QPushButton* zoom_out = make_zoom_button(QStringLiteral("\u2212"), QStringLiteral("Zoom Out"));
    zoom_box_ = new QComboBox(top_bar);
    zoom_box_->setEditable(true);
    // A typed zoom such as "90 %" is applied without being added to the list of choices.
    zoom_box_->setInsertPolicy(QComboBox::NoInsert);
    zoom_box_->setToolTip(QStringLiteral("Zoom: a percentage, Fit Width or Fit Page (Ctrl+wheel, Ctrl++, Ctrl+\u2212, Ctrl+0 for 100 %)"));
    for (int percent : {50, 75, 100, 125, 150, 200}) zoom_box_->addItem(QStringLiteral("%1 %").arg(percent));
    zoom_box_->addItem(FIT_WIDTH);
    zoom_box_->addItem(FIT_PAGE);
    // Measured only now that all choices are in the box, since the longest one sets the width.
    zoom_box_->setFixedSize(choice_box_size(zoom_box_, 24));
    top->addWidget(zoom_box_);
    // A pick from the list and typed text arrive by different signals; both end in
    // zoom_box_chosen, so they are read by the same rules.
    connect(zoom_box_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { zoom_box_chosen(zoom_box_->itemText(index)); });
    connect(zoom_box_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { zoom_box_chosen(zoom_box_->lineEdit()->text()); });
    QPushButton* zoom_in = make_zoom_button(QStringLiteral("+"), QStringLiteral("Zoom In"));
    connect(zoom_out, &QPushButton::clicked, this, &PDFFormView::_zoom_out);
    connect(zoom_in, &QPushButton::clicked, this, &PDFFormView::_zoom_in);
    layout->addWidget(top_bar);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("formToolbar"));
    toolbar->setFixedHeight(44);
    toolbar->setStyleSheet(QStringLiteral("QFrame#formToolbar { background: white; border: none; }"));
    auto* tools = new QHBoxLayout(toolbar);
    tools->setContentsMargins(15, 8, 15, 8);
    tools->setSpacing(6);
    claim_title_label_ = new ClaimTitleLabel(toolbar);  // elides its middle, keeps "• modified"
    claim_title_label_->setObjectName(QStringLiteral("claimTitle"));
    claim_title_label_->setTextFormat(Qt::PlainText);
    claim_title_label_->setStyleSheet(QStringLiteral("QLabel#claimTitle { color: #333; font-size: 13px; font-weight: bold; }"));
    // Ignoring the width hint keeps a long title from widening the window; the label takes what
    // the buttons leave, down to the minimum set next.
    claim_title_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    claim_title_label_->setMinimumWidth(120);
    tools->addWidget(claim_title_label_, 1);
    auto make_tool_button = [&](const QString& text) {
        auto* b = new QPushButton(text, toolbar);
        b->setStyleSheet(dark_red_button_style(QStringLiteral("font-size: 13px; padding: 6px 14px;")));
        add_button_shadow(b, 10, 3);
        b->setCursor(Qt::PointingHandCursor);
        tools->addWidget(b);
        return b;
    };
    save_new_button_ = make_tool_button(QStringLiteral("Save as New Record"));
    update_button_ = make_tool_button(QStringLiteral("Update/Save Record"));
    save_template_button_ = make_tool_button(QStringLiteral("Save as Template"));
    print_button_ = make_tool_button(QStringLiteral("Print"));
    connect(save_new_button_, &QPushButton::clicked, this, &PDFFormView::_save_as_new);
    connect(update_button_, &QPushButton::clicked, this, &PDFFormView::_update_record);
    connect(save_template_button_, &QPushButton::clicked, this, &PDFFormView::_save_as_template);
    connect(print_button_, &QPushButton::clicked, this, &PDFFormView::open_print_dialog);
    layout->addWidget(toolbar);

    older_form_label_ = new QLabel(this);
    older_form_label_->setObjectName(QStringLiteral("olderFormNotice"));
    older_form_label_->setTextFormat(Qt::PlainText);
    older_form_label_->setWordWrap(true);
    older_form_label_->setStyleSheet(QStringLiteral(
        "QLabel#olderFormNotice { background: #fff4d6; color: #5a4300; border-top: 1px solid #e0c060;"
        " border-bottom: 1px solid #e0c060; padding: 6px 15px; font-size: 12px; }"));
    // Stays hidden until a load passes a notice to show_older_form_notice.
    older_form_label_->hide();
    layout->addWidget(older_form_label_);

    scene_ = new QGraphicsScene(this);
    canvas_ = new QGraphicsView(scene_, this);
    canvas_->setObjectName(QStringLiteral("formCanvas"));
    canvas_->setStyleSheet(QStringLiteral(
        "QGraphicsView#formCanvas { background: #e0e0e0; border: 1px solid #aaa; }"
        "QScrollBar:vertical { width: 18px; background: #e8e8e8; margin: 0px; }"
        "QScrollBar:horizontal { height: 18px; background: #e8e8e8; margin: 0px; }"
        "QScrollBar::handle:vertical { background: #888; border-radius: 3px; min-height: 30px; }"
        "QScrollBar::handle:horizontal { background: #888; border-radius: 3px; min-width: 30px; }"
        "QScrollBar::handle:hover { background: #666; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    canvas_->setBackgroundBrush(QColor(0xe0, 0xe0, 0xe0));
    canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas_->setMinimumSize(300, 200);
    canvas_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    canvas_->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    canvas_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    canvas_->setResizeAnchor(QGraphicsView::AnchorViewCenter);
    layout->addWidget(canvas_, 1);
    // Wheel events of a graphics view reach its viewport rather than the view itself, so the
    // filter for Ctrl+wheel has to sit here.
    canvas_->viewport()->installEventFilter(this);
}

// --- frame: page, white page, zoom ---

void PDFFormView::_render_pdf(const QString& filepath) {
    // Draws the first page behind the fields and makes its size the scene rectangle, from which
    // load_form sizes the field host. A missing file, a failed opening or a failed picture gives
    // the white page instead, so the fields can still be used.
    bool exists = QFileInfo::exists(filepath);
    console_line(QStringLiteral("Attempting to render PDF: %1").arg(filepath));
    console_line(QStringLiteral("File exists: %1").arg(exists ? QStringLiteral("True") : QStringLiteral("False")));
    if (!exists) {
        console_line(QStringLiteral("PDF file not found: %1").arg(filepath));
        _render_white_background();
        return;
    }
    QPixmap picture;
    QSize size;
    // Pictures are cached by path alone: a later load of the same path takes the earlier picture
    // without opening the PDF again.
    auto cached = cached_pdf_pixmap_.find(filepath);
    if (cached != cached_pdf_pixmap_.end()) {
        console_line(QStringLiteral("Using cached PDF pixmap"));
        picture = cached->second;
        size = cached_pdf_size_[filepath];
    } else {
        // Rendered at the scene's own scale, so that one picture pixel covers one scene unit and
        // the field rectangles line up with the printed boxes.
        PagePicture rendered = take_first_page(filepath, float(SCENE_UNITS_PER_POINT));
        if (!rendered.opened) {
            console_line(QStringLiteral("Error rendering PDF: %1").arg(rendered.error));
            _render_white_background();
            return;
        }
        console_line(QStringLiteral("PDF opened successfully, pages: %1").arg(rendered.pages));
        if (rendered.pages < 1) return;  // no page: no picture, no border, no white page
        if (rendered.image.isNull()) {
            console_line(QStringLiteral("Error rendering PDF: %1").arg(rendered.error));
            _render_white_background();
            return;
        }
        // The size is read before the image is moved into the pixmap, after which its content can
        // no longer be relied on.
        size = rendered.image.size();
        picture = QPixmap::fromImage(std::move(rendered.image));
        cached_pdf_pixmap_[filepath] = picture;
        cached_pdf_size_[filepath] = size;
        console_line(QStringLiteral("PDF rendered and cached at size: %1x%2").arg(size.width()).arg(size.height()));
    }
    QGraphicsPixmapItem* page = scene_->addPixmap(picture);
    page->setPos(0, 0);
    // The stacking order is page -1, border 0, field host 10; the inputs must stay on top to be
    // seen and clicked.
    page->setZValue(-1);
    page->setTransformationMode(Qt::SmoothTransformation);
    scene_->setSceneRect(0, 0, size.width(), size.height());
    QGraphicsRectItem* border = scene_->addRect(0, 0, size.width(), size.height(), QPen(QColor(0xAA, 0xAA, 0xAA), 1), Qt::NoBrush);
    border->setZValue(0);
}

// Stands behind the fields when there is no picture. Its size of 612 by 792 points is the same one
// that set_zoom_fit and load_form assume when the scene rectangle is empty.
void PDFFormView::_render_white_background() {
    const QRectF page(0, 0, 612 * SCENE_UNITS_PER_POINT, 792 * SCENE_UNITS_PER_POINT);
    QGraphicsRectItem* white = scene_->addRect(page, Qt::NoPen, Qt::white);
    white->setZValue(-1);
    scene_->setSceneRect(page);
    console_line(QStringLiteral("View sceneRect set to: QRectF(%1, %2, %3, %4)")
                     .arg(page.x()).arg(page.y()).arg(page.width()).arg(page.height()));
    QGraphicsRectItem* border = scene_->addRect(page, QPen(QColor(0xCC, 0xCC, 0xCC), 1), Qt::NoBrush);
    border->setZValue(0);
}

// A step ends a fit mode, otherwise the next resize would fit the page again and undo it. It
// starts from the fitted value: Fit Width at 143 % goes to 153 %. At 200 or above the level stays.
void PDFFormView::_zoom_in() {
    zoom_fit_ = ZoomFit::None;
    if (zoom_level_ < 200) zoom_level_ += 10;
    _apply_zoom();
    remember_zoom();
}

// Works like _zoom_in in the other direction: 75 becomes 65, and at 50 or below the level stays.
void PDFFormView::_zoom_out() {
    zoom_fit_ = ZoomFit::None;
    if (zoom_level_ > 50) zoom_level_ -= 10;
    _apply_zoom();
    remember_zoom();
}

// Turns a fit into a percentage of the page size. With a page of 1000 by 1300 units and a viewport
// of 808 by 658 pixels, the room is 800 by 650, so the width allows 80 % and the height 50 %: Fit
// Width takes 80, Fit Page the smaller 50. With None the current level is kept.
void PDFFormView::set_zoom_fit(ZoomFit fit) {
    zoom_fit_ = fit;
    if (fit != ZoomFit::None) {
        QRectF page = scene_->sceneRect();
        // Before a form is loaded the scene can be empty; a page of the usual size avoids a
        // division by zero.
        if (page.isEmpty()) page = QRectF(0, 0, 612 * SCENE_UNITS_PER_POINT, 792 * SCENE_UNITS_PER_POINT);
        // The viewport less a small margin, so the page's border stays in sight.
        const QSize room = canvas_->viewport()->size() - QSize(8, 8);
        double width_percent = room.width() * 100.0 / page.width();
        double height_percent = room.height() * 100.0 / page.height();
        double percent = fit == ZoomFit::Width ? width_percent : std::min(width_percent, height_percent);
        // Rounded down, since rounding up could make the page slightly larger than the room and
        // bring back scrolling. A tiny or not yet laid out viewport ends at the lower limit.
        zoom_level_ = std::clamp(int(std::floor(percent)), MIN_ZOOM, MAX_ZOOM);
    }
    _apply_zoom();
    remember_zoom();
}

// Accepts the two fit names or a whole number with or without a percent sign: "125 %" becomes 125,
// while "abc" and "12.5" are refused. Numbers out of range are not refused but clamped in
// set_zoom_level, so 900 gives 400.
void PDFFormView::zoom_box_chosen(const QString& text) {
    if (text == FIT_WIDTH) return set_zoom_fit(ZoomFit::Width);
    if (text == FIT_PAGE) return set_zoom_fit(ZoomFit::Page);
    QString digits = text;
    digits.remove(QLatin1Char('%'));
    bool ok = false;
    int percent = digits.trimmed().toInt(&ok);
    if (!ok) {
        show_zoom_in_box();  // not a zoom: the box shows the current one again
        return;
    }
    zoom_fit_ = ZoomFit::None;
    set_zoom_level(percent);
    remember_zoom();
}

// A fit mode is shown by its name, not by the percentage it came to. _apply_zoom calls this, so
// the box follows each change of zoom.
void PDFFormView::show_zoom_in_box() {
    if (!zoom_box_) return;
    QString shown = zoom_fit_ == ZoomFit::Width ? FIT_WIDTH
                    : zoom_fit_ == ZoomFit::Page ? FIT_PAGE
                                                 : QStringLiteral("%1 %").arg(zoom_level_);
    // Keeps the box's own signals quiet while the program, not the user, sets the text.
    QSignalBlocker quiet(zoom_box_);
    zoom_box_->setEditText(shown);
}

// A fit is stored as a word and not as its percentage, so that the next load can work it out again
// for the window as it is then.
void PDFFormView::remember_zoom() {
    Json value = zoom_fit_ == ZoomFit::Width ? Json(QStringLiteral("fit_width"))
                 : zoom_fit_ == ZoomFit::Page ? Json(QStringLiteral("fit_page"))
                                              : Json(zoom_level_);
    settings_.set(ZOOM_SETTINGS, ZOOM_KEY, value);
}

// Reads what remember_zoom stored. Nothing stored gives 75, a value that is not a number falls
// back to 75 as well, and a number outside the limits is clamped. load_form calls this after the
// page is drawn, because a fit needs the page's size.
void PDFFormView::apply_remembered_zoom() {
    Json remembered = settings_.get(ZOOM_SETTINGS, ZOOM_KEY, Json());
    const QString text = remembered.to_string();
    if (text == QLatin1String("fit_width")) return set_zoom_fit(ZoomFit::Width);
    if (text == QLatin1String("fit_page")) return set_zoom_fit(ZoomFit::Page);
    zoom_fit_ = ZoomFit::None;
    zoom_level_ = remembered.is_null() ? 75 : std::clamp(int(remembered.to_int(75)), MIN_ZOOM, MAX_ZOOM);
    _apply_zoom();
}

void PDFFormView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A fit holds only for one viewport size, so it is worked out again here; a fixed percentage
    // is left alone.
    if (zoom_fit_ != ZoomFit::None) set_zoom_fit(zoom_fit_);
}

void PDFFormView::_apply_zoom() {
    // scale() multiplies the present transform. Without the reset, applying 50 % twice would show
    // the page at 25 %.
    canvas_->resetTransform();
    canvas_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    double factor = zoom_level_ / 100.0;
    canvas_->scale(factor, factor);
    canvas_->viewport()->update();
    show_zoom_in_box();
}

// --- loading ---

std::vector<FieldDefinition> PDFFormView::_extract_fields_from_pdf(const QString& pdf_filename) {
    // An empty list makes load_form fall back to the fields stored with the patient.
    if (pdf_filename.isEmpty()) return {};
    return extract_fields_from_pdf_path(db_.get_pdf_path(pdf_filename));
}

// The bracketed selectors match dynamic properties on the inputs, such as fieldKind or
// invalidDate. Qt evaluates them when it polishes a widget, so code that changes such a property
// later has to have the widget polished again before the look follows.
QString PDFFormView::field_style_sheet() const {
    // One sheet on the host styles every field widget (a sheet per widget costs
    // a style pass each). Everything a global sheet might set is pinned here.
    return QStringLiteral(
        "QWidget#formFieldHost { background: transparent; }"
        "QLineEdit { background: transparent; border: none; padding: 0px; margin: 0px; color: black;"
        " min-height: 0px; min-width: 0px; border-radius: 0px; selection-background-color: #4a90d9; }"
        "QLineEdit:hover { background: rgba(173, 216, 230, 120); }"
        "QLineEdit[fieldKind=\"plain\"]:focus { background: rgba(255, 255, 255, 220); border: 1px solid #4a90d9; }"
        "QLineEdit[fieldKind=\"money\"]:focus { background: rgba(255, 255, 255, 200); border: none; }"
        "QLineEdit[fieldKind=\"service_date\"]:focus { background: rgba(255, 255, 200, 200); }"
        "QLineEdit[moneyPart=\"dollars\"] { padding-right: 2px; }"
        "QLineEdit[moneyPart=\"cents\"] { padding-left: 2px; }"
        "QPushButton { background: transparent; border: none; padding: 0px; margin: 0px; color: black;"
        " min-height: 0px; min-width: 0px; border-radius: 0px; }"
        "QPushButton:hover { background: rgba(173, 216, 230, 120); }"
        "QPushButton:focus { background: rgba(100, 149, 237, 150); border: 2px solid #4169E1; }"
        "QLineEdit[invalidDate=\"true\"] { border: 2px solid #d00000; background: rgba(255, 220, 220, 160); }");
}

// Replaces the form with the given patient and claim, or with a new claim when there is no record.
// Unsaved edits must be settled beforehand, for example by maybe_save_changes, because the old
// inputs are deleted and the draft is discarded at the end. The order matters: the page fixes the
// size of the host, the inputs supply the values, and only then is the state marked as saved.
void PDFFormView::load_form(const Json& template_, const std::optional<Json>& record) {
    const QString pdf_name = template_["pdfPath"].to_string();
    console_line(banner());
    console_line(QStringLiteral("LOADING FORM: %1").arg(template_[record_keys::NAME].display_text()));
    console_line(QStringLiteral("  Template ID: %1").arg(template_[record_keys::ID].display_text()));
    console_line(QStringLiteral("  PDF Path: %1").arg(pdf_name));
    console_line(banner());

    editor_.open(template_, record);
    // All of these hold pointers into the old form. They are emptied before the scene deletes
    // those widgets, so that nothing running during the deletion, such as a focus event, can reach
    // one through them.
    field_widgets_.clear();
    field_editors_.clear();
    value_source_.clear();
    tab_order_widgets_.clear();
    current_tab_index_ = 0;
    widget_rects_.clear();
    host_ = nullptr;
    host_proxy_ = nullptr;
    scene_->clear();  // deletes the previous page, border and field widgets
    // Takes away the rectangle fixed for the previous page, which would otherwise remain when no
    // new page is drawn.
    scene_->setSceneRect(QRectF());

    // Field list: the form PDF's own (cached per pdfPath), else the patient's stored list.
    const QString cache_key = pdf_name + QStringLiteral("_v5");
    std::vector<FieldDefinition> own_fields;
    // Points either at the cache entry or at own_fields, which saves copying a long list.
    // own_fields is declared out here so that it outlives the branch that fills it.
    const std::vector<FieldDefinition>* fields = nullptr;
    auto cached = cached_fields_.find(cache_key);
    if (cached != cached_fields_.end()) {
        fields = &cached->second;
        console_line(QStringLiteral("  Using %1 cached fields (fast)").arg(fields->size()));
    } else {
        std::vector<FieldDefinition> extracted = _extract_fields_from_pdf(pdf_name);
        // Only a list with fields in it is cached; after an empty result the next load tries the
        // PDF again.
        if (!extracted.empty()) {
            fields = &(cached_fields_[cache_key] = std::move(extracted));
            console_line(QStringLiteral("  Extracted and cached %1 fields from PDF").arg(fields->size()));
        } else {
            for (const Json& record_field : template_["fields"].array()) {
                // A stored entry that is not a field record (no id) has no place on the form.
                if (!record_field.is_object() || record_field[record_keys::ID].display_text().isEmpty()) continue;
                own_fields.push_back(field_record_for_layout(record_field));
            }
            fields = &own_fields;
            console_line(QStringLiteral("  Using %1 template fields").arg(fields->size()));
        }
    }

    if (!pdf_name.isEmpty()) {
        QString pdf_path = db_.get_pdf_path(pdf_name);
        if (QFileInfo::exists(pdf_path)) {
            _render_pdf(pdf_path);
        } else {
            console_line(QStringLiteral("WARNING: PDF file not found at %1").arg(pdf_path));
            _render_white_background();
        }
    } else {
        console_line(QStringLiteral("No pdfPath in template, showing white background"));
        _render_white_background();
    }

    // Both forms of the data are needed: the upgraded one fills the inputs, while the stored one
    // goes to form_data_keeping and to the older-form notice, which depend on what was really
    // stored.
    const JsonObject stored_data = record ? ClaimView(*record).data().object() : JsonObject();
    // A claim of the earlier layout shows its box 21, 17 and 32b/33b values in the 02/12 inputs.
    const JsonObject record_data = claim_keys::upgraded_form_data(stored_data);
    if (record) {
        int filled = 0;
        for (const auto& member : record_data)
            if (member.second.truthy()) ++filled;
        console_line(QStringLiteral("  Record: %1").arg((*record)[record_keys::NAME].display_text()));
        console_line(QStringLiteral("  Record ID: %1").arg((*record)[record_keys::ID].display_text()));
        console_line(QStringLiteral("  Data fields: %1 (%2 non-empty)").arg(record_data.size()).arg(filled));
    } else {
        console_line(QStringLiteral("  No record - creating new claim"));
    }
    // A claim gives the form its title; a new claim takes the patient's name.
    QString title_source = (record ? *record : template_)[record_keys::NAME].display_text();
    form_title_ = _clean_name(title_source);

    // Every field widget is a child of one transparent host embedded through a
    // single proxy over the page: one proxy per widget is ten times slower.
    QRectF page = scene_->sceneRect();
    if (page.isEmpty()) page = QRectF(0, 0, 612 * SCENE_UNITS_PER_POINT, 792 * SCENE_UNITS_PER_POINT);
    // Made without a parent, because a graphics scene can embed only top-level widgets. Once
    // embedded it belongs to the scene, and the clear() of the next load deletes it with all its
    // inputs.
    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("formFieldHost"));
    // The host covers the whole page, so it must paint no background of its own or the page
    // picture would be hidden.
    host_->setAttribute(Qt::WA_TranslucentBackground);
    host_->setAttribute(Qt::WA_NoSystemBackground);
    host_->setAutoFillBackground(false);
    host_->resize(int(page.width()), int(page.height()));
    JsonObject text_settings = settings_.get_field_settings(QStringLiteral("text_field"));
    QString family = text_settings.contains(QStringLiteral("font_family"))
                         ? text_settings.value(QStringLiteral("font_family")).display_text()
                         : QStringLiteral("Courier New");
    double font_size = text_settings.contains(QStringLiteral("font_size"))
                           ? text_settings.value(QStringLiteral("font_size")).to_double(11)
                           : 11.0;
    QFont form_font;
    form_font.setFamily(family);
    form_font.setFamilies({family, QStringLiteral("Courier"), QStringLiteral("monospace")});
    // A pixel size follows the scene and not the screen's resolution, so the text keeps its
    // proportion to the boxes. Where a point is 1.5 units, a setting of 11 gives 11 pixels. Qt
    // refuses a pixel size of zero or less, hence the lower bound of 1.
    form_font.setPixelSize(std::max(1, int(font_size * SCENE_UNITS_PER_POINT / 1.5)));
    host_->setFont(form_font);
    host_->setStyleSheet(field_style_sheet());

    const std::vector<FieldWidgetLayout> layouts = form_widget_layouts(*fields);
    // The field editors report back through these hooks and know nothing of the view. The hooks
    // are called as the user works, so they look fields up by id at that moment instead of holding
    // on to particular ones.
    FieldEditorHooks hooks;
    hooks.open_calendar = [this](QLineEdit* line_edit) { _show_simple_calendar(line_edit); };
    hooks.left = [this](FieldEditor* field) { field_left(field); };
    hooks.add_completer = [this](QLineEdit* edit, const QString& code_type) { _add_code_completer(edit, code_type); };
    hooks.value_changed = [this](FieldEditor* field) { field_value_changed(field); };
    hooks.money_point = [this](FieldEditor* dollars) {
        // "125.50" typed into the dollars cell: the cents go into their own cell.
        auto cents = value_source_.find(money_partner_field(dollars->field_id()));
        // Without a cents cell on this form the focus stays where it is.
        if (cents == value_source_.end() || cents->second == dollars) return;
        // The position in the keyboard order moves along, so the next Tab counts from the cents
        // cell and not from the dollars.
        set_current_tab_widget(cents->second->widget());
        cents->second->focus(Qt::TabFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(cents->second->widget())) {
            // With the old cents selected, the digits typed next replace them instead of being
            // added to them.
            edit->selectAll();
            edit->setProperty("centsAfterPoint", true);
        }
    };
    field_widgets_.reserve(layouts.size());
    field_editors_.reserve(layouts.size());
    std::vector<std::pair<QString, QString>> values;
    values.reserve(layouts.size());
    for (const FieldWidgetLayout& layout : layouts) {
        // The default is used only when the claim has no entry for the field. An entry stored as
        // empty stays empty, so a box the user cleared does not fill itself again.
        const QString value = record_data.contains(layout.id)
                                  ? stored_field_text(record_data.value(layout.id), layout.kind == FieldWidgetKind::Checkbox)
                                  : default_field_value(layout.id);
        FieldEditor* field = make_field_editor(layout, value, host_, hooks);
        field_editors_.push_back(field);
        // Should two inputs share an id, the one built last becomes the source of the saved value.
        value_source_[layout.id] = field;
        field_widgets_.emplace_back(layout.id, field->widget());
        widget_rects_[field->widget()] = layout.scene_rect;
        // Read back from the input rather than taken from the text passed in, so the saved state
        // is compared with what the input itself reports and a mere change of notation on loading
        // does not count as an edit.
        values.emplace_back(layout.id, field->value());
    }
    // Stored values without an input on this form (boxes the 02/12 form reserves) are kept as they are.
    editor_.set_values(form_data_keeping(stored_data, values));
    // Runs after the loop, when all the boxes that can exclude one another exist.
    link_exclusive_checkboxes(field_editors_);
    host_proxy_ = scene_->addWidget(host_);
    host_proxy_->setPos(0, 0);
    host_proxy_->setZValue(10);

    console_line(QStringLiteral("Created %1 field widgets").arg(field_widgets_.size()));
    _install_focus_tracking();

    // The zoom comes before the centring, because it changes how far the canvas can scroll. The
    // form then opens at its top edge.
    apply_remembered_zoom();
    if (!scene_->sceneRect().isEmpty()) canvas_->centerOn(scene_->sceneRect().width() / 2, 0);
    // Must follow set_values, or the freshly loaded form would count as modified; the title is
    // refreshed afterwards because it shows that state.
    mark_saved_state();
    refresh_title();
    show_older_form_notice(older_form_notice(stored_data));
    // The form that was replaced had no edits left to keep, so its draft is stale.
    discard_draft();
}

// The editor decides whether a claim stored elsewhere should replace the one on screen. Returns
// true only when the form was reloaded; with no claim from the editor nothing is touched.
bool PDFFormView::follow_outside_change() {
    std::optional<Json> stored = editor_.follow_outside_change();
    if (!stored) return false;
    reload_claim(*stored);
    return true;
}

void PDFFormView::reload_claim(const Json& claim) {
    // Read before the load, which scrolls back to the top of the page; putting them back keeps the
    // user's place.
    const int across = canvas_->horizontalScrollBar()->value(), down = canvas_->verticalScrollBar()->value();
    // A copy, so the patient passed to load_form stays intact while the editor opens the form anew
    // and replaces its own.
    const Json patient = editor_.patient();
    load_form(patient, claim);
    canvas_->horizontalScrollBar()->setValue(across);
    canvas_->verticalScrollBar()->setValue(down);
}

// Looks for the exact id first and then for a looser match: without leading underscores, in any
// case, and as part of a longer id. "_Patient_Name" thus finds "page1_patient_name_2". The first
// match in layout order wins, and without one nothing changes.
void PDFFormView::set_field_value(const QString& field_id, const QString& value) {
    // A checkbox shows the text; its checked state (the saved value) stays.
    for (FieldEditor* field : field_editors_) {
        if (field->field_id() != field_id) continue;
        field->show_text(value);
        return;
    }
    auto without_leading_underscores = [](const QString& id) {
        QString lower = id.toLower();
        int i = 0;
        while (i < lower.size() && lower[i] == QLatin1Char('_')) ++i;
        return lower.mid(i);
    };
    const QString wanted = without_leading_underscores(field_id);
    for (FieldEditor* field : field_editors_) {
        if (!without_leading_underscores(field->field_id()).contains(wanted)) continue;
        field->show_text(value);
        console_line(QStringLiteral("  \u2705 Matched '%1' for '%2'").arg(field->field_id(), field_id));
        return;
    }
}

// Gives the form on screen to a patient without reloading it, so the inputs and what was typed in
// them stay.
void PDFFormView::take_over_blank_form(const Json& patient) {
    editor_.take_over(patient);
    refresh_title();
}

void PDFFormView::refresh_title() {
    // The blank form has a patient record of its own, which is not a person to name in the header;
    // the label is then empty.
    const Json& patient = editor_.patient();
    set_plain_text(form_patient_label_,
                   is_blank_form_patient(patient)
                       ? QString()
                       : QStringLiteral("Patient: %1").arg(clean_display_name(PatientView(patient).name())));
    claim_title_label_->setText(editor_.title());
    // The label may shorten a long title in its middle, so the tooltip carries the whole text.
    claim_title_label_->setToolTip(claim_title_label_->text());
}

// Sets the level without storing it. A caller that wants it kept calls remember_zoom afterwards,
// as the zoom box and Ctrl+0 do.
void PDFFormView::set_zoom_level(int percent) {
    zoom_fit_ = ZoomFit::None;
    zoom_level_ = std::clamp(percent, MIN_ZOOM, MAX_ZOOM);
    _apply_zoom();
}

// Lines the Tab position up with a widget that was reached in another way. A widget outside the
// keyboard order leaves the position as it was.
void PDFFormView::set_current_tab_widget(QWidget* widget) {
    auto at = std::find(tab_order_widgets_.begin(), tab_order_widgets_.end(), widget);
    if (at != tab_order_widgets_.end()) current_tab_index_ = int(at - tab_order_widgets_.begin());
}

void PDFFormView::set_startup_mode() {
    form_title_.clear();
    for (QPushButton* b : {save_new_button_, update_button_, save_template_button_, print_button_}) b->setEnabled(true);
}

// Returns an empty rectangle when no form is loaded or the widget is not one of its fields;
// _scroll_to_widget takes that as nothing to do.
QRectF PDFFormView::widget_scene_rect(QWidget* widget) const {
    if (!host_proxy_ || !widget) return QRectF();
    auto found = widget_rects_.find(widget);
    if (found == widget_rects_.end()) return QRectF();
    // The recorded rectangle keeps the half units that whole-pixel child geometry cannot.
    return found->second.translated(host_proxy_->scenePos());
}

// Attaches a suggestion list in one of two ways. With the practice's own codes alone, the rows are
// fixed and QCompleter filters them. For ICD10 with a reference table, the rows are rebuilt at
// each keystroke from both sources and shown unfiltered. An error is logged and leaves the field
// usable for plain typing.
void PDFFormView::_add_code_completer(QLineEdit* widget, const QString& code_type) {
    try {
        std::vector<Json> codes;
        // A procedure field accepts either kind of code, so both of the practice's lists are
        // joined.
        if (code_type == QLatin1String("CPT")) {
            codes = db_.get_custom_codes(QStringLiteral("CPT"));
            std::vector<Json> hcpcs = db_.get_custom_codes(QStringLiteral("HCPCS"));
            codes.insert(codes.end(), hcpcs.begin(), hcpcs.end());
        } else {
            codes = db_.get_custom_codes(code_type);
        }
        auto* model = new QStandardItemModel(widget);
        for (const Json& code : codes) {
            QString text = code["code"].display_text();
            if (text.isEmpty()) continue;
            QString description = code["description"].display_text();
            if (description.size() > 40) description = description.left(40) + QStringLiteral("...");
            QString type = code["type"].display_text();
            QString prefix = type.isEmpty() ? QString() : QStringLiteral("[%1] ").arg(type);
            // A row reads like "[CPT] 99213 - Office visit", with "99213" alone kept as its code.
            // The filter searches the whole row, so a word of the description finds the code too.
            model->appendRow(code_item(prefix + text + QStringLiteral(" - ") + description, text));
        }
        // Box 21 also offers the billable codes of the reference ICD-10 table.
        std::shared_ptr<ICD10Database> reference;
        // When the reference cannot be opened the pointer stays null and the box offers the
        // practice's codes only. It is shared so that the typing handler below keeps it alive as
        // long as the connection lasts.
        if (code_type == QLatin1String("ICD10")) {
            try {
                reference = std::make_shared<ICD10Database>(code_sets::reference_folder_of(db_.data_dir));
            } catch (const std::exception& e) {
                console_line(QStringLiteral("Error opening the ICD-10 reference: %1").arg(QString::fromUtf8(e.what())));
            }
        }
        // With nothing to suggest the field gets no completer. The model is deleted at once, as it
        // would otherwise stay with the widget, its parent, to the end.
        if (model->rowCount() == 0 && !reference) {
            delete model;
            return;
        }
        auto* completer = new CodeCompleter(model, widget);
        // Matches anywhere in the row instead of only at its start, where the type in brackets may
        // stand.
        completer->setFilterMode(Qt::MatchContains);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        completer->setMaxVisibleItems(8);
        QAbstractItemView* popup = completer->popup();
        QFont popup_font(widget->font().family());
        popup_font.setPixelSize(13);
        popup->setFont(popup_font);
        popup->setStyleSheet(QStringLiteral(
            "QAbstractItemView { background: white; color: black; border: 1px solid #8B0000; min-width: 300px; }"
            "QAbstractItemView::item { padding: 4px; }"
            "QAbstractItemView::item:selected { background: #8B0000; color: white; }"));
        widget->setCompleter(completer);
        // The open list gets the keys first: Tab must move on and leave the typed code as it is.
        popup->setProperty("code_list_of", QVariant::fromValue<QObject*>(widget));
        popup->installEventFilter(this);
        if (reference) {
            // The practice's own codes first, then the reference hits for what is typed.
            const int own_rows = model->rowCount();
            // Copied out of the model, because the typing handler clears the model and would lose
            // these rows.
            std::vector<std::pair<QString, QString>> own;
            for (int row = 0; row < own_rows; ++row)
                own.emplace_back(model->item(row)->text(), model->item(row)->data(CODE_ROLE).toString());
            // The rows put into the model are already the hits. Filtering them again by the typed
            // text would drop results that the reference search found in another way.
            completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
            // textEdited reports typing but not setText, so putting a picked code into the field
            // does not start another search. The completer is the context, which ends the
            // connection when it goes.
            connect(widget, &QLineEdit::textEdited, completer, [completer, model, own, reference](const QString& typed) {
                const QString query = typed.trimmed();
                // Cleared before the check for an empty query, so emptying the field also empties
                // the list.
                model->clear();
                if (query.isEmpty()) return;
                QSet<QString> listed;
                for (const auto& [shown, code] : own) {
                    if (!shown.contains(query, Qt::CaseInsensitive)) continue;
                    model->appendRow(code_item(shown, code));
                    // Codes are noted in capitals, so a reference hit that the practice already
                    // has is not listed a second time.
                    listed.insert(code.toUpper());
                }
                try {
                    for (const CodeSearchResult& hit : reference->search(query, 20)) {
                        // A hit marked as not billable is left out, as is a code that is already
                        // listed.
                        if (hit.is_billable == false || listed.contains(hit.code.toUpper())) continue;
                        QString description = hit.description;
                        if (description.size() > 60) description = description.left(60) + QStringLiteral("...");
                        model->appendRow(code_item(hit.code + QStringLiteral(" - ") + description, hit.code));
                        listed.insert(hit.code.toUpper());
                    }
                } catch (const std::exception& e) {
                    console_line(QStringLiteral("Error searching the ICD-10 reference: %1").arg(QString::fromUtf8(e.what())));
                }
                // The model was refilled after the completer had reacted to the key, so the list
                // has to be opened again with the new rows.
                if (model->rowCount() > 0) completer->complete();
            });
        }
        // An entry handed over whole (not through the list) still leaves only the code.
        connect(completer, QOverload<const QString&>::of(&QCompleter::activated), widget, [this, widget, completer](const QString& entry) {
            completer->popup()->hide();
            // Cuts the code out of a whole row: "[CPT] 99213 - Office visit" loses all up to "] "
            // and then all from " - " on, which leaves "99213". A bare code has neither mark and
            // passes unchanged.
            QString code = entry;
            int bracket = code.indexOf(QStringLiteral("] "));
            if (bracket >= 0) code = code.mid(bracket + 2);
            int dash = code.indexOf(QStringLiteral(" - "));
            if (dash >= 0) code = code.left(dash);
            widget->setText(code.trimmed());
            if (FieldEditor* field = field_editor(widget)) split_diagnosis_cells(field);
            // The list may hand its entry over once more as it closes; split again after that.
            QTimer::singleShot(0, widget, [this, widget] {
                if (FieldEditor* field = field_editor(widget)) split_diagnosis_cells(field);
            });
        });
    } catch (const std::exception& e) {
        console_line(QStringLiteral("Error setting up code completer: %1").arg(QString::fromUtf8(e.what())));
    }
}

// An empty notice hides the band, so a current claim opened after an older one does not keep the
// older one's message.
void PDFFormView::show_older_form_notice(const QString& notice) {
    older_form_label_->setText(notice);
    older_form_label_->setVisible(!notice.isEmpty());
    if (!notice.isEmpty()) console_line(QStringLiteral("  Older form: ") + notice);
}

void PDFFormView::field_left(FieldEditor* field) {
    // Runs for whichever field was left; split_diagnosis_cells itself ignores those that are not
    // split over two cells.
    split_diagnosis_cells(field);
    // "DN JOHN A SMITH MD" typed into box 17's name: the qualifier goes into its own input.
    static const QString name_17 = QStringLiteral("page1_0_17_name_of_referring_provider_or_other_source");
    if (field->field_id() != name_17) return;
    auto qualifier = value_source_.find(QStringLiteral("page1_0_17_qualifier"));
    // A qualifier already entered is never overwritten; the name then stays as it was typed.
    if (qualifier == value_source_.end() || !qualifier->second->value().trimmed().isEmpty()) return;
    const auto [code, name] = claim_keys::split_referring_name(field->value());
    // No known qualifier stands in front of the name, so both inputs stay untouched.
    if (code.isEmpty()) return;
    qualifier->second->set_value(code);
    field->set_value(name);
}

void PDFFormView::split_diagnosis_cells(FieldEditor* field) {
    const QString partner_id = diagnosis_partner_field(field->field_id());
    // Only a field that has a partner and holds a point is split. After a split the first cell
    // normally holds no point, so the repeated calls after a pick do no harm.
    if (partner_id.isEmpty() || !field->value().contains(QLatin1Char('.'))) return;
    auto partner = value_source_.find(partner_id);
    if (partner == value_source_.end()) return;
    // Both parts are worked out before either cell is written, because the first write replaces
    // the text they come from.
    const auto [category, rest] = split_diagnosis_code(field->value());
    field->set_value(category);
    partner->second->set_value(rest);
}

// --- keyboard order and dates ---

void PDFFormView::_install_focus_tracking() {
    for (const auto& [id, widget] : field_widgets_) {
        // The event filter recognises a form field by this property, and field_focused passes it
        // on. An id that the field editor has set already is kept.
        if (widget->property("field_id").toString().isEmpty()) widget->setProperty("field_id", id);
        widget->installEventFilter(this);
    }
    // With the canvas itself filtered, Tab also leads into the fields when the page and not an
    // input has the focus. The canvas stays the same from load to load, and Qt keeps one entry per
    // filter object, so installing it again does not deliver events twice.
    canvas_->installEventFilter(this);
    canvas_->viewport()->installEventFilter(this);

    std::vector<QString> ids;
    ids.reserve(field_widgets_.size());
    for (const auto& pair : field_widgets_) ids.push_back(pair.first);
    // tab_order returns positions in `ids`, which runs parallel to field_widgets_; that is why the
    // same index picks the widget below.
    const std::vector<int> order = tab_order(ids);
    tab_order_widgets_.clear();
    tab_order_widgets_.reserve(order.size());
    for (int index : order) tab_order_widgets_.push_back(field_widgets_[size_t(index)].second);
    current_tab_index_ = 0;

    console_line(QStringLiteral("Tab order: %1 widgets").arg(tab_order_widgets_.size()));
    if (console_debug("tab_order")) {  // the whole listing only when asked for (TESSALY_DEBUG=tab_order)
        console_line(banner());
        for (size_t i = 0; i < order.size(); ++i)
            console_line(QStringLiteral("%1: %2").arg(int(i), 3).arg(ids[size_t(order[i])]));
    }

    if (!tab_order_widgets_.empty()) {
        // The list is checked again because another load may have emptied it during the delay. The
        // canvas takes the focus first, since an embedded input receives keys only while its view
        // has the focus.
        QTimer::singleShot(100, this, [this] {
            if (tab_order_widgets_.empty()) return;
            canvas_->setFocus(Qt::OtherFocusReason);
            tab_order_widgets_.front()->setFocus(Qt::OtherFocusReason);
        });
    }
}

// Watches the inputs, the canvas, its viewport and the open code lists. Returning true swallows an
// event; for Tab this is what keeps Qt's own focus order from moving the focus as well.
bool PDFFormView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->property("code_list_of").isValid()) {
        // A key in an open code list: only Return or a click takes a suggestion.
        auto* key = static_cast<QKeyEvent*>(event);
        // Arrows, Return and typed characters go on to the list and its completer.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return QWidget::eventFilter(watched, event);
        if (auto* list = qobject_cast<QWidget*>(watched)) list->hide();
        // The popup had the keys, so the position is first set to the field the list belongs to;
        // the step then counts from there.
        if (auto* edit = qobject_cast<QWidget*>(watched->property("code_list_of").value<QObject*>())) set_current_tab_widget(edit);
        if (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)) _tab_to_prev();
        else _tab_to_next();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool shift = key->modifiers() & Qt::ShiftModifier;
        // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, and both go
        // backwards.
        if (key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && shift)) {
            _tab_to_prev();
            return true;
        }
        if (key->key() == Qt::Key_Tab) {
            _tab_to_next();
            return true;
        }
    } else if (event->type() == QEvent::Wheel && watched == canvas_->viewport()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Without Ctrl the event passes on and scrolls the page. With Ctrl it is swallowed even
        // for a purely sideways turn, which changes nothing.
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() > 0) _zoom_in();
            else if (wheel->angleDelta().y() < 0) _zoom_out();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        QString field_id = watched->property("field_id").toString();
        if (!field_id.isEmpty()) {
            auto* widget = static_cast<QWidget*>(watched);
            // A click can enter the form at any field; the position follows, so the next Tab goes
            // on from there.
            auto at = std::find(tab_order_widgets_.begin(), tab_order_widgets_.end(), widget);
            if (at != tab_order_widgets_.end()) current_tab_index_ = int(at - tab_order_widgets_.begin());
            emit field_focused(field_id, widget);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PDFFormView::_tab_to_next() {
    if (tab_order_widgets_.empty()) return;
    int count = int(tab_order_widgets_.size());
    // Wraps at the end: with three fields, position 2 is followed by 0.
    current_tab_index_ = (current_tab_index_ + 1) % count;
    QWidget* widget = tab_order_widgets_[size_t(current_tab_index_)];
    // The view needs the focus before an input inside it can receive keys.
    if (!canvas_->hasFocus()) canvas_->setFocus(Qt::TabFocusReason);
    widget->setFocus(Qt::TabFocusReason);
    _scroll_to_widget(widget);
}

void PDFFormView::_tab_to_prev() {
    if (tab_order_widgets_.empty()) return;
    int count = int(tab_order_widgets_.size());
    // Adding the count before the remainder keeps the number from going negative: with three
    // fields, position 0 leads to 2.
    current_tab_index_ = (current_tab_index_ - 1 + count) % count;
    QWidget* widget = tab_order_widgets_[size_t(current_tab_index_)];
    if (!canvas_->hasFocus()) canvas_->setFocus(Qt::BacktabFocusReason);
    widget->setFocus(Qt::BacktabFocusReason);
    _scroll_to_widget(widget);
}

void PDFFormView::_scroll_to_widget(QWidget* widget) {
    QRectF rect = widget_scene_rect(widget);
    if (rect.isNull()) return;
    // Scrolls only as far as needed and leaves 50 pixels around the field, so that its neighbours
    // can be seen too.
    canvas_->ensureVisible(rect, 50, 50);
}

void PDFFormView::_show_simple_calendar(QLineEdit* line_edit) {
    QString field_id = line_edit->property("field_id").toString();
    // The field's id is passed both ways, because the starting date and the written format may
    // depend on the box. Cancelling leaves the text as it was.
    DatePickerDialog dialog(calendar_start_date(field_id, line_edit->text(), QDate::currentDate()), this);
    if (dialog.exec() != QDialog::Accepted) return;
    line_edit->setText(calendar_date_text(field_id, dialog.selected_date()));
}

// --- form data and saving ---

JsonObject PDFFormView::_get_form_data() const { return editor_.values(); }

// The value is taken from the editor registered for the id, the one load_form read last, so
// duplicate inputs cannot disagree about what is saved. The title is set at once because it also
// shows whether the claim is modified.
void PDFFormView::field_value_changed(FieldEditor* field) {
    const QString id = field->field_id();
    auto source = value_source_.find(id);
    if (source != value_source_.end()) editor_.set_value(id, source->second->value());
    if (claim_title_label_) claim_title_label_->setText(editor_.title());
}

QString PDFFormView::_get_patient_name_from_form() const { return editor_.patient_name_from_form(); }

QString PDFFormView::_get_next_record_name(const QString& base_name) { return editor_.next_record_name(base_name); }

// The common end of the editor's actions: shows the notice in the form its kind asks for,
// refreshes the header, which a save may have changed, and passes on whether the action succeeded.
// The header is refreshed after a failure too.
bool PDFFormView::show_result(const EditorResult& result) {
    const EditorNotice& notice = result.notice;
    switch (notice.kind) {
    case EditorNotice::Kind::None: break;
    case EditorNotice::Kind::Information: show_plain_message(this, QMessageBox::Information, notice.title, notice.text); break;
    case EditorNotice::Kind::Warning: show_plain_message(this, QMessageBox::Warning, notice.title, notice.text); break;
    case EditorNotice::Kind::Error: show_plain_message(this, QMessageBox::Critical, notice.title, notice.text); break;
    case EditorNotice::Kind::Status: show_status_message(this, notice.text); break;
    }
    refresh_title();
    return result.ok;
}

bool PDFFormView::_create_patient(const QString& name) { return show_result(editor_.create_patient(name)); }

bool PDFFormView::ensure_patient_for_blank_form() { return show_result(editor_.ensure_patient_for_blank_form()); }

// A save writes the whole claims or patients file: the wait cursor while it does,
// put back before any message about it shows.
template <typename Save>
static EditorResult saved_with_wait_cursor(Save save) {
    // The guard ends when the result is returned, so the callers' show_result runs under the
    // normal cursor. Questions asked during the save use ArrowCursorForQuestion.
    BusyCursor busy;
    return save();
}

void PDFFormView::_save_as_new() { show_result(saved_with_wait_cursor([this] { return editor_.save_as_new(); })); }

void PDFFormView::_save_as_template() { show_result(saved_with_wait_cursor([this] { return editor_.save_as_template(); })); }

// Serves the button, Ctrl+S and the Save answer of maybe_save_changes. Success is not returned
// here; maybe_save_changes finds it out by asking whether unsaved edits remain.
void PDFFormView::_update_record() { show_result(saved_with_wait_cursor([this] { return editor_.update_record(); })); }

// --- seams for the print dialog and the form setup dialog ---

void PDFFormView::open_print_dialog() {
    // Sent before the dialog opens, because exec() does not return until the dialog is closed.
    emit print_requested();
    _show_print_dialog();
}

// Hands the dialog the live scene and inputs as well as the values, so it prints the form as it
// stands, unsaved edits included. The pointers hold because the dialog is modal and is gone when
// this method returns.
void PDFFormView::_show_print_dialog() {
    PrintTemplate print_template;
    print_template.patient = editor_.patient();
    print_template._field_widgets = field_widgets_;
    print_template._scene = scene_;
    print_template.scene_rect = [this](QWidget* widget) { return widget_scene_rect(widget); };
    print_template.ask_before_going_out = true;
    // The page picture is the pixmap item that _render_pdf added. On the white page there is none,
    // and form_page stays as it was constructed.
    for (QGraphicsItem* item : scene_->items())
        if (auto* page = dynamic_cast<QGraphicsPixmapItem*>(item)) print_template.form_page = page->pixmap().toImage();
    QString claim_name = editor_.claim() ? ClaimView(*editor_.claim()).name() : QString();
    PrintDialog dialog(this, _get_form_data(), print_template, claim_name, &settings_);
    dialog.exec();
}

ScrubResult PDFFormView::_validate_claim_data(const JsonObject& form_data) {
    return validate_claim_data(scrub_values(form_data));
}

// Checks the values on screen, saved or not, with the blanks around them removed. The blank form
// passes an empty patient name and id, and a claim not yet stored passes an empty claim id.
void PDFFormView::_scrub_claim() {
    JsonObject form_data;
    for (const auto& [field_id, value] : _get_form_data()) form_data.set(field_id, value.display_text().trimmed());
    ScrubValues values = scrub_values(form_data);
    QString patient = is_blank_form_patient(current_template()) ? QString() : PatientView(current_template()).name();
    QString claim_name = current_record() ? ClaimView(*current_record()).name() : QString();
    const QString patient_id = is_blank_form_patient(current_template()) ? QString() : PatientView(current_template()).id();
    ScrubResult result = scrub_in_practice(values, &settings_, &db_, current_record() ? ClaimView(*current_record()).id() : QString(), patient_id);
    ScrubReportWindow report(result, scrub_claim_title(patient, claim_name, values), this);
    // The choice is only noted while the report is open. The focus moves after exec() returns,
    // since the modal report would keep the form's inputs from taking it.
    QString chosen_key;
    connect(&report, &ScrubReportWindow::finding_chosen, this, [&chosen_key](const QString& key) { chosen_key = key; });
    report.exec();
    if (!chosen_key.isEmpty()) focus_scrub_field(chosen_key);
}

void PDFFormView::focus_scrub_field(const QString& scrub_key) {
    // Forms built from the catalogue name their fields by the catalogue's ids, which some scrub keys are.
    const QStringList ids = {claim_keys::live_id(scrub_key), scrub_key};
    for (const QString& id : ids) {
        for (const auto& [field_id, widget] : field_widgets()) {
            if (id.isEmpty() || field_id != id) continue;
            if (!canvas_->hasFocus()) canvas_->setFocus(Qt::OtherFocusReason);
            widget->setFocus(Qt::OtherFocusReason);
            _scroll_to_widget(widget);
            return;
        }
    }
}

// The practice data, field defaults and custom codes; the new font and codes apply from the next load on.
void PDFFormView::_show_form_setup() {
    FormSetupDialog dialog(db_, settings_, this);
    dialog.exec();
}

// --- unsaved edits, shortcuts and the crash-recovery draft ---

void PDFFormView::install_editing_guards() {
    // Sets up the keyboard shortcuts and the draft timer. Called once from the constructor; the
    // buttons must exist by then.
    struct ShortcutButton {
        const char* keys;
        QPushButton* button;
    };
    const ShortcutButton shortcuts[] = {
        {"Ctrl+S", update_button_},
        {"Ctrl+Shift+S", save_new_button_},
        {"Ctrl+P", print_button_},
    };
    for (const ShortcutButton& entry : shortcuts) {
        QKeySequence keys(QString::fromLatin1(entry.keys));
        // Active while the form editor is shown; the button's click runs its action.
        auto* shortcut = new QShortcut(keys, this);
        // Copied out of the table, which is local to this method, because the handler runs long
        // after it has gone.
        QPushButton* button = entry.button;
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
        // Gives a tooltip such as "Print (Ctrl+P)", with the keys written as the platform writes
        // them.
        button->setToolTip(QStringLiteral("%1 (%2)").arg(button->text(), keys.toString(QKeySequence::NativeText)));
    }

    struct ZoomKey {
        QKeySequence keys;
        std::function<void()> action;
    };
    // Plus shares its key with the equals sign on many keyboards, so Ctrl+= zooms in without
    // Shift. Ctrl+0 stores its level itself, because set_zoom_level does not.
    const ZoomKey zoom_keys[] = {
        {QKeySequence::ZoomIn, [this] { _zoom_in(); }},
        {QKeySequence(QStringLiteral("Ctrl+=")), [this] { _zoom_in(); }},
        {QKeySequence::ZoomOut, [this] { _zoom_out(); }},
        {QKeySequence(QStringLiteral("Ctrl+0")), [this] { set_zoom_level(100); remember_zoom(); }},
    };
    for (const ZoomKey& entry : zoom_keys) {
        auto* shortcut = new QShortcut(entry.keys, this);
        connect(shortcut, &QShortcut::activated, this, entry.action);
    }

    draft_timer_ = new QTimer(this);
    connect(draft_timer_, &QTimer::timeout, this, [this] {
        _write_draft();
        restart_draft_timer();  // a changed interval applies from the next round
    });
    restart_draft_timer();
}

bool PDFFormView::has_unsaved_changes() const { return editor_.has_unsaved_changes(); }

void PDFFormView::mark_saved_state() { editor_.mark_saved_state(); }

// Asked before the form is replaced or closed; true means the caller may go on. Without unsaved
// edits nothing is asked.
bool PDFFormView::maybe_save_changes() {
    if (!has_unsaved_changes()) return true;
    const QString claim = claim_title(editor_.patient(), editor_.claim(), editor_.values());
    QMessageBox::StandardButton answer = show_plain_message(
        this, QMessageBox::Question, QStringLiteral("Unsaved Changes"), QStringLiteral("Save changes to this claim?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
        QStringLiteral("%1\n\nWhat you typed since the form was opened or last saved is not stored yet.").arg(claim));
    switch (answer) {
    case QMessageBox::Save:
        _update_record();
        // A cancelled patient question or a failed write leaves the edits unsaved: stay.
        return !has_unsaved_changes();
    case QMessageBox::Discard:
        // Only the draft is removed here. The typed values stay in the inputs until the caller
        // replaces or closes the form.
        discard_draft();
        return true;
    // Cancel and closing the question both end here and keep the form open.
    default:
        return false;
    }
}

// Asked before a patient is deleted; true lets the deletion go on. The blank form, another
// patient's form and a form without unsaved edits need no question. Saving is not offered, as the
// claim's patient is about to go, and Cancel is the default so that a quick Return loses nothing.
bool PDFFormView::maybe_discard_for_deleted_patient(const QString& patient_id) {
    if (is_blank_form_patient(editor_.patient()) || PatientView(editor_.patient()).id() != patient_id) return true;
    if (!has_unsaved_changes()) return true;
    const QString claim = claim_title(editor_.patient(), editor_.claim(), editor_.values());
    QMessageBox::StandardButton answer = show_plain_message(
        this, QMessageBox::Question, QStringLiteral("Unsaved Changes"),
        QStringLiteral("The claim open in the form belongs to this patient and has unsaved changes."),
        QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel,
        QStringLiteral("%1\n\nDeleting the patient discards what you typed. Cancel keeps the patient and the form.")
            .arg(claim));
    if (answer != QMessageBox::Discard) return false;
    discard_draft();
    return true;
}

// Writes values over the open form. Fields that `data` does not name keep what they have, and
// names without a field here are passed over. The state is not marked as saved, so values put back
// this way can still count as unsaved edits.
void PDFFormView::apply_form_data(const JsonObject& data) {
    for (FieldEditor* field : field_editors_) {
        const Json* value = data.find(field->field_id());
        if (value) field->set_value(stored_field_text(*value, field->is_checkbox()));
    }
}

QString PDFFormView::draft_path() const { return editor_.draft_path(); }

void PDFFormView::_write_draft() { editor_.write_draft(); }

void PDFFormView::discard_draft() { editor_.discard_draft(); }

void PDFFormView::adopt_draft() { editor_.adopt_draft(); }

// Starts the draft timer anew with the interval from the settings, in seconds. A missing or
// unreadable value and anything below 1 give 60.
void PDFFormView::restart_draft_timer() {
    qint64 seconds = settings_.get(QStringLiteral("app"), QStringLiteral("auto_save_interval"), Json(60)).to_int(60);
    if (seconds < 1) seconds = 60;
    // The limit of one day keeps the milliseconds within an int: 86400 seconds are 86,400,000,
    // while a much larger setting would overflow. Starting a running timer restarts it with the
    // new interval.
    draft_timer_->start(int(std::min<qint64>(seconds, 24 * 3600) * 1000));
}
