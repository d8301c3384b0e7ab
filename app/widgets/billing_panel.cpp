/*
 * Builds a side panel with a chat page and a configuration page and joins it to the claim form. A
 * message goes from the input box through _send_ai_message to the agent, which is made on the
 * first message, and the answer comes back as a ChatMessage. A code link clicked in an entry
 * reaches _handle_code_click, which writes the code into the field named by focused_field_name.
 * That name depends on order: eventFilter must judge how a field got the focus before
 * on_field_focused reports it. Configuration items live in the labels of their rows once that page
 * is built, and come from the static table until then.
 */
#include "widgets/billing_panel.h"

#include "assistant/agent.h"
#include "platform/atomic_file.h"
#include "ui_logic/chat_markup.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "reference/code_sets.h"
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reports/report_generator.h"
#include "ui_logic/file_folders.h"
#include "widgets/busy_cursor.h"
#include "widgets/pdf_form_view.h"

#include <QApplication>
#include <QGraphicsView>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

#include "widgets/billing_panel_lists.inc"

// One gradient in three strengths: the hover one is lighter, the pressed one darker. The normal
// one also marks the checked tab button, and the hover one serves the Reports button, so a change
// here shows in those places too.
const char* const GRADIENT =
    "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000, stop:1 #8B0000)";
const char* const GRADIENT_HOVER =
    "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000, stop:1 #9B0000)";
const char* const GRADIENT_PRESSED =
    "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000, stop:1 #7B0000)";

// The dark-red button look with its hover and pressed states; `extra` adds to the normal state.
QString red_button_style(const QString& extra) {
    // All four values go in through one arg() call, so a percent sign inside `extra` is not taken
    // for a place marker. `extra` stands last in the normal rule and can therefore override what
    // comes before it, such as the corner radius.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px; %4 }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %3; }")
        .arg(QLatin1String(GRADIENT), QLatin1String(GRADIENT_HOVER), QLatin1String(GRADIENT_PRESSED), extra);
}

// The widget owns its effect and holds one at a time: setting another one deletes the earlier.
void add_drop_shadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(10);
    shadow->setOffset(2, 2);
    shadow->setColor(QColor(0, 0, 0, 160));
    widget->setGraphicsEffect(shadow);
}

// A primary button: the dark-red gradient look and a drop shadow.
void make_primary(QPushButton* button, const QString& extra) {
    button->setStyleSheet(red_button_style(extra));
    add_drop_shadow(button);
}

// Gives a pointer into the static table, or null for a type it does not list. Callers that ask for
// prompts then fall back on the OTHER_ texts.
const ConfigSectionTable* section_table(const QString& type) {
    for (const ConfigSectionTable& section : CONFIG_SECTIONS)
        if (type == QLatin1String(section.type)) return &section;
    return nullptr;
}

// Message boxes show their text as typed: an item or file name can never turn into markup.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                     QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    // The text format is set before exec(), which blocks until the user answers; without it Qt
    // would guess from the text whether it is rich text.
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    return QMessageBox::StandardButton(box.exec());
}

// Opens a report with the desktop's default PDF program.
void view_report(QWidget* parent, const QString& path) {
    // Tested apart from the opening, so that a report deleted since it was listed gets its own
    // message instead of the one about a missing program.
    if (!QFileInfo::exists(path)) {
        show_box(parent, QMessageBox::Critical, QStringLiteral("Report Error"),
                 QStringLiteral("The report file no longer exists:\n%1").arg(path));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        show_box(parent, QMessageBox::Critical, QStringLiteral("Report Error"),
                 QStringLiteral("No program could open the report:\n%1").arg(path));
}

// The settings of the panel that holds `widget` (a chat entry or the reports
// list), where the folder last used for reports is kept; null when none.
Settings* panel_settings(QWidget* widget) {
    // Climbs the parent chain and stops at the first BillingPanel. This works from the reports
    // dialog as well, because the dialog is a window of its own but still has the panel as its
    // parent. A panel without settings gives null too.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<BillingPanel*>(w)) return panel->settings;
    return nullptr;
}

// Copies a report, written whole, to a place the user picks (starting in the
// folder last used for reports, else Documents or home).
void download_report(QWidget* parent, const QString& path) {
    // Opened before the user is asked for a place, so an unreadable report is told at once and not
    // after a file name has been chosen.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        show_box(parent, QMessageBox::Critical, QStringLiteral("Report Error"),
                 QStringLiteral("The report file cannot be read:\n%1").arg(path));
        return;
    }
    // May be null: start_path is given the null pointer as it is, and the folder is then not
    // remembered after saving.
    Settings* settings = panel_settings(parent);
    QFileDialog dialog(parent, QStringLiteral("Save Report"),
                       start_path(settings, FilePurpose::Reports, QFileInfo(path).fileName()),
                       QStringLiteral("PDF Files (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added when the user types a name without an ending: "march" is saved as "march.pdf".
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString target = dialog.selectedFiles().first();
    const QByteArray bytes = source.readAll();
    // readAll() returns whatever it got, even when reading broke off, so the error state is the
    // sign of a short read. Without this test a cut-off report could be saved as if it were
    // complete.
    if (source.error() != QFileDevice::NoError) {
        show_box(parent, QMessageBox::Critical, QStringLiteral("Report Error"),
                 QStringLiteral("The report file cannot be read:\n%1\n%2").arg(path, source.errorString()));
        return;
    }
    // The bytes are in memory by now. Closing first matters when the user picks the report itself
    // as the target: on Windows a file that is still open may refuse to be replaced.
    source.close();
    WriteResult written = write_file_atomically(target, bytes);
    if (!written) {
        show_box(parent, QMessageBox::Critical, QStringLiteral("Report Error"),
                 QStringLiteral("The report could not be saved to %1:\n%2").arg(target, written.error));
        return;
    }
    // The copy is saved; a folder that could not be kept is only worth a console line.
    if (settings && !remember_folder(*settings, FilePurpose::Reports, target))
        console_line(QStringLiteral("Could not remember the report folder: ") + settings->last_error());
    show_box(parent, QMessageBox::Information, QStringLiteral("Report Saved"),
             QStringLiteral("Report saved to:\n%1").arg(target));
}

// An empty `style` is passed where make_primary sets the look afterwards, since setStyleSheet
// replaces the whole sheet.
QPushButton* small_button(const QString& text, const QString& style, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}

// The look of the Edit and delete buttons in the configuration rows.
const char* const GREY_BUTTON =
    "QPushButton { background: #3D3D3D; color: white; border: 1px solid #555555; border-radius: 4px;"
    " font-size: 11px; padding: 3px 10px; }"
    "QPushButton:hover { background: #4A4A4A; border-color: #8B0000; }";

}  // namespace

