/*
 * Writes claims and postings to a temporary folder and compares the open balances, aging buckets
 * and days in receivables that a Database reports with figures worked out by hand. A claim's
 * balance is its charge less payments, contractual adjustments and adjustments; its age then picks
 * the bucket, and a balance of zero or less lands in none. Days in receivables rest on creation
 * dates and first payments alone, so claims without charges serve there. Postings find their claim
 * through claim_id.
 */
#include "store/database.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>
#include <cmath>
#include <stdexcept>

namespace {

// A claim dated 30 days back is moments older than that when the aging runs and must still be
// current, so the buckets go by whole days.
QString days_ago(int days) { return iso_local(QDateTime::currentDateTime().addDays(-days)); }

// Takes the date as text, not as an age, so that a test can pass an unreadable one; an empty text
// leaves createdAt out.
Json claim(const QString& id, const QString& created, const JsonObject& data) {
    JsonObject c{{"id", id}, {"name", id}, {"data", Json(data)}};
    if (!created.isEmpty()) c.set("createdAt", created);
    return Json(c);
}

// The amount is a Json so that tests can store values that are not numbers. A null adjustment
// leaves the key out, so a test that needs a stored null sets it afterwards. Two postings of one
// type on one claim get the same id unless the test replaces it.
Json posting(const QString& claim_id, const QString& type, const Json& amount, const QString& date = QString(),
             const Json& contractual_adj = Json()) {
    JsonObject p{{"id", "posting_" + claim_id + type}, {"claim_id", claim_id}, {"type", type}, {"amount", amount}};
    if (!date.isEmpty()) p.set("date", date);
    if (!contractual_adj.is_null()) p.set("contractual_adj", contractual_adj);
    return Json(p);
}

void write_store(const QString& folder, const JsonArray& claims, const JsonArray& postings) {
    QVERIFY(test_support::write_file(QDir(folder).filePath("claims.json"), write_json(Json(claims))));
    QVERIFY(test_support::write_file(QDir(folder).filePath("postings.json"), write_json(Json(postings))));
}

struct BucketFigures {
    qint64 count;
    double amount;
};

// A missing bucket or figure reads as -1, so it cannot pass for an empty bucket.
BucketFigures bucket(const JsonObject& aging, const QString& key) {
    const Json& b = aging.value(key);
    return {b["count"].to_int(-1), b["amount"].to_double(-1)};
}

}  // namespace

class TestReceivables : public QObject {
    Q_OBJECT
private slots:
    void aging_buckets_and_balances() {
        QTemporaryDir dir;
        const QString form = "page1_0_";
        JsonArray claims{
            claim("paid-part-30d", days_ago(30), {{"box28_total_charge", "$100.00"}}),
            // Saved from the form: charges only in the live dollars and cents cells.
            claim("form-lines-31d", days_ago(31), {{form + "24f_1_charges_dollars", "150"}, {form + "24f_1_charges_cents", "5"},
                                                   {form + "24f_2_charges_dollars", "1,000"}}),
            claim("adjusted-121d", days_ago(121), {{"box28_total_charge", "200"}}),
            claim("paid-in-full", days_ago(31), {{"box28_total_charge", "80"}}),
            claim("form-total-65d", days_ago(65), {{form + "28_total_charges_dollars", "1,200"}, {form + "28_total_charges_cents", "00"},
                                                   {"box24f_1_charges", "5"}}),
            claim("unreadable-total", days_ago(40), {{"box28_total_charge", "abc"}, {"box24f_1_charges", "70"}}),
            claim("no-created", QString(), {{"box28_total_charge", "100"}}),
            claim("overpaid", days_ago(10), {{"box28_total_charge", "50"}}),
        };
        JsonArray postings{
            posting("paid-part-30d", "payment", 60, days_ago(20), 15),
            posting("paid-part-30d", "denial", 100, days_ago(20)),
            posting("paid-part-30d", "collection", 100, days_ago(20)),
            posting("adjusted-121d", "adjustment", 50.0, days_ago(5)),
            posting("paid-in-full", "payment", 70, days_ago(3), 10),
            posting("overpaid", "payment", 70, days_ago(3)),
        };
        write_store(dir.path(), claims, postings);
        Database db(dir.path());
        JsonObject aging = db.get_ar_aging_data();
        // The six buckets are present in this order even when empty. The not_counted key is absent
        // because every posting here has readable amounts.
        QCOMPARE(aging.keys(), (QStringList{"current", "31-60", "61-90", "91-120", "over_120", "undated"}));
        QCOMPARE(bucket(aging, "current").count, qint64(1));
        // 100 - 60 - 15 = 25: the denial and the collection of 100 take nothing off. The overpaid
        // claim, 50 - 70, is just as recent but is not counted and does not lower the sum.
        QCOMPARE(bucket(aging, "current").amount, 25.0);
        // Three claims are of this age and one counts: paid-in-full comes to 80 - 70 - 10 = 0, and
        // the unreadable total abc is not replaced by its line charge of 70.
        QCOMPARE(bucket(aging, "31-60").count, qint64(1));
        // 150.05 + 1,000 = 1150.05: a cents cell of 5 means five cents, not fifty, a missing cents
        // cell means none, and the comma is dropped.
        QCOMPARE(bucket(aging, "31-60").amount, 1150.05);
        QCOMPARE(bucket(aging, "61-90").count, qint64(1));
        // The total of 1,200 wins over the line charge of 5.
        QCOMPARE(bucket(aging, "61-90").amount, 1200.0);
        QCOMPARE(bucket(aging, "91-120").count, qint64(0));
        QCOMPARE(bucket(aging, "91-120").amount, 0.0);
        QCOMPARE(bucket(aging, "over_120").count, qint64(1));
        // 200 - 50 = 150, at one day past the limit of 120.
        QCOMPARE(bucket(aging, "over_120").amount, 150.0);
    }

