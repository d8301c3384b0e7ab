/*
 * Builds the main window around a stack of two pages, the claim browser and the CMS-1500 form,
 * with a side panel beside them, and moves claims between the two. Opening, starting and
 * recovering a claim run through show_pdf_form or show_blank_form, which load the form and then
 * switch the page. The browser's active_record_id and expanded_templates are the shared memory of
 * which claim and patient to mark; they are set before the browser is refreshed. open_claim,
 * _on_new_patient and closeEvent first call maybe_save_changes, and a false result stops them.
 * Window and splitter layout go to the settings at the end of a run and come back in the
 * constructor.
 */
#include "widgets/main_window.h"

#include "billing/stored_records.h"
#include "platform/console.h"
#include "store/database.h"
#include "form/form_data.h"
#include "form/form_layout.h"
#include "form/page_picture.h"
#include "store/form_draft.h"
#include "reports/logo_data.h"
#include "platform/paths.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "platform/stored_file_notices.h"
#include "widgets/billing_panel.h"
#include "ui_logic/window_layout.h"
#include "widgets/database_view.h"
#include "widgets/pdf_form_view.h"
#include "widgets/plain_text.h"
#include "ui_logic/claim_editor.h"

#include <QApplication>
#include <QStatusBar>
#include <QThread>
#include <QPointer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {

// The patient id of a form that belongs to nobody yet. The draft code skips the store lookup for
// it, and show_pdf_form uses it to recognise a form that can be handed over to a real patient.
const QString BLANK_FORM_ID = QStringLiteral("blank_cms1500");

// Made afresh on each call, so no caller can change the blank patient of another. The constructor
// takes pdfPath from here for its early render, which keeps the page rendered ahead and the one
// the blank form names the same.
Json blank_patient() {
    JsonObject blank;
    blank.set(QStringLiteral("id"), BLANK_FORM_ID);
    blank.set(QStringLiteral("name"), QString());
    blank.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
    blank.set(QStringLiteral("fields"), Json(JsonArray()));
    return Json(blank);
}

// The widget owns the effect, and setting another one later would delete this one. The single
// offset counts both to the right and down: 10, 2, 120 gives a 10 pixel blur moved 2 pixels each
// way, in black at alpha 120 of 255.
void add_drop_shadow(QWidget* widget, int blur, int offset, int alpha) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blur);
    shadow->setOffset(offset, offset);
    shadow->setColor(QColor(0, 0, 0, alpha));
    widget->setGraphicsEffect(shadow);
}

const char* const PINK_BUTTON_STYLE =
    "QPushButton { background: #e0728a; color: white; border: 1px solid black; border-radius: 5px;"
    " font-size: 13px; font-weight: bold; padding: 8px 10px; }"
    "QPushButton:hover { background: #f0829a; }"
    "QPushButton:pressed { background: #c0526a; }";

const char* const ARROW_BUTTON_STYLE =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000, stop:1 #8B0000);"
    " color: white; border: 1px solid #2d0000; border-radius: 5px; font-size: 36px; font-weight: bold; padding: 0px; }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000, stop:1 #9B0000); }"
    "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000, stop:1 #7B0000); }";

}  // namespace

MainWindow::MainWindow(Database& db_, Settings& settings_, const QString& display_name, QWidget* parent)
    : QMainWindow(parent), db(db_), settings(settings_) {
    // The blank form's page renders on a worker while the window builds itself.
    render_first_page_ahead(db.get_pdf_path(blank_patient()[QStringLiteral("pdfPath")].to_string()),
                            float(SCENE_UNITS_PER_POINT));
    setWindowTitle(display_name);
    // Small enough for a 1280 x 800 or 1366 x 768 screen with its title bar and task bar.
    setMinimumSize(1024, 640);
    // Only the starting state: restore_window_layout, called at the end of the constructor, takes
    // the flag off again when the stored layout was not maximised and its place is still on a
    // screen.
    setWindowState(windowState() | Qt::WindowMaximized);
    QString icon = QDir(paths::ASSETS_DIR()).filePath(QStringLiteral("app_icon_clean.png"));
    if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("main_central"));
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(build_header());

    auto* line = new QFrame(central);
    line->setObjectName(QStringLiteral("header_line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame#header_line { background: #999999; border: none; }"));
    column->addWidget(line);

    splitter = new QSplitter(Qt::Horizontal, central);
    splitter->setObjectName(QStringLiteral("main_splitter"));
    splitter->setHandleWidth(5);
    splitter->setChildrenCollapsible(false);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: #3D3D3D; }"
                                           "QSplitter::handle:hover { background: #6B0000; }"));
    // Its least width is what the navigation row needs, so no button ever covers
    // another (fit_left_minimum); the side panel keeps at least its folded width.
    auto* left = new QWidget(splitter);
    // A first value, in force until the splitter's first resize; fit_left_minimum then puts a
    // measured one in its place.
    left->setMinimumWidth(400);
    auto* left_column = new QVBoxLayout(left);
    left_column->setContentsMargins(0, 0, 0, 0);
    left_column->setSpacing(0);
    left_column->addWidget(build_navigation_row());
    stacked_views = new QStackedWidget(left);
    database_view = new DatabaseView(db, settings, stacked_views);
    pdf_form_view = new PDFFormView(db, settings, stacked_views);
    // The first page added to a QStackedWidget becomes the current one, so the browser is on top
    // until show_blank_form switches to the form at the end of the constructor.
    stacked_views->addWidget(database_view);
    stacked_views->addWidget(pdf_form_view);
    left_column->addWidget(stacked_views, 1);
    splitter->addWidget(left);

    side_panel = new BillingPanel(splitter);
    side_panel->set_database(&db);
    side_panel->set_settings(&settings);
    side_panel->set_form_view(pdf_form_view);
    splitter->addWidget(side_panel);
    // Width gained or lost goes to the left side first. After a resize keep_panel_at_a_quarter
    // divides the whole again, as long as nobody has chosen a panel width.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({1100, 500});
    // Until the biller drags the splitter (or a remembered layout gives its sizes),
    // the side panel keeps a quarter of the window, whatever the screen.
    connect(splitter, &QSplitter::splitterMoved, this, [this] { panel_width_chosen_ = true; });
    // Resizes of the splitter are seen in eventFilter, which then fits both sides again. setSizes
    // does not emit splitterMoved, so those adjustments do not set panel_width_chosen_; only a
    // drag of the handle does.
    splitter->installEventFilter(this);
    column->addWidget(splitter, 1);
    setCentralWidget(central);

    statusBar()->setSizeGripEnabled(false);
    statusBar()->showMessage(QStringLiteral("Ready"));

    connect(database_view, &DatabaseView::new_record_requested, this, &MainWindow::new_claim);
    connect(database_view, &DatabaseView::record_selected, this, &MainWindow::open_claim);
    connect(database_view, &DatabaseView::patient_label_clear_requested, this,
            [this] { pdf_form_view->form_patient_label()->clear(); });
    connect(pdf_form_view, &PDFFormView::record_saved, this, &MainWindow::on_claim_saved);
    // Lets the form settle its unsaved edits before a patient goes. on_patient_deleted counts on
    // that answer and drops the draft without asking a second time.
    database_view->before_patient_delete = [this](const QString& patient_id) {
        return pdf_form_view->maybe_discard_for_deleted_patient(patient_id);
    };
    connect(database_view, &DatabaseView::patient_deleted, this, &MainWindow::on_patient_deleted);
    connect(database_view, &DatabaseView::changed_outside, this, [this] {
        if (pdf_form_view->follow_outside_change())
            statusBar()->showMessage(QStringLiteral("The open claim was changed elsewhere; the form shows it as stored"));
    });
    connect(pdf_form_view, &PDFFormView::draft_write_failed, this, [this](const QString& reason) {
        statusBar()->showMessage(
            QStringLiteral("The crash-recovery copy of this claim could not be written (%1). Save the claim to keep it.")
                .arg(reason));
    });
    connect(pdf_form_view, &PDFFormView::field_focused, this, &MainWindow::_on_field_focused);
    connect(side_panel, &BillingPanel::panel_collapsed, this, &MainWindow::_on_panel_collapsed);
    connect(new_patient_button, &QPushButton::clicked, this, &MainWindow::_on_new_patient);
    connect(scrub_button, &QPushButton::clicked, this, &MainWindow::_on_scrub_claim);
    connect(form_setup_button, &QPushButton::clicked, pdf_form_view, &PDFFormView::_show_form_setup);
    connect(import_export_button, &QPushButton::clicked, database_view, &DatabaseView::_show_import_export_dialog);
    connect(backup_button, &QPushButton::clicked, database_view, &DatabaseView::_backup_data);
    connect(remittance_button, &QPushButton::clicked, database_view, &DatabaseView::_import_remittance_835);
    connect(back_arrow, &QPushButton::clicked, this, &MainWindow::_nav_to_form);
    connect(forward_arrow, &QPushButton::clicked, this, &MainWindow::show_database_view);

    install_shortcuts();
    restore_window_layout();
    show_blank_form();
}

