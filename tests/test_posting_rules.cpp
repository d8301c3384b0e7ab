// Payment postings as the posting dialog records them: reading typed amounts
// and dates, the shape check before storing, storing, reading back and deleting
// through the store, a claim's balance, and the receivables figures and the
// assistant's payment and denial answers over postings recorded here.
#include "assistant/agent.h"
#include "store/database.h"
#include "billing/posting_rules.h"
#include "util/values.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Keeps the current time of day, which suits claims whose age needs to fall inside an aging
// bucket. Where an exact number of whole days is compared, midnight_days_ago is used instead.
QString days_ago(int days) { return iso_local(QDateTime::currentDateTime().addDays(-days)); }
// Date counted back from today, so postings stay inside windows such as the 90-day payment listing
// whenever the tests run.
QString date_days_ago(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate); }
// Midnight of that day, so that whole days to a posting date are exact.
QString midnight_days_ago(int days) { return date_days_ago(days) + "T00:00:00"; }

// The id doubles as the name, and the templateId is the same for each claim. Store writes
// claims.json alone, so no template with that id is put in the folder.
Json claim(const QString& id, const QString& created, const JsonObject& data) {
    return Json(JsonObject{{"id", id}, {"name", id}, {"templateId", "template_000000000001"}, {"createdAt", created},
                           {"data", Json(data)}});
}

// contractual_adj and source are set even when the adjustment is 0. The member order matters:
// posting_is_stored_and_read_back compares the stored keys as an ordered list.
Json payment(const QString& claim_id, double amount, double contractual_adj, const QString& source, const QString& date) {
    return Json(JsonObject{{"claim_id", claim_id}, {"type", "payment"}, {"date", date}, {"amount", amount},
                           {"contractual_adj", contractual_adj}, {"source", source}});
}

// Builds the four common members, then applies extra on top, so type-specific members such as
// denial_code or adj_type follow them. Without extra there is no contractual_adj member at all.
Json typed_posting(const QString& claim_id, const QString& type, double amount, const QString& date,
                   const JsonObject& extra = JsonObject()) {
    JsonObject p{{"claim_id", claim_id}, {"type", type}, {"date", date}, {"amount", amount}};
    for (const auto& member : extra) p.set(member.first, member.second);
    return Json(p);
}

// A store in its own folder holding the given claims.
struct Store {
    // Declared before db so that it is destroyed after it: the Database goes first, then the
    // temporary folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    explicit Store(const JsonArray& claims) {
        // The claims file has to be in place before the Database is constructed on the folder. No
        // postings.json is written, and the refusal test relies on starting without one.
        test_support::write_file(QDir(dir.path()).filePath("claims.json"), write_json(Json(claims)));
        db = std::make_unique<Database>(dir.path());
    }
    QString postings_path() const { return QDir(dir.path()).filePath("postings.json"); }
    QByteArray postings_bytes() const { return test_support::read_file(postings_path()); }
    // Takes the posting by value because add_posting completes its argument with an id and
    // created_at. The caller gets that completed copy back, equal to what is on disk, or a null
    // Json on refusal, so an is_object() check catches a failed write.
    Json add(Json posting) {
        WriteResult written = db->add_posting(posting);
        if (!written) qWarning() << "add_posting failed:" << written.error;
        return written ? posting : Json();
    }
};

}  // namespace

// Each test that touches the disk builds its own Store, so no postings carry over from one test to
// the next and the slots can run in any order or singly. home_ is a member, so it is in place
// before the first slot runs.
class TestPostingRules : public QObject {
    Q_OBJECT

