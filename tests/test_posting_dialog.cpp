// The posting dialog driven as a biller uses it: the balance summary and the
// list, posting each kind from the form, messages next to wrong entries with
// nothing stored, the confirmed delete, the overpayment question, the calendar,
// and the records browser's "Post Payment" entry and open-balance tooltip.
#include "store/database.h"
#include "billing/posting_rules.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "util/values.h"
#include "widgets/database_view.h"
#include "widgets/posting_dialog.h"
#include "test_support.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
#include <QtTest>

using test_support::ModalScript;

namespace {

// The id ties the helpers together: the constructor stores the claim under it, post() stamps it on
// the postings it adds, and postings() asks the database for it. The "not a list" history further
// down spells the same id out, so that file does hold a posting for this claim.
const QString CLAIM_ID = "record_000000000001";

// Read from the clock at the call and written as the form's date field shows it, so the tests hold
// on whatever day they run. The form refuses a date later than today, which rules out fixed future
// dates.
QString today_text() { return posting_rules::display_date(QDate::currentDate()); }
// Stored postings carry ISO dates while the form shows MM/DD/YYYY. With today at 2026-03-10,
// iso_days_ago(3) gives 2026-03-07, which the dialog lists as 03/07/2026.
QString iso_days_ago(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate); }

// A practice of one patient with one claim billed $100.00.
struct Practice {
    // Members are destroyed in the reverse of this order: settings and db go first, then the
    // folders they were opened on. Moving the folders below them would remove the files while both
    // objects still exist.
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Settings> settings;
    // The test's own copy of the claim, handed to the dialog. Changing it, as the "Paid by" test
    // does, alters what the dialog is given but not claims.json.
    Json claim;

    // Both files are on disk before the Database is made on the folder, so it finds them whenever
    // it first reads. No postings file is written: a new practice has no payment history at all.
    Practice() {
        Json patient(JsonObject{{"id", "template_000000000001"}, {"name", "Doe, Jane"}, {"createdAt", iso_now()}});
        // templateId matches the patient's id, which is also the key the browser test expands. Box
        // 28 is the text "$100.00", and the balances checked below count down from it; box 11c
        // supplies the payer the form offers first.
        claim = Json(JsonObject{{"id", CLAIM_ID}, {"name", "Doe, Jane"}, {"templateId", "template_000000000001"},
                                {"createdAt", iso_local(QDateTime::currentDateTime().addDays(-20))},
                                {"updatedAt", iso_local(QDateTime::currentDateTime().addDays(-20))},
                                {"data", Json(JsonObject{{"box28_total_charge", "$100.00"},
                                                         {"box11c_insurance_plan_name", "Prairie Health PPO"}})}});
        test_support::write_file(QDir(data.path()).filePath("patients.json"), write_json(Json(JsonArray{patient})));
        test_support::write_file(QDir(data.path()).filePath("claims.json"), write_json(Json(JsonArray{claim})));
        db = std::make_unique<Database>(data.path());
        settings = std::make_unique<Settings>(settings_dir.path());
    }
    // The file is absent until a first posting is stored, so its absence shows that a refused
    // entry wrote nothing. The unreadable-history test puts damaged content here itself.
    QString postings_path() const { return QDir(data.path()).filePath("postings.json"); }
    // Adds a posting through the database, past the dialog and its checks, so the date must
    // already be ISO and the amounts numbers. A failing QVERIFY marks the test failed but returns
    // only from this helper.
    void post(JsonObject posting) {
        posting.set("claim_id", CLAIM_ID);
        Json p(posting);
        QVERIFY(db->add_posting(p));
    }
    // Reads from the database rather than from the dialog's table, so a check on it proves what
    // was stored and not merely what is shown.
    std::vector<Json> postings() { return db->get_claim_postings(CLAIM_ID); }
};

// The kind is looked up by its stored key ("payment", "denial") and not by its label, and is set
// first because it decides which fields show. Payer, denial code and the other fields are left as
// they were, so callers set those afterwards.
void fill(PostingDialog& dialog, const QString& type, const QString& date, const QString& amount) {
    dialog.type_combo->setCurrentIndex(dialog.type_combo->findData(type));
    dialog.date_edit->setText(date);
    dialog.amount_edit->setText(amount);
}