// ---------------------------------------------------------------- start-up

namespace {

// What identifies one state of claims.json: its size and time of change.
QString claims_file_stamp(const QString& path) {
    // A file of 2048 bytes last changed at millisecond 5000 gives "2048:5000". A file that does
    // not exist gives an empty string, which load_store_in_background takes as "count not known"
    // rather than as a match.
    QFileInfo info(path);
    if (!info.exists()) return QString();
    return QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
}

}  // namespace

// The number of claims can't be known before they are read, so the text shown meanwhile uses the
// count kept from the last load, and only if the stamp kept with it still fits the file. ready
// runs on the window's thread after finish_loading; it is not called when the window is gone by
// then, and it may be empty.
void MainWindow::load_store_in_background(std::function<void()> ready) {
    const QString stamp = claims_file_stamp(db.records_file);
    const qint64 counted = settings.get(QStringLiteral("store"), QStringLiteral("claims_counted"), Json(-1)).to_int(-1);
    const bool known = !stamp.isEmpty() && counted > 0 &&
                       settings.get(QStringLiteral("store"), QStringLiteral("claims_file")).to_string() == stamp;
    // A count of -1 (nothing stored yet) or 0 gives the plain text, as does a changed file. A
    // known 1 gets the singular, and a known 1234 is grouped by the locale through %L1, for
    // example as 1,234.
    database_view->show_loading(!known ? QStringLiteral("Loading claims\u2026")
                                : counted == 1 ? QStringLiteral("Loading 1 claim\u2026")
                                               : QStringLiteral("Loading %L1 claims\u2026").arg(counted));
    // Both callbacks below may be called after the window has been destroyed. The QPointer turns
    // null in that case, where a captured this would dangle.
    QPointer<MainWindow> window(this);
    // What waits for the read on this thread (a save, a delete) shows the wait cursor and says so.
    db.loading_wait_notice = [window](bool waiting) {
        // The notice can also be raised by a wait on another thread, which must not touch the
        // cursor or the status bar, as widgets belong to the window's thread.
        if (!window || QThread::currentThread() != window->thread()) return;
        if (waiting) {
            // Override cursors are stacked, so each call with true needs its call with false; with
            // one missing, the wait cursor would stay on for the whole program.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            window->statusBar()->showMessage(
                QStringLiteral("Waiting until the whole practice is read; this goes on by itself in a moment\u2026"));
            // The thread is about to block, and a message that was only set would be painted when
            // the event loop runs again, after the wait is over. repaint draws it at once.
            window->statusBar()->repaint();
        } else {
            QApplication::restoreOverrideCursor();
            window->statusBar()->clearMessage();
        }
    };
    db.load_in_background([window, ready = std::move(ready)] {
        // Runs on the loader thread: the rest is handed to the window's thread.
        QMetaObject::invokeMethod(qApp, [window, ready] {
            // The call is queued to qApp rather than to the window, so the loader thread needs no
            // live window to hand it over. Whether the window still exists is asked here, on the
            // thread it lives in.
            if (!window) return;
            // The count and the stamp are written as a pair. With a new stamp beside an old count,
            // the next start would take the wrong number for a known one and show it.
            window->settings.set(QStringLiteral("store"), QStringLiteral("claims_counted"),
                                 Json(qint64(window->db.records.size())));
            window->settings.set(QStringLiteral("store"), QStringLiteral("claims_file"),
                                 claims_file_stamp(window->db.records_file));
            window->database_view->finish_loading();
            if (ready) ready();
        }, Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------- building

QWidget* MainWindow::build_header() {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("main_header"));
    header->setFixedHeight(95);
    header->setStyleSheet(QStringLiteral("QFrame#main_header { background: white; border: none; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 6, 20, 6);
    row->setSpacing(0);

    QPixmap logo;
    // When the bytes do not load as a picture, no label is made, logo_label is not set here, and
    // the header begins with the word mark.
    if (logo.loadFromData(get_logo_bytes())) {
        logo_label = new QLabel(header);
        logo_label->setObjectName(QStringLiteral("header_logo"));
        logo_label->setPixmap(logo.scaledToHeight(58, Qt::SmoothTransformation));
        row->addWidget(logo_label);
        row->addSpacing(15);
    }

    word_mark = new QLabel(header);
    word_mark->setObjectName(QStringLiteral("header_word_mark"));
    word_mark->setTextFormat(Qt::RichText);
    word_mark->setText(QStringLiteral(
        "<span style=\"font-family: 'Liberation Sans', Arial, sans-serif; font-size: 34px;\">"
        "<span style=\"color: #080808;\">Tessaly</span><span style=\"color: #780000;\">Billing</span>"
        "<span style=\"color: #989898;\">Desk</span></span>"
        "<span style=\"font-family: 'Liberation Sans', Arial, sans-serif; font-size: 17px; color: #989898;\">.com</span>"));
    word_mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    word_mark->setStyleSheet(QStringLiteral("padding-top: 4px; background: transparent;"));
    row->addWidget(word_mark);
    row->addStretch(1);

    // This row and link_row are both part of the header, but set_active_tab shows one at a time:
    // this one while the form tab is active, the links while the database tab is. Their equal
    // fixed height keeps the header steady when they change places.
    form_setup_row = new QWidget(header);
    form_setup_row->setFixedHeight(36);
    auto* setup_layout = new QHBoxLayout(form_setup_row);
    setup_layout->setContentsMargins(0, 0, 8, 0);
    form_setup_button = new QPushButton(QStringLiteral("Form Setup"), form_setup_row);
    form_setup_button->setObjectName(QStringLiteral("form_setup_button"));
    form_setup_button->setFixedWidth(110);
    form_setup_button->setCursor(Qt::PointingHandCursor);
    form_setup_button->setStyleSheet(QStringLiteral(
        "QPushButton#form_setup_button { background: white; color: #222; border: 1px solid #333; border-radius: 5px;"
        " font-size: 12px; font-weight: bold; padding: 6px 10px; }"
        "QPushButton#form_setup_button:hover { background: #f3f3f3; }"
        "QPushButton#form_setup_button:pressed { background: #e6e6e6; }"));
    add_drop_shadow(form_setup_button, 10, 2, 120);
    setup_layout->addWidget(form_setup_button);
    row->addWidget(form_setup_row);

    link_row = new QWidget(header);
    link_row->setFixedHeight(36);
    link_row->setStyleSheet(QStringLiteral(
        "QPushButton { color: #8B0000; text-decoration: underline; font-size: 12px; border: none;"
        " background: transparent; padding: 0 4px; }"
        "QLabel { color: #8B0000; font-size: 12px; background: transparent; }"));
    auto* links = new QHBoxLayout(link_row);
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(6);
    import_export_button = new QPushButton(QStringLiteral("Import/Export Database"), link_row);
    import_export_button->setCursor(Qt::PointingHandCursor);
    import_export_button->setFlat(true);
    backup_button = new QPushButton(QStringLiteral("Backup Data"), link_row);
    backup_button->setCursor(Qt::PointingHandCursor);
    backup_button->setFlat(true);
    links->addWidget(import_export_button);
    links->addWidget(new QLabel(QStringLiteral("|"), link_row));
    links->addWidget(backup_button);
    remittance_button = new QPushButton(QStringLiteral("Import Remittance (835)…"), link_row);
    remittance_button->setCursor(Qt::PointingHandCursor);
    remittance_button->setFlat(true);
    links->addWidget(new QLabel(QStringLiteral("|"), link_row));
    links->addWidget(remittance_button);
    auto* acknowledgement_button = new QPushButton(QStringLiteral("Import Acknowledgement…"), link_row);
    acknowledgement_button->setObjectName(QStringLiteral("importAcknowledgementButton"));
    acknowledgement_button->setCursor(Qt::PointingHandCursor);
    acknowledgement_button->setFlat(true);
    links->addWidget(new QLabel(QStringLiteral("|"), link_row));
    links->addWidget(acknowledgement_button);
    // The header is built before database_view is created, so the pointer can't be given to
    // connect here. The lambda reads the member when the button is clicked. The other header
    // buttons are members and are connected in the constructor once both pages exist.
    connect(acknowledgement_button, &QPushButton::clicked, this, [this] { database_view->_import_acknowledgement(); });
    row->addWidget(link_row);
    return header;
}

// Both texts are measured in bold, the weight of the active tab, and the wider one counts, plus 4
// pixels of room: a digit of 20 and a label of 150 give 154. The fonts and sizes have to match
// those in set_active_tab, or the measured width no longer fits what is drawn.
int MainWindow::tab_width_for(const QString& digit, const QString& label) {
    QFont digit_font(QStringLiteral("Segoe UI"), 24);
    digit_font.setBold(true);
    QFont label_font(QStringLiteral("Segoe UI"), 14);
    label_font.setBold(true);
    return std::max(QFontMetrics(digit_font).horizontalAdvance(digit), QFontMetrics(label_font).horizontalAdvance(label)) + 4;
}

// Makes a clickable tab from a frame with two labels. set_active_tab finds the labels by the
// object names tab_digit and tab_label and uses them directly, so the names must stay the same in
// both methods. Colours and weights are not set here; the tab gets them with the first
// set_active_tab.
QFrame* MainWindow::build_tab(const QString& digit, const QString& label, int width) {
    auto* tab = new QFrame(this);
    // The given width, wider only when the interface font needs it for the bold
    // label; fixed, so the row does not shift when the active tab changes.
    tab->setFixedWidth(std::max(width, tab_width_for(digit, label)));
    tab->setCursor(Qt::PointingHandCursor);
    // A QFrame has no clicked signal, so eventFilter looks for the mouse release. The labels
    // inside don't handle mouse events, which therefore go on to the frame, and a click on the
    // text counts as well.
    tab->installEventFilter(this);
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* digit_label = new QLabel(digit, tab);
    digit_label->setObjectName(QStringLiteral("tab_digit"));
    digit_label->setAlignment(Qt::AlignCenter);
    auto* text_label = new QLabel(label, tab);
    text_label->setObjectName(QStringLiteral("tab_label"));
    text_label->setAlignment(Qt::AlignCenter);
    column->addWidget(digit_label);
    column->addWidget(text_label);
    return tab;
}

QWidget* MainWindow::build_navigation_row() {
    auto* nav = new QFrame(this);
    // The name serves twice: the style sheet below selects by it, so the white background stays
    // off the buttons inside, and fit_left_minimum searches for it to measure the row.
    nav->setObjectName(QStringLiteral("navigation_row"));
    nav->setFixedHeight(95);
    nav->setStyleSheet(QStringLiteral("QFrame#navigation_row { background: white; border: none; }"));
    auto* row = new QHBoxLayout(nav);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(0);

    auto pink_button = [&](const QString& text) {
        auto* b = new QPushButton(text, nav);
        b->setFixedWidth(120);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QString::fromLatin1(PINK_BUTTON_STYLE));
        return b;
    };
    auto arrow_button = [&](const QString& text) {
        auto* b = new QPushButton(text, nav);
        b->setFixedSize(56, 56);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QString::fromLatin1(ARROW_BUTTON_STYLE));
        return b;
    };

    new_patient_button = pink_button(QStringLiteral("New Patient"));
    row->addWidget(new_patient_button);
    row->addSpacing(12);  // never touching the arrow, however narrow the window
    // This stretch and the one before the scrub button share the spare width equally. As the pink
    // buttons are both 120 wide and the gaps beside them both 12, the arrows and tabs stay in the
    // middle of the row.
    row->addStretch(1);
    back_arrow = arrow_button(QStringLiteral("◀"));
    row->addWidget(back_arrow);
    row->addSpacing(30);
    tab1 = build_tab(QStringLiteral("1"), QStringLiteral("Create New Record"), 180);
    tab1->setParent(nav);
    row->addWidget(tab1);
    row->addSpacing(60);
    tab2 = build_tab(QStringLiteral("2"), QStringLiteral("Database"), 140);
    tab2->setParent(nav);
    row->addWidget(tab2);
    row->addSpacing(30);
    forward_arrow = arrow_button(QStringLiteral("▶"));
    row->addWidget(forward_arrow);
    row->addSpacing(12);
    row->addStretch(1);
    scrub_button = pink_button(QStringLiteral("Scrub Claim"));
    row->addWidget(scrub_button);
    return nav;
}

// Serves two kinds of watched widgets. A splitter resize is only noted and then passed on, because
// the splitter must still handle it. A left click released on a tab is consumed by returning true;
// releases of other buttons go the normal way.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // After the splitter has laid out its new width (the window opened or was resized).
    if (watched == splitter && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] {
            // The minimum of the left side comes first because setSizes respects minimum widths:
            // the quarter for the panel is then cut back where the navigation row needs the room,
            // instead of being laid out against an old minimum.
            fit_left_minimum();
            keep_panel_at_a_quarter();
        });
    if ((watched == tab1 || watched == tab2) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (watched == tab1)
                _nav_to_form();
            else
                show_database_view();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- navigation

void MainWindow::set_active_tab(int tab) {
    // Colours the tabs and swaps the header rows, but does not switch the page; the callers change
    // stacked_views themselves. Any number other than 1 counts as the database tab.
    active_tab = tab;
    for (QFrame* frame : {tab1, tab2}) {
        // Compares two yes-or-no answers. With tab 2, tab1 gives true == false and is inactive,
        // while tab2 gives false == false and is active; with tab 1 it is the other way round.
        bool active = (frame == tab1) == (tab == 1);
        QString colour = active ? QStringLiteral("#6B0000") : QStringLiteral("#999");
        QString weight = active ? QStringLiteral("bold") : QStringLiteral("normal");
        auto* digit = frame->findChild<QLabel*>(QStringLiteral("tab_digit"));
        auto* label = frame->findChild<QLabel*>(QStringLiteral("tab_label"));
        QFont digit_font(QStringLiteral("Segoe UI"), 24);
        digit_font.setBold(active);
        QFont label_font(QStringLiteral("Segoe UI"), 14);
        label_font.setBold(active);
        digit->setFont(digit_font);
        label->setFont(label_font);
        digit->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; background: transparent;").arg(colour, weight));
        label->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; background: transparent;").arg(colour, weight));
    }
    form_setup_row->setVisible(tab == 1);
    link_row->setVisible(tab != 1);
}

// The navigation methods also set the tab at once. This later look, 50 ms on, goes by the page
// that is really shown, so the highlight comes right even if something switched the page after the
// call. With this as context the timer is dropped when the window is destroyed.
void MainWindow::schedule_highlight_check() {
    QTimer::singleShot(50, this, [this] { set_active_tab(stacked_views->currentWidget() == pdf_form_view ? 1 : 2); });
}

// Replaces what the form holds without asking about unsaved edits. A caller with edits at stake
// has to settle them first, as _on_new_patient does with maybe_save_changes.
void MainWindow::show_blank_form() {
    schedule_highlight_check();
    pdf_form_view->load_form(blank_patient());
    pdf_form_view->set_startup_mode();
    pdf_form_view->form_patient_label()->clear();
    stacked_views->setCurrentWidget(pdf_form_view);
    statusBar()->showMessage(QStringLiteral("CMS-1500 Form Ready"));
    set_active_tab(1);
}

// Goes by the patient loaded in the form, not by a claim passed in, so it gives the right text
// only after load_form or take_over_blank_form has run. A stored patient without a name is shown
// as "Unknown".
QString MainWindow::form_status_text() const {
    const Json& patient = pdf_form_view->current_template();
    if (is_blank_form_patient(patient)) return QStringLiteral("CMS-1500 Form Ready");
    const QString name = PatientView(patient).name();
    return QStringLiteral("Editing: %1").arg(name.isEmpty() ? QStringLiteral("Unknown") : name);
}

// Tells three cases apart. If the form is already in view, only the tab is coloured again. If the
// form holds a patient, it is shown as it was left, typed values included, with no reload and so
// no question. Only a form with nothing loaded is replaced by the blank one.
void MainWindow::_nav_to_form() {
    if (stacked_views->currentWidget() == pdf_form_view) {
        set_active_tab(1);
        return;
    }
    if (pdf_form_view->current_template().is_object()) {
        schedule_highlight_check();
        stacked_views->setCurrentWidget(pdf_form_view);
        statusBar()->showMessage(form_status_text());
        set_active_tab(1);
        return;
    }
    if (!pdf_form_view->maybe_save_changes()) return;
    show_blank_form();
}

// The form is blanked and the browser's marks are cleared before create_new_patient runs, so
// whatever comes of it, no earlier claim remains active. The blank form left here is also the one
// new_claim can hand over to the new patient with the values typed into it.
void MainWindow::_on_new_patient() {
    if (!pdf_form_view->maybe_save_changes()) return;
    show_blank_form();
    pdf_form_view->form_patient_label()->clear();
    database_view->active_record_id.clear();
    database_view->expanded_templates.clear();
    database_view->create_new_patient();
}

// Starts a claim that exists only in the form; nothing is stored here. For a named patient there
// are three starts: a blank form with typed values keeps them and takes nothing from earlier
// claims; an untouched blank form is taken over and filled from the last claim; any other form is
// replaced after maybe_save_changes and filled likewise.
void MainWindow::new_claim(const Json& patient) {
    // The raw name is kept beside the cleaned one because "Untitled" alone is ambiguous. An empty
    // raw name that cleans to "Untitled" gives has_name false, while a patient really stored as
    // "Untitled" gives true.
    const QString raw_name = patient["name"].display_text();
    const QString patient_name = DatabaseView::_clean_display_name(raw_name);
    // "Untitled" stands in for a name that cleans to nothing; it is never put into box 2.
    bool has_name = patient_name != QLatin1String("Untitled") || raw_name.trimmed() == QLatin1String("Untitled");
    // Values typed into the blank form stay for the new claim; any other form is replaced.
    bool keeps_blank_form = has_name && is_blank_form_patient(pdf_form_view->current_template()) &&
                            !pdf_form_view->field_widgets().empty();
    if (!keeps_blank_form && !pdf_form_view->maybe_save_changes()) return;
    // Values typed into the blank form are kept as they are; otherwise the new
    // claim starts with the patient, insured and practice boxes of the patient's last claim.
    const bool typed_on_blank_form = keeps_blank_form && pdf_form_view->has_unsaved_changes();
    // The new claim has no id yet. A leftover id would make show_database_view open up the patient
    // of the earlier claim, and selected_claim would fall back to that claim.
    database_view->active_record_id.clear();
    JsonObject prefill;
    // Without a name the prefill stays empty, and show_pdf_form then takes its plain load branch:
    // box 2 is left alone and no "created" message can appear.
    if (has_name) prefill.set(QStringLiteral("_2_patient_s_name"), patient_name);
    show_pdf_form(patient, std::nullopt, prefill);
    std::optional<Json> recent = typed_on_blank_form ? std::nullopt : most_recent_claim(db.get_records(PatientView(patient).id()));
    if (recent && ClaimView(*recent).data().is_object()) {
        pdf_form_view->apply_form_data(carried_into_new_claim(ClaimView(*recent).data().object()));
        // The prefill was already set in show_pdf_form, but the values carried from the last claim
        // may bring an older spelling of the name, so the present one is put in again on top.
        // mark_saved_state follows last, so that none of these values counts as an edit.
        for (const auto& entry : prefill) pdf_form_view->set_field_value(entry.first, entry.second.display_text());
        pdf_form_view->mark_saved_state();
    }
    pdf_form_view->refresh_title();  // "• modified" only once something is typed
}

// Reads the claim again by its id, since the one given may be older than what is stored; the given
// one is used only when the lookup finds nothing. The method ends early when the question is
// cancelled, the page reader fails or no patient is found, and it returns no result. Callers that
// go on afterwards therefore compare current_record with the id they asked for.
void MainWindow::open_claim(const Json& claim) {
    // Asked first, so that a save of this very claim is what is opened.
    if (!pdf_form_view->maybe_save_changes()) return;
    std::optional<Json> fresh, patient;
    // While the store is still read, the claim and its patient come from the browser's page reader.
    const bool paged = database_view->reads_pages();
    if (paged && !database_view->read_stored_claim(claim, &fresh, &patient)) return;
    if (!paged) fresh = db.get_record(claim["id"].to_string());
    Json current = fresh ? *fresh : claim;
    if (!paged) {
        db.get_templates();  // read the patients afresh as well
        patient = db.get_template(Database::owner_id(current));
        // The owner named by the stored claim has priority. If no such patient is found, the owner
        // named by the claim as it was given gets a try before the claim counts as having no
        // patient.
        if (!patient) patient = db.get_template(Database::owner_id(claim));
    }
    if (!patient) {
        show_plain_message(this, QMessageBox::Warning, QStringLiteral("Error"), QStringLiteral("Patient not found for this claim"));
        return;
    }
    // Remembered for the way back: show_database_view looks up this id and opens the patient's
    // list, so the biller finds the claim again.
    database_view->active_record_id = current["id"].to_string();
    database_view->expanded_templates.insert((*patient)["id"].to_string());
    show_pdf_form(*patient, current);
}

// Takes one of two ways. With prefill values and no claim it starts a new claim, on the blank form
// if that is loaded and otherwise on a fresh one. In all other cases it loads the patient and
// claim as given, and prefill values passed along with a claim are not used. It does not ask about
// unsaved edits; that is up to the caller.
void MainWindow::show_pdf_form(const Json& patient, const std::optional<Json>& claim, const JsonObject& prefill_data) {
    schedule_highlight_check();
    bool show_created_dialog = false;
    if (!prefill_data.empty() && !claim) {
        // Without field widgets there is nothing typed that could be kept, so such a blank form is
        // loaded anew for the patient instead of being taken over.
        bool blank_with_widgets = PatientView(pdf_form_view->current_template()).id() == BLANK_FORM_ID &&
                                  !pdf_form_view->field_widgets().empty();
        // Edits typed into the blank form stay unsaved; the prefill alone is no edit.
        bool keeps_edits = blank_with_widgets && pdf_form_view->has_unsaved_changes();
        if (blank_with_widgets) {
            // Keep whatever was typed into the blank form; it now belongs to this patient.
            pdf_form_view->take_over_blank_form(patient);
        } else {
            pdf_form_view->load_form(patient);
        }
        // Setting a field may itself make the form look changed. That is why keeps_edits is read
        // before the takeover and this loop, and not when it is used below.
        for (const auto& entry : prefill_data) pdf_form_view->set_field_value(entry.first, entry.second.display_text());
        if (!keeps_edits) pdf_form_view->mark_saved_state();
        // Only a patient just made in the new-patient dialog is greeted as created.
        show_created_dialog = patient["id"].to_string() == database_view->just_created_template_id;
    } else {
        pdf_form_view->load_form(patient, claim);
    }
    stacked_views->setCurrentWidget(pdf_form_view);
    QString name = patient["name"].display_text();
    statusBar()->showMessage(form_status_text());
    set_active_tab(1);
    // A new patient is confirmed where the biller looks next, without a box to click away.
    if (show_created_dialog)
        statusBar()->showMessage(QStringLiteral("Patient '%1' created: fill in the claim and choose \u201cSave as New Record\u201d")
                                     .arg(DatabaseView::_clean_display_name(name)));
}

// The claim is kept for the next show_database_view, which scrolls to it once and then forgets it.
// A second save before that visit replaces the first, so the latest one is shown.
void MainWindow::on_claim_saved(const Json& claim) {
    _last_saved_record = claim;
    database_view->active_record_id = claim["id"].to_string();
    QString owner = Database::owner_id(claim);
    if (!owner.isEmpty()) database_view->expanded_templates.insert(owner);
    statusBar()->showMessage(QStringLiteral("Claim '%1' saved").arg(claim["name"].display_text()));
}

void MainWindow::on_patient_deleted(const QString& patient_id) {
    const Json& patient = pdf_form_view->current_template();
    if (is_blank_form_patient(patient) || PatientView(patient).id() != patient_id) return;
    // The edits were answered for before the delete; the form must not save to a patient that is gone.
    pdf_form_view->discard_draft();
    // show_blank_form brings the form page to the front, so the page in view is noted first, and a
    // biller who deleted from the browser is taken back there. The message comes last because both
    // of these calls write their own text into the status bar.
    const bool browser_shown = stacked_views->currentWidget() == database_view;
    show_blank_form();
    if (browser_shown) show_database_view();
    statusBar()->showMessage(QStringLiteral("The patient of the open claim was deleted; the form is blank"));
}

// Has two ways into the browser. After a save, the saved claim is marked and scrolled to. Without
// one, only the patient of the active claim is opened up in the list.
void MainWindow::show_database_view() {
    schedule_highlight_check();
    if (_last_saved_record) {
        // Copied out before the reset, so that the jump to the saved claim happens on this visit
        // alone. Coming back later without a new save takes the other branch and leaves the scroll
        // position to the browser.
        Json saved = *_last_saved_record;
        _last_saved_record.reset();
        QString owner = Database::owner_id(saved);
        QString id = saved["id"].to_string();
        if (!owner.isEmpty() && !id.isEmpty()) {
            database_view->expanded_templates.insert(owner);
            database_view->active_record_id = id;
            database_view->highlighted_record_id = id;
            database_view->_scroll_to_template_id = owner;
            database_view->_scroll_to_record_id = id;
            // The ids to mark, open and scroll to are all set by now, so the refreshed list can
            // already take them into account.
            database_view->refresh();
            stacked_views->setCurrentWidget(database_view);
            // Rows have no final position until the refreshed page has been laid out, so the
            // scrolling waits 100 ms. The browser is the timer's context, and the call is dropped
            // if it is destroyed first.
            QTimer::singleShot(100, database_view, [this] { database_view->_do_scroll_to_highlighted(); });
        } else {
            // A saved claim that lacks its own id or its owner's can't be found in the list, so
            // the page is refreshed with nothing marked.
            database_view->refresh();
            stacked_views->setCurrentWidget(database_view);
        }
    } else {
        if (!database_view->active_record_id.isEmpty()) {
            // Only the claim's id is remembered, so its owner has to be found through the claims.
            // The loop stops at the first match; if the claim is no longer stored, no patient is
            // opened up.
            for (const Json& claim : db.get_records()) {
                if (claim["id"].to_string() != database_view->active_record_id) continue;
                QString owner = Database::owner_id(claim);
                if (!owner.isEmpty()) database_view->expanded_templates.insert(owner);
                break;
            }
        }
        database_view->refresh();
        stacked_views->setCurrentWidget(database_view);
    }
    statusBar()->showMessage(QStringLiteral("Database View"));
    set_active_tab(2);
}

// ---------------------------------------------------------------- form editor and side panel

// The scrub checks the claim the user sees: on the Database page that is the
// claim selected in the list (opened first, so its values are what is checked),
// else the user is asked to pick one; on the form page, the open form.
void MainWindow::_on_scrub_claim() {
    if (stacked_views->currentWidget() == database_view) {
        std::optional<Json> claim = selected_claim();
        if (!claim) {
            QMessageBox::information(this, QStringLiteral("Scrub Claim"),
                                     QStringLiteral("Select a claim in the list (or open one) to scrub it."));
            return;
        }
        QString id = ClaimView(*claim).id();
        open_claim(*claim);
        // Opening may have been cancelled at "Save changes to this claim?".
        const std::optional<Json>& open = pdf_form_view->current_record();
        // The form must be in view, hold a claim, and hold the very claim that was picked. If one
        // of these were left out, a cancelled opening could lead to a scrub of the claim that was
        // open before.
        if (stacked_views->currentWidget() != pdf_form_view || !open || ClaimView(*open).id() != id) return;
    }
    pdf_form_view->_scrub_claim();
}

// Ctrl+P on the Database page: the selected claim opens and its print dialog
// shows; without a selection the biller is told how to pick one.
void MainWindow::_on_print_selected_claim() {
    std::optional<Json> claim = selected_claim();
    if (!claim) {
        show_plain_message(this, QMessageBox::Information, QStringLiteral("Print"),
                           QStringLiteral("Select a claim in the list (or open one) to print it."));
        return;
    }
    const QString id = ClaimView(*claim).id();
    open_claim(*claim);
    const std::optional<Json>& open = pdf_form_view->current_record();
    // The same test as in _on_scrub_claim: after a cancelled or failed opening the form may still
    // hold another claim, and its print dialog must not come up in place of the selected one.
    if (stacked_views->currentWidget() != pdf_form_view || !open || ClaimView(*open).id() != id) return;
    pdf_form_view->open_print_dialog();
}

// The claim of the selected row of the records browser, else its active claim.
std::optional<Json> MainWindow::selected_claim() const {
    // The browser can hold several claim tables, so they are searched in turn, and the first
    // selected row that yields a claim with an id wins. A table without a selection, or a selected
    // row that gives no id, is passed over.
    for (ClaimsTable* table : database_view->findChildren<ClaimsTable*>()) {
        QList<QTableWidgetItem*> items = table->actual_table->selectedItems();
        if (items.isEmpty()) continue;
        Json claim = table->claim_at_row(items.first()->row());
        if (!ClaimView(claim).id().isEmpty()) return claim;
    }
    if (database_view->active_record_id.isEmpty()) return std::nullopt;
    // The id may outlive its claim. When nothing is stored under it any more the result is empty,
    // and the callers ask the user to select a claim just as they do without a selection.
    return db.get_record(database_view->active_record_id);
}

void MainWindow::_on_field_focused(const QString& field_id, QWidget* widget) {
    last_focused_field_id = field_id;
    last_focused_widget = widget;
    QVariantMap info;
    // QVariant keeps the exact pointer type it was given. The widget goes in as a QObject*, so the
    // receiver has to take it out as that type and cast it back.
    info.insert(QStringLiteral("widget"), QVariant::fromValue<QObject*>(widget));
    side_panel->on_field_focused(field_id, info);
}

// Gives the panel's width to the left side when it folds and takes it back when it opens, with the
// sum unchanged. From 1100 and 500, folding remembers 500 and sets 1548 and 52; opening again has
// a total of 1600 and sets 1100 and 500.
void MainWindow::_on_panel_collapsed(bool collapsed) {
    QList<int> sizes = splitter->sizes();
    if (sizes.size() < 2) return;
    if (collapsed) {
        // A width of 80 or less is one at which the panel folds by itself. Remembering it would
        // make the next opening produce a panel that folds up again straight away.
        if (sizes[1] > 80) last_panel_width = sizes[1];
        splitter->setSizes({sizes[0] + sizes[1] - 52, 52});
    } else {
        int total = sizes[0] + sizes[1];
        splitter->setSizes({total - last_panel_width, last_panel_width});
    }
}

void MainWindow::fit_left_minimum() {
    QWidget* left = splitter->widget(0);
    QWidget* navigation = left->findChild<QFrame*>(QStringLiteral("navigation_row"));
    if (!navigation) return;
    const int needed = navigation->minimumSizeHint().width();
    const int total = splitter->width() - splitter->handleWidth();
    // A window too narrow for the row and an open panel (below the sizes the
    // program is made for) keeps the panel usable rather than the row whole.
    const int least_open_panel = 81;  // the panel folds itself up at 80 pixels
    // With a total of 1600 and 900 needed, 700 is left for the panel and the minimum becomes 900.
    // With a total of 950, only 50 would be left, which is below 81, so the minimum becomes 750
    // and the panel gets 200. At a total of 500 the floor of 400 applies.
    left->setMinimumWidth(total - needed >= least_open_panel ? needed : std::max(400, total - 200));
}

void MainWindow::keep_panel_at_a_quarter() {
    if (panel_width_chosen_ || side_panel->is_collapsed) return;
    // Not while the window is still being built at a size of no meaning: a
    // panel that narrow would fold itself up (the panel collapses at 80 pixels).
    const int total = splitter->width() - splitter->handleWidth();
    // The left side gets the total minus the panel's share, not three quarters worked out
    // separately, so nothing is lost in rounding: 1001 gives 751 and 250. The smallest total
    // accepted, 800, gives a panel of 200, well above the folding width.
    if (total >= 800) splitter->setSizes({total - total / 4, total / 4});
}

// The way out when nobody can be asked. Unlike closeEvent it shows no question: unsaved edits go
// into the draft, which offer_draft_recovery looks for at a later start.
void MainWindow::prepare_for_termination() {
    // Written whatever the timer's last round was; nothing when there are no unsaved edits.
    pdf_form_view->_write_draft();
    save_window_layout();
    settings.save();
}

// A false result from the question keeps the window open, with neither layout nor settings
// written. Otherwise the layout is read before the event is accepted, while the window still has
// its place and splitter sizes.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!pdf_form_view->maybe_save_changes()) {
        event->ignore();
        return;
    }
    save_window_layout();
    settings.save();
    event->accept();
}

