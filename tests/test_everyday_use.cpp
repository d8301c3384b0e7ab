// Everyday use of the main window: unsaved edits are never dropped silently,
// the crash-recovery draft, keyboard shortcuts, the patient search and the
// remembered window layout.
#include "store/database.h"
#include "form/form_data.h"
#include "store/form_draft.h"
#include "widgets/field_editors.h"
#include "widgets/main_window.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "widgets/billing_panel.h"
#include "widgets/database_view.h"
#include "widgets/pdf_form_view.h"
#include "ui_logic/window_layout.h"
#include "test_support.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QtTest>

using test_support::ModalScript;

namespace {

// These strings are the keys under which a claim stores its values and also the ids in the form's
// widget list, so one constant serves to seed the database, find the editor and read the result
// back.
const QString BOX_2 = QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial");
const QString BOX_5 = QStringLiteral("page1_0_5_patients_address_no_street");
const QString BOX_1A = QStringLiteral("page1_0_1a_insureds_id");
const QString BOX_26 = QStringLiteral("page1_0_26_patient_s_account_no");
// ModalScript logs a message box as its title, a bar and its text, so this has to match the box
// word for word. A plain dialog such as "New Patient" is logged by its title alone.
const QString UNSAVED_QUESTION = QStringLiteral("Unsaved Changes | Save changes to this claim?");

// The object carries no "id". Database::add_template puts one in, which is why add_patient reads
// the id only after that call.
Json patient_object(const QString& name) {
    return Json(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
}

// One private environment for one test: home, data folder, settings folder, database, settings and
// window. The order of the members matters. The folders come before the database and settings that
// take their paths, and the window comes last, so it is destroyed first, while the database and
// settings it works with still exist.
struct Fixture {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    Database db{data.path()};
    Settings settings{settings_dir.path()};
    std::unique_ptr<MainWindow> window;

    // Pass false when something has to be in place before the window starts, such as a setting, a
    // left-over draft or a patient file, and call make_window() afterwards.
    explicit Fixture(bool build = true) {
        if (build) make_window();
    }
    // Shows the window and waits until it is the active one. Key presses, shortcuts and focus
    // checks in the tests depend on that.
    void make_window() {
        window = std::make_unique<MainWindow>(db, settings, QStringLiteral("Tessaly Test"));
        window->resize(1400, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    PDFFormView* form() { return window->pdf_form_view; }
    // Looks an editor up by its field id. The result is null both for an unknown id and for a
    // field whose widget is not a QLineEdit, so use it only for text boxes: the callers
    // dereference it at once.
    QLineEdit* field(const QString& id) {
        for (const auto& entry : form()->field_widgets())
            if (entry.first == id) return qobject_cast<QLineEdit*>(entry.second);
        return nullptr;
    }
    // Stores a patient and returns the id that add_template wrote into the object.
    QString add_patient(const QString& name) {
        Json p = patient_object(name);
        db.add_template(p);
        return p["id"].to_string();
    }
    // Stores a claim for the patient with the id `owner`. The returned object has the "id" set by
    // add_record, which the tests use to open the claim and to read it back.
    Json add_claim(const QString& owner, const QString& name, JsonObject data) {
        Json c(JsonObject{{"templateId", owner}, {"name", name}, {"data", Json(data)}});
        db.add_record(c);
        return c;
    }
    // Built from the data folder with form_draft_path, so a test can look for the window's draft,
    // or plant one before the window exists.
    QString draft_file() const { return form_draft_path(data.path()); }
};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and reads the
// columns with QFETCH. Tests that need a window build their own Fixture, so nothing stored by one
// is seen by the next.
class TestEverydayUse : public QObject {
    Q_OBJECT
private slots:
    // ---- rules without a window

    void form_data_differs_from_its_snapshot_data() {
        // Both sides are JSON texts, so a row can leave a key out altogether, which is a different
        // case from an empty value.
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("snapshot");
        QTest::addColumn<bool>("differs");
        QTest::newRow("same values") << R"({"a":"1","b":""})" << R"({"a":"1","b":""})" << false;
        QTest::newRow("a value typed") << R"({"a":"1","b":"x"})" << R"({"a":"1","b":""})" << true;
        QTest::newRow("a checkbox unticked") << R"({"a":""})" << R"({"a":"X"})" << true;
        // Values are compared without trimming: "1 " against "1" is an edit.
        QTest::newRow("trailing blank counts") << R"({"a":"1 "})" << R"({"a":"1"})" << true;
        // The current data has b as "", the snapshot has no b at all. That is no difference, so a
        // form that lists all its boxes can be compared with a claim that stored only some.
        QTest::newRow("missing field counts as empty") << R"({"a":"1","b":""})" << R"({"a":"1"})" << false;
        // The reverse case: b is only in the snapshot and held "y". Walking over the current keys
        // alone would miss it, so the keys of both sides count.
        QTest::newRow("field gone that held a value") << R"({"a":"1"})" << R"({"a":"1","b":"y"})" << true;
        QTest::newRow("order does not matter") << R"({"b":"2","a":"1"})" << R"({"a":"1","b":"2"})" << false;
    }
    void form_data_differs_from_its_snapshot() {
        QFETCH(QString, current);
        QFETCH(QString, snapshot);
        QFETCH(bool, differs);
        // parse_json wants bytes and returns a result whose `value` holds the parsed JSON, hence
        // the toUtf8() and the .value.
        QCOMPARE(form_data_differs(parse_json(current.toUtf8()).value.object(), parse_json(snapshot.toUtf8()).value.object()),
                 differs);
    }

    // Writes a draft, reads it back, removes it, and then feeds the reader contents it has to turn
    // down.
    void draft_file_round_trip_and_rejects() {
        QTemporaryDir dir;
        const QString path = form_draft_path(dir.path());
        // A file that does not exist reads as an empty optional, the same answer as for an
        // unusable one.
        QVERIFY(!read_form_draft(path));
        FormDraft draft;
        draft.patient_id = "template_aaaaaaaaaaaa";
        draft.claim_id = "record_bbbbbbbbbbbb";
        draft.saved_at = "2026-12-20T10:00:00";
        // A comma, a checkbox mark and letters outside ASCII all have to survive the trip through
        // the file.
        draft.data = JsonObject{{BOX_2, "Doe, Jane"}, {"page1_0_3_patients_sex_f", "X"}, {BOX_5, "ünïcode 1"}};
        QVERIFY(write_form_draft(path, draft));
        std::optional<FormDraft> read = read_form_draft(path);
        QVERIFY(read);
        QCOMPARE(read->patient_id, draft.patient_id);
        QCOMPARE(read->claim_id, draft.claim_id);
        QVERIFY(read->data == draft.data);
        QCOMPARE(read->data.keys(), draft.data.keys());  // field order kept
        QVERIFY(remove_form_draft(path));
        QVERIFY(!QFile::exists(path));
        QVERIFY(remove_form_draft(path));  // nothing left to remove is fine

        // In turn: an array instead of an object, an object without patientId, a data member that
        // is an array, and text that is not JSON. Each has to give an empty optional, and QVERIFY2
        // prints the text that was accepted by mistake.
        for (const char* bad : {"[]", R"({"data":{}})", R"({"patientId":"x","data":[]})", "{broken"}) {
            QVERIFY(test_support::write_file(path, bad));
            QVERIFY2(!read_form_draft(path), bad);
        }
    }

    void patient_search_matches_names_and_claim_numbers_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        // The expected names stand in the order in which the patients are handed in, because
        // filter_patients keeps that order and the test compares whole lists.
        QTest::newRow("empty shows all") << "" << QStringList{"Smith, Ann", "Smithers, Bo", "Page 1. Jones, Cy", "Lee, Di"};
        QTest::newRow("blanks only shows all") << "   " << QStringList{"Smith, Ann", "Smithers, Bo", "Page 1. Jones, Cy", "Lee, Di"};
        QTest::newRow("part of a name, any case") << "SMI" << QStringList{"Smith, Ann", "Smithers, Bo"};
        QTest::newRow("first name after the comma") << "ann" << QStringList{"Smith, Ann"};
        // The search text is the name as the browser displays it, while the result still has the
        // stored name with its page prefix.
        QTest::newRow("displayed name without page prefix") << "jones, cy" << QStringList{"Page 1. Jones, Cy"};
        // Part of a number is enough: "ACC-77" finds the claim with "ACC-7781", which belongs to
        // the fourth patient.
        QTest::newRow("account number, live id") << "ACC-77" << QStringList{"Lee, Di"};
        // Also covers case and the owner key: "old-42" has to match "OLD-42" in a claim that names
        // its patient under "template_id" instead of "templateId".
        QTest::newRow("account number, short id") << "old-42" << QStringList{"Smithers, Bo"};
        QTest::newRow("insured id, live id") << "xyz123" << QStringList{"Page 1. Jones, Cy"};
        QTest::newRow("insured id, logical key") << "MBR900" << QStringList{"Smith, Ann"};
        QTest::newRow("trimmed") << "  lee " << QStringList{"Lee, Di"};
        QTest::newRow("no match") << "nobody" << QStringList{};
        // The third patient has a claim with "1 Main St" in box 5, so an empty result shows that
        // addresses are left out of the search.
        QTest::newRow("other boxes are not searched") << "Main St" << QStringList{};
    }
    void patient_search_matches_names_and_claim_numbers() {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        std::vector<Json> patients;
        int n = 0;
        for (const char* name : {"Smith, Ann", "Smithers, Bo", "Page 1. Jones, Cy", "Lee, Di"}) {
            // The counter gives the ids template_1 to template_4, in the order of the names. The
            // claims below refer to their patients by these ids.
            JsonObject p{{"id", QStringLiteral("template_%1").arg(++n)}, {"name", name}};
            patients.push_back(Json(p));
        }
        // Each claim uses another spelling that stored data can have: the owner as templateId or
        // template_id, and the two numbers under a short key or under the full field id.
        std::vector<Json> claims = {
            Json(JsonObject{{"templateId", "template_1"}, {"data", Json(JsonObject{{"_1a_insured_id", "MBR900"}})}}),
            Json(JsonObject{{"template_id", "template_2"}, {"data", Json(JsonObject{{"_26_patient_account", "OLD-42"}})}}),
            Json(JsonObject{{"templateId", "template_3"}, {"data", Json(JsonObject{{BOX_1A, "XYZ123456"}, {BOX_5, "1 Main St"}})}}),
            Json(JsonObject{{"templateId", "template_4"}, {"data", Json(JsonObject{{BOX_26, "ACC-7781"}})}}),
        };
        QStringList names;
        for (const Json& p : filter_patients(patients, claims, search)) names << p["name"].to_string();
        QCOMPARE(names, found);
    }

    void window_layout_round_trip_through_the_settings() {
        QTemporaryDir dir;
        WindowLayout layout;
        // The numbers are all different, so a value stored under the wrong key would show. The
        // last panel width of 420, for one, is not the 395 of the splitter's second part.
        layout.geometry = QRect(40, 30, 1300, 850);
        layout.maximized = false;
        layout.splitter_sizes = {900, 395};
        layout.panel_collapsed = true;
        layout.last_panel_width = 420;
        {
            // This Settings object lives only in the inner block. The one made after it has to get
            // its values from the saved file, not from memory.
            Settings settings(dir.path());
            for (const auto& [key, value] : window_layout_entries(layout)) settings.set("window", key, value);
            QVERIFY(settings.save());
        }
        Settings reloaded(dir.path());
        std::optional<WindowLayout> read = window_layout_from_entries(reloaded.get("window"));
        QVERIFY(read);
        QCOMPARE(read->geometry, layout.geometry);
        QCOMPARE(read->maximized, false);
        QCOMPARE(read->splitter_sizes, layout.splitter_sizes);
        QCOMPARE(read->panel_collapsed, true);
        QCOMPARE(read->last_panel_width, 420);

        QVERIFY(!window_layout_from_entries(Json()));  // first run: nothing stored
        // A stored width of 0 makes the whole entry unusable, so no layout comes back and the
        // caller takes its defaults.
        QVERIFY(!window_layout_from_entries(parse_json(R"({"x":1,"y":1,"width":0,"height":5})").value));
        // A bad part does not spoil the rest. The "a" among the splitter sizes empties that list
        // but the geometry is kept, and the missing maximized entry is read as true.
        std::optional<WindowLayout> odd =
            window_layout_from_entries(parse_json(R"({"x":1,"y":1,"width":900,"height":700,"splitter_sizes":[5,"a"]})").value);
        QVERIFY(odd && odd->splitter_sizes.isEmpty() && odd->maximized);
    }

    void placement_on_screen_data() {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<bool>("on_screen");
        // The rows are judged against two screens side by side, the first with x from 0 to 1919,
        // the second from 1920 to 3839, both 1080 high.
        QTest::newRow("inside the first screen") << QRect(100, 100, 1300, 850) << true;
        QTest::newRow("on the second screen") << QRect(2100, 50, 1200, 800) << true;
        QTest::newRow("right of every screen") << QRect(5000, 100, 1200, 800) << false;
        // The window reaches from y -500 to 299, so its lower 300 pixels do show. It still counts
        // as off screen, because the title bar by which it could be moved does not.
        QTest::newRow("title bar above the screens") << QRect(100, -500, 1200, 800) << false;
        // Only 40 by 30 pixels are left on the second screen (3840 - 3800 and 1080 - 1050), which
        // is too little to count.
        QTest::newRow("only a sliver showing") << QRect(3800, 1050, 1200, 800) << false;
        // The window ends at x -701, left of both screens, as when it was stored with another
        // monitor attached.
        QTest::newRow("monitor left of the first, gone") << QRect(-1900, 100, 1200, 800) << false;
    }
    void placement_on_screen() {
        QFETCH(QRect, window);
        QFETCH(bool, on_screen);
        const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)};
        QCOMPARE(::window_placement_on_screen(window, screens), on_screen);
    }

    // ---- unsaved edits

    void opening_another_claim_over_edits_asks_data() {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Save stores the edits, then opens") << "Save";
        QTest::newRow("Discard drops the edits, then opens") << "Discard";
        QTest::newRow("Cancel leaves everything as it was") << "Cancel";
    }
    // Opens one claim, edits it, opens a second and checks form, database and browser for each of
    // the three answers.
    void opening_another_claim_over_edits_asks() {
        QFETCH(QString, answer);
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        Json first = f.add_claim(owner, "First", {{BOX_5, "1 First St"}});
        Json second = f.add_claim(owner, "Second", {{BOX_5, "2 Second St"}});
        f.window->open_claim(first);
        // Loading a claim takes the loaded values as the new baseline, so filling the boxes is not
        // an edit in itself.
        QVERIFY(!f.form()->has_unsaved_changes());
        f.field(BOX_5)->setText("1 Edited St");
        QVERIFY(f.form()->has_unsaved_changes());

        ModalScript script;
        // The answer has to be set up before open_claim, since the box is modal and the call does
        // not return until it is closed.
        script.click(answer);
        f.window->open_claim(second);
        // value(0) gives an empty string when no box was shown, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(script.log().value(0), UNSAVED_QUESTION);

        // Read from the database, not from the form, to tell whether the edit was really stored.
        QString stored_first = (*f.db.get_record(first["id"].to_string()))["data"][BOX_5].to_string();
        if (answer == "Cancel") {
            QCOMPARE((*f.form()->current_record())["id"], first["id"]);
            QCOMPARE(f.field(BOX_5)->text(), QString("1 Edited St"));
            QVERIFY(f.form()->has_unsaved_changes());
            QCOMPARE(stored_first, QString("1 First St"));
            // The browser has to go on marking the first claim as the active one, or it would
            // disagree with the form after a Cancel.
            QCOMPARE(f.window->database_view->active_record_id, first["id"].to_string());
            return;
        }
        QCOMPARE(stored_first, answer == "Save" ? QString("1 Edited St") : QString("1 First St"));
        QCOMPARE((*f.form()->current_record())["id"], second["id"]);
        QCOMPARE(f.field(BOX_5)->text(), QString("2 Second St"));
        QVERIFY(!f.form()->has_unsaved_changes());
    }

    void an_unedited_form_is_replaced_without_a_question() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        Json first = f.add_claim(owner, "First", {{BOX_5, "1 First St"}});
        Json second = f.add_claim(owner, "Second", {{BOX_5, "2 Second St"}});
        ModalScript script;
        // This one step is set up before any of the actions. Had one of the earlier calls raised a
        // question, that box would have used it up and appeared in the log ahead of "New Patient".
        script.then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });  // the new-patient dialog
        f.window->open_claim(first);
        f.field(BOX_5)->setText("typed");
        f.field(BOX_5)->setText("1 First St");  // typed back to what was loaded
        f.window->open_claim(second);
        f.window->new_claim(Json(*f.db.get_template(owner)));  // box 2 prefill alone is no edit
        QVERIFY(!f.form()->has_unsaved_changes());
        f.window->_on_new_patient();  // the new-patient dialog is the only box
        QCOMPARE(script.log(), QStringList({"New Patient"}));
    }

    // Values typed before a patient was chosen are carried into that patient's new claim, so
    // nothing would be lost and no question is due. They remain unsaved edits.
    void typing_into_the_blank_form_then_a_new_claim_keeps_the_values_without_a_question() {
        Fixture f;
        QString owner = f.add_patient("Roe, Rick");
        f.field(BOX_5)->setText("kept for Rick");
        // A script without steps only serves to record: a box that came up would be in its log.
        ModalScript script;
        f.window->new_claim(Json(*f.db.get_template(owner)));
        QVERIFY(script.log().isEmpty());
        QCOMPARE(f.field(BOX_5)->text(), QString("kept for Rick"));
        QVERIFY(f.form()->has_unsaved_changes());  // still not stored
    }

    void new_claim_over_an_edited_claim_asks() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        Json claim = f.add_claim(owner, "Claim 1", {{BOX_5, "1 First St"}});
        f.window->open_claim(claim);
        f.field(BOX_5)->setText("1 Edited St");
        {
            ModalScript script;
            script.click("Cancel");
            // Emits the browser's signal directly, as a request for a new claim from the patient
            // list would. The window answers within the emit, so the log can be checked on the
            // next line.
            emit f.window->database_view->new_record_requested(Json(*f.db.get_template(owner)));
            QCOMPARE(script.log(), QStringList({UNSAVED_QUESTION}));
            // After Cancel the stored claim is still the open one, in the form and in the browser.
            QVERIFY(f.form()->current_record());
            QCOMPARE(f.window->database_view->active_record_id, claim["id"].to_string());
        }
        ModalScript script;
        script.click("Discard");
        emit f.window->database_view->new_record_requested(Json(*f.db.get_template(owner)));
        // A new claim has no record until it is saved, so current_record() is empty here.
        QVERIFY(!f.form()->current_record());
        // The patient's address comes from the stored claim; the discarded edit is gone.
        QCOMPARE(f.field(BOX_5)->text(), QString("1 First St"));
        // The stored claim has no value for box 2, so the name can only come from the patient.
        QCOMPARE(f.field(BOX_2)->text(), QString("Doe, Jane"));
        QVERIFY(!f.form()->has_unsaved_changes());
    }

    // Takes the same edited blank form through three answers in turn: Cancel, Save given up
    // halfway, and Save carried through. The first two have to leave the text in place for the
    // next.
    void new_patient_over_an_edited_blank_form_asks() {
        Fixture f;
        f.field(BOX_5)->setText("typed on the blank form");
        {
            ModalScript script;
            script.click("Cancel");
            f.window->new_patient_button->click();
            QCOMPARE(script.log(), QStringList({UNSAVED_QUESTION}));
            QCOMPARE(f.field(BOX_5)->text(), QString("typed on the blank form"));
        }
        {
            // Save on the blank form asks for the patient; cancelling that saves nothing and stays.
            ModalScript script;
            // The first step answers the unsaved question, the second the patient prompt that
            // saving a form without a patient brings up.
            script.click("Save").click("Cancel");
            f.window->new_patient_button->click();
            QCOMPARE(script.log(), QStringList({UNSAVED_QUESTION, "Create Patient"}));
            QCOMPARE(f.field(BOX_5)->text(), QString("typed on the blank form"));
            QVERIFY(f.db.get_templates().empty());
        }
        {
            ModalScript script;
            // Three boxes follow one another: the unsaved question, the prompt for the patient's
            // name, and the New Patient dialog that the button was pressed for. The last is
            // rejected so that click() returns.
            script.click("Save")
                .then([](QWidget* input) {
                    input->findChild<QLineEdit*>()->setText("Blank, Bea");
                    ModalScript::click_button(input, "OK");
                })
                .then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });  // new-patient dialog
            f.window->new_patient_button->click();
            // Being third in the log shows that no message box came between the name prompt and
            // this dialog.
            QCOMPARE(script.log().value(2), QString("New Patient"));  // the save itself shows no box
            QCOMPARE(int(f.db.get_records().size()), 1);
            QCOMPARE(f.db.get_records()[0]["data"][BOX_5].to_string(), QString("typed on the blank form"));
            QCOMPARE(f.field(BOX_5)->text(), QString());  // then the blank form, as before
        }
    }

    void closing_the_window_over_edits_asks() {
        Fixture f;
        f.field(BOX_5)->setText("half a claim");
        {
            ModalScript script;
            script.click("Cancel");
            // close() returns false when the window refuses the close event, which is what Cancel
            // has to bring about.
            QVERIFY(!f.window->close());
            QCOMPARE(script.log(), QStringList({UNSAVED_QUESTION}));
            QVERIFY(f.window->isVisible());
            QCOMPARE(f.field(BOX_5)->text(), QString("half a claim"));
        }
        // Writes the draft by hand instead of waiting for the timer, so that there is a file for
        // Discard to remove.
        f.form()->_write_draft();
        QVERIFY(QFile::exists(f.draft_file()));
        ModalScript script;
        script.click("Discard");
        QVERIFY(f.window->close());
        QVERIFY(!QFile::exists(f.draft_file()));  // discarded edits leave no draft
        // The settings were saved on the way out, with the window's layout.
        Settings reloaded(f.settings_dir.path());
        QVERIFY(window_layout_from_entries(reloaded.get("window")));
    }

    // ---- crash recovery

    void draft_is_written_after_the_interval_and_removed_by_a_save() {
        // The window is built after the interval has been set, so its timer starts with the short
        // one. With 1 a round takes about a second, which is why the waits of 1300 ms below cover
        // at least one.
        Fixture f(false);
        f.settings.set("app", "auto_save_interval", 1);
        f.make_window();
        QString owner = f.add_patient("Doe, Jane");
        Json claim = f.add_claim(owner, "Claim 1", {{BOX_5, "1 First St"}});
        f.window->open_claim(claim);
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(f.draft_file()));  // no edits, no draft

        f.field(BOX_5)->setText("9 Typed St");
        // Polls until the file appears, for at most 2500 ms, so the test goes on as soon as the
        // timer has fired.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f.draft_file()), 2500);
        std::optional<FormDraft> draft = read_form_draft(f.draft_file());
        QVERIFY(draft);
        QCOMPARE(draft->patient_id, owner);
        QCOMPARE(draft->claim_id, claim["id"].to_string());
        QCOMPARE(draft->data[BOX_5].to_string(), QString("9 Typed St"));

        ModalScript script;
        // The key goes to the text box, so the shortcut has to work while the user is typing.
        // Saving is expected to remove the draft within the same call.
        QTest::keyClick(f.field(BOX_5), Qt::Key_S, Qt::ControlModifier);  // Update/Save Record
        QVERIFY(script.log().isEmpty());  // told in the status bar, no box
        QVERIFY(f.window->statusBar()->currentMessage().endsWith("updated"));
        QVERIFY(!QFile::exists(f.draft_file()));
        // Waits one more round to see that the timer does not write the file again for values that
        // are already stored.
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(f.draft_file()));  // saved values need no draft

        // Switched off while the window is running: the setting has to take effect without a
        // restart, and the edit that follows must not produce a file.
        f.settings.set("app", "auto_save", false);
        f.field(BOX_5)->setText("not kept");
        QTest::qWait(1300);
        QVERIFY(!QFile::exists(f.draft_file()));
    }

    // Told to end by the system: what was typed is in the draft at once, not a timer round later,
    // and it stays there for the next start.
    void termination_writes_the_draft_at_once() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        Json claim = f.add_claim(owner, "Claim 1", {{BOX_5, "1 First St"}});
        f.window->open_claim(claim);
        f.field(BOX_5)->setText("9 Typed St");
        QVERIFY(!QFile::exists(f.draft_file()));  // the timer's first round is a minute away
        // The draft is read right after this call, with no wait in between, so it has to be
        // written before the call returns.
        f.window->prepare_for_termination();
        std::optional<FormDraft> draft = read_form_draft(f.draft_file());
        QVERIFY(draft);
        QCOMPARE(draft->claim_id, claim["id"].to_string());
        QCOMPARE(draft->data[BOX_5].to_string(), QString("9 Typed St"));
    }

    void left_over_draft_is_offered_at_start_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("stored claim") << "claim";
        QTest::newRow("new claim of a patient") << "patient";
        QTest::newRow("blank form") << "blank";
        QTest::newRow("patient deleted since") << "deleted";
    }
    // Plants a draft before the window is built, as an earlier run would have left it, then
    // accepts the offer. What differs per row is the form the values end up on.
    void left_over_draft_is_offered_at_start() {
        QFETCH(QString, kind);
        Fixture f(false);
        QString owner = f.add_patient("Doe, Jane");
        // The claim has boxes 2 and 5 but the draft only box 5 and a checkbox. That makes it
        // visible whether a restore keeps the claim's other values.
        Json claim = f.add_claim(owner, "Claim 1", {{BOX_5, "1 First St"}, {BOX_2, "Doe, Jane"}});
        FormDraft draft;
        // The blank form has an id of its own, "blank_cms1500". The id for the deleted case
        // belongs to no patient in the database, so the restore has to fall back to the blank
        // form.
        draft.patient_id = kind == "blank" ? "blank_cms1500" : kind == "deleted" ? "template_000000000000" : owner;
        draft.claim_id = kind == "claim" ? claim["id"].to_string() : QString();
        // The draft holds values only. Which claim they belong to is told by claim_id, left empty
        // in the three cases without a stored claim.
        draft.data = JsonObject{{BOX_5, "9 Typed St"}, {"page1_0_3_patients_sex_f", "X"}};
        QVERIFY(write_form_draft(f.draft_file(), draft));
        f.make_window();
        QVERIFY(QFile::exists(f.draft_file()));  // untouched until the user answers

        ModalScript script;
        script.click("Restore");
        f.window->offer_draft_recovery();
        QCOMPARE(script.log(), QStringList({"Unsaved Claim | Restore the claim you were typing when the program closed?"}));
        QCOMPARE(f.field(BOX_5)->text(), QString("9 Typed St"));
        QVERIFY(f.form()->has_unsaved_changes());
        QCOMPARE(f.window->stacked_views->currentWidget(), static_cast<QWidget*>(f.form()));
        // A known patient gets the values back on their own form. For the blank and the deleted
        // case they land on the blank form, so the typing is kept even though its patient is gone.
        QString expected_patient = kind == "claim" || kind == "patient" ? owner : QString("blank_cms1500");
        QCOMPARE(f.form()->current_template()["id"].to_string(), expected_patient);
        QCOMPARE(f.form()->current_record().has_value(), kind == "claim");
        // Box 2 is not in the draft, so its text shows that the claim was loaded first and the
        // draft laid over it.
        if (kind == "claim") QCOMPARE(f.field(BOX_2)->text(), QString("Doe, Jane"));  // the rest of the claim is there

        // The restored values are the session's draft now: discarding them removes it.
        ModalScript discard;
        // Two boxes are expected: the unsaved question, then the New Patient dialog, which is
        // rejected.
        discard.click("Discard").then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        f.window->_on_new_patient();
        QVERIFY(!QFile::exists(f.draft_file()));
    }

    void recovery_offer_names_the_patient_claim_and_time() {
        Fixture f(false);
        QString owner = f.add_patient("Doe, Jane");
        Json claim = f.add_claim(owner, "Claim 1", {});
        f.make_window();
        FormDraft draft;
        draft.patient_id = owner;
        draft.claim_id = claim["id"].to_string();
        // The date field holds month, day and year padded with blanks. The description has to pick
        // out the three parts and write the year 26 as 2026.
        draft.data = JsonObject{{"page1_0_24a_1_dates_of_service_from_mm_dd_yy", "   03     24     26"}};
        draft.saved_at = "2026-03-24T14:05:00";
        // The saved time 14:05 is shown on the 12-hour clock as 2:05 PM. The date of service comes
        // from the draft's own data, as the claim was stored without values.
        QCOMPARE(f.window->draft_description(draft),
                 QStringLiteral("Doe, Jane \u2014 Claim 1 \u2014 DOS 03/24/2026\nLast kept at 2:05 PM on 03/24/2026."));
        // Without a claim id the draft stands for a claim not stored yet, and the description says
        // "New claim" in place of the claim's name.
        draft.claim_id.clear();
        QVERIFY(f.window->draft_description(draft).startsWith(QStringLiteral("Doe, Jane \u2014 New claim")));
    }

    void deleting_the_open_patient_shows_the_blank_form_after_the_unsaved_question() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        Json claim = f.add_claim(owner, "Claim 1", {{BOX_5, "1 First St"}});
        f.window->open_claim(claim);
        f.field(BOX_5)->setText("2 Second St");
        // Fetched once and used for both attempts, the one that is cancelled and the one that goes
        // through.
        const Json patient = *f.db.get_template(owner);
        {
            // Cancel keeps the patient and what was typed.
            ModalScript script;
            // Yes confirms the deletion, and only then does the unsaved question come. Its Cancel
            // has to stop the deletion as well, so the patient must still be in the database
            // afterwards.
            script.click("Yes").click("Cancel");
            f.window->database_view->_confirm_delete_template(patient);
            QCOMPARE(script.log().size(), 2);
            QVERIFY(script.log().back().startsWith("Unsaved Changes"));
        }
        QVERIFY(f.db.get_template(owner));
        QCOMPARE(f.field(BOX_5)->text(), QString("2 Second St"));
        {
            ModalScript script;
            script.click("Yes").click("Discard");
            f.window->database_view->_confirm_delete_template(patient);
        }
        QVERIFY(!f.db.get_template(owner));
        // The form must not go on showing a patient that no longer exists, since a later save
        // would have no owner for the claim.
        QCOMPARE(f.form()->current_template()["id"].to_string(), QString("blank_cms1500"));
        QVERIFY(!f.form()->current_record());
        QVERIFY(!f.form()->has_unsaved_changes());
        QCOMPARE(f.field(BOX_5)->text(), QString());
        // Deleting another patient leaves the open form alone.
        QString other = f.add_patient("Roe, Rick");
        Json kept = f.add_claim(f.add_patient("Kept, Kim"), "Claim 1", {});
        f.window->open_claim(kept);
        {
            ModalScript script;
            // Only the confirmation is answered. The patient being deleted is not the one on the
            // form, so no second question is expected and the open claim stays.
            script.click("Yes");
            f.window->database_view->_confirm_delete_template(*f.db.get_template(other));
        }
        QCOMPARE(f.form()->current_record().value()["id"].to_string(), kept["id"].to_string());
    }

    void a_draft_that_cannot_be_written_is_shown_once() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        f.window->open_claim(f.add_claim(owner, "Claim 1", {}));
        // Counts the signals, so the test can tell one report from one per failed attempt.
        QSignalSpy told(f.form(), &PDFFormView::draft_write_failed);
        field_editor(f.field(BOX_5))->set_value(QString(6000, QLatin1Char('x')));  // past the box limit of typing: a program value
        {
            // Makes writing fail for as long as the object lives. The end of the block lets writes
            // succeed again.
            test_support::FullDisk full;
            f.form()->_write_draft();
            // The value changes between the two attempts, so there is something new to write the
            // second time.
            field_editor(f.field(BOX_5))->set_value(QString(6001, QLatin1Char('x')));  // past the box limit of typing: a program value
            f.form()->_write_draft();
        }
        // Two failed writes, one signal: with the timer running, a full disk would otherwise bring
        // a message every round.
        QCOMPARE(told.count(), 1);
        QVERIFY(f.window->statusBar()->currentMessage().contains("could not be written"));
        // Once a draft is written again, a later failure is told again.
        f.form()->_write_draft();
        QVERIFY(QFile::exists(f.draft_file()));
        field_editor(f.field(BOX_5))->set_value(QString(6002, QLatin1Char('x')));  // past the box limit of typing: a program value
        {
            test_support::FullDisk full;
            f.form()->_write_draft();
        }
        QCOMPARE(told.count(), 2);
    }

    void left_over_draft_can_be_discarded() {
        Fixture f(false);
        FormDraft draft;
        draft.patient_id = "blank_cms1500";
        draft.data = JsonObject{{BOX_5, "9 Typed St"}};
        QVERIFY(write_form_draft(f.draft_file(), draft));
        f.make_window();
        ModalScript script;
        script.click("Discard");
        f.window->offer_draft_recovery();
        QCOMPARE(script.log().size(), 1);
        // Discard removes the file, so the offer does not come back at the next start.
        QVERIFY(!QFile::exists(f.draft_file()));
        QCOMPARE(f.field(BOX_5)->text(), QString());
        QVERIFY(!f.form()->has_unsaved_changes());
        // Without a draft nothing is asked.
        ModalScript none;
        f.window->offer_draft_recovery();
        QTest::qWait(30);
        QVERIFY(none.log().isEmpty());
    }

    // ---- keyboard shortcuts

    void shortcuts_trigger_their_actions_and_show_in_tool_tips() {
        Fixture f;
        // Sends one key to `target` with the main window active, then lets the event loop run
        // briefly so that whatever the shortcut sets off can happen.
        auto press = [&](QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods) {
            // A closed dialog leaves no active window on the offscreen platform.
            QApplication::setActiveWindow(f.window.get());
            QTest::keyClick(target, key, mods);
            QTest::qWait(20);
        };
        // Closes whatever box an action opens without agreeing to it.
        auto dismiss = [](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) box->reject();
            else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        };
        // A button, the keys that should press it, and its full tool tip, which also names the
        // case when the check fails.
        struct Case {
            QPushButton* button;
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            QString tip;
        };
        const Case cases[] = {
            {f.form()->update_button(), Qt::Key_S, Qt::ControlModifier, "Update/Save Record (Ctrl+S)"},
            {f.form()->save_new_button(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, "Save as New Record (Ctrl+Shift+S)"},
            {f.form()->print_button(), Qt::Key_P, Qt::ControlModifier, "Print (Ctrl+P)"},
            {f.window->scrub_button, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, "Scrub Claim (Ctrl+Shift+C)"},
            {f.window->new_patient_button, Qt::Key_N, Qt::ControlModifier, "New Patient (Ctrl+N)"},
        };
        for (const Case& c : cases) {
            QCOMPARE(c.button->toolTip(), c.tip);
            QSignalSpy clicked(c.button, &QPushButton::clicked);
            ModalScript script;
            // Two dismissals are lined up, enough for an action that shows a second box after the
            // first.
            script.then(dismiss).then(dismiss);
            press(f.field(BOX_5), c.key, c.mods);
            // The click signal is counted, so the shortcut has to go through the button itself and
            // do so exactly once.
            QTRY_VERIFY2(clicked.count() == 1, qPrintable(c.tip));
            // A box still open would keep the next case's keys from the main window, so the loop
            // waits until none is left.
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        QTest::qWait(150);  // a freshly loaded form takes the focus 100 ms after loading

        QCOMPARE(f.window->tab1->toolTip(), QString("Create New Record (Ctrl+1)"));
        QCOMPARE(f.window->tab2->toolTip(), QString("Database (Ctrl+2)"));
        press(f.field(BOX_5), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(f.window->stacked_views->currentWidget(), static_cast<QWidget*>(f.window->database_view));
        // The form's own shortcuts rest while the browser is shown.
        QSignalSpy saves(f.form()->update_button(), &QPushButton::clicked);
        // Ctrl+S pressed in the browser must not save the form that is hidden behind it.
        press(f.window->database_view, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(saves.count(), 0);
        press(f.window->database_view, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(f.window->stacked_views->currentWidget(), static_cast<QWidget*>(f.form()));

        QVERIFY(f.window->database_view->patient_search->toolTip().endsWith("(Ctrl+F)"));
        f.field(BOX_5)->setFocus();
        // Without a target, Qt Test sends the key to the widget that has the focus, here box 5.
        // The shortcut has to bring up the browser from the form.
        press(nullptr, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(f.window->stacked_views->currentWidget(), static_cast<QWidget*>(f.window->database_view));
        // Focus may arrive only after further events, so this is polled, not checked once.
        QTRY_VERIFY(f.window->database_view->patient_search->hasFocus());

        // Ctrl+L: the side panel's input box, expanding a collapsed panel first.
        QWidget* input = f.window->side_panel->input_box;
        QCOMPARE(f.window->assistant_input(), input);
        QCOMPARE(input->toolTip(), QString("Ask the assistant (Ctrl+L)"));
        // Collapses the panel first, so that Ctrl+L has to open it again before its input box can
        // take the focus.
        f.window->side_panel->_toggle_collapse();
        QVERIFY(f.window->side_panel->is_collapsed);
        press(f.window->database_view->patient_search, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!f.window->side_panel->is_collapsed);
        QTRY_VERIFY(input->hasFocus());
    }

    // ---- finding a patient

    void search_box_filters_the_patient_list() {
        Fixture f;
        DatabaseView* view = f.window->database_view;
        // Ids in the order of adding, so ids[1], ids[4] and ids[7] are the second, fifth and
        // eighth name of the list below.
        QStringList ids;
        for (const char* name : {"Adams, Al", "Baker, Bo", "Smith, Cy", "Smith, Di", "Smithers, Ed", "Smythe, Flo",
                                 "Smith, Gus", "Young, Hal"})
            ids << f.add_patient(name);
        f.add_claim(ids[7], "Claim 1", {{BOX_26, "ACCT-5521"}});
        f.window->show_database_view();
        // Reads the list as the user sees it: a closed patient by the displayed name, the open one
        // with "open:" in front. Other widgets are left out.
        auto shown = [&] {
            QStringList names;
            for (QWidget* w : view->patient_widgets()) {
                if (auto* row = qobject_cast<PatientHeaderRow*>(w)) names << row->display_name;
                if (auto* section = qobject_cast<OpenPatientSection*>(w)) names << "open:" + section->name_label->text();
            }
            return names;
        };
        QCOMPARE(shown().size(), 8);

        QTest::keyClicks(view->patient_search, "smith");
        // The matches come sorted by name, not in the order of adding: the seventh patient added
        // stands third here, ahead of the fifth. "Smythe" does not contain the text and drops out.
        QCOMPARE(shown(), QStringList({"Smith, Cy", "Smith, Di", "Smith, Gus", "Smithers, Ed"}));
        // Two above the open patient, counted within the filtered list.
        view->_toggle_template(ids[4]);  // Smithers, Ed: fourth of the matches
        // Three matches stood above this patient. With it open only the nearest two stay, so the
        // first one is gone from the list.
        QCOMPARE(shown(), QStringList({"Smith, Di", "Smith, Gus", "open:Smithers, Ed"}));
        view->_toggle_template(ids[4]);

        // Found through the claim of ids[7]: "acct-55" is part of "ACCT-5521", in any case of
        // letters.
        view->patient_search->setText("acct-55");
        QCOMPARE(shown(), QStringList({"Young, Hal"}));
        view->patient_search->setText("zz");
        QVERIFY(shown().isEmpty());
        QVERIFY(view->no_match_label() && view->no_match_label()->text().contains("zz"));

        // The open patient hidden by the search is open again once the search is cleared with Escape.
        view->patient_search->clear();
        // Opened before the search hides it. The view has to remember which patient was open while
        // its section is not in the list.
        view->_toggle_template(ids[1]);
        view->patient_search->setText("young");
        QCOMPARE(shown(), QStringList({"Young, Hal"}));
        QTest::keyClick(view->patient_search, Qt::Key_Escape);
        QCOMPARE(view->patient_search->text(), QString());
        // Only one patient comes before the open one, so the limit of two above it hides nobody
        // and all eight are listed.
        QCOMPARE(shown(), QStringList({"Adams, Al", "open:Baker, Bo", "Smith, Cy", "Smith, Di", "Smith, Gus",
                                       "Smithers, Ed", "Smythe, Flo", "Young, Hal"}));
    }

    void a_claim_just_saved_is_not_hidden_by_the_search() {
        Fixture f;
        QString owner = f.add_patient("Doe, Jane");
        f.add_patient("Roe, Rick");
        f.window->show_database_view();
        // This search hides the patient whose claim is about to be saved. If it stayed, the new
        // claim could not be seen in the browser.
        f.window->database_view->patient_search->setText("roe");
        f.window->new_claim(Json(*f.db.get_template(owner)));
        f.form()->_save_as_new();
        f.window->show_database_view();
        // The search has been emptied, and the section that is open belongs to the patient of the
        // new claim.
        QCOMPARE(f.window->database_view->patient_search->text(), QString());
        OpenPatientSection* section = f.window->database_view->open_section();
        QVERIFY(section && section->template_id == owner);
    }

    void a_patient_among_500_is_found_by_part_of_the_name() {
        // The database object already exists when the file is written, but the window does not.
        // The 500 patients have to be in place before the browser first builds its list.
        Fixture f(false);
        JsonArray patients;
        // The ids are padded to twelve digits and the names to three: number 42 becomes
        // template_000000000042 and Patient042. The padding keeps the order by name the same as
        // the order by number.
        for (int i = 0; i < 500; ++i)
            patients.push_back(Json(JsonObject{{"id", QStringLiteral("template_%1").arg(i, 12, 10, QLatin1Char('0'))},
                                               {"name", QStringLiteral("Patient%1, Test").arg(i, 3, 10, QLatin1Char('0'))},
                                               {"pdfPath", "CMS1500_form.pdf"},
                                               {"fields", Json(JsonArray())}}));
        // One patient in the middle gets a name that differs from the pattern, so the search below
        // can have only one match.
        patients[317].set("name", "Quintero-Valdes, Maria");
        QVERIFY(test_support::write_file(QDir(f.data.path()).filePath("patients.json"), write_json(Json(patients))));
        f.make_window();
        f.window->show_database_view();
        // The first rows are built at once, the others as the list is scrolled on.
        DatabaseView* view = f.window->database_view;
        // The number of rows built at first is limited by ROWS_AT_ONCE. The button for more is
        // there only while rows are still to come, which is what ends the loop that follows.
        QCOMPARE(view->patient_widgets().size(), DatabaseView::ROWS_AT_ONCE);
        QVERIFY(view->show_more_button());
        while (view->show_more_button()) view->show_more_button()->click();
        QCOMPARE(view->patient_widgets().size(), 500);
        // The search goes over the patients, not over the rows already built, and matches in the
        // middle of a double name.
        QTest::keyClicks(f.window->database_view->patient_search, "valdes");
        QList<QWidget*> found = f.window->database_view->patient_widgets();
        QCOMPARE(found.size(), 1);
        QCOMPARE(qobject_cast<PatientHeaderRow*>(found[0])->display_name, QString("Quintero-Valdes, Maria"));
    }

    // ---- remembered layout

    void layout_is_stored_on_close_and_restored_at_start() {
        Fixture f(false);
        f.make_window();
        // Leaves the maximized state before setting a size, so that the geometry and the flag
        // stored on close are those of a normal window.
        f.window->showNormal();
        f.window->setGeometry(60, 50, 1300, 880);
        // The second number, 295, is the side panel's width. Collapsing the panel next changes the
        // splitter but must leave 295 as the width to return to.
        f.window->splitter->setSizes({1000, 295});
        f.window->side_panel->_toggle_collapse();
        // Taken after the collapse and before the close, as these are the sizes that should be
        // stored.
        QList<int> sizes = f.window->splitter->sizes();
        QVERIFY(f.window->close());
        std::optional<WindowLayout> stored = window_layout_from_entries(f.settings.get("window"));
        QVERIFY(stored);
        QCOMPARE(stored->maximized, false);
        QCOMPARE(stored->geometry.size(), QSize(1300, 880));
        QCOMPARE(stored->splitter_sizes, sizes);
        QCOMPARE(stored->panel_collapsed, true);
        QCOMPARE(stored->last_panel_width, 295);

        // A second window on the same settings stands for the next start. It is never shown: the
        // layout has to be applied by the constructor.
        MainWindow again(f.db, f.settings, "Tessaly Test");
        QVERIFY(!(again.windowState() & Qt::WindowMaximized));
        QCOMPARE(again.geometry().size(), QSize(1300, 880));
        QCOMPARE(again.last_panel_width, 295);
        QVERIFY(again.side_panel->is_collapsed);

        // A place off every screen falls back to the default.
        f.settings.set("window", "x", 20000);
        MainWindow elsewhere(f.db, f.settings, "Tessaly Test");
        QVERIFY(elsewhere.windowState() & Qt::WindowMaximized);
    }

    // Writes pictures of the browser's search and the question box when TESSALY_SCREENSHOTS names a folder.
    void screenshots() {
        QString folder = qEnvironmentVariable("TESSALY_SCREENSHOTS");
        // Skipped, not failed, in a normal run, so no files are written unless a folder is named.
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOTS to a folder to write screenshots");
        Fixture f;
        f.window->resize(1600, 900);
        for (const char* name : {"Abbott, Bo", "Baker, Ann", "Smith, Cy", "Smith, Dana", "Smithers, Ed", "Zed, Zoe"})
            f.add_patient(name);
        f.window->show_database_view();
        QTest::keyClicks(f.window->database_view->patient_search, "smi");
        // Gives the filtered list time to be laid out and painted before the picture is taken.
        QTest::qWait(200);
        f.window->grab().save(QDir(folder).filePath("browser_search.png"));
        f.window->_nav_to_form();
        // An edit is needed for the question to come up at all when a new patient is requested.
        f.field(BOX_5)->setText("12 Main Street");
        ModalScript script;
        // The picture is taken inside the step, as the box is on screen only while the call that
        // opened it is waiting. Cancel then lets that call return.
        script.then([folder](QWidget* box) {
            QTest::qWait(100);
            box->grab().save(QDir(folder).filePath("unsaved_question.png"));
            ModalScript::click_button(box, "Cancel");
        });
        f.window->_on_new_patient();
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file, not in a header.
QTEST_MAIN(TestEverydayUse)
#include "test_everyday_use.moc"
