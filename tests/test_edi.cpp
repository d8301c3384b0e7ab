// Electronic claims: the 837P written for stored claims (checked by a strict
// X12 parser and against the form box by box), the pre-submission check, the
// control numbers, and an 835 for the exported claims posted exactly once.
#include "claim_fixture.h"
#include "test_support.h"

#include "billing/posting_rules.h"
#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "edi/claim_837.h"
#include "edi/edi_settings.h"
#include "edi/remittance_835.h"
#include "edi/x12.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "ui_logic/records_browser_rules.h"
#include "widgets/database_view.h"
#include "widgets/edi_dialogs.h"
#include "widgets/form_setup_dialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QStandardPaths>
#include <QtTest>

using claim_fixture::live;

namespace {

EdiSettings office_settings() {
    EdiSettings s;
    s.submitter_name = QStringLiteral("Prairie Family Medicine");
    s.submitter_id = QStringLiteral("PFM001");
    s.submitter_contact_phone = QStringLiteral("(217) 555-0100");
    s.receiver_name = QStringLiteral("Clearing House");
    s.receiver_id = QStringLiteral("CLEAR01");
    s.payer_id = QStringLiteral("60054");
    return s;
}

// The shared filled claim with every box the 837P carries beyond it.
Json full_claim(const QString& id = QStringLiteral("record_0000000001a")) {
    JsonObject data = claim_fixture::filled_claim();
    const char* const extra[][2] = {
        {"33a_npi", "1245319599"},
        {"34_mailing_address_1", "Prairie Health"},
        {"34_mailing_address_2", "PO Box 900"},
        {"34_mailing_address_3", "Peoria IL 61601"},
        {"13_insureds_or_authorized_persons_signature_i_authorize", "SIGNATURE ON FILE"},
        {"10b_auto_accident_yes", "X"},
        {"10_place_state", "IL"},
        {"14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy", "   02     20     26"},
        {"16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy", "   02     21     26"},
        {"16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy", "   02     28     26"},
        {"17_name_of_referring_provider_or_other_source", "JONES, MARY"},
        {"17b_name_of_referring_provider_or_other_source_npi", "1234567893"},
        {"18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy", "   02     22     26"},
        {"18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy", "   02     24     26"},
        {"19_reserved_for_local_use", "Call before*~ billing"},
        {"20_outside_lab_yes_5", "X"},
        {"20_outside_lab_charges_dollars", "40"},
        {"20_outside_lab_charges_cents", "25"},
        {"22_medicaid_resubmission_code", "7"},
        {"22_medicaid_resubmission_original_ref_number", "ORIG778"},
        {"23_prior_authorization_number", "PA-5521"},
        {"24a_2_dates_of_service_to_mm_dd_yy", "   03     04     26"},
        {"32_service_facility_location_information_line2", "400 Oak Ave"},
        {"32_service_facility_location_information_line3", "Springfield IL 62704"},
        {"32a_npi", "1245319599"},
        {"33_billing_provider_phone_area_code", "217"},
        {"33_billing_provider_phone_number", "555-0100"},
    };
    for (const auto& row : extra) data.set(live(row[0]), QString::fromUtf8(row[1]));
    JsonObject claim;
    claim.set(QStringLiteral("id"), id);
    claim.set(QStringLiteral("name"), QStringLiteral("Doe office visit"));
    claim.set(QStringLiteral("data"), data);
    return Json(claim);
}

Json with_box(Json claim, const char* suffix, const QString& value) {
    JsonObject data = claim["data"].object();
    data.set(live(suffix), value);
    claim.set(QStringLiteral("data"), Json(data));
    return claim;
}

const QDateTime EXPORT_TIME(QDate(2026, 3, 10), QTime(9, 30));

struct Parsed {
    QString error;  // empty when parsed
    QJsonArray segments;
};

// The strict parse of a file by the test harness; skips only when node is missing.
Parsed parse_strictly(const QByteArray& content, const QString& folder) {
    Parsed parsed;
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty()) {
        parsed.error = QStringLiteral("SKIP");
        return parsed;
    }
    QString harness = qEnvironmentVariable("TESSALY_TEST_SOURCE") + QStringLiteral("/tests/x12");
    if (!QFileInfo::exists(harness + QStringLiteral("/node_modules/node-x12"))) {
        parsed.error = QStringLiteral("node-x12 is not installed: run npm ci in %1 (scripts/test.sh does)").arg(harness);
        return parsed;
    }
    QString file = folder + QStringLiteral("/claims.837");
    test_support::write_file(file, content);
    QProcess process;
    process.start(node, {harness + QStringLiteral("/parse_strict.js"), file});
    process.waitForFinished(60000);
    if (process.exitCode() != 0) {
        parsed.error = QString::fromUtf8(process.readAllStandardError());
        return parsed;
    }
    parsed.segments = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return parsed;
}