// ---------------------------------------------------------------- everyday use

void MainWindow::install_shortcuts() {
    // One row of the table below: the keys, what they do and where they are made known. A row with
    // a null tip_target works without being mentioned in a tooltip.
    struct WindowShortcut {
        const char* keys;
        QWidget* owner;  // the shortcut is active while this widget is shown
        std::function<void()> action;
        QWidget* tip_target;
        QString tip;
    };
    // Rows for buttons call click() instead of the handler, so a disabled button also disables its
    // keys. Ctrl+Shift+C belongs to the form page and Ctrl+P to the browser page, so each works
    // only while its page is in view.
    const WindowShortcut shortcuts[] = {
        {"Ctrl+1", this, [this] { _nav_to_form(); }, tab1, QStringLiteral("Create New Record")},
        {"Ctrl+2", this, [this] { show_database_view(); }, tab2, QStringLiteral("Database")},
        {"Ctrl+N", this, [this] { new_patient_button->click(); }, new_patient_button, QStringLiteral("New Patient")},
        {"Ctrl+Shift+C", pdf_form_view, [this] { scrub_button->click(); }, scrub_button, QStringLiteral("Scrub Claim")},
        {"Ctrl+F", this, [this] { focus_patient_search(); }, database_view->patient_search,
         QStringLiteral("Find a patient by name, account number (box 26) or insured's ID (box 1a)")},
        {"Ctrl+L", this, [this] { focus_assistant_input(); }, side_panel->input_box, QStringLiteral("Ask the assistant")},
        {"Ctrl+P", database_view, [this] { _on_print_selected_claim(); }, nullptr, QString()},
    };
    for (const WindowShortcut& entry : shortcuts) {
        QKeySequence keys(QString::fromLatin1(entry.keys));
        auto* shortcut = new QShortcut(keys, entry.owner);
        // Also while a list pops up over the window (a code list open under a box):
        // that popup, not the window, is then the active one.
        shortcut->setContext(Qt::ApplicationShortcut);
        // The table is local to this method and gone when a key is pressed, so the action is
        // copied into the connection; a reference to entry would dangle.
        connect(shortcut, &QShortcut::activated, this, [this, action = entry.action] {
            if (!isActiveWindow() && !QApplication::activePopupWidget()) return;  // another window of the program
            if (QWidget* popup = QApplication::activePopupWidget()) {
                // From the event loop: the action may rebuild the form, and with it the list's own box.
                popup->close();
                QTimer::singleShot(0, this, action);
                return;
            }
            action();
        });
        // Adds the keys to the tip in the platform's own notation, for example "Database
        // (Ctrl+2)". The arrows do the same as the tabs and copy their tips after the loop, since
        // the tips don't exist before it.
        if (entry.tip_target)
            entry.tip_target->setToolTip(QStringLiteral("%1 (%2)").arg(entry.tip, keys.toString(QKeySequence::NativeText)));
    }
    back_arrow->setToolTip(tab1->toolTip());
    forward_arrow->setToolTip(tab2->toolTip());
}

