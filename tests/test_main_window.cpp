/*
 * Drives a real MainWindow over throwaway data and settings folders and checks what a user would
 * see: the page shown, the status bar, the boxes of the form and the message boxes that open. Most
 * tests build a Fixture, act through the window's buttons, keys or methods, then read the widgets
 * or the Database back. A modal dialog holds up the call that opens it, so a ModalScript with the
 * answers is set up before the action and its log is compared afterwards. Tests that need files on
 * disk before the store is read build the Database, Settings and window themselves.
 */
#include "store/database.h"
#include "widgets/main_window.h"
#include "platform/settings.h"
#include "widgets/billing_panel.h"
#include "widgets/database_view.h"
#include "widgets/pdf_form_view.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QtTest>

using test_support::ModalScript;

namespace {

// Ids of two text boxes as field_widgets() lists them. The same strings are keys in a claim's
// "data" object, so one constant serves both to find the widget and to store a value for it.
const QString BOX_2 = QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial");
const QString BOX_5 = QStringLiteral("page1_0_5_patients_address_no_street");

// Member order matters: members are built as declared and destroyed in reverse. The isolated home
// and both folders must exist before Database and Settings take their paths, and the window must
// go before the db and settings it was built on.
struct Fixture {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    Database db{data.path()};
    Settings settings{settings_dir.path()};
    MainWindow window{db, settings, QStringLiteral("Tessaly Test")};

    // The window is shown here because isVisible() is false for any child of a hidden window, and
    // several tests check which rows are visible.
    Fixture() {
        window.resize(1400, 900);
        window.show();
    }
    // Gives nullptr when no box has this id or when its widget is not a QLineEdit. Look the box up
    // again after a form is loaded instead of keeping the pointer, since loading the blank form
    // rebuilds the boxes.
    QLineEdit* field(const QString& id) {
        for (const auto& entry : window.pdf_form_view->field_widgets())
            if (entry.first == id) return qobject_cast<QLineEdit*>(entry.second);
        return nullptr;
    }
    // currentMessage() holds only the temporary message on show, so this is empty once a message
    // has been cleared or has timed out.
    QString status() { return window.statusBar()->currentMessage(); }
    // Runs the new-patient flow, typing `name` and answering the greeting; with
    // `unsaved_answer`, the question about unsaved edits is answered with it first.
    QStringList create_patient(const QString& name, const QString& unsaved_answer = QString()) {
        // The answers are queued before the click below, which returns only when the dialogs have
        // closed. They are used in order, so the answer about unsaved edits must come before the
        // name.
        ModalScript script;
        if (!unsaved_answer.isEmpty()) script.click(unsaved_answer);
        script.then([name](QWidget* dialog) {
                  QTest::keyClicks(dialog->findChild<QLineEdit*>("new_patient_name"), name);
                  ModalScript::click_button(dialog, "Create Patient");
              });
        window.new_patient_button->click();
        // One entry for each box that opened, in order. A message box is logged as "title | text",
        // the name dialog by its title alone.
        return script.log();
    }
};

}  // namespace

