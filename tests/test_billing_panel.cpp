// The assistant side panel with real widgets, offscreen: its look at start,
// collapsing and the 80-pixel rule, sending with Return, the assistant made on
// the first message, code clicks into a real claim form (the split Box 21
// cells), the configuration lists and their dialogs, and reaching the reports.
//
// Set TESSALY_SCREENSHOT_DIR to a folder to also get PNG pictures of the panel.
#include "store/database.h"
#include "widgets/main_window.h"
#include "platform/settings.h"
#include "widgets/billing_panel.h"
#include "assistant/agent.h"
#include "widgets/pdf_form_view.h"
#include "test_support.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QGraphicsView>
#include <QtTest>
#include <memory>

using test_support::ModalScript;

namespace {

// Tests look fields up by these exact ids, so they must match the ids PDFFormView gives its
// widgets. Where an id differs, field() returns null and the test fails at its first check of that
// field.
const QString DX_A = QStringLiteral("page1_0_21_diagnosis_a");
const QString DX_B = QStringLiteral("page1_0_21_diagnosis_b");
const QString DX_L = QStringLiteral("page1_0_21_diagnosis_l");
const QString CPT_24D = QStringLiteral("page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs");
const QString MODIFIER_24D = QStringLiteral("page1_0_24d_1_procedures_services_or_supplies_modifier_box1");
const QString MEDICARE_BOX = QStringLiteral("page1_0_1_medicare");
const QString CARRIER_NAME = QStringLiteral("page1_0_header_carrier_name");

// The list of fields is empty, so the form's text inputs start blank. The tests depend on this
// when they expect an untouched neighbour cell or the carrier name to still be empty.
Json blank_patient() {
    return parse_json(R"({"id": "blank_cms1500", "name": "", "pdfPath": "CMS1500_form.pdf", "fields": []})").value;
}

}  // namespace