// Element n (1-based) of the first segment with this tag whose element `at` is `qualifier`, after `from`.
QString element(const QJsonArray& segments, const QString& tag, int at, const QString& qualifier, int n, int from = 0) {
    for (int i = from; i < segments.size(); ++i) {
        QJsonObject s = segments.at(i).toObject();
        QJsonArray e = s.value(QStringLiteral("tag")).toString() == tag ? s.value(QStringLiteral("elements")).toArray() : QJsonArray();
        if (e.isEmpty()) continue;
        if (at > 0 && e.at(at - 1).toString() != qualifier) continue;
        return n - 1 < e.size() ? e.at(n - 1).toString() : QString();
    }
    return QStringLiteral("<no %1 %2>").arg(tag, qualifier);
}

// An 835 for the two claims of a test: the first (control ACCT-0098) paid with
// a contractual write-off and a copay, the second (its control given) denied.
QByteArray remittance_835(const QString& second_control) {
    const QByteArray isa = "ISA*00*          *00*          *ZZ*PAYER          *ZZ*PFM001         *260315*1200*^*00501*000000077*0*T*:~";
    const QByteArray body = "GS*HP*PAYER*PFM001*20260315*1200*77*X*005010X221A1~ST*835*0001~"
                      "BPR*I*95.50*C*ACH*CCP*01*999999999*DA*123456*1512345678**01*999988880*DA*98765*20260315~"
                      "TRN*1*EFT778812*1512345678~N1*PR*PRAIRIE HEALTH~N1*PE*PRAIRIE FAMILY MEDICINE*XX*1245319599~"
                      "LX*1~CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1~CAS*CO*45*55~CAS*PR*3*20~NM1*QC*1*DOE*JANE~DTM*232*20260302~"
                      "CLP*" + second_control.toLatin1() + "*4*170.5*0**12*CLM2~CAS*CO*50*170.5~NM1*QC*1*DOE*JANE~"
                      "SE*14*0001~GE*1*77~IEA*1*000000077~";
    return isa + body;
}

}  // namespace

class TestEdi : public QObject {
    Q_OBJECT
private slots:
    void reads_money_exactly_data();
    void reads_money_exactly();
    void cleans_element_text_data();
    void cleans_element_text();
    void checks_npi_digits_data();
    void checks_npi_digits();
    void full_claim_crosswalks_every_box_data();
    void full_claim_crosswalks_every_box();
    void refuses_claims_with_reasons_data();
    void refuses_claims_with_reasons();
    void control_numbers_increase_and_are_stored();
    void remittance_posts_exactly_once();
    void seeded_practice_passes_the_scrub_and_exports_whole();
    void status_shows_sent_until_the_claim_settles_data();
    void status_shows_sent_until_the_claim_settles();
    void setup_tab_saves_the_edi_keys();
    void browser_export_writes_marks_sent_and_lists_refusals();
    void remittance_preview_confirms_and_refuses_a_repeat();
};

