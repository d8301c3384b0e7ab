// Every claim the assistant lists carries its status word, the one the records
// browser shows, and "rejected claims" / "accepted claims" answer from the
// receiver's acknowledgements. A small practice: claims accepted, rejected,
// denied, sent, open, paid by a payment dated after today, paid beyond what was
// billed, a payment typed as money text, a value that is not an amount, and a
// template that is never a claim.
#include "assistant/agent.h"
#include "form/pdf_document.h"
#include "store/database.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Dates are counted back from the present, so the ages in the expected answers hold on whatever
// day the test runs. The first ten characters of this text are the plain date, which the rows for
// recent claims cut out with left(10).
QString days_ago(int days) { return iso_local(QDateTime::currentDateTime().addDays(-days)); }
QString date_days_ago(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate); }
// The same day as date_days_ago, in the form the balance and acknowledgement answers print: 5
// March 2025 reads 03/05/2025.
QString shown_day(int days) { return QDate::currentDate().addDays(-days).toString("MM/dd/yyyy"); }

const char* const REJECTION = "Rejected for invalid information (A7:562) Entity's National Provider Identifier";

Json claim(const QString& id, const QString& last, const QString& first, int age, const QString& billed,
           const JsonObject& more = {}) {
    // The box fields go inside "data", while the members of `more` are set beside it at the top
    // level. The diagnosis E11.9 is in each claim, the template too, so a search by diagnosis also
    // tests that the template is left out.
    JsonObject c{{"id", id}, {"name", last + ", " + first}, {"templateId", "template_000000000001"}, {"createdAt", days_ago(age)},
                 {"data", Json(JsonObject{{"box2_patient_last_name", last}, {"box2_patient_first_name", first},
                                          {"box28_total_charge", billed}, {"box21_a_icd", "E11.9"}})}};
    for (const auto& member : more) c.set(member.first, member.second);
    return Json(c);
}

// The claim is sent two days before it is acknowledged: with days = 1 it was sent three days ago
// and answered yesterday.
JsonObject acknowledged(const QString& status, const QString& reason, int days) {
    return {{"edi_sent_at", days_ago(days + 2)},
            {"edi_ack", Json(JsonObject{{"status", status}, {"reason", reason}, {"at", days_ago(days)}, {"file", "ack.txt"}})}};
}

// The amount is passed as Json and not as a number, so that a posting can carry money text
// ("$50.00"), a number, or the value true.
Json posting(const QString& id, const QString& claim_id, const QString& type, const Json& amount, const QString& date,
             const JsonObject& more = {}) {
    JsonObject p{{"id", id}, {"claim_id", claim_id}, {"type", type}, {"amount", amount}, {"date", date}};
    for (const auto& member : more) p.set(member.first, member.second);
    return Json(p);
}

// Open: a1 $150.00 Accepted, r1 $300.00 Rejected, d1 $120.00 Denied, s1 $60.00 Sent, o1 $75.00 Open:
// $705.00 on 5 claims. f1 Paid (by a payment dated after today), c1 Credit ($30.00 owed back).
JsonArray practice_claims() {
    // The template carries marks no real claim has: a charge of 500 and the rejection reason
    // "template". If it slips into an answer, the check common to the rows finds one of them.
    Json a_template = claim("t1", "Adams", "Amy", 1, "500", acknowledged("rejected", "template", 1));
    a_template.set("is_template", true);
    // The balances follow from the charges here and the postings below: a1 is 200 - 50 = 150, r1
    // stays at 300 because its payment is no amount, and c1 is 100 - 130 = -30, a credit. The
    // claims are not in order of age, so a list with the oldest first has to be sorted.
    return JsonArray{
        claim("a1", "Adams", "Amy", 20, "200", acknowledged("accepted", QString(), 2)),
        claim("r1", "Reyes", "Rob", 45, "300", acknowledged("rejected", REJECTION, 1)),
        claim("d1", "Diaz", "Dan", 100, "120"),
        claim("f1", "Fox", "Fay", 10, "90"),
        claim("s1", "Stone", "Sam", 8, "60", {{"edi_sent_at", days_ago(7)}}),
        claim("c1", "Cole", "Cal", 29, "100"),
        claim("o1", "Owens", "Olga", 3, "75"),
        a_template,
    };
}

