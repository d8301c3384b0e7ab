// The assistant's answers over a small stored practice: claims saved with the
// form's own field ids beside claims stored under the logical keys, the
// grouped reports with their order and totals, receivables and postings, the
// phrase order of the claims rules, and the PDFs the answers write.
#include "assistant/agent.h"
#include "assistant/agent_text.h"
#include "assistant/answer_texts.inc"
#include "billing/claim_index.h"
#include "store/database.h"
#include "form/pdf_document.h"
#include "platform/settings.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>

namespace {

// Dates are counted back from the moment of the call, so the fixture keeps the same ages whenever
// the tests run. The fraction of a second is cut off by the cast. Tests take the first ten
// characters as the calendar date, as in days_ago(2).left(10).
QString days_ago(double days) { return iso_local(QDateTime::currentDateTime().addSecs(qint64(-days * 86400))); }

// Puts the shared prefix before a field's suffix, so form_id("1_medicare") gives
// "page1_0_1_medicare". Keys without this prefix belong to the logical naming that
// keyed_claim_data uses.
QString form_id(const QString& suffix) { return "page1_0_" + suffix; }

// Middle part of the diagnosis field ids, placed between the row part and a repeated cell part, as
// in "21_1a" + DX_CELL + "1a". The a cell holds the code up to the dot and the b cell the rest, so
// "E11" and "9" are reported as E11.9, while "I10" with an empty b cell stays I10.
const QString DX_CELL = "_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_";

// A claim as the form saves it: live field ids only.
JsonObject form_claim_data() {
    // The numbers here feed the grouped reports: two service lines of $200 and $100 that add up to
    // the stated $300, three diagnoses that share it at $100 each, and 2.7 units that count as 2.
    // Changing one of them means recalculating the expected rows that include this claim.
    return JsonObject{
        {form_id("2_patient_s_name_last_first_middle_initial"), "Form, Alice"},
        {form_id("33_billing_provider_info_line1"), "Alpha Clinic"},
        {form_id("1_medicare"), "X"},
        {form_id("21_1a" + DX_CELL + "1a"), "E11"}, {form_id("21_1b" + DX_CELL + "1b"), "9"},
        {form_id("21_2a" + DX_CELL + "2a"), "I10"}, {form_id("21_2b" + DX_CELL + "2b"), ""},
        {form_id("21_3a" + DX_CELL + "3a"), "M54"}, {form_id("21_3b" + DX_CELL + "3b"), "5"},
        {form_id("24d_1_procedures_services_or_supplies_cpt_hcpcs"), "99213"},
        {form_id("24d_1_procedures_services_or_supplies_modifier_box1"), "25"},
        {form_id("24f_1_charges_dollars"), "200"}, {form_id("24f_1_charges_cents"), "00"},
        {form_id("24b_1_place_of_service"), "11"},
        {form_id("24g_1_days_or_units"), "2.7"},
        {form_id("24d_2_procedures_services_or_supplies_cpt_hcpcs"), "20610"},
        {form_id("24f_2_charges_dollars"), "100"},
        {form_id("24b_2_place_of_service"), "22"},
        {form_id("28_total_charges_dollars"), "300"}, {form_id("28_total_charges_cents"), "00"},
        {form_id("17_name_of_referring_provider_or_other_source"), "Jones, Robert"},
        {form_id("32_service_facility_location_information_line1"), "Main Street Office"},
    };
}

// A claim stored under the logical keys (as imported claims are).
JsonObject keyed_claim_data() {
    // Covers the untidy values a reader must cope with. The blank total makes the line charges
    // count, 100 + 50.5 + 0 = 150.50, with "abc" worth nothing. Blank units count as 1, place 27
    // gets no name in the report, and the second diagnosis is only spaces.
    return JsonObject{
        {"box2_patient_last_name", "Keys"}, {"box2_patient_first_name", "Bob"},
        {"box33_billing_provider_name", "Beta Group"},
        {"box11c_insurance_plan_name", "Aetna"},
        {"box28_total_charge", ""},
        {"box24f_1_charges", "100"}, {"box24f_2_charges", "$50.5"}, {"box24f_3_charges", "abc"},
        {"box24d_1_cpt_hcpcs", "99213"}, {"box24d_2_cpt_hcpcs", "J1100"}, {"box24d_3_cpt_hcpcs", "80053"},
        {"box24d_1_modifier_a", "59"}, {"box24d_1_modifier_b", "25"},
        {"box24b_1_pos", "11"}, {"box24b_2_pos", "27"},
        {"box24g_1_units", ""},
        {"box21_a_icd", "E11.9"}, {"box21_b_icd", "   "},
    };
}

// Builds one stored claim record. No status is given, and the answers show such a claim as Open.
// The record name is separate from the patient boxes inside the data, so the two can differ.
Json claim(const QString& id, const QString& name, const QString& created, const Json& data) {
    JsonObject c{{"id", id}, {"name", name}, {"templateId", "template_000000000001"}, {"createdAt", created}};
    // Null data leaves the key out altogether instead of storing a null, which gives the fixture a
    // claim with no form contents at all.
    if (!data.is_null()) c.set("data", data);
    return Json(c);
}

// Six claims aged 2, 20, 60, 150, 300 and 400 days, spaced so that windows of 7, 30, 90 and 180
// days hold 1, 2, 3 and 4 of them. The last one lies outside twelve months, so reports over that
// period count five claims and leave out its $999. Tests repeat these ages and counts as literals,
// so a new claim here changes many expectations.
JsonArray practice_claims() {
    return JsonArray{
        claim("record_000000000001", "Form, Alice", days_ago(2), Json(form_claim_data())),
        claim("record_000000000002", "Keys, Bob", days_ago(20), Json(keyed_claim_data())),
        claim("record_000000000003", "Big Box 28", days_ago(60),
              Json(JsonObject{{"box28_total_charge", "$1,200.00"}, {"box24f_1_charges", "5"},
                              {"box24d_1_cpt_hcpcs", "99214"}, {"box33_billing_provider_name", "Alpha Clinic"}})),
        claim("record_000000000004", "No Data", days_ago(150), Json()),
        claim("record_000000000005", "Gamma Visit", days_ago(300),
              Json(JsonObject{{"box33_billing_provider_name", "Gamma"}, {"box28_total_charge", "10"}})),
        claim("record_000000000006", "Old Claim", days_ago(400),
              Json(JsonObject{{"box33_billing_provider_name", "Too Old"}, {"box28_total_charge", "999"}})),
    };
}

// Joins the text of all pages so that a check need not know on which page a word lands. A PDF that
// can't be opened gives an empty string: a check that text is present then fails, but a check that
// text is absent would pass, so absence is tested beside something that must be present.
QString page_texts(const QString& pdf) {
    PdfDocument doc;
    if (!doc.open(pdf)) return QString();
    QString text;
    for (int i = 0; i < doc.page_count(); ++i) text += doc.page_text(i);
    return text;
}

}  // namespace

