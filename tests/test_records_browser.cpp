/*
 * Checks the patient and claim list in two layers with Qt Test: first the plain functions that
 * format, match, sort and filter, then a real DatabaseView driven by clicks, signals and direct
 * calls. A widget test builds a Fixture on temporary folders, stores patients and claims, and then
 * creates the view over that store and reads back its rows, cells and labels. Ids returned by the
 * fixture tie a stored object to the row expected for it. The view rebuilds its widgets when
 * patients open, close or change, so tests fetch rows and tables again after such a step.
 */
#include "form/cms1500_fields.h"
#include "store/database.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "widgets/database_view.h"
#include "test_support.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>

using test_support::ModalScript;

namespace {

// Builds a claim that has no id yet; Fixture::add_claim returns the one it has once stored.
// owner_key exists so that a test can link the claim to its patient through "template_id" instead
// of "templateId".
Json make_claim(const QString& owner, const QString& name, const QString& updated, JsonObject data = {},
                const QString& owner_key = QStringLiteral("templateId")) {
    return Json(JsonObject{{owner_key, owner}, {"name", name}, {"data", Json(data)}, {"updatedAt", updated}});
}

// A data folder, a settings folder and a home folder of the test's own.
struct Fixture {
    // Members are built from top to bottom and destroyed in reverse. The home is therefore
    // isolated before the store and settings exist, and the folders must stay declared above db
    // and settings, which take their paths and go away before them.
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    Database db{data.path()};
    Settings settings{settings_dir.path()};

    // The patient is built without an id, so the id is read from the object after add_template has
    // been given it. The empty fields list keeps the patient small; these tests do not need its
    // form fields.
    QString add_patient(const QString& name) {
        Json p(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        db.add_template(p);
        return p["id"].to_string();
    }
    // Stores a claim with the given stamp (the store sets its own, so it is written back afterwards).
    QString add_claim(Json claim) {
        // Taken before add_record, because the store puts its own stamp on the claim and the
        // wanted one would be lost.
        QString updated = claim["updatedAt"].to_string();
        db.add_record(claim);
        QString id = claim["id"].to_string();
        // The stamp is put back in the list in memory and then in the file, so the two agree
        // whichever is read next. Tests depend on it, since claim rows are ordered by this value.
        for (Json& r : db.records)
            if (r["id"].to_string() == id) r.set("updatedAt", updated);
        db._save_json(db.records_file, Json(db.records));
        return id;
    }
};

// Turns the visible list into ids from top to bottom, so one comparison covers both which patients
// show and their order. The open patient gets the prefix "open:", which tells its section apart
// from a plain header; widgets of other types are skipped.
QStringList shown_patient_ids(const DatabaseView& view) {
    QStringList ids;
    for (QWidget* w : view.patient_widgets()) {
        if (auto* row = qobject_cast<PatientHeaderRow*>(w)) ids << row->template_id;
        if (auto* section = qobject_cast<OpenPatientSection*>(w)) ids << "open:" + section->template_id;
    }
    return ids;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with QFETCH reading the
// columns by name and type.
class TestRecordsBrowser : public QObject {
    Q_OBJECT
private slots:
    // ---- rules without a window

    void date_cells_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        // Hour 0 has to show as 12 AM, not as 00.
        QTest::newRow("just after midnight") << "2026-03-22T00:05:00" << "MAR-22-2026  (12:05 AM)";
        // Hour 12 stays 12 and turns to PM; the seconds and their fraction are dropped without
        // rounding up, so 12:30:59 shows 12:30.
        QTest::newRow("half past noon") << "2026-03-22T12:30:59.123456" << "MAR-22-2026  (12:30 PM)";
        // 21 - 12 = 9, padded to two digits as 09.
        QTest::newRow("evening") << "2026-12-01T21:02:00" << "DEC-01-2026  (09:02 PM)";
        // Without a time part there is no bracketed time either, rather than a made-up midnight.
        QTest::newRow("date only") << "2026-03-22" << "MAR-22-2026";
        QTest::newRow("empty") << "" << "—";
        // Text that is no date is cut to its first ten characters, which here are the nine letters
        // of "yesterday" and the space after it.
        QTest::newRow("not a date") << "yesterday at noon" << "yesterday ";
        // Month 13 does not parse, so the same ten-character cut applies and leaves the date part
        // as it was stored.
        QTest::newRow("month out of range") << "2026-13-01T10:00" << "2026-13-01";
    }
    void date_cells() {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        QCOMPARE(DatabaseView::_format_date(iso), shown);
    }

    void display_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Doe, Jane" << "Doe, Jane";
        QTest::newRow("page prefix") << "Page 1. Doe, Jane" << "Doe, Jane";
        // The prefix may carry an index in brackets and be joined by an underscore; all of
        // "page1[0]._" goes.
        QTest::newRow("page prefix with index") << "page1[0]._Doe" << "Doe";
        // Only the dot is removed, so the digit closes up to the word.
        QTest::newRow("dot before digit") << "Claim.2" << "Claim2";
        // Outer spaces go as well as the final dot, in whatever mix they come.
        QTest::newRow("trailing dots") << " Smith J. " << "Smith J";
        QTest::newRow("empty") << "" << "Untitled";
        // Nothing is left once the prefix is removed, so the result has to be the same placeholder
        // as for an empty name.
        QTest::newRow("only a prefix") << "Page 2." << "Untitled";
    }
    void display_names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(DatabaseView::_clean_display_name(name), shown);
    }