void TestEdi::reads_money_exactly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents");  // -1: not an amount
    QTest::newRow("whole") << "125" << qint64(12500);
    QTest::newRow("one decimal") << "45.5" << qint64(4550);
    QTest::newRow("negative reversal") << "-12.00" << qint64(-1200);
    QTest::newRow("cents only") << ".99" << qint64(99);
    QTest::newRow("thousands separator is not X12") << "1,200.07" << qint64(-1);
    QTest::newRow("dollar sign is not X12") << "$45.50" << qint64(-1);
    QTest::newRow("letters") << "12a" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

// X12 amounts read into money and written back in the X12 decimal form.
void TestEdi::reads_money_exactly() {
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    std::optional<Money> read = x12::read_amount(text);
    QCOMPARE(read ? read->cents() : qint64(-1), cents);
    if (read) QCOMPARE(x12::read_amount(x12::amount(*read))->cents(), cents);
}

void TestEdi::cleans_element_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("accents and case") << QStringLiteral("José Núñez") << "JOSE NUNEZ";
    QTest::newRow("delimiters removed") << "A*B:C~D^E" << "ABCDE";
    QTest::newRow("blank runs and ends") << "  400   Oak\tAve " << "400 OAK AVE";
    QTest::newRow("non-ascii dropped") << QStringLiteral("Suite ½ №5") << "SUITE 12 NO5";
}

void TestEdi::cleans_element_text() {
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(x12::clean_text(text), clean);
}

void TestEdi::checks_npi_digits_data() {
    QTest::addColumn<QString>("npi");
    QTest::addColumn<bool>("valid");
    QTest::newRow("valid") << "1234567893" << true;
    QTest::newRow("valid second") << "1245319599" << true;
    QTest::newRow("wrong check digit") << "1234567890" << false;
    QTest::newRow("nine digits") << "123456789" << false;
    QTest::newRow("letters") << "12345678X3" << false;
}

void TestEdi::checks_npi_digits() {
    QFETCH(QString, npi);
    QFETCH(bool, valid);
    QCOMPARE(npi_check_digit_ok(npi), valid);
}

