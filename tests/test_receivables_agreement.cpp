// Over a seeded practice, every place that shows what is owed agrees to the
// cent with a computation made here straight from the JSON files (Qt's own
// JSON reader, integer cents): the receivables aging, days in receivables,
// the posting dialog, the records browser's balance and status columns and the
// assistant's total, with a money text, a value that is not an amount and a
// payment dated after today among the postings.
#include "assistant/agent.h"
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

// A number of dollars or a money text ("$1,234.50"); nothing for any other value.
std::optional<qint64> json_cents(const QJsonValue& value) {
    if (value.isUndefined() || value.isNull()) return 0;
    if (value.isDouble()) return std::llround(value.toDouble() * 100.0);
    if (!value.isString()) return std::nullopt;
    QString text = value.toString().trimmed();
    if (text.startsWith('$')) text = text.mid(1);
    text.remove(',');
    bool ok = false;
    const double dollars = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return std::llround(dollars * 100.0);
}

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
    QHash<QString, QDate> first_payment;
    const QDate today = QDate::currentDate();
    for (const QJsonValue& value : read_array(QDir(folder).filePath("postings.json"))) {
        const QJsonObject p = value.toObject();
        const QString claim = p["claim_id"].toString(), type = p["type"].toString();
        const std::optional<qint64> amount = json_cents(p["amount"]), adjustment = json_cents(p["contractual_adj"]);
        if (!amount || !adjustment) continue;  // not an amount: the posting counts nowhere
        if (type == "payment") {
            taken[claim] += *amount + *adjustment;
            // A payment dated after today is in the balance but is no first payment yet.
            const QDate date = QDate::fromString(p["date"].toString().left(10), Qt::ISODate);
            if (date <= today && (!first_payment.contains(claim) || date < first_payment[claim])) first_payment[claim] = date;
        } else if (type == "adjustment") {
            taken[claim] += *amount;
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
            const qint64 age = created.secsTo(now) / 86400;
            const char* bucket = age <= 30 ? "current" : age <= 60 ? "31-60" : age <= 90 ? "61-90" : age <= 120 ? "91-120" : "over_120";
            e.bucket_count[bucket] += 1;
            e.bucket_cents[bucket] += open;
        }
        if (first_payment.contains(id)) {
            days_total += created.date().daysTo(first_payment[id]);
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
        // Three payments as other tools and hands write them: a money text, a value
        // that is not an amount, and a date after today.
        const QString postings_path = QDir(data.path()).filePath("postings.json");
        QJsonArray postings = read_array(postings_path);
        QStringList changed;  // claim ids, each changed once
        QString not_amount_id;
        for (int i = 0; i < postings.size() && changed.size() < 3; ++i) {
            QJsonObject p = postings[i].toObject();
            if (p["type"].toString() != "payment" || changed.contains(p["claim_id"].toString())) continue;
            if (changed.isEmpty()) {
                p["amount"] = "$1,234.50";
            } else if (changed.size() == 1) {
                p["amount"] = true;
                not_amount_id = p["id"].toString();
            } else {
                p["date"] = QDate::currentDate().addDays(5).toString(Qt::ISODate);
            }
            changed << p["claim_id"].toString();
            postings[i] = p;
        }
        QCOMPARE(changed.size(), 3);
        QVERIFY(test_support::write_file(postings_path, QJsonDocument(postings).toJson()));
        const Expected expected = computed_from_files(data.path());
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
        // The value that is not an amount is named, once; the aging is not given up for it.
        QCOMPARE(aging.value("not_counted").array().size(), size_t(1));
        QVERIFY(aging.value("not_counted").array()[0].to_string().startsWith("posting " + not_amount_id + " (claim "));
        // Paid in full by payment and contractual adjustment is common in the seed: those are not open.
        QVERIFY(open_claims > 0 && open_claims < 200);
        QCOMPARE(db.get_days_in_ar(), expected.days_in_ar);

        // The assistant's total is the same open money.
        qint64 open_total = 0;
        for (qint64 open : expected.open_cents) open_total += std::max<qint64>(open, 0);
        QTemporaryDir reference;
        CMS1500Agent agent(&db, nullptr, reference.path());
        const QString answer = agent.process_message("what is the total outstanding balance");
        QVERIFY2(answer.contains(QString("**Total A/R:** %1 on %2 open claims").arg(dollars_text(open_total)).arg(open_claims)),
                 qPrintable(answer));
        QVERIFY2(answer.contains("posting " + not_amount_id + " (claim "), qPrintable(answer));

        Settings settings(settings_dir.path());
        DatabaseView view(db, settings);
        int rows_seen = 0;
        for (const Json& patient : db.get_templates()) {
            view._toggle_template(patient["id"].to_string());
            ClaimsTable* table = view.open_section()->records_table;
            QVERIFY(table);
            for (int row = 0; row < table->actual_table->rowCount(); ++row, ++rows_seen) {
                const Json claim = table->claim_at_row(row);
                const qint64 open = expected.open_cents.value(claim["id"].to_string());
                const QString shown = open < 0 ? "-" + dollars_text(-open) : dollars_text(open);
                QCOMPARE(table->actual_table->item(row, BALANCE_COLUMN)->text(), shown);
                const QString status = table->actual_table->item(row, STATUS_COLUMN)->text();
                if (open <= 0) QCOMPARE(status, open < 0 ? QString("Credit") : QString("Paid"));
                else QVERIFY2(status != "Paid" && status != "Credit" && !status.isEmpty(), qPrintable(status));
                PostingDialog dialog(db, claim);
                QCOMPARE(dialog.balance_value->text(), shown);
                // The dialog names the posting its balance leaves out.
                QCOMPARE(dialog.summary_error->text().contains("posting " + not_amount_id + " "),
                         claim["id"].to_string() == changed[1]);
            }
        }
        QCOMPARE(rows_seen, 200);
    }
};

QTEST_MAIN(TestReceivablesAgreement)
#include "test_receivables_agreement.moc"