// A cell without an item yields an empty string, which keeps one entry per column, so a whole row
// can be compared with a list.
QStringList row_texts(QTableWidget* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c) texts << (table->item(row, c) ? table->item(row, c)->text() : QString());
    return texts;
}

}  // namespace

// Each test makes its own Practice, so nothing carries over and the tests do not depend on their
// order. Most post through _add_posting(), whose result tells whether the entry was stored, then
// compare the dialog's labels with the database. Questions and dialogs that open are answered by a
// ModalScript, which has to be set up before the call that opens them because that call waits for
// the answer.
class TestPostingDialog : public QObject {
    Q_OBJECT
private slots:
    // Of the $100.00 billed, $60.00 paid and $15.00 adjusted come off and leave $25.00. The denied
    // $25.00 is listed but not subtracted; otherwise the balance would read $0.00.
    void shows_the_balance_and_the_postings() {
        Practice practice;
        // The payment is stored first although the denial is two days older, so the row order
        // checked below can only come from sorting by date, not from the order of storing.
        practice.post({{"type", "payment"}, {"date", iso_days_ago(3)}, {"amount", 60.0}, {"contractual_adj", 15.0}, {"source", "Aetna"}});
        practice.post({{"type", "denial"}, {"date", iso_days_ago(5)}, {"amount", 25.0}, {"denial_code", "CO-16"}, {"will_appeal", true}});
        PostingDialog dialog(*practice.db, practice.claim);
        QCOMPARE(dialog.windowTitle(), QString("Post Payment"));
        QCOMPARE(dialog.billed_value->text(), QString("$100.00"));
        QCOMPARE(dialog.paid_value->text(), QString("$60.00"));
        QCOMPARE(dialog.adjusted_value->text(), QString("$15.00"));
        QCOMPARE(dialog.balance_value->text(), QString("$25.00"));
        // Listed by date: the older denial first.
        QCOMPARE(dialog.postings_table->rowCount(), 2);
        const QString denial_day = posting_rules::display_date(QDate::currentDate().addDays(-5));
        const QString payment_day = posting_rules::display_date(QDate::currentDate().addDays(-3));
        // The details cell joins the fields of the kind with a middle dot, and the last column
        // holds the delete glyph that the delete test clicks.
        QCOMPARE(row_texts(dialog.postings_table, 0),
                 (QStringList{denial_day, "Denial", "$25.00", "Code: CO-16 · Will appeal", "🗑"}));
        QCOMPARE(row_texts(dialog.postings_table, 1),
                 (QStringList{payment_day, "Payment", "$60.00", "Source: Aetna · Contractual adj. $15.00", "🗑"}));
        // The claim's payer is offered first as who paid.
        QCOMPARE(dialog.source_combo->currentText(), QString("Prairie Health PPO"));
    }

    // Tab walks the form as it reads, so an amount and its contractual adjustment
    // are typed one after the other (neither lands in "Paid by").
    void tab_follows_the_form_as_it_reads() {
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        dialog.show();
        // Keyboard focus is given only inside an active window. Being exposed would not be enough
        // here, since the keys below go to whichever widget holds the focus.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.amount_edit->setFocus();
        QTRY_VERIFY(dialog.amount_edit->hasFocus());
        QTest::keyClicks(dialog.amount_edit, "60.00");
        // The key goes to the application's focus widget, not to a named field, so the real tab
        // chain is followed from one stop to the next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(dialog.contractual_edit->hasFocus());
        QTest::keyClicks(dialog.contractual_edit, "35.00");
        // The stops after the contractual adjustment. Date is followed directly by payer, so the
        // calendar button is not a stop between them.
        const QWidget* expected[] = {dialog.date_edit, dialog.source_combo, dialog.add_button,
                                     dialog.close_button};
        for (const QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // On a failure the message gives the object name and class of the widget that did get
            // the focus, which tells where the chain went astray.
            QVERIFY2(QApplication::focusWidget() == next, qPrintable(QApplication::focusWidget()->objectName() + " " + QApplication::focusWidget()->metaObject()->className()));
        }
        QCOMPARE(dialog.source_combo->currentText(), QString("Prairie Health PPO"));
        // $100.00 less 60.00 and 35.00 leaves $5.00, which holds only if both typed amounts
        // reached their own fields.
        QVERIFY(dialog._add_posting());
        QCOMPARE(dialog.balance_value->text(), QString("$5.00"));
    }