// Runs questions through one agent over one store shared by the test functions, and compares the
// answer text, the name of the chosen rule and the text of the PDF written. The claims stay fixed
// for the whole run, while postings belong to the single test that writes them. Member order
// matters: the agent holds a raw pointer to the store, so it is declared last and destroyed first,
// and the store goes before the folder it reads.
class TestAgentDatabase : public QObject {
    Q_OBJECT

    test_support::IsolatedHome home_;
    // No test puts a file in this folder, so the answers checked here do not depend on reference
    // documents.
    QTemporaryDir reference_;
    QTemporaryDir store_dir_;
    std::unique_ptr<Database> store_;
    std::unique_ptr<CMS1500Agent> agent_;

    // Each question also updates last_report_path(): it names the PDF when the answer wrote one
    // and is empty when it did not. Tests therefore have to read the path before asking the next
    // question.
    QString ask(const QString& message) { return agent_->process_message(message); }
    // The store is already open when this runs, so the tests depend on the next question picking
    // up the new file. Each call replaces the whole list of postings.
    void write_postings(const JsonArray& postings) {
        // QVERIFY returns only from this helper when the write fails. The test is recorded as
        // failed, but its remaining lines still run.
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("postings.json"), write_json(Json(postings))));
    }

private slots:
    // Runs once before the tests. The claims file is written first, then the store is opened on
    // its folder, then the agent is given the store. If the write fails, Qt Test does not run the
    // test functions.
    void initTestCase() {
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("claims.json"), write_json(Json(practice_claims()))));
        store_ = std::make_unique<Database>(store_dir_.path());
        // The null settings mean that these reports are built without practice details; the test
        // about the practice name makes its own agent with settings.
        agent_ = std::make_unique<CMS1500Agent>(store_.get(), nullptr, reference_.path());
    }

    // Qt Test calls this after each test function and each data row, so one test's postings can't
    // reach the next. With the file gone the store has no postings, which the receivables test
    // relies on.
    void cleanup() { QFile::remove(QDir(store_dir_.path()).filePath("postings.json")); }

    void value_rules() {
        QCOMPARE(CMS1500Agent::_parse_charge("$1,200.00"), 1200.0);
        // A dollar sign with nothing but spaces around it counts as zero, the same as text that is
        // no number.
        QCOMPARE(CMS1500Agent::_parse_charge(" $ "), 0.0);
        QCOMPARE(CMS1500Agent::_parse_charge("abc"), 0.0);
        QCOMPARE(CMS1500Agent::_parse_units("2.7"), qint64(2));
        // The fraction is cut toward zero, not rounded down: -2.7 gives -2, where rounding down
        // would give -3.
        QCOMPARE(CMS1500Agent::_parse_units("-2.7"), qint64(-2));
        // Missing or unreadable units count as one unit, not zero, so a service line with a blank
        // units box still adds to the units report.
        QCOMPARE(CMS1500Agent::_parse_units(""), qint64(1));
        QCOMPARE(CMS1500Agent::_parse_units("two"), qint64(1));
        // units are a plain number, not money: "$" and "," make them unreadable
        QCOMPARE(CMS1500Agent::_parse_units("1,000"), qint64(1));
        QCOMPARE(CMS1500Agent::_parse_units("$3"), qint64(1));
        QCOMPARE(CMS1500Agent::_parse_units(" 3 "), qint64(3));
        // A stated total in box 28 wins over the line charges: 1,200 is returned and the 5 is
        // ignored.
        QCOMPARE(CMS1500Agent::_extract_total_charges(JsonObject{{"box28_total_charge", "$1,200.00"}, {"box24f_1_charges", "5"}}), 1200.0);
        // A zero written in box 28 is a stated total and is kept. Only the blank box of the next
        // check falls back to adding the lines.
        QCOMPARE(CMS1500Agent::_extract_total_charges(JsonObject{{"box28_total_charge", "0"}, {"box24f_1_charges", "5"}}), 0.0);
        // The box 28 value is blank, so the lines are added: 100 + 50.5, and nothing for "abc",
        // gives 150.5.
        QCOMPARE(CMS1500Agent::_extract_total_charges(keyed_claim_data()), 150.5);
        // Under the form's field ids the total is split over a dollars field and a cents field,
        // "300" and "00", which are read together as 300.0.
        QCOMPARE(CMS1500Agent::_extract_total_charges(form_claim_data()), 300.0);
    }

    // Each row pairs a question with the rule that must win. Many questions contain the words of
    // more than one rule, so these rows guard the order in which the rules are tried; moving a
    // rule can break a row that seems unrelated to it.
    void phrase_order_decides_the_answer_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("rule");
        // a report named in billers' words is that report, before the statistics words
        QTest::newRow("patient summary report") << "patient summary report" << "patient summary";
        QTest::newRow("daily summary") << "daily summary" << "daily charges";
        // Asking how many makes this a count, although "this month" also names a period; "claims
        // this year", without the counting words, goes to the recent claims.
        QTest::newRow("how many this month") << "How many claims this month?" << "statistics";
        QTest::newRow("patients report") << "patients report" << "patient summary";
        // This question also contains "patients report", which alone leads to the patient summary,
        // so the top patients rule has to win over it.
        QTest::newRow("top patients report") << "top patients report" << "top patients";
        QTest::newRow("top patient") << "list patients, top patients first" << "top patients";
        QTest::newRow("payment report alone") << "payment report" << "payments";
        QTest::newRow("generate payment report") << "generate payment report" << "payments";
        QTest::newRow("recent this week") << "show recent claims this week" << "recent claims";
        // The shape of the code decides here, since the question never says diagnosis.
        QTest::newRow("diagnosis code") << "Which patients have E11.9?" << "claims by diagnosis";
        QTest::newRow("procedure code") << "Find claims with procedure 99213" << "claims by procedure";
        // a letter and four digits also has the diagnosis shape, and that rule comes first
        QTest::newRow("code named as hcpcs is a procedure") << "Which claims have HCPCS E0601?" << "claims by procedure";
        QTest::newRow("code named as hcpcs in the query help") << "Find claims using HCPCS E0601" << "claims by procedure";
        // a letter and four digits is searched as both kinds of code unless the kind is named
        QTest::newRow("j code is either kind") << "Show claims using code J1234" << "claims by code";
        QTest::newRow("j code named as a procedure") << "claims with procedure J1100" << "claims by procedure";
        QTest::newRow("j code named as a diagnosis") << "claims with diagnosis J1100" << "claims by diagnosis";
        QTest::newRow("name in the other order") << "claims for Jane Doe" << "claims by patient";
        QTest::newRow("a/r aging without report") << "A/R aging" << "ar aging";
        QTest::newRow("days in a/r without report") << "days in a/r" << "days in ar";
        QTest::newRow("payment summary") << "payment summary" << "payments";
        QTest::newRow("charges by payer alone") << "charges by payer" << "charges by payer";
        QTest::newRow("this year") << "claims this year" << "recent claims";
        QTest::newRow("patient name") << "Find claims for Smith?" << "claims by patient";
        QTest::newRow("cpt report") << "generate cpt report" << "charges by cpt";
        QTest::newRow("aging") << "a/r aging report" << "ar aging";
        QTest::newRow("days in ar") << "days in a/r report" << "days in ar";
        QTest::newRow("write-off") << "writeoff report" << "write-offs";
        // a code with a calendar period is a code search over that period, not the recent claims
        QTest::newRow("code this year") << "claims with M54.5 this year" << "claims by diagnosis";
        QTest::newRow("code this week") << "claims with E11.9 this week" << "claims by diagnosis";
    }

    // The diagnosis filter holds with any period the message names.
    void diagnosis_filter_combines_with_the_period_data() {
        // The claims with E11.9 are 2 and 20 days old, so 7 days keeps only the first, while 30
        // days and no period keep both.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("last 7 days") << "claims with E11.9 in the last 7 days" << QStringList{"Form, Alice"};
        QTest::newRow("last 30 days") << "claims with E11.9 in the last 30 days" << QStringList{"Form, Alice", "Keys, Bob"};
        QTest::newRow("no period") << "claims with E11.9" << QStringList{"Form, Alice", "Keys, Bob"};
    }
    void diagnosis_filter_combines_with_the_period() {
        QFETCH(QString, message);
        QFETCH(QStringList, names);
        const QString answer = ask(message);
        // The count in the answer is compared with the number of expected names, so a claim that
        // should have been filtered out fails the test even though only the expected names are
        // looked up.
        QVERIFY2(answer.contains(QString("Found **%1** matching claims:").arg(names.size())), qPrintable(answer));
        for (const QString& name : names) QVERIFY2(answer.contains("**" + name + "**"), qPrintable(answer));
    }
    void phrase_order_decides_the_answer() {
        QFETCH(QString, message);
        QFETCH(QString, rule);
        // The rule name is checked without running the answer, so a failure here points to the
        // matching of phrases and not to the stored data.
        QCOMPARE(CMS1500Agent::database_rule_name(message), rule);
        // The database rules only matter if the question is sent to them first, so the routing of
        // each question is checked as well.
        QCOMPARE(CMS1500Agent::route_name(message), QString("database"));
    }

    void without_store_answers_not_connected() {
        // A separate agent without a store; the shared one can't be used because it is connected.
        // The question must be answered with an explanation instead of touching the null pointer,
        // and no PDF may be left behind.
        CMS1500Agent agent(nullptr, nullptr, reference_.path());
        QString answer = agent.process_message("claims statistics");
        QVERIFY(answer.startsWith("**Database Not Connected**\n\nI don't have access to the patient/claims database yet."));
        QVERIFY(answer.contains("\n- Claims history  \n"));
        QVERIFY(agent.last_report_path().isEmpty());
    }

    void statistics_lists_recent_claims_and_writes_its_pdf() {
        // The answer is split into lines so that contains() compares whole lines; a longer line
        // that merely includes the expected text does not pass.
        QStringList lines = ask("claims statistics").split('\n');
        QVERIFY(lines.contains("- Total Claims: **6**"));
        // Claims aged 2 and 20 days fall within 30 days, and the 60-day-old claim makes three
        // within 90. The total above them has no limit, so it also counts the 400-day-old claim.
        QVERIFY(lines.contains("- Claims (Last 30 Days): **2**"));
        QVERIFY(lines.contains("- Claims (Last 90 Days): **3**"));
        QVERIFY(lines.contains("- Form, Alice (" + days_ago(2).left(10) + ") - Open"));
        QVERIFY(lines.contains("**Report Generated!**"));
        QString path = agent_->last_report_path();
        QVERIFY(QFileInfo(path).fileName().startsWith("statistics_"));
        // The path printed for the user and the one the agent reports must be the same file.
        QVERIFY(lines.contains("Path: `" + path + "`"));
        QVERIFY(page_texts(path).contains("Claims Statistics Report"));
    }

    void recent_claims_window_follows_the_words_data() {
        // A week is 7 days, no period means 30, and months count as 30 days each, so 3 months is
        // 90 and 6 months is 180. The last row gains the claim that is 150 days old.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("count");
        QTest::newRow("week") << "show recent claims this week" << 7 << 1;
        QTest::newRow("default") << "recent claims" << 30 << 2;
        QTest::newRow("3 months") << "recent claims of 3 months" << 90 << 3;
        QTest::newRow("6 months") << "recent claims of 6 months" << 180 << 4;
    }
    void recent_claims_window_follows_the_words() {
        QFETCH(QString, message);
        QFETCH(int, days);
        QFETCH(int, count);
        QStringList lines = ask(message).split('\n');
        // The fixed positions are part of what is tested: heading, blank line, count, blank line,
        // then the list with the newest claim first.
        QCOMPARE(lines[0], QString("**Recent Claims (Last %1 Days)**").arg(days));
        QCOMPARE(lines[2], QString("Found **%1** claims:").arg(count));
        QCOMPARE(lines[4], "1. **Form, Alice** - " + days_ago(2).left(10) + " - Open");
        QVERIFY(QFileInfo::exists(agent_->last_report_path()));
    }

    void grouped_reports_order_and_total_data() {
        // The expected lines need not be next to each other. An answer may hold more lines between
        // them, but those named must appear in this order, which is how the sorting is tested.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expected");  // heading, then the listed lines in order
        // Alpha Clinic is the form claim's 300 plus the 1,200 of the claim with a stated total.
        // The claim without data is still counted, under Unknown Provider with $0.00, and the
        // 400-day-old claim is outside the period.
        QTest::newRow("provider") << "charges by provider report"
            << QStringList{"**Report: Charges by Provider**", "- **Alpha Clinic**: 2 claims, $1,500.00",
                           "- **Beta Group**: 1 claims, $150.50", "- **Gamma**: 1 claims, $10.00",
                           "- **Unknown Provider**: 1 claims, $0.00"};
        // Here the line charges count, not the claim totals: 99213 is 200 + 100, and 99214 is
        // $5.00 although its claim states a total of $1,200. The unreadable charge of 80053 leaves
        // one use at $0.00.
        QTest::newRow("cpt") << "cpt report"
            << QStringList{"**Report: Charges by CPT Code**", "- **99213**: 2 uses, $300.00", "- **20610**: 1 uses, $100.00",
                           "- **J1100**: 1 uses, $50.50", "- **99214**: 1 uses, $5.00", "- **80053**: 1 uses, $0.00"};
        // Medicare comes from the checked box of the form claim and Aetna from the plan name of
        // the keyed claim. The other three claims in the period name no payer: 1,200 + 0 + 10 =
        // 1,210.
        QTest::newRow("payer") << "payer report"
            << QStringList{"**Report: Charges by Payer**", "- **Unknown Payer**: 3 claims, $1,210.00",
                           "- **Medicare**: 1 claims, $300.00", "- **Aetna**: 1 claims, $150.50"};
        // A claim's total is divided over its diagnosis entries. The form claim gives 300 / 3 =
        // 100 to each code. E11.9 also gets 150.50 / 2 = 75.25 from the keyed claim, where the
        // entry made of spaces counts in the division but is not listed, so it reaches 175.25.
        QTest::newRow("diagnosis split") << "diagnosis report"
            << QStringList{"**Report: Charges by Diagnosis**", "- **E11.9**: 2 occurrences, $175.25",
                           "- **I10**: 1 occurrences, $100.00", "- **M54.5**: 1 occurrences, $100.00"};
        // Place 11 joins one line from each claim, 200 + 100, under its name. Place 27 shows the
        // fallback for a code without a name, which is printed as the code itself.
        QTest::newRow("place of service") << "pos report"
            << QStringList{"**Report: Charges by Place of Service**", "- **Office**: 2 services, $300.00",
                           "- **Outpatient Hospital**: 1 services, $100.00", "- **POS 27**: 1 services, $50.50"};
        // Only the form claim names a referring provider. The other four are grouped together:
        // 150.50 + 1,200 + 0 + 10 = 1,360.50.
        QTest::newRow("referring") << "charges by referring physician report"
            << QStringList{"**Report: Charges by Referring Physician**", "- **No Referring Physician**: 4 claims, $1,360.50",
                           "- **Jones, Robert**: 1 claims, $300.00"};
        QTest::newRow("facility") << "facility report"
            << QStringList{"**Report: Charges by Service Facility**", "- **Unknown Facility**: 4 claims, $1,360.50",
                           "- **Main Street Office**: 1 claims, $300.00"};
        // Patients are grouped by the name in the form data, not by the record name. The claims
        // called Big Box 28, No Data and Gamma Visit have no patient boxes, so they become one
        // Unknown Patient, and that group counts toward the three patients.
        QTest::newRow("patients") << "patients report"
            << QStringList{"**Report: Patient Summary**", "**Total Patients:** 3", "**Top Patients by Charges:**",
                           "- **Unknown Patient**: 3 claims, $1,210.00", "- **Form, Alice**: 1 claims, $300.00",
                           "- **Keys, Bob**: 1 claims, $150.50"};
        QTest::newRow("top patients") << "list patients, top patients first"
            << QStringList{"**Report: Top Patients by Charges**", "1. **Unknown Patient**: 3 claims, $1,210.00",
                           "2. **Form, Alice**: 1 claims, $300.00", "3. **Keys, Bob**: 1 claims, $150.50"};
        // A line with two modifiers counts its full charge under each. Modifier 25 gets 200 + 100
        // from two lines, and 59 gets the same 100 again, so these amounts can't be added up to a
        // total.
        QTest::newRow("modifiers by count") << "modifier usage report"
            << QStringList{"**Report: Modifier Usage**", "- **25**: 2 uses, $300.00", "- **59**: 1 uses, $100.00"};
        // The 2.7 units of one claim count as 2 and the blank units of the other as 1: 3 units
        // over 2 claims, an average of 1.5.
        QTest::newRow("units") << "units report"
            << QStringList{"**Report: Units of Service**", "- **99213**: 3 total units, 2 claims, avg 1.5 units"};
        // 1,660.50 over five claims is 332.10; the claim without data is one of the five and
        // lowers the average. Alpha Clinic has 1,500 over 2 visits, which is 750.
        QTest::newRow("average") << "average charge report"
            << QStringList{"**Report: Average Charge per Visit**", "**Overall Average:** $332.10 per visit",
                           "**Total Claims:** 5", "**Total Charges:** $1,660.50", "**By Provider:**",
                           "- **Alpha Clinic**: $750.00 avg (2 visits)", "- **Beta Group**: $150.50 avg (1 visits)"};
    }
    void grouped_reports_order_and_total() {
        QFETCH(QString, message);
        QFETCH(QStringList, expected);
        QStringList lines = ask(message).split('\n');
        // Starts before the first line, so the first search begins at index 0.
        int at = -1;
        for (const QString& line : expected) {
            // Each search begins after the previous match. A line that is missing, or that stands
            // only earlier in the answer, gives -1, which is never greater than the last position,
            // so one check covers both cases.
            int found = lines.indexOf(line, at + 1);
            QVERIFY2(found > at, qPrintable(QString("missing or out of order: %1\n--- answer:\n%2").arg(line, lines.join('\n'))));
            at = found;
        }
        // The report notice has to be the end of the answer: its heading is the second to last
        // line and the pointer to the View button is the last.
        QCOMPARE(lines[lines.size() - 2], QString("**Report Generated!**"));
        QVERIFY(lines.last().contains("**View**") && lines.last().contains("below this answer"));
        // The period and what it counts: five of the six claims are in the last 12 months.
        QVERIFY2(lines.filter(QRegularExpression("^Period: last (12 months|90 days|30 days) \\(.*\\) · \\d claims counted \\(6 claims stored\\) - add \"all time\"")).size() == 1,
                 qPrintable(lines.join('\n')));
        QVERIFY(QFileInfo::exists(agent_->last_report_path()));
    }

    // Looks into the PDF itself, since the grouped test only checks that the file exists. The
    // document must hold the same groups and follow the same period as the text.
    void grouped_report_pdf_holds_the_groups() {
        ask("charges by provider report");
        QString path = agent_->last_report_path();
        QVERIFY(QFileInfo(path).fileName().startsWith("charges_by_provider_"));
        QString text = page_texts(path);
        QVERIFY(text.contains("Charges by Provider"));
        QVERIFY(text.contains("Alpha Clinic"));
        QVERIFY(text.contains("$1,500.00"));
        QVERIFY(!text.contains("Too Old"));
    }

    void time_groups_are_labelled_latest_first() {
        // Keeps only the week lines, as the answer also has a heading and other text.
        QStringList weekly = ask("charges by date range report").split('\n').filter(QRegularExpression("^- \\*\\*Week of "));
        QVERIFY(!weekly.isEmpty());
        QDate previous;
        for (const QString& line : weekly) {
            // The text "- **Week of " is 12 characters long, so the ten after it are the date. A
            // text that is no date would give an invalid QDate, whose day of the week is 0, and
            // fail the Monday check.
            QDate monday = QDate::fromString(line.mid(12, 10), "MM/dd/yyyy");
            QCOMPARE(monday.dayOfWeek(), 1);
            // Strictly earlier, so the same week listed twice fails as well as a wrong order. The
            // first line has no predecessor to compare with.
            if (previous.isValid()) QVERIFY(monday < previous);
            previous = monday;
        }

        QStringList daily = ask("daily charges report").split('\n');
        QCOMPARE(daily[0], QString("**Daily Charges Summary (Last 30 Days)**"));
        // The average is taken over days that have claims, not over all 30: (300 + 150.50) / 2 =
        // 225.25.
        QCOMPARE(daily[2], QString("**Daily Average:** $225.25"));
        QDate newest = QDateTime::currentDateTime().addSecs(-2 * 86400).date();
        // The C locale keeps the day names in English whatever the language of the machine,
        // matching the report's own labels; the month name below needs the same.
        QString label = newest.toString("MM/dd/yyyy") + " (" + QLocale::c().dayName(newest.dayOfWeek(), QLocale::ShortFormat) + ")";
        QCOMPARE(daily[4], "- **" + label + "**: 1 claims, $300.00");

        QStringList monthly = ask("monthly trend report").split('\n');
        // The months run newest first, so the line after the heading and the blank line belongs to
        // the month of the newest claim.
        QVERIFY(monthly[2].startsWith("- **" + QLocale::c().monthName(newest.month()) + " " + QString::number(newest.year()) + "**: "));
    }

    void receivables_and_postings_without_postings() {
        // Receivables are worked out from the claims, so this report is complete even without
        // postings, and all five age groups are listed.
        QStringList aging = ask("aging report").split('\n');
        QCOMPARE(aging[0], QString("**Report: A/R Aging**"));
        QVERIFY(aging.contains("**Aging Buckets:**"));
        QVERIFY(aging.filter(QRegularExpression("^- \\*\\*(Current \\(0-30 days\\)|31-60 days|61-90 days|91-120 days|Over 120 days):\\*\\* ")).size() == 5);
        QVERIFY(QFileInfo(agent_->last_report_path()).fileName().startsWith("a"));

        QVERIFY(ask("generate payment report").startsWith("**Report: Payment**\n\nNo payments recorded for last 90 days (" ));
        // The aging report above left a path behind, so an empty path here proves that an answer
        // without records clears it instead of offering the previous PDF.
        QVERIFY(agent_->last_report_path().isEmpty());
        // Each report has its own default period, which the answer names: 90 days for payments and
        // denials, twelve months for write-offs and all dates for collections.
        QVERIFY(ask("denial report").startsWith("**Report: Denial**\n\nNo denials recorded for last 90 days ("));
        QVERIFY(ask("write-off report").startsWith("**Write-Off Report**\n\nNo write-offs recorded for last 12 months ("));
        QVERIFY(ask("collection report").startsWith("**Collection Report**\n\nNo accounts in collections (all dates)."));
        QVERIFY(agent_->last_report_path().isEmpty());
        QVERIFY(ask("days in ar report").contains("**Average days to first payment:** no payments posted yet."));
    }

    void postings_reports_total_by_source_and_code() {
        // Three payments and one denial. The third payment has no source, and only the first has a
        // contractual adjustment, so both missing values are covered.
        write_postings(JsonArray{
            Json(JsonObject{{"id", "p1"}, {"claim_id", "record_000000000001"}, {"type", "payment"}, {"amount", 100.0},
                            {"contractual_adj", 20.0}, {"source", "Medicare"}, {"date", days_ago(5)}}),
            Json(JsonObject{{"id", "p2"}, {"claim_id", "record_000000000002"}, {"type", "payment"}, {"amount", 150.0},
                            {"source", "Aetna"}, {"date", days_ago(4)}}),
            Json(JsonObject{{"id", "p3"}, {"claim_id", "record_000000000002"}, {"type", "payment"}, {"amount", 25.0},
                            {"date", days_ago(3)}}),
            Json(JsonObject{{"id", "p4"}, {"claim_id", "record_000000000003"}, {"type", "denial"}, {"amount", 50.0},
                            {"denial_code", "CO-16"}, {"will_appeal", true}, {"date", days_ago(3)}}),
        });
        // 100 + 150 + 25 = 275 in three payments, with the $20 adjustment shown apart from them.
        // The denial's $50 belongs to neither figure.
        QStringList payments = ask("generate payment report").split('\n');
        QCOMPARE(payments.mid(0, 5), (QStringList{"**Payment Report (Last 90 Days)**", "", "**Total Payments:** $275.00",
                                                  "**Total Adjustments:** $20.00", "**Payment Count:** 3"}));
        // Sources are sorted by amount, largest first, and a payment without a source is listed as
        // Unknown instead of being dropped.
        QCOMPARE(payments.mid(6, 4), (QStringList{"**By Payment Source:**", "- **Aetna:** 1 payments, $150.00",
                                                  "- **Medicare:** 1 payments, $100.00", "- **Unknown:** 1 payments, $25.00"}));
        QVERIFY(page_texts(agent_->last_report_path()).contains("Payment Report"));

        QStringList denials = ask("denial report").split('\n');
        // Counts the denial because its will_appeal value is true.
        QVERIFY(denials.contains("**Pending Appeals:** 1"));
        QVERIFY(denials.contains("- **CO-16:** 1 denials, $50.00"));
    }

    // A value that is not an amount is named in every answer that meets it and counts nothing.
    void posting_amount_that_is_not_a_number_is_named_and_not_counted() {
        write_postings(JsonArray{Json(JsonObject{{"id", "p1"}, {"claim_id", "record_000000000001"}, {"type", "payment"},
                                                 {"amount", "abc"}, {"date", days_ago(1)}})});
        // The four questions reach different answers that use postings, and each must name the
        // posting, its claim and the value it could not use.
        for (const char* message : {"generate payment report", "aging report", "days in a/r", "total outstanding balance"}) {
            const QString answer = ask(message);
            QVERIFY2(answer.contains("posting p1 (claim record_000000000001): amount `abc` is not an amount, so it is not counted"),
                     qPrintable(answer));
        }
        // The bad posting is the only one in the file, so the report must come out as if there
        // were no payments, not as one payment of $0.00.
        QVERIFY(ask("generate payment report").contains("No payments recorded for last 90 days"));
    }

    void unreadable_postings_file_reads_as_no_postings() {
        // The set-aside notice lives for the process; the later tests of this store start without it.
        struct ForgetNotices {
            // A destructor does this because a failing check returns from the test at once; a call
            // on the last line would then be skipped and the notice would appear in later answers.
            ~ForgetNotices() { stored_file_notices::clear(); }
        } forget;
        QVERIFY(test_support::write_file(QDir(store_dir_.path()).filePath("postings.json"), "{ not json"));
        // The answer says first that it was built without the payment history.
        QCOMPARE(ask("generate payment report").section('\n', 0, 2),
                 QString("**Warning:** postings.json could not be read and was set aside, so this answer leaves out what it "
                         "holds.\n**Report: Payment**\n"));
        // The text is searched anywhere in the answer because the warning still comes before it on
        // a second question.
        QVERIFY(ask("generate payment report").contains("**Report: Payment**\n\nNo payments recorded"));
        // A patient search carries the warning too, although the unreadable file holds postings
        // and not claims.
        QVERIFY(ask("show patient Doe").startsWith("**Warning:** postings.json could not be read"));
        // Answers that read no stored file carry no warning.
        QVERIFY(!ask("what is box 24J").contains("Warning"));
    }

    void claims_by_code_and_patient() {
        // The form claim stores this code in two cells and the keyed claim as one value; both have
        // to be found by the same search.
        QStringList dx = ask("Which patients have E11.9?").split('\n');
        QCOMPARE(dx[0], QString("🔍 **Claims with ICD-10: E11.9**"));
        QCOMPARE(dx[2], QString("Found **2** matching claims:"));
        QVERIFY(page_texts(agent_->last_report_path()).contains("E11.9"));

        QVERIFY(ask("show claims with diagnosis I10 in last 6 months").startsWith("🔍 **Claims with ICD-10: I10** (last 6 months)"));
        // The whole answer is compared, so nothing may follow the sentence, such as a report
        // notice.
        QCOMPARE(ask("Find claims with procedure 12345"), QString("No claims found with procedure code **12345**."));
        QVERIFY(ask("Find claims with procedure 20610").startsWith("🔍 **Claims with Procedure: 20610**"));
        // Without a code there is nothing to search for, so the answer asks for one instead of
        // listing every claim.
        QVERIFY(ask("show claims with diagnosis").startsWith("Please specify an ICD-10 code to search for."));

        QVERIFY(ask("find claims for patient named Keys").startsWith("🔍 **Claims for Patient: Keys**"));
        // the closing question mark is not part of the name
        QVERIFY(ask("Find claims for Keys?").startsWith("🔍 **Claims for Patient: Keys**"));
        QCOMPARE(ask("Find claims for Nobody"), QString("No claims found for patient matching **Nobody**."));
        // names in either order, and without the word "patient"
        QVERIFY(ask("claims for Bob Keys").startsWith("🔍 **Claims for Patient: Bob Keys**\n\nFound **1** matching claims:"));
        QVERIFY(ask("claims for patient Keys").startsWith("🔍 **Claims for Patient: Keys**"));
        // All words of a name must match the same patient. Bob and Form both exist in the store,
        // but on different claims.
        QCOMPARE(ask("claims for Bob Form"), QString("No claims found for patient matching **Bob Form**."));

        // a letter and four digits: searched as a procedure and as a diagnosis, and the answer says which
        QStringList either = ask("claims with J1100").split('\n');
        // J1100 is a procedure on the keyed claim. As a diagnosis it would be written J11.00, with
        // the dot after the third character, and the next check expects the answer to say that no
        // claim has it.
        QCOMPARE(either[0], QString("🔍 **Claims with Procedure: J1100**"));
        QVERIFY(either.contains("Found as a procedure code (Box 24D); no claim has diagnosis code J11.00."));
        QVERIFY(ask("which claims have G0439").startsWith(
            "No claims found with **G0439** as a procedure code (Box 24D) or as diagnosis code **G04.39** (Box 21)."));
        QVERIFY(ask("claims with procedure J1100").startsWith("🔍 **Claims with Procedure: J1100**"));
        // A letter and three digits can only be a diagnosis here, and a code typed without its dot
        // finds the claims stored as E11.9.
        QVERIFY(ask("claims with E119").startsWith("🔍 **Claims with ICD-10: E11.9**\n\nFound **2** matching claims:"));
        QCOMPARE(ask("Find claims for Nobody"), QString("No claims found for patient matching **Nobody**."));
        // The question just before found nothing, so the path of the earlier search report must be
        // gone.
        QVERIFY(agent_->last_report_path().isEmpty());
    }

    // Names and labels from stored data cannot change an answer's markup or
    // direction, and apostrophes belong to the name.
    void stored_text_is_shown_as_it_is() {
        // These claims live in their own folder with their own store and agent, which leaves the
        // counts and totals of the shared fixture alone.
        QTemporaryDir folder;
        auto named = [](const char* id, const QString& name, const char* provider) {
            return claim(id, name, days_ago(1), Json(JsonObject{{"box33_billing_provider_name", provider}, {"box28_total_charge", "10"}}));
        };
        // U+202E is the right-to-left override, which would make the text after it display
        // backwards. The escape takes exactly four hex digits, so the "e" that follows belongs to
        // the name.
        const QString override_name = QString::fromUtf8("Pat \u202Eexe.live");
        QVERIFY(test_support::write_file(QDir(folder.path()).filePath("claims.json"),
                                         write_json(Json(JsonArray{named("record_000000000001", "O'Neil, Pat", "Star**Clinic"),
                                                                   named("record_000000000002", override_name, "Plain")}))));
        Database store(folder.path());
        CMS1500Agent agent(&store, nullptr, reference_.path());
        QVERIFY(agent.process_message("claims for O'Neil").startsWith("🔍 **Claims for Patient: O'Neil**\n\nFound **1**"));
        const QString report = agent.process_message("charges by provider report");
        // The asterisks of the name are escaped with backslashes; unescaped they would end the
        // bold text around it. The amount and the count are not affected.
        QVERIFY2(report.contains("- **Star\\*\\*Clinic**: 1 claims, $10.00"), qPrintable(report));
        const QString list = agent.process_message("show recent claims");
        // The control character is removed and the rest of the name stays as stored, so the next
        // check finds "Pat exe.live" in full.
        QVERIFY(!list.contains(QChar(0x202E)));
        QVERIFY2(list.contains("**Pat exe.live**"), qPrintable(list));
        const QString hebrew = QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD");
        // Text written from right to left keeps its direction but is enclosed in U+2068 and
        // U+2069, the isolate marks, so it can't reorder the text around it.
        QCOMPARE(agent_text::shown(hebrew), QChar(0x2068) + hebrew + QChar(0x2069));
    }

    // Every report the help lists is reached by its example question.
    void report_examples_reach_their_reports() {
        QStringList reached;
        for (const ReportExample& report : REPORT_EXAMPLES) {
            QCOMPARE(CMS1500Agent::route_name(report.example), QString("database"));
            reached << CMS1500Agent::database_rule_name(report.example);
        }
        // The names are compared as one list in the order of REPORT_EXAMPLES, so adding, removing
        // or moving an example there needs the same change here.
        QCOMPARE(reached, QStringList({"charges by provider", "charges by cpt", "charges by payer", "charges by diagnosis",
                                       "charges by pos", "charges by referring", "charges by facility", "patient summary",
                                       "top patients", "monthly trends", "modifier usage", "units of service",
                                       "average charge", "charges by week", "daily charges", "ar aging", "payments",
                                       "denials", "write-offs", "collections", "days in ar"}));
        QVERIFY(ask("list claims").contains("- A/R aging: \"A/R aging\""));
    }

    // "this month" and "this year" are the calendar month and year.
    void calendar_periods() {
        const QDate today = wall_clock_now().date();
        const QString month = ask("claims this month");
        // Two outcomes are accepted because the newest claim is two days old: on the first or
        // second day of a month it belongs to the month before, and the current month has no
        // claims.
        QVERIFY2(month.startsWith(QString("**Claims Since %1** (this month)").arg(QDate(today.year(), today.month(), 1).toString("MM/dd/yyyy"))) ||
                     month.startsWith("No claims found since"),
                 qPrintable(month));
        // the fixture's claims are 2, 20, 60, 150, 300 and 400 days old
        int this_year = 0;
        // The expected count depends on the date of the run. On January 15 only the claim of 2
        // days ago is from this year, giving 1; late in December the first five are, giving 5.
        for (int days : {2, 20, 60, 150, 300, 400})
            if (today.addDays(-days).year() == today.year()) ++this_year;
        const QString year = ask("claims this year");
        // On the first two days of January no claim falls in the year, so there is no count to
        // look for.
        if (this_year) QVERIFY2(year.contains(QString("Found **%1** claims:").arg(this_year)), qPrintable(year));
        QVERIFY(ask("How many claims this month?").contains("- Claims (This Month): **"));
    }

    // The example questions an answer suggests, asked as they stand, reach the
    // answer they illustrate (a letter and four digits is searched as both
    // kinds of code unless the question names the kind).
    void suggested_questions_reach_their_answer_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("rules");
        // One rule name for each example question in the answer, in the order they are printed. An
        // example added to an answer needs an entry in its row.
        QTest::newRow("patient name") << "show claims for"
                                      << QStringList{"claims by patient", "claims by patient", "claims by patient"};
        QTest::newRow("diagnosis code") << "show claims with diagnosis"
                                        << QStringList{"claims by diagnosis", "claims by diagnosis", "claims by diagnosis"};
        // The third example has a letter and four digits without naming the kind of code, so it
        // goes to the search for both kinds.
        QTest::newRow("procedure code") << "find claims with procedure"
                                        << QStringList{"claims by procedure", "claims by procedure", "claims by code"};
        QTest::newRow("query help") << "list claims"
            << QStringList{"claims by diagnosis", "claims by diagnosis", "claims by procedure", "claims by procedure",
                           "claims by patient", "claims by patient", "recent claims", "statistics", "statistics"};
    }
    void suggested_questions_reach_their_answer() {
        QFETCH(QString, prompt);
        QFETCH(QStringList, rules);
        QStringList got;
        for (const QString& line : ask(prompt).split('\n')) {
            // Takes only lines that are nothing but a quoted question. Lines with a label before
            // the quotes, like the one for A/R aging, are passed over.
            if (!line.startsWith("- \"") || !line.endsWith('"')) continue;
            // Drops the three characters before the question and the quote after it: a line of 7
            // characters, - "abc", gives mid(3, 3), which is abc.
            QString question = line.mid(3, line.size() - 4);
            QCOMPARE(CMS1500Agent::route_name(question), QString("database"));
            got << CMS1500Agent::database_rule_name(question);
        }
        QCOMPARE(got, rules);
    }

    // One agent answers both questions while the name changes between them, so a name remembered
    // from construction or from the first report would fail the second half.
    void each_report_carries_the_practice_as_it_is_now() {
        QTemporaryDir config;
        Settings settings(config.path());
        settings.set("practice", "name", "Riverside Pediatrics");
        CMS1500Agent agent(store_.get(), &settings, reference_.path());
        agent.process_message("claims statistics");
        QVERIFY(page_texts(agent.last_report_path()).contains("Riverside Pediatrics"));
        settings.set("practice", "name", "Renamed Practice");
        agent.process_message("charges by provider report");
        QString text = page_texts(agent.last_report_path());
        QVERIFY(text.contains("Renamed Practice"));
        // The old name must be gone as well; a report that held both names would pass the check
        // above.
        QVERIFY(!text.contains("Riverside Pediatrics"));
    }

    void empty_store_answers() {
        QTemporaryDir dir;
        // The folder has no claims file, which must read as an empty store and not as an error.
        Database empty(dir.path());
        CMS1500Agent agent(&empty, nullptr, reference_.path());
        // Each answer has its own wording for an empty store, so the full sentences are compared.
        QCOMPARE(agent.process_message("charges by provider report"),
                 QString("No claims found in the database to generate a provider report."));
        QCOMPARE(agent.process_message("patients report"), QString("No claims found in the database to generate a patient report."));
        QCOMPARE(agent.process_message("monthly trend report"), QString("No claims found in the database to generate a trends report."));
        QCOMPARE(agent.process_message("units report"), QString("No claims found in the database."));
        // The recent claims name their period even here, because an empty result may only mean
        // that the window is too short.
        QCOMPARE(agent.process_message("recent claims"), QString("No claims found in the last 30 days."));
        // The aging report has no refusal of its own to compare; what is fixed is that it ends
        // with the hint about posting payments.
        QVERIFY(agent.process_message("aging report").endsWith(
            "\n\n*Tip: post payments with \"Post Payment\" (right-click the claim in the records browser) or import an 835 remittance to see accurate A/R data.*"));
    }
};

// Supplies main() and runs the private slots of the class. The class is declared in a source file,
// so the generated moc code has to be included after it, or its Q_OBJECT members would have no
// definitions.
QTEST_MAIN(TestAgentDatabase)
#include "test_agent_database.moc"