// The page is switched first because a hidden field can't take the focus. When the browser is
// already in view it is not refreshed again. Selecting the old text lets the next typed letter
// replace it.
void MainWindow::focus_patient_search() {
    if (stacked_views->currentWidget() != database_view) show_database_view();
    database_view->patient_search->setFocus(Qt::ShortcutFocusReason);
    database_view->patient_search->selectAll();
}

QWidget* MainWindow::assistant_input() const { return side_panel->input_box; }

void MainWindow::focus_assistant_input() {
    // _toggle_collapse turns the state round rather than setting it, so without this test an open
    // panel would be folded and its input box hidden.
    if (side_panel->is_collapsed) side_panel->_toggle_collapse();
    side_panel->input_box->setFocus(Qt::ShortcutFocusReason);
}

// Shows the waiting notices and arranges for later ones to call this method again. exec runs an
// event loop of its own, so such a call can arrive while a box is still open; the flag sends it
// back, and the loop below shows its notice once that box is closed. Two boxes are therefore not
// stacked on each other.
void MainWindow::show_stored_file_notices() {
    QPointer<MainWindow> self(this);
    // Set before the notices are taken, so one that is recorded in between either is taken below
    // or brings a call of its own.
    stored_file_notices::set_on_record([self] {
        // Recorded in the middle of a read (maybe on a loader thread): told from the window's own loop.
        if (MainWindow* window = self.data())
            QMetaObject::invokeMethod(
                window, [self] { if (self) self->show_stored_file_notices(); }, Qt::QueuedConnection);
    });
    // A box already open takes up the notices recorded while it is shown, when it closes.
    if (showing_stored_file_notices_) return;
    showing_stored_file_notices_ = true;
    // Taken anew after each box, until a round brings nothing. Notices that came in together share
    // one box, with a blank line between them.
    for (std::vector<StoredFileNotice> notices = stored_file_notices::take_unshown(); !notices.empty();
         notices = stored_file_notices::take_unshown()) {
        QStringList paragraphs;
        for (const StoredFileNotice& notice : notices) paragraphs << notice.message_text();
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Stored File Problem"),
                        paragraphs.join(QStringLiteral("\n\n")), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // Lowered only after an empty round. A notice recorded on another thread after that round has
    // its call waiting in the event loop, where it runs after this method has returned and finds
    // the flag down.
    showing_stored_file_notices_ = false;
}

// There are three ways out: Restore loads the draft into the form, Discard deletes its file, and a
// box that ends without a click leaves the file as it is.
void MainWindow::offer_draft_recovery() {
    std::optional<FormDraft> draft = read_form_draft(pdf_form_view->draft_path());
    if (!draft) return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Unsaved Claim"),
                    QStringLiteral("Restore the claim you were typing when the program closed?"), QMessageBox::NoButton,
                    this);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(draft_description(*draft));
    // setTextFormat on the box is for the main text, while the description below it is a label of
    // its own. That label exists only after setInformativeText and is found by the name Qt gives
    // it; if the name is not found, the step is skipped.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    QAbstractButton* discard = box.addButton(QMessageBox::Discard);
    box.setDefaultButton(restore);
    console_line(QStringLiteral("Offering the claim left unsaved by an earlier run: %1").arg(pdf_form_view->draft_path()));
    box.exec();
    // Closed without an answer (the program was told to end meanwhile): the draft stays for next time.
    if (!box.clickedButton()) return;
    if (box.clickedButton() == discard) {
        // A draft that can't be deleted is reported on the console only. As its file is still
        // there, it may be offered again at the next start.
        if (!remove_form_draft(pdf_form_view->draft_path()))
            console_line(QStringLiteral("Error removing the unsaved claim draft: %1").arg(pdf_form_view->draft_path()));
        return;
    }
    restore_draft(*draft);
}