    test_support::IsolatedHome home_;

private slots:
    // In rows that expect an error the amount 0.0 is a filler: typed_amounts compares it only when
    // the reading holds a value.
    void typed_amounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("required");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("error");  // empty: reads as `amount`
        QTest::newRow("plain") << "125" << true << 125.0 << "";
        QTest::newRow("dollar sign and thousands") << "$1,250.50" << true << 1250.5 << "";
        // Blanks are accepted between the dollar sign and the digits as well as at the ends.
        QTest::newRow("blanks around") << "  $ 60.0 " << true << 60.0 << "";
        QTest::newRow("cents only") << ".05" << true << 0.05 << "";
        QTest::newRow("millions") << "12,345,678.99" << true << 12345678.99 << "";
        QTest::newRow("zero") << "0" << true << 0.0 << "";
        // An empty optional field is a successful reading of zero, not a missing value: with no
        // error expected, typed_amounts also requires an amount to be present.
        QTest::newRow("optional empty") << "" << false << 0.0 << "";
        QTest::newRow("required empty") << "  " << true << 0.0 << "Enter an amount.";
        QTest::newRow("negative") << "-5.00" << true << 0.0 << "An amount cannot be negative.";
        // The minus sign is recognised behind the dollar sign too, so the user gets the message
        // about negatives rather than the general format message.
        QTest::newRow("dollar then minus") << "$-5" << true << 0.0 << "An amount cannot be negative.";
        QTest::newRow("three decimals") << "12.345" << true << 0.0 << "Use at most two decimals (cents).";
        // Commas are checked for position and not just stripped; stripping would turn 1,00 into
        // 100 dollars.
        QTest::newRow("misplaced comma") << "1,00" << true << 0.0
                                         << "Put commas only between groups of three digits, e.g. 1,250.00.";
        QTest::newRow("letters") << "12 dollars" << true << 0.0 << "Enter dollars and cents, e.g. 125.00 or $1,250.00.";
        QTest::newRow("two points") << "1.2.3" << true << 0.0 << "Enter dollars and cents, e.g. 125.00 or $1,250.00.";
        QTest::newRow("sign only") << "$" << true << 0.0 << "Enter dollars and cents, e.g. 125.00 or $1,250.00.";
        // With the millions row this brackets the limit: 12,345,678.99 is accepted and 100,000,000
        // is refused.
        QTest::newRow("too large") << "100000000" << true << 0.0 << "The amount is too large.";
    }
    void typed_amounts() {
        QFETCH(QString, text);
        QFETCH(bool, required);
        QFETCH(double, amount);
        QFETCH(QString, error);
        posting_rules::AmountReading reading = posting_rules::read_amount(text, required);
        QCOMPARE(reading.error, error);
        // An amount is present exactly when the error is empty, so a caller can test either one.
        QCOMPARE(reading.amount.has_value(), error.isEmpty());
        if (reading.amount) QCOMPARE(reading.amount->to_dollars(), amount);
    }

    // Expected results rest on the fixed today of 2026-12-20 that typed_dates passes in, not on
    // the clock. QDate(), the null date, stands for no date read.
    void typed_dates_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("error");
        QTest::newRow("MM/DD/YYYY") << "03/02/2026" << QDate(2026, 3, 2) << "";
        // A two-digit year is read in this century: 26 gives 2026.
        QTest::newRow("short parts and year") << "3/2/26" << QDate(2026, 3, 2) << "";
        QTest::newRow("ISO") << "2026-03-02" << QDate(2026, 3, 2) << "";
        QTest::newRow("leap day") << "02/29/2024" << QDate(2024, 2, 29) << "";
        QTest::newRow("today") << "12/20/2026" << QDate(2026, 12, 20) << "";
        // 2026 is not a leap year, so a well-formed date still fails, with a message that repeats
        // the typed text. The 2024 row shows the same day accepted in a leap year.
        QTest::newRow("no leap day") << "2026-02-29" << QDate() << "2026-02-29 is not a real date.";
        QTest::newRow("day 31 of a 30-day month") << "04/31/2026" << QDate() << "04/31/2026 is not a real date.";
        QTest::newRow("month 13") << "13/01/2026" << QDate() << "13/01/2026 is not a real date.";
        QTest::newRow("empty") << "" << QDate() << "Enter the date (MM/DD/YYYY).";
        QTest::newRow("words") << "yesterday" << QDate() << "Enter the date as MM/DD/YYYY.";
        // One day past the fixed today. The 12/20/2026 row shows that today itself is still
        // allowed.
        QTest::newRow("tomorrow") << "12/21/2026" << QDate() << "The date cannot be later than today.";
        QTest::newRow("old year") << "01/01/1850" << QDate() << "Enter a year from 1900 on.";
    }
    void typed_dates() {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(QString, error);
        posting_rules::DateReading reading = posting_rules::read_date(text, QDate(2026, 12, 20));
        QCOMPARE(reading.error, error);
        // value_or turns an absent date into the null QDate of the error rows, so one comparison
        // covers both outcomes and a refused text that still yielded a valid date would fail here.
        QCOMPARE(reading.date.value_or(QDate()), date);
    }

    // The field may hold a list entry or free typing. The code is taken from the front of the
    // text, trimmed and put in upper case.
    void denial_codes_from_the_list_or_typed() {
        QStringList entries = posting_rules::denial_reason_entries();
        QVERIFY(entries.contains("CO-16 - Claim/service lacks information or has submission/billing error(s)"));
        // The description differs from the CO-16 entry in the list above, so the code has to come
        // from the text itself and not from an exact match with an entry.
        QCOMPARE(posting_rules::denial_code_of("CO-16 - Claim/service lacks information needed for adjudication"), QString("CO-16"));
        QCOMPARE(posting_rules::denial_code_of("  co-197 "), QString("CO-197"));
        QCOMPARE(posting_rules::denial_code_of(""), QString());
    }

    // An empty problem means the posting may be stored. The sound rows carry no id or created_at,
    // since the check runs on postings that the store has not completed yet.
    void stored_shape_is_checked_data() {
        QTest::addColumn<Json>("posting");
        QTest::addColumn<QString>("problem");
        const QString d = "2026-03-02";
        QTest::newRow("sound payment") << payment("record_1", 60, 15, "Aetna", d) << "";
        // A full date-time is accepted as the posting date, as well as a plain date.
        QTest::newRow("date-time") << typed_posting("record_1", "denial", 40, "2026-03-02T10:00:00Z") << "";
        QTest::newRow("unknown type") << typed_posting("record_1", "refund", 5, d)
                                      << "The type must be payment, adjustment, denial or collection.";
        QTest::newRow("no claim") << typed_posting("", "payment", 5, d) << "The posting names no claim.";
        QTest::newRow("no date") << typed_posting("record_1", "payment", 5, "") << "The posting date is missing or is not a date.";
        QTest::newRow("not a date") << typed_posting("record_1", "payment", 5, "2026-02-30")
                                    << "The posting date is missing or is not a date.";
        QTest::newRow("negative amount") << typed_posting("record_1", "adjustment", -5, d)
                                         << "The amount must be a number of dollars, not negative.";
        // Text is refused here even when it looks like a number. Reading is more lenient:
        // claim_balance does count the text $10.50 found in a hand-written file, as a later test
        // shows.
        QTest::newRow("amount as text") << Json(JsonObject{{"claim_id", "record_1"}, {"type", "payment"}, {"date", d}, {"amount", "60"}})
                                        << "The amount must be a number of dollars, not negative.";
        // An absent amount has its own message, distinct from one of the wrong kind or sign.
        QTest::newRow("no amount") << Json(JsonObject{{"claim_id", "record_1"}, {"type", "payment"}, {"date", d}})
                                   << "The posting has no amount.";
        QTest::newRow("negative contractual adjustment") << payment("record_1", 60, -1, "Aetna", d)
                                                         << "The contractual adjustment must be a number of dollars, not negative.";
        // The text yes is not taken as true; will_appeal has to be a JSON boolean.
        QTest::newRow("appeal as text") << typed_posting("record_1", "denial", 5, d, {{"will_appeal", "yes"}})
                                        << "will_appeal must be true or false.";
    }
    void stored_shape_is_checked() {
        QFETCH(Json, posting);
        QFETCH(QString, problem);
        QCOMPARE(posting_rules::posting_problem(posting), problem);
    }

    void posting_is_stored_and_read_back() {
        Store store({claim("record_000000000001", days_ago(10), {{"box28_total_charge", "$100.00"}})});
        Json stored = store.add(payment("record_000000000001", 60, 15, "Aetna", date_days_ago(2)));
        QVERIFY(stored.is_object());
        QVERIFY(QRegularExpression("^posting_[0-9a-f]{12}$").match(stored["id"].to_string()).hasMatch());
        QVERIFY(read_iso_datetime(stored["created_at"].to_string()));
        // An ordered comparison: it fixes both the set of stored members and their sequence, with
        // id and created_at placed among those the caller gave.
        QCOMPARE(stored.object().keys(), (QStringList{"id", "claim_id", "created_at", "type", "date", "amount",
                                                      "contractual_adj", "source"}));

        // On disk, and read by a second store over the same folder.
        JsonParseResult on_disk = parse_json(store.postings_bytes());
        QVERIFY(on_disk.ok);
        QCOMPARE(on_disk.value.array().size(), size_t(1));
        QCOMPARE(on_disk.value.array()[0], stored);
        // Opened while the first store is still alive, so the posting must already be on disk and
        // not just in the first store's memory.
        Database again(store.dir.path());
        std::vector<Json> read_back = again.get_claim_postings("record_000000000001");
        QCOMPARE(read_back.size(), size_t(1));
        QCOMPARE(read_back[0], stored);
        QCOMPARE(again.get_all_postings("payment", 90).size(), size_t(1));
        // A claim without postings gives an empty list, even when the id belongs to no stored
        // claim.
        QVERIFY(again.get_claim_postings("record_other").empty());

        // A second posting gets its own id and keeps the first.
        Json second = store.add(typed_posting("record_000000000001", "denial", 40, date_days_ago(1),
                                              {{"denial_code", "CO-16"}, {"will_appeal", true}}));
        QVERIFY(second["id"] != stored["id"]);
        QCOMPARE(store.db->get_claim_postings("record_000000000001").size(), size_t(2));
    }

    // A refusal must leave the disk as it was, both when there is no postings file yet and when
    // one already holds a posting.
    void nothing_is_stored_for_a_refused_posting() {
        Store store({claim("record_000000000001", days_ago(10), {{"box28_total_charge", "100"}})});
        Json unknown_claim = payment("record_999999999999", 10, 0, "Aetna", date_days_ago(1));
        WriteResult written = store.db->add_posting(unknown_claim);
        QVERIFY(!written);
        QCOMPARE(written.error, QString("no claim has the id record_999999999999"));
        // The refused posting was the first one tried, so not even an empty postings file may
        // appear.
        QVERIFY(!QFile::exists(store.postings_path()));

        QVERIFY(store.add(payment("record_000000000001", 10, 0, "Aetna", date_days_ago(1))).is_object());
        const QByteArray before = store.postings_bytes();
        // The claim exists and the type and date are sound, so the amount of -3 is the one reason
        // for the refusal.
        Json negative = typed_posting("record_000000000001", "adjustment", -3, date_days_ago(1));
        QVERIFY(!store.db->add_posting(negative));
        QCOMPARE(store.postings_bytes(), before);
    }

    void a_postings_file_that_is_no_list_is_set_aside() {
        Store store({claim("record_000000000001", days_ago(10), {{"box28_total_charge", "100"}})});
        // Valid JSON, but an object where the store expects an array, so parsing succeeds and the
        // shape is what is wrong.
        QVERIFY(test_support::write_file(store.postings_path(), "{\"not\": \"a list\"}"));
        QVERIFY(store.add(payment("record_000000000001", 10, 0, "Aetna", date_days_ago(1))).is_object());
        // The pattern leaves the end of the name open, as the store chooses the suffix. Exactly
        // one file is expected: the old content is moved aside once and then compared byte for
        // byte.
        QStringList aside = QDir(store.dir.path()).entryList({"postings.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test_support::read_file(QDir(store.dir.path()).filePath(aside[0])), QByteArray("{\"not\": \"a list\"}"));
        // The new posting starts a fresh list, so the count is 1 with nothing taken from the file
        // set aside.
        QCOMPARE(store.db->get_claim_postings("record_000000000001").size(), size_t(1));
    }

    void deleting_a_posting() {
        Store store({claim("record_000000000001", days_ago(10), {{"box28_total_charge", "100"}})});
        Json first = store.add(payment("record_000000000001", 60, 0, "Aetna", date_days_ago(3)));
        Json second = store.add(typed_posting("record_000000000001", "adjustment", 40, date_days_ago(2), {{"adj_type", "Contractual"}}));
        QVERIFY(store.db->delete_posting(first["id"].to_string()));
        std::vector<Json> left = store.db->get_claim_postings("record_000000000001");
        QCOMPARE(left.size(), size_t(1));
        // Compares the whole posting, so deleting the first must not alter the other one in any
        // member.
        QCOMPARE(left[0], second);

        const QByteArray before = store.postings_bytes();
        // The id is already gone, so a second deletion is reported as a failure that names it, and
        // the file must stay identical to the byte.
        WriteResult missing = store.db->delete_posting(first["id"].to_string());
        QVERIFY(!missing);
        QCOMPARE(missing.error, QString("no posting has the id ") + first["id"].to_string());
        QCOMPARE(store.postings_bytes(), before);
    }

    void balance_after_a_payment_with_an_adjustment() {
        const QString id = "record_000000000001";
        Store store({claim(id, days_ago(45), {{"box28_total_charge", "$100.00"}})});
        // Fetches the claim and its postings afresh on each call, so every later check sees the
        // postings added before it. The dereference relies on the claim being in the store.
        auto balance = [&] {
            return posting_rules::claim_balance(*store.db->get_record(id), store.db->get_claim_postings(id));
        };
        QCOMPARE(balance().open().cents(), qint64(10000));

        store.add(payment(id, 60, 15, "Aetna", date_days_ago(5)));
        posting_rules::ClaimBalance after = balance();
        QCOMPARE(after.billed.cents(), qint64(10000));
        QCOMPARE(after.paid.cents(), qint64(6000));
        QCOMPARE(after.adjusted.cents(), qint64(1500));
        // 10000 billed less 6000 paid less 1500 adjusted leaves 2500 cents.
        QCOMPARE(after.open().cents(), qint64(2500));
        JsonObject aging = store.db->get_ar_aging_data();
        // The claim was created 45 days ago and paid 5 days ago. Landing in 31-60 shows that its
        // age runs from creation, not from the latest posting.
        QCOMPARE(aging.value("31-60")["count"].to_int(), qint64(1));
        QCOMPARE(aging.value("31-60")["amount"].to_double(), 25.0);

        // Denials and collections leave the balance; an adjustment of the rest settles it.
        store.add(typed_posting(id, "denial", 25, date_days_ago(4), {{"denial_code", "CO-45"}, {"will_appeal", false}}));
        store.add(typed_posting(id, "collection", 25, date_days_ago(3), {{"status", "Sent to Agency"}}));
        QCOMPARE(balance().open().cents(), qint64(2500));
        // The remaining 2500 cents are adjusted away: 10000 - 6000 - 1500 - 2500 = 0.
        store.add(typed_posting(id, "adjustment", 25, date_days_ago(2), {{"adj_type", "Small Balance"}}));
        QCOMPARE(balance().open().cents(), qint64(0));
        aging = store.db->get_ar_aging_data();
        // A settled claim drops out of the buckets altogether; it is not kept in one with an
        // amount of zero.
        for (const auto& bucket : aging) QCOMPARE(bucket.second["count"].to_int(), qint64(0));
    }

    void balance_bills_a_form_claim_as_the_receivables_do() {
        // Saved from the form: box 28 only under its live dollars and cents ids ($170.50).
        const QString id = "record_000000000002";
        Store store({claim(id, days_ago(5), claim_fixture::filled_claim())});
        // No postings are passed, so this checks the billed amount alone. The receivables have to
        // reach the same $170.50 from the same claim, otherwise the two views would disagree.
        posting_rules::ClaimBalance balance = posting_rules::claim_balance(*store.db->get_record(id), {});
        QCOMPARE(balance.billed.cents(), qint64(17050));
        QCOMPARE(store.db->get_ar_aging_data().value("current")["amount"].to_double(), 170.5);
    }

    void a_posting_amount_that_is_no_number_is_named_and_left_out() {
        // Written by hand into the file: the balance leaves it out and says so, and the rest still counts.
        const QString id = "record_000000000001";
        Store store({claim(id, days_ago(5), {{"box28_total_charge", "100"}})});
        // Written straight to the file because add_posting would refuse an amount given as text.
        // Of the three, sixty and about $20 cannot be read, while $10.50 can.
        QVERIFY(test_support::write_file(
            store.postings_path(),
            write_json(Json(JsonArray{Json(JsonObject{{"id", "posting_bad"}, {"claim_id", id}, {"type", "payment"},
                                                      {"date", date_days_ago(1)}, {"amount", "sixty"}}),
                                      Json(JsonObject{{"id", "posting_good"}, {"claim_id", id}, {"type", "payment"},
                                                      {"date", date_days_ago(1)}, {"amount", "about $20"}, {"contractual_adj", 5}}),
                                      Json(JsonObject{{"id", "posting_text"}, {"claim_id", id}, {"type", "payment"},
                                                      {"date", date_days_ago(1)}, {"amount", "$10.50"}})}))));
        const posting_rules::ClaimBalance balance =
            posting_rules::claim_balance(*store.db->get_record(id), store.db->get_claim_postings(id));
        QCOMPARE(balance.paid.cents(), qint64(1050));
        // The messages come in file order, and each names the posting, its claim and the text that
        // could not be read.
        QCOMPARE(balance.not_counted,
                 (QStringList{"posting posting_bad (claim " + id + "): amount `sixty` is not an amount, so it is not counted",
                              "posting posting_good (claim " + id + "): amount `about $20` is not an amount, so it is not counted"}));
        const JsonObject aging = store.db->get_ar_aging_data();
        // 100 - 10.50 = 89.50. The contractual adjustment of 5 on posting_good is left out along
        // with its unreadable amount; counting it would give 84.50.
        QCOMPARE(aging.value("current")["amount"].to_double(), 89.5);
        QCOMPARE(aging.value("not_counted").array().size(), size_t(2));
    }

    void receivables_and_assistant_answers_over_recorded_postings() {
        const QString a = "record_000000000001", b = "record_000000000002";
        // Midnight creation times make the gaps to the date-only postings exact: 40 - 30 = 10 days
        // for a and 100 - 80 = 20 days for b.
        Store store({claim(a, midnight_days_ago(40), {{"box28_total_charge", "$100.00"}}),
                     claim(b, midnight_days_ago(100), {{"box28_total_charge", "$250.00"}})});
        // Claim a: paid 10 days after creation, 25 left open at 40 days.
        store.add(payment(a, 60, 15, "Prairie Health PPO", date_days_ago(30)));
        // Claim b: paid 20 days after creation; a denial of the rest with an appeal planned.
        store.add(payment(b, 150, 0, "Medicare", date_days_ago(80)));
        store.add(typed_posting(b, "denial", 100, date_days_ago(70), {{"denial_code", "CO-16"}, {"will_appeal", true}}));

        JsonObject aging = store.db->get_ar_aging_data();
        QCOMPARE(aging.value("31-60")["count"].to_int(), qint64(1));
        QCOMPARE(aging.value("31-60")["amount"].to_double(), 25.0);
        QCOMPARE(aging.value("91-120")["count"].to_int(), qint64(1));
        // 250 billed less 150 paid. The denial of 100 does not lower the balance, so the full 100
        // stays open.
        QCOMPARE(aging.value("91-120")["amount"].to_double(), 100.0);
        // The mean of 10 and 20 days to the first payment. The denial on claim b is not a payment
        // and does not enter into it.
        QCOMPARE(store.db->get_days_in_ar(), 15.0);

        QTemporaryDir reference;
        CMS1500Agent agent(store.db.get(), nullptr, reference.path());
        // Splitting into lines makes each contains() below match a whole line, so extra text on a
        // line would fail the check.
        QStringList aging_answer = agent.process_message("a/r aging report").split('\n');
        // The open balances of both claims: 25 + 100 = 125.
        QVERIFY(aging_answer.contains("**Total A/R:** $125.00"));
        QVERIFY(aging_answer.contains("**Open Claims:** 2"));
        QVERIFY(aging_answer.contains("- **31-60 days:** 1 claim, $25.00"));

        QStringList payments = agent.process_message("generate payment report").split('\n');
        // Fixes the first five lines and their order. The payments are 60 + 150 = 210, and the 15
        // is the contractual adjustment on claim a's payment.
        QCOMPARE(payments.mid(0, 5), (QStringList{"**Payment Report (Last 90 Days)**", "", "**Total Payments:** $210.00",
                                                  "**Total Adjustments:** $15.00", "**Payment Count:** 2"}));
        // Payments are grouped by their source. The order of these lines is left open here.
        QVERIFY(payments.contains("- **Medicare:** 1 payments, $150.00"));
        QVERIFY(payments.contains("- **Prairie Health PPO:** 1 payments, $60.00"));

        QStringList denials = agent.process_message("denial report").split('\n');
        QVERIFY(denials.contains("**Total Denied Amount:** $100.00"));
        QVERIFY(denials.contains("**Denial Count:** 1"));
        QVERIFY(denials.contains("**Pending Appeals:** 1"));
        QVERIFY(denials.contains("- **CO-16:** 1 denials, $100.00"));

        // A substring check on the whole answer, unlike the line checks above. The 15.0 has to
        // agree with get_days_in_ar.
        QVERIFY(agent.process_message("days in a/r report").contains("**Average days to first payment:** 15.0 days over 2 paid claims"));
    }
};

// The moc include after it is needed because a Q_OBJECT class is defined in this source file;
// without it the class's meta-object code would be missing when linking.
QTEST_MAIN(TestPostingRules)
#include "test_posting_rules.moc"