// ---------------------------------------------------------------- VerticalLabel

VerticalLabel::VerticalLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {}

// Used for both measuring and painting, so sizeHint cannot disagree with what paintEvent draws.
// The 2 px of letter spacing are part of the font and so are counted in the measured text length.
QFont VerticalLabel::label_font() const {
    QFont f = font();
    f.setBold(true);
    f.setPointSize(12);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    return f;
}

// The text is painted turned by 90 degrees, so its length becomes the height. The 20 px are the 10
// px paintEvent leaves above the text and as much below: a text 200 px long asks for a height of
// 220.
QSize VerticalLabel::sizeHint() const {
    QFontMetrics metrics(label_font());
    return QSize(52, metrics.horizontalAdvance(text_) + 20);
}

void VerticalLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x2D, 0x2D, 0x2D));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    painter.setFont(label_font());
    // Turned clockwise about the point 22 px from the left and 10 px from the
    // top: the text runs downwards and its letters stand to the right of x 22.
    painter.translate(22, 10);
    // Must follow the translate. Turned first, the axes would point down and left, and moving by
    // (22, 10) would then end at x -10, y 22, outside the widget's left edge.
    painter.rotate(90);
    painter.drawText(0, 0, text_);
}

// ---------------------------------------------------------------- ChatMessage

ChatMessage::ChatMessage(const QString& text, bool is_user_, int width, QWidget* parent)
    : QFrame(parent), is_user(is_user_), text_(text) {
    // The style rules name this object, because the text browser inside is a QFrame too and a
    // plain "QFrame" rule would also give it the background and the round corners.
    setObjectName(QStringLiteral("chat_message"));
    setStyleSheet(is_user ? QStringLiteral("QFrame#chat_message { background: #3D3D3D; border-radius: 8px; }")
                          : QStringLiteral("QFrame#chat_message { background: transparent; }"));
    auto* column = new QVBoxLayout(this);
    // fit_height reads these margins back: the side ones narrow the text, and the top and bottom
    // ones must fit into the 20 px it adds to the height.
    if (is_user)
        column->setContentsMargins(14, 6, 14, 6);
    else
        column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(6);

    browser = new QTextBrowser(this);
    browser->setFrameShape(QFrame::NoFrame);
    // The entry is made as tall as its text, so scrolling is left to the chat's own scroll area
    // and the browser never needs bars.
    browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Otherwise the browser would try to load the link's target as a document and lose the
    // message. anchorClicked is still sent with this off.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; }")
                               .arg(is_user ? QStringLiteral("white") : QStringLiteral("#E0E0E0")));
    // The font is set on the document as well as on the widget, since fit_height measures the
    // document, and it has to measure the font that is shown.
    QFont text_font = browser->font();
    text_font.setPixelSize(13);
    browser->setFont(text_font);
    browser->document()->setDefaultFont(text_font);
    // Has to come before setHtml: a default style sheet applies to HTML set after it and leaves
    // existing content as it was.
    browser->document()->setDefaultStyleSheet(
        QStringLiteral("a { color: %1; text-decoration: none; }").arg(QLatin1String(chat_markup::LINK_COLOUR)));
    browser->setHtml(chat_markup::message_html(text));
    column->addWidget(browser);

    // The entry knows nothing of the form. It splits the link's target into code and type and
    // passes them on by signal, and the panel decides where the code goes.
    connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        chat_markup::CodeLink link = chat_markup::split_link_target(url.toString());
        emit code_clicked(link.code, link.code_type);
    });

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The width comes from the caller, because width() means nothing yet for a widget no layout
    // has placed. resizeEvent corrects the height when the real width arrives.
    fit_height(width);
}

// Lays the text out at the given width and fixes the height to the result. A user entry 400 px
// wide has 400 - 14 - 14 = 372 px for text; if that text is 36.2 px high, the entry becomes 37 +
// 20 = 57 px. The 20 px hold the vertical margins, 12 px for a user entry and 16 px for an answer,
// with a little to spare. The text width never falls below 40 px, however narrow the entry is.
void ChatMessage::fit_height(int width) {
    const QMargins margins = layout()->contentsMargins();
    const int text_width = std::max(40, width - margins.left() - margins.right());
    QTextDocument* document = browser->document();
    document->setTextWidth(text_width);
    int height = int(std::ceil(document->size().height())) + 20;
    // The button row and the gap above it exist only after set_report_path, which calls this
    // method again for that reason.
    if (actions_) height += actions_->sizeHint().height() + layout()->spacing();
    setFixedHeight(height);
}

void ChatMessage::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // fit_height changes the height and so causes another resize event. Reacting to the width
    // alone keeps that second event from measuring the text again.
    if (event->size().width() != event->oldSize().width()) fit_height(event->size().width());
}

void ChatMessage::set_report_path(const QString& path) {
    report_path_ = path;
    // The buttons are built once. A later call just changes the path, and since the click handlers
    // read report_path_ when they run, the existing buttons then act on the new report.
    if (actions_) return;
    actions_ = new QWidget(this);
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const QString style = QStringLiteral("font-size: 12px; font-weight: bold; padding: 5px 16px;");
    view_button = small_button(QStringLiteral("View"), QString(), actions_);
    download_button = small_button(QStringLiteral("Download"), QString(), actions_);
    make_primary(view_button, style);
    make_primary(download_button, style);
    view_button->setToolTip(QStringLiteral("Open the report with the default PDF program"));
    download_button->setToolTip(QStringLiteral("Save a copy of the report"));
    row->addWidget(view_button);
    row->addWidget(download_button);
    row->addStretch(1);
    layout()->addWidget(actions_);
    connect(view_button, &QPushButton::clicked, this, [this] { view_report(this, report_path_); });
    connect(download_button, &QPushButton::clicked, this, [this] { download_report(this, report_path_); });
    // The row of buttons needs room now. If no layout has placed the entry yet, width() is not
    // final and resizeEvent fits the height again.
    fit_height(width());
}