void TestEdi::full_claim_crosswalks_every_box_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("qualifier_at");
    QTest::addColumn<QString>("qualifier");
    QTest::addColumn<int>("element");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* tag, int at, const char* qualifier, int n, const char* expected) {
        QTest::newRow(name) << tag << at << qualifier << n << expected;
    };
    row("header: usage", "ISA", 0, "", 15, "T");
    row("header: interchange control (read as a number)", "ISA", 0, "", 13, "42");
    row("header: version", "GS", 0, "", 8, "005010X222A1");
    row("1000A submitter id", "NM1", 1, "41", 9, "PFM001");
    row("1000A contact phone", "PER", 0, "", 4, "2175550100");
    row("1000B receiver id", "NM1", 1, "40", 9, "CLEAR01");
    row("box 1 filing indicator", "SBR", 0, "", 9, "CI");
    row("box 1a subscriber id", "NM1", 1, "IL", 9, "XYZ123456789");
    row("box 2 patient last", "NM1", 1, "IL", 3, "DOE");
    row("box 2 patient first", "NM1", 1, "IL", 4, "JANE");
    row("box 3 birth date", "DMG", 0, "", 2, "19800412");
    row("box 3 sex", "DMG", 0, "", 3, "F");
    row("box 5 street", "N3", 0, "", 1, "400 OAK AVE");  // billing provider's N3 comes first
    row("box 6 relationship self", "SBR", 0, "", 2, "18");
    row("box 11 group", "SBR", 0, "", 3, "GRP-4410");
    row("box 10b accident state", "CLM", 0, "", 11, "AA:::IL");
    row("box 14 onset", "DTP", 1, "431", 3, "20260220");
    row("box 16 from", "DTP", 1, "360", 3, "20260221");
    row("box 16 to", "DTP", 1, "361", 3, "20260228");
    row("box 17 referring", "NM1", 1, "DN", 3, "JONES");
    row("box 17b referring npi", "NM1", 1, "DN", 9, "1234567893");
    row("box 18 admission", "DTP", 1, "435", 3, "20260222");
    row("box 18 discharge", "DTP", 1, "096", 3, "20260224");
    row("box 19 note, delimiters removed", "NTE", 1, "ADD", 2, "CALL BEFORE BILLING");
    row("box 20 outside lab: the lab (box 32a)", "PS1", 0, "", 1, "1245319599");
    row("box 20 outside lab charges", "PS1", 0, "", 2, "40.25");
    row("box 21 first code without dot", "HI", 0, "", 1, "ABK:E119");
    row("box 21 second code", "HI", 0, "", 2, "ABF:I10");
    row("box 22 frequency", "CLM", 0, "", 5, "11:B:7");
    row("box 22 original reference", "REF", 1, "F8", 2, "ORIG778");
    row("box 23 prior authorisation", "REF", 1, "G1", 2, "PA-5521");
    row("box 24 line 1 procedure", "SV1", 0, "", 1, "HC:99213:25");
    row("box 24 line 1 charge", "SV1", 0, "", 2, "125");
    row("box 24 line 1 pointers", "SV1", 0, "", 7, "1:2");
    row("box 24 line 1 date", "DTP", 1, "472", 3, "20260302");
    row("box 24j rendering", "NM1", 1, "82", 9, "1234567893");
    row("box 25 tax id", "REF", 1, "EI", 2, "371234567");
    row("box 26 control number", "CLM", 0, "", 1, "ACCT-0098");
    row("box 27 assignment", "CLM", 0, "", 7, "A");
    row("box 28 total", "CLM", 0, "", 2, "170.5");
    row("box 12 release", "CLM", 0, "", 9, "Y");
    row("box 13 benefits", "CLM", 0, "", 8, "Y");
    row("box 31 signed", "CLM", 0, "", 6, "Y");
    row("box 31 rendering name", "NM1", 1, "82", 3, "SMITH");
    row("box 32 facility", "NM1", 1, "77", 3, "PRAIRIE FAMILY MEDICINE");
    row("box 32a facility npi", "NM1", 1, "77", 9, "1245319599");
    row("box 33 billing name", "NM1", 1, "85", 3, "PRAIRIE FAMILY MEDICINE");
    row("box 33 billing city line", "N4", 0, "", 3, "62704");
    row("box 33 phone", "PER", 1, "IC", 4, "2175550100");
    row("box 33a billing npi", "NM1", 1, "85", 9, "1245319599");
    row("box 33b taxonomy", "PRV", 1, "BI", 3, "207Q00000X");
    row("carrier block payer", "NM1", 1, "PR", 3, "PRAIRIE HEALTH");
    row("payer id", "NM1", 1, "PR", 9, "60054");
}

void TestEdi::full_claim_crosswalks_every_box() {
    QFETCH(QString, tag);
    QFETCH(int, qualifier_at);
    QFETCH(QString, qualifier);
    QFETCH(int, element);
    QFETCH(QString, expected);
    static QTemporaryDir folder;
    static claim_837::Export exported =
        claim_837::write_interchange({full_claim()}, office_settings(), 42, EXPORT_TIME);
    QVERIFY2(exported.refused.empty(), qPrintable(claim_837::refusal_text(exported.refused)));
    // The fixed-width header: 106 characters with the zero-padded control number.
    QCOMPARE(exported.content.indexOf('~'), 105);
    QCOMPARE(exported.content.mid(89, 17), QByteArray("*000000042*0*T*:~"));
    static Parsed parsed = parse_strictly(exported.content, folder.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(::element(parsed.segments, tag, qualifier_at, qualifier, element), expected);
}

void TestEdi::refuses_claims_with_reasons_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("billing NPI check digit") << "33a_npi" << "1234567890" << "not a valid NPI";
    QTest::newRow("tax id short") << "25_federal_tax_id_number_ssn_ein" << "12-345" << "nine digits";
    QTest::newRow("no subscriber") << "1a_insureds_id" << "" << "subscriber has no id";
    QTest::newRow("total not the lines") << "28_total_charges_cents" << "00" << "not the sum of the lines";
    QTest::newRow("pointer to empty diagnosis") << "24e_2_diagnosis_pointer" << "C" << "points to an empty diagnosis";
    QTest::newRow("outside lab charges not an amount") << "20_outside_lab_charges_dollars" << "forty" << "Box 20";
    QTest::newRow("control number too long") << "26_patient_s_account_no" << "ACCOUNT-0000000000001" << "longer than 20";
}

