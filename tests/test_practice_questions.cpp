// The practice's own money questions over a small practice with known
// figures: each question as a biller types it and the figures its answer must
// hold, the report behind it, days in A/R by the standard measure, credit
// balances, text amounts, a value that is not an amount and a posting dated
// after today.
#include "assistant/agent.h"
#include "assistant/practice_figures.h"
#include "assistant/report_names.h"
#include "billing/posting_rules.h"
#include "form/pdf_document.h"
#include "store/database.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Ages count back from the moment of the run, so the aging figures come out the same on whatever
// day the test runs. The stamp keeps the time of day, unlike date_days_ago.
QString days_ago(int days) { return iso_local(QDateTime::currentDateTime().addDays(-days)); }
QString date_days_ago(int days) { return QDate::currentDate().addDays(-days).toString(Qt::ISODate); }

// The charge goes in as text, so the fixture can write it as "$1,234.50" or as a bare "100". All
// claims share one templateId although the patients differ, so answers that tell Smith, Jane from
// Smith, John cannot rest on that id.
Json claim(const QString& id, const QString& last, const QString& first, int age, const QString& billed, const QString& payer) {
    return Json(JsonObject{{"id", id}, {"name", last + ", " + first}, {"templateId", "template_000000000001"},
                           {"createdAt", days_ago(age)},
                           {"data", Json(JsonObject{{"box2_patient_last_name", last}, {"box2_patient_first_name", first},
                                                    {"box28_total_charge", billed}, {"box11c_insurance_plan_name", payer}})}});
}

// The amount is a Json value and not a number because the fixture also posts text ("$234.50") and
// a boolean.
Json posting(const QString& id, const QString& claim_id, const QString& type, const Json& amount, const QString& date,
             const JsonObject& more = {}) {
    JsonObject p{{"id", id}, {"claim_id", claim_id}, {"type", type}, {"amount", amount}, {"date", date}};
    for (const auto& member : more) p.set(member.first, member.second);
    return Json(p);
}

// A template is a pattern for claims: its $500.00 is owed by no one and counted nowhere.
Json template_claim() {
    // The template carries John Smith's name and a recent date, so counting it would show at once:
    // his balance would read $700.00 instead of $200.00, and the open total $2,070.00 instead of
    // $1,570.00.
    Json t = claim("t1", "Smith", "John", 10, "500.00", "Medicare");
    t.set("is_template", true);
    return t;
}

// Open: c1 $50.00 (10 days), c2 $150.00 (100 days), c3 $1,000.00 (130 days),
// c5 $300.00 (60 days), c6 $70.00 (5 days): $1,570.00 on 5 claims.
// Credit: c4 paid $130.00 on $100.00 billed, $30.00 owed back.
// Charges of the last 90 days: c1, c4, c5, c6 = $680.00; $7.56 a day; 207.8 days in A/R.
JsonArray practice_claims() {
    // The ages sit on both sides of the limits in the questions: 100 and 130 days are past 90, 130
    // is the one past 120, and 60 is the last day of the 31-60 bucket. A changed age or charge
    // changes the expected answers below.
    return JsonArray{
        claim("c1", "Smith", "John", 10, "200.00", "Medicare"),
        claim("c2", "Smith", "John", 100, "150.00", "Medicare"),
        claim("c3", "Garcia", "Maria", 130, "$1,234.50", "Aetna"),
        claim("c4", "Lee", "Ann", 40, "100", "Aetna"),
        claim("c5", "Brown", "Tom", 60, "300", "Cigna"),
        claim("c6", "Smith", "Jane", 5, "80", "Cigna"),
        template_claim(),
    };
}

JsonArray practice_postings() {
    // p1 takes $120.00 paid and $30.00 adjusted off $200.00 and leaves c1 at $50.00. p4 has the
    // amount true, which counts for nothing. p5, dated three days ahead, still lowers c6 from
    // $80.00 to $70.00, although the payment totals leave it out. The denials p6 and p7 leave the
    // balances of c5 and c2 whole.
    return JsonArray{
        posting("p1", "c1", "payment", Json(120.0), date_days_ago(5), {{"contractual_adj", 30.0}, {"source", "Medicare"}}),
        posting("p2", "c3", "payment", Json("$234.50"), date_days_ago(40), {{"source", "Aetna"}}),
        posting("p3", "c4", "payment", Json(130.0), date_days_ago(0), {{"source", "Aetna"}}),
        posting("p4", "c6", "payment", Json(true), date_days_ago(1), {{"source", "Cigna"}}),
        posting("p5", "c6", "payment", Json(10.0), QDate::currentDate().addDays(3).toString(Qt::ISODate), {{"source", "Cigna"}}),
        posting("p6", "c5", "denial", Json(300.0), date_days_ago(3), {{"denial_code", "CO-197"}}),
        posting("p7", "c2", "denial", Json(150.0), date_days_ago(50), {{"denial_code", "CO-16"}, {"will_appeal", true}}),
    };
}