    // "Paid by" starts with whom the claim is billed to (the carrier block, else
    // box 11c), and starts there again for the next posting.
    void paid_by_starts_with_the_claims_payer() {
        Practice practice;
        // Replaces the whole data object, so box 28 has to be given again. With both a carrier
        // name and a box 11c plan present, the carrier name is expected to win. The service date
        // keeps the wide spacing of the form's cell and must still read 03/02/26.
        practice.claim.set("data", Json(JsonObject{{"box28_total_charge", "$100.00"},
                                                   {"box11c_insurance_plan_name", "Prairie Health PPO"},
                                                   {"page1_0_34_mailing_address_1", "PRAIRIE HEALTH CLAIMS"},
                                                   {"page1_0_24a_1_dates_of_service_from_mm_dd_yy", "   03     02     26"}}));
        PostingDialog dialog(*practice.db, practice.claim);
        QCOMPARE(dialog.source_combo->currentText(), QString("PRAIRIE HEALTH CLAIMS"));
        fill(dialog, "payment", today_text(), "10");
        dialog.source_combo->setEditText("Patient");
        QVERIFY(dialog._add_posting());
        // The payer typed over the default is what gets stored; the default returns only for the
        // next entry.
        QCOMPARE(practice.postings()[0]["source"].to_string(), QString("Patient"));
        QCOMPARE(dialog.source_combo->currentText(), QString("PRAIRIE HEALTH CLAIMS"));
        // The prefilled payer does not count as something typed. If it did, closing right after a
        // posting would ask about discarding it.
        QVERIFY(!dialog.has_typed_posting());
        // The header names the date of service, not when the claim was typed.
        QStringList header_texts;
        for (QLabel* label : dialog.findChildren<QLabel*>()) header_texts << label->text();
        QVERIFY2(header_texts.join("\n").contains("Date of service: 03/02/26"), qPrintable(header_texts.join("\n")));
        QVERIFY(!header_texts.join("\n").contains("Created:"));
    }

    // Writes a picture of the dialog when TESSALY_SCREENSHOT_DIR names a folder.
    void screenshot() {
        const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOT_DIR to write pictures");
        Practice practice;
        practice.post({{"type", "payment"}, {"date", iso_days_ago(3)}, {"amount", 60.0}, {"contractual_adj", 15.0}, {"source", "Aetna"}});
        PostingDialog dialog(*practice.db, practice.claim);
        dialog.show();
        // Runs the event loop for a moment so the window is laid out and painted before its
        // picture is taken.
        QTest::qWait(200);
        dialog.grab().save(QDir(folder).filePath("posting_dialog.png"));
    }