void TestEdi::refuses_claims_with_reasons() {
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    Json bad = with_box(full_claim(QStringLiteral("record_bad")), box.toLatin1().constData(), value);
    claim_837::Export result = claim_837::write_interchange({full_claim(), bad}, office_settings(), 7, EXPORT_TIME);
    QCOMPARE(result.written_ids, QStringList{QStringLiteral("record_0000000001a")});
    QCOMPARE(int(result.refused.size()), 1);
    QCOMPARE(result.refused.front().claim_id, QStringLiteral("record_bad"));
    QVERIFY2(result.refused.front().reasons.join(QLatin1Char('\n')).contains(reason),
             qPrintable(result.refused.front().reasons.join(QLatin1Char('\n'))));

    EdiSettings no_payer = office_settings();
    no_payer.payer_id.clear();
    // Incomplete settings stop the whole file and are said once, not under every claim.
    claim_837::Export none = claim_837::write_interchange({full_claim(), bad}, no_payer, 7, EXPORT_TIME);
    QVERIFY(none.content.isEmpty());
    QVERIFY(none.written_ids.isEmpty());
    QCOMPARE(int(none.refused.size()), 1);
    QCOMPARE(none.refused.front().claim_id, QStringLiteral("record_bad"));
    const QString text = claim_837::refusal_text(none);
    QCOMPARE(text.count(QStringLiteral("payer id")), 1);
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY(claim_837::summary_line(none, QStringLiteral("out.837"), 7).contains(QStringLiteral("settings are incomplete")));
}

void TestEdi::control_numbers_increase_and_are_stored() {
    QTemporaryDir folder;
    {
        Settings settings(folder.path());
        edi_settings::write(settings, office_settings());
        QVERIFY(settings.save());
        QCOMPARE(edi_settings::reserve_control_number(settings).value_or(0), qint64(1));
        QCOMPARE(edi_settings::reserve_control_number(settings).value_or(0), qint64(2));
    }
    Settings reopened(folder.path());
    QCOMPARE(edi_settings::read(reopened).next_control_number, qint64(3));
    QCOMPARE(edi_settings::read(reopened).payer_id, QStringLiteral("60054"));
}

// An 835 for two exported claims: one paid with a contractual write-off and a
// copay, one denied; the A/R afterwards is the copay plus the denied charge.
void TestEdi::remittance_posts_exactly_once() {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    Database db(data.path());
    Json first = full_claim(QString());
    first.set(QStringLiteral("templateId"), QStringLiteral("template_a"));
    QVERIFY(db.add_record(first));
    Json second = with_box(full_claim(QString()), "26_patient_s_account_no", QString());
    second.set(QStringLiteral("templateId"), QStringLiteral("template_a"));
    QVERIFY(db.add_record(second));
    std::vector<Json> claims = db.get_records();
    claim_837::Export exported = claim_837::write_interchange(claims, office_settings(), 9, EXPORT_TIME);
    QCOMPARE(exported.written_ids.size(), 2);
    QString second_control = claim_837::patient_control_number(claims.at(1));

    RemittanceReading reading = read_remittance(remittance_835(second_control));
    QVERIFY2(reading.remittance, qPrintable(reading.error));
    std::vector<RemitMatch> matches = match_remittance(*reading.remittance, db.get_records());
    QCOMPARE(int(matches.size()), 2);
    QCOMPARE(matches[0].claim_id, ClaimView(claims.at(0)).id());
    QCOMPARE(matches[0].status, QStringLiteral("paid"));
    QCOMPARE(matches[1].claim_id, ClaimView(claims.at(1)).id());
    QCOMPARE(matches[1].status, QStringLiteral("denied"));

    auto refusal = [&](const JsonArray& stored) {
        return already_imported(*reading.remittance, stored) ? QStringLiteral("already imported") : QString();
    };
    std::vector<Json> postings = remittance_postings(*reading.remittance, matches, QDate(2026, 3, 16));
    QVERIFY(db.add_postings(postings, refusal));
    QCOMPARE(int(db.get_all_postings().size()), 2);
    QCOMPARE(postings[1]["denial_code"].to_string(), QStringLiteral("CO-50"));

    qint64 open_cents = 0;
    for (const Json& claim : db.get_records()) {
        posting_rules::ClaimBalance b = posting_rules::claim_balance(claim, db.get_claim_postings(ClaimView(claim).id()));
        open_cents += b.open().cents();
    }
    QCOMPARE(open_cents, qint64(2000 + 17050));

    std::vector<Json> again = remittance_postings(*reading.remittance, matches, QDate(2026, 3, 16));
    WriteResult second_import = db.add_postings(again, refusal);
    QVERIFY(!second_import);
    QCOMPARE(second_import.error, QStringLiteral("already imported"));
    QCOMPARE(int(db.get_all_postings().size()), 2);
}