    // A value that is not an amount leaves its posting out of every figure, named; null is no value.
    void a_posting_amount_that_is_not_a_number_is_left_out_and_named_data() {
        // Each row overwrites the key in field with value. The open column is what c1 then owes,
        // and named is a part of the message expected, empty when the posting counts.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("type");
        QTest::addColumn<Json>("value");
        QTest::addColumn<double>("open");
        QTest::addColumn<QString>("named");
        QTest::newRow("payment amount true") << "amount" << "payment" << Json(true) << 100.0 << "amount `true` is not an amount";
        // The posting drops out whole: its valid amount of 10 is not taken off either, so 100
        // stays open, not 90.
        QTest::newRow("contractual adjustment a word") << "contractual_adj" << "payment" << Json("ten") << 100.0
                                                       << "contractual_adj `ten` is not an amount";
        QTest::newRow("adjustment amount a word") << "amount" << "adjustment" << Json("sixty") << 100.0 << "amount `sixty` is not an amount";
        QTest::newRow("contractual adjustment null is none") << "contractual_adj" << "payment" << Json() << 90.0 << "";
        // A text that merely begins like money is not read as 12.
        QTest::newRow("payment amount text") << "amount" << "payment" << Json("$12 or so") << 100.0 << "amount `$12 or so` is not an amount";
    }
    void a_posting_amount_that_is_not_a_number_is_left_out_and_named() {
        QFETCH(QString, field);
        QFETCH(QString, type);
        QFETCH(Json, value);
        QFETCH(double, open);
        QFETCH(QString, named);
        QTemporaryDir dir;
        // Starts as a valid posting of 10 with an adjustment of 0, so the one field replaced next
        // is the only thing that can exclude it.
        Json bad = posting("c1", type, 10, days_ago(1), 0);
        bad.set(field, value);
        write_store(dir.path(), {claim("c1", days_ago(5), {{"box28_total_charge", "100"}}), claim("c2", days_ago(40), {{"box28_total_charge", "25"}})},
                    {bad});
        Database db(dir.path());
        const JsonObject aging = db.get_ar_aging_data();
        QCOMPARE(bucket(aging, "current").amount, open);
        QCOMPARE(bucket(aging, "31-60").amount, 25.0);  // the other claims still age
        QCOMPARE(db.claim_balances().value("c1").open().to_dollars(), open);
        // A missing not_counted key and an empty list both give an empty text.
        const QString names = aging.value("not_counted").array().empty() ? QString() : aging.value("not_counted").array()[0].to_string();
        // Needed beside the next check, because contains is true for an empty text and would let
        // an unexpected message through.
        QCOMPARE(names.isEmpty(), named.isEmpty());
        QVERIFY2(names.contains(named), qPrintable(names));
        // Only the null adjustment row gives 1: the other payments are left out, and an adjustment
        // is no payment.
        QCOMPARE(db.days_in_ar_figures().claims, qint64(named.isEmpty() && type == "payment" ? 1 : 0));
    }