// ---------------------------------------------------------------- BillingPanel

BillingPanel::BillingPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("billing_panel"));
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // Qt draw it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#billing_panel { background: #2D2D2D; }"));
    setMinimumWidth(collapsed_width);
    // Watches how form fields get the focus (see eventFilter).
    QCoreApplication::instance()->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    // Takes the place of the tab bar and the pages while the panel is collapsed. It starts hidden,
    // and set_collapsed_look shows one or the other, so it can have the same stretch as the pages
    // without sharing the space with them.
    ribbon = new QFrame(this);
    ribbon->setObjectName(QStringLiteral("collapsed_ribbon"));
    ribbon->setStyleSheet(QStringLiteral("QFrame#collapsed_ribbon { background: #2D2D2D; }"));
    ribbon->setMinimumWidth(collapsed_width);
    ribbon->setCursor(Qt::PointingHandCursor);
    auto* ribbon_column = new QVBoxLayout(ribbon);
    ribbon_column->setContentsMargins(0, 0, 0, 0);
    ribbon_label = new VerticalLabel(QStringLiteral("TESSALY + AI AGENT"), ribbon);
    ribbon_label->setCursor(Qt::PointingHandCursor);
    ribbon_label->setToolTip(QStringLiteral("Show the assistant"));
    ribbon_column->addWidget(ribbon_label);
    ribbon_column->addStretch(1);
    // Both the ribbon and its label are watched, since a press on the text arrives at the label
    // and one below it at the ribbon.
    ribbon->installEventFilter(this);
    ribbon_label->installEventFilter(this);
    ribbon->hide();
    column->addWidget(ribbon, 1);

    column->addWidget(build_tab_bar());
    pages = new QStackedWidget(this);
    // The chat page must be added first: show_page counts on it being page 0 and on the
    // configuration page following as page 1.
    pages->addWidget(build_chat_page());
    // The configuration page (some 80 rows of reference lists) is built when it is
    // first shown or edited, so it does not cost the start-up.
    pages->setCurrentIndex(0);
    column->addWidget(pages, 1);
}

BillingPanel::~BillingPanel() = default;

// The header remains when the panel is collapsed, with just the collapse button left in it. That
// button and the two side margins need 36 + 8 + 8 = 52 px, the same width VerticalLabel asks for.
QWidget* BillingPanel::build_header() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("panel_header"));
    header->setFixedHeight(48);
    header->setStyleSheet(QStringLiteral("QFrame#panel_header { background: #2D2D2D; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);

    collapse_button = new QPushButton(QStringLiteral("▸"), header);
    collapse_button->setFixedSize(36, 36);
    collapse_button->setCursor(Qt::PointingHandCursor);
    collapse_button->setToolTip(QStringLiteral("Collapse or expand the assistant"));
    make_primary(collapse_button, QStringLiteral("font-size: 18px; font-weight: bold; padding: 0;"));
    connect(collapse_button, &QPushButton::clicked, this, &BillingPanel::_toggle_collapse);
    row->addWidget(collapse_button);

    title_label = new QLabel(QStringLiteral("Tessaly + AI Agent"), header);
    title_label->setWordWrap(false);
    title_label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 11px; background: transparent;"));
    row->addWidget(title_label);
    row->addStretch(1);

    reports_button = new QPushButton(QStringLiteral("Reports"), header);
    reports_button->setCursor(Qt::PointingHandCursor);
    reports_button->setToolTip(QStringLiteral("The PDF reports the assistant wrote"));
    reports_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; color: white; border: 1px solid #8B0000; border-radius: 5px;"
        " font-size: 12px; padding: 5px 12px; }"
        "QPushButton:hover { background: %1; }").arg(QLatin1String(GRADIENT_HOVER)));
    connect(reports_button, &QPushButton::clicked, this, &BillingPanel::_show_reports);
    row->addWidget(reports_button);
    return header;
}

QWidget* BillingPanel::build_tab_bar() {
    tab_bar = new QFrame(this);
    tab_bar->setObjectName(QStringLiteral("panel_tab_bar"));
    tab_bar->setFixedHeight(44);
    tab_bar->setStyleSheet(QStringLiteral("QFrame#panel_tab_bar { background: #252525; }"));
    auto* row = new QHBoxLayout(tab_bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addStretch(1);

    // Added to the styles of both tab buttons, so the page in view is marked by the checked state
    // alone, which show_page sets.
    const QString checked = QStringLiteral("QPushButton:checked { background: %1; color: white; }")
                                .arg(QLatin1String(GRADIENT));
    agent_tab_button = new QPushButton(QStringLiteral("AI Agent"), tab_bar);
    agent_tab_button->setCheckable(true);
    agent_tab_button->setMinimumWidth(100);
    agent_tab_button->setCursor(Qt::PointingHandCursor);
    agent_tab_button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: white; border: 2px solid white;"
                       " border-radius: 5px; font-size: 12px; font-weight: bold; padding: 5px 14px; }") + checked);
    setup_tab_button = new QPushButton(QStringLiteral("Setup"), tab_bar);
    setup_tab_button->setCheckable(true);
    setup_tab_button->setCursor(Qt::PointingHandCursor);
    setup_tab_button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #999999; border: 1px solid #666666;"
                       " border-radius: 5px; font-size: 12px; padding: 5px 14px; }") + checked);
    connect(agent_tab_button, &QPushButton::clicked, this, [this] { show_page(0); });
    connect(setup_tab_button, &QPushButton::clicked, this, [this] { show_page(1); });
    row->addWidget(agent_tab_button);
    row->addWidget(setup_tab_button);
    return tab_bar;
}