// A demo practice is a fair sample of what an office sends: every claim passes
// the scrub, and the command line exports them all into one file a strict
// parser accepts.
void TestEdi::seeded_practice_passes_the_scrub_and_exports_whole() {
    test_support::IsolatedHome home;
    QTemporaryDir data, settings_dir, out;
    SeedOptions options;
    options.patients = 15;
    options.claims_per_patient = 3;
    options.seed = 11;
    QVERIFY(seed_practice(data.path(), options).written.ok);
    std::vector<Json> claims = Database(data.path()).get_records();
    for (const Json& claim : claims) {
        ScrubResult scrub = validate_claim_data(scrub_values(ClaimView(claim).data().object()));
        QStringList errors;
        for (const ScrubFinding& e : scrub.errors) errors << e.field + QStringLiteral(": ") + e.message;
        QVERIFY2(errors.isEmpty(), qPrintable(ClaimView(claim).id() + QLatin1Char(' ') + errors.join(QLatin1Char('\n'))));
    }
    {
        Settings settings(settings_dir.path());
        edi_settings::write(settings, office_settings());
        QVERIFY(settings.save());
    }
    const QString file = out.filePath(QStringLiteral("practice.837"));
    QProcess cli;
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-cli"),
              {QStringLiteral("export-837"), QStringLiteral("--data"), data.path(), QStringLiteral("--settings"),
               settings_dir.path(), QStringLiteral("--out"), file, QStringLiteral("--unsent")});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).startsWith(QStringLiteral("Exported %1 claims").arg(claims.size())));
    Parsed parsed = parse_strictly(test_support::read_file(file), out.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    int clm = 0;
    for (const QJsonValue& segment : parsed.segments)
        if (segment.toObject().value(QStringLiteral("tag")).toString() == QLatin1String("CLM")) ++clm;
    QCOMPARE(clm, int(claims.size()));
}

void TestEdi::status_shows_sent_until_the_claim_settles_data() {
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("posting");  // "", "payment" (in full), "part" (part paid), "denial"
    QTest::addColumn<QString>("status");
    QTest::newRow("not sent, open") << false << "" << "Open";
    QTest::newRow("sent, open") << true << "" << "Sent";
    QTest::newRow("sent, part paid") << true << "part" << "Sent";
    QTest::newRow("sent, paid in full") << true << "payment" << "Paid";
    QTest::newRow("sent, denied") << true << "denial" << "Denied";
}

void TestEdi::status_shows_sent_until_the_claim_settles() {
    QFETCH(bool, sent);
    QFETCH(QString, posting);
    QFETCH(QString, status);
    Json claim = full_claim();
    if (sent) claim.set(record_keys::SENT_AT, QStringLiteral("2026-03-10T09:30:00"));
    std::vector<Json> postings;
    if (!posting.isEmpty()) {
        JsonObject p{{"claim_id", ClaimView(claim).id()}, {"date", "2026-03-20"}};
        p.set(QStringLiteral("type"), posting == QLatin1String("part") ? QStringLiteral("payment") : posting);
        p.set(QStringLiteral("amount"), posting == QLatin1String("part") ? 50.0 : 170.5);
        postings.push_back(Json(p));
    }
    QCOMPARE(posting_rules::claim_status(posting_rules::claim_balance(claim, postings)), status);
}