JsonArray practice_postings() {
    return JsonArray{
        posting("p1", "a1", "payment", Json("$50.00"), date_days_ago(5), {{"source", "Medicare"}}),
        posting("p2", "r1", "payment", Json(true), date_days_ago(4), {{"source", "Aetna"}}),
        posting("p3", "d1", "denial", Json(120.0), date_days_ago(60), {{"denial_code", "CO-16"}}),
        posting("p4", "f1", "payment", Json(90.0), QDate::currentDate().addDays(3).toString(Qt::ISODate), {{"source", "Cigna"}}),
        posting("p5", "c1", "payment", Json(130.0), date_days_ago(9), {{"source", "Aetna"}}),
        posting("p6", "t1", "payment", Json(10.0), date_days_ago(1), {{"source", "Aetna"}}),
    };
}

// A file that cannot be opened gives empty text, so the caller's search for a heading fails.
// simplified() turns line breaks and runs of blanks into single blanks, so a heading broken over
// two lines is still found.
QString page_texts(const QString& pdf) {
    PdfDocument doc;
    if (!doc.open(pdf)) return QString();
    QString text;
    for (int i = 0; i < doc.page_count(); ++i) text += doc.page_text(i) + '\n';
    return text.simplified();
}

}  // namespace

// One store and one agent serve all the rows. Members are destroyed in reverse order of
// declaration, so agent_, which is given a raw pointer to the store, goes before store_, and both
// go before the temporary folders.
class TestClaimStatusAnswers : public QObject {
    Q_OBJECT