// Harmless to call again. A set config_page_ also tells config_items to read the rows instead of
// the starting table. The page is added after the chat page and so gets index 1.
void BillingPanel::ensure_config_page() {
    if (config_page_) return;
    config_page_ = build_config_page();
    pages->addWidget(config_page_);
}

void BillingPanel::show_page(int index) {
    // The page must exist before the switch, because a stacked widget ignores an index it does not
    // have.
    if (index == 1) ensure_config_page();
    pages->setCurrentIndex(index);
    // A click has already flipped the clicked button's own checked state. Setting both here keeps
    // the active tab checked when it is clicked a second time.
    agent_tab_button->setChecked(index == 0);
    setup_tab_button->setChecked(index == 1);
}

QWidget* BillingPanel::build_chat_page() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    chat_scroll = new QScrollArea(page);
    chat_scroll->setObjectName(QStringLiteral("chat_scroll"));
    // Makes the container follow the width of the view. Each entry then gets a resize event when
    // the panel is dragged wider or narrower and wraps its text anew.
    chat_scroll->setWidgetResizable(true);
    chat_scroll->setFrameShape(QFrame::NoFrame);
    chat_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chat_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#chat_scroll { background: #2D2D2D; border: none; }"
        "QScrollBar:vertical { background: #2D2D2D; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #555555; border-radius: 5px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    // Made without a parent, as setWidget below hands it to the scroll area, which then owns it.
    chat_container = new QWidget();
    chat_container->setObjectName(QStringLiteral("chat_container"));
    chat_container->setStyleSheet(QStringLiteral("QWidget#chat_container { background: #2D2D2D; }"));
    chat_layout = new QVBoxLayout(chat_container);
    chat_layout->setContentsMargins(16, 12, 16, 12);
    chat_layout->setSpacing(8);
    chat_layout->addStretch(1);  // few entries sit at the bottom
    chat_scroll->setWidget(chat_container);
    column->addWidget(chat_scroll, 1);

    auto* input_area = new QFrame(page);
    input_area->setObjectName(QStringLiteral("chat_input_area"));
    input_area->setStyleSheet(QStringLiteral("QFrame#chat_input_area { background: #2D2D2D; border-top: 1px solid #3D3D3D; }"));
    auto* row = new QHBoxLayout(input_area);
    row->setContentsMargins(12, 10, 12, 12);
    row->setSpacing(8);
    input_box = new QPlainTextEdit(input_area);
    input_box->setFixedHeight(80);
    input_box->setPlaceholderText(QStringLiteral("Ask about billing, coding, or generate reports"));
    input_box->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: #3D3D3D; color: white; border: 1px solid #555555; border-radius: 8px;"
        " padding: 6px; font-size: 13px; }"
        "QPlainTextEdit:focus { border-color: #8B0000; }"));
    // Lets eventFilter see the Return key before the editor turns it into a line break.
    input_box->installEventFilter(this);
    row->addWidget(input_box, 1);
    send_button = new QPushButton(QStringLiteral("▸"), input_area);
    send_button->setFixedSize(36, 36);
    send_button->setCursor(Qt::PointingHandCursor);
    send_button->setToolTip(QStringLiteral("Send"));
    make_primary(send_button, QStringLiteral("font-size: 18px; font-weight: bold; padding: 0;"));
    connect(send_button, &QPushButton::clicked, this, &BillingPanel::_send_ai_message);
    row->addWidget(send_button, 0, Qt::AlignBottom);
    column->addWidget(input_area);

    // The greeting goes in last because _add_ai_message needs both chat_scroll and chat_layout.
    // The view has no real width at this point, so the entry starts from a provisional one and is
    // fitted again when it is laid out.
    _add_ai_message(QStringLiteral("**CMS-1500 AI Assistant**\n"
                                   "\n"
                                   "I can help you with:\n"
                                   "• **ICD-10, CPT, HCPCS codes** - Search and lookup\n"
                                   "• **Modifier guidance** - When and how to use modifiers\n"
                                   "• **Billing questions** - Claims, denials, compliance\n"
                                   "• **Generate reports** - Click the Reports button above\n"
                                   "\n"
                                   "Just type your question below!"),
                    false);
    return page;
}

QWidget* BillingPanel::build_config_page() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("config_page"));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("QWidget#config_page { background: #1E1E1E; }"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 12, 6, 0);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Configuration Settings"), page);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: bold; background: transparent;"));
    column->addWidget(title);

    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("config_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#config_scroll { background: #1E1E1E; border: none; }"
        "QScrollBar:vertical { background: #1E1E1E; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: #555555; border-radius: 5px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    auto* sections = new QWidget();
    sections->setObjectName(QStringLiteral("config_sections"));
    sections->setStyleSheet(QStringLiteral("QWidget#config_sections { background: #1E1E1E; }"));
    auto* section_column = new QVBoxLayout(sections);
    section_column->setContentsMargins(0, 0, 10, 16);
    section_column->setSpacing(14);

    // Each section gets a heading, an add button and a layout of its own for the rows, filled from
    // the table's starting items. The rows sit in that separate layout so that new ones go below
    // the old ones and inside the section's frame.
    for (const ConfigSectionTable& table : CONFIG_SECTIONS) {
        const QString type = QLatin1String(table.type);
        auto* section = new QFrame(sections);
        section->setObjectName(QStringLiteral("config_section"));
        section->setStyleSheet(QStringLiteral("QFrame#config_section { background: #262626; border: 1px solid #333333;"
                                              " border-radius: 6px; }"));
        auto* box = new QVBoxLayout(section);
        box->setContentsMargins(12, 10, 12, 10);
        box->setSpacing(6);
        auto* heading = new QHBoxLayout();
        auto* section_title = new QLabel(QString::fromUtf8(table.title), section);
        section_title->setWordWrap(true);
        section_title->setStyleSheet(QStringLiteral("color: white; font-size: 13px; font-weight: bold; background: transparent;"));
        heading->addWidget(section_title, 1);
        auto* add = small_button(QStringLiteral("+ Add"), QString(), section);
        make_primary(add, QStringLiteral("font-size: 11px; font-weight: bold; padding: 4px 10px;"));
        add->setObjectName(QStringLiteral("add_%1").arg(type));
        // The type is captured by value, since it is a local of this loop and the click comes long
        // after the loop has ended.
        connect(add, &QPushButton::clicked, this, [this, type] { _add_config_item(type); });
        heading->addWidget(add, 0, Qt::AlignTop);
        box->addLayout(heading);
        auto* rows = new QVBoxLayout();
        rows->setSpacing(2);
        box->addLayout(rows);
        section_column->addWidget(section);
        // Must come before the rows are added: add_config_row looks the section up in this list
        // and does nothing when it is not there.
        config_sections_.push_back({type, rows});
        for (int i = 0; i < table.item_count; ++i) add_config_row(type, QString::fromUtf8(table.items[i]));
    }
    section_column->addStretch(1);
    scroll->setWidget(sections);
    column->addWidget(scroll, 1);
    return page;
}