// Has three outcomes. A patient still stored gives the title of that patient and claim; the blank
// form gives a title from the typed values alone; an id that finds no patient gives a fixed
// sentence. A claim deleted since is simply left out of the title.
QString MainWindow::draft_description(const FormDraft& draft) {
    std::optional<Json> patient;
    if (draft.patient_id != BLANK_FORM_ID) patient = db.get_template(draft.patient_id);
    std::optional<Json> claim;
    if (patient && !draft.claim_id.isEmpty()) claim = db.get_record(draft.claim_id);
    QString what = patient ? claim_title(*patient, claim, draft.data)
                   : draft.patient_id == BLANK_FORM_ID ? claim_title(blank_patient(), std::nullopt, draft.data)
                                                       : QStringLiteral("A claim of a patient no longer stored");
    // The first 19 characters are the date and the time to the second; a fraction or zone after
    // them, such as ".123" or "+02:00", is cut off. A time of 14:30:00 is shown as "2:30 PM". Text
    // that can't be read as a date leaves this line out.
    QDateTime saved = QDateTime::fromString(draft.saved_at.left(19), Qt::ISODate);
    if (saved.isValid())
        what += QStringLiteral("\nLast kept at %1.").arg(saved.toString(QStringLiteral("h:mm AP 'on' MM/dd/yyyy")));
    return what;
}