    void header_names_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shown");
        // Words get one capital and the rest in lower case, so "ID" becomes "Id", while the box
        // number in front keeps its letter as written: "1a." here, "24D." below.
        QTest::newRow("insured id") << "1a. Insured ID" << "1a. Insured Id";
        QTest::newRow("dob") << "3. DOB" << "3. Dob";
        QTest::newRow("cpt") << "24D. CPT" << "24D. Cpt";
        // A slash does not start a new word, so the G after it is lowered.
        QTest::newRow("slash word") << "9a. Policy/Group" << "9a. Policy/group";
        QTest::newRow("cent sign") << "20. Lab ¢" << "20. Lab ¢";
        // For a dotted widget name only the last part counts. Its "[0]" is dropped, the leading
        // number becomes "2." and the underscores become spaces.
        QTest::newRow("form widget name") << "topmostSubform[0]._2_PATIENT_NAME[0]" << "2. Patient Name";
        // The "page1_0_" start is removed, but in this form the number gets no dot after it.
        QTest::newRow("field id form") << "page1_0_2_patient_name" << "2 Patient Name";
        QTest::newRow("empty") << "" << "";
    }
    void header_names() {
        QFETCH(QString, label);
        QFETCH(QString, shown);
        QCOMPARE(DatabaseView::_clean_field_name(label), shown);
    }

    // A row names the column asked for, the single key the claim holds, the stored value and the
    // text expected. Since the claim has just that one key, a non-empty result proves that the
    // column finds its value under that spelling.
    void box_cells_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("own key") << "_24d_cpt" << "_24d_cpt" << QVariant("99213") << "99213";
        QTest::newRow("page1_0 form of the id") << "_1_medicare" << "page1_0_1_medicare" << QVariant("X") << "X";
        // A ticked box may be stored as a boolean or as the text "X"; both have to look the same
        // in the table.
        QTest::newRow("true shows X") << "_1_medicaid" << "_1_medicaid" << QVariant(true) << "X";
        QTest::newRow("alternative key") << "_2_patient_s_name" << "page1_0_2_patient_s_name_last_first_middle_initial"
                                         << QVariant("Doe, Jane") << "Doe, Jane";
        // This key starts with 4a but ends in 4b, and belongs to line D of the box. A match on the
        // ending alone would be misled.
        QTest::newRow("box 21 line 4a key ends in 4b")
            << "_21_dx_d"
            << "page1_0_21_4a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b"
            << QVariant("E11") << "E11";
        QTest::newRow("older box key") << "_21_dx_a" << "box_21_diagnosis_1" << QVariant("I10") << "I10";
        QTest::newRow("box prefix") << "_25_ssn" << "box25_ssn" << QVariant("X") << "X";
        QTest::newRow("form id through the catalogue") << "_6_self" << "page1_0_6_patient_relationship_to_insured_self"
                                                       << QVariant("X") << "X";
        QTest::newRow("total gets a dollar sign") << "_28_total_dollars" << "page1_0_28_total_charges_dollars"
                                                  << QVariant("150.00") << "$150.00";
        // The sign is added only when the stored text lacks it, so "$20" does not become "$$20".
        QTest::newRow("dollar sign kept once") << "_29_paid_dollars" << "_29_paid_dollars" << QVariant("$20") << "$20";
        QTest::newRow("cents get none") << "_28_total_cents" << "page1_0_28_total_charges_cents" << QVariant("50") << "50";
        // The value must stay text all the way; read as a number, 02134 would show as 2134.
        QTest::newRow("zip keeps its leading zero") << "_5_patients_zip_code" << "page1_0_5_patients_zip_code"
                                                    << QVariant("02134") << "02134";
        // An unticked box shows nothing, not the word "false".
        QTest::newRow("false is empty") << "_1_other" << "_1_other" << QVariant(false) << "";
        // A column for which the claim holds no matching key gives an empty text and does not
        // borrow an unrelated value.
        QTest::newRow("missing") << "_33a_npi" << "unrelated" << QVariant("1") << "";
    }
    void box_cells() {
        QFETCH(QString, column);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // The boolean rows have to be stored as JSON booleans. Through toString() they would
        // become the words "true" and "false", and the rows for ticked and unticked boxes would
        // test something else.
        Json stored = value.type() == QVariant::Bool ? Json(value.toBool()) : Json(value.toString());
        QFETCH(QString, shown);
        Json claim(JsonObject{{"data", Json(JsonObject{{key, stored}})}});
        QCOMPARE(claim_cell_text(claim, column), shown);
        // A claim without data reads its fields map instead.
        Json older(JsonObject{{"data", Json(JsonObject())}, {"fields", Json(JsonObject{{key, stored}})}});
        // The data member is present here but is an empty object, so being empty is enough to make
        // the lookup turn to fields. The expected text is the same as before.
        QCOMPARE(claim_cell_text(older, column), shown);
    }

    // claim_row_texts builds a whole row in one go and claim_cell_text finds a single cell; this
    // keeps the two in step. A change to how keys are matched in one of them has to hold for the
    // other as well.
    void row_texts_agree_with_single_cells() {
        JsonObject data;
        // Fills every widget of the shipped form. Text boxes get their own id suffix instead of
        // one shared word, so that a column reading another box can show up as a difference.
        for (const FormWidgetRow& row : shipped_form_widgets())
            data.set(shipped_field_id(row), row.kind == FieldKind::Checkbox ? Json(true) : Json(QString(row.id_suffix)));
        // Adds a key in the "box_" style beside the form's own ids, so the two functions are also
        // compared on a claim that mixes both styles.
        data.set("box_29_amount_paid", "12.50");
        Json claim(JsonObject{{"data", Json(data)}});
        QStringList texts = claim_row_texts(claim);
        QCOMPARE(texts.size(), int(box_columns().size()));
        for (int c = 0; c < texts.size(); ++c)
            QCOMPARE(texts[c], claim_cell_text(claim, box_columns()[size_t(c)].id));
        // Agreement alone would also hold if both functions returned blanks. With the whole form
        // filled no column may be empty, and the message names the one that is.
        for (int c = 0; c < texts.size(); ++c) QVERIFY2(!texts[c].isEmpty(), box_columns()[size_t(c)].id);
    }

    void columns_and_sorting() {
        // The number and both ends of the column list are pinned, so adding, removing or moving a
        // box column at either end has to be done knowingly here too.
        QCOMPARE(int(box_columns().size()), 119);
        QCOMPARE(QString(box_columns().front().id), QString("_1_medicare"));
        QCOMPARE(QString(box_columns().back().id), QString("_33b_other"));
        QVERIFY(cell_sorts_before("$20.00", "$150.00"));   // by number, not by text
        // The comma and the dollar sign are ignored on either side: 1200 is less than 1300.
        QVERIFY(cell_sorts_before("1,200", "$1,300.00"));
        QVERIFY(cell_sorts_before("Abbott", "Baker"));
        // As text "150" would come before "20", because "1" sorts before "2"; as numbers it does
        // not.
        QVERIFY(!cell_sorts_before("150", "20"));
    }

    // The range starts two rows above the open patient but never below row 0: index 6 gives 6 - 2
    // = 4, and index 1 would give -1 and is held at 0. An open index of -1 means that no patient
    // is open and the list starts at the top.
    void accordion_shows_two_above_the_open_patient() {
        QCOMPARE(accordion_range(10, 6).first, 4);
        QCOMPARE(accordion_range(10, 1).first, 0);
        QCOMPARE(accordion_range(10, -1).open, -1);
        QCOMPARE(accordion_range(10, -1).first, 0);
    }

    void new_patient_fields_fall_back_to_the_catalogue() {
        // A path that does not exist makes the reader return the built-in field catalogue instead
        // of an empty list, so a patient can be created without the PDF.
        JsonArray fields = extract_patient_fields(QStringLiteral("/nonexistent/CMS1500_form.pdf"));
        QCOMPARE(int(fields.size()), int(CMS1500_FIELDS().size()));
        QCOMPARE(fields.front()["id"], CMS1500_FIELDS().front().to_json()["id"]);

        // Spaces around the name are trimmed before it is stored, and pdfPath holds the bare file
        // name without a folder.
        Json patient = new_patient_object("  Doe, Jane ", fields);
        QCOMPARE(patient["name"].to_string(), QString("Doe, Jane"));
        QCOMPARE(patient["pdfPath"].to_string(), QString("CMS1500_form.pdf"));
        // The cast is needed because QCOMPARE wants the same type on both sides and to_int() gives
        // a 64-bit value. The int() casts around size() elsewhere have the same reason.
        QCOMPARE(patient["pageCount"].to_int(), qint64(2));
    }

    void new_patient_fields_come_from_the_form_pdf() {
        QString pdf = QDir(qEnvironmentVariable("TESSALY_TEST_SOURCE")).filePath("assets/CMS1500_form.pdf");
        // Skips instead of failing, so the suite can still run where the form is not at hand.
        if (!QFileInfo::exists(pdf)) QSKIP("the form PDF is not in assets/");
        JsonArray fields = extract_patient_fields(pdf);
        QCOMPARE(int(fields.size()), int(shipped_form_widgets().size()));  // nothing filtered out
        bool has_checkbox = false;
        for (const Json& f : fields) {
            QVERIFY(!f.contains("settings"));
            QVERIFY(f["type"] == Json("checkbox") || f["type"] == Json("text_field"));
            // Collected over the whole list, because the check inside the loop would also pass if
            // every field came back as a text field.
            has_checkbox |= f["type"] == Json("checkbox");
        }
        QVERIFY(has_checkbox);
        // Pins the order as well as the contents: the fifth field read from the PDF is the first
        // Medicare box.
        QCOMPARE(fields[4]["id"].to_string(), QString("page1_0_1_medicare"));
    }

    // ---- the widget

    void empty_store_shows_only_the_empty_state() {
        Fixture f;
        DatabaseView view(f.db, f.settings);
        QVERIFY(view.empty_state());
        QVERIFY(view.patient_widgets().isEmpty());
        QCOMPARE(view.sort_label()->text(), QString("Patient Name  ▲"));
        QStringList texts;
        // findChildren searches nested widgets too, so the labels are found however the empty
        // state is laid out.
        for (QLabel* label : view.empty_state()->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains("No Patient Records Found"));
        QVERIFY(texts.contains("To create a New Record, navigate back to the  \"1  -  Create New Record\"  page."));
    }

    void headers_count_claims_and_sort_by_name() {
        Fixture f;
        QString one = f.add_patient("Baker, Ann");
        // Stored with a page prefix so that the order shows which name is used. By the raw name
        // this patient would come last under P; by the cleaned name "Abbott, Bo" comes first.
        QString none = f.add_patient("Page 1. Abbott, Bo");
        QString two = f.add_patient("Carter, Cy");
        f.add_claim(make_claim(one, "A", "2026-01-01T10:00:00"));
        f.add_claim(make_claim(two, "B", "2026-01-01T10:00:00"));
        f.add_claim(make_claim(two, "C", "2026-01-02T10:00:00", {}, "template_id"));  // older owner key
        DatabaseView view(f.db, f.settings);
        QCOMPARE(shown_patient_ids(view), QStringList({none, one, two}));
        // Looks the row up anew on each call. A pointer kept from before the sort or a refresh
        // could refer to a header that is gone.
        auto row = [&](int i) { return qobject_cast<PatientHeaderRow*>(view.patient_widgets()[i]); };
        QCOMPARE(row(0)->display_name, QString("Abbott, Bo"));
        QCOMPARE(row(0)->count_text, QString("  (0 claims)"));
        QCOMPARE(row(1)->count_text, QString("  (1 claim)"));
        QCOMPARE(row(2)->count_text, QString("  (2 claims)"));

        view._toggle_patient_sort();
        QCOMPARE(view.sort_label()->text(), QString("Patient Name  ▼"));
        QCOMPARE(shown_patient_ids(view), QStringList({two, one, none}));
        // The counts follow a claim added since (they are kept while the claims stay the same).
        f.add_claim(make_claim(none, "D", "2026-01-03T10:00:00"));
        view.refresh();
        // In descending order the patient without claims has moved to index 2. The count goes from
        // 0 to 1, which also switches the word to the singular.
        QCOMPARE(row(2)->count_text, QString("  (1 claim)"));
        // So does the order, for a patient added since (the sorted list is kept as well).
        QString last = f.add_patient("Zimmer, Zoe");
        view.refresh();
        QCOMPARE(shown_patient_ids(view), QStringList({last, two, one, none}));
    }

    void opening_a_patient_hides_those_more_than_two_above() {
        Fixture f;
        QStringList ids;
        // The names run from "Patient A" to "Patient J", so list order equals index order and
        // ids[6] is the seventh row.
        for (int i = 0; i < 10; ++i) ids << f.add_patient(QString("Patient %1").arg(QChar('A' + i)));
        DatabaseView view(f.db, f.settings);
        view.resize(1000, 700);
        view.show();

        // A click on the seventh header opens it.
        auto* seventh = qobject_cast<PatientHeaderRow*>(view.patient_widget(ids[6]));
        QTest::mouseClick(seventh, Qt::LeftButton);
        // With index 6 open the list begins at 6 - 2 = 4, so the first four patients are hidden.
        // Those below the open one all stay.
        QStringList expected = {ids[4], ids[5], "open:" + ids[6], ids[7], ids[8], ids[9]};
        QCOMPARE(shown_patient_ids(view), expected);
        QVERIFY(view.open_section()->no_claims_label);

        view._toggle_template(ids[8]);  // opening another closes the first
        QCOMPARE(view.expanded_templates, QSet<QString>({ids[8]}));
        // Index 8 is open now, so the first row shown is 8 - 2 = 6. That row was the open section
        // a moment ago and is a plain header again.
        QCOMPARE(shown_patient_ids(view).first(), ids[6]);

        view._toggle_template(ids[8]);  // and clicking the open one closes it
        QCOMPARE(shown_patient_ids(view), ids);
    }

    void claim_rows_show_billed_paid_balance_and_status() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        // Dollars and cents are two separate boxes on the form, so the billed amount has to be put
        // together: "1,250" and "50" give $1,250.50, and two empty boxes give $0.00.
        auto billed = [&](const QString& name, const QString& updated, const QString& dollars, const QString& cents) {
            return f.add_claim(make_claim(p, name, updated, {{"page1_0_28_total_charges_dollars", dollars},
                                                            {"page1_0_28_total_charges_cents", cents}}));
        };
        const QString open = billed("Open", "2026-01-01T09:00:00", "100", "00");
        const QString paid = billed("Paid", "2026-01-02T09:00:00", "100", "00");
        const QString denied = billed("Denied", "2026-01-03T09:00:00", "1,250", "50");
        const QString empty = billed("Nothing billed", "2026-01-04T09:00:00", "", "");
        // Adds one posting, with the members in extra set over the common ones. A QVERIFY that
        // fails in here returns from the lambda only; the test function itself carries on, though
        // it is already marked as failed.
        auto post = [&](const QString& claim, const QString& type, double amount, JsonObject extra = {}) {
            JsonObject posting{{"claim_id", claim}, {"type", type}, {"date", "2026-02-01"}, {"amount", amount}};
            for (const auto& member : extra) posting.set(member.first, member.second);
            Json stored(posting);
            QVERIFY(f.db.add_posting(stored));
        };
        post(open, "payment", 40.10, {{"source", "Aetna"}});
        // Thirds that settle the claim to the cent.
        for (double part : {33.33, 33.33}) post(paid, "payment", part, {{"source", "Aetna"}});
        // 33.33 + 33.33 + 33.34 = 100.00, so the balance is exactly zero and the claim counts as
        // paid. The Paid column still reads $66.66, since an adjustment lowers the balance but is
        // not money received.
        post(paid, "adjustment", 33.34, {{"adj_type", "Contractual"}});
        // A denial leaves the full amount owed and changes only the status.
        post(denied, "denial", 1250.50, {{"denial_code", "CO-16"}});

        DatabaseView view(f.db, f.settings);
        view._toggle_template(p);
        QTableWidget* table = view.open_section()->records_table->actual_table;
        QCOMPARE(table->horizontalHeaderItem(BALANCE_COLUMN)->text(), QString("Balance"));
        struct Row { QString name, billed, paid, balance, status; };
        // Rows come oldest first, so they follow the January dates given above. A claim with
        // nothing billed has a zero balance too, yet its status stays blank instead of "Paid".
        const Row expected[] = {{"Open", "$100.00", "$40.10", "$59.90", "Open"},
                                {"Paid", "$100.00", "$66.66", "$0.00", "Paid"},
                                {"Denied", "$1,250.50", "$0.00", "$1,250.50", "Denied"},
                                {"Nothing billed", "$0.00", "$0.00", "$0.00", ""}};
        for (int row = 0; row < 4; ++row) {
            const Row& e = expected[row];
            QCOMPARE(view.open_section()->records_table->claim_at_row(row)["name"].to_string(), e.name);
            QCOMPARE(table->item(row, BILLED_COLUMN)->text(), e.billed);
            QCOMPARE(table->item(row, PAID_COLUMN)->text(), e.paid);
            QCOMPARE(table->item(row, BALANCE_COLUMN)->text(), e.balance);
            QCOMPARE(table->item(row, STATUS_COLUMN)->text(), e.status);
        }

        // A posting whose amount is no amount: left out of the figures, as the aging leaves it out, and named on the cells.
        QVERIFY(test_support::write_file(f.db.postings_file,
                                         R"([{"id": "posting_x", "claim_id": ")" + open.toUtf8() + R"(", "type": "payment", "amount": "lots"}])"));
        // The first call closes the patient and the second opens it again, which builds a new
        // table from the changed postings file. The old table pointer must not be used after this,
        // hence the new lookup below.
        view._toggle_template(p);
        view._toggle_template(p);
        table = view.open_section()->records_table->actual_table;
        // The file was replaced as a whole, so the earlier payment of $40.10 is gone as well and
        // the full $100.00 is owed again.
        QCOMPARE(table->item(0, BALANCE_COLUMN)->text(), QString("$100.00"));
        QCOMPARE(table->item(0, STATUS_COLUMN)->text(), QString("Open"));
        QVERIFY2(table->item(0, BALANCE_COLUMN)->toolTip().contains("posting posting_x (claim " + open + "): amount `lots` is not an amount"),
                 qPrintable(table->item(0, BALANCE_COLUMN)->toolTip()));

        // A payment history that was set aside: "—" rather than "$0.00 paid" and "Open".
        QVERIFY(test_support::write_file(f.db.postings_file, "{ not json"));
        view._toggle_template(p);
        view._toggle_template(p);
        table = view.open_section()->records_table->actual_table;
        QVERIFY(f.db.set_aside_notice(f.db.postings_file).has_value());
        // Row 1 is the claim that read $66.66 and "Paid" before. Once the history cannot be read,
        // no figure may be shown as if it were known.
        QCOMPARE(table->item(1, PAID_COLUMN)->text(), QString("—"));
        QCOMPARE(table->item(1, STATUS_COLUMN)->text(), QString("—"));
    }

    void claims_table_rows_cells_and_colours() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        QString newest = f.add_claim(make_claim(p, "Newest", "2026-03-22T00:05:00",
                                                {{"page1_0_28_total_charges_dollars", "150.00"},
                                                 {"page1_0_5_patients_zip_code", "02134"},
                                                 {"page1_0_1_medicare", true}}));
        QString oldest = f.add_claim(make_claim(p, "Oldest", "2026-01-01T12:30:00",
                                                {{"page1_0_28_total_charges_dollars", "20.00"}}));
        // Given the latest stamp of the three on purpose: sorted by date alone this claim would be
        // last, so its place in row 0 shows that templates go first.
        Json tmpl = make_claim(p, "Template - Doe", "2026-06-01T09:00:00");
        tmpl.set("is_template", true);
        QString template_id = f.add_claim(tmpl);

        DatabaseView view(f.db, f.settings);
        // Set before the patient is opened, because the rows take their colours while the table is
        // being built.
        view.active_record_id = newest;
        view._toggle_template(p);
        ClaimsTable* claims = view.open_section()->records_table;
        QVERIFY(claims);
        QTableWidget* table = claims->actual_table;
        QCOMPARE(table->columnCount(), FIXED_COLUMN_COUNT + int(box_columns().size()));
        QCOMPARE(table->rowCount(), 3);

        // Template first with its badge, then by last modified, newest last.
        QCOMPARE(claims->claim_at_row(0)["id"].to_string(), template_id);
        QCOMPARE(table->item(0, BADGE_COLUMN)->text(), QString("TEMPLATE"));
        QCOMPARE(table->item(0, BADGE_COLUMN)->toolTip(), QString("This record is a Template"));
        QCOMPARE(claims->claim_at_row(1)["id"].to_string(), oldest);
        QCOMPARE(claims->claim_at_row(2)["id"].to_string(), newest);
        QCOMPARE(table->item(1, BADGE_COLUMN)->text(), QString());

        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Last Modified"));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("#"));
        // The box columns follow the fixed ones, so this is the eighth box column, and its heading
        // has gone through the same clean-up as in header_names.
        QCOMPARE(table->horizontalHeaderItem(FIXED_COLUMN_COUNT + 7)->text(), QString("1a. Insured Id"));
        QCOMPARE(table->item(2, DATE_COLUMN)->text(), QString("MAR-22-2026  (12:05 AM)"));
        QCOMPARE(table->item(1, DATE_COLUMN)->text(), QString("JAN-01-2026  (12:30 PM)"));
        QCOMPARE(table->item(2, DELETE_COLUMN)->toolTip(), QString("Delete this claim"));
        // The columns are found by their ids, so the test does not depend on where these boxes
        // stand in the list.
        int total_column = -1, zip_column = -1;
        for (int c = 0; c < int(box_columns().size()); ++c) {
            if (QString(box_columns()[size_t(c)].id) == "_28_total_dollars") total_column = c + FIXED_COLUMN_COUNT;
            if (QString(box_columns()[size_t(c)].id) == "_5_patients_zip_code") zip_column = c + FIXED_COLUMN_COUNT;
        }
        QCOMPARE(table->item(2, total_column)->text(), QString("$150.00"));
        QCOMPARE(table->item(2, zip_column)->text(), QString("02134"));
        // The first box column is _1_medicare, stored as a boolean true in this claim.
        QCOMPARE(table->item(2, FIXED_COLUMN_COUNT)->text(), QString("X"));

        // The active claim is drawn pink with black text; others keep their colours.
        QCOMPARE(table->item(2, DATE_COLUMN)->background().color(), QColor("#FFECF1"));
        QCOMPARE(table->item(2, total_column)->foreground().color(), QColor(Qt::black));
        // No brush at all, rather than a white one, so the table's own background shows through.
        QVERIFY(table->item(1, DATE_COLUMN)->background().style() == Qt::NoBrush);
        // This claim has no zip code, so the grey text colour belongs to the column and is set on
        // empty cells too.
        QCOMPARE(table->item(1, zip_column)->foreground().color(), QColor("#999999"));

        // Every row shows: the table is as tall as its rows plus header and scroll bar.
        QVERIFY(claims->height() >= 3 * 26 + 20);
        // The table never scrolls up and down by itself; with its full height shown, that is left
        // to the list around it.
        QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Sorting the total column orders by number, and keeps the text.
        table->sortItems(total_column, Qt::DescendingOrder);
        // By text "$20.00" would come first in descending order. The template, which has no total,
        // ends up below both claims.
        QCOMPARE(table->item(0, total_column)->text(), QString("$150.00"));
        // The lookup from row to claim has to follow the sort. If it kept the original order, a
        // click would act on another claim than the one shown.
        QCOMPARE(claims->claim_at_row(0)["id"].to_string(), newest);
        QCOMPARE(claims->row_of_record(oldest), 1);
    }

    void double_click_opens_the_claim_of_the_row() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        QString a = f.add_claim(make_claim(p, "A", "2026-01-01T10:00:00"));
        QString b = f.add_claim(make_claim(p, "B", "2026-01-02T10:00:00"));
        DatabaseView view(f.db, f.settings);
        view.resize(1000, 700);
        view.show();
        view._toggle_template(p);
        QTableWidget* table = view.open_section()->records_table->actual_table;
        QStringList opened;
        connect(&view, &DatabaseView::record_selected, [&](const Json& claim) { opened << claim["id"].to_string(); });

        table->horizontalHeader()->moveSection(10, 0);  // reordering columns keeps the row's claim
        // Lets the layout settle after the move; visualItemRect would otherwise give a place the
        // cell no longer has.
        QTest::qWait(30);
        QRect cell = table->visualItemRect(table->item(1, 5));
        // A check on the test itself: a click outside the visible part would hit nothing, and the
        // failure below would be misleading.
        QVERIFY(table->isVisible() && table->viewport()->rect().contains(cell.center()));
        // A single click goes first and must not open anything. The list is compared after both,
        // so a claim opened by the single click would show as an extra entry.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(opened, QStringList({b}));
        // Descending by row number puts B above A, so row 1 now belongs to A and the next signal
        // has to report A.
        table->sortItems(ROW_NUMBER_COLUMN, Qt::DescendingOrder);
        emit table->cellDoubleClicked(1, 30);
        QCOMPARE(opened, QStringList({b, a}));
    }

    void deleting_claims_and_patients_asks_first() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        QString other = f.add_patient("Roe, Rick");
        // Has everything the question can mention: a name whose page prefix is to be removed, a
        // date of service and a total.
        QString a = f.add_claim(make_claim(p, "Page 1. Visit", "2026-01-01T10:00:00",
                                           {{"_24_1_a_dos_from", "03/24/26"}, {"box28_total_charge", "150.00"}}));
        // Named like the patient and without data. Its question leaves out the claim line, says
        // "none entered" for the date and shows $0.00.
        QString second = f.add_claim(make_claim(p, "Doe, Jane", "2026-01-02T10:00:00"));
        f.add_claim(make_claim(p, "Third", "2026-01-03T10:00:00"));
        DatabaseView view(f.db, f.settings);
        view._toggle_template(p);

        {
            // The answers are queued before the call that opens the box, because that call does
            // not return until the box has been answered. The block gives each part a script and a
            // log of its own.
            ModalScript script;
            script.click("No");
            view._confirm_delete_record(f.db.get_record(a).value());
            // Return alone answers No.
            script.then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
            view._confirm_delete_record(f.db.get_record(second).value());
            QCOMPARE(script.log(), QStringList({"Confirm Delete | Delete this claim?\n\nPatient: Doe, Jane\nClaim: Visit\n"
                                                "Date of service: 03/24/26\nAmount: $150.00\n\nThis cannot be undone.",
                                                "Confirm Delete | Delete this claim?\n\nPatient: Doe, Jane\n"
                                                "Date of service: none entered\nAmount: $0.00\n\nThis cannot be undone."}));
            QVERIFY(f.db.get_record(a));
            QVERIFY(f.db.get_record(second));
        }
        {
            ModalScript script;
            script.click("Yes");
            QTableWidget* table = view.open_section()->records_table->actual_table;
            // Row 0 is the oldest claim, the one stored in a. Sending the signal directly stands
            // in for a click on the delete cell.
            emit table->cellClicked(0, DELETE_COLUMN);
            // Nothing pending means that the question really appeared and used up the queued
            // answer; a deletion without asking would fail here.
            QCOMPARE(script.pending(), 0);
            QVERIFY(!f.db.get_record(a));
            // The table is fetched anew, since deleting a claim rebuilds the open section.
            QCOMPARE(view.open_section()->records_table->actual_table->rowCount(), 2);
        }
        {
            ModalScript script;
            script.click("Yes");
            view.open_section()->delete_button->click();
            // The question counts the claims as they are now: three were stored and one has just
            // been deleted, so two are left to go with the patient.
            QCOMPARE(script.log(), QStringList({"Confirm Delete | Delete patient 'Doe, Jane'?\n\nAll 2 claims of the "
                                                "patient are deleted too.\n\nThis cannot be undone."}));
        }
        QVERIFY(!f.db.get_template(p));
        QCOMPARE(int(f.db.get_records().size()), 0);
        // The id of the deleted patient must not stay behind as expanded; the other patient then
        // shows as a plain closed header.
        QVERIFY(view.expanded_templates.isEmpty());
        QCOMPARE(shown_patient_ids(view), QStringList({other}));
    }

    // A deleted claim stops being the active one, so the list no longer jumps to its end.
    void deleting_the_active_claim_forgets_it_data() {
        QTest::addColumn<bool>("delete_patient");
        QTest::newRow("claim deleted") << false;
        QTest::newRow("its patient deleted") << true;
    }
    void deleting_the_active_claim_forgets_it() {
        QFETCH(bool, delete_patient);
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        QString a = f.add_claim(make_claim(p, "Visit", "2026-01-01T10:00:00"));
        f.add_claim(make_claim(p, "Other", "2026-01-02T10:00:00"));
        // Forty more patients make the list much taller than the 400 pixel window, so a jump to
        // the end would be seen as a scroll value above 0. They sort after "Doe, Jane", which
        // keeps her section at the top.
        for (int i = 0; i < 40; ++i) f.add_patient(QStringLiteral("Patient %1").arg(i, 2, 10, QLatin1Char('0')));
        DatabaseView view(f.db, f.settings);
        view.resize(800, 400);
        view.show();
        // Puts the view in the state it has with a claim being worked on: active, highlighted and
        // its patient open. refresh() then builds the list from these members.
        view.active_record_id = a;
        view.highlighted_record_id = a;
        view.expanded_templates.insert(p);
        view.refresh();
        ModalScript script;
        script.click("Yes");
        if (delete_patient)
            view.open_section()->delete_button->click();
        else
            emit view.open_section()->records_table->actual_table->cellClicked(0, DELETE_COLUMN);
        QCOMPARE(script.pending(), 0);
        // Both ids have to be cleared, whichever way the claim went; an id that no longer exists
        // would leave the view looking for a row it cannot find.
        QVERIFY(view.active_record_id.isEmpty());
        QVERIFY(view.highlighted_record_id.isEmpty());
        if (!delete_patient) QCOMPARE(view.open_section()->records_table->actual_table->rowCount(), 1);
        QTest::qWait(200);  // the rebuild's delayed scrolls have run
        QCOMPARE(view.scroll_area()->verticalScrollBar()->value(), 0);
    }

    void new_patient_is_stored_flashed_and_handed_on() {
        Fixture f;
        // These names all sort before "Doe, Jane A", so the new patient lands below the visible
        // part and the list has to scroll to show it.
        for (int i = 0; i < 30; ++i) f.add_patient(QString("Abbott %1").arg(i, 2, 10, QChar('0')));
        DatabaseView view(f.db, f.settings);
        view.resize(1000, 500);
        view.show();
        QList<Json> requested;
        int label_clears = 0;
        connect(&view, &DatabaseView::new_record_requested, [&](const Json& p) { requested << p; });
        connect(&view, &DatabaseView::patient_label_clear_requested, [&] { ++label_clears; });

        {
            ModalScript script;
            script.then([](QWidget* dialog) {
                QCOMPARE(dialog->windowTitle(), QString("New Patient"));
                auto* name = dialog->findChild<QLineEdit*>("new_patient_name");
                QCOMPARE(name->placeholderText(), QString("Last Name, First, Middle Initial"));
                // A name of spaces only counts as empty: Return ends the dialog, but no patient is
                // stored and no new record is requested.
                QTest::keyClicks(name, "   ");
                QTest::keyClick(name, Qt::Key_Return);
            });
            view.create_new_patient();
        }
        QVERIFY(requested.isEmpty());
        QCOMPARE(int(f.db.get_templates().size()), 30);

        {
            ModalScript script;
            script.then([](QWidget* dialog) {
                QTest::keyClicks(dialog->findChild<QLineEdit*>("new_patient_name"), "  Doe, Jane A ");
                ModalScript::click_button(dialog, "Create Patient");
            });
            view.create_new_patient();
        }
        // One clear for each of the two calls, so the label is cleared even when no patient is
        // created.
        QCOMPARE(label_clears, 2);
        QCOMPARE(requested.size(), 1);
        Json stored = f.db.get_template(requested[0]["id"].to_string()).value();
        QCOMPARE(stored["name"].to_string(), QString("Doe, Jane A"));
        QCOMPARE(stored["pdfPath"].to_string(), QString("CMS1500_form.pdf"));
        // The form fields were filled in on creation, so the stored patient is ready for a claim.
        QVERIFY(!stored["fields"].array().empty());
        auto* row = qobject_cast<PatientHeaderRow*>(view.patient_widget(stored["id"].to_string()));
        QVERIFY(row && row->flashed());
        // The scroll happens through the event loop, so it needs a moment to run before the
        // position is checked.
        QTest::qWait(30);
        QVERIFY(!row->visibleRegion().isEmpty());  // the list scrolled down to it
        // The new patient is shown and flashed but not opened.
        QVERIFY(view.expanded_templates.isEmpty());
    }

    void scroll_target_selects_the_saved_claim() {
        Fixture f;
        QStringList patients;
        for (int i = 0; i < 30; ++i) patients << f.add_patient(QString("Patient %1").arg(i, 2, 10, QChar('0')));
        QString target = patients[20];
        QString claim = QString();
        // The variable ends up with the id of the last claim, C4. It has the latest date, so it is
        // the fifth row of the table, index 4.
        for (int i = 0; i < 5; ++i) claim = f.add_claim(make_claim(target, QString("C%1").arg(i), QString("2026-01-0%1T10:00").arg(i + 1)));
        DatabaseView view(f.db, f.settings);
        view.resize(1000, 500);
        view.show();
        view.expanded_templates.insert(target);
        view.active_record_id = claim;
        view.highlighted_record_id = claim;
        // The two targets are set together with the open patient and the highlight, all before
        // refresh(), which reads them to decide what to build and where to scroll.
        view._scroll_to_template_id = target;
        view._scroll_to_record_id = claim;
        view.refresh();
        QTest::qWait(120);
        // Called directly after the wait, so the checks on the selection do not hang on the moment
        // a timer fires.
        view._do_scroll_to_highlighted();
        ClaimsTable* table = view.open_section()->records_table;
        QCOMPARE(table->actual_table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->actual_table->selectionModel()->selectedRows().first().row(), 4);
        // The targets are used once and then emptied; otherwise each later refresh would pull the
        // list back to this claim.
        QVERIFY(view._scroll_to_template_id.isEmpty() && view._scroll_to_record_id.isEmpty());
        QTest::qWait(200);  // the later scroll puts the end of the table at the bottom of the view
        int bottom = table->mapTo(view.scroll_area()->widget(), QPoint(0, table->height())).y();
        // The end of the table sits 4 pixels above the lower edge of the view. With the table
        // ending at 900 in a view 480 high, the value is 900 - 480 + 4 = 424; a table that already
        // fits gives a negative number, held at 0.
        QCOMPARE(view.scroll_area()->verticalScrollBar()->value(),
                 std::max(0, bottom - view.scroll_area()->viewport()->height() + 4));
    }
    // Each keystroke narrows the last result when the text grew; whatever was typed,
    // the list shows what a fresh search over every patient and claim finds.
    void search_as_typed_agrees_with_a_fresh_search() {
        Fixture f;
        JsonArray patients, claims;
        // Pairs that share a beginning: "smith" finds Smith and Smithers, and one more letter
        // drops the first. Such a step is where narrowing the last result could go wrong.
        const char* surnames[] = {"Smith", "Smithers", "Lee", "Leeds", "Ames"};
        for (int i = 0; i < 40; ++i) {
            const QString id = QStringLiteral("template_%1").arg(i, 3, 10, QLatin1Char('0'));
            patients.push_back(Json(JsonObject{{"id", id}, {"name", QStringLiteral("%1, Pat%2").arg(surnames[i % 5]).arg(i)},
                                               {"pdfPath", "CMS1500_form.pdf"}}));
            // Gives a match outside the name: patient 3 has MBR21 and patient 30 has MBR210, so
            // typing "mbr21" finds both through their claims.
            JsonObject data{{"_1a_insured_id", QStringLiteral("MBR%1").arg(i * 7)}};
            for (int box = 0; box < 20; ++box) data.set(QStringLiteral("box%1").arg(box), "x");
            claims.push_back(Json(JsonObject{{"id", QStringLiteral("record_%1").arg(i)}, {"templateId", id},
                                             {"name", "Claim"}, {"data", Json(data)}}));
        }
        // Both files are written directly, before the view is created, so the ids are known in
        // advance and the lists can serve as the reference below.
        QVERIFY(test_support::write_file(f.db.templates_file, write_json(Json(patients))));
        QVERIFY(test_support::write_file(f.db.records_file, write_json(Json(claims))));
        DatabaseView view(f.db, f.settings);
        const std::vector<Json> all_claims(claims.begin(), claims.end());
        // Uses the order the view starts with, A to Z, since the comparison covers the order as
        // well as the matches.
        const std::vector<Json> sorted = sort_patients(std::vector<Json>(patients.begin(), patients.end()), PatientOrder::AtoZ);
        // The sequence grows, shrinks, changes case, goes empty and jumps to unrelated text. After
        // "zz", which finds nobody, "a" must search the full list again, as narrowing an empty
        // result would stay empty.
        const QStringList typed = {"s",  "sm",  "smith", "SMITHE", "smith", "",   "l",   "le", "lee", "leeds",
                                   "m",  "mb",  "mbr2",  "mbr21",  "mbr2",  "pat1", "pat", "zz", "a",   "am"};
        for (const QString& text : typed) {
            view.patient_search->setText(text);
            // Brings the list up to date at once, so the comparison does not depend on when the
            // search box's own change is handled.
            view.refresh();
            QStringList expected;
            for (const Json& p : filter_patients(sorted, all_claims, text)) expected << p["id"].to_string();
            QCOMPARE(shown_patient_ids(view), expected);
        }
    }

    // A long list builds its first rows, then more on the button or on scrolling
    // to its end; a patient the view must reach is built even when far down.
    void a_long_list_builds_rows_as_needed() {
        Fixture f;
        JsonArray patients;
        // Two full batches and a remainder. The button text expected below, 250 left after the
        // first batch, fits a batch of 200 and a count of 450.
        const int count = DatabaseView::ROWS_AT_ONCE * 2 + 50;
        // Padding to four digits makes the order by name the same as the order by number; without
        // it "Patient 10" would come before "Patient 2".
        for (int i = 0; i < count; ++i)
            patients.push_back(Json(JsonObject{{"id", QStringLiteral("template_%1").arg(i, 4, 10, QLatin1Char('0'))},
                                               {"name", QStringLiteral("Patient %1").arg(i, 4, 10, QLatin1Char('0'))},
                                               {"pdfPath", "CMS1500_form.pdf"}}));
        QVERIFY(test_support::write_file(f.db.templates_file, write_json(Json(patients))));
        DatabaseView view(f.db, f.settings);
        view.resize(900, 600);
        view.show();
        QCOMPARE(view.patient_widgets().size(), DatabaseView::ROWS_AT_ONCE);
        QVERIFY(view.show_more_button());
        QVERIFY(view.show_more_button()->text().contains("250 not shown"));
        QScrollBar* bar = view.scroll_area()->verticalScrollBar();
        // Lets the layout run, so that the scroll bar has its real maximum before half of it is
        // used.
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum() / 2);  // a scroll by the program adds nothing
        QCOMPARE(view.patient_widgets().size(), DatabaseView::ROWS_AT_ONCE);
        // Unlike setValue, triggerAction reports an action as if the user had moved the bar, and
        // this is what makes the view add the next batch.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(view.patient_widgets().size(), DatabaseView::ROWS_AT_ONCE * 2);
        view.show_more_button()->click();
        // The last batch is the remainder of 50, after which nothing is left to show and the
        // button goes away.
        QCOMPARE(view.patient_widgets().size(), count);
        QVERIFY(!view.show_more_button());
        QStringList ids;
        for (const Json& p : patients) ids << p["id"].to_string();
        QCOMPARE(shown_patient_ids(view), ids);

        // Third from the end, index 447 of 450, far beyond the first batch.
        const QString far = patients[size_t(count - 3)]["id"].to_string();
        view.highlighted_template_id = far;
        view.refresh();
        QVERIFY(view.patient_widget(far));
        // The refresh starts the list over and builds it up to and including the highlighted
        // patient: index 447 means 448 rows, which is count - 2. The last two stay unbuilt.
        QCOMPARE(view.patient_widgets().size(), count - 2);
    }
};

// Supplies main() with the application object that widgets need, then runs the slots. The moc file
// is included here because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestRecordsBrowser)
#include "test_records_browser.moc"