void BillingPanel::add_config_row(const QString& type, const QString& text) {
    auto section = std::find_if(config_sections_.begin(), config_sections_.end(),
                                [&](const ConfigSection& s) { return s.type == type; });
    // An unknown type adds no row and gives no message.
    if (section == config_sections_.end()) return;
    auto* row = new QFrame();
    row->setObjectName(QStringLiteral("config_row"));
    row->setStyleSheet(QStringLiteral("QFrame#config_row { background: transparent; border-bottom: 1px solid #333333; }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 3, 0, 3);
    line->setSpacing(6);
    // The label is where the item's text is kept: editing changes it and config_items reads it
    // back, finding it by its object name. Plain text format keeps an item with angle brackets
    // from being shown as markup.
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("config_item_text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #E0E0E0; font-size: 12px; background: transparent; border: none;"));
    line->addWidget(label, 1);
    auto* edit = small_button(QStringLiteral("Edit"), QLatin1String(GREY_BUTTON), row);
    auto* remove = small_button(QStringLiteral("✕"), QLatin1String(GREY_BUTTON), row);
    remove->setToolTip(QStringLiteral("Delete"));
    // The captured label and row are safe to use for as long as the buttons can be clicked,
    // because the buttons are children of the same row and go with it.
    connect(edit, &QPushButton::clicked, this, [this, type, label] { edit_config_row(type, label); });
    connect(remove, &QPushButton::clicked, this, [this, row, label] { delete_config_row(row, label); });
    line->addWidget(edit, 0, Qt::AlignVCenter);
    line->addWidget(remove, 0, Qt::AlignVCenter);
    // The row was made without a parent; adding it to the section's layout gives it one, and with
    // it an owner.
    section->rows->addWidget(row);
}

void BillingPanel::edit_config_row(const QString& type, QLabel* label) {
    // The type serves just to choose the wording of the prompt. The text to change is reached
    // through the label.
    const ConfigSectionTable* table = section_table(type);
    const QString prompt = QString::fromUtf8(table ? table->edit_prompt : OTHER_EDIT_PROMPT);
    bool ok = false;
    QString text = QInputDialog::getText(this, QStringLiteral("Edit"), prompt, QLineEdit::Normal, label->text(), &ok);
    text = text.trimmed();
    // Cancelling, or leaving nothing but blanks, keeps the old text: an item can be removed only
    // with the delete button.
    if (!ok || text.isEmpty()) return;
    label->setText(text);
    show_box(this, QMessageBox::Information, QStringLiteral("Updated"), QStringLiteral("Updated to: ") + text);
}

void BillingPanel::delete_config_row(QWidget* row, QLabel* label) {
    // Copied now, because the last message still needs the text after the row has been given up
    // for deletion.
    const QString item = label->text();
    QMessageBox::StandardButton answer =
        show_box(this, QMessageBox::Question, QStringLiteral("Confirm Delete"),
                 QStringLiteral("Are you sure you want to delete:\n\n%1?").arg(item),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // No is the default button, and closing the box with Escape counts as No too.
    if (answer != QMessageBox::Yes) return;
    row->hide();
    // A row does not record its section, so each section is asked to drop it; a layout that does
    // not hold the row ignores the request. From here on config_items no longer counts the item.
    for (ConfigSection& section : config_sections_) section.rows->removeWidget(row);
    // Deleted later and not at once, since this runs inside the click of a button that is a child
    // of the row. Hiding the row above makes it vanish without waiting for that.
    row->deleteLater();
    show_box(this, QMessageBox::Information, QStringLiteral("Deleted"), QStringLiteral("Deleted: ") + item);
}

void BillingPanel::_add_config_item(const QString& type) {
    // Until the page is built there are no sections to add a row to. This builds it without
    // switching to it.
    ensure_config_page();
    const ConfigSectionTable* table = section_table(type);
    const QString title = QString::fromUtf8(table ? table->add_title : OTHER_ADD_TITLE);
    const QString prompt = QString::fromUtf8(table ? table->add_prompt : OTHER_ADD_PROMPT);
    bool ok = false;
    QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, QString(), &ok);
    text = text.trimmed();
    if (!ok || text.isEmpty()) return;
    add_config_row(type, text);
    show_box(this, QMessageBox::Information, QStringLiteral("Added"), QStringLiteral("Added: ") + text);
}

// Before the page is built the answer comes from the static table, afterwards from the labels in
// their order on the page, with added, edited and deleted items taken into account. An unknown
// type gives an empty list either way.
QStringList BillingPanel::config_items(const QString& type) const {
    QStringList items;
    if (!config_page_) {  // not built yet: the lists as they start
        if (const ConfigSectionTable* table = section_table(type))
            for (int i = 0; i < table->item_count; ++i) items << QString::fromUtf8(table->items[i]);
        return items;
    }
    for (const ConfigSection& section : config_sections_) {
        if (section.type != type) continue;
        for (int i = 0; i < section.rows->count(); ++i) {
            QWidget* row = section.rows->itemAt(i)->widget();
            if (!row) continue;
            if (auto* label = row->findChild<QLabel*>(QStringLiteral("config_item_text"))) items << label->text();
        }
    }
    return items;
}

// ---------------------------------------------------------------- store, settings, form

void BillingPanel::set_database(Database* database_) {
    // Works before and after the agent exists: the pending pointer is what the agent will be built
    // with on the first message, and an agent already running is told directly.
    database = database_;
    pending_database = database_;
    if (agent) agent->set_database(database_);
}

void BillingPanel::set_settings(Settings* settings_) {
    // Follows the same pattern as set_database. The panel's own pointer is also the one
    // panel_settings finds when a report is saved.
    settings = settings_;
    pending_settings = settings_;
    if (agent) agent->set_settings(settings_);
}

// Until a view is set, a clicked code brings up just the hint in _handle_code_click.
void BillingPanel::set_form_view(PDFFormView* form_view_) { form_view = form_view_; }

// Relies on eventFilter having judged the same focus event just before. The flag is used up here,
// so one focus move by the program cannot make a later choice of the user count as the program's.
void BillingPanel::on_field_focused(const QString& field_name, const QVariantMap&) {
    // Focus the program gives a field (the form's start-up focus, a reload)
    // is not the user's choice of where a clicked code goes.
    // It also makes the user's earlier choice stale: the program moved on.
    if (programmatic_field_focus_) {
        programmatic_field_focus_ = false;
        focused_field_name.clear();
        return;
    }
    focused_field_name = field_name;
}

// ---------------------------------------------------------------- collapsing

void BillingPanel::set_collapsed_look(bool collapsed) {
    // Switches what is visible and nothing more: is_collapsed and the width limit are left to the
    // callers. The arrow points the way the panel will move on the next click.
    collapse_button->setText(collapsed ? QStringLiteral("◂") : QStringLiteral("▸"));
    title_label->setVisible(!collapsed);
    reports_button->setVisible(!collapsed);
    tab_bar->setVisible(!collapsed);
    pages->setVisible(!collapsed);
    ribbon->setVisible(collapsed);
}

void BillingPanel::_toggle_collapse() {
    // The new state is set first: limiting the width resizes the panel at once,
    // and the resize rule must already see it collapsed.
    is_collapsed = !is_collapsed;
    // The limit holds a panel collapsed by a click at that width. It also tells resizeEvent that
    // the collapse came from here, so that a wide interim size does not open the panel again.
    setMaximumWidth(is_collapsed ? collapsed_width : QWIDGETSIZE_MAX);
    set_collapsed_look(is_collapsed);
    // Sent for clicks on the button or the ribbon. resizeEvent changes the look without sending
    // it.
    emit panel_collapsed(is_collapsed);
}

void BillingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = event->size().width();
    // Collapses and opens the panel as its width is dragged past 80 px: 80 collapses it, 81 opens
    // it. Opening also needs a width limit above collapsed_width, which is not the case after
    // _toggle_collapse has collapsed the panel; then only another toggle brings it back.
    if (!is_collapsed && width <= 80) {
        set_collapsed_look(true);
        is_collapsed = true;
    } else if (is_collapsed && width > 80 && maximumWidth() > collapsed_width) {
        set_collapsed_look(false);
        is_collapsed = false;
    }
}

