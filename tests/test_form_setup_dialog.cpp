// The form setup dialog: practice data and field defaults, the three code tabs,
// import and export with their messages.
#include "form/cms1500_fields.h"
#include "store/database.h"
#include "ui_logic/form_setup_rules.h"
#include "platform/settings.h"
#include "test_support.h"
#include "widgets/color_picker.h"
#include "widgets/form_setup_dialog.h"
#include "widgets/pdf_form_view.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QCompleter>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

using test_support::ModalScript;

namespace {

// Types the path into the toolkit's own file dialog and confirms it.
void choose_file(QFileDialog* files, const QString& path) {
    // In the import dialog the last filter is All Files (*), so files with other endings can be
    // picked as well.
    files->selectNameFilter(files->nameFilters().last());
    // fileNameEdit is the object name of the line edit inside Qt's own file dialog. A native
    // dialog has no such child, and the check then fails.
    auto* name_edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name_edit);
    name_edit->setText(path);
    // QFileDialog declares accept() as protected while QDialog has it public. The call through the
    // base class is still virtual and runs the file dialog's own version.
    static_cast<QDialog*>(files)->accept();
    // The file dialog stays open when it does not accept the name, so being closed shows that the
    // path was taken.
    QVERIFY(!files->isVisible());
}

// The values are the tab positions from 0 to 4 and are passed to setCurrentIndex, so they must
// follow the order that window_has_its_tabs_in_order checks.
enum Tab { PracticeTab, CptTab, HcpcsTab, Icd10Tab, FieldDefaultsTab };

// A data folder, a settings folder and a home folder of its own, and the dialog over them.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so the home folder is replaced
    // before the others are created and put back after they are gone.
    test_support::IsolatedHome home;
    QTemporaryDir data_dir;
    QTemporaryDir settings_dir;
    QTemporaryDir files;
    std::unique_ptr<Database> db;
    std::unique_ptr<Settings> settings;
    // The dialog is built over *db and *settings. Being the last member it is destroyed first,
    // while both still exist.
    std::unique_ptr<FormSetupDialog> dialog;

    // The store and the settings exist before there is a dialog, so a test can put in codes and
    // values first and let open() show them.
    Fixture() {
        db = std::make_unique<Database>(data_dir.path());
        settings = std::make_unique<Settings>(settings_dir.path());
    }
    // tab(), add(), import_file() and the other helpers that reach into the dialog need this call
    // first. Calling it again replaces the dialog and ends the life of the reference handed out
    // before.
    FormSetupDialog& open() {
        dialog = std::make_unique<FormSetupDialog>(*db, *settings);
        return *dialog;
    }
    // The name may contain a subfolder, which the one caller that uses this creates beforehand.
    QString file(const QString& name, const QByteArray& content) {
        QString path = files.filePath(name);
        test_support::write_file(path, content);
        return path;
    }
    FormSetupDialog::CodeTabControls& tab(const char* type) { return dialog->code_tab(QLatin1String(type)); }

    // Fills the boxes of a code tab and presses "Add New", answering the message box.
    QStringList add(const char* type, const QString& code, const QString& description,
                    const QString& category = QString(), double fee = 0.0) {
        // All four boxes are set on every call, so text left behind by a refused code cannot leak
        // into the next one.
        auto& c = tab(type);
        c.code_edit->setText(code);
        c.description_edit->setPlainText(description);
        c.category_edit->setText(category);
        c.fee_spin->setValue(fee);
        return press(c.add_button, {"OK"});
    }
    // Clicks a button and answers the modal boxes it opens in turn; gives the boxes' "Title | text".
    QStringList press(QPushButton* button, const QStringList& answers) {
        // The answers have to be queued before the click, because click() returns only after the
        // modal boxes it opened are closed. The log is read afterwards and is empty when no box
        // came up.
        ModalScript script;
        for (const QString& answer : answers) script.click(answer);
        button->click();
        return script.log();
    }
    // Puts the tab in front, presses "Import Codes...", picks the file and answers the result box.
    QStringList import_file(int tab_index, const QString& path) {
        // The tab in front supplies the type for records that name none, so it is chosen before
        // the button is pressed.
        dialog->tabs()->setCurrentIndex(tab_index);
        ModalScript script;
        // The first step handles the file dialog and the second the message box that follows. A
        // failed check in here leaves only this lambda; the test is still marked as failed.
        script.then([path](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            QVERIFY(files);
            QCOMPARE(files->windowTitle(), QString("Import Codes"));
            QCOMPARE(files->nameFilters(), QStringList({"JSON Files (*.json)", "CSV Files (*.csv)", "All Files (*)"}));
            choose_file(files, path);
        });
        script.click("OK");
        dialog->import_button()->click();
        QStringList log = script.log();
        // Dropping the file dialog's entry leaves just the result boxes, so callers can compare
        // the list directly with the expected message.
        if (!log.isEmpty()) log.removeFirst();  // the file dialog
        return log;
    }
    // Selecting a row in code sends the same selection signals as a mouse click, and those fill
    // the boxes.
    void select_row(const char* type, int row) { tab(type).table->selectRow(row); }
    // The codes come from the store, not from the table, in the order in which they are kept.
    // Tests compare the table separately.
    QStringList codes(const char* type) const {
        QStringList out;
        for (const Json& code : db->get_custom_codes(QLatin1String(type))) out << code["code"].to_string();
        return out;
    }
};

// The cell must hold an item, since a null one would be dereferenced. Cells without a value, such
// as a missing fee, therefore need an item with empty text.
QString table_text(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }

}  // namespace