    void days_in_ar_uses_first_payment_and_skips_early_ones() {
        QTemporaryDir dir;
        // Fixed dates do here, since only the distance between creation and payment counts. The
        // utc-created claim must give 10 days from 1 March as written; shifted to a zone west of
        // UTC it would start on 28 February and give 11.
        JsonArray claims{
            claim("two-payments", "2026-01-01T08:00:00", {}),
            claim("paid-before-created", "2026-03-01T08:00:00", {}),
            claim("utc-created", "2026-03-01T00:00:00Z", {}),
            claim("never-paid", "2026-03-01T00:00:00", {}),
        };
        // The earlier payment of two-payments stands second, so the first payment is found by
        // date, not by position: 1 to 21 January is 20 days. A payment before creation, a denial
        // and a payment without a claim id add nothing to the average.
        JsonArray postings{
            posting("two-payments", "payment", 10, "2026-02-10"),
            posting("two-payments", "payment", 10, "2026-01-21T09:00:00"),
            posting("paid-before-created", "payment", 10, "2026-02-20"),
            posting("utc-created", "payment", 10, "2026-03-11"),
            posting("never-paid", "denial", 10, "2026-03-02"),
            posting("", "payment", 10, "2026-03-02"),
        };
        write_store(dir.path(), claims, postings);
        Database db(dir.path());
        QCOMPARE(db.get_days_in_ar(), 15.0);  // (20 + 10) / 2
    }

    void open_claims_are_counted_to_the_cent_data() {
        QTest::addColumn<QString>("billed");
        QTest::addColumn<QList<double>>("payments");
        QTest::addColumn<QList<double>>("adjustments");
        QTest::addColumn<qint64>("open_cents");  // 0: not open, so not counted
        QTest::newRow("thirds settle a hundred") << "$100.00" << QList<double>{33.33, 33.33, 33.34} << QList<double>{} << qint64(0);
        // Three doubles of 0.1 do not add up to exactly 0.3; in whole cents 10 + 10 + 10 is 30 and
        // the claim is settled.
        QTest::newRow("tenths settle thirty cents") << "0.30" << QList<double>{0.1, 0.1, 0.1} << QList<double>{} << qint64(0);
        // 1000.01 + 200.55 + 34.01 = 1234.57, so both kinds of posting are needed to close the
        // claim.
        QTest::newRow("payment and adjustments") << "1,234.57" << QList<double>{1000.01} << QList<double>{200.55, 34.01} << qint64(0);
        QTest::newRow("one cent left") << "100" << QList<double>{99.99} << QList<double>{} << qint64(1);
        // 10.005 becomes 10.01, and the payment of 10.00 leaves one cent.
        QTest::newRow("half a cent typed rounds up") << "10.005" << QList<double>{10.0} << QList<double>{} << qint64(1);
        QTest::newRow("overpaid is not open") << "50" << QList<double>{50.01} << QList<double>{} << qint64(0);
    }
    void open_claims_are_counted_to_the_cent() {
        QFETCH(QString, billed);
        QFETCH(QList<double>, payments);
        QFETCH(QList<double>, adjustments);
        QFETCH(qint64, open_cents);
        QTemporaryDir dir;
        JsonArray postings;
        // Runs on through both loops, so each posting gets its own id: one payment and two
        // adjustments become p1, a2 and a3.
        int n = 0;
        for (double amount : payments) {
            Json p = posting("c", "payment", amount, days_ago(1));
            p.set("id", QString("posting_p%1").arg(++n));
            postings.push_back(p);
        }
        for (double amount : adjustments) {
            Json p = posting("c", "adjustment", amount, days_ago(1));
            p.set("id", QString("posting_a%1").arg(++n));
            postings.push_back(p);
        }
        write_store(dir.path(), {claim("c", days_ago(5), {{"box28_total_charge", billed}})}, postings);
        Database db(dir.path());
        const JsonObject aging = db.get_ar_aging_data();
        QCOMPARE(bucket(aging, "current").count, qint64(open_cents > 0 ? 1 : 0));
        // Rounding brings the dollar figure back to whole cents, so a tiny error in the double
        // cannot fail the comparison.
        QCOMPARE(std::llround(bucket(aging, "current").amount * 100), open_cents);
        QCOMPARE(db.claim_balances().value("c").is_open(), open_cents > 0);
    }