// A PDF that cannot be opened gives an empty string, so the callers' checks for expected words
// fail.
QString page_texts(const QString& pdf) {
    PdfDocument doc;
    if (!doc.open(pdf)) return QString();
    QString text;
    for (int i = 0; i < doc.page_count(); ++i) text += doc.page_text(i) + '\n';
    return text;
}

}  // namespace

// One agent over one store answers all the questions. Qt Test runs a slot once for each row of the
// _data slot of the same name. The store is written once for all slots, so a change to the fixture
// reaches the figures of many rows.
class TestPracticeQuestions : public QObject {
    Q_OBJECT

    test_support::IsolatedHome home_;
    QTemporaryDir reference_;
    QTemporaryDir store_dir_;
    std::unique_ptr<Database> store_;
    // Declared after store_ because the agent gets a raw pointer to the database. Members are
    // destroyed in reverse order, so the agent goes first, then the store, then the folder it was
    // opened on.
    std::unique_ptr<CMS1500Agent> agent_;

    QString ask(const QString& message) { return agent_->process_message(message); }

private slots:
    void initTestCase() {
        // Both files must be in the folder before the Database is built on it, and the database
        // must exist before the agent takes its pointer.
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("claims.json"), write_json(Json(practice_claims()))));
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("postings.json"), write_json(Json(practice_postings()))));
        store_ = std::make_unique<Database>(store_dir_.path());
        agent_ = std::make_unique<CMS1500Agent>(store_.get(), nullptr, reference_.path());
    }

    void questions_as_billers_type_them_data() {
        QTest::addColumn<QString>("message");
        // Each figure is a piece of the answer that must occur character for character, so bold
        // marks, plurals and cents all count.
        QTest::addColumn<QStringList>("figures");
        QTest::addColumn<QString>("report");  // words the PDF holds; empty: no PDF
        // John's claims bill $200.00 and $150.00, together $350.00; less $120.00 paid and $30.00
        // adjusted, $200.00 is left. Jane's $80.00 less the $10.00 of p5 leaves $70.00. A surname
        // must bring both patients.
        QTest::newRow("pt smith balance") << "pt smith balance"
            << QStringList{"**Smith, Jane** - balance **$70.00** on 1 claim", "**Smith, John** - balance **$200.00** on 2 claims (billed $350.00, paid $120.00, adjusted $30.00)"}
            << "Patient Balance";
        // Charge and payment are both text here, so the row fails if the dollar sign or the comma
        // keeps either from being read.
        QTest::newRow("what does garcia owe") << "what does garcia owe"
            << QStringList{"**Garcia, Maria** - balance **$1,000.00** on 1 claim (billed $1,234.50, paid $234.50, adjusted $0.00)"} << "Patient Balance";
        // The initial after the second comma must not keep the message from matching Smith, John.
        QTest::newRow("name last, first, initial") << "balance for SMITH, JOHN, A"
            << QStringList{"**Smith, John** - balance **$200.00**"} << "Patient Balance";
        QTest::newRow("first name first") << "patient john smith balance?"
            << QStringList{"**Smith, John** - balance **$200.00**"} << "Patient Balance";
        // c3 is the oldest at 130 days and heads the list. The overpaid c4 must not lower the
        // total: netted in, it would read $1,540.00.
        QTest::newRow("unpaid claims") << "unpaid claims"
            << QStringList{"**5 claims** open (unpaid balance above zero): **$1,570.00**, oldest first.", "1. **Garcia, Maria** - ",
                           "Credit balances are not in this list: 1 claim, $30.00 owed back"}
            << "Open Claims";
        // c2 and c3 are past 90 days: $150.00 and $1,000.00 make $1,150.00, and 1,150 / 1,570 is
        // 73.2%.
        QTest::newRow("claims over 90 days") << "claims over 90 days"
            << QStringList{"**2 claims** older than 90 days are still open: **$1,150.00** (73.2% of the total A/R of $1,570.00)."}
            << "Open Claims Over 90 Days";
        QTest::newRow("total outstanding") << "what is the total outstanding balance"
            << QStringList{"**Total A/R:** $1,570.00 on 5 open claims", "**Credit balances: 1 claim, $30.00 owed back**",
                           "**Net (A/R less credits):** $1,540.00", "- **Over 120 days:** 1 claim, $1,000.00"}
            << "Credit balances: 1 claim, $30.00 owed back";
        // p1 is the one Medicare payment. Its $30.00 adjustment is reported apart and not added to
        // the $120.00.
        QTest::newRow("medicare paid") << "how much did medicare pay in the last 30 days"
            << QStringList{"**Total Payments:** $120.00", "**Payment Count:** 1 (on 1 claim)", "**Contractual Adjustments:** $30.00"}
            << "Payments from medicare";
        // Sixty days take in p2 (40 days) and p3 (today): $234.50 and $130.00 make $364.50.
        QTest::newRow("aetna paid, text amount read") << "how much did aetna pay in the last 60 days"
            << QStringList{"**Total Payments:** $364.50", "**Payment Count:** 2 (on 2 claims)"} << "Payments";
        // p3 is dated today while its claim c4 is 40 days old, so a count by claim date would miss
        // it.
        QTest::newRow("payments posted today") << "payments posted today"
            << QStringList{"**Total Payments:** $130.00", "- **Aetna:** 1 payment, $130.00",
                           "Counted by each payment's own date; claims created in the period are not payments."}
            << "Payments Posted";
        // p1 and p3 make $250.00. p2 is 40 days old and falls outside, p4 is named as not counted,
        // and p5 is reported as dated ahead instead of added.
        QTest::newRow("posted in a period: postings, not claims") << "payments posted last 30 days"
            << QStringList{"**Total Payments:** $250.00", "**Payment Count:** 2 (on 2 claims)",
                           "posting p4 (claim c6): amount `true` is not an amount, so it is not counted",
                           "1 posting(s) dated after today ("}
            << "Not counted: posting p4";
        QTest::newRow("claims denied in a period") << "how many claims denied in the last 30 days"
            << QStringList{"**Denials:** 1 on 1 claim, denied amount $300.00", "1. **Brown, Tom** - CO-197 on "} << "Denied amount";
        // No period is named, so p7 at 50 days counts beside p6. Neither claim has a payment,
        // which is why the open amount equals the denied $450.00. The will_appeal mark on p7 gives
        // the one pending appeal.
        QTest::newRow("denied claims list") << "denied claims list"
            << QStringList{"**Denials:** 2 on 2 claims, denied amount $450.00", "**Pending Appeals:** 1",
                           "**Still Open:** 2 claims, $450.00", "2. **Smith, John** - CO-16 on "}
            << "Denied Claims";
        // Each code has one denial, so the count cannot settle the order; the $300.00 code is
        // expected ahead of the $150.00 one.
        QTest::newRow("top denial reasons") << "top denial reasons"
            << QStringList{"1. **CO-197** - Precertification/authorization/notification/pre-treatment absent: 1 denial, $300.00",
                           "2. **CO-16** - "}
            << "Top Denial Reasons";
        QTest::newRow("credit balances") << "any credit balances?"
            << QStringList{"**1 claim** paid or adjusted more than billed: **$30.00 owed back**.",
                           "1. **Lee, Ann** (Lee, Ann) - billed $100.00, paid $130.00, adjusted $0.00 - **owed back $30.00**"}
            << "Owed back";
        // The daily charge is shown rounded but must be used unrounded: 680 / 90 is 7.5556 and
        // 1,570 / 7.5556 gives 207.8, while 1,570 / 7.56 would give 207.7. The empty last column
        // skips the PDF checks for this row.
        QTest::newRow("days in a/r, the standard measure") << "days in a/r"
            << QStringList{"**Days in A/R:** 207.8 days", "- Total A/R: $1,570.00 on 5 open claims",
                           "- Average daily charges: $680.00 / 90 = $7.56", "- Days in A/R: $1,570.00 / $7.56 = 207.8 days",
                           "- Best Practice: < 35 days"}
            << QString();
        // c5 at exactly 60 days must land in the 31-60 bucket.
        QTest::newRow("a/r aging with its credits") << "a/r aging"
            << QStringList{"**Total A/R:** $1,570.00", "- **31-60 days:** 1 claim, $300.00",
                           "**Credit balances: 1 claim, $30.00 owed back** (not in the A/R above; ask \"credit balances\")"}
            << "Credit balances: 1 claim, $30.00 owed back (not in the A/R above)";
    }
    void questions_as_billers_type_them() {
        QFETCH(QString, message);
        QFETCH(QStringList, figures);
        QFETCH(QString, report);
        QCOMPARE(CMS1500Agent::route_name(message), QString("database"));
        const QString answer = ask(message);
        const QStringList lines = answer.split('\n');
        for (const QString& figure : figures)
            QVERIFY2(answer.contains(figure), qPrintable(QString("missing: %1\n--- answer:\n%2").arg(figure, answer)));
        if (report.isEmpty()) return;
        // Every answer with a report says what period it covers and how much it counts.
        QVERIFY2(lines.filter(QRegularExpression("^Period: .* · \\d+ .* counted")).size() == 1, qPrintable(answer));
        // Text taken from a PDF breaks where the layout does. simplified() turns each run of
        // blanks and line ends into one space, so a phrase set over two lines still matches.
        const QString text = page_texts(agent_->last_report_path()).simplified();
        QVERIFY2(text.contains(report), qPrintable(text));
        QVERIFY2(text.contains("Period: "), qPrintable(text));
    }

    // The mean is (5 + 90 + 40) / 3 = 45.0. If either payment on c6 counted, the answer would
    // speak of four paid claims.
    void days_to_first_payment_is_named_for_what_it_is() {
        const QString answer = ask("days in ar");
        // c1 after 5 days, c3 after 90, c4 after 40; the `true` payment and the one dated after today are not payments yet.
        QVERIFY2(answer.contains("**Average days to first payment:** 45.0 days over 3 paid claims"), qPrintable(answer));
        QVERIFY(!answer.contains("within best practice"));
        QVERIFY(answer.contains(QString::fromUtf8("🚨 Your days in A/R is high")));
    }

    // $130.00 paid on $100.00 billed is Credit and exactly $100.00 is Paid, so a zero balance
    // belongs to Paid.
    void a_credit_balance_has_its_own_status() {
        posting_rules::ClaimBalance credit;
        credit.billed = Money::from_cents(10000);
        credit.paid = Money::from_cents(13000);
        QCOMPARE(posting_rules::claim_status(credit), QString("Credit"));
        credit.paid = Money::from_cents(10000);
        QCOMPARE(posting_rules::claim_status(credit), QString("Paid"));
    }

    void periods_as_billers_name_them_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // A fixed day just after the new year makes last week and last month reach back into 2026.
        // The test slot passes the same date, so the two must change together.
        const QDate today(2027, 1, 6);  // a Wednesday
        QTest::newRow("today") << "payments today" << today << today;
        QTest::newRow("this week from monday") << "this week" << QDate(2027, 1, 4) << today;
        // Weeks run from Monday to Sunday, so last week is the whole calendar week before and not
        // the last seven days.
        QTest::newRow("last week") << "last week" << QDate(2026, 12, 28) << QDate(2027, 1, 3);
        QTest::newRow("last month across the year") << "how much did medicare pay last month" << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("this month") << "denials this month" << QDate(2027, 1, 1) << today;
        // Both ends count: 9 October to 6 January is 23 + 30 + 31 + 6 = 90 days.
        QTest::newRow("last 90 days") << "last 90 days" << QDate(2026, 10, 9) << today;
        // With no period in the words, the 30 days passed by the test slot apply, today included:
        // 24 days of December and 6 of January.
        QTest::newRow("none: the fallback") << "payments" << QDate(2026, 12, 8) << today;
    }
    void periods_as_billers_name_them() {
        QFETCH(QString, message);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const practice::Period period = practice::period_in(message, QDate(2027, 1, 6), 30);
        QCOMPARE(period.from, from);
        QCOMPARE(period.to, to);
    }

    void report_names_in_billers_words_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("report");
        QTest::newRow("collections report") << "collections report" << "collections";
        QTest::newRow("denials report") << "denials report" << "denials";
        QTest::newRow("denial list") << "denial list" << "denials";
        QTest::newRow("write offs") << "write offs" << "write-offs";
        QTest::newRow("write-offs") << "Write-Offs" << "write-offs";
        QTest::newRow("daily charges") << "daily charges" << "daily charges";
        QTest::newRow("monthly trends") << "monthly trends" << "monthly trends";
        QTest::newRow("modifier usage") << "modifier usage" << "modifier usage";
        QTest::newRow("top 10 patients") << "top 10 patients" << "top patients";
        QTest::newRow("charges by insurance") << "charges by insurance" << "charges by payer";
        QTest::newRow("charges by dx") << "charges by dx" << "charges by diagnosis";
        QTest::newRow("patient summary") << "patient summary" << "patient summary";
        QTest::newRow("payments report") << "payments report" << "payments";
        QTest::newRow("aging") << "aging" << "ar aging";
        QTest::newRow("provider report") << "provider report" << "charges by provider";
        QTest::newRow("referring physician") << "charges by referring physician report" << "charges by referring";
        // everyday questions and reference lists are not reports
        QTest::newRow("pos code list") << "pos code list" << "";
        QTest::newRow("payments posted") << "payments posted this week" << "";
        QTest::newRow("denied claims list") << "denied claims list" << "";
        QTest::newRow("top denial reasons") << "top denial reasons" << "";
    }

    // Questions that look like the practice's figures but ask something else.
    void not_practice_questions_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        QTest::newRow("a fee") << "how much does medicare pay for 99213" << "cpt";
        QTest::newRow("a box") << "what goes in box 30 balance due" << "box";
        QTest::newRow("a code's meaning") << "why was my claim denied with CO-16" << "denial";
        QTest::newRow("how to post") << "how do i post a payment" << "general";
    }
    void not_practice_questions() {
        QFETCH(QString, message);
        QFETCH(QString, route);
        QCOMPARE(CMS1500Agent::route_name(message), route);
    }
    void report_names_in_billers_words() {
        QFETCH(QString, message);
        QFETCH(QString, report);
        // report_named gets the text in lower case, while database_rule_name below gets it as
        // typed, so the "Write-Offs" row tries both.
        QCOMPARE(report_names::report_named(message.toLower()), report);
        if (report.isEmpty()) return;
        QCOMPARE(CMS1500Agent::database_rule_name(message), report);
    }

    void every_report_name_reaches_a_report() {
        // The loop walks the table itself, so a name added there is checked without a new row
        // here. A name not marked alone is asked with the word report after it.
        for (const report_names::Name& name : report_names::names()) {
            const QString message = name.alone ? name.words : name.words + " report";
            QVERIFY2(CMS1500Agent::database_rule_name(message) == name.report, qPrintable(message));
        }
    }

    void grouped_reports_say_their_period_and_reach_every_claim() {
        const QStringList limited = ask("charges by provider report").split('\n');
        // Six claims, not seven: the template lies in the same file but is left out of both
        // counts. The oldest claim is 130 days old, well within twelve months.
        QVERIFY(limited.filter(QRegularExpression("^Period: last 12 months \\(.*\\) · 6 claims counted \\(6 claims stored\\)$")).size() == 1);
        // The count is not checked here, because how many claims fall in last month depends on the
        // day of the run.
        const QString month = ask("charges by payer report last month");
        QVERIFY2(month.contains("Period: last month ("), qPrintable(month));
        const QString all = ask("charges by payer report all time");
        QVERIFY2(all.contains("Period: all dates · 6 claims counted (6 claims stored)"), qPrintable(all));
        QVERIFY(page_texts(agent_->last_report_path()).simplified().contains("Period: all dates"));
    }

    void postings_reports_label_their_amounts_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("label");
        QTest::newRow("payments") << "payment report" << "Total payments";
        QTest::newRow("denials") << "denial report" << "Total denied amount";
    }
    void postings_reports_label_their_amounts() {
        QFETCH(QString, message);
        QFETCH(QString, label);
        // The answer itself is dropped; the check is on the PDF that the question leaves at
        // last_report_path().
        ask(message);
        const QString text = page_texts(agent_->last_report_path());
        QVERIFY2(text.contains(label), qPrintable(text));
        QVERIFY(!text.contains("Total Charges"));
    }
};

QTEST_MAIN(TestPracticeQuestions)
#include "test_practice_questions.moc"