// A data folder, a settings folder with the office's edi values, and two claims of one patient.
struct BrowserFixture {
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir, files;
    Database db{data_dir.path()};
    Settings settings{settings_dir.path()};
    QString patient_id, good_id, bad_id;
    BrowserFixture() {
        edi_settings::write(settings, office_settings());
        settings.save();
        Json patient(JsonObject{{"name", "Doe, Jane"}, {"fields", Json(JsonArray())}});
        db.add_template(patient);
        patient_id = PatientView(patient).id();
        Json good = full_claim(QString());
        good.set(QStringLiteral("templateId"), patient_id);
        db.add_record(good);
        good_id = ClaimView(good).id();
        // Sent under its claim id: the two claims share everything else.
        Json bad = with_box(with_box(full_claim(QString()), "33a_npi", QStringLiteral("1234567890")),
                            "26_patient_s_account_no", QString());
        bad.set(QStringLiteral("templateId"), patient_id);
        bad.set(QStringLiteral("name"), QStringLiteral("Bad NPI visit"));
        db.add_record(bad);
        bad_id = ClaimView(bad).id();
    }
};

void TestEdi::setup_tab_saves_the_edi_keys() {
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir;
    Database db(data_dir.path());
    {
        Settings settings(settings_dir.path());
        FormSetupDialog dialog(db, settings);
        QCOMPARE(dialog.edi_usage_combo()->currentData().toString(), QStringLiteral("T"));
        dialog.edi_edit(QStringLiteral("submitter_name"))->setText(QStringLiteral("Prairie Family Medicine"));
        dialog.edi_edit(QStringLiteral("submitter_id"))->setText(QStringLiteral(" PFM001 "));
        dialog.edi_edit(QStringLiteral("payer_id"))->setText(QStringLiteral("60054"));
        dialog.edi_usage_combo()->setCurrentIndex(dialog.edi_usage_combo()->findData(QStringLiteral("P")));
        dialog.edi_control_spin()->setValue(42);
        dialog.save_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    Settings reopened(settings_dir.path());
    const EdiSettings values = edi_settings::read(reopened);
    QCOMPARE(values.submitter_name, QStringLiteral("Prairie Family Medicine"));
    QCOMPARE(values.submitter_id, QStringLiteral("PFM001"));
    QCOMPARE(values.payer_id, QStringLiteral("60054"));
    QCOMPARE(values.usage, QStringLiteral("P"));
    QCOMPARE(values.next_control_number, qint64(42));
    // Scripts read the same keys.
    QCOMPARE(reopened.get(QStringLiteral("edi"), QStringLiteral("usage")).to_string(), QStringLiteral("P"));
    FormSetupDialog again(db, reopened);
    QCOMPARE(again.edi_edit(QStringLiteral("payer_id"))->text(), QStringLiteral("60054"));
    QCOMPARE(again.edi_control_spin()->value(), 42);
}

void TestEdi::browser_export_writes_marks_sent_and_lists_refusals() {
    BrowserFixture f;
    DatabaseView view(f.db, f.settings);
    QStringList starts;
    const QString path = f.files.filePath(QStringLiteral("out.837"));
    view.choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return path;
    };
    test_support::ModalScript script;
    QString details;
    // The claim with scrub errors is named first; going on, the export refuses it.
    script.click(QStringLiteral("Export"));
    script.then([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) details = box->detailedText();
        test_support::ModalScript::click_button(modal, QStringLiteral("OK"));
    });
    view._export_patient_claims_837(f.patient_id);
    QCOMPARE(script.pending(), 0);
    QVERIFY2(script.log().value(0).contains(QStringLiteral("Bad NPI visit")), qPrintable(script.log().join('\n')));
    QVERIFY2(script.log().value(1).contains(QStringLiteral("Exported 1 claim to")), qPrintable(script.log().join('\n')));
    QVERIFY(script.log().value(1).contains(QStringLiteral("1 claim refused")));
    QVERIFY2(details.contains(QStringLiteral("Bad NPI visit")) && details.contains(QStringLiteral("not a valid NPI")),
             qPrintable(details));
    QVERIFY(test_support::read_file(path).startsWith("ISA*"));
    QVERIFY(starts.value(0).endsWith(QStringLiteral(".837")));

    // The written claim is marked as sent and shows so; the refused one stays open.
    QVERIFY(ClaimView(*f.db.get_record(f.good_id)).is_sent());
    QVERIFY(!ClaimView(*f.db.get_record(f.bad_id)).is_sent());
    view._toggle_template(f.patient_id);
    ClaimsTable* table = view.open_section()->records_table;
    QCOMPARE(table->actual_table->item(table->row_of_record(f.good_id), STATUS_COLUMN)->text(), QStringLiteral("Sent"));
    QCOMPARE(table->actual_table->item(table->row_of_record(f.bad_id), STATUS_COLUMN)->text(), QStringLiteral("Open"));

    // The next export starts in the folder of this one; a refusal of everything writes nothing and says so.
    const QString refused_path = f.files.filePath(QStringLiteral("refused.837"));
    view.choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return refused_path;
    };
    script.click(QStringLiteral("Export")).click(QStringLiteral("OK"));
    view._export_claims_837({*f.db.get_record(f.bad_id)});
    QCOMPARE(QFileInfo(starts.value(1)).absolutePath(), f.files.path());
    QVERIFY(script.log().value(3).contains(QStringLiteral("No claim exported")));
    QVERIFY(!script.log().value(3).contains(QStringLiteral("saved"), Qt::CaseInsensitive));
    QVERIFY(!QFileInfo::exists(refused_path));
}