    // Esc, Close and the window's close button ask before a posting begun is dropped.
    void closing_with_a_posting_begun_asks_first_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "esc";
        QTest::newRow("Close button") << "close";
        QTest::newRow("window closed") << "window";
    }
    // Runs once per row, and each way of closing goes through the same three steps: nothing typed,
    // typed but kept, typed and discarded.
    void closing_with_a_posting_begun_asks_first() {
        QFETCH(QString, how);
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Performs the way of closing named by the row. When something has been typed, the
        // question opens from inside this call.
        auto close_it = [&] {
            if (how == "esc") QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (how == "close") QTest::mouseClick(dialog.close_button, Qt::LeftButton);
            else dialog.close();
        };
        // Nothing typed: closes without a question.
        close_it();
        QVERIFY(!dialog.isVisible());

        // Closing only hid the dialog, so the same object can be shown again and filled.
        dialog.show();
        fill(dialog, "denial", today_text(), "40");
        dialog.denial_combo->setEditText("CO-16");
        {
            // The answer is queued before close_it(), since the question would otherwise wait with
            // nobody to press a button. The block ends the script before the next one starts its
            // own log.
            ModalScript script;
            script.click("Keep Editing");
            close_it();
            // Waits, within a time limit, until the queued answer has been used; a question that
            // never appears fails here.
            QTRY_COMPARE(script.pending(), 0);
            QCOMPARE(script.log(), QStringList{"Discard Posting? | The posting you started has not been added. "
                                               "Discard it and close?"});
        }
        // After "Keep Editing" the dialog must still be open with the typed amount in place, since
        // a cleared form would lose the posting just the same.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.amount_edit->text(), QString("40"));
        {
            ModalScript script;
            script.click("Discard");
            close_it();
            QTRY_COMPARE(script.pending(), 0);
        }
        QVERIFY(!dialog.isVisible());
        QVERIFY(practice.postings().empty());
    }

    // A payment history that could not be read (cut short, or no list) is said so above the
    // figures, which show as unknown rather than "$0.00 paid"; postings added since do not
    // make the history whole, so the warning and the unknown figures stay.
    void an_unreadable_history_shows_unknown_figures_and_a_lasting_warning_data() {
        QTest::addColumn<QByteArray>("content");
        // The first row is not valid JSON. The second parses, but is an object wrapped around the
        // list; it counts as unreadable too, even though a posting of this claim is inside.
        QTest::newRow("cut short") << QByteArray("[{\"claim_id\": ");
        QTest::newRow("not a list") << QByteArray("{\"postings\": [{\"claim_id\": \"record_000000000001\"}]}");
    }
    void an_unreadable_history_shows_unknown_figures_and_a_lasting_warning() {
        QFETCH(QByteArray, content);
        Practice practice;
        {
            // With no postings file yet, the history is empty rather than unreadable: the usual
            // empty-list text shows and no warning. isHidden() is used because the dialog is never
            // shown in this test, and isVisible() would be false for any of its labels.
            PostingDialog dialog(*practice.db, practice.claim);
            QCOMPARE(dialog.postings_table->item(0, 0)->text(), QString("No postings yet. Record the first one below."));
            QVERIFY(dialog.history_warning->isHidden());
        }
        // The damaged file appears while the database is already open, so the next dialog has to
        // notice it when it reads the postings.
        QVERIFY(test_support::write_file(practice.postings_path(), content));
        PostingDialog dialog(*practice.db, practice.claim);
        // Asked for after the dialog was made, since reading the history is what sets the file
        // aside. The notice names the kept copy, which must match the damaged content byte for
        // byte.
        std::optional<StoredFileNotice> notice = practice.db->set_aside_notice(practice.postings_path());
        QVERIFY(notice && !notice->kept_as.isEmpty());
        QCOMPARE(test_support::read_file(notice->kept_as), content);
        const QString warning = QString("⚠ The payment history could not be read, so postings of this claim may be "
                                        "missing. It was kept as %1. Check it before recording a payment again.")
                                    .arg(notice->kept_as);
        const QString unknown_tip = "The payment history could not be read, so what was paid and what is still open are not known.";
        // Called before and after a posting is added, because the same warning and unknown figures
        // have to hold both times. The billed amount comes from the claim and not from the
        // history, so it stays known.
        auto check_unknown = [&] {
            QVERIFY(!dialog.history_warning->isHidden());
            QCOMPARE(dialog.history_warning->text(), warning);
            QCOMPARE(dialog.billed_value->text(), QString("$100.00"));
            for (QLabel* value : {dialog.paid_value, dialog.adjusted_value, dialog.balance_value}) {
                QCOMPARE(value->text(), QString("—"));
                QCOMPARE(value->toolTip(), unknown_tip);
            }
            QCOMPARE(open_balance_tooltip(*practice.db, practice.claim),
                     QString("Open balance: not known, the payment history could not be read (billed $100.00)"));
        };
        check_unknown();
        QCOMPARE(dialog.postings_table->item(0, 0)->text(),
                 QString("No postings can be listed: the payment history could not be read (see the warning above)."));

        fill(dialog, "payment", today_text(), "$60.00");
        dialog.source_combo->setEditText("Aetna");
        // Recording still works after the damaged file was set aside. The list then holds just the
        // new payment, yet no balance is worked out from it, because earlier payments may be
        // missing.
        QVERIFY(dialog._add_posting());
        QCOMPARE(dialog.postings_table->rowCount(), 1);
        QCOMPARE(dialog.postings_table->item(0, 1)->text(), QString("Payment"));
        check_unknown();
        // Storing the new posting must not write over the kept copy, which may be the only record
        // of the earlier payments.
        QCOMPARE(test_support::read_file(notice->kept_as), content);
        // The notices are not held by the Practice, so they are cleared here; otherwise they would
        // outlast this row and reach the following tests.
        stored_file_notices::clear();
    }

    void posting_a_payment_lowers_the_balance() {
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        QCOMPARE(dialog.date_edit->text(), today_text());
        // The amount may be typed with a dollar sign; "$60.00" is stored as the number 60.0, and
        // the date typed as MM/DD/YYYY is stored as ISO.
        fill(dialog, "payment", today_text(), "$60.00");
        dialog.contractual_edit->setText("15");
        dialog.source_combo->setEditText("Aetna");
        // Goes through the button itself, which covers its connection to the posting code; most
        // other tests call _add_posting() directly.
        QTest::mouseClick(dialog.add_button, Qt::LeftButton);

        std::vector<Json> stored = practice.postings();
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0]["type"].to_string(), QString("payment"));
        QCOMPARE(stored[0]["date"].to_string(), QDate::currentDate().toString(Qt::ISODate));
        QCOMPARE(stored[0]["amount"].to_double(), 60.0);
        QCOMPARE(stored[0]["contractual_adj"].to_double(), 15.0);
        QCOMPARE(stored[0]["source"].to_string(), QString("Aetna"));
        // 100.00 less 60.00 paid and 15.00 contractual adjustment.
        QCOMPARE(dialog.balance_value->text(), QString("$25.00"));
        QCOMPARE(dialog.postings_table->rowCount(), 1);
        QVERIFY(dialog.changed());
        QCOMPARE(dialog.status_label->text(), QString("✓ Payment of $60.00 posted."));
        QVERIFY(dialog.amount_edit->text().isEmpty());
    }

    void each_kind_stores_its_own_fields_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("choice");   // the entry picked or typed in the type's field
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // The list entry is a code with its description, and only the part before the description
        // is stored.
        QTest::newRow("denial picked from the list")
            << "denial" << "CO-16 - Claim/service lacks information needed for adjudication" << "denial_code" << "CO-16";
        // Typed codes are trimmed and put in capitals, so " co-197 " is stored as "CO-197".
        QTest::newRow("denial code typed") << "denial" << " co-197 " << "denial_code" << "CO-197";
        QTest::newRow("adjustment") << "adjustment" << "Bad Debt" << "adj_type" << "Bad Debt";
        QTest::newRow("collection") << "collection" << "Sent to Agency" << "status" << "Sent to Agency";
    }
    void each_kind_stores_its_own_fields() {
        QFETCH(QString, type);
        QFETCH(QString, choice);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        fill(dialog, type, today_text(), "40");
        QComboBox* field = type == "denial" ? dialog.denial_combo : type == "adjustment" ? dialog.adj_type_combo : dialog.status_combo;
        QVERIFY(field->isVisible() || !dialog.isVisible());
        // Takes the list entry when the text is one, else types it in. The padded " co-197 " is
        // not found in the list and so takes the typed path.
        int listed = field->findText(choice);
        if (listed >= 0) field->setCurrentIndex(listed);
        else field->setEditText(choice);
        if (type == "denial") dialog.will_appeal_check->setChecked(true);
        QVERIFY(dialog._add_posting());
        Json posting = practice.postings().at(0);
        QCOMPARE(posting["type"].to_string(), type);
        QCOMPARE(posting[key].to_string(), stored);
        QCOMPARE(posting["amount"].to_double(), 40.0);
        if (type == "denial") QCOMPARE(posting["will_appeal"], Json(true));
        // The contractual adjustment belongs to payments only, so the key must be absent for the
        // other kinds rather than stored as zero.
        QVERIFY(!posting.contains("contractual_adj"));
        // Denials and collections leave the balance; the adjustment takes its amount off.
        QCOMPARE(dialog.balance_value->text(), QString(type == "adjustment" ? "$60.00" : "$100.00"));
    }

    void the_fields_of_the_chosen_kind_show() {
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        dialog.show();
        // isVisible() is true only when the window around the field is shown too, so without this
        // step the visibility checks would fail for the right fields as well.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        fill(dialog, "denial", today_text(), "");
        QVERIFY(dialog.denial_combo->isVisible());
        QVERIFY(dialog.will_appeal_check->isVisible());
        QVERIFY(!dialog.source_combo->isVisible());
        QVERIFY(!dialog.contractual_edit->isVisible());
        QCOMPARE(dialog.amount_label->text(), QString("Amount denied"));
        fill(dialog, "payment", today_text(), "");
        QVERIFY(dialog.source_combo->isVisible());
        QVERIFY(!dialog.denial_combo->isVisible());
        QCOMPARE(dialog.amount_label->text(), QString("Amount paid"));
    }

    void wrong_entries_are_named_next_to_the_field_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("contractual");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("message");
        const QString today = today_text();
        QTest::newRow("three decimals") << "payment" << today << "12.345" << "" << "amount" << "Use at most two decimals (cents).";
        QTest::newRow("negative") << "adjustment" << today << "-5" << "" << "amount" << "An amount cannot be negative.";
        QTest::newRow("letters") << "payment" << today << "sixty" << "" << "amount"
                                 << "Enter dollars and cents, e.g. 125.00 or $1,250.00.";
        QTest::newRow("no amount") << "collection" << today << "" << "" << "amount" << "Enter an amount.";
        // A payment may be zero when a contractual adjustment goes with it; with both at zero
        // there is nothing to post, and the message stands at the amount.
        QTest::newRow("nothing paid or adjusted") << "payment" << today << "0" << "0.00" << "amount"
                                                  << "Enter the amount paid or a contractual adjustment.";
        QTest::newRow("zero adjustment") << "adjustment" << today << "0" << "" << "amount" << "Enter an amount above $0.00.";
        // The amount of 10 is valid here, so the message has to appear at the contractual
        // adjustment and not at the amount.
        QTest::newRow("bad contractual adjustment") << "payment" << today << "10" << "1,5" << "contractual_adj"
                                                    << "Put commas only between groups of three digits, e.g. 1,250.00.";
        QTest::newRow("no such day") << "payment" << "02/30/2026" << "10" << "" << "date" << "02/30/2026 is not a real date.";
        QTest::newRow("no date") << "payment" << "" << "10" << "" << "date" << "Enter the date (MM/DD/YYYY).";
        // Tomorrow is worked out at run time, so the row stays one day past the limit whenever the
        // test runs.
        QTest::newRow("future date") << "payment" << posting_rules::display_date(QDate::currentDate().addDays(1)) << "10" << ""
                                     << "date" << "The date cannot be later than today.";
        QTest::newRow("denial without a code") << "denial" << today << "10" << "" << "denial_code"
                                               << "Pick the denial reason or type its code, e.g. CO-16.";
    }
    // Each row goes through two steps: the wrong entry is refused without storing anything, then
    // only the named field is corrected and the same form posts. The payer needs no entry, since
    // it starts with the claim's own.
    void wrong_entries_are_named_next_to_the_field() {
        QFETCH(QString, type);
        QFETCH(QString, date);
        QFETCH(QString, amount);
        QFETCH(QString, contractual);
        QFETCH(QString, field);
        QFETCH(QString, message);
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        dialog.show();
        fill(dialog, type, date, amount);
        dialog.contractual_edit->setText(contractual);
        QVERIFY(!dialog._add_posting());
        QCOMPARE(dialog.field_error(field), message);
        // The message label is found by its object name, the field's key with "_error" added, so
        // renaming either breaks this lookup.
        QLabel* shown = dialog.findChild<QLabel*>(field + "_error");
        QVERIFY(shown && shown->isVisible());
        // A refusal must come before any writing: the postings file is not even created, and
        // changed() stays false.
        QVERIFY(!QFile::exists(practice.postings_path()));
        QVERIFY(!dialog.changed());
        // Correcting the entry and posting again clears the message.
        if (field == "amount" || field == "contractual_adj") {
            // Sets both money fields to a valid pair, whichever of them was wrong: 10 with no
            // contractual adjustment.
            dialog.amount_edit->setText("10");
            dialog.contractual_edit->clear();
        }
        if (field == "date") dialog.date_edit->setText(today_text());
        if (field == "denial_code") dialog.denial_combo->setEditText("CO-50");
        QVERIFY(dialog._add_posting());
        QCOMPARE(dialog.field_error(field), QString());
        QVERIFY(!shown->isVisible());
    }

    void a_payer_is_required_for_a_payment() {
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        fill(dialog, "payment", today_text(), "10");
        // The field starts with the claim's payer, so it has to be overwritten. Blanks alone count
        // as no payer.
        dialog.source_combo->setEditText("  ");
        QVERIFY(!dialog._add_posting());
        QCOMPARE(dialog.field_error("source"), QString("Enter who paid, e.g. the insurer's name or Patient."));
        QVERIFY(practice.postings().empty());
    }

    void deleting_a_posting_is_confirmed() {
        Practice practice;
        practice.post({{"type", "payment"}, {"date", iso_days_ago(3)}, {"amount", 60.0}, {"source", "Aetna"}});
        practice.post({{"type", "adjustment"}, {"date", iso_days_ago(2)}, {"amount", 10.0}, {"adj_type", "Contractual"}});
        PostingDialog dialog(*practice.db, practice.claim);
        QCOMPARE(dialog.balance_value->text(), QString("$30.00"));
        const QString asked = "Confirm Delete | Delete the payment of $60.00 dated " +
                              posting_rules::display_date(QDate::currentDate().addDays(-3)) + "?";
        {
            ModalScript script;
            script.click("No");
            // Row 0 is the payment, the older of the two by date. Answering "No" must leave both
            // postings stored.
            dialog._confirm_delete_posting(0);
            QCOMPARE(script.log(), QStringList{asked});
        }
        QCOMPARE(practice.postings().size(), size_t(2));
        {
            ModalScript script;
            script.click("Yes");
            // The delete glyph of the first row.
            QTableWidget* table = dialog.postings_table;
            // Sends the signal a click on the last column would send, so the link from the glyph
            // to the question is covered as well. The question must be the same as in the direct
            // call.
            emit table->cellClicked(0, table->columnCount() - 1);
            QCOMPARE(script.log(), QStringList{asked});
        }
        std::vector<Json> left = practice.postings();
        QCOMPARE(left.size(), size_t(1));
        QCOMPARE(left[0]["type"].to_string(), QString("adjustment"));
        // Deleting gives the $60.00 back: 100.00 less the remaining adjustment of 10.00 leaves
        // $90.00.
        QCOMPARE(dialog.balance_value->text(), QString("$90.00"));
        QCOMPARE(dialog.postings_table->rowCount(), 1);
        QVERIFY(dialog.changed());
    }

    // With 75.00 of 100.00 paid, 25.00 is open; a payment of 30.00 goes 5.00 past that, which the
    // question names as the credit.
    void more_than_the_open_balance_is_asked_about() {
        Practice practice;
        practice.post({{"type", "payment"}, {"date", iso_days_ago(3)}, {"amount", 75.0}, {"source", "Aetna"}});
        PostingDialog dialog(*practice.db, practice.claim);
        fill(dialog, "payment", today_text(), "30");
        {
            ModalScript script;
            script.click("No");
            // "No" makes the call return false, as for a wrong entry, but the form keeps its
            // values. The second call posts the same 30.00 without filling it in again.
            QVERIFY(!dialog._add_posting());
            QCOMPARE(script.log(), QStringList{"Confirm Posting | This posting takes $30.00 off the claim, but only $25.00 is "
                                               "open. The claim will show a credit of $5.00.\n\nPost it anyway?"});
        }
        QCOMPARE(practice.postings().size(), size_t(1));
        {
            ModalScript script;
            script.click("Yes");
            QVERIFY(dialog._add_posting());
        }
        QCOMPARE(practice.postings().size(), size_t(2));
        QCOMPARE(dialog.balance_value->text(), QString("-$5.00"));
        // A denial never lowers the balance, so it is not asked about.
        fill(dialog, "denial", today_text(), "500");
        // 500 is far above what is left, and no ModalScript is waiting here, so a question would
        // have nobody to answer it.
        dialog.denial_combo->setEditText("CO-45");
        QVERIFY(dialog._add_posting());
    }

    void the_calendar_fills_the_date() {
        Practice practice;
        PostingDialog dialog(*practice.db, practice.claim);
        const QDate picked = QDate::currentDate().addDays(-12);
        ModalScript script;
        // Runs once the calendar dialog is open: it chooses the day and presses "Select". The day
        // is captured by value and lies in the past, so the form would accept it.
        script.then([picked](QWidget* modal) {
            modal->findChild<QCalendarWidget*>()->setSelectedDate(picked);
            ModalScript::click_button(modal, "Select");
        });
        // The click returns only when the calendar dialog has closed, so the date field can be
        // checked right after it.
        QTest::mouseClick(dialog.calendar_button, Qt::LeftButton);
        QCOMPARE(script.log(), QStringList{"Select Date"});
        QCOMPARE(dialog.date_edit->text(), posting_rules::display_date(picked));
    }

    void the_browser_offers_post_payment_and_shows_the_open_balance() {
        Practice practice;
        practice.post({{"type", "payment"}, {"date", iso_days_ago(3)}, {"amount", 60.0}, {"contractual_adj", 15.0}, {"source", "Aetna"}});
        DatabaseView view(*practice.db, *practice.settings);
        view.resize(1200, 700);
        view.show();
        // The patient's group is marked as expanded before refresh(), which rebuilds the view with
        // that section open; the claims table used below belongs to it.
        view.expanded_templates.insert("template_000000000001");
        view.refresh();
        QVERIFY(view.open_section() && view.open_section()->records_table);
        QTableWidget* table = view.open_section()->records_table->actual_table;
        QCOMPARE(table->columnCount(), FIXED_COLUMN_COUNT + int(box_columns().size()));
        QCOMPARE(open_balance_tooltip(*practice.db, practice.claim),
                 QString("Open balance: $25.00 (billed $100.00, paid $60.00, adjusted $15.00)"));

        // Hovering a cell of the row shows the balance.
        QRect cell = table->visualItemRect(table->item(0, ROW_NUMBER_COLUMN));
        // visualItemRect() gives viewport coordinates, and a table receives its tooltip events on
        // the viewport, so the event is aimed and sent there, with the global position worked out
        // from the same point.
        QHelpEvent hover(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &hover);
        QVERIFY(QToolTip::text().contains("Open balance: $25.00"));
        QToolTip::hideText();

        // Right-click, "Post Payment", post the rest in the dialog and close it.
        bool menu_offered = false;
        // The context menu holds up the code that opens it, so a timer has to find and operate it
        // from within the menu's own event loop. It must be running before the menu is asked for.
        QTimer menu_watch;
        menu_watch.setInterval(10);
        connect(&menu_watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Nothing has popped up yet, so the next tick tries again.
            if (!menu) return;
            // Stopped before the key is pressed: the choice opens the posting dialog, and the
            // timer would otherwise keep ticking during it.
            menu_watch.stop();
            for (QAction* action : menu->actions())
                if (action->text() == "Post Payment") {
                    menu_offered = true;
                    menu->setActiveAction(action);
                }
            // Return triggers the action made active above. If no "Post Payment" entry exists,
            // menu_offered stays false and the check after the request fails.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        menu_watch.start();
        ModalScript script;
        // Plays the biller's part in the posting dialog: the open 25.00 is written off, then the
        // dialog closes. The form is empty again after the posting, so closing raises no discard
        // question and the log holds a single entry.
        script.then([](QWidget* modal) {
            auto* dialog = qobject_cast<PostingDialog*>(modal);
            QVERIFY(dialog);
            fill(*dialog, "adjustment", today_text(), "25");
            dialog->adj_type_combo->setEditText("Small Balance");
            QVERIFY(dialog->_add_posting());
            dialog->close_button->click();
        });
        // A QPointer turns null when its object is deleted, which shows that the browser built a
        // new table rather than keeping the old one. The plain pointer must not be used after
        // that.
        QPointer<QTableWidget> old_table(table);
        // Returns after the menu, the posting dialog and the closing are all done, so the results
        // can be checked at once.
        emit table->customContextMenuRequested(cell.center());
        QVERIFY(menu_offered);
        QCOMPARE(script.log(), QStringList{"Post Payment"});
        QCOMPARE(practice.postings().size(), size_t(2));

        // The browser rebuilds; the row now tells that nothing is open.
        QTRY_VERIFY(!old_table);
        QVERIFY(view.open_section() && view.open_section()->records_table);
        // The adjustments add up, 15.00 and 25.00 making 40.00, and together with the 60.00 paid
        // they cover the 100.00 billed.
        QCOMPARE(open_balance_tooltip(*practice.db, practice.claim),
                 QString("Open balance: $0.00 (billed $100.00, paid $60.00, adjusted $40.00)"));
    }
};

// QTEST_MAIN creates a QApplication, which the widgets, focus checks and popups here need; the
// guiless variant would not do.
QTEST_MAIN(TestPostingDialog)
#include "test_posting_dialog.moc"