// First brings the form to the claim the draft was typed on, then lays the typed values over it.
// The other order would lose them, because opening or starting a claim fills the form itself. A
// draft whose claim is gone but whose patient remains becomes a new claim of that patient.
void MainWindow::restore_draft(const FormDraft& draft) {
    std::optional<Json> patient;
    if (draft.patient_id != BLANK_FORM_ID) patient = db.get_template(draft.patient_id);
    std::optional<Json> claim;
    if (patient && !draft.claim_id.isEmpty()) {
        claim = db.get_record(draft.claim_id);
        // A claim that now belongs to another patient is not opened, since the typed values would
        // then be saved under the wrong one. They come back as a new claim of the draft's patient.
        if (claim && Database::owner_id(*claim) != draft.patient_id) claim.reset();
    }
    if (claim) {
        open_claim(*claim);
    } else if (patient) {
        new_claim(*patient);
    } else {
        // The blank form, or a patient deleted since: the values come back on the blank form.
        show_blank_form();
    }
    // Applied last, so that the typed values win over those of the stored claim or those new_claim
    // carried over from the patient's last one.
    pdf_form_view->apply_form_data(draft.data);
    pdf_form_view->adopt_draft();
    statusBar()->showMessage(QStringLiteral("Restored the unsaved claim; save it to keep it"));
}