// The panel filters the whole application as well as a few widgets of its own, so one event can be
// offered here twice. Returning true once it is handled stops it at the first offer; otherwise a
// press on the ribbon would toggle twice and change nothing.
bool BillingPanel::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the form's own filter reports the field: how the focus came.
    if (event->type() == QEvent::FocusIn && watched->isWidgetType() && watched->property("field_id").isValid()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A mouse click, Tab, Shift+Tab or a shortcut counts as the user's choice, any other
        // reason as the program's. The last test exempts the field already recorded: when the
        // window becomes active again and the focus returns to that field, the reason is not one
        // of the four, yet the user's choice must stay.
        programmatic_field_focus_ = reason != Qt::MouseFocusReason && reason != Qt::TabFocusReason &&
                                    reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason &&
                                    watched->property("field_id").toString() != focused_field_name;
        // The event was just looked at; the field still has to receive it.
        return false;
    }
    if (watched == input_box && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return) {  // the keypad's Enter is not a send key
            // Shift+Return adds a line and Return alone sends. Both end with true, so the editor
            // does not put in a line break of its own as well.
            if (key->modifiers() & Qt::ShiftModifier)
                input_box->insertPlainText(QStringLiteral("\n"));
            else
                _send_ai_message();
            return true;
        }
    }
    if ((watched == ribbon || watched == ribbon_label) && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        _toggle_collapse();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- chat

int BillingPanel::chat_entry_width() const {
    // What the container's side margins leave of the view: 400 px give 400 - 16 - 16 = 368. The
    // floor of 100 applies while the view has no useful width, as when the greeting is added.
    const QMargins margins = chat_layout->contentsMargins();
    return std::max(100, chat_scroll->viewport()->width() - margins.left() - margins.right());
}

std::vector<ChatMessage*> BillingPanel::chat_messages() const {
    std::vector<ChatMessage*> entries;
    // Oldest entry first. The stretch at the top of the layout has no widget, and the cast turns
    // that null into a skip.
    for (int i = 0; i < chat_layout->count(); ++i)
        if (auto* entry = qobject_cast<ChatMessage*>(chat_layout->itemAt(i)->widget())) entries.push_back(entry);
    return entries;
}

ChatMessage* BillingPanel::_add_ai_message(const QString& text, bool is_user) {
    auto* entry = new ChatMessage(text, is_user, chat_entry_width(), chat_container);
    connect(entry, &ChatMessage::code_clicked, this, &BillingPanel::_handle_code_click);
    chat_layout->addWidget(entry);
    // The timer below can fire after the entry has been deleted; the guarded pointer is null by
    // then.
    QPointer<ChatMessage> guarded(entry);
    if (is_user) {
        // The wait lets the layout take in the new entry first. The scroll bar's maximum is read
        // when the timer fires, as its value now would still leave the entry out.
        QTimer::singleShot(50, this, [this] {
            chat_scroll->verticalScrollBar()->setValue(chat_scroll->verticalScrollBar()->maximum());
        });
    } else {
        // The start of a long answer stays in view.
        QTimer::singleShot(100, this, [this, guarded] {
            // An entry's y is measured in the container, the same scale the scroll bar uses, and
            // 10 px stay free above it. The bar limits the value to its own range: with y 900 and
            // a maximum of 700 the chat goes to 700, so a short last answer simply sits at the
            // bottom.
            if (guarded) chat_scroll->verticalScrollBar()->setValue(guarded->y() - 10);
        });
    }
    return entry;
}

// True as soon as one of the three code families is not ready. It decides just whether the waiting
// notice is shown. An empty reference_dir stands for the default folder.
bool BillingPanel::reference_databases_missing() const {
    const QString folder = reference_dir.isEmpty() ? code_sets::reference_folder() : reference_dir;
    for (const CodeFamily* family : {&ICD10Database::code_family(), &CPTDatabase::code_family(), &HCPCSDatabase::code_family()})
        if (!CodeDatabase::ready_without_build(*family, folder)) return true;
    return false;
}

void BillingPanel::_send_ai_message() {
    const QString message = input_box->toPlainText().trimmed();
    // A blank message is dropped without a word, before anything is shown or the agent is made.
    if (message.isEmpty()) return;
    // A pasted wall of text shows as far as the assistant reads it.
    if (message.size() > CMS1500Agent::MAX_MESSAGE_CHARS)
        _add_ai_message(message.left(CMS1500Agent::MAX_MESSAGE_CHARS) +
                            QStringLiteral("\n… (%L1 more characters not shown)").arg(message.size() - CMS1500Agent::MAX_MESSAGE_CHARS),
                        true);
    else
        _add_ai_message(message, true);
    // Done before the work starts, so the box is already empty while the answer is being prepared.
    input_box->clear();

    QString answer;
    QString report_path;
    {
        // Lives in a block of its own, so it is gone before the answer is added. The answer and
        // the report path are declared outside for that reason.
        BusyCursor busy;
        try {
            // Making the agent may mean preparing the reference databases, so it waits for the
            // first message. If its constructor throws, `agent` stays null and the next message
            // tries again.
            if (!agent) {
                // While events are processed for the notice, keys and clicks are held back. A
                // second Return could otherwise enter this method again before the agent has been
                // set.
                if (reference_databases_missing()) {
                    _add_ai_message(QStringLiteral("⏳ Preparing the code reference databases for first use. "
                                                   "This answer can take a little while."),
                                    false);
                    // Let the entry and the busy cursor show before the work starts.
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
                agent = std::make_unique<CMS1500Agent>(pending_database, pending_settings, reference_dir);
            }
            // The agent gets the whole message; the shortening above concerned the chat entry
            // alone.
            answer = agent->process_message(message);
            report_path = agent->last_report_path();
        } catch (const std::exception& e) {
            // A failure becomes the answer, since an exception must not pass through Qt's event
            // handling. The path is cleared so that an error entry gets no report buttons.
            answer = QStringLiteral("Error: ") + QString::fromUtf8(e.what());
            report_path.clear();
        } catch (...) {
            answer = QStringLiteral("Error: unknown failure");
            report_path.clear();
        }
    }
    ChatMessage* entry = _add_ai_message(answer, false);
    // The View and Download buttons appear only when the reported file is really on the disk.
    if (!report_path.isEmpty() && QFileInfo::exists(report_path)) entry->set_report_path(report_path);
}

// ---------------------------------------------------------------- code clicks

namespace {

// Writes a text into a widget that holds one; check boxes do not take codes.
bool write_text(QWidget* widget, const QString& text) {
    // Replaces the widget's whole text. Combo boxes give false here too, and the single-field path
    // in _handle_code_click deals with them itself.
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
        return true;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) {
        edit->setPlainText(text);
        return true;
    }
    return false;
}

}  // namespace

void BillingPanel::_handle_code_click(const QString& code, const QString&) {
    // The click has moved the keyboard focus into the chat, so the target is taken from the
    // remembered name and not from the current focus. eventFilter leaves that name alone for
    // widgets without a field_id.
    if (!form_view || focused_field_name.isEmpty()) {
        _add_ai_message(QStringLiteral("💡 Click on a field in the form first, then click on **%1** to insert it.").arg(code),
                        false);
        return;
    }
    // The plan is made from the ids the form really has, as it may place one code in two fields.
    QStringList form_ids;
    for (const auto& pair : form_view->field_widgets()) form_ids << pair.first;
    const chat_markup::CodeInsertion plan = chat_markup::plan_code_insertion(focused_field_name, code, form_ids);
    if (plan.split) {
        // The two halves are tracked apart, because either field may be absent or refuse text, and
        // the chat message has to say what was really written. The right half keeps its widget, as
        // that is where the focus goes afterwards.
        bool left_written = false;
        QPointer<QWidget> right_widget;
        for (const auto& [field_id, widget] : form_view->field_widgets()) {
            if (field_id.compare(plan.left_id, Qt::CaseInsensitive) == 0) {
                if (write_text(widget, plan.left_part)) left_written = true;
            } else if (field_id.compare(plan.right_id, Qt::CaseInsensitive) == 0) {
                if (write_text(widget, plan.right_part)) right_widget = widget;
            }
        }
        _add_ai_message(chat_markup::split_insertion_message(plan, left_written, !right_widget.isNull()), false);
        // The focus moves after a short wait, once the click on the link has been dealt with. The
        // guarded pointer covers a field that is removed from the form in the meantime.
        if (right_widget)
            QTimer::singleShot(50, this, [this, right_widget] {
                if (right_widget) _restore_form_focus(right_widget);
            });
        return;
    }
    for (const auto& [field_id, widget] : form_view->field_widgets()) {
        // Compared letter for letter, unlike the split ids above: the name was reported by the
        // form itself.
        if (field_id != focused_field_name) continue;
        if (!write_text(widget, code)) {
            // Combo boxes take the code here. For any other kind of widget, such as a check box,
            // the click ends without writing and without a message.
            auto* combo = qobject_cast<QComboBox*>(widget);
            if (!combo) return;
            combo->setCurrentText(code);
        }
        _add_ai_message(QStringLiteral("✓ Inserted **%1** into **%2**").arg(code, chat_markup::field_box_name(field_id)), false);
        QPointer<QWidget> target(widget);
        QTimer::singleShot(50, this, [this, target] {
            if (target) _restore_form_focus(target);
        });
        return;
    }
    // Reached when the remembered field is not among the form's widgets, for instance because the
    // fields changed after it was chosen.
    _add_ai_message(QStringLiteral("⚠️ Could not find field **%1** to insert the code.").arg(focused_field_name), false);
}

void BillingPanel::_restore_form_focus(QWidget* widget) {
    // The fields live in the form's graphics view: the view must hold the
    // keyboard focus for the field inside it to get the keys.
    widget->activateWindow();
    // Comes before the field's own setFocus; in the reverse order the view would take the focus
    // away from the field again.
    if (form_view && form_view->canvas()) form_view->canvas()->setFocus(Qt::OtherFocusReason);
    widget->setFocus(Qt::OtherFocusReason);
    // The field the code went into is the user's field from now on.
    const QString field_id = widget->property("field_id").toString();
    // Has to come after setFocus. In a split, the right field is not the remembered one, so
    // eventFilter takes this focus for the program's and on_field_focused clears the name; setting
    // it here makes it the right field again.
    if (!field_id.isEmpty()) focused_field_name = field_id;
    if (!form_view) return;
    form_view->set_current_tab_widget(widget);
}

// ---------------------------------------------------------------- reports

QFileInfoList BillingPanel::report_files() {
    QDir folder(ReportGenerator::default_report_dir());
    // The name filter ignores case, so "A.PDF" is found as well. A missing folder gives an empty
    // list. Sorting is left to the next step.
    QFileInfoList files = folder.entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::NoSort);
    // Newest first. Files with the same modification time are ordered by name, highest first,
    // which keeps the order the same on each opening.
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        if (a.lastModified() != b.lastModified()) return a.lastModified() > b.lastModified();
        return a.fileName() > b.fileName();  // report names end in their time stamp
    });
    return files;
}