// Each test builds its own Fixture, may fill the store and the settings, opens the dialog and then
// works its real controls. Message boxes are answered by a ModalScript, whose log gives the exact
// titles and texts to compare. Where saving matters, a second Settings or Database over the same
// folder reads the result back, so that values held only in memory do not count. Codes are stored
// as soon as they are added, while practice data and field defaults wait for Save & Close.
class TestFormSetupDialog : public QObject {
    Q_OBJECT
private slots:
    void window_has_its_tabs_in_order() {
        Fixture f;
        FormSetupDialog& d = f.open();
        QCOMPARE(d.windowTitle(), QString("Form Setup"));
        QStringList titles;
        for (int i = 0; i < d.tabs()->count(); ++i) titles << d.tabs()->tabText(i);
        // The order matters beyond looks: the Tab values above index the first five of these
        // titles.
        QCOMPARE(titles, QStringList({"Practice Info", "CPT Codes", "HCPCS Codes", "ICD-10 Codes", "Field Defaults", "Electronic Claims", "Code Sets", "Store"}));
        // In a button text a doubled ampersand shows as a single one; a lone one would mark a
        // keyboard shortcut.
        QCOMPARE(d.save_button()->text(), QString("Save && Close"));
        QVERIFY(d.save_button()->isDefault());
        QVERIFY(d.minimumWidth() >= 950 && d.minimumHeight() >= 650);
        QVERIFY(f.tab("ICD10").table->isColumnHidden(4));
    }

    // --- code tabs ---

    void adding_twice_is_refused_but_another_tab_takes_it() {
        Fixture f;
        f.open();
        QCOMPARE(f.add("CPT", "99213", "Office visit, established"),
                 QStringList({"Success | Code 99213 added successfully."}));
        // The blanks are cut off before the comparison, so " 99213 " meets the stored 99213.
        // Duplicates are looked for within one type only, which is why HCPCS takes the same code
        // next.
        QCOMPARE(f.add("CPT", " 99213 ", "Again"), QStringList({"Duplicate | Code 99213 already exists."}));
        QCOMPARE(f.add("HCPCS", "99213", "Same code, other type"),
                 QStringList({"Success | Code 99213 added successfully."}));
        QCOMPARE(f.codes("CPT"), QStringList({"99213"}));
        QCOMPARE(f.codes("HCPCS"), QStringList({"99213"}));
        QCOMPARE(f.tab("CPT").table->rowCount(), 1);
        // The refused code stays in the boxes for correction.
        QCOMPARE(f.tab("CPT").code_edit->text(), QString(" 99213 "));
    }

    void added_code_is_upper_case_and_boxes_clear() {
        Fixture f;
        f.open();
        // The code is put in upper case, and the blanks round the description and the category are
        // cut off before storing.
        QCOMPARE(f.add("HCPCS", "j1234", "  Injection, 10 mg  ", " Drugs ", 1234.5),
                 QStringList({"Success | Code J1234 added successfully."}));
        auto& c = f.tab("HCPCS");
        QCOMPARE(table_text(c.table, 0, 0), QString("J1234"));
        QCOMPARE(table_text(c.table, 0, 1), QString("Injection, 10 mg"));
        QCOMPARE(table_text(c.table, 0, 2), QString("Drugs"));
        // The fee is shown with a dollar sign, two decimals and no thousands separator.
        QCOMPARE(table_text(c.table, 0, 3), QString("$1234.50"));
        QVERIFY(c.code_edit->text().isEmpty() && c.description_edit->toPlainText().isEmpty());
        QCOMPARE(c.fee_spin->value(), 0.0);
        // Stored on disk at once.
        Database again(f.data_dir.path());
        QCOMPARE(again.get_custom_codes("HCPCS").at(0)["code"].to_string(), QString("J1234"));
    }