    test_support::IsolatedHome home_;
    QTemporaryDir reference_;
    QTemporaryDir store_dir_;
    std::unique_ptr<Database> store_;
    std::unique_ptr<CMS1500Agent> agent_;

private slots:
    void initTestCase() {
        // Both record files are in place before the Database is opened on their folder.
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("claims.json"), write_json(Json(practice_claims()))));
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("postings.json"), write_json(Json(practice_postings()))));
        store_ = std::make_unique<Database>(store_dir_.path());
        agent_ = std::make_unique<CMS1500Agent>(store_.get(), nullptr, reference_.path());
    }

    // Qt Test calls this once, then runs the test function below once for each row. The texts in
    // "holds" are looked for one by one, so their order in the answer is tested only where a text
    // includes its list number, such as "1. ".
    void claims_listed_with_their_status_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("holds");
        QTest::addColumn<QString>("report");  // words the PDF holds; empty: no check
        const QString rejected = QString("Rejected: ") + REJECTION;
        QTest::newRow("unpaid claims") << "unpaid claims"
            << QStringList{"**5 claims** open (unpaid balance above zero): **$705.00**, oldest first.",
                           "1. **Diaz, Dan** - " + shown_day(100) + " (100 days) - open $120.00 - Denied",
                           "**Reyes, Rob** - " + shown_day(45) + " (45 days) - open $300.00 - " + rejected,
                           "**Adams, Amy** - " + shown_day(20) + " (20 days) - open $150.00 - Accepted",
                           "**Stone, Sam** - " + shown_day(8) + " (8 days) - open $60.00 - Sent",
                           "**Owens, Olga** - " + shown_day(3) + " (3 days) - open $75.00 - Open"}
            << QString();
        // Only Diaz (100 days) and Reyes (45 days) are older than 40 days: 120 + 300 = 420.
        QTest::newRow("claims over 40 days") << "claims over 40 days"
            << QStringList{"**2 claims** older than 40 days are still open: **$420.00**", "open $300.00 - " + rejected} << QString();
        QTest::newRow("a patient's balance, the template left out") << "what does adams owe"
            << QStringList{"**Adams, Amy** - balance **$150.00** on 1 claim", "- Adams, Amy - " + shown_day(20) + ": open $150.00 - Accepted"}
            << QString();
        // The date shown is that of the denial posting, 60 days ago, and not that of the claim,
        // 100 days ago.
        QTest::newRow("denied claims") << "denied claims list"
            << QStringList{"1. **Diaz, Dan** - CO-16 on " + shown_day(60) + " - denied $120.00 - open $120.00 - Denied"} << QString();
        // Eight entries are stored, and the count of 7 leaves out the template, although it has a
        // rejected acknowledgement of its own.
        QTest::newRow("what claims were rejected") << "what claims were rejected"
            << QStringList{"**1 claim** rejected by the receiver, **$300.00** still open:",
                           "1. **Reyes, Rob** (Reyes, Rob) - acknowledged " + shown_day(1) + " - open $300.00 - " + rejected,
                           "export it again", "Period: all dates (by acknowledgement date) · 1 claims counted (7 claims stored)"}
            << "Rejected Claims";
        // The claim was created 45 days ago, so it can be in this period only by its
        // acknowledgement, which came yesterday.
        QTest::newRow("rejected claims this week") << "rejected claims this week"
            << QStringList{"**1 claim** rejected by the receiver"} << "Rejected Claims";
        QTest::newRow("accepted claims") << "accepted claims"
            << QStringList{"**1 claim** accepted by the receiver for processing, **$150.00** still open:",
                           "1. **Adams, Amy** (Adams, Amy) - acknowledged " + shown_day(2) + " - open $150.00 - Accepted"}
            << "Accepted Claims";
        // These lists print ISO dates. Just the first 20 characters of the status are compared,
        // "Rejected: Rejected f", so the row holds whether or not the list shortens a long reason.
        QTest::newRow("recent claims") << "recent claims of 3 months"
            << QStringList{"**Reyes, Rob** - " + days_ago(45).left(10) + " - " + rejected.left(20),
                           "**Fox, Fay** - " + days_ago(10).left(10) + " - Paid", "**Cole, Cal** - " + days_ago(29).left(10) + " - Credit"}
            << "Status";
        QTest::newRow("claims by diagnosis") << "find claims with diagnosis E11.9"
            << QStringList{"Found **7** matching claims:", "**Diaz, Dan** - " + days_ago(100).left(10) + " - Denied"} << "Accepted";
        QTest::newRow("claims of a patient") << "claims for patient named Adams"
            << QStringList{"Found **1** matching claims:", "1. **Adams, Amy** - " + days_ago(20).left(10) + " - Accepted"} << "Accepted";
        // The total is a1's 50 and c1's 130. Left out are f1's 90 (dated after today), r1's true
        // and the template's 10.
        QTest::newRow("payments read one way") << "payments posted last 30 days"
            << QStringList{"**Total Payments:** $180.00", "**Payment Count:** 2 (on 2 claims)",
                           "posting p2 (claim r1): amount `true` is not an amount, so it is not counted",
                           "1 posting(s) dated after today ("}
            << "Not counted: posting p2";
        // The credit of 30 is reported on its own and not netted: the total stays 705, not 675.
        QTest::newRow("total outstanding") << "what is the total outstanding balance"
            << QStringList{"**Total A/R:** $705.00 on 5 open claims", "**Credit balances: 1 claim, $30.00 owed back**"} << QString();
        // a1 paid after 15 days, c1 after 20; f1's payment is dated after today and r1's is not an amount.
        QTest::newRow("days to first payment") << "days in a/r"
            << QStringList{"**Average days to first payment:** 17.5 days over 2 paid claims"} << QString();
    }
    void claims_listed_with_their_status() {
        QFETCH(QString, message);
        QFETCH(QStringList, holds);
        QFETCH(QString, report);
        // The route is checked first, so a message sent elsewhere fails with the name of that
        // route and not with a list of missing words.
        QCOMPARE(CMS1500Agent::route_name(message), QString("database"));
        const QString answer = agent_->process_message(message);
        for (const QString& words : holds)
            QVERIFY2(answer.contains(words), qPrintable(QString("missing: %1\n--- answer:\n%2").arg(words, answer)));
        // This applies to every row: neither the template's reason nor its charge may appear, and
        // no real claim here has a figure of $500.00.
        QVERIFY2(!answer.contains("Rejected: template") && !answer.contains("$500.00"), qPrintable(answer));
        if (report.isEmpty()) return;
        // last_report_path() belongs to the shared agent, so it is read right after this row's
        // message, before another row can replace the report.
        const QString text = page_texts(agent_->last_report_path());
        QVERIFY2(text.contains(report), qPrintable(text));
    }

    void advice_about_rejections_is_not_a_list_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("why") << "why was my claim rejected";
        QTest::newRow("how to fix") << "how do i fix a rejected claim";
    }
    // Only the routing is tested: both questions contain "rejected" and "claim" but ask for
    // advice, so they must not reach the "database" route that lists claims.
    void advice_about_rejections_is_not_a_list() {
        QFETCH(QString, message);
        QCOMPARE(CMS1500Agent::route_name(message), QString("denial"));
    }
};

QTEST_MAIN(TestClaimStatusAnswers)
#include "test_claim_status_answers.moc"
