// Over a seeded practice, every place that shows what is owed agrees to the
// cent with a computation made here straight from the JSON files (Qt's own
// JSON reader, integer cents): the receivables aging, days in receivables,
// the posting dialog and the records browser's balance column.
#include "platform/settings.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "ui_logic/records_browser_rules.h"
#include "widgets/database_view.h"
#include "widgets/posting_dialog.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>
#include <cmath>

namespace {

// Text that is not a JSON array gives an empty array instead of an error; for claims.json the
// test's count of 200 would then fail.
QJsonArray read_array(const QString& path) {
    return QJsonDocument::fromJson(test_support::read_file(path)).array();
}

// "1,234" | "5" as the form keeps box 28, in cents.
qint64 cells_in_cents(const QJsonObject& data, const QString& dollars_suffix, const QString& cents_suffix) {
    QString dollars, cents;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (it.key().endsWith(dollars_suffix)) dollars = it.value().toString();
        if (it.key().endsWith(cents_suffix)) cents = it.value().toString();
    }
    dollars.remove(',');
    // The comma is gone by now, since toLongLong gives 0 for text it cannot read. Cents are padded
    // on the left: "1,234" and "5" make 123400 + 05 = 123405.
    return dollars.toLongLong() * 100 + cents.rightJustified(2, '0').toLongLong();
}

// Rounds instead of truncating, because 0.29 * 100 is slightly under 29 in binary floating point
// and a cast would lose the cent.
qint64 json_cents(const QJsonValue& value) { return std::llround(value.toDouble() * 100.0); }

// Needs an amount of zero or more, as the remainder of a negative number is negative too; the
// caller puts the minus in front. 125050 becomes $1,250.50.
QString dollars_text(qint64 cents) {
    return QString("$%1.%2").arg(QLocale(QLocale::English).toString(cents / 100)).arg(cents % 100, 2, 10, QChar('0'));
}

struct Expected {
    QHash<QString, qint64> open_cents;  // every claim's open balance
    // Keyed by the bucket names of the aging report; claims with nothing left open are in neither.
    QHash<QString, qint64> bucket_count, bucket_cents;
    double days_in_ar = 0;
};

Expected computed_from_files(const QString& folder) {
    Expected e;
    QHash<QString, qint64> taken;
    QHash<QString, QString> first_payment;
    // Postings are summed before the claims are read, because each claim's balance and first
    // payment must be complete when its turn comes.
    for (const QJsonValue& value : read_array(QDir(folder).filePath("postings.json"))) {
        const QJsonObject p = value.toObject();
        const QString claim = p["claim_id"].toString(), type = p["type"].toString();
        if (type == "payment") {
            // A payment lowers the balance by the money received and the contractual reduction
            // together; types other than payment and adjustment leave it alone.
            taken[claim] += json_cents(p["amount"]) + json_cents(p["contractual_adj"]);
            const QString date = p["date"].toString();
            // ISO dates sort as text in calendar order, so the smaller string is the earlier
            // payment.
            if (!first_payment.contains(claim) || date < first_payment[claim]) first_payment[claim] = date;
        } else if (type == "adjustment") {
            taken[claim] += json_cents(p["amount"]);
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    qint64 days_total = 0, paid_claims = 0;
    for (const QJsonValue& value : read_array(QDir(folder).filePath("claims.json"))) {
        const QJsonObject claim = value.toObject();
        const QString id = claim["id"].toString();
        const qint64 open = cells_in_cents(claim["data"].toObject(), "28_total_charges_dollars", "28_total_charges_cents") -
                            taken.value(id);
        e.open_cents[id] = open;
        const QDateTime created = QDateTime::fromString(claim["createdAt"].toString(), Qt::ISODateWithMs);
        if (open > 0) {
            // Whole days of 86400 seconds, rounded down: a claim 30 days and 23 hours old is still
            // current, and one of 31 days falls in 31-60.
            const qint64 age = created.secsTo(now) / 86400;
            const char* bucket = age <= 30 ? "current" : age <= 60 ? "31-60" : age <= 90 ? "61-90" : age <= 120 ? "91-120" : "over_120";
            e.bucket_count[bucket] += 1;
            e.bucket_cents[bucket] += open;
        }
        if (first_payment.contains(id)) {
            // Counts calendar days, not elapsed time: created late on one day and paid the next
            // gives 1.
            days_total += created.date().daysTo(QDate::fromString(first_payment[id], Qt::ISODate));
            ++paid_claims;
        }
    }
    e.days_in_ar = paid_claims ? double(days_total) / double(paid_claims) : 0.0;
    return e;
}

}  // namespace

class TestReceivablesAgreement : public QObject {
    Q_OBJECT
private slots:
    void every_view_agrees_with_the_files_to_the_cent() {
        test_support::IsolatedHome home;
        QTemporaryDir data, settings_dir;
        SeedOptions options;
        options.patients = 40;
        options.claims_per_patient = 5;
        options.postings = true;
        options.template_share = 0;
        QVERIFY(seed_practice(data.path(), options).written.ok);
        const Expected expected = computed_from_files(data.path());
        // 40 patients with 5 claims each; also shows that no two claims share an id, as the hash
        // would hold fewer.
        QCOMPARE(expected.open_cents.size(), 200);

        Database db(data.path());
        const JsonObject aging = db.get_ar_aging_data();
        qint64 open_claims = 0;
        for (const char* bucket : {"current", "31-60", "61-90", "91-120", "over_120"}) {
            QCOMPARE(aging.value(bucket)["count"].to_int(), expected.bucket_count.value(bucket));
            QCOMPARE(std::llround(aging.value(bucket)["amount"].to_double() * 100), expected.bucket_cents.value(bucket));
            open_claims += expected.bucket_count.value(bucket);
        }
        QCOMPARE(aging.value("undated")["count"].to_int(), qint64(0));
        // Paid in full by payment and contractual adjustment is common in the seed: those are not open.
        QVERIFY(open_claims > 0 && open_claims < 200);
        QCOMPARE(db.get_days_in_ar(), expected.days_in_ar);

        Settings settings(settings_dir.path());
        DatabaseView view(db, settings);
        int rows_seen = 0;
        for (const Json& patient : db.get_templates()) {
            view._toggle_template(patient["id"].to_string());
            // Fetched again for each patient, because opening one replaces the section that was
            // open before.
            ClaimsTable* table = view.open_section()->records_table;
            QVERIFY(table);
            for (int row = 0; row < table->actual_table->rowCount(); ++row, ++rows_seen) {
                const Json claim = table->claim_at_row(row);
                const qint64 open = expected.open_cents.value(claim["id"].to_string());
                const QString shown = open < 0 ? "-" + dollars_text(-open) : dollars_text(open);
                QCOMPARE(table->actual_table->item(row, BALANCE_COLUMN)->text(), shown);
                // An overpaid claim counts as Paid, just like one at exactly zero.
                QCOMPARE(table->actual_table->item(row, STATUS_COLUMN)->text() == "Paid", open <= 0);
                PostingDialog dialog(db, claim);
                QCOMPARE(dialog.balance_value->text(), shown);
            }
        }
        // Without this total, a claim missing from its patient's table would go unnoticed by the
        // loops.
        QCOMPARE(rows_seen, 200);
    }
};

QTEST_MAIN(TestReceivablesAgreement)
#include "test_receivables_agreement.moc"