    void add_needs_code_and_description_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        // Text made only of blanks or line breaks counts as empty in both boxes.
        QTest::newRow("no code") << "   " << "Visit" << "Error | Please enter a code.";
        QTest::newRow("blank description") << "99213" << " \n " << "Error | Please enter a description.";
    }
    void add_needs_code_and_description() {
        QFETCH(QString, code);
        QFETCH(QString, description);
        QFETCH(QString, message);
        Fixture f;
        f.open();
        QCOMPARE(f.add("CPT", code, description), QStringList({message}));
        // A refused entry must not reach the store either.
        QVERIFY(f.db->custom_codes.empty());
    }

    void selecting_a_row_fills_the_boxes() {
        Fixture f;
        // The codes go in before open(), so the table shows them without any further action.
        f.db->add_custom_code("99214", "Office visit, moderate", "CPT", "Office Visit", 1250.75);
        f.db->add_custom_code("99215", "Office visit, high", "CPT");
        f.open();
        auto& c = f.tab("CPT");
        QCOMPARE(table_text(c.table, 1, 3), QString());  // no fee shows an empty cell
        f.select_row("CPT", 0);
        QCOMPARE(c.code_edit->text(), QString("99214"));
        QCOMPARE(c.description_edit->toPlainText(), QString("Office visit, moderate"));
        QCOMPARE(c.category_edit->text(), QString("Office Visit"));
        QCOMPARE(c.fee_spin->value(), 1250.75);
        // The tab remembers the stored id of the selected row, not its text. Update and delete
        // rely on this, since the text in the Code box can be edited.
        QCOMPARE(c.selected_id, f.db->custom_codes[0]["id"].to_string());
        f.select_row("CPT", 1);
        // The second code has no fee, so the box must go back to 0 and not keep the 1250.75 of the
        // row before.
        QCOMPARE(c.fee_spin->value(), 0.0);
        // The empty answer list means that clearing is expected to open no message box.
        f.press(c.clear_button, {});
        QVERIFY(c.selected_id.isEmpty());
        QVERIFY(c.table->selectedItems().isEmpty());
        QVERIFY(c.code_edit->text().isEmpty());
    }

    void update_accepts_another_codes_text() {
        Fixture f;
        f.db->add_custom_code("99213", "Visit low", "CPT");
        f.db->add_custom_code("99214", "Visit moderate", "CPT");
        f.open();
        auto& c = f.tab("CPT");
        // Nothing is selected yet, so the update is refused before the boxes are looked at.
        QCOMPARE(f.press(c.update_button, {"OK"}), QStringList({"Error | Please select a code to update."}));
        f.select_row("CPT", 1);
        // Unlike adding, updating does not refuse a code text that another record already has.
        // Afterwards the store holds 99213 twice, told apart by their ids.
        c.code_edit->setText("99213");
        c.category_edit->setText(" Office Visit ");
        c.fee_spin->setValue(95);
        QCOMPARE(f.press(c.update_button, {"OK"}), QStringList({"Success | Code 99213 updated."}));
        QCOMPARE(f.codes("CPT"), QStringList({"99213", "99213"}));
        // The update cuts the blanks off the category, just as adding does.
        QCOMPARE(f.db->custom_codes[1]["category"].to_string(), QString("Office Visit"));
        QCOMPARE(f.db->custom_codes[1]["fee"].to_double(), 95.0);
        // The boxes and the selection stay for further changes.
        QCOMPARE(c.selected_id, f.db->custom_codes[1]["id"].to_string());
        QCOMPARE(c.code_edit->text(), QString("99213"));
        // The row is still selected here, so this refusal comes from the empty description and not
        // from a missing selection.
        c.description_edit->clear();
        QCOMPARE(f.press(c.update_button, {"OK"}), QStringList({"Error | Code and description are required."}));
    }

    void delete_asks_first() {
        Fixture f;
        f.db->add_custom_code("Z00.00", "General exam", "ICD10");
        f.db->add_custom_code("E11.9", "Type 2 diabetes", "ICD10");
        f.open();
        auto& c = f.tab("ICD10");
        QCOMPARE(f.press(c.delete_button, {"OK"}), QStringList({"Error | Please select a code to delete."}));
        f.select_row("ICD10", 1);
        // Answering No ends the exchange: there is a single box, and both codes are still there.
        QCOMPARE(f.press(c.delete_button, {"No"}),
                 QStringList({"Confirm Delete | Are you sure you want to delete code E11.9?"}));
        QCOMPARE(f.codes("ICD10").size(), 2);
        // The question names the code that will go, even after the Code box was edited.
        c.code_edit->setText("Z00.00");
        // Deleting goes by the remembered selection, so E11.9 is removed although the box now
        // reads Z00.00, the other stored code. The two answers are for the question and for the
        // notice after it.
        QCOMPARE(f.press(c.delete_button, {"Yes", "OK"}),
                 QStringList({"Confirm Delete | Are you sure you want to delete code E11.9?", "Deleted | Code E11.9 deleted."}));
        QCOMPARE(f.codes("ICD10"), QStringList({"Z00.00"}));
        QCOMPARE(c.table->rowCount(), 1);
        // After a deletion the remembered id and the boxes are emptied, so another press cannot
        // act on a record that is gone.
        QVERIFY(c.selected_id.isEmpty() && c.code_edit->text().isEmpty());
    }

    void search_hides_rows_without_the_text() {
        Fixture f;
        f.db->add_custom_code("27447", "Total knee arthroplasty", "CPT", "Surgery");
        f.db->add_custom_code("99213", "Office visit", "CPT", "Office Visit");
        f.db->add_custom_code("80053", "Comprehensive metabolic panel", "CPT", "Lab");
        f.open();
        auto& c = f.tab("CPT");
        // Filtering only hides rows, so the table still holds all of them; the helper reads the
        // hidden state afresh on every call.
        auto shown = [&c] {
            QStringList out;
            for (int row = 0; row < c.table->rowCount(); ++row)
                if (!c.table->isRowHidden(row)) out << table_text(c.table, row, 0);
            return out;
        };
        // The three searches find their text in different columns: KNEE in the description
        // whatever its case, lab in the category and 992 in the code.
        QTest::keyClicks(c.search_edit, "KNEE");
        QCOMPARE(shown(), QStringList({"27447"}));
        c.search_edit->setText("lab");
        QCOMPARE(shown(), QStringList({"80053"}));
        c.search_edit->setText("992");
        QCOMPARE(shown(), QStringList({"99213"}));
        // A code added while searching is filtered like the rest.
        f.add("CPT", "99999", "Unlisted");
        // 99999 does not contain 992, so the new row has to be hidden at once although it was
        // added.
        QCOMPARE(shown(), QStringList({"99213"}));
        c.search_edit->clear();
        // An empty search shows everything: the three codes from the start and the one added
        // during the search.
        QCOMPARE(shown().size(), 4);
    }

    // --- import and export ---

    void csv_with_capitalised_columns_imports_into_the_tab_in_front() {
        Fixture f;
        f.open();
        // The file puts several CSV cases together: an ending in capitals, a byte order mark,
        // capitalised column names, a comma inside quotes, doubled quotes and a line break inside
        // a cell. The literal is split after the mark because the C of Code is a hex digit and
        // would otherwise be read as part of the escape.
        QString path = f.file("codes.CSV",
                              "\xEF\xBB\xBF" "Code,Description,Fee\r\n"
                              "j1100,\"Injection, dexamethasone\",12.50\r\n"
                              ",Row without a code,0\r\n"
                              "A4550,\"Surgical tray, \"\"large\"\"\nsecond line\",7\r\n");
        QCOMPARE(f.import_file(HcpcsTab, path), QStringList({"Import Complete | Imported 3 new codes.\n(0 duplicates skipped)"}));
        // The file has no type column, so the records take the type of the tab in front. The codes
        // are put in upper case here as well, and the row with an empty code cell is stored too,
        // in its place.
        QCOMPARE(f.codes("HCPCS"), QStringList({"J1100", "", "A4550"}));
        QCOMPARE(f.db->custom_codes[0]["fee"].to_double(), 12.5);
        QCOMPARE(f.db->custom_codes[2]["description"].to_string(),
                 QString("Surgical tray, \"large\"\nsecond line"));
        QCOMPARE(f.tab("HCPCS").table->rowCount(), 3);
        QVERIFY(f.codes("CPT").isEmpty());
    }

    void csv_fee_that_is_no_number_stops_the_import_data() {
        QTest::addColumn<QString>("fee");
        QTest::newRow("dollar sign") << "$75.00";
        QTest::newRow("empty cell") << "";
    }
    void csv_fee_that_is_no_number_stops_the_import() {
        QFETCH(QString, fee);
        Fixture f;
        f.open();
        // The bad fee stands in the middle of three rows, which shows what happens to the rows
        // before and after it.
        QString path = f.file("fees.csv", ("code,description,fee,type\n99211,Nurse visit,25,CPT\n"
                                           "99212,Short visit," + fee + ",CPT\n99213,Visit,80,CPT\n").toUtf8());
        QStringList log = f.import_file(CptTab, path);
        QCOMPARE(log.size(), 1);
        // The fixed part of the message is 33 characters long, so a longer entry proves that a
        // reason follows it.
        QVERIFY2(log[0].startsWith("Import Error | Failed to import: ") && log[0].size() > 33, qPrintable(log[0]));
        // The rows are taken in order and the import stops at the bad one: 99211 stays, while
        // 99212 and 99213 do not come in.
        QCOMPARE(f.codes("CPT"), QStringList({"99211"}));
        QCOMPARE(f.tab("CPT").table->rowCount(), 1);
    }

    void importing_twice_counts_duplicates() {
        Fixture f;
        f.open();
        // The record without a description is not imported and is counted among the skipped
        // duplicates. That gives 2 new and 1 skipped on the first run, and 0 new and 3 skipped on
        // the second.
        QString path = f.file("codes.json", R"([{"code": "99213", "description": "Visit", "type": "CPT", "fee": 80},
            {"code": "e11.9", "description": "Diabetes", "type": "icd10"}, {"code": "no description"}])");
        QCOMPARE(f.import_file(Icd10Tab, path), QStringList({"Import Complete | Imported 2 new codes.\n(1 duplicates skipped)"}));
        QCOMPARE(f.import_file(CptTab, path), QStringList({"Import Complete | Imported 0 new codes.\n(3 duplicates skipped)"}));
        // Records carry their own type, whatever tab is in front.
        QCOMPARE(f.codes("CPT"), QStringList({"99213"}));
        // Both the code and the type are normalised: e11.9 with type icd10 is stored as E11.9
        // under ICD10.
        QCOMPARE(f.codes("ICD10"), QStringList({"E11.9"}));
        QCOMPARE(f.tab("ICD10").table->rowCount(), 1);
    }

    void import_problems_give_their_message_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("object without codes") << "a.json" << QByteArray(R"({"items": []})")
                                              << "No Data | No valid codes found in file.";
        // A list wrapped in an object under the key codes is read like a bare list.
        QTest::newRow("object with codes") << "b.json" << QByteArray(R"({"codes": [{"code": "1", "description": "x"}]})")
                                           << "Import Complete | Imported 1 new codes.\n(0 duplicates skipped)";
        QTest::newRow("empty list") << "c.json" << QByteArray("[]") << "No Data | No valid codes found in file.";
        QTest::newRow("header only") << "d.csv" << QByteArray("code,description\n") << "No Data | No valid codes found in file.";
        // The content would be good CSV, but the name ends in neither .json nor .csv, so no codes
        // are found in it.
        QTest::newRow("other ending") << "e.txt" << QByteArray("code,description\n1,x\n") << "No Data | No valid codes found in file.";
        QTest::newRow("not JSON") << "f.json" << QByteArray("code,description\n") << "Import Error | Failed to import: ";
        QTest::newRow("quote never closed") << "g.csv" << QByteArray("code,description\n1,\"x\n")
                                            << "Import Error | Failed to import: a quoted field";
        // The byte FF cannot occur in UTF-8, so the text is refused as a whole and not taken over
        // with replacement characters.
        QTest::newRow("not UTF-8") << "h.csv" << QByteArray("code,description\n1,\xFF\n")
                                   << "Import Error | Failed to import: the file is not UTF-8 text";
    }
    void import_problems_give_their_message() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        Fixture f;
        f.open();
        QStringList log = f.import_file(CptTab, f.file(name, content));
        QCOMPARE(log.size(), 1);
        // Only the beginning is compared, so a row can leave out the part of the message that
        // comes from the parser.
        QVERIFY2(log[0].startsWith(message), qPrintable(log[0]));
    }

    void import_and_export_need_a_code_tab() {
        Fixture f;
        f.open();
        f.dialog->tabs()->setCurrentIndex(FieldDefaultsTab);
        // A single answer is enough because the refusal comes before any file dialog is opened.
        QCOMPARE(f.press(f.dialog->import_button(), {"OK"}),
                 QStringList({"Select Tab | Please select a code tab (CPT, HCPCS, or ICD-10) to import into."}));
        f.dialog->tabs()->setCurrentIndex(PracticeTab);
        QCOMPARE(f.press(f.dialog->export_button(), {"OK"}),
                 QStringList({"Select Tab | Please select a code tab (CPT, HCPCS, or ICD-10) to export."}));
    }

    void code_dialogs_start_in_the_folder_last_used() {
        Fixture f;
        QString elsewhere = f.files.filePath("elsewhere");
        // The folder has to exist before a file can be written into it.
        QDir().mkpath(elsewhere);
        QString path = f.file("elsewhere/codes.json", R"([{"code": "99213", "description": "Visit", "type": "CPT"}])");
        f.open();
        QStringList starts;
        // These two hooks stand in for the file dialogs. They note the folder or file the dialog
        // would start at and return the path as if it had been picked.
        f.dialog->choose_open_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
            starts << start;
            return path;
        };
        // An empty path means that the user cancelled, so the export ends without a message and
        // needs no answer below.
        f.dialog->choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
            starts << start;
            return QString();
        };
        f.dialog->tabs()->setCurrentIndex(CptTab);
        f.press(f.dialog->import_button(), {"OK"});
        f.press(f.dialog->export_button(), {});
        // The next program run starts there too: the folder is in the settings file.
        Settings next_run(f.settings_dir.path());
        // A new Settings object over the same folder sees only what the first dialog has written
        // to disk.
        FormSetupDialog again(*f.db, next_run);
        again.choose_open_file = f.dialog->choose_open_file;
        again.tabs()->setCurrentIndex(CptTab);
        f.press(again.import_button(), {"OK"});
        // The first import starts in the home folder because nothing is remembered yet. It takes
        // its file from elsewhere, so the export proposes a file there, and the dialog of the next
        // run begins there too.
        QCOMPARE(starts, QStringList({QDir::homePath(), QDir(elsewhere).filePath("custom_cpt_codes.json"), elsewhere}));
    }

    void long_code_import_shows_progress_and_a_failed_write() {
        JsonArray codes;
        // The number is padded to four digits, from X0000 to X1199, so all the codes differ and
        // none can count as a duplicate.
        for (int n = 0; n < 1200; ++n)
            codes.push_back(Json(JsonObject{{"code", QString("X%1").arg(n, 4, 10, QChar('0'))},
                                            {"description", "Code"},
                                            {"type", "HCPCS"}}));
        Fixture f;
        QString path = f.file("many.json", write_json(Json(codes)));
        f.open();
        f.dialog->choose_open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return path; };
        f.dialog->tabs()->setCurrentIndex(HcpcsTab);

        // The progress dialog is seen while it is shown: its range and the last value it reached.
        struct ProgressWatch : QObject {
            // The start value of -1 stands for not seen, so a dialog that never appears fails the
            // checks below.
            int maximum = -1, last_value = -1;
            bool eventFilter(QObject* watched, QEvent* event) override {
                auto* progress = qobject_cast<QProgressDialog*>(watched);
                if (progress && event->type() == QEvent::Show) maximum = progress->maximum();
                // The highest value is kept, since the dialog may go back to a lower one when it
                // closes.
                if (progress && progress->isVisible()) last_value = std::max(last_value, progress->value());
                // Returning false lets the event go on to its receiver; the filter only watches.
                return false;
            }
        } watch;
        // A filter on the application object sees the events of all widgets. It is needed because
        // the progress dialog is created inside the import, out of the test's reach.
        qApp->installEventFilter(&watch);
        {
            // Writing fails only as long as this object lives. The inner block ends its life
            // before the second import, which has to succeed.
            test_support::FullDisk full;
            QStringList log = f.press(f.dialog->import_button(), {"OK"});
            QCOMPARE(log.size(), 1);
            QVERIFY2(log[0].startsWith("Import Error | Failed to import: could not write ") &&
                         log[0].endsWith("Nothing was imported."),
                     qPrintable(log[0]));
        }
        // After a failed write the codes must be gone from memory too, or the program would show
        // codes that the disk does not have.
        QVERIFY(f.codes("HCPCS").isEmpty());
        QCOMPARE(f.tab("HCPCS").table->rowCount(), 0);
        // The range of the progress dialog is the number of records in the file.
        QCOMPARE(watch.maximum, 1200);

        // The same file now gives 1200 new codes and no duplicates, which also shows that the
        // failed run left nothing behind.
        QCOMPARE(f.press(f.dialog->import_button(), {"OK"}),
                 QStringList({"Import Complete | Imported 1200 new codes.\n(0 duplicates skipped)"}));
        qApp->removeEventFilter(&watch);
        QVERIFY(watch.last_value > 0);
        QCOMPARE(f.tab("HCPCS").table->rowCount(), 1200);
    }

    void export_writes_the_tabs_codes() {
        Fixture f;
        f.db->add_custom_code("E11.9", QString::fromUtf8("Diabète type 2"), "ICD10", "Endocrine", 0.0);
        // A code of another type is in the store so that the count of 1 proves only the front
        // tab's codes are exported.
        f.db->add_custom_code("99213", "Visit", "CPT");
        f.open();
        f.dialog->tabs()->setCurrentIndex(Icd10Tab);
        QString target = f.files.filePath("out.json");
        ModalScript script;
        QString proposed;
        script.then([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            // The proposed name has to be read before choose_file overwrites it.
            proposed = files->selectedFiles().value(0);
            choose_file(files, target);
        });
        script.click("OK");
        f.dialog->export_button()->click();
        QCOMPARE(QFileInfo(proposed).fileName(), QString("custom_icd10_codes.json"));
        // Never the program's working folder: the home folder here (it has no Documents folder).
        QCOMPARE(QFileInfo(proposed).absolutePath(), QDir::homePath());
        // Entry 0 of the log is the file dialog and entry 1 the message box. value() gives an
        // empty text instead of failing hard when the box did not come.
        QCOMPARE(script.log().value(1), "Export Complete | Exported 1 ICD10 codes to:\n" + target);
        QByteArray written = test_support::read_file(target);
        QVERIFY2(written.contains("\\u00e8") || written.contains("\\u00E8"), written.constData());
        JsonParseResult parsed = parse_json(written);
        QVERIFY(parsed.ok && parsed.value.is_array());
        // The names and also the order of the keys are part of the exported format.
        QCOMPARE(parsed.value.array().at(0).object().keys(),
                 QStringList({"code", "description", "type", "category", "fee"}));
        // The exported file imports again into another tab, keeping its own type.
        Fixture other;
        other.open();
        // The CPT tab is in front, yet the code must arrive under ICD10, because the type in the
        // file outranks the tab.
        QCOMPARE(other.import_file(CptTab, target),
                 QStringList({"Import Complete | Imported 1 new codes.\n(0 duplicates skipped)"}));
        QCOMPARE(other.codes("ICD10"), QStringList({"E11.9"}));
    }

    // --- practice data and field defaults ---

    void stored_values_are_fitted_to_the_controls_data() {
        // Each row stores one value the controls may not be able to show. Numbers out of range go
        // to the nearest limit (100 becomes 72, 2 becomes 6), a number given as text is read as a
        // number, and unknown choices or unreadable sizes fall back to a default.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");  // JSON text
        QTest::addColumn<QString>("shown");
        QTest::newRow("font not in the list") << "text_field" << "font_family" << "\"Segoe UI\"" << "Arial";
        QTest::newRow("font in the list") << "text_field" << "font_family" << "\"Georgia\"" << "Georgia";
        QTest::newRow("size above range") << "text_field" << "font_size" << "100" << "72";
        QTest::newRow("size below range") << "text_field" << "font_size" << "2" << "6";
        QTest::newRow("size as text") << "text_field" << "font_size" << "\"14\"" << "14";
        QTest::newRow("size unreadable") << "text_field" << "font_size" << "\"big\"" << "12";
        QTest::newRow("align in capitals") << "number" << "align" << "\"CENTER\"" << "Center";
        QTest::newRow("align unknown") << "number" << "align" << "\"justify\"" << "Left";
        QTest::newRow("decimals above range") << "number" << "decimals" << "12" << "10";
        QTest::newRow("date format unknown") << "date" << "format" << "\"D.M.Y\"" << "MM/DD/YYYY";
        QTest::newRow("printed text in the proportional font") << "print" << "text_font" << "\"proportional\"" << "proportional";
        QTest::newRow("check size above range") << "checkbox" << "size" << "40" << "30";
    }
    void stored_values_are_fitted_to_the_controls() {
        QFETCH(QString, category);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        Fixture f;
        // The value goes in before open(), since the dialog fills its controls from the settings
        // when it is built. It is parsed from JSON so that a row can supply either a number or a
        // text.
        f.settings->set(category, key, parse_json(stored.toUtf8()).value);
        FormSetupDialog& d = f.open();
        // All the controls are read into one map and the row picks its own by key. This works
        // because none of the keys used here occurs in two categories.
        const std::map<QString, QString> controls = {
            {"font_family", d.font_combo()->currentText()},
            {"font_size", QString::number(d.font_size_spin()->value())},
            {"align", d.number_align_combo()->currentText()},
            {"decimals", QString::number(d.decimals_spin()->value())},
            {"format", d.date_format_combo()->currentText()},
            {"text_font", d.print_font_combo()->currentIndex() == 0 ? QString("fixed") : QString("proportional")},
            {"size", QString::number(d.check_size_spin()->value())},
        };
        // at() throws for an unknown key, so a misspelt row cannot pass unnoticed.
        QCOMPARE(controls.at(key), shown);
        // Saving writes what is shown.
        ModalScript script;
        d.save_button()->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        Settings reread(f.settings_dir.path());
        // The alignment is shown as Center but stored as center, the only value here whose stored
        // form differs from the shown one.
        QCOMPARE(reread.get(category, key).display_text(), category == "number" && key == "align" ? shown.toLower() : shown);
    }

    void save_and_close_writes_practice_and_field_defaults() {
        Fixture f;
        FormSetupDialog& d = f.open();
        // A fresh settings folder already supplies a city, so the practice boxes start from
        // defaults and not empty.
        QCOMPARE(d.practice_edit("city")->text(), QString("Miami"));
        d.practice_edit("name")->setText(" Bayside Family Medicine ");
        d.practice_edit("npi")->setText("1992837465");
        d.font_combo()->setCurrentText("Courier New");
        d.font_size_spin()->setValue(14);
        d.font_color_button()->set_color("#1F3864");
        d.bold_check()->setChecked(true);
        d.number_align_combo()->setCurrentText("Center");
        d.date_format_combo()->setCurrentText("YYYY-MM-DD");
        QCOMPARE(d.print_font_combo()->currentIndex(), 0);  // the 10-per-inch font of the form's grid
        QVERIFY(d.print_capitals_check()->isChecked());
        d.print_font_combo()->setCurrentIndex(1);
        d.print_capitals_check()->setChecked(false);
        d.check_size_spin()->setValue(18);
        d.save_button()->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));

        Settings reread(f.settings_dir.path());
        // The practice name keeps its outer blanks, unlike the texts on the code tabs.
        QCOMPARE(reread.get("practice", "name").to_string(), QString(" Bayside Family Medicine "));
        QCOMPARE(reread.get("practice", "npi").to_string(), QString("1992837465"));
        // The one set of font controls is written to three categories at once.
        for (const char* category : {"text_field", "text_label", "multiline"}) {
            QCOMPARE(reread.get(category, "font_family").to_string(), QString("Courier New"));
            QCOMPARE(reread.get(category, "font_size").to_int(), 14);
            QCOMPARE(reread.get(category, "font_color").to_string(), QString("#1F3864"));
        }
        QCOMPARE(reread.get("text_field", "bold").to_bool(), true);
        // Bold goes to text_field alone; the other font choices are shared with the labels.
        QCOMPARE(reread.get("text_label", "bold").to_bool(), false);
        QCOMPARE(reread.get("number", "align").to_string(), QString("center"));
        QCOMPARE(reread.get("date", "format").to_string(), QString("YYYY-MM-DD"));
        QCOMPARE(reread.get("print", "text_font").to_string(), QString("proportional"));
        QCOMPARE(reread.get("print", "capitals").to_bool(), false);
        QVERIFY(reread.get("print", "date_padding").is_null());  // dates print on the grid
        // The single size box serves check boxes and radio buttons alike.
        QCOMPARE(reread.get("checkbox", "size").to_int(), 18);
        QCOMPARE(reread.get("radio", "size").to_int(), 18);
    }

    void closing_otherwise_discards_practice_changes_but_keeps_codes() {
        Fixture f;
        FormSetupDialog& d = f.open();
        d.practice_edit("name")->setText("Changed");
        f.add("CPT", "99213", "Visit");
        // reject() is the path of Cancel and of closing the window, and it saves nothing.
        d.reject();
        QVERIFY(f.settings->get("practice", "name").to_string() != "Changed");
        // The settings file must not even have been created, as nothing has saved the settings in
        // this test.
        QVERIFY(!QFileInfo::exists(f.settings->file_path()));
        QCOMPARE(Database(f.data_dir.path()).get_custom_codes("CPT").size(), size_t(1));
    }

    void failed_settings_write_keeps_the_dialog_open() {
        Fixture f;
        FormSetupDialog& d = f.open();
        // A folder where the file should be makes the write fail.
        QDir().mkpath(f.settings->file_path());
        QStringList log = f.press(d.save_button(), {"OK"});
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith("Save Error | Failed to save settings: "), qPrintable(log[0]));
        // Not being accepted means that the dialog remains open with the entries still in it, so
        // the user can try again.
        QVERIFY(d.result() != QDialog::Accepted);
    }

    void reset_defaults_after_yes_only() {
        Fixture f;
        // The values set here fall into two groups. Practice data, print offsets, window and
        // folders have to survive the reset, while font size, decimals, date padding and the print
        // font have to go back.
        f.settings->set("practice", "name", "Bayside Family Medicine");
        f.settings->set("print", "date_padding", 7);
        f.settings->set("print", "text_font", "proportional");
        f.settings->set("print", "offset_x", 12);
        f.settings->set("print", "offset_y", -4);
        f.settings->set("window", "maximized", true);
        f.settings->set("folders", "backup", f.files.path());
        f.settings->set("text_field", "font_size", 20);
        f.settings->set("number", "decimals", 4);
        // Saving first gives the reset a file to change, so the checks at the end can tell kept
        // values from lost ones.
        f.settings->save();
        f.db->add_custom_code("99213", "Visit", "CPT");
        FormSetupDialog& d = f.open();
        QCOMPARE(d.practice_edit("name")->text(), QString("Bayside Family Medicine"));

        const QString question = "Reset Settings | Reset the field defaults (fonts, number and date formats, check box "
                                 "size) to their original values?\n\nPractice information, custom codes, the print "
                                 "calibration and the window layout are kept.";
        QCOMPARE(f.press(d.reset_button(), {"No"}), QStringList({question}));
        QCOMPARE(d.font_size_spin()->value(), 20);
        // After No the file must be unchanged as well, so the value is read from disk and not from
        // the fixture's settings.
        QCOMPARE(Settings(f.settings_dir.path()).get("print", "date_padding").to_int(), 7);
        // Return alone does not reset.
        {
            ModalScript script;
            // Return presses the default button of the box, which must therefore not be Yes.
            script.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
            d.reset_button()->click();
        }
        QCOMPARE(d.font_size_spin()->value(), 20);

        f.press(d.reset_button(), {"Yes"});
        QCOMPARE(d.font_size_spin()->value(), 12);
        QCOMPARE(d.decimals_spin()->value(), 2);
        QCOMPARE(d.print_font_combo()->currentIndex(), 0);
        QVERIFY(d.print_capitals_check()->isChecked());
        QCOMPARE(d.practice_edit("name")->text(), QString("Bayside Family Medicine"));
        Settings reread(f.settings_dir.path());
        QCOMPARE(reread.get("text_field", "font_size").to_int(), qint64(12));
        // The print category is reset only in part: the date padding goes, while the two offsets
        // beside it stay.
        QVERIFY(reread.get("print", "date_padding").is_null());
        // What the question says is kept is kept, on disk.
        QCOMPARE(reread.get("practice", "name").to_string(), QString("Bayside Family Medicine"));
        QCOMPARE(reread.get("print", "offset_x").to_int(), qint64(12));
        QCOMPARE(reread.get("print", "offset_y").to_int(), qint64(-4));
        QVERIFY(reread.get("window", "maximized").truthy());
        QCOMPARE(reread.get("folders", "backup").to_string(), f.files.path());
        QCOMPARE(f.codes("CPT"), QStringList({"99213"}));
        QCOMPARE(f.tab("CPT").table->rowCount(), 1);
    }

    void reset_defaults_reports_a_failed_write() {
        Fixture f;
        f.settings->set("text_field", "font_size", 20);
        FormSetupDialog& d = f.open();
        // A folder where the file should be makes the write fail.
        QDir().mkpath(f.settings->file_path());
        // The first entry is the question and the second the failure notice, so the reset goes
        // ahead before the write is tried.
        QStringList log = f.press(d.reset_button(), {"Yes", "OK"});
        QCOMPARE(log.size(), 2);
        // The fixed part is 38 characters long; anything beyond it is the reason given for the
        // failure.
        QVERIFY2(log[1].startsWith("Save Error | Failed to save settings: ") && log[1].size() > 38, qPrintable(log[1]));
        // The defaults are in use and shown all the same.
        QCOMPARE(d.font_size_spin()->value(), 12);
        QCOMPARE(f.settings->get("text_field", "font_size").to_int(), 12);
    }

    void the_fee_column_shows_the_largest_fee_whole() {
        Fixture f;
        f.db->add_custom_code("27447", "Total knee arthroplasty", "CPT", "Surgery", 99999.99);
        f.open();
        QTableWidget* table = f.tab("CPT").table;
        QCOMPARE(table_text(table, 0, 3), QString("$99999.99"));
        // The column must be wider than the text by more than 12 pixels to leave room for the
        // cell's margins, or the fee would be cut short.
        QVERIFY(table->columnWidth(3) > table->fontMetrics().horizontalAdvance("$99999.99") + 12);
    }

    void font_colour_button_opens_the_picker() {
        Fixture f;
        f.settings->set("text_field", "font_color", "#C00000");
        FormSetupDialog& d = f.open();
        QCOMPARE(d.font_color_button()->get_color(), QString("#C00000"));
        ModalScript script;
        script.then([](QWidget* modal) {
            QCOMPARE(modal->windowTitle(), QString("Select Color"));
            // The swatch is found by its colour and not by its position. If none matches, the
            // colour stays #C00000 and the last comparison fails.
            for (ColorButton* swatch : modal->findChildren<ColorButton*>())
                if (swatch->color() == "#2F5496") swatch->click();
            ModalScript::click_button(modal, "OK");
        });
        d.font_color_button()->click();
        QCOMPARE(d.font_color_button()->get_color(), QString("#2F5496"));
    }

    // Writes a picture of every tab when TESSALY_SCREENSHOT_DIR names a folder.
    void screenshots_of_the_tabs() {
        // The test is skipped unless the variable is set, so ordinary runs write no pictures.
        const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOT_DIR to write pictures");
        Fixture f;
        f.db->add_custom_code("99213", "Office visit, established, low", "CPT", "Office Visit", 95.0);
        f.db->add_custom_code("27447", "Total knee arthroplasty", "CPT", "Surgery", 1520.0);
        FormSetupDialog& d = f.open();
        d.resize(950, 650);
        d.show();
        // The window has to be on the screen before it is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (int i = 0; i < d.tabs()->count(); ++i) {
            d.tabs()->setCurrentIndex(i);
            // Switching tabs leaves layout and paint events waiting; handling them first makes the
            // picture show the new tab.
            QCoreApplication::processEvents();
            QVERIFY(d.grab().save(QDir(folder).filePath(QStringLiteral("form_setup_%1.png").arg(i))));
        }
    }

    // The form editor opens the dialog; the next load takes the new font and offers the new code.
    void form_editor_takes_font_and_codes_at_its_next_load() {
        Fixture f;
        // The view shares the store and the settings with the dialog it opens, and that is how the
        // new font and the new code reach it.
        PDFFormView view(*f.db, *f.settings);
        ModalScript script;
        // The steps run while _show_form_setup() is waiting for its modal dialog, so all the work
        // on that dialog has to happen in here.
        script.then([](QWidget* modal) {
            auto* setup = qobject_cast<FormSetupDialog*>(modal);
            QVERIFY(setup);
            setup->font_combo()->setCurrentText("Courier New");
            setup->font_size_spin()->setValue(15);
            auto& cpt = setup->code_tab("CPT");
            cpt.code_edit->setText("99214");
            cpt.description_edit->setPlainText("Office visit, moderate");
            // Adding a code opens a message box on top of the setup dialog. It gets a script of
            // its own, as the outer one is still busy with this step.
            ModalScript inner;
            inner.click("OK");
            cpt.add_button->click();
            QCOMPARE(inner.log(), QStringList({"Success | Code 99214 added successfully."}));
            // Saving closes the dialog, which lets _show_form_setup() return.
            setup->save_button()->click();
        });
        view._show_form_setup();
        // No step may be left over; otherwise the dialog did not open and none of the checks
        // inside the lambda ran.
        QCOMPARE(script.pending(), 0);

        JsonArray fields;
        // The template gets one field for each shipped widget, with the ids made from the table,
        // so the form loads as it would from the real PDF.
        for (const FormWidgetRow& row : shipped_form_widgets()) {
            JsonObject field{{"id", shipped_field_id(row)}, {"x", row.x}, {"y", row.y}, {"width", row.width},
                             {"height", row.height}, {"page", 0}};
            field.set("type", row.kind == FieldKind::Checkbox ? "checkbox" : "text_field");
            fields.push_back(Json(field));
        }
        Json patient(JsonObject{{"name", "Doe, Jane"}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(fields)}});
        f.db->add_template(patient);
        view.load_form(patient);
        QLineEdit* cpt_field = nullptr;
        // The pairs hold a field id and its widget. The cast gives null if that widget is not a
        // line edit, and the check below then stops the test.
        for (const auto& pair : view.field_widgets())
            if (pair.first == "page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs") cpt_field = qobject_cast<QLineEdit*>(pair.second);
        QVERIFY(cpt_field);
        QCOMPARE(cpt_field->font().family(), QString("Courier New"));
        QCOMPARE(cpt_field->font().pixelSize(), 25);
        QVERIFY(cpt_field->completer());
        // The first proposal must be the code added through the dialog, written as type, code and
        // description.
        QCOMPARE(cpt_field->completer()->model()->index(0, 0).data().toString(),
                 QString("[CPT] 99214 - Office visit, moderate"));
    }
};

// These tests need widgets, so this main creates a full QApplication.
QTEST_MAIN(TestFormSetupDialog)
#include "test_form_setup_dialog.moc"