void BillingPanel::_show_reports() {
    // Lives on the stack: exec() at the end blocks, so the handlers below can refer to `dialog`
    // and `list` by address, and everything is freed on return. Having the panel as its parent is
    // also how download_report finds the settings.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Reports"));
    // Removes the question mark button that Windows may put into a dialog's title bar.
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.resize(600, 440);
    dialog.setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    // Read once, when the dialog opens. A report written or deleted while it is open does not
    // change the list, and view_report and download_report each check the file for themselves.
    const QFileInfoList files = report_files();
    auto* heading = new QLabel(&dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color: #6B0000; font-size: 14px; font-weight: bold;"));
    heading->setText(files.isEmpty() ? QStringLiteral("No reports yet. Ask the assistant for one, for example "
                                                      "\"Generate a statistics report\".")
                                     : QStringLiteral("Reports written by the assistant, newest first"));
    column->addWidget(heading);

    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("report_list"));
    list->setStyleSheet(QStringLiteral("QListWidget { border: 1px solid #CCCCCC; font-size: 12px; }"
                                       "QListWidget::item { padding: 6px; }"
                                       "QListWidget::item:selected { background: #FFECF1; color: black; }"));
    for (const QFileInfo& file : files) {
        // Passing the list as parent adds the item and hands it over. The time is written in the C
        // locale, so it looks the same whatever the system's language.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1    %2").arg(file.fileName(),
                                           QLocale::c().toString(file.lastModified(), QStringLiteral("yyyy-MM-dd hh:mm"))),
            list);
        // The row shows just the name and the time; the buttons and the double click take the full
        // path from here.
        item->setData(Qt::UserRole, file.absoluteFilePath());
        item->setToolTip(file.absoluteFilePath());
    }
    // The newest report is selected from the start, so Open and Download work without a click in
    // the list.
    if (list->count() > 0) list->setCurrentRow(0);
    column->addWidget(list, 1);

    auto* buttons = new QHBoxLayout();
    auto* open = new QPushButton(QStringLiteral("Open"), &dialog);
    auto* save = new QPushButton(QStringLiteral("Download"), &dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    const QString primary = QStringLiteral("font-size: 12px; font-weight: bold; padding: 6px 18px;");
    make_primary(open, primary);
    make_primary(save, primary);
    close->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #333333; border: 1px solid #CCCCCC;"
                                        " border-radius: 5px; font-size: 12px; padding: 6px 18px; }"
                                        "QPushButton:hover { background: #F0F0F0; }"));
    open->setEnabled(list->count() > 0);
    save->setEnabled(list->count() > 0);
    buttons->addStretch(1);
    buttons->addWidget(open);
    buttons->addWidget(save);
    buttons->addWidget(close);
    column->addLayout(buttons);

    // Asked anew at each click, so the buttons follow the selection. It gives an empty text when
    // nothing is selected, and the handlers then do nothing.
    auto selected_path = [list] {
        QListWidgetItem* item = list->currentItem();
        return item ? item->data(Qt::UserRole).toString() : QString();
    };
    connect(open, &QPushButton::clicked, &dialog, [&dialog, selected_path] {
        if (!selected_path().isEmpty()) view_report(&dialog, selected_path());
    });
    connect(save, &QPushButton::clicked, &dialog, [&dialog, selected_path] {
        if (!selected_path().isEmpty()) download_report(&dialog, selected_path());
    });
    // Uses the item that was double-clicked and not the list's current one. The dialog stays open
    // after viewing, so several reports can be looked at in turn.
    connect(list, &QListWidget::itemDoubleClicked, &dialog, [&dialog](QListWidgetItem* item) {
        view_report(&dialog, item->data(Qt::UserRole).toString());
    });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.exec();
}