// Qt Test runs each private slot as a separate test. Each builds its own window and folders, so
// none depends on what another one stored.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // A window over a store read in the background says the claims are loading,
    // counted when claims.json is as it was at the last start, and fills the
    // browser once the store is read.
    void the_browser_says_loading_until_the_store_is_read() {
        test_support::IsolatedHome home;
        QTemporaryDir data, settings_dir;
        // Three claims that all belong to template_1, the one patient written below. The loading
        // text must therefore count 3, while the browser ends up with a single patient row.
        JsonArray claims;
        for (int i = 0; i < 3; ++i)
            claims.push_back(Json(JsonObject{{"id", QStringLiteral("record_%1").arg(i)}, {"templateId", "template_1"},
                                             {"name", "Claim"}, {"data", Json(JsonObject())}}));
        QVERIFY(test_support::write_file(QDir(data.path()).filePath("patients.json"),
                                         write_json(Json(JsonArray{Json(JsonObject{{"id", "template_1"}, {"name", "Ann"}})}))));
        QVERIFY(test_support::write_file(QDir(data.path()).filePath("claims.json"), write_json(Json(claims))));
        Settings settings(settings_dir.path());
        // Each pass stands for one start of the program: the Database and window are new, while
        // the data folder and settings carry over. The first pass has no earlier count to go by,
        // so its text has no number; the second finds claims.json unchanged and can say 3.
        for (const char* expected : {"Loading claims\u2026", "Loading 3 claims\u2026"}) {
            Database db(data.path(), StoreLoading::InBackground);
            MainWindow window(db, settings, QStringLiteral("Tessaly Test"));
            window.resize(1400, 900);
            window.show();
            bool ready = false;
            // Nothing here runs the event loop between this call's return and the two checks
            // below, so they see the loading state. QTRY_VERIFY then processes events until the
            // callback sets ready, which must happen before ready goes out of scope.
            window.load_store_in_background([&] { ready = true; });
            QVERIFY(window.database_view->loading());
            QCOMPARE(window.database_view->loading_label()->text(), QString::fromUtf8(expected));
            QTRY_VERIFY(ready);
            QVERIFY(!window.database_view->loading());
            window.show_database_view();
            // Retried, not checked once, so that rows added from the event loop after the page is
            // shown still count.
            QTRY_COMPARE(window.database_view->patient_widgets().size(), 1);
        }
    }

    // Files set aside are told in the window, once each: those of the start at once, a later one when it is found.
    void set_aside_files_are_told_once_at_start_and_when_found() {
        // The notices belong to the process, not to a window. Leftovers from an earlier test would
        // upset the exact count of 2 below.
        stored_file_notices::clear();
        test_support::IsolatedHome home;
        QTemporaryDir data, settings_dir;
        // Both files hold broken JSON and are written before the Database and Settings that read
        // them. Each gives one notice; the absent patients.json gives none.
        test_support::write_file(QDir(data.path()).filePath("claims.json"), "[{\"id\": ");
        test_support::write_file(QDir(settings_dir.path()).filePath("settings.json"), "{ broken");
        Database db(data.path());
        Settings settings(settings_dir.path());
        MainWindow window(db, settings, QStringLiteral("Tessaly Test"));
        window.show();
        {
            ModalScript script;
            script.click("OK");
            window.show_stored_file_notices();
            // Two notices but one log entry: everything found at the start is told in a single
            // box.
            QCOMPARE(script.log().size(), 1);
            const QString told = script.log()[0];
            QVERIFY2(told.startsWith("Stored File Problem | "), qPrintable(told));
            // An empty kept_as has to be ruled out separately, because contains() is true for an
            // empty string and the path check would then pass without any path in the text. The
            // path is compared with native separators, as the box shows it.
            for (const StoredFileNotice& notice : stored_file_notices::all()) {
                QVERIFY2(told.contains(QFileInfo(notice.file).fileName()) && !notice.kept_as.isEmpty() &&
                             told.contains(QDir::toNativeSeparators(notice.kept_as)),
                         qPrintable(told));
            }
            QCOMPARE(int(stored_file_notices::all().size()), 2);
            QVERIFY(told.contains("patients appear with 0 claims"));
        }
        {
            ModalScript script;
            script.click("OK");
            window.show_stored_file_notices();  // nothing new: no box
            // The OK queued above is still unused, which proves that no box opened. It stays in
            // the script and answers the box about postings.json further down.
            QCOMPARE(script.pending(), 1);
            // A file found unreadable on a later read is told from the window's loop.
            test_support::write_file(db.postings_file, "{ not a list");
            // Reading the postings is what finds the broken file. The box follows from the event
            // loop and not inside this call, hence the retried comparison.
            db.get_all_postings();
            QTRY_COMPARE(script.log().size(), 1);
            QVERIFY2(script.log()[0].contains("postings.json") && script.log()[0].contains("payment history"),
                     qPrintable(script.log()[0]));
        }
        // The notice state outlives this window, so the handler is removed and the list emptied
        // before the next test.
        stored_file_notices::set_on_record(nullptr);
        stored_file_notices::clear();
    }

    void starts_with_the_blank_form() {
        Fixture f;
        QCOMPARE(f.window.windowTitle(), QString("Tessaly Test"));
        QVERIFY(f.window.minimumSize() == QSize(1024, 640));  // fits a 1280 x 800 or 1366 x 768 screen
        QCOMPARE(f.window.stacked_views->currentWidget(), static_cast<QWidget*>(f.window.pdf_form_view));
        QCOMPARE(f.window.pdf_form_view->current_template()["id"].to_string(), QString("blank_cms1500"));
        QCOMPARE(f.status(), QString("CMS-1500 Form Ready"));
        // Tab 1 is the form and tab 2 the database page. The row above the page changes with it:
        // form_setup_row shows on the form, link_row on the database page.
        QCOMPARE(f.window.active_tab, 1);
        QVERIFY(f.window.form_setup_row->isVisible());
        QVERIFY(!f.window.link_row->isVisible());
        // A null pixmap would mean that the embedded logo failed to decode, so this covers the
        // image as well as the label.
        QVERIFY(f.window.logo_label && !f.window.logo_label->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(f.window.logo_label->pixmap(Qt::ReturnByValue).height(), 58);
        QCOMPARE(f.window.splitter->count(), 2);
        // 52 is also the width the panel takes when collapsed, so a larger minimum would keep it
        // from collapsing fully.
        QVERIFY(f.window.side_panel->minimumWidth() == 52);
    }

    void new_patient_clears_the_form_and_fills_box_2() {
        Fixture f;
        QVERIFY(f.field(BOX_5));
        // Setting the text counts as an unsaved edit, which is what brings up the question that
        // "Discard" answers.
        f.field(BOX_5)->setText("12 Typed Street");
        QStringList shown = f.create_patient("Doe, Jane", "Discard");
        // The new patient is confirmed in the status bar, not in a box.
        QCOMPARE(shown, QStringList({"Unsaved Changes | Save changes to this claim?", "New Patient"}));

        QCOMPARE(f.window.stacked_views->currentWidget(), static_cast<QWidget*>(f.window.pdf_form_view));
        QCOMPARE(f.field(BOX_2)->text(), QString("Doe, Jane"));
        QCOMPARE(f.field(BOX_5)->text(), QString());  // the blank form was loaded again first
        QCOMPARE(f.window.pdf_form_view->form_patient_label()->text(), QString("Patient: Doe, Jane"));
        QCOMPARE(f.window.pdf_form_view->current_template()["name"].to_string(), QString("Doe, Jane"));
        QCOMPARE(f.status(), QString("Patient 'Doe, Jane' created: fill in the claim and choose \u201cSave as New Record\u201d"));
        // The patient is stored as soon as the dialog is accepted, before any claim is saved. The
        // blank form is not counted among the stored templates.
        QCOMPARE(int(f.db.get_templates().size()), 1);
    }

    void new_claim_for_an_existing_patient_is_not_greeted_as_a_new_patient() {
        Fixture f;
        Json p(JsonObject{{"name", "Roe, Rick"}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        // add_template writes the new id into p, which the lines below rely on. The same goes for
        // add_record and the claims passed to it.
        f.db.add_template(p);
        f.window.show_database_view();
        // Opens the patient's section; open_section() returns it, and its button is the one
        // clicked below.
        f.window.database_view->_toggle_template(p["id"].to_string());
        ModalScript script;
        f.window.database_view->open_section()->new_claim_button->click();
        // The script has no answers queued and its log must stay empty. The wait gives a box that
        // opens late the time to appear.
        QTest::qWait(50);
        QVERIFY(script.log().isEmpty());
        QCOMPARE(f.field(BOX_2)->text(), QString("Roe, Rick"));
        QCOMPARE(f.window.pdf_form_view->current_template()["id"], p["id"]);
    }

    // A new claim of a patient starts with the patient, insured and practice
    // boxes of the patient's last claim, never what belongs to one visit; it
    // shows "modified" only once something is typed.
    void new_claim_starts_from_the_patients_last_claim() {
        Fixture f;
        Json p(JsonObject{{"name", "Roe, Rick"}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        f.db.add_template(p);
        const QString l = "page1_0_";
        // Stores one claim with the given update time. The data mixes boxes that a new claim takes
        // over, such as the address and tax id, with boxes of a single visit, such as the
        // diagnosis, the procedure and the account number.
        auto add = [&](const QString& name, const QString& updated, bool is_template, const QString& insured_id) {
            JsonObject data{{l + "1a_insureds_id", insured_id},
                            {l + "1_group_health_plan", "X"},
                            {BOX_2, "ROE, RICK A"},
                            {BOX_5, "5 Elm St"},
                            {l + "11c_insureds_insurance_plan_name", "PRAIRIE PPO"},
                            {l + "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy", "01 02 26"},
                            {l + "21_diagnosis_a", "E11"},
                            {l + "24d_1_procedures_services_or_supplies_cpt_hcpcs", "99213"},
                            {l + "25_federal_tax_id_number_ssn_ein", "37-1234567"},
                            {l + "31_signature_of_physician_or_supplier", "R SMITH MD"},
                            {l + "33a_npi", "1093817462"},
                            {l + "26_patient_s_account_no", "ACCT-1"}};
            JsonObject c{{"templateId", p["id"]}, {"name", name}, {"data", Json(data)}};
            if (is_template) c.set("is_template", true);
            Json claim(c);
            QVERIFY(f.db.add_record(claim));
            // The update time is set by hand on the stored record and then written to the file, so
            // which claim is the latest depends on the dates given and not on when the test ran.
            for (Json& r : f.db.records)
                if (r["id"] == claim["id"]) r.set("updatedAt", updated);
            f.db._save_json(f.db.records_file, Json(f.db.records));
        };
        // Only the insured id differs in the data, so it tells which claim was copied. NEW-ID must
        // win over OLD-ID by its later date, and over TEMPLATE-ID although that one, of March, is
        // the newest of the three.
        add("Older", "2026-01-01T09:00:00", false, "OLD-ID");
        add("Latest", "2026-02-01T09:00:00", false, "NEW-ID");
        add("A template", "2026-03-01T09:00:00", true, "TEMPLATE-ID");  // templates are not claims

        f.window.new_claim(Json(*f.db.get_template(p["id"].to_string())));
        QCOMPARE(f.field(l + "1a_insureds_id")->text(), QString("NEW-ID"));
        QCOMPARE(f.field(BOX_2)->text(), QString("Roe, Rick"));  // the patient's own name, as for any new claim
        QCOMPARE(f.field(BOX_5)->text(), QString("5 Elm St"));
        QCOMPARE(f.field(l + "11c_insureds_insurance_plan_name")->text(), QString("PRAIRIE PPO"));
        QCOMPARE(f.field(l + "25_federal_tax_id_number_ssn_ein")->text(), QString("37-1234567"));
        QCOMPARE(f.field(l + "31_signature_of_physician_or_supplier")->text(), QString("R SMITH MD"));
        QCOMPARE(f.field(l + "33a_npi")->text(), QString("1093817462"));
        // Read from the form data because field() finds only boxes that are a QLineEdit.
        QCOMPARE(f.window.pdf_form_view->_get_form_data().value(l + "1_group_health_plan").to_string(), QString("X"));
        for (const QString id : {"14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy",
                                 "21_diagnosis_a",
                                 "24d_1_procedures_services_or_supplies_cpt_hcpcs", "26_patient_s_account_no"})
        {
            // The key must be present before its value is checked: a missing key also reads as
            // empty, so a misspelt id would pass unnoticed.
            QVERIFY2(f.window.pdf_form_view->_get_form_data().contains(l + id), qPrintable(id));
            QVERIFY2(f.window.pdf_form_view->_get_form_data().value(l + id).to_string().isEmpty(), qPrintable(id));
        }
        // The new claim is not tied to the record it was filled from, and filling the boxes must
        // not count as an edit. Otherwise leaving an untouched claim would ask about saving it.
        QVERIFY(!f.window.pdf_form_view->current_record());
        QVERIFY(!f.window.pdf_form_view->has_unsaved_changes());
        QVERIFY(!f.window.pdf_form_view->claim_title_label()->text().contains("modified"));
        f.field(BOX_5)->setText("6 Oak St");
        QVERIFY(f.window.pdf_form_view->claim_title_label()->text().contains("modified"));
    }

    // Ctrl+P on the Database page prints the selected claim, or says to select one;
    // the status bar names the page shown.
    void print_key_on_the_database_page_and_the_page_in_the_status_bar() {
        Fixture f;
        // Keyboard shortcuts work only in an active window, so the test waits until the system has
        // activated this one.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.window.show_database_view();
        QCOMPARE(f.status(), QString("Database View"));
        {
            ModalScript script;
            script.click("OK");
            QTest::keyClick(f.window.database_view, Qt::Key_P, Qt::ControlModifier);
            QTRY_COMPARE(script.pending(), 0);
            QCOMPARE(script.log(), QStringList{"Print | Select a claim in the list (or open one) to print it."});
        }
        f.window._nav_to_form();
        QCOMPARE(f.status(), QString("CMS-1500 Form Ready"));
    }

    // Ctrl+N starts a new patient even while a box's code list is open over the window.
    void new_patient_key_works_with_the_code_list_open() {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QLineEdit* code = f.field("page1_0_21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a");
        if (!code || !code->completer()) QSKIP("no diagnosis code list in this build");
        code->setFocus();
        // Typing opens the code list and also leaves the form with unsaved edits, which is why the
        // script below has to answer "Discard" first.
        QTest::keyClicks(code, "E11");
        QTRY_VERIFY(code->completer()->popup()->isVisible());
        ModalScript script;
        // The second step rejects the New Patient dialog, so the test ends without creating a
        // patient.
        script.click("Discard").then([](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); });
        // While a popup is open it receives the keys, so the shortcut is sent there, as it would
        // be for a user. The box itself is the fallback when no popup is open.
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : code, Qt::Key_N,
                        Qt::ControlModifier);
        QTRY_COMPARE(script.pending(), 0);
        QCOMPARE(script.log(), QStringList({"Unsaved Changes | Save changes to this claim?", "New Patient"}));
        QVERIFY(!QApplication::activePopupWidget());  // the list closed (its box was rebuilt with the blank form)
    }

    // Every button of the save question has an Alt letter of its own.
    void save_question_buttons_have_alt_letters() {
        Fixture f;
        f.field(BOX_5)->setText("typed");
        QStringList letters;
        ModalScript script;
        script.then([&](QWidget* box) {
            // Takes the letter after '&' in each label: "&Save" has it at index 0 and gives "s". A
            // button without one adds "none:" and its text, and a shared letter appears twice;
            // either way the comparison below fails and shows which.
            for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
                const QString text = button->text();
                const int amp = text.indexOf('&');
                if (amp >= 0 && amp + 1 < text.size()) letters << text.mid(amp + 1, 1).toLower();
                else letters << "none:" + text;
            }
            // Cancel also stops the new-patient flow, so no further dialog needs an answer.
            ModalScript::click_button(box, "Cancel");
        });
        f.window.new_patient_button->click();
        QTRY_COMPARE(script.pending(), 0);
        // Sorted because the order of the buttons in the box does not matter here.
        letters.sort();
        QCOMPARE(letters, QStringList({"c", "d", "s"}));  // Save, Discard, Cancel
    }

    void saved_claim_is_highlighted_in_the_browser_once() {
        Fixture f;
        f.create_patient("Doe, Jane");
        // Saves the same claim twice. The name is taken the second time, so that record becomes
        // "Doe, Jane (1)", and it is the one to be highlighted.
        for (int i = 0; i < 2; ++i) {
            ModalScript script;
            script.click("OK");
            f.window.pdf_form_view->_save_as_new();
        }
        QVERIFY(f.window._last_saved_record);
        // The id is copied now because showing the browser clears _last_saved_record, as checked
        // below. That clearing is what limits the highlight to one visit.
        QString saved_id = (*f.window._last_saved_record)["id"].to_string();
        QString patient_id = f.db.get_templates()[0]["id"].to_string();
        QCOMPARE(f.status(), QString("Claim 'Doe, Jane (1)' saved"));

        f.window.forward_arrow->click();
        QCOMPARE(f.window.stacked_views->currentWidget(), static_cast<QWidget*>(f.window.database_view));
        QCOMPARE(f.status(), QString("Database View"));
        QVERIFY(f.window.link_row->isVisible());
        QVERIFY(!f.window._last_saved_record);
        OpenPatientSection* section = f.window.database_view->open_section();
        QVERIFY(section && section->template_id == patient_id);
        QTableWidget* table = section->records_table->actual_table;
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(section->records_table->claim_at_row(1)["id"].to_string(), saved_id);  // last row
        // The colour must be there at once, while the row selection is checked only after the
        // event loop has run for 150 ms.
        QCOMPARE(table->item(1, 3)->background().color(), QColor("#FFECF1"));
        QTest::qWait(150);
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 1);

        // A second visit only rebuilds; no scroll target is forced.
        f.window._nav_to_form();
        f.window.show_database_view();
        QVERIFY(f.window.database_view->_scroll_to_template_id.isEmpty());
    }

    void double_click_opens_a_claim_even_with_the_older_owner_key() {
        Fixture f;
        // The stored name carries a "Page 1. " prefix that the label must leave out: "Page 1. Old,
        // Owner" shows as "Patient: Old, Owner".
        Json p(JsonObject{{"name", "Page 1. Old, Owner"}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        f.db.add_template(p);
        // The owner is stored under "template_id" here, not "templateId" as in the other tests.
        // Claims with either key must find their patient.
        Json c(JsonObject{{"template_id", p["id"]}, {"name", "Old claim"}, {"data", Json(JsonObject{{BOX_5, "1 Old Road"}})}});
        f.db.add_record(c);
        f.window.open_claim(c);
        QCOMPARE(f.window.stacked_views->currentWidget(), static_cast<QWidget*>(f.window.pdf_form_view));
        QCOMPARE(f.field(BOX_5)->text(), QString("1 Old Road"));
        QCOMPARE(f.window.pdf_form_view->form_patient_label()->text(), QString("Patient: Old, Owner"));
        // Opening a claim also prepares the browser: the claim is marked active and its patient
        // expanded, ready for the next visit to that page.
        QCOMPARE(f.window.database_view->active_record_id, c["id"].to_string());
        QVERIFY(f.window.database_view->expanded_templates.contains(p["id"].to_string()));

        // No patient has this id. The error must come before anything is loaded, so the form still
        // holds the claim opened above.
        Json orphan(JsonObject{{"templateId", "template_gone"}, {"name", "Orphan"}});
        f.db.add_record(orphan);
        ModalScript script;
        script.click("OK");
        f.window.open_claim(orphan);
        QCOMPARE(script.log(), QStringList({"Error | Patient not found for this claim"}));
        QCOMPARE(f.field(BOX_5)->text(), QString("1 Old Road"));  // nothing else changed
    }

    void tab_1_returns_to_the_form_as_it_was_left() {
        Fixture f;
        f.field(BOX_5)->setText("still here");
        f.window.show_database_view();
        QCOMPARE(f.window.active_tab, 2);
        // The tab is a QFrame and has no click() to call, so a left-button release is built by
        // hand. sendEvent delivers it before returning, so the page can be checked on the next
        // line.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.window.tab1, &release);
        QCOMPARE(f.window.stacked_views->currentWidget(), static_cast<QWidget*>(f.window.pdf_form_view));
        QCOMPARE(f.field(BOX_5)->text(), QString("still here"));
        QCOMPARE(f.window.active_tab, 1);
        QTest::qWait(80);  // the delayed check agrees with the page shown
        QCOMPARE(f.window.active_tab, 1);
    }

    // The bold label of the active tab must not widen it: the arrows and tabs keep their places.
    void navigation_row_keeps_its_places_when_the_tab_changes() {
        Fixture f;
        QTest::qWait(80);
        // Collects the positions and widths of the arrows and tabs. Pending events are processed
        // first so that a layout still waiting to run is included.
        auto places = [&] {
            QCoreApplication::processEvents();
            return QList<int>{f.window.back_arrow->x(), f.window.tab1->x(), f.window.tab1->width(),
                              f.window.tab2->x(), f.window.tab2->width(), f.window.forward_arrow->x()};
        };
        QList<int> on_form = places();
        QVERIFY(f.window.tab1->width() >= 180);
        QVERIFY(f.window.tab2->width() >= 140);
        f.window.show_database_view();
        QTest::qWait(80);
        QCOMPARE(places(), on_form);
        // A fixed width alone could be met by cutting the text off, so each label's text must also
        // fit within its tab.
        for (QFrame* tab : {f.window.tab1, f.window.tab2}) {
            auto* label = tab->findChild<QLabel*>("tab_label");
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= tab->width());
        }
    }

    void one_click_on_scrub_claim_runs_one_scrub() {
        Fixture f;
        f.field(BOX_2)->setText("Doe, Jane");
        int reports = 0;
        ModalScript script;
        auto close = [&](QWidget* report) {
            ++reports;
            static_cast<QDialog*>(report)->reject();
        };
        // Two closers are queued although one report is expected: a second report would then be
        // closed and counted, not left open blocking the test.
        script.then(close).then(close);
        QTest::mouseClick(f.window.scrub_button, Qt::LeftButton);
        QTest::qWait(100);  // a second report would have opened by now
        QCOMPARE(reports, 1);
        QCOMPARE(f.field(BOX_2)->text(), QString("Doe, Jane"));  // advisory only
    }

    void collapsing_the_side_panel_remembers_its_width() {
        Fixture f;
        f.window.splitter->setSizes({900, 400});
        // The sizes are read back because QSplitter fits the requested 900 and 400 to the width it
        // really has. The checks below compare with these values.
        QList<int> before = f.window.splitter->sizes();
        int total = before[0] + before[1];
        f.window._on_panel_collapsed(true);
        QCOMPARE(f.window.splitter->sizes()[1], 52);
        QCOMPARE(f.window.last_panel_width, before[1]);
        f.window._on_panel_collapsed(true);  // 52 wide: the remembered width stays
        QCOMPARE(f.window.last_panel_width, before[1]);
        // Expanding gives the panel its remembered width back and takes it from the form, so the
        // sum of both sizes stays the same.
        f.window._on_panel_collapsed(false);
        QCOMPARE(f.window.splitter->sizes()[1], before[1]);
        QCOMPARE(f.window.splitter->sizes()[0] + f.window.splitter->sizes()[1], total);
    }

    // Writes pictures of both pages when TESSALY_SCREENSHOTS names a folder.
    void screenshots() {
        QString folder = qEnvironmentVariable("TESSALY_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOTS to a folder to write screenshots");
        Fixture f;
        f.window.resize(1920, 1040);
        QTest::qWait(100);
        f.window.show_database_view();
        QTest::qWait(100);
        f.window.grab().save(QDir(folder).filePath("empty_browser.png"));
        {
            ModalScript script;
            script
                .then([&](QWidget* dialog) {
                    // The picture has to be taken inside this step, since the dialog exists only
                    // while the script is answering it. The typed name makes it show a filled-in
                    // box.
                    QTest::keyClicks(dialog->findChild<QLineEdit*>("new_patient_name"), "Doe, Jane");
                    QTest::qWait(50);
                    dialog->grab().save(QDir(folder).filePath("new_patient_dialog.png"));
                    ModalScript::click_button(dialog, "Create Patient");
                });
            f.window.new_patient_button->click();
        }
        f.field(BOX_5)->setText("12 Main Street");
        {
            ModalScript script;
            script.click("OK");
            f.window.pdf_form_view->_save_as_new();
        }
        // These patients have no claims; they only give the browser picture a longer list around
        // the one saved claim.
        for (const char* name : {"Abbott, Bo", "Baker, Ann", "Carter, Cy", "Zed, Zoe"}) {
            Json p(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
            f.db.add_template(p);
        }
        QTest::qWait(100);
        f.window.grab().save(QDir(folder).filePath("form_page.png"));
        f.window.show_database_view();
        QTest::qWait(400);
        f.window.grab().save(QDir(folder).filePath("browser_page.png"));
        {
            ModalScript script;
            script.then([&](QWidget* chooser) {
                QTest::qWait(50);
                chooser->grab().save(QDir(folder).filePath("import_export_dialog.png"));
                static_cast<QDialog*>(chooser)->reject();
            });
            f.window.import_export_button->click();
        }
        f.window.database_view->refresh();
        QTest::qWait(50);
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates before it runs the tests; the guiless
// variant would not do here.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