void MainWindow::restore_window_layout() {
    std::optional<WindowLayout> layout =
        window_layout_from_entries(settings.get(QString::fromLatin1(WINDOW_SETTINGS_CATEGORY)));
    if (!layout) return;  // first run: maximised, default splitter
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    // A place off every screen (a monitor since removed) keeps the default: maximised.
    if (window_placement_on_screen(layout->geometry, screens)) {
        // The constructor has already asked for a maximised window, so this flag has to be taken
        // off here. Only that one bit is cleared, and other window states stay.
        if (!layout->maximized) setWindowState(windowState() & ~Qt::WindowMaximized);
        setGeometry(layout->geometry);
    }
    last_panel_width = layout->last_panel_width;
    if (!layout->splitter_sizes.isEmpty()) {
        splitter->setSizes(layout->splitter_sizes);
        // Remembered sizes count as a chosen width. Otherwise the first resize after the start
        // would set the panel back to a quarter of the window.
        panel_width_chosen_ = true;
    }
    // Comes after the width and sizes are restored, because folding works on both. A stored panel
    // size of 52 is not above 80, so _on_panel_collapsed keeps the restored last_panel_width for
    // the next opening.
    if (layout->panel_collapsed && !side_panel->is_collapsed) side_panel->_toggle_collapse();
}

// Only puts the entries into the settings; closeEvent and prepare_for_termination call
// settings.save right after it to write them out.
void MainWindow::save_window_layout() {
    WindowLayout layout;
    layout.maximized = isMaximized();
    QRect normal = normalGeometry();
    // While the window is maximised, geometry() covers the whole screen, so the size it would
    // return to is stored instead. If Qt has no valid normal geometry, the present one is used.
    layout.geometry = layout.maximized && normal.isValid() ? normal : geometry();
    layout.splitter_sizes = splitter->sizes();
    layout.panel_collapsed = side_panel->is_collapsed;
    layout.last_panel_width = last_panel_width;
    const QString category = QString::fromLatin1(WINDOW_SETTINGS_CATEGORY);
    for (const auto& [key, value] : window_layout_entries(layout)) settings.set(category, key, value);
}