void TestEdi::remittance_preview_confirms_and_refuses_a_repeat() {
    BrowserFixture f;
    const QString second_control = claim_837::patient_control_number(*f.db.get_record(f.bad_id));
    const QString file = f.files.filePath(QStringLiteral("remit.835"));
    QVERIFY(test_support::write_file(file, remittance_835(second_control)));
    DatabaseView view(f.db, f.settings);
    view.choose_open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return file; };

    test_support::ModalScript script;
    QStringList rows;
    int postings_while_previewing = -1;
    script.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<RemittanceDialog*>(modal);
        QVERIFY(dialog);
        postings_while_previewing = int(f.db.get_all_postings().size());
        QTableWidget* table = dialog->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < RemittanceDialog::ColumnCount; ++column) cells << table->item(row, column)->text();
            rows << cells.join(QLatin1Char('|'));
        }
        dialog->confirm_button()->click();
    }).click(QStringLiteral("OK"));
    view._import_remittance_835();
    QCOMPARE(script.pending(), 0);
    QCOMPARE(postings_while_previewing, 0);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0], QStringLiteral("Doe office visit (ACCT-0098)|$170.50|$95.50|$20.00|CO-45 $55.00; PR-3 $20.00|paid"));
    QVERIFY2(rows[1].endsWith(QStringLiteral("|$170.50|$0.00|$0.00|CO-50 $170.50|denied")), qPrintable(rows[1]));
    QVERIFY(script.log().value(1).contains(QStringLiteral("Posted 2 entries")));
    QCOMPARE(int(f.db.get_all_postings().size()), 2);

    // The same advice again is refused before any preview, and nothing more is stored.
    script.click(QStringLiteral("OK"));
    view._import_remittance_835();
    QVERIFY2(script.log().value(2).contains(QStringLiteral("already imported")), qPrintable(script.log().join('\n')));
    QCOMPARE(int(f.db.get_all_postings().size()), 2);
}

QTEST_MAIN(TestEdi)
#include "test_edi.moc"