    void undated_open_claims_get_their_own_line() {
        QTemporaryDir dir;
        write_store(dir.path(),
                    {claim("no-date", QString(), {{"box28_total_charge", "40"}}),
                     claim("bad-date", "last Tuesday", {{"box28_total_charge", "$12.50"}}),
                     claim("settled-no-date", QString(), {{"box28_total_charge", "10"}}),
                     claim("dated", days_ago(2), {{"box28_total_charge", "5"}})},
                    {posting("settled-no-date", "payment", 10, days_ago(1))});
        Database db(dir.path());
        const JsonObject aging = db.get_ar_aging_data();
        QCOMPARE(bucket(aging, "undated").count, qint64(2));
        // 40 + 12.50: a missing date and an unreadable one share this line, while the settled
        // claim without a date stays out because nothing is open on it.
        QCOMPARE(bucket(aging, "undated").amount, 52.5);
        QCOMPARE(bucket(aging, "current").count, qint64(1));
    }

    void same_day_payments_count_as_zero_days() {
        QTemporaryDir dir;
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // Days are differences between calendar dates, not spans of 24 hours. A payment dated
        // today without a time is not taken as earlier than a claim made at 16:30 today and counts
        // 0; from 23:59 to 00:01 is two minutes but counts 1.
        write_store(dir.path(),
                    {claim("same-day", today + "T16:30:00", {{"box28_total_charge", "80"}}),
                     claim("next-day", QDate::currentDate().addDays(-1).toString(Qt::ISODate) + "T23:59:00", {})},
                    {posting("same-day", "payment", 80, today), posting("next-day", "payment", 10, today + "T00:01:00")});
        Database db(dir.path());
        const Database::DaysInAr figures = db.days_in_ar_figures();
        QCOMPARE(figures.claims, qint64(2));
        QCOMPARE(figures.average, 0.5);  // (0 + 1) / 2
        QCOMPARE(db.get_days_in_ar(), 0.5);
    }

    void postings_by_type_and_period() {
        QTemporaryDir dir;
        JsonArray postings{
            posting("a", "payment", 1, days_ago(10)),
            posting("b", "payment", 2, days_ago(100)),
            posting("c", "payment", 3),
            posting("d", "denial", 4, days_ago(1)),
            posting("e", "payment", 5, "not a date"),
        };
        write_store(dir.path(), {}, postings);
        Database db(dir.path());
        auto claim_ids = [](const std::vector<Json>& found) {
            QStringList ids;
            for (const Json& p : found) ids << p["claim_id"].to_string();
            return ids;
        };
        // With a period, b is too old, and c and e drop out because they have no readable date.
        QCOMPARE(claim_ids(db.get_all_postings("payment", 90)), QStringList{"a"});
        // Without a period the date is not looked at, so the undated and unreadable ones return,
        // in file order.
        QCOMPARE(claim_ids(db.get_all_postings("payment")), (QStringList{"a", "b", "c", "e"}));
        // An empty type means every type, so the denial joins in while the period still applies.
        QCOMPARE(claim_ids(db.get_all_postings(QString(), 90)), (QStringList{"a", "d"}));
        // The type is matched with its case.
        QCOMPARE(claim_ids(db.get_all_postings("Payment")), QStringList{});
    }

    void no_postings_file_gives_zeros() {
        QTemporaryDir dir;
        // Only claims.json is written, so the postings file does not exist when the Database
        // reads.
        QVERIFY(test_support::write_file(dir.filePath("claims.json"),
                                         write_json(Json(JsonArray{claim("c", days_ago(3), {{"box28_total_charge", "40"}})}))));
        Database db(dir.path());
        QVERIFY(db.get_all_postings().empty());
        // With no paid claim there is nothing to average, and the answer is 0.
        QCOMPARE(db.get_days_in_ar(), 0.0);
        JsonObject aging = db.get_ar_aging_data();
        QCOMPARE(bucket(aging, "current").count, qint64(1));  // unpaid claims still age
        QCOMPARE(bucket(aging, "current").amount, 40.0);
    }
};

QTEST_GUILESS_MAIN(TestReceivables)
#include "test_receivables.moc"