// Stands in for the desktop's opener of files.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, given as the string "open" in init(). Renaming
    // it still compiles, but the handler is then no longer found when the program runs.
    void open(const QUrl& url) { urls << url; }
};

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, and does
// so again for each data row. A slot whose name ends in _data only supplies the rows for the slot
// of the same name. The helpers stand above the private slots section so that they are not run as
// tests. Each test therefore starts with a new store, settings folder and panel, and nothing
// carries over except the opener, which init() empties.
class TestBillingPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<test_support::IsolatedHome> home;
    // Held by pointer so that every test gets new, empty folders: one for the Database, one for
    // the Settings and one the panel uses as its reference_dir.
    std::unique_ptr<QTemporaryDir> data_dir, settings_dir, reference_dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Settings> settings;
    // The splitter is the parent of the view and the panel and deletes them. The two raw pointers
    // below are thus valid only from init() until cleanup() resets the window.
    std::unique_ptr<QSplitter> window;  // form on the left, panel on the right, as in the main window
    PDFFormView* view = nullptr;
    BillingPanel* panel = nullptr;
    UrlRecorder opener;

    // Needed by tests that check keyboard focus or real geometry, since hasFocus() is true only in
    // the active window. A failed QVERIFY here marks the test as failed but leaves only this
    // helper, so the calling test still runs on.
    void show_window() {
        window->resize(1400, 800);
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // Loads the blank form and waits for its own first focus (the carrier name,
    // 100 ms later), which is not a field the user chose for codes.
    void load_form() {
        view->load_form(blank_patient());
        // Waiting for the delayed focus matters: if a test set its own focus earlier, the form's
        // timer could take it away again in the middle of the test.
        QTRY_VERIFY(field(CARRIER_NAME) && field(CARRIER_NAME)->hasFocus());
        QCOMPARE(panel->focused_field_name, QString());
    }
    void set_panel_width(int width) {
        // The two sizes add up to the window's width, so with a 1400-pixel window and a width of
        // 81 the form is asked to take 1319. Handling the pending events lets the panel react to
        // its new size before the caller checks it.
        window->setSizes({window->width() - width, width});
        QCoreApplication::processEvents();
    }
    // Returns null for an id the form does not have, or while no form is loaded, so callers check
    // the result before they use it.
    QWidget* field(const QString& id) {
        for (const auto& [fid, w] : view->field_widgets())
            if (fid == id) return w;
        return nullptr;
    }
    QString text_of(const QString& id) {
        auto* edit = qobject_cast<QLineEdit*>(field(id));
        // The marker text covers both a missing field and one that is not a line edit, such as a
        // check box. It differs from every value the tests expect, so the comparison fails with a
        // readable message instead of a crash on a null pointer.
        return edit ? edit->text() : QStringLiteral("<no line edit>");
    }
    // Relies on the chat never being empty: the panel puts its welcome message there at the start,
    // so there is a last entry even before anything is sent.
    ChatMessage* last_entry() { return panel->chat_messages().back(); }
    int entry_count() { return int(panel->chat_messages().size()); }
    // Replaces whatever is in the input box, then presses Return as a user would, so the panel's
    // own key handling does the sending. The key goes straight to the widget, which is why tests
    // that never show the window can use this too.
    void send(const QString& text) {
        panel->input_box->setPlainText(text);
        QTest::keyClick(panel->input_box, Qt::Key_Return);
    }
    // The user leaves the form for the panel before clicking a code, as with the mouse.
    void click_code(const QString& code, const QString& type) {
        // Moving the focus out of the form first proves that the panel remembers the last chosen
        // field and does not look for whichever widget has the focus at the time of the click.
        panel->input_box->setFocus();
        // A code link is a URL with the code type as its scheme, for example "icd10:E11.9" or
        // "cpt:99213". Emitting the signal skips finding the link on the screen; the modifier test
        // does that part with a real mouse click.
        emit last_entry()->browser->anchorClicked(QUrl(type + QLatin1Char(':') + code));
    }
    // Finds the row through its label's text and then looks for the button next to that label.
    // Labels on a hidden page do not count, so the Setup page must be showing, otherwise the
    // result is null. With two equal items the first one found wins.
    QPushButton* row_button(const QString& type, int row, const QString& text) {
        const QString item = panel->config_items(type).value(row);
        for (QLabel* label : panel->findChildren<QLabel*>(QStringLiteral("config_item_text")))
            if (label->text() == item && label->isVisibleTo(panel))
                for (QPushButton* button : label->parentWidget()->findChildren<QPushButton*>())
                    if (button->text() == text) return button;
        return nullptr;
    }
    // Answers a "Save Report" dialog with `target`, noting the folder it opened in.
    ModalScript::Step save_as(const QString& target, QString* started_in = nullptr) {
        // The step runs later, when the dialog is open, so the target is captured by value. The
        // variable behind started_in is only pointed to and must still exist at that time.
        return [target, started_in](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            // Read before the folder is changed below, as this is the folder the panel itself
            // chose.
            if (started_in) *started_in = dialog->directory().absolutePath();
            dialog->setDirectory(QFileInfo(target).absolutePath());
            dialog->setOption(QFileDialog::DontConfirmOverwrite);  // the replace question is the dialog's own
            // This is the object name of the name input in Qt's own file dialog, so the step works
            // only with that dialog and not with a native one.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(QFileInfo(target).fileName());
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        };
    }
    void save_screenshot(const QString& name) {
        // With the variable unset or empty no picture is taken. The result of saving is not
        // checked, so a folder that does not exist does not fail the test.
        const QString dir = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        if (!dir.isEmpty()) panel->grab().save(QDir(dir).filePath(name));
    }

private slots:
    void init() {
        // The home folder is set up first and dropped last in cleanup(), so the store, the
        // settings and the widgets are both built and destroyed while it is in place.
        home = std::make_unique<test_support::IsolatedHome>();
        data_dir = std::make_unique<QTemporaryDir>();
        settings_dir = std::make_unique<QTemporaryDir>();
        reference_dir = std::make_unique<QTemporaryDir>();
        db = std::make_unique<Database>(data_dir->path());
        settings = std::make_unique<Settings>(settings_dir->path());
        window = std::make_unique<QSplitter>(Qt::Horizontal);
        // Without this the splitter could fold a pane away to nothing, and the tests of the
        // panel's narrow widths need it to stay at the width they set.
        window->setChildrenCollapsible(false);
        view = new PDFFormView(*db, *settings, window.get());
        view->setMinimumWidth(400);
        panel = new BillingPanel(window.get());
        // Must be set before the first message, because the assistant is made only then and the
        // panel needs the folder for it.
        panel->reference_dir = reference_dir->path();
        window->addWidget(view);
        window->addWidget(panel);
        // 900 and 500 add up to the 1400 pixels that show_window() gives the window later.
        window->setSizes({900, 500});
        panel->set_database(db.get());
        panel->set_settings(settings.get());
        panel->set_form_view(view);
        // Passes on only the field's id. The panel thereby learns of focus changes in the form
        // without the form knowing the panel. The connection ends when either of the two is
        // deleted.
        connect(view, &PDFFormView::field_focused, panel,
                [this](const QString& id, QWidget*) { panel->on_field_focused(id); });
        // The recorder lives as long as the whole test class, so URLs from the test before must be
        // dropped here.
        opener.urls.clear();
        // From here on file URLs opened through QDesktopServices land in the recorder, so no PDF
        // viewer starts on the machine and the tests can check what would have been opened.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    }
    void cleanup() {
        // The handler is registered for the whole process, so it is taken back before anything
        // else is torn down.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The widgets go first because they were given the store and the settings by reference or
        // pointer. The folders go after the objects that keep their files in them.
        window.reset();
        settings.reset();
        db.reset();
        reference_dir.reset();
        settings_dir.reset();
        data_dir.reset();
        home.reset();
    }

    void starts_expanded_with_the_welcome_message() {
        show_window();
        QCOMPARE(entry_count(), 1);
        ChatMessage* welcome = last_entry();
        QVERIFY(!welcome->is_user);
        // text() gives the message's Markdown source, asterisks included. The check on the
        // browser's plain text further down sees the rendered form, where the same title has lost
        // them.
        QVERIFY(welcome->text().startsWith(QStringLiteral("**CMS-1500 AI Assistant**\n\nI can help you with:\n")));
        QVERIFY(welcome->text().contains(QStringLiteral("• **Generate reports** - Click the Reports button above\n")));
        QVERIFY(welcome->text().endsWith(QStringLiteral("\n\nJust type your question below!")));
        QVERIFY(welcome->browser->toPlainText().startsWith(QStringLiteral("CMS-1500 AI Assistant\n")));
        // The whole welcome text shows without scroll bars.
        QVERIFY(welcome->browser->height() >= int(welcome->browser->document()->size().height()));

        QCOMPARE(panel->collapse_button->text(), QStringLiteral("▸"));
        QCOMPARE(panel->collapse_button->size(), QSize(36, 36));
        QCOMPARE(panel->collapse_button->parentWidget()->height(), 48);
        QCOMPARE(panel->title_label->text(), QStringLiteral("Tessaly + AI Agent"));
        QCOMPARE(panel->tab_bar->height(), 44);
        QCOMPARE(panel->agent_tab_button->text(), QStringLiteral("AI Agent"));
        QCOMPARE(panel->setup_tab_button->text(), QStringLiteral("Setup"));
        // At the start neither tab is marked although the assistant page is showing. A tab becomes
        // checked only once it is clicked, and from then on exactly one of the two is.
        QVERIFY(!panel->agent_tab_button->isChecked());
        QVERIFY(!panel->setup_tab_button->isChecked());
        QCOMPARE(panel->pages->currentIndex(), 0);
        QVERIFY(!panel->ribbon->isVisible());
        // 52 pixels is also the maximum width of the collapsed panel, so the splitter can bring
        // the panel down to the width of its ribbon but no further.
        QCOMPARE(panel->minimumWidth(), 52);
        QCOMPARE(panel->input_box->height(), 80);
        QCOMPARE(panel->input_box->placeholderText(), QStringLiteral("Ask about billing, coding, or generate reports"));
        QCOMPARE(panel->send_button->size(), QSize(36, 36));
        // The assistant is made with the first message, so opening the panel does not wait for it.
        QVERIFY(panel->agent == nullptr);
        save_screenshot(QStringLiteral("panel_expanded.png"));
        // The configuration page costs nothing at start: it is built when first shown.
        QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("config_page")));

        QTest::mouseClick(panel->setup_tab_button, Qt::LeftButton);
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("config_page")));
        QCOMPARE(panel->pages->currentIndex(), 1);
        QVERIFY(panel->setup_tab_button->isChecked());
        QVERIFY(!panel->agent_tab_button->isChecked());
        save_screenshot(QStringLiteral("panel_setup.png"));
        QTest::mouseClick(panel->agent_tab_button, Qt::LeftButton);
        QCOMPARE(panel->pages->currentIndex(), 0);
        QVERIFY(panel->agent_tab_button->isChecked());
        QVERIFY(!panel->setup_tab_button->isChecked());
    }

    void button_and_ribbon_collapse_and_expand() {
        show_window();
        // The signal carries one bool: true when the panel wants to be collapsed, false when it
        // wants to be expanded.
        QSignalSpy spy(panel, &BillingPanel::panel_collapsed);
        QTest::mouseClick(panel->collapse_button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(panel->is_collapsed);
        QCOMPARE(panel->maximumWidth(), 52);
        QCOMPARE(panel->collapse_button->text(), QStringLiteral("◂"));
        QVERIFY(panel->ribbon->isVisible());
        QVERIFY(!panel->tab_bar->isVisible());
        QVERIFY(!panel->pages->isVisible());
        QVERIFY(!panel->title_label->isVisible());
        QCOMPARE(panel->ribbon_label->text(), QStringLiteral("TESSALY + AI AGENT"));
        QCOMPARE(panel->ribbon_label->cursor().shape(), Qt::PointingHandCursor);
        // The new maximum width reaches the splitter's layout through posted events, so the actual
        // width can be checked only after they are handled.
        QCoreApplication::processEvents();
        QVERIFY(panel->width() <= 52);
        save_screenshot(QStringLiteral("panel_collapsed.png"));

        QTest::mouseClick(panel->ribbon_label, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QVERIFY(!panel->is_collapsed);
        // QWIDGETSIZE_MAX lifts the limit of 52. If the limit stayed, the panel would look
        // expanded but could not be made wider.
        QCOMPARE(panel->maximumWidth(), QWIDGETSIZE_MAX);
        QCOMPARE(panel->collapse_button->text(), QStringLiteral("▸"));
        QVERIFY(!panel->ribbon->isVisible());
        QVERIFY(panel->pages->isVisible());
    }

    void narrowing_to_80_pixels_shows_the_ribbon_without_the_signal() {
        show_window();
        QSignalSpy spy(panel, &BillingPanel::panel_collapsed);
        // 81 and 80 are the two sides of the limit: at 81 the panel is still expanded, at 80 it
        // already shows the ribbon.
        set_panel_width(81);
        QCOMPARE(panel->width(), 81);
        QVERIFY(!panel->is_collapsed);
        set_panel_width(80);
        QCOMPARE(panel->width(), 80);
        QVERIFY(panel->is_collapsed);
        QVERIFY(panel->ribbon->isVisible());
        QVERIFY(!panel->pages->isVisible());
        QCOMPARE(panel->collapse_button->text(), QStringLiteral("◂"));
        // A change of width alone sends nothing; the signal is kept for clicks on the button or
        // the ribbon. Whoever listens to it thus does not answer a splitter drag with a resize of
        // its own.
        QCOMPARE(spy.count(), 0);
        // Wider again: the expanded look comes back, still without the signal.
        set_panel_width(120);
        QVERIFY(!panel->is_collapsed);
        QVERIFY(panel->pages->isVisible());
        QCOMPARE(spy.count(), 0);
        // Narrow once more and click the ribbon: the panel asks to be expanded.
        set_panel_width(70);
        QVERIFY(panel->is_collapsed);
        // The click lands on the free part of the ribbon and not on its label, so the whole strip
        // has to react and not just the text.
        QTest::mouseClick(panel->ribbon, Qt::LeftButton, {}, QPoint(26, 300));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        // Nothing in this fixture resizes the splitter when the signal comes, so the panel has to
        // change its state itself and cannot wait to be made wider.
        QVERIFY(!panel->is_collapsed);
    }

    void return_sends_and_shift_return_breaks_the_line() {
        show_window();
        panel->input_box->setFocus();
        QTest::keyClicks(panel->input_box, QStringLiteral("hello"));
        QTest::keyClick(panel->input_box, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(panel->input_box, QStringLiteral("there"));
        // Qt reports the keypad key as Key_Enter and the main one as Key_Return. Only the latter
        // sends; the keypad key adds the line break seen at the end of the text below.
        QTest::keyClick(panel->input_box, Qt::Key_Enter, Qt::KeypadModifier);  // keypad Enter does not send
        QCOMPARE(entry_count(), 1);
        QCOMPARE(panel->input_box->toPlainText(), QStringLiteral("hello\nthere\n"));

        QTest::keyClick(panel->input_box, Qt::Key_Return);
        QVERIFY(panel->input_box->toPlainText().isEmpty());
        std::vector<ChatMessage*> entries = panel->chat_messages();
        // Welcome, message, answer: the prebuilt code databases need no preparing.
        QCOMPARE(int(entries.size()), 3);
        QVERIFY(entries[1]->is_user);
        // The sent message is trimmed: the line break at the end is gone, while the one between
        // the words stays.
        QCOMPARE(entries[1]->text(), QStringLiteral("hello\nthere"));
        QVERIFY(entries[2]->text().startsWith(QStringLiteral("Hello! I'm your Tessaly Assistant.")));
        QVERIFY(panel->agent != nullptr);
        // A busy cursor left behind would stay over the whole program, since an override cursor
        // lasts until it is restored.
        QVERIFY(QApplication::overrideCursor() == nullptr);  // the busy cursor is gone

        // Only blanks: nothing is sent.
        send(QStringLiteral("   \n  "));
        QCOMPARE(entry_count(), 3);
        send(QStringLiteral("tips"));
        // Each message adds two entries, the user's and the answer, so three becomes five. The
        // blank message before it added none.
        QCOMPARE(entry_count(), 5);
        QVERIFY(last_entry()->text().startsWith(QStringLiteral("**CMS-1500 Best Practices**")));

        // An assistant entry is scrolled so that its top stays in view.
        QTRY_COMPARE(panel->chat_scroll->verticalScrollBar()->value(),
                     std::min(last_entry()->y() - 10, panel->chat_scroll->verticalScrollBar()->maximum()));
    }

    void the_assistant_gets_the_store_when_it_comes() {
        // Taking the store away before the first message means that the assistant is made without
        // one.
        panel->set_database(nullptr);
        send(QStringLiteral("how many claims"));
        QVERIFY(last_entry()->text().startsWith(QStringLiteral("**Database Not Connected**")));
        // The assistant already exists by now, so the panel must pass the store on to it. Keeping
        // the pointer only for the making of a new assistant would leave the next answer at
        // "Database Not Connected".
        panel->set_database(db.get());  // handed on to the existing assistant
        send(QStringLiteral("how many claims"));
        QVERIFY(last_entry()->text().startsWith(QStringLiteral("**Claims Database Statistics**")));
    }

    void a_failing_assistant_gives_an_error_entry() {
        // An ordinary file stands where the panel expects a folder. Nothing can be created or read
        // below it, so the assistant cannot be made.
        QVERIFY(test_support::write_file(QDir(reference_dir->path()).filePath("not_a_folder"), "x"));
        panel->reference_dir = QDir(reference_dir->path()).filePath("not_a_folder");
        send(QStringLiteral("What is E11.9?"));
        QVERIFY(last_entry()->text().startsWith(QStringLiteral("Error: ")));
        QVERIFY(!last_entry()->is_user);
        // A failed start leaves no half-made assistant behind, and the null pointer is what makes
        // the next message try again.
        QVERIFY(panel->agent == nullptr);
        // The input is cleared on failure too; the question itself stays readable as an entry in
        // the chat.
        QVERIFY(panel->input_box->toPlainText().isEmpty());
        // The chat stays usable: once the folder is right, the next message is answered.
        panel->reference_dir = reference_dir->path();
        send(QStringLiteral("hi"));
        QVERIFY(last_entry()->text().startsWith(QStringLiteral("Hello!")));
    }

    void typed_markup_in_an_answer_shows_literally() {
        // The general answer repeats the question as typed.
        const QString typed = QStringLiteral("<i>qwzx</i> & <a href=\"x\">y</a>");
        send(typed);
        QTextBrowser* answer = last_entry()->browser;
        // If the tags were taken as markup, the plain text would read "qwzx & y" and the typed
        // string would not be found. On failure the whole answer is printed.
        QVERIFY2(answer->toPlainText().contains(typed), qPrintable(answer->toPlainText()));
        QVERIFY(!answer->toHtml().contains(QStringLiteral("<i>")));
        QVERIFY(!answer->toHtml().contains(QStringLiteral("<a ")));
    }

    void code_clicks_go_into_the_focused_field_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("code");
        // A pair with nothing after the equals sign expects that field to be empty. The first row
        // uses this to check that no part of the code spills over into diagnosis B.
        QTest::addColumn<QStringList>("written");  // id=value pairs
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus_after");
        // Box 21 has one input per diagnosis: the code goes in whole, with its dot.
        QTest::newRow("E11.9 into diagnosis A") << DX_A << "E11.9" << QStringList{DX_A + "=E11.9", DX_B + "="}
                                                << "✓ Inserted **E11.9** into **Box 21 (Diagnosis or Nature of Illness or Injury)**" << DX_A;
        QTest::newRow("into diagnosis L") << DX_L << "M54.50" << QStringList{DX_L + "=M54.50"}
                                          << "✓ Inserted **M54.50** into **Box 21 (Diagnosis or Nature of Illness or Injury)**" << DX_L;
        // A diagnosis code clicked while a procedure field is chosen goes in all the same: the
        // panel does not match the type of the code to the box.
        QTest::newRow("E11.9 into box 24 whole") << CPT_24D << "E11.9" << QStringList{CPT_24D + "=E11.9"}
                                                 << "✓ Inserted **E11.9** into **Box 24D, line 1 (Procedures, Services, or Supplies)**" << CPT_24D;
        QTest::newRow("I10 into diagnosis A whole") << DX_A << "I10" << QStringList{DX_A + "=I10"}
                                                << "✓ Inserted **I10** into **Box 21 (Diagnosis or Nature of Illness or Injury)**" << DX_A;
    }
    void code_clicks_go_into_the_focused_field() {
        QFETCH(QString, focused);
        QFETCH(QString, code);
        QFETCH(QStringList, written);
        QFETCH(QString, message);
        QFETCH(QString, focus_after);
        show_window();
        load_form();
        QVERIFY(field(focused));
        // The mouse reason marks this as the user's own choice, in contrast to the form's first
        // focus, which load_form() has just shown to be ignored.
        field(focused)->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(panel->focused_field_name, focused);

        click_code(code, QStringLiteral("icd10"));
        for (const QString& pair : written) {
            // Splits at the first equals sign, so "id=E11.9" gives the id and "E11.9", and "id="
            // gives the id and an empty text.
            const int eq = pair.indexOf('=');
            QCOMPARE(text_of(pair.left(eq)), pair.mid(eq + 1));
        }
        QCOMPARE(last_entry()->text(), message);
        // The focus goes back to the form, and Tab continues from there.
        QTRY_VERIFY(field(focus_after)->hasFocus());
        QCOMPARE(panel->focused_field_name, focus_after);
        const auto& order = view->tab_order_widgets();
        // The form keeps its own index for Tab besides the widget focus, and the two must agree.
        // With an index left on another field, the next Tab would jump away from the field just
        // filled.
        QCOMPARE(view->current_tab_index(), int(std::find(order.begin(), order.end(), field(focus_after)) - order.begin()));
    }

    void clicking_a_modifier_link_inserts_the_modifier() {
        show_window();
        load_form();
        field(MODIFIER_24D)->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(panel->focused_field_name, MODIFIER_24D);
        // The message goes straight into the chat without asking the assistant, so the text to
        // click on is known exactly.
        ChatMessage* entry = panel->_add_ai_message(QStringLiteral("Bill **99213-25** for the visit"), false);
        QTest::qWait(150);  // laid out and scrolled into view
        QTextBrowser* browser = entry->browser;
        // In "-25" an offset of 2 lies between the 2 and the 5. The click thus falls inside the
        // modifier's own link and not on its edge or on the procedure code before it.
        const int at = browser->toPlainText().indexOf(QStringLiteral("-25")) + 2;
        QTextCursor cursor(browser->document());
        cursor.setPosition(at);
        // cursorRect() answers in viewport coordinates, which is why the click below goes to the
        // viewport and not to the browser.
        const QPoint point = browser->cursorRect(cursor).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, point);
        // The procedure code and its modifier are separate links, so only "25" arrives and not
        // "99213-25".
        QCOMPARE(text_of(MODIFIER_24D), QStringLiteral("25"));
        QCOMPARE(last_entry()->text(), QStringLiteral("✓ Inserted **25** into **Box 24D, line 1 (Procedures, Services, or Supplies)**"));
    }

    void code_clicks_that_cannot_be_placed() {
        show_window();
        const QString hint = QStringLiteral("💡 Click on a field in the form first, then click on **E11.9** to insert it.");
        // No form view.
        panel->set_form_view(nullptr);
        // The panel knows a field name here but has no form to write to, and it must answer with
        // the hint instead of using the null view.
        panel->on_field_focused(CPT_24D);
        click_code(QStringLiteral("E11.9"), QStringLiteral("icd10"));
        QCOMPARE(last_entry()->text(), hint);
        // No field focused yet.
        panel->set_form_view(view);
        load_form();
        panel->focused_field_name.clear();
        click_code(QStringLiteral("E11.9"), QStringLiteral("icd10"));
        QCOMPARE(last_entry()->text(), hint);
        // A field the form does not have.
        panel->on_field_focused(QStringLiteral("page1_0_no_such_field"));
        click_code(QStringLiteral("99213"), QStringLiteral("cpt"));
        QCOMPARE(last_entry()->text(),
                 QStringLiteral("⚠️ Could not find field **page1_0_no_such_field** to insert the code."));
        // A check box takes no code: nothing changes and nothing is said.
        panel->on_field_focused(MEDICARE_BOX);
        // This case adds no entry at all, so the number of entries is compared instead of the last
        // message, which would still be the one from the case before.
        const int before = entry_count();
        auto* box = qobject_cast<QPushButton*>(field(MEDICARE_BOX));
        QVERIFY(box);
        click_code(QStringLiteral("99213"), QStringLiteral("cpt"));
        QCOMPARE(entry_count(), before);
        // The check box is a push button, so a code could end up as its caption. Both the caption
        // and the checked state must stay as they were.
        QCOMPARE(box->text(), QString());
        QVERIFY(!box->isChecked());
    }

    void configuration_lists_start_with_their_items() {
        const QStringList carc = panel->config_items(QStringLiteral("carc"));
        // The tests that add and delete items build on this number: with 39 items at the start, a
        // new one gets row 39, counted from zero.
        QCOMPARE(carc.size(), 39);
        QCOMPARE(carc.first(), QStringLiteral("CO-4 - Modifier Issue"));
        QCOMPARE(carc.at(20), QStringLiteral("CO-109 - Not Covered by Plan"));
        QCOMPARE(carc.last(), QStringLiteral("OA-23 - Claim Impact Forward"));
        QCOMPARE(panel->config_items(QStringLiteral("payer")).size(), 7);
        QCOMPARE(panel->config_items(QStringLiteral("payer")).last(), QStringLiteral("Humana - Payer ID: 00007"));
        QCOMPARE(panel->config_items(QStringLiteral("facility")),
                 (QStringList{"Main Clinic - 123 Main St", "North Office - 456 North Ave", "Surgery Center - 789 Medical Blvd"}));
        QCOMPARE(panel->config_items(QStringLiteral("pos")).at(4), QStringLiteral("23 - Emergency Room"));
        QCOMPARE(panel->config_items(QStringLiteral("status")).size(), 11);
        // Provider entries are checked for their form only, "Dr. name - NPI: ten digits", so the
        // names themselves can change without breaking the test.
        const QRegularExpression doctor(QStringLiteral(R"(^Dr\. .+ - NPI: \d{10}$)"));
        QCOMPARE(panel->config_items(QStringLiteral("provider")).size(), 3);
        QCOMPARE(panel->config_items(QStringLiteral("referring")).size(), 2);
        for (const QString& type : {QStringLiteral("provider"), QStringLiteral("referring")})
            for (const QString& item : panel->config_items(type)) QVERIFY2(doctor.match(item).hasMatch(), qPrintable(item));
    }

    void add_dialogs_by_type_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("carc") << "carc" << "Add CARC" << "Enter CARC code and description (e.g., CO-999 - Description):";
        QTest::newRow("provider") << "provider" << "Add Provider"
                                  << "Enter provider name and NPI (e.g., Dr. Name - NPI: 1234567890):";
        QTest::newRow("payer") << "payer" << "Add Payer" << "Enter payer name and ID (e.g., Insurance Co - Payer ID: 12345):";
        QTest::newRow("facility") << "facility" << "Add Facility" << "Enter facility name and address:";
        QTest::newRow("referring") << "referring" << "Add Referring Provider" << "Enter provider name and NPI:";
        QTest::newRow("pos") << "pos" << "Add Place of Service" << "Enter POS code and description (e.g., 99 - Description):";
        QTest::newRow("status") << "status" << "Add Claim Status" << "Enter new claim status (e.g., Pending Review):";
        // A type the panel does not know must still open a dialog, with general wording.
        QTest::newRow("any other") << "other" << "Add Item" << "Enter item:";
    }
    void add_dialogs_by_type() {
        QFETCH(QString, type);
        QFETCH(QString, prompt);
        const QStringList before = panel->config_items(type);
        QString seen_prompt;
        // The script must be ready before the dialog opens, because _add_config_item() returns
        // only when the dialog has been closed.
        ModalScript script;
        script.then([&](QWidget* modal) {
            auto* input = qobject_cast<QInputDialog*>(modal);
            QVERIFY(input);
            seen_prompt = input->labelText();
            input->reject();
        });
        panel->_add_config_item(type);
        // QTEST compares with the "title" column of the current row. If no dialog came up,
        // value(0) gives an empty string and the test fails without reading past the end of the
        // log.
        QTEST(script.log().value(0), "title");
        QCOMPARE(seen_prompt, prompt);
        QCOMPARE(panel->config_items(type), before);
    }

    void items_are_added_edited_and_deleted() {
        show_window();
        QTest::mouseClick(panel->setup_tab_button, Qt::LeftButton);
        // The markup characters check that item texts are taken literally: the list, the message
        // and the row's label must all show them as typed. row_button() also depends on this,
        // since it compares the label's text with the item.
        const QString added = QStringLiteral("CO-999 - Test <b>bold</b> & more");
        {
            ModalScript script;
            script.then([&](QWidget* modal) {
                auto* input = qobject_cast<QInputDialog*>(modal);
                // The blanks on both sides must be gone from the stored item, which is compared
                // with the bare text below.
                input->setTextValue(QStringLiteral("  ") + added + QStringLiteral("  "));
                input->accept();
            }).click("OK");
            panel->findChild<QPushButton*>(QStringLiteral("add_carc"))->click();
            // The log has one line per dialog: the title alone for an input dialog, the title and
            // the text for a message box.
            QCOMPARE(script.log(), (QStringList{"Add CARC", "Added | Added: " + added}));
        }
        QCOMPARE(panel->config_items(QStringLiteral("carc")).size(), 40);
        QCOMPARE(panel->config_items(QStringLiteral("carc")).last(), added);
        {
            // Blank text or Cancel changes nothing.
            ModalScript script;
            script.then([](QWidget* modal) {
                auto* input = qobject_cast<QInputDialog*>(modal);
                input->setTextValue(QStringLiteral("   "));
                input->accept();
            });
            row_button(QStringLiteral("carc"), 39, QStringLiteral("Edit"))->click();
            // A single line in the log means that no "Updated" message followed the blank text.
            QCOMPARE(script.log(), QStringList{"Edit"});
        }
        QCOMPARE(panel->config_items(QStringLiteral("carc")).last(), added);
        const QString edited = QStringLiteral("CO-998 - Edited");
        {
            QString prefilled, prompt;
            ModalScript script;
            script.then([&](QWidget* modal) {
                auto* input = qobject_cast<QInputDialog*>(modal);
                prefilled = input->textValue();
                prompt = input->labelText();
                input->setTextValue(edited);
                input->accept();
            }).click("OK");
            // The button is looked up again through the item's current text, so the test does not
            // hold on to a button from a row that may have been replaced.
            row_button(QStringLiteral("carc"), 39, QStringLiteral("Edit"))->click();
            QCOMPARE(prefilled, added);
            QCOMPARE(prompt, QStringLiteral("Edit CARC:"));
            QCOMPARE(script.log(), (QStringList{"Edit", "Updated | Updated to: " + edited}));
        }
        QCOMPARE(panel->config_items(QStringLiteral("carc")).last(), edited);
        {
            bool no_is_default = false;
            ModalScript script;
            script.then([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                // With No as the default, pressing Return in the question does not delete the
                // item.
                no_is_default = box->defaultButton() == box->button(QMessageBox::No);
                ModalScript::click_button(modal, QStringLiteral("No"));
            });
            row_button(QStringLiteral("carc"), 39, QStringLiteral("✕"))->click();
            QVERIFY(no_is_default);
            QCOMPARE(script.log(), QStringList{"Confirm Delete | Are you sure you want to delete:\n\n" + edited + "?"});
        }
        QCOMPARE(panel->config_items(QStringLiteral("carc")).size(), 40);
        {
            ModalScript script;
            script.click("Yes").click("OK");
            row_button(QStringLiteral("carc"), 39, QStringLiteral("✕"))->click();
            QCOMPARE(script.log().value(1), "Deleted | Deleted: " + edited);
        }
        QCOMPARE(panel->config_items(QStringLiteral("carc")).size(), 39);
        QCOMPARE(panel->config_items(QStringLiteral("carc")).last(), QStringLiteral("OA-23 - Claim Impact Forward"));
    }

    // Every dark-red gradient button of the panel, its report actions and its
    // reports list carries the drop shadow of the program's primary buttons.
    void primary_buttons_have_a_drop_shadow() {
        show_window();
        auto has_shadow = [](QWidget* button) {
            return qobject_cast<QGraphicsDropShadowEffect*>(button->graphicsEffect()) != nullptr;
        };
        QList<QPushButton*> primary{panel->collapse_button, panel->send_button};
        QTest::mouseClick(panel->setup_tab_button, Qt::LeftButton);  // the configuration page is built when first shown
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            if (button->text() == QLatin1String("+ Add")) primary << button;
        // Nine is the collapse button, the send button and one "+ Add" for each of the seven
        // lists: CARC, provider, payer, facility, referring, place of service and status.
        QCOMPARE(primary.size(), 9);
        ChatMessage* entry = panel->_add_ai_message(QStringLiteral("**Report Generated!**"), false);
        const QString pdf = QDir(home->home.path()).filePath(QStringLiteral("r.pdf"));
        QVERIFY(test_support::write_file(pdf, "%PDF-1.4"));
        // The View and Download buttons belong to entries with a report, so the path is set before
        // the two pointers are used.
        entry->set_report_path(pdf);
        primary << entry->view_button << entry->download_button;
        for (QPushButton* button : primary) QVERIFY2(has_shadow(button), qPrintable(button->text()));
        // The grey row buttons and the tab buttons are not primary buttons.
        QVERIFY(!has_shadow(panel->agent_tab_button));
        // row_button() finds only rows that are visible in the panel, so the Setup page is
        // selected again after the chat entry was added.
        QTest::mouseClick(panel->setup_tab_button, Qt::LeftButton);
        QPushButton* edit = row_button(QStringLiteral("carc"), 0, QStringLiteral("Edit"));
        QVERIFY(edit);
        QVERIFY(!has_shadow(edit));

        QStringList shadowed;
        ModalScript script;
        script.then([&](QWidget* modal) {
            for (QPushButton* button : modal->findChildren<QPushButton*>())
                if (has_shadow(button)) shadowed << button->text();
            ModalScript::click_button(modal, QStringLiteral("Close"));
        });
        panel->reports_button->click();
        // The exact list also proves that "Close" has no shadow.
        QCOMPARE(shadowed, (QStringList{"Open", "Download"}));
    }

    void an_answer_with_a_report_offers_view_and_download() {
        JsonObject p;
        p.set("name", "Doe, Jane");
        Json patient(p);
        // The store writes the new id into the object it is given, and the claim below reads it
        // from there. The patient must therefore be added before the claim is put together.
        QVERIFY(db->add_template(patient));
        JsonObject c;
        c.set("name", "Doe, Jane");
        c.set("templateId", patient["id"].to_string());
        c.set("data", Json(JsonObject()));
        Json claim(c);
        QVERIFY(db->add_record(claim));
        show_window();

        send(QStringLiteral("hi"));
        QVERIFY(last_entry()->view_button == nullptr);  // no report, no actions

        send(QStringLiteral("Generate a statistics report"));
        ChatMessage* answer = last_entry();
        const QString report = answer->report_path();
        // On failure the answer's text is printed, which tells why no report was made.
        QVERIFY2(QFileInfo::exists(report), qPrintable(answer->text()));
        QVERIFY(report.startsWith(QDir::homePath()));
        QVERIFY(answer->view_button && answer->download_button);
        QTRY_VERIFY(answer->view_button->isVisible() && answer->download_button->isVisible());
        // This entry is here for the picture, to show the different kinds of codes below the
        // report. The checks that follow still use the answer saved earlier, which is no longer
        // the last entry.
        panel->_add_ai_message(QStringLiteral("Try **E11.9**, **99213-25**, J1234 or S02.0XXA"), false);
        QTest::qWait(150);
        save_screenshot(QStringLiteral("panel_report_answer.png"));
        QCOMPARE(answer->view_button->text(), QStringLiteral("View"));
        QCOMPARE(answer->download_button->text(), QStringLiteral("Download"));
        // The whole answer and its actions fit in the entry.
        QVERIFY(answer->download_button->geometry().bottom() <= answer->height());

        answer->view_button->click();
        QCOMPARE(opener.urls, QList<QUrl>{QUrl::fromLocalFile(report)});

        // The blank in the file name checks that the path reaches the copy and the message
        // unchanged.
        const QString target = QDir(home->home.path()).filePath(QStringLiteral("copies/my report.pdf"));
        QDir().mkpath(QFileInfo(target).absolutePath());
        {
            ModalScript script;
            script.then(save_as(target)).click("OK");
            answer->download_button->click();
            QCOMPARE(script.log(), (QStringList{"Save Report", "Report Saved | Report saved to:\n" + target}));
        }
        QCOMPARE(test_support::read_file(target), test_support::read_file(report));

        // A report removed in the meantime is reported, not opened.
        QVERIFY(QFile::remove(report));
        {
            ModalScript script;
            script.click("OK");
            answer->view_button->click();
            QCOMPARE(script.log(), QStringList{"Report Error | The report file no longer exists:\n" + report});
        }
        // Still one URL, from the first click: the missing file was not passed to the desktop.
        QCOMPARE(opener.urls.size(), 1);
    }

    // "Download" opens where reports were saved last (Documents at first, not
    // Downloads), and a copy that cannot be written whole keeps the old file and says why.
    void a_report_copy_starts_in_its_last_folder_and_is_written_whole() {
        show_window();
        send(QStringLiteral("Generate a statistics report"));
        ChatMessage* answer = last_entry();
        QVERIFY2(QFileInfo::exists(answer->report_path()), qPrintable(answer->text()));
        const QDir home_dir(home->home.path());
        // Both Downloads and Documents exist, so starting in Documents is the panel's choice and
        // not what is left when the other folder is missing.
        QVERIFY(home_dir.mkpath("Downloads") && home_dir.mkpath("Documents") && home_dir.mkpath("reports kept"));
        const QString target = home_dir.filePath("reports kept/statistics.pdf");

        QString started_in;
        {
            ModalScript script;
            script.then(save_as(target, &started_in)).click("OK");
            answer->download_button->click();
            QCOMPARE(script.log(), (QStringList{"Save Report", "Report Saved | Report saved to:\n" + target}));
        }
        QCOMPARE(started_in, home_dir.filePath("Documents"));
        // A second Settings object reads the folder anew, which proves that the choice was written
        // to disk and not only kept in memory. The folder is stored, not the file.
        QCOMPARE(Settings(settings_dir->path()).get("folders", "reports").to_string(), home_dir.filePath("reports kept"));

        const QByteArray old_copy(2000, 'r');
        // Puts known content in place of the first copy, so any change made by the failed save
        // shows up.
        QVERIFY(test_support::write_file(target, old_copy));
        {
            ModalScript script;
            script.then(save_as(target, &started_in)).click("OK");
            // Lasts to the end of the block and covers only the second save. It is gone before the
            // files are read back below.
            test_support::FullDisk full;
            answer->download_button->click();
            QCOMPARE(script.log().size(), 2);
            // The message must go on after the colon and line break with the reason. That part
            // comes from the system and differs between platforms, so only its presence is
            // checked.
            QVERIFY2(script.log()[1].startsWith("Report Error | The report could not be saved to " + target + ":\n") &&
                         script.log()[1].length() > ("Report Error | The report could not be saved to " + target + ":\n").length(),
                     qPrintable(script.log()[1]));
        }
        // The second dialog opens in the folder used by the first save.
        QCOMPARE(started_in, home_dir.filePath("reports kept"));
        QCOMPARE(test_support::read_file(target), old_copy);
        // Hidden files are listed as well, so a temporary file left by the failed copy would be
        // noticed.
        QCOMPARE(QDir(home_dir.filePath("reports kept")).entryList(QDir::Files | QDir::Hidden), QStringList{"statistics.pdf"});
    }

    void the_reports_button_lists_the_reports_newest_first() {
        show_window();
        {
            QString heading;
            // Starts as true so that the check below also fails if the dialog has no "Open" button
            // at all.
            bool open_enabled = true;
            ModalScript script;
            script.then([&](QWidget* modal) {
                for (QLabel* label : modal->findChildren<QLabel*>()) heading += label->text();
                for (QPushButton* button : modal->findChildren<QPushButton*>())
                    if (button->text() == QLatin1String("Open")) open_enabled = button->isEnabled();
                ModalScript::click_button(modal, QStringLiteral("Close"));
            });
            panel->reports_button->click();
            QCOMPARE(script.log(), QStringList{"Reports"});
            QVERIFY(heading.startsWith(QStringLiteral("No reports yet.")));
            QVERIFY(!open_enabled);
        }

        const QDir folder(QDir(QDir::homePath()).filePath(QStringLiteral(".tessaly/reports")));
        const QDateTime now = QDateTime::currentDateTime();
        // The names, the order of writing and the ages all give different orders. Sorted by name,
        // claims_middle.pdf would come first; by age it is report_newest.pdf with 0 days, then 1
        // day, then 3.
        const QStringList names{"statistics_old.pdf", "report_newest.pdf", "claims_middle.pdf"};
        const int age_days[] = {3, 0, 1};
        for (int i = 0; i < names.size(); ++i) {
            const QString path = folder.filePath(names[i]);
            QVERIFY(test_support::write_file(path, "%PDF-1.4 " + names[i].toUtf8()));
            QFile file(path);
            // A file's time can be set only while it is open.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(now.addDays(-age_days[i]), QFileDevice::FileModificationTime));
        }
        // Lies in the same folder but is not a PDF, so it must be missing from the list.
        QVERIFY(test_support::write_file(folder.filePath("notes.txt"), "not a report"));

        QStringList listed;
        for (const QFileInfo& file : BillingPanel::report_files()) listed << file.fileName();
        QCOMPARE(listed, (QStringList{"report_newest.pdf", "claims_middle.pdf", "statistics_old.pdf"}));

        QStringList rows;
        ModalScript script;
        script.then([&](QWidget* modal) {
            auto* list = modal->findChild<QListWidget*>(QStringLiteral("report_list"));
            // A row shows the file name, four blanks and then further details. Only the part
            // before the blanks is compared.
            for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text().section(QStringLiteral("    "), 0, 0);
            list->setCurrentRow(1);
            // "Open" leaves the dialog open, so it needs a click on "Close" as well; otherwise the
            // click on the reports button would never return.
            ModalScript::click_button(modal, QStringLiteral("Open"));
            ModalScript::click_button(modal, QStringLiteral("Close"));
        });
        panel->reports_button->click();
        QCOMPARE(rows, listed);
        QCOMPARE(opener.urls, QList<QUrl>{QUrl::fromLocalFile(folder.filePath("claims_middle.pdf"))});
    }

    // In the main window: the form's focus reaches the panel, and collapsing resizes the splitter.
    void the_main_window_holds_the_panel() {
        // A local object, so it is destroyed at the end of the test, before cleanup() deletes the
        // store and the settings it was given.
        MainWindow main_window(*db, *settings, QStringLiteral("Tessaly Test"));
        main_window.resize(1600, 900);
        main_window.show();
        QApplication::setActiveWindow(&main_window);
        QVERIFY(QTest::qWaitForWindowActive(&main_window));
        BillingPanel* side = main_window.side_panel;
        QCOMPARE(side->form_view.data(), main_window.pdf_form_view);
        QCOMPARE(side->database, db.get());
        QCOMPARE(side->pending_settings, settings.get());
        // The form's own first focus is not the user's choice: a code clicked
        // now gives the hint and leaves the carrier name alone.
        auto form_field = [&](const QString& field_id) -> QLineEdit* {
            for (const auto& [id, w] : main_window.pdf_form_view->field_widgets())
                if (id == field_id) return qobject_cast<QLineEdit*>(w);
            return nullptr;
        };
        QVERIFY(form_field(CARRIER_NAME));
        QTRY_VERIFY(form_field(CARRIER_NAME)->hasFocus());
        QCOMPARE(side->focused_field_name, QString());
        emit side->chat_messages().back()->browser->anchorClicked(QUrl(QStringLiteral("icd10:I10")));
        QVERIFY(side->chat_messages().back()->text().startsWith(QStringLiteral("💡 Click on a field in the form first")));
        QCOMPARE(form_field(CARRIER_NAME)->text(), QString());

        QLineEdit* cell = form_field(DX_A);
        QVERIFY(cell);
        cell->setFocus(Qt::MouseFocusReason);
        // Checks the main window's own connection from the form to the panel; the one made in
        // init() joins only the fixture's view and panel.
        QCOMPARE(side->focused_field_name, DX_A);
        side->input_box->setFocus();
        emit side->chat_messages().back()->browser->anchorClicked(QUrl(QStringLiteral("icd10:E11.9")));
        QCOMPARE(cell->text(), QStringLiteral("E11.9"));
        // The keys go to the form again: typed at the window, they reach the diagnosis just filled.
        QTRY_VERIFY(form_field(DX_A)->hasFocus());
        // The field having the focus is not enough for typing. The canvas that shows the form must
        // have it in the window too, or the keys would still go to the panel's input box.
        QTRY_VERIFY(main_window.pdf_form_view->canvas()->hasFocus());
        // Moves the cursor behind the inserted code, so the 7 is added at the end and "E11.9"
        // becomes "E11.97".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(form_field(DX_A)->text(), QStringLiteral("E11.97"));

        const QList<int> before = main_window.splitter->sizes();
        // At 80 or less the panel would already be showing its ribbon and the click would expand
        // it instead of collapsing it.
        QVERIFY(before[1] > 80);
        QTest::mouseClick(side->collapse_button, Qt::LeftButton);
        QCOMPARE(main_window.splitter->sizes()[1], 52);
        QCOMPARE(side->width(), 52);
        QTest::mouseClick(side->collapse_button, Qt::LeftButton);
        // Expanding brings back exactly the sizes from before the collapse, so the user's own
        // division of the window is kept.
        QCOMPARE(main_window.splitter->sizes(), before);
        QVERIFY(!side->is_collapsed);
    }

    // A pasted wall of text without blanks is shown as far as it is read, and
    // the answer says how much was read.
    void a_wall_of_text_is_capped() {
        show_window();
        send(QString(200000, QChar('7')));
        ChatMessage* user = nullptr;
        for (ChatMessage* entry : panel->chat_messages())
            if (entry->is_user) user = entry;
        QVERIFY(user);
        // 200,000 characters less the 5,000 that are read leaves the 195,000 named in the text.
        // The constant and the written numbers must be changed together.
        QVERIFY(user->text().startsWith(QString(CMS1500Agent::MAX_MESSAGE_CHARS, QChar('7')) + "\n… (195,000 more characters not shown)"));
        QVERIFY(last_entry()->text().startsWith("ℹ️ Your message is 200,000 characters long; only its first 5,000 were read."));
        // The window is 800 pixels high, so the entry must stay below 3200. Without blanks the
        // text can only wrap between characters, which makes it the hardest case for the height.
        QTRY_VERIFY(user->height() < 4 * window->height());  // once the panel has laid the entry out
    }

    void entries_grow_when_the_panel_narrows() {
        show_window();
        // Twenty characters repeated 40 times make 800, enough to fill several lines even in the
        // wide panel.
        ChatMessage* entry = panel->_add_ai_message(QString(QStringLiteral("A long answer line. ")).repeated(40), false);
        QCoreApplication::processEvents();
        const int wide_height = entry->height();
        // 260 is far narrower than before but well above the 80 pixels at which the chat would be
        // hidden.
        set_panel_width(260);
        QVERIFY(entry->height() > wide_height);
        // A taller entry alone is not enough: the browser inside must hold the whole rewrapped
        // text, so that nothing is cut off.
        QVERIFY(entry->browser->height() >= int(entry->browser->document()->size().height()));
    }
};

// Supplies main() with the QApplication that widgets need. The moc file is included after it
// because the two classes with Q_OBJECT are defined in a source file and not in a header.
QTEST_MAIN(TestBillingPanel)
#include "test_billing_panel.moc"
