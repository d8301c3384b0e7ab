// Electronic claims: the 837P written for stored claims (checked by a strict
// X12 parser and against the form box by box), the pre-submission check, the
// control numbers, and an 835 for the exported claims posted exactly once.
#include "claim_fixture.h"
#include "test_support.h"

#include "billing/posting_rules.h"
#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "edi/acknowledgement.h"
#include "edi/claim_837.h"
#include "edi/edi_export.h"
#include "edi/edi_settings.h"
#include "edi/remittance_835.h"
#include "edi/x12.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "ui_logic/going_out.h"
#include "ui_logic/records_browser_rules.h"
#include "widgets/database_view.h"
#include "widgets/edi_dialogs.h"
#include "widgets/form_setup_dialog.h"
#include "widgets/payer_list_editor.h"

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

// Values shared by nearly all the export tests. Usage and the next control number are left at
// their defaults, which other tests rely on: ISA15 comes out as T, and the first number reserved
// from these settings is 1.
EdiSettings office_settings() {
    EdiSettings s;
    s.submitter_name = QStringLiteral("Prairie Family Medicine");
    s.submitter_id = QStringLiteral("PFM001");
    // Kept with its punctuation on purpose: the crosswalk expects PER04 as the bare digits
    // 2175550100.
    s.submitter_contact_phone = QStringLiteral("(217) 555-0100");
    s.receiver_name = QStringLiteral("Clearing House");
    s.receiver_id = QStringLiteral("CLEAR01");
    s.payer_id = QStringLiteral("99999");  // only for a claim that names no payer
    // The entries read name, payer id, street, city line, filing indicator, filing limit in days.
    // Prairie Health is the one with a limit (90), Blue Cross the one with its own address and the
    // indicator BL; the tests on filing limits, payer addresses and SBR09 depend on these
    // differences.
    s.payers = {PayerEntry{QStringLiteral("Prairie Health"), QStringLiteral("60054"), {}, {}, {}, 90},
                PayerEntry{QStringLiteral("Blue Cross of Illinois"), QStringLiteral("00621"), QStringLiteral("PO Box 805107"),
                           QStringLiteral("Chicago IL 60680-4112"), QStringLiteral("BL"), {}},
                PayerEntry{QStringLiteral("Cigna"), QStringLiteral("62308"), {}, {}, {}, {}},
                PayerEntry{QStringLiteral("Heartland Mutual"), QStringLiteral("HM123"), {}, {}, QStringLiteral("CI"), {}}};
    return s;
}

// The shared filled claim with every box the 837P carries beyond it.
Json full_claim(const QString& id = QStringLiteral("record_0000000001a")) {
    // Starts from the fixture's boxes and lays the rows below over them, so a suffix listed here
    // wins over the fixture's value. With an empty id the tests read the id from the same claim
    // after add_record.
    JsonObject data = claim_fixture::filled_claim();
    // Several values are chosen so that a conversion shows in the file: box 19 holds the
    // delimiters * and ~, the ZIP codes have hyphens, the outside lab charge is split into 40 and
    // 25 (PS1 then has 40.25), and dates have the blanks of the form's date boxes.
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
        {"32_service_facility_location_information_line1", "Prairie Outpatient Lab"},
        {"32_service_facility_location_information_line2", "12 Elm St"},
        {"32_service_facility_location_information_line3", "Springfield IL 62704-3301"},
        {"33_billing_provider_info_line3", "Springfield IL 62704-1234"},
        {"9_other_insureds_name", "Doe, John"},
        {"9a_other_insureds_policy_or_group_number", "AD-5512"},
        {"9d_other_insurance_plan_name_or_program_name", "Acme Dental"},
        {"32a_npi", "1245319599"},
        {"33_billing_provider_phone_area_code", "217"},
        {"33_billing_provider_phone_number", "555-0100"},
    };
    // The table holds suffixes; live() gives the key under which the form stores the box, so a
    // change of the form's key prefix does not touch the table.
    for (const auto& row : extra) data.set(live(row[0]), QString::fromUtf8(row[1]));
    // The shape of a stored record: id and name beside the boxes, which sit one level down under
    // "data".
    JsonObject claim;
    claim.set(QStringLiteral("id"), id);
    claim.set(QStringLiteral("name"), QStringLiteral("Doe office visit"));
    claim.set(QStringLiteral("data"), data);
    return Json(claim);
}

// A box by its live id suffix, or a logical key ("_14_qualifier") as it is.
Json with_box(Json claim, const char* suffix, const QString& value) {
    // The claim comes in by value, so the caller's claim stays as it was and calls can be nested.
    // The changed boxes are a local object and have to be put back with set, or the change would
    // be lost.
    JsonObject data = claim["data"].object();
    // A leading underscore marks a logical key that is stored under its own name: "_14_qualifier"
    // is used unchanged, while "33a_npi" goes through live() first.
    data.set(suffix[0] == '_' ? QString::fromLatin1(suffix) : live(suffix), value);
    claim.set(QStringLiteral("data"), Json(data));
    return claim;
}

// A fixed clock keeps ages and file bytes the same on any day. Measured from 03/10/26, a service
// on 11/01/25 is 129 days old and one on 01/09/26 is 60 days old, which is what the filing limit
// rows count on.
const QDateTime EXPORT_TIME(QDate(2026, 3, 10), QTime(9, 30));

// The claim with its services `days` before today, for the exports that run on the real
// clock (the fixture's own dates would in time pass the payers' filing limit).
Json recent(Json claim, int days = 10) {
    // The date is written as 03/02/26 with slashes, unlike the blanks of the form's own date
    // boxes, so the exports that use it also go through the slashed form.
    const QString date = QDate::currentDate().addDays(-days).toString(QStringLiteral("MM/dd/yy"));
    for (const char* box : {"24a_1_dates_of_service_from_mm_dd_yy", "24a_2_dates_of_service_from_mm_dd_yy",
                            "24a_2_dates_of_service_to_mm_dd_yy"})
        claim = with_box(claim, box, date);
    return claim;
}

// Result of parse_strictly, with three outcomes in one field: an empty error means the segments
// are valid, the word SKIP means node was not found, and other text is the reason for a failure.
// Callers have to test for SKIP before they verify that the error is empty.
struct Parsed {
    QString error;  // empty when parsed
    QJsonArray segments;
};

// The strict parse of a file by the test harness; skips only when node is missing.
Parsed parse_strictly(const QByteArray& content, const QString& folder) {
    Parsed parsed;
    // Some Linux distributions install the program as nodejs, so that name is tried second.
    QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) node = QStandardPaths::findExecutable(QStringLiteral("nodejs"));
    if (node.isEmpty()) {
        // The skip is handed back as a marker because QSKIP leaves just the function it stands in;
        // called here, it would not end the test that asked for the parse.
        parsed.error = QStringLiteral("SKIP");
        return parsed;
    }
    // A missing parser package is an error and not a skip: where node exists the strict check is
    // expected to run, and a half-prepared checkout must not pass quietly. The source folder comes
    // from the environment, as the test binary may run from elsewhere.
    QString harness = qEnvironmentVariable("TESSALY_TEST_SOURCE") + QStringLiteral("/tests/x12");
    if (!QFileInfo::exists(harness + QStringLiteral("/node_modules/node-x12"))) {
        parsed.error = QStringLiteral("node-x12 is not installed: run npm ci in %1 (scripts/test.sh does)").arg(harness);
        return parsed;
    }
    // The file name is fixed, so a second parse in the same folder replaces the first file.
    // Callers pass a temporary folder of their own.
    QString file = folder + QStringLiteral("/claims.837");
    test_support::write_file(file, content);
    QProcess process;
    // Program and arguments are passed separately, without a shell, so blanks in a path need no
    // quoting.
    process.start(node, {harness + QStringLiteral("/parse_strict.js"), file});
    process.waitForFinished(60000);
    // The script reports a rejected file by its exit code and explains it on standard error; that
    // text becomes the test's failure message.
    if (process.exitCode() != 0) {
        parsed.error = QString::fromUtf8(process.readAllStandardError());
        return parsed;
    }
    // The script prints a JSON array with one object per segment, holding "tag" and "elements";
    // element() and the loops in the tests read these two keys.
    parsed.segments = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return parsed;
}

// Element n (1-based) of the first segment with this tag whose element `at` is `qualifier`, after `from`.
QString element(const QJsonArray& segments, const QString& tag, int at, const QString& qualifier, int n, int from = 0) {
    // Scans in file order and stops at the first match, so a row without a qualifier (at 0) reads
    // the first segment with that tag. For NM1, at 1, IL and n 9 it finds the first NM1 whose
    // element 1 is IL and returns its element 9, the subscriber id.
    for (int i = from; i < segments.size(); ++i) {
        QJsonObject s = segments.at(i).toObject();
        // A segment with another tag is turned into an empty array, so the one test below passes
        // over both other tags and segments without elements.
        QJsonArray e = s.value(QStringLiteral("tag")).toString() == tag ? s.value(QStringLiteral("elements")).toArray() : QJsonArray();
        if (e.isEmpty()) continue;
        if (at > 0 && e.at(at - 1).toString() != qualifier) continue;
        // X12 drops trailing empty elements, so a segment that is too short reads as an empty
        // string. This keeps "element empty" apart from "segment absent", which gives the marker
        // below.
        return n - 1 < e.size() ? e.at(n - 1).toString() : QString();
    }
    // Rows that prove a segment is absent compare with this text, for example "<no NM1 77>" when
    // no service facility is sent. The marker can not be mistaken for an element's value.
    return QStringLiteral("<no %1 %2>").arg(tag, qualifier);
}

// An 835 for the two claims of a test: the first (control ACCT-0098) paid with
// a contractual write-off and a copay, the second (its control given) denied.
QByteArray remittance_835(const QString& second_control) {
    // ISA has fixed widths, hence the blanks that fill up the ids. A reader learns the separators
    // from it: the character after ISA, the component separator before the end, and the terminator
    // itself.
    const QByteArray isa = "ISA*00*          *00*          *ZZ*PAYER          *ZZ*PFM001         *260315*1200*^*00501*000000077*0*T*:~";
    // The amounts balance as an 835 must: 170.50 charged less 55 (CO-45) and 20 (PR-3) gives the
    // 95.50 paid, the second claim's 170.50 is denied in full, and BPR02 equals the sum of the two
    // payments. SE counts 15 segments with ST and SE included, so a segment added here needs a new
    // count.
    const QByteArray body = "GS*HP*PAYER*PFM001*20260315*1200*77*X*005010X221A1~ST*835*0001~"
                      "BPR*I*95.50*C*ACH*CCP*01*999999999*DA*123456*1512345678**01*999988880*DA*98765*20260315~"
                      "TRN*1*EFT778812*1512345678~N1*PR*PRAIRIE HEALTH~N1*PE*PRAIRIE FAMILY MEDICINE*XX*1245319599~"
                      "LX*1~CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1~CAS*CO*45*55~CAS*PR*3*20~NM1*QC*1*DOE*JANE~DTM*232*20260302~"
                      "CLP*" + second_control.toLatin1() + "*4*170.5*0**12*CLM2~CAS*CO*50*170.5~NM1*QC*1*DOE*JANE~"
                      "SE*15*0001~GE*1*77~IEA*1*000000077~";
    return isa + body;
}


// An interchange around the given transactions (each its body segments without
// ST and SE), with every count and control number right.
QByteArray interchange(const QList<QStringList>& transactions, const char* functional = "HP", const char* set = "835") {
    // Segments are collected without terminators; the join at the end adds them, so a body passed
    // in must not end its segments with a tilde.
    QStringList out;
    out << QStringLiteral("ISA*00*          *00*          *ZZ*PAYER          *ZZ*PFM001         *260315*1200*^*00501*000000077*0*T*:");
    // The functional code and the transaction set have to fit each other: HP with 835, FA with 999
    // and HN with 277 are the pairs used by the tests.
    out << QStringLiteral("GS*%1*PAYER*PFM001*20260315*1200*77*X*005010X221A1").arg(QLatin1String(functional));
    int n = 0;
    for (const QStringList& body : transactions) {
        // Control numbers restart at 0001 for each file and are four digits wide. Tests that
        // damage a file look for this exact form, such as "SE*10*0001".
        const QString control = QStringLiteral("%1").arg(++n, 4, 10, QLatin1Char('0'));
        out << QStringLiteral("ST*%1*%2").arg(QLatin1String(set), control);
        out << body;
        // The body has neither ST nor SE, and SE01 counts both, hence the plus 2: five header
        // segments and three claim segments make a body of 8 and a count of 10.
        out << QStringLiteral("SE*%1*%2").arg(body.size() + 2).arg(control);
    }
    // GE carries the number of transactions and repeats the 77 of GS06; IEA carries one group and
    // repeats the control number of the ISA. A reader compares these pairs.
    out << QStringLiteral("GE*%1*77").arg(transactions.size()) << QStringLiteral("IEA*1*000000077");
    // The join puts terminators between the segments, and the last one is added by hand so that
    // IEA is closed as well.
    return (out.join(QLatin1Char('~')) + QLatin1Char('~')).toLatin1();
}

// The body of one 835 transaction: payment header, trace, payer, then the claim segments.
QStringList remit(const QString& trace, const QString& deposit, const QStringList& claims, const QString& payer = "PRAIRIE HEALTH") {
    // The deposit becomes BPR02 and has to agree with the CLP payments less the provider
    // adjustments, or the reader refuses the file. With one claim paid 95.5 and a PLB of 10 the
    // right deposit is 85.5.
    QStringList body = {QStringLiteral("BPR*I*%1*C*ACH*CCP*01*999999999*DA*123456*1512345678**01*999988880*DA*98765*20260315").arg(deposit),
                        QStringLiteral("TRN*1*%1*1512345678").arg(trace), QStringLiteral("N1*PR*%1").arg(payer),
                        QStringLiteral("N1*PE*PRAIRIE FAMILY MEDICINE*XX*1245319599"), QStringLiteral("LX*1")};
    // The claim segments follow LX, so a caller's list begins with a CLP; a PLB may close the
    // list.
    return body + claims;
}

// Posts the primary payer's remittance of ACCT-0098 (two lines, CO and PR adjustments) the secondary exports read.
bool post_primary_remittance(Database& db) {
    // The adjustments stand under their SVC and so belong to a line: 125 - 25 - 20 = 80 and 45.5 -
    // 30 = 15.5, together the 95.5 of the CLP. REF*6R gives the line number that ties each payment
    // to its service line.
    const QByteArray primary = interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"), {
        QStringLiteral("CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1"), QStringLiteral("NM1*QC*1*DOE*JANE"),
        QStringLiteral("SVC*HC:99213:25*125*80**1"), QStringLiteral("DTM*472*20260302"), QStringLiteral("CAS*CO*45*25"),
        QStringLiteral("CAS*PR*3*20"), QStringLiteral("REF*6R*1"),
        QStringLiteral("SVC*HC:83036*45.5*15.5**1"), QStringLiteral("DTM*472*20260302"), QStringLiteral("CAS*CO*45*30"),
        QStringLiteral("REF*6R*2")})});
    edi_export::RemittancePreview preview = edi_export::preview_remittance(db, primary);
    // The caller sees just a false, so the reason is printed here before returning.
    if (!preview.ok()) {
        qWarning("%s", qPrintable(preview.error));
        return false;
    }
    // The null pointer says that the number of postings is not wanted. The date is the day of
    // posting; the adjudication date in the secondary claim comes out as 20260315, the date in the
    // BPR segment, not as this one.
    return bool(edi_export::post_remittance(db, preview, nullptr, QDate(2026, 3, 20)));
}

// A data folder with the full claim (ACCT-0098, $170.50, Jane Doe on 03/02/26) and the office settings.
struct RemitFixture {
    // Members are built in the order they are declared and destroyed in reverse: the isolated home
    // exists before the database opens and outlives it. Keep it first.
    test_support::IsolatedHome home;
    QTemporaryDir data_dir;
    // Opens on the temporary folder's path, so it has to stay declared after data_dir.
    Database db{data_dir.path()};
    QString claim_id;
    RemitFixture() {
        // Stored with an empty id; the id is read from the same object after add_record, so the
        // last two steps of this constructor can not be swapped.
        Json claim = full_claim(QString());
        // With the sent mark a claim that is still open shows "Sent" and not "Open"; the expected
        // statuses of the remittance shapes depend on it.
        claim.set(record_keys::SENT_AT, QStringLiteral("2026-03-10T09:30:00"));
        db.add_record(claim);
        claim_id = ClaimView(claim).id();
    }
    Money open() {
        // Both the claim and its postings are read from the store again, so the balance reflects
        // what was saved and not what a test still holds in memory.
        return posting_rules::claim_balance(*db.get_record(claim_id), db.get_claim_postings(claim_id)).open();
    }
    // Raw bytes, so that a test can prove a refused file did not touch the stored postings, not
    // even by rewriting them with the same content.
    QByteArray postings_file() { return test_support::read_file(data_dir.filePath(QStringLiteral("postings.json"))); }
    // Previews and posts; the error when refused.
    QString import(const QByteArray& content, int* posted = nullptr) {
        edi_export::RemittancePreview preview = edi_export::preview_remittance(db, content);
        // A refusal at reading or matching ends here, before anything is posted. An empty result
        // means success, so tests compare with QString().
        if (!preview.ok()) return preview.error;
        WriteResult written = edi_export::post_remittance(db, preview, posted, QDate(2026, 3, 20));
        return written ? QString() : written.error;
    }
};
}  // namespace

// Qt Test runs each private slot by itself; a slot ending in _data fills the table for the slot of
// the same name, which then runs once per row. Tests that store something open their own temporary
// folders, so the order of the slots does not matter.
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
    void export_checks_the_payers_filing_limit_data();
    void export_checks_the_payers_filing_limit();
    void control_numbers_increase_and_are_stored();
    void remittance_posts_exactly_once();
    void seeded_practice_passes_the_scrub_and_exports_whole();
    void status_shows_sent_until_the_claim_settles_data();
    void status_shows_sent_until_the_claim_settles();
    void setup_tab_saves_the_edi_keys();
    void browser_export_writes_marks_sent_and_lists_refusals();
    void remittance_preview_confirms_and_refuses_a_repeat();
    void export_follows_the_guide_rules_data();
    void export_follows_the_guide_rules();
    void each_claim_goes_to_its_own_payer();
    void control_numbers_are_unique_and_come_back();
    void secondary_claim_carries_the_primary_adjudication();
    void export_file_keeps_its_bytes_data();
    void export_file_keeps_its_bytes();
    void remittance_shapes_post_to_the_cent_data();
    void remittance_shapes_post_to_the_cent();
    void malformed_remittances_store_nothing_data();
    void malformed_remittances_store_nothing();
    void transactions_have_their_own_payer_trace_and_repeat_check();
    void templates_never_receive_a_posting_data();
    void templates_never_receive_a_posting();
    void acknowledgements_set_the_claim_status();
    void settings_with_delimiters_are_refused();
    void payer_list_is_edited_and_offered_from_claims();
};

// The value -1 stands for "refused", which works because no row expects minus one cent. Amounts
// with a comma or a dollar sign must be refused and not repaired: X12 allows neither, and dropping
// them could hide a damaged file.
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
    // A refused text gives no value and is mapped to -1, so one comparison serves good and bad
    // rows.
    QCOMPARE(read ? read->cents() : qint64(-1), cents);
    // Compares cents after the round trip and not the text, because one amount can be written in
    // several ways: 45.5 and 45.50 both give 4550. Refused texts have nothing to write back.
    if (read) QCOMPARE(x12::read_amount(x12::amount(*read))->cents(), cents);
}

// The last row shows how compatibility characters are split first: the half sign becomes 1, a
// fraction slash and 2, the slash is not ASCII and is dropped, and 12 remains; the numero sign
// becomes NO. Delimiters are removed without a blank in their place, so A*B gives AB.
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

// An NPI carries a Luhn check digit computed with the prefix 80840, which adds 24. For 123456789
// the doubled and plain digits sum to 43, plus 24 is 67, and 3 brings it to 70; so 1234567893 is
// valid and 1234567890 is not. Wrong length and letters fail as well.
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

// Each row names one element of the file: the segment's tag, where its qualifier stands (0 for
// none), the qualifier, the element's number and its expected text. A new box needs a value in
// full_claim and a row here, but no new test code.
void TestEdi::full_claim_crosswalks_every_box_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("qualifier_at");
    QTest::addColumn<QString>("qualifier");
    QTest::addColumn<int>("element");
    QTest::addColumn<QString>("expected");
    // Puts the row's name first and passes the rest in the order of the columns above; a changed
    // column order has to be followed here.
    auto row = [](const char* name, const char* tag, int at, const char* qualifier, int n, const char* expected) {
        QTest::newRow(name) << tag << at << qualifier << n << expected;
    };
    row("header: usage", "ISA", 0, "", 15, "T");
    // The parser gives ISA13 as a number, without its leading zeros. The padded form is checked on
    // the raw bytes in the test itself.
    row("header: interchange control (read as a number)", "ISA", 0, "", 13, "42");
    row("header: version", "GS", 0, "", 8, "005010X222A1");
    row("1000A submitter id", "NM1", 1, "41", 9, "PFM001");
    row("1000A contact phone", "PER", 0, "", 4, "2175550100");
    row("1000B receiver id", "NM1", 1, "40", 9, "CLEAR01");
    // Takes the first SBR in the file, the one of the claim's own payer. The claim names another
    // insurer in box 9d but leaves 11d unmarked.
    row("box 1 filing indicator", "SBR", 0, "", 9, "CI");
    row("box 1a subscriber id", "NM1", 1, "IL", 9, "XYZ123456789");
    row("box 2 patient last", "NM1", 1, "IL", 3, "DOE");
    row("box 2 patient first", "NM1", 1, "IL", 4, "JANE");
    row("box 3 birth date", "DMG", 0, "", 2, "19800412");
    row("box 3 sex", "DMG", 0, "", 3, "F");
    row("box 5 street", "N3", 0, "", 1, "400 OAK AVE");  // billing provider's N3 comes first
    row("box 6 relationship self", "SBR", 0, "", 2, "18");
    row("box 11 group", "SBR", 0, "", 3, "GRP-4410");
    // The cause and the state share one composite element: AA for the auto accident, two empty
    // components, then the state in fourth place.
    row("box 10b accident state", "CLM", 0, "", 11, "AA:::IL");
    row("box 14 onset", "DTP", 1, "431", 3, "20260220");
    row("box 16 from", "DTP", 1, "360", 3, "20260221");
    row("box 16 to", "DTP", 1, "361", 3, "20260228");
    row("box 17 referring", "NM1", 1, "DN", 3, "JONES");
    row("box 17b referring npi", "NM1", 1, "DN", 9, "1234567893");
    row("box 18 admission", "DTP", 1, "435", 3, "20260222");
    row("box 18 discharge", "DTP", 1, "096", 3, "20260224");
    row("box 19 note, delimiters removed", "NTE", 1, "ADD", 2, "CALL BEFORE BILLING");
    // The outside lab is identified by the NPI in box 32a, so box 20 depends on the service
    // facility being filled in.
    row("box 20 outside lab: the lab (box 32a)", "PS1", 0, "", 1, "1245319599");
    row("box 20 outside lab charges", "PS1", 0, "", 2, "40.25");
    // The first diagnosis gets the qualifier of the principal one (ABK), the following ones ABF,
    // and the dot is dropped: E11.9 becomes E119.
    row("box 21 first code without dot", "HI", 0, "", 1, "ABK:E119");
    row("box 21 second code", "HI", 0, "", 2, "ABF:I10");
    // Place of service, the code B and the frequency in one element; the 7 comes from box 22 and
    // marks a replacement, which is why the row below expects the original reference.
    row("box 22 frequency", "CLM", 0, "", 5, "11:B:7");
    row("box 22 original reference", "REF", 1, "F8", 2, "ORIG778");
    row("box 23 prior authorisation", "REF", 1, "G1", 2, "PA-5521");
    row("box 24 line 1 procedure", "SV1", 0, "", 1, "HC:99213:25");
    row("box 24 line 1 charge", "SV1", 0, "", 2, "125");
    // The pointers go out as numbers, the places of the codes in the HI segment.
    row("box 24 line 1 pointers", "SV1", 0, "", 7, "1:2");
    row("box 24 line 1 date", "DTP", 1, "472", 3, "20260302");
    row("box 24j rendering", "NM1", 1, "82", 9, "1234567893");
    row("box 25 tax id", "REF", 1, "EI", 2, "371234567");
    row("box 26 control number", "CLM", 0, "", 1, "ACCT-0098");
    row("box 27 assignment", "CLM", 0, "", 7, "A");
    // The total is written without a trailing zero and equals the two lines, 125 and 45.5; a
    // different sum would refuse the claim.
    row("box 28 total", "CLM", 0, "", 2, "170.5");
    row("box 12 release", "CLM", 0, "", 9, "Y");
    row("box 13 benefits", "CLM", 0, "", 8, "Y");
    row("box 31 signed", "CLM", 0, "", 6, "Y");
    row("box 31 rendering name", "NM1", 1, "82", 3, "SMITH");
    row("box 32 facility", "NM1", 1, "77", 3, "PRAIRIE OUTPATIENT LAB");
    row("box 32a facility npi", "NM1", 1, "77", 9, "1245319599");
    row("box 33 billing name", "NM1", 1, "85", 3, "PRAIRIE FAMILY MEDICINE");
    // City, state and ZIP come from one typed line, "Springfield IL 62704-1234"; the hyphen is
    // dropped and nine digits remain.
    row("box 33 billing city line, zip+4", "N4", 0, "", 3, "627041234");
    // Box 14 serves twice here: as the onset (431) above and, because box 10b reports an accident,
    // as the accident's date (439).
    row("box 10b accident date", "DTP", 1, "439", 3, "20260220");
    row("box 33 phone", "PER", 1, "IC", 4, "2175550100");
    row("box 33a billing npi", "NM1", 1, "85", 9, "1245319599");
    row("box 33b taxonomy", "PRV", 1, "BI", 3, "207Q00000X");
    row("carrier block payer", "NM1", 1, "PR", 3, "PRAIRIE HEALTH");
    // Found by the payer's name from box 34 in the office's list. The default id 99999 would mean
    // that the lookup by name had failed.
    row("payer id from the payer list", "NM1", 1, "PR", 9, "60054");
}

void TestEdi::full_claim_crosswalks_every_box() {
    QFETCH(QString, tag);
    QFETCH(int, qualifier_at);
    QFETCH(QString, qualifier);
    QFETCH(int, element);
    QFETCH(QString, expected);
    // The folder, the export and the parse are static: the first row writes and parses the file,
    // and the other rows read the same result. This starts node once instead of once per row, and
    // is sound because no row changes the claim.
    static QTemporaryDir folder;
    static claim_837::Export exported =
        claim_837::write_interchange({full_claim()}, office_settings(), 42, EXPORT_TIME);
    // One refusal would leave the file without its claim and make the rows fail for the wrong
    // reason, so it is reported first with its text.
    QVERIFY2(exported.refused.empty(), qPrintable(claim_837::refusal_text(exported.refused)));
    // The fixed-width header: 106 characters with the zero-padded control number.
    QCOMPARE(exported.content.indexOf('~'), 105);
    // Position 89 is the separator before ISA13. The 17 characters from there reach to position
    // 105, the terminator, and show the 42 padded to nine digits.
    QCOMPARE(exported.content.mid(89, 17), QByteArray("*000000042*0*T*:~"));
    static Parsed parsed = parse_strictly(exported.content, folder.path());
    // A failure of the parse is kept in the static result too, so it is reported under each row
    // and not just under the first.
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    // The local variable "element" hides the function of that name, hence the leading colons.
    QCOMPARE(::element(parsed.segments, tag, qualifier_at, qualifier, element), expected);
}

// Each row spoils one box of a claim that is otherwise accepted, so the reason it expects can be
// traced to that box.
void TestEdi::refuses_claims_with_reasons_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("billing NPI check digit") << "33a_npi" << "1234567890" << "not a valid NPI";
    QTest::newRow("tax id short") << "25_federal_tax_id_number_ssn_ein" << "12-345" << "nine digits";
    QTest::newRow("no subscriber") << "1a_insureds_id" << "" << "subscriber has no id";
    // The cents go from 50 to 00, so box 28 says 170.00 while the lines add up to 170.50.
    QTest::newRow("total not the lines") << "28_total_charges_cents" << "00" << "not the sum of the lines";
    QTest::newRow("pointer to empty diagnosis") << "24e_2_diagnosis_pointer" << "C" << "points to an empty diagnosis";
    QTest::newRow("outside lab charges not an amount") << "20_outside_lab_charges_dollars" << "forty" << "Box 20";
    // The value has 21 characters, one more than a control number may have.
    QTest::newRow("control number too long") << "26_patient_s_account_no" << "ACCOUNT-0000000000001" << "longer than 20";
    QTest::newRow("billing ZIP of five digits") << "33_billing_provider_info_line3" << "Springfield IL 62704" << "nine digits (ZIP+4";
    QTest::newRow("facility without address") << "32_service_facility_location_information_line2" << "" << "Box 32: the service facility needs";
    QTest::newRow("facility ZIP of five digits") << "32_service_facility_location_information_line3" << "Springfield IL 62704"
                                                 << "Box 32: the service facility's ZIP code";
    // The full claim already has an original reference, so it is the code 5 itself that is refused
    // here and not a missing number.
    QTest::newRow("frequency 5") << "22_medicaid_resubmission_code" << "5" << "must be 7 (replacement) or 8";
    // Needed because the full claim is sent with frequency 7; a first claim has no earlier one to
    // refer to.
    QTest::newRow("replacement without reference") << "22_medicaid_resubmission_original_ref_number" << ""
                                                   << "needs the payer's original reference";
    QTest::newRow("auto accident without state") << "10_place_state" << "" << "needs the state";
    QTest::newRow("accident without date")
        << "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy" << "" << "an accident needs its date";
    // The default payer id does not step in here: the claim names a payer, and sending it under
    // the id of another would misdirect it.
    QTest::newRow("payer not in the list") << "34_mailing_address_1" << "AETNA" << "no payer id for AETNA";
    QTest::newRow("box 14 qualifier") << "_14_qualifier" << "439" << "Box 14: the qualifier must be 431 or 484";
    // Acme Dental is in box 9d of the full claim all along but is not looked up until box 11d is
    // marked Yes; that is why the unchanged claim passes.
    QTest::newRow("other coverage whose payer has no id") << "11d_is_there_another_health_benefit_plan_yes_4" << "X"
                                                          << "Box 11d is Yes: There is no payer id for ACME DENTAL";
}

void TestEdi::refuses_claims_with_reasons() {
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    // Has an id of its own, so the results can tell it from the good claim that goes into the same
    // file.
    Json bad = with_box(full_claim(QStringLiteral("record_bad")), box.toLatin1().constData(), value);
    claim_837::Export result = claim_837::write_interchange({full_claim(), bad}, office_settings(), 7, EXPORT_TIME);
    // The good claim is still written: a refusal takes out one claim and not the file.
    QCOMPARE(result.written_ids, QStringList{QStringLiteral("record_0000000001a")});
    QCOMPARE(int(result.refused.size()), 1);
    QCOMPARE(result.refused.front().claim_id, QStringLiteral("record_bad"));
    // Looks for the reason among all that were given, since one wrong box may cause more than one.
    QVERIFY2(result.refused.front().reasons.join(QLatin1Char('\n')).contains(reason),
             qPrintable(result.refused.front().reasons.join(QLatin1Char('\n'))));

    // With one setting emptied, the same two claims show how a fault in the settings differs from
    // a fault in a claim.
    EdiSettings no_phone = office_settings();
    no_phone.submitter_contact_phone.clear();
    // Incomplete settings stop the whole file and are said once, not under every claim.
    claim_837::Export none = claim_837::write_interchange({full_claim(), bad}, no_phone, 7, EXPORT_TIME);
    QVERIFY(none.content.isEmpty());
    QVERIFY(none.written_ids.isEmpty());
    // The good claim is not listed as refused although nothing was written, because the fault lies
    // in the settings; the bad claim still gets its own reasons.
    QCOMPARE(int(none.refused.size()), 1);
    QCOMPARE(none.refused.front().claim_id, QStringLiteral("record_bad"));
    const QString text = claim_837::refusal_text(none);
    // The message must appear a single time for the whole file, however many claims were passed
    // in.
    QCOMPARE(text.count(QStringLiteral("submitter contact phone")), 1);
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY(claim_837::summary_line(none, QStringLiteral("out.837"), 7).contains(QStringLiteral("settings are incomplete")));
}

// The export refuses what the window's scrub flags with the same settings: a
// service past its payer's own limit (Prairie Health: 90 days), though within
// the common 365, and nothing for a payer whose entry sets no limit.
void TestEdi::export_checks_the_payers_filing_limit_data() {
    // The ages are counted to EXPORT_TIME. From 11/01/25 it is 129 days, past Prairie Health's 90
    // but inside 365; from 01/09/26 it is 60 days. The third row repeats the old date with a payer
    // whose entry has no limit.
    QTest::addColumn<QString>("payer");
    QTest::addColumn<QString>("service_date");
    QTest::addColumn<QString>("refusal");  // empty: written
    QTest::newRow("129 days, 90-day payer") << "Prairie Health" << "   11     01     25" << "past the payer's 90-day filing limit";
    QTest::newRow("60 days, 90-day payer") << "Prairie Health" << "   01     09     26" << "";
    QTest::newRow("129 days, payer without a limit") << "Cigna" << "   11     01     25" << "";
}

void TestEdi::export_checks_the_payers_filing_limit() {
    QFETCH(QString, payer);
    QFETCH(QString, service_date);
    QFETCH(QString, refusal);
    // Box 14's date moves with the service so that only the age of the service is at stake.
    Json claim = with_box(with_box(with_box(full_claim(), "header_carrier_name", payer), "24a_1_dates_of_service_from_mm_dd_yy",
                                   service_date),
                          "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy", service_date);
    claim = with_box(with_box(claim, "24a_2_dates_of_service_from_mm_dd_yy", service_date), "24a_2_dates_of_service_to_mm_dd_yy",
                     service_date);
    // The payer is now named in the carrier block, so the block gets an address too: Cigna has
    // none in the list, and rows that expect the claim to be written accept no reason at all.
    claim = with_box(with_box(claim, "31_date", service_date), "header_carrier_address", QStringLiteral("PO Box 900"));
    claim = with_box(claim, "header_carrier_city_state_zip", QStringLiteral("Peoria IL 61601"));
    claim_837::Export result = claim_837::write_interchange({claim}, office_settings(), 7, EXPORT_TIME);
    const QString reasons = result.refused.empty() ? QString() : result.refused.front().reasons.join(QLatin1Char('\n'));
    // The claim must be written exactly when the row names no refusal.
    QCOMPARE(result.written_ids.isEmpty(), !refusal.isEmpty());
    if (!refusal.isEmpty()) QVERIFY2(reasons.contains(refusal), qPrintable(reasons));
    else QVERIFY2(reasons.isEmpty(), qPrintable(reasons));

    test_support::IsolatedHome home;
    QTemporaryDir settings_dir;
    Settings settings(settings_dir.path());
    edi_settings::write(settings, office_settings());
    // Runs the check used by the window on the same boxes, settings and time. Both ways have to
    // agree, or a claim shown as clean could be refused on export.
    const ScrubResult window = scrub_in_practice(scrub_values(claim["data"].object()), &settings, nullptr, QString(), QString(),
                                                 EXPORT_TIME);
    QStringList window_errors;
    for (const ScrubFinding& e : window.errors) window_errors << e.message;
    // Looks just for the filing limit, in both directions: present when the export refused, absent
    // when it did not. Other findings of the window are not the subject here.
    QCOMPARE(window_errors.join(QLatin1Char('\n')).contains(QStringLiteral("filing limit")), !refusal.isEmpty());
}

// Two files must not share a control number, even when the program ends between them, so the
// number has to be on disk as soon as it is handed out.
void TestEdi::control_numbers_increase_and_are_stored() {
    QTemporaryDir folder;
    {
        Settings settings(folder.path());
        edi_settings::write(settings, office_settings());
        QVERIFY(settings.save());
        // A failed reservation reads as 0 and can not be taken for a number. The test does not
        // call save() after this point, so the 3 read below shows that the reservation itself
        // stored the next number.
        QCOMPARE(edi_settings::reserve_control_number(settings).value_or(0), qint64(1));
        QCOMPARE(edi_settings::reserve_control_number(settings).value_or(0), qint64(2));
    }
    // The first Settings object is gone by now; these values come from the file.
    Settings reopened(folder.path());
    QCOMPARE(edi_settings::read(reopened).next_control_number, qint64(3));
    QCOMPARE(edi_settings::read(reopened).payer_id, QStringLiteral("99999"));
    // The payers are a nested list and could be lost on their own, so their number and one
    // optional field are checked beside the simple values.
    QCOMPARE(int(edi_settings::read(reopened).payers.size()), 4);
    QCOMPARE(edi_settings::read(reopened).payers.front().timely_filing_days.value_or(0), 90);
}

// An 835 for two exported claims: one paid with a contractual write-off and a
// copay, one denied; the A/R afterwards is the copay plus the denied charge.
void TestEdi::remittance_posts_exactly_once() {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    Database db(data.path());
    // Stored with an empty id so that the store supplies one; matching is checked against that id
    // below.
    Json first = full_claim(QString());
    first.set(QStringLiteral("templateId"), QStringLiteral("template_a"));
    QVERIFY(db.add_record(first));
    // With box 26 empty the claim has to be sent under another control number, which is read back
    // below and put into the remittance. Both claims are otherwise alike, so the control number
    // has to decide.
    Json second = with_box(full_claim(QString()), "26_patient_s_account_no", QString());
    second.set(QStringLiteral("templateId"), QStringLiteral("template_a"));
    QVERIFY(db.add_record(second));
    // Read back from the store so that the export and the comparisons use the records as they were
    // saved, ids included.
    std::vector<Json> claims = db.get_records();
    claim_837::Export exported = claim_837::write_interchange(claims, office_settings(), 9, EXPORT_TIME);
    QCOMPARE(exported.written_ids.size(), 2);
    QString second_control = claim_837::patient_control_number(claims.at(1));

    RemittanceReading reading = read_remittance(remittance_835(second_control));
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    const Remittance& remittance = reading.transactions.front();
    // Matching reads the claims and yields one row per CLP, in the order of the remittance;
    // nothing is stored by it.
    std::vector<RemitMatch> matches = match_remittance(remittance, db.get_records());
    QCOMPARE(int(matches.size()), 2);
    QCOMPARE(matches[0].claim_id, ClaimView(claims.at(0)).id());
    QCOMPARE(matches[0].status, QStringLiteral("paid"));
    QCOMPARE(matches[1].claim_id, ClaimView(claims.at(1)).id());
    QCOMPARE(matches[1].status, QStringLiteral("denied"));

    // Handed to add_postings and asked with the postings stored at that moment; a text other than
    // the empty one refuses the whole batch and becomes the error. The check thus belongs to the
    // write and not to an earlier look at the data.
    auto refusal = [&](const JsonArray& stored) {
        return already_imported(remittance, stored) ? QStringLiteral("already imported") : QString();
    };
    // This step builds the postings in memory; the next one stores them.
    std::vector<Json> postings = remittance_postings(remittance, matches, QDate(2026, 3, 16));
    QVERIFY(db.add_postings(postings, refusal));
    QCOMPARE(int(db.get_all_postings().size()), 2);
    // The denial code joins the group and the reason of the claim's CAS segment, CO and 50.
    QCOMPARE(postings[1]["denial_code"].to_string(), QStringLiteral("CO-50"));

    qint64 open_cents = 0;
    for (const Json& claim : db.get_records()) {
        posting_rules::ClaimBalance b = posting_rules::claim_balance(claim, db.get_claim_postings(ClaimView(claim).id()));
        open_cents += b.open().cents();
    }
    // The paid claim leaves 170.50 - 95.50 - 55.00 = 20.00, the copay; the denied one stays open
    // with its whole 170.50. Worked in cents to avoid rounding.
    QCOMPARE(open_cents, qint64(2000 + 17050));

    // The same postings are built anew, as a second import of the file would do. They are refused
    // as a whole and the number stored stays at 2.
    std::vector<Json> again = remittance_postings(remittance, matches, QDate(2026, 3, 16));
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
    // The seed is fixed, so each run makes the same choices. The number of claims is not written
    // into the test but counted from the store further down.
    SeedOptions options;
    options.patients = 15;
    options.claims_per_patient = 3;
    options.seed = 11;
    QVERIFY(seed_practice(data.path(), options).written.ok);
    // The database object lives for this statement alone, so the folder is no longer held open
    // here when the command line program uses it.
    std::vector<Json> claims = Database(data.path()).get_records();
    // The demo payers' ids are not the test list's (AETNA's 60054 is its Prairie
    // Health), and the demo claims go back nine months: no list limit applies.
    EdiSettings practice = office_settings();
    for (PayerEntry& payer : practice.payers) payer.timely_filing_days.reset();
    const Json payers = edi_settings::payers_json(practice.payers);
    for (const Json& claim : claims) {
        const ScrubValues values = scrub_values(ClaimView(claim).data().object());
        ScrubContext context;
        // The limit is looked up per claim from its own payer, in the same way the window and the
        // export do it.
        context.timely_filing_days = timely_filing_days(payers, values);
        // Uses the real clock, as the command line program started below takes no date among its
        // arguments.
        ScrubResult scrub = validate_claim_data(values, QDateTime::currentDateTime(), context);
        QStringList errors;
        for (const ScrubFinding& e : scrub.errors) errors << e.field + QStringLiteral(": ") + e.message;
        // Stops at the first claim with errors and names its id, its boxes and messages, so that a
        // change in the demo data can be traced.
        QVERIFY2(errors.isEmpty(), qPrintable(ClaimView(claim).id() + QLatin1Char(' ') + errors.join(QLatin1Char('\n'))));
    }
    {
        Settings settings(settings_dir.path());
        // Written to disk before the program starts, since that is a separate process and reads
        // its settings from the folder.
        edi_settings::write(settings, practice);
        QVERIFY(settings.save());
    }
    const QString file = out.filePath(QStringLiteral("practice.837"));
    QProcess cli;
    // Runs the real program that is built next to the test, so its arguments, exit code and
    // printed line are covered along with the export.
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-cli"),
              {QStringLiteral("export-837"), QStringLiteral("--data"), data.path(), QStringLiteral("--settings"),
               settings_dir.path(), QStringLiteral("--out"), file, QStringLiteral("--unsent")});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    // Claim templates are forms kept for reuse, not services: they are never sent.
    int real_claims = 0;
    // Templates are counted out here because the store returns them among the records.
    for (const Json& claim : claims) real_claims += ClaimView(claim).is_template() ? 0 : 1;
    QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).startsWith(QStringLiteral("Exported %1 claims").arg(real_claims)));
    Parsed parsed = parse_strictly(test_support::read_file(file), out.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    // The file has one CLM segment per claim, so their number shows that none was dropped on the
    // way to the file.
    int clm = 0;
    for (const QJsonValue& segment : parsed.segments)
        if (segment.toObject().value(QStringLiteral("tag")).toString() == QLatin1String("CLM")) ++clm;
    QCOMPARE(clm, real_claims);
}

// The posting column stands for an acknowledgement, a posting or both. The rows fix the order of
// precedence: a settled claim shows Paid or Denied, below that comes the receiver's answer, then
// Sent, then Open.
void TestEdi::status_shows_sent_until_the_claim_settles_data() {
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("posting");  // "", "payment" (in full), "part" (part paid), "denial"
    QTest::addColumn<QString>("status");
    QTest::newRow("not sent, open") << false << "" << "Open";
    QTest::newRow("sent, open") << true << "" << "Sent";
    QTest::newRow("sent, part paid") << true << "part" << "Sent";
    QTest::newRow("sent, paid in full") << true << "payment" << "Paid";
    QTest::newRow("sent, denied") << true << "denial" << "Denied";
    QTest::newRow("sent, accepted") << true << "accepted" << "Accepted";
    QTest::newRow("sent, rejected") << true << "rejected" << "Rejected: Rejected for invalid information (A7:562)";
    QTest::newRow("accepted, then paid") << true << "accepted+payment" << "Paid";
}

void TestEdi::status_shows_sent_until_the_claim_settles() {
    QFETCH(bool, sent);
    QFETCH(QString, posting);
    QFETCH(QString, status);
    Json claim = full_claim();
    if (sent) claim.set(record_keys::SENT_AT, QStringLiteral("2026-03-10T09:30:00"));
    // Splits the column: the acknowledgement goes into the claim, and what remains is treated as a
    // posting. "accepted+payment" leaves "payment", and "accepted" or "rejected" alone leaves
    // nothing to post.
    if (posting.startsWith(QLatin1String("accepted")) || posting == QLatin1String("rejected")) {
        JsonObject ack{{"status", posting.startsWith(QLatin1String("accepted")) ? "accepted" : "rejected"}};
        if (posting == QLatin1String("rejected")) ack.set(QStringLiteral("reason"), QStringLiteral("Rejected for invalid information (A7:562)"));
        claim.set(record_keys::ACKNOWLEDGEMENT, Json(ack));
        posting = posting.endsWith(QLatin1String("+payment")) ? QStringLiteral("payment") : QString();
    }
    std::vector<Json> postings;
    if (!posting.isEmpty()) {
        JsonObject p{{"claim_id", ClaimView(claim).id()}, {"date", "2026-03-20"}};
        // "part" is the test's own word and no posting type; it is stored as a payment of 50,
        // which leaves 120.50 of the 170.50 open, so the claim still shows Sent.
        p.set(QStringLiteral("type"), posting == QLatin1String("part") ? QStringLiteral("payment") : posting);
        p.set(QStringLiteral("amount"), posting == QLatin1String("part") ? 50.0 : 170.5);
        postings.push_back(Json(p));
    }
    // Worked out from the claim and the postings in memory; no store is involved.
    QCOMPARE(posting_rules::claim_status(posting_rules::claim_balance(claim, postings)), status);
}

// A data folder, a settings folder with the office's edi values, and two claims of one patient.
struct BrowserFixture {
    // Declared first so that it is set up before the database and the settings open and goes away
    // after them.
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir, files;
    Database db{data_dir.path()};
    Settings settings{settings_dir.path()};
    QString patient_id, good_id, bad_id;
    BrowserFixture() {
        // Saved as well, so that code which reads the settings folder sees the same values as the
        // open object.
        edi_settings::write(settings, office_settings());
        settings.save();
        Json patient(JsonObject{{"name", "Doe, Jane"}, {"fields", Json(JsonArray())}});
        db.add_template(patient);
        // The id is read after the patient is stored; both claims point to it through templateId
        // and so appear in this patient's section.
        patient_id = PatientView(patient).id();
        // The view exports with today's date, so the services have to be recent for the good claim
        // to stay within Prairie Health's 90 days.
        Json good = recent(full_claim(QString()));
        good.set(QStringLiteral("templateId"), patient_id);
        db.add_record(good);
        good_id = ClaimView(good).id();
        // Sent under its claim id: the two claims share everything else.
        Json bad = with_box(with_box(recent(full_claim(QString())), "33a_npi", QStringLiteral("1234567890")),
                            "26_patient_s_account_no", QString());
        bad.set(QStringLiteral("templateId"), patient_id);
        // Its own name lets the tests find this claim in the messages, since the good one is
        // called "Doe office visit".
        bad.set(QStringLiteral("name"), QStringLiteral("Bad NPI visit"));
        db.add_record(bad);
        bad_id = ClaimView(bad).id();
    }
};

// Checks the whole path from the dialog's fields through the saved file to a second dialog.
void TestEdi::setup_tab_saves_the_edi_keys() {
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir;
    Database db(data_dir.path());
    {
        Settings settings(settings_dir.path());
        FormSetupDialog dialog(db, settings);
        // Before the office chooses otherwise the usage is test, so a new installation does not
        // start by sending production files.
        QCOMPARE(dialog.edi_usage_combo()->currentData().toString(), QStringLiteral("T"));
        dialog.edi_edit(QStringLiteral("submitter_name"))->setText(QStringLiteral("Prairie Family Medicine"));
        // The blanks around the id are meant to be removed on saving; in the interchange header
        // the id stands in a field of fixed width.
        dialog.edi_edit(QStringLiteral("submitter_id"))->setText(QStringLiteral(" PFM001 "));
        dialog.edi_edit(QStringLiteral("payer_id"))->setText(QStringLiteral("60054"));
        // Chosen by its stored value and not by its position or label, which may change.
        dialog.edi_usage_combo()->setCurrentIndex(dialog.edi_usage_combo()->findData(QStringLiteral("P")));
        dialog.edi_control_spin()->setValue(42);
        dialog.save_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    // A new object that reads the file, so a value held just in the dialog's settings would not
    // pass.
    Settings reopened(settings_dir.path());
    const EdiSettings values = edi_settings::read(reopened);
    QCOMPARE(values.submitter_name, QStringLiteral("Prairie Family Medicine"));
    QCOMPARE(values.submitter_id, QStringLiteral("PFM001"));
    QCOMPARE(values.payer_id, QStringLiteral("60054"));
    QCOMPARE(values.usage, QStringLiteral("P"));
    QCOMPARE(values.next_control_number, qint64(42));
    // Scripts read the same keys.
    QCOMPARE(reopened.get(QStringLiteral("edi"), QStringLiteral("usage")).to_string(), QStringLiteral("P"));
    // The way back: stored values have to fill the fields again, or a second save could overwrite
    // them with blanks.
    FormSetupDialog again(db, reopened);
    QCOMPARE(again.edi_edit(QStringLiteral("payer_id"))->text(), QStringLiteral("60054"));
    QCOMPARE(again.edi_control_spin()->value(), 42);
}

void TestEdi::browser_export_writes_marks_sent_and_lists_refusals() {
    BrowserFixture f;
    DatabaseView view(f.db, f.settings);
    QStringList starts;
    const QString path = f.files.filePath(QStringLiteral("out.837"));
    // Replaces the file dialog: it notes the suggested start path and answers with a fixed file,
    // so the test needs no native window.
    view.choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return path;
    };
    // The answers are queued before the export starts, because the call below blocks in its
    // dialogs until they are answered. The log holds the text of the dialogs in the order they
    // appeared.
    test_support::ModalScript script;
    QString details;
    // The claim with scrub errors is named first; going on, the export refuses it.
    script.click(QStringLiteral("Export"));
    // The reasons stand in the message box's detailed text, which has to be read before the click
    // on OK closes the box.
    script.then([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) details = box->detailedText();
        test_support::ModalScript::click_button(modal, QStringLiteral("OK"));
    });
    view._export_patient_claims_837(f.patient_id);
    // Nothing left in the queue means that both expected dialogs came up.
    QCOMPARE(script.pending(), 0);
    QVERIFY2(script.log().value(0).contains(QStringLiteral("Bad NPI visit")), qPrintable(script.log().join('\n')));
    QVERIFY2(script.log().value(1).contains(QStringLiteral("Exported 1 claim to")), qPrintable(script.log().join('\n')));
    QVERIFY(script.log().value(1).contains(QStringLiteral("1 claim refused")));
    QVERIFY2(details.contains(QStringLiteral("Bad NPI visit")) && details.contains(QStringLiteral("not a valid NPI")),
             qPrintable(details));
    QVERIFY(test_support::read_file(path).startsWith("ISA*"));
    // The suggested file name already has the extension the receiver expects.
    QVERIFY(starts.value(0).endsWith(QStringLiteral(".837")));

    // The written claim is marked as sent and shows so; the refused one stays open.
    QVERIFY(ClaimView(*f.db.get_record(f.good_id)).is_sent());
    QVERIFY(!ClaimView(*f.db.get_record(f.bad_id)).is_sent());
    // The patient's section has to be opened before its table can be asked for below.
    view._toggle_template(f.patient_id);
    ClaimsTable* table = view.open_section()->records_table;
    // The row is looked up by the claim's id, so the check does not depend on how the table is
    // sorted.
    QCOMPARE(table->actual_table->item(table->row_of_record(f.good_id), STATUS_COLUMN)->text(), QStringLiteral("Sent"));
    QCOMPARE(table->actual_table->item(table->row_of_record(f.bad_id), STATUS_COLUMN)->text(), QStringLiteral("Open"));

    // The next export starts in the folder of this one; a refusal of everything writes nothing and says so.
    const QString refused_path = f.files.filePath(QStringLiteral("refused.837"));
    view.choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
        starts << start;
        return refused_path;
    };
    // Two more dialogs are expected, the warning and the result, which become entries 2 and 3 of
    // the log.
    script.click(QStringLiteral("Export")).click(QStringLiteral("OK"));
    view._export_claims_837({*f.db.get_record(f.bad_id)});
    // The suggested folder is the one where the earlier file was saved, so the last place is
    // remembered between exports of one view.
    QCOMPARE(QFileInfo(starts.value(1)).absolutePath(), f.files.path());
    QVERIFY(script.log().value(3).contains(QStringLiteral("No claim exported")));
    // The message must not speak of a saved file, in any letter case, when there is none.
    QVERIFY(!script.log().value(3).contains(QStringLiteral("saved"), Qt::CaseInsensitive));
    QVERIFY(!QFileInfo::exists(refused_path));
}

void TestEdi::remittance_preview_confirms_and_refuses_a_repeat() {
    BrowserFixture f;
    // The second claim has no box 26, so the number under which it would be sent is asked for and
    // put into the remittance.
    const QString second_control = claim_837::patient_control_number(*f.db.get_record(f.bad_id));
    const QString file = f.files.filePath(QStringLiteral("remit.835"));
    QVERIFY(test_support::write_file(file, remittance_835(second_control)));
    DatabaseView view(f.db, f.settings);
    // Answers both imports below with the same file, which makes the second one a repeat.
    view.choose_open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return file; };

    test_support::ModalScript script;
    QStringList rows;
    // Starts at -1 so that a dialog which never opened can not be taken for one that saw no
    // postings.
    int postings_while_previewing = -1;
    // Runs while the preview is open. A failed check inside returns from this function and not
    // from the test; the pending count and the number of rows below reveal that case.
    script.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<RemittanceDialog*>(modal);
        QVERIFY(dialog);
        // Counted before confirming: a preview must not store anything, so that the user can still
        // cancel.
        postings_while_previewing = int(f.db.get_all_postings().size());
        QTableWidget* table = dialog->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < RemittanceDialog::ColumnCount; ++column) cells << table->item(row, column)->text();
            rows << cells.join(QLatin1Char('|'));
        }
        // Confirming closes the preview and posts; the queued OK then answers the message with the
        // result.
        dialog->confirm_button()->click();
    }).click(QStringLiteral("OK"));
    view._import_remittance_835();
    QCOMPARE(script.pending(), 0);
    QCOMPARE(postings_while_previewing, 0);
    QCOMPARE(rows.size(), 2);
    // The columns are the claim with its control number, the charge, the payment, the patient's
    // part, the adjustments and the status. 170.50 - 95.50 - 55.00 leaves the 20.00 shown as the
    // patient's.
    QCOMPARE(rows[0], QStringLiteral("Doe office visit (ACCT-0098)|$170.50|$95.50|$20.00|CO-45 $55.00; PR-3 $20.00|paid"));
    // The first cell contains a generated id, so the row is compared from the charge onward.
    QVERIFY2(rows[1].endsWith(QStringLiteral("|$170.50|$0.00|$0.00|CO-50 $170.50|denied")), qPrintable(rows[1]));
    QVERIFY(script.log().value(1).contains(QStringLiteral("Posted 2 entries")));
    QCOMPARE(int(f.db.get_all_postings().size()), 2);

    // The same advice again is refused before any preview, and nothing more is stored.
    script.click(QStringLiteral("OK"));
    // One queued OK has to be enough: the refusal is the single dialog of this run, with no
    // preview before it.
    view._import_remittance_835();
    QVERIFY2(script.log().value(2).contains(QStringLiteral("already imported")), qPrintable(script.log().join('\n')));
    QCOMPARE(int(f.db.get_all_postings().size()), 2);
}


// Boxes changed on the full claim, as "suffix=value" pairs joined by "|"; the
// segment element then checked in the strictly parsed file.
void TestEdi::export_follows_the_guide_rules_data() {
    // The value after the first equals sign may be empty, which clears the box; key names follow
    // the rule of with_box, with an underscore for logical keys.
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("qualifier_at");
    QTest::addColumn<QString>("qualifier");
    QTest::addColumn<int>("element");
    QTest::addColumn<QString>("expected");
    auto row = [](const char* name, const char* changes, const char* tag, int at, const char* qualifier, int n, const char* expected) {
        QTest::newRow(name) << changes << tag << at << qualifier << n << expected;
    };
    // In "Okafor, Grace DO" the DO is a credential. Taken as a middle name it would show up in
    // NM105, which has to be empty.
    row("credential after a comma is no middle name", "31_signature_of_physician_or_supplier=Okafor, Grace DO", "NM1", 1, "82", 5, "");
    row("credential dropped, first name kept", "31_signature_of_physician_or_supplier=Okafor, Grace DO", "NM1", 1, "82", 4, "GRACE");
    // Both the credential PA-C and the second given name are in play: Mary is the first name, Anne
    // shrinks to A, and PA-C disappears.
    row("middle name cut to its initial", "17_name_of_referring_provider_or_other_source=Jones, Mary Anne PA-C", "NM1", 1, "DN", 5, "A");
    // Without a comma the last name comes last, but after the credential is removed; otherwise
    // M.D. would be taken for it.
    row("credential with dots dropped", "31_signature_of_physician_or_supplier=Grace Okafor M.D.", "NM1", 1, "82", 3, "OKAFOR");
    row("box 17 qualifier DQ: supervising", "_17_qualifier=DQ", "NM1", 1, "DQ", 3, "JONES");
    row("box 17 qualifier DK: ordering per line", "_17_qualifier=DK", "NM1", 1, "DK", 3, "JONES");
    // The other half of the row above: the name moves to the ordering provider and must not be
    // sent as referring too.
    row("box 17 qualifier DK: no referring", "_17_qualifier=DK", "NM1", 1, "DN", 3, "<no NM1 DN>");
    // The two letters ZZ in front are a qualifier typed into the id box and are split off, leaving
    // the taxonomy code.
    row("qualifier typed into 33b is not glued", "33b_2_other_id_number=ZZ207Q00000X", "PRV", 1, "BI", 3, "207Q00000X");
    row("33b id alone", "_33b_qualifier=ZZ|_33b_id=207R00000X", "PRV", 1, "BI", 3, "207R00000X");
    row("box 14 qualifier 484", "_14_qualifier=484", "DTP", 1, "484", 3, "20260220");
    // Box 15 takes precedence over box 14 for the accident date: 02/19 is expected, though box 14
    // still says 02/20.
    row("box 15 qualifier 439 is the accident date",
        "_15_qualifier=439|15_if_patient_has_had_same_or_similar_illness_give_first_date_mm_dd_yy=   02     19     26",
        "DTP", 1, "439", 3, "20260219");
    // The indicator changes the qualifier from ABK to BK; the code itself is passed on as typed,
    // without its dot.
    row("ICD-9 indicator", "_21_icd_indicator=9", "HI", 0, "", 1, "BK:E119");
    // All twelve 02/12 diagnoses reach the HI segment in their order, the first as the principal one.
    row("twelve diagnoses: A is principal", "_21_dx_a=E11.9|_21_dx_b=I10|_21_dx_c=E78.5|_21_dx_d=M54.50|_21_dx_e=J45.909|_21_dx_f=R05.9|" \
        "_21_dx_g=K21.9|_21_dx_h=F41.1|_21_dx_i=G47.33|_21_dx_j=N39.0|_21_dx_k=E03.9|_21_dx_l=Z79.4", "HI", 0, "", 1, "ABK:E119");
    // L is the twelfth code and the last one the HI segment has room for.
    row("twelve diagnoses: L is the twelfth", "_21_dx_a=E11.9|_21_dx_b=I10|_21_dx_c=E78.5|_21_dx_d=M54.50|_21_dx_e=J45.909|_21_dx_f=R05.9|" \
        "_21_dx_g=K21.9|_21_dx_h=F41.1|_21_dx_i=G47.33|_21_dx_j=N39.0|_21_dx_k=E03.9|_21_dx_l=Z79.4", "HI", 0, "", 12, "ABF:Z794");
    row("twelve diagnoses: I in its place", "_21_dx_a=E11.9|_21_dx_b=I10|_21_dx_c=E78.5|_21_dx_d=M54.50|_21_dx_e=J45.909|_21_dx_f=R05.9|" \
        "_21_dx_g=K21.9|_21_dx_h=F41.1|_21_dx_i=G47.33|_21_dx_j=N39.0|_21_dx_k=E03.9|_21_dx_l=Z79.4", "HI", 0, "", 9, "ABF:G4733");
    row("facility same as billing: no 2310C",
        "32_service_facility_location_information_line1=PRAIRIE FAMILY MEDICINE|32_service_facility_location_information_line2=|"
        "32_service_facility_location_information_line3=|20_outside_lab_yes_5=|20_outside_lab_charges_dollars=|"
        "20_outside_lab_charges_cents=", "NM1", 1, "77", 3, "<no NM1 77>");
    // Both boxes are emptied together: the claim then goes out as a first one, and a first claim
    // has no original reference.
    row("frequency 1 sends no F8", "22_medicaid_resubmission_code=|22_medicaid_resubmission_original_ref_number=", "REF", 1, "F8", 2,
        "<no REF F8>");
    // The claim's own payer is primary, so the SBR marked S is the one of the other coverage; its
    // CI comes from Heartland's entry in the payer list.
    row("other coverage: 2320 for the secondary payer",
        "11d_is_there_another_health_benefit_plan_yes_4=X|9d_other_insurance_plan_name_or_program_name=Heartland Mutual",
        "SBR", 1, "S", 9, "CI");
    // Several NM1 segments start with IL, so this row selects by element 9, the other insured's
    // policy number, to reach John Doe and not the patient.
    row("other coverage: 2330A is box 9 with 9a",
        "11d_is_there_another_health_benefit_plan_yes_4=X|9d_other_insurance_plan_name_or_program_name=Heartland Mutual",
        "NM1", 9, "AD-5512", 3, "DOE");
    // Box 9 names John Doe and not the patient, so the relationship is G8. Where box 9 names the
    // patient herself, the secondary claim test expects 18.
    row("other coverage: relationship to the other insured",
        "11d_is_there_another_health_benefit_plan_yes_4=X|9d_other_insurance_plan_name_or_program_name=Heartland Mutual",
        "SBR", 1, "S", 2, "G8");
    // The hyphens of the drug code are removed, which leaves the eleven digits 12345678901.
    row("supplemental NDC: the drug", "_24_1_supplemental=N4 12345-6789-01 UN2", "LIN", 2, "N4", 3, "12345678901");
    // Written without blanks, the text is split by position: N4, eleven digits, then the unit ML
    // and the quantity 2.5.
    row("supplemental NDC: quantity and unit", "_24_1_supplemental=N412345678901ML2.5", "CTP", 0, "", 5, "ML");
    row("Blue Cross plan: BL from the payer list", "34_mailing_address_1=Blue Cross of Illinois", "SBR", 0, "", 9, "BL");
}

void TestEdi::export_follows_the_guide_rules() {
    QFETCH(QString, changes);
    QFETCH(QString, tag);
    QFETCH(int, qualifier_at);
    QFETCH(QString, qualifier);
    QFETCH(int, element);
    QFETCH(QString, expected);
    Json claim = full_claim();
    // The changes are laid one after another over a fresh full claim, so rows do not affect each
    // other.
    for (const QString& change : changes.split(QLatin1Char('|'))) {
        // Cuts at the first equals sign, so that a later one would stay part of the value.
        const int eq = change.indexOf(QLatin1Char('='));
        const QString key = change.left(eq);
        JsonObject data = claim["data"].object();
        data.set(key.startsWith(QLatin1Char('_')) ? key : live(key.toLatin1().constData()), change.mid(eq + 1));
        claim.set(QStringLiteral("data"), Json(data));
    }
    claim_837::Export exported = claim_837::write_interchange({claim}, office_settings(), 5, EXPORT_TIME);
    // These rows are about valid claims; a refusal ends the test with its reasons before the file
    // is parsed.
    QVERIFY2(exported.refused.empty(), qPrintable(claim_837::refusal_text(exported.refused)));
    QTemporaryDir folder;
    Parsed parsed = parse_strictly(exported.content, folder.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QCOMPARE(::element(parsed.segments, tag, qualifier_at, qualifier, element), expected);
}

// Claims to several payers in one file: each 2010BB is the claim's own, from
// its carrier id, the payer list by carrier or 11c, or the default for a claim naming none.
void TestEdi::each_claim_goes_to_its_own_payer() {
    // Box 26 is set last, to the id in capitals, so that the five claims have different control
    // numbers and no suffix is added.
    auto claim_with = [](const QString& id, const std::vector<std::pair<const char*, QString>>& boxes) {
        Json claim = full_claim(id);
        for (const auto& [box, value] : boxes) claim = with_box(claim, box, value);
        return with_box(claim, "26_patient_s_account_no", id.toUpper());
    };
    // The five ways to a payer: the id typed in the carrier block (c1), the plan name in 11c (c2),
    // the default when no payer is named (c3), the list by the carrier's name (c4), and a named
    // payer that is not in the list (c5), which is refused.
    const std::vector<Json> claims = {
        claim_with(QStringLiteral("c1"), {{"header_carrier_name", "AETNA"}, {"header_carrier_id", "60054"}}),
        claim_with(QStringLiteral("c2"), {{"34_mailing_address_1", ""}, {"11c_insureds_insurance_plan_name", "Cigna"}}),
        claim_with(QStringLiteral("c3"), {{"34_mailing_address_1", ""}, {"11c_insureds_insurance_plan_name", ""}}),
        claim_with(QStringLiteral("c4"), {{"34_mailing_address_1", "Blue Cross of Illinois"}, {"34_mailing_address_2", ""},
                                          {"34_mailing_address_3", ""}}),
        claim_with(QStringLiteral("c5"), {{"34_mailing_address_1", "UnitedHealthcare"}}),
    };
    claim_837::Export exported = claim_837::write_interchange(claims, office_settings(), 5, EXPORT_TIME);
    QCOMPARE(exported.written_ids, (QStringList{"c1", "c2", "c3", "c4"}));
    QCOMPARE(int(exported.refused.size()), 1);
    QVERIFY2(exported.refused.front().reasons.join(' ').contains(QStringLiteral("no payer id for UNITEDHEALTHCARE")),
             qPrintable(exported.refused.front().reasons.join(' ')));
    QTemporaryDir folder;
    Parsed parsed = parse_strictly(exported.content, folder.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    // Collected as name=id pairs in file order, so a payer that belongs to the wrong claim shows
    // up as a difference.
    QStringList payers;
    for (const QJsonValue& v : parsed.segments) {
        QJsonArray e = v.toObject().value(QStringLiteral("elements")).toArray();
        if (v.toObject().value(QStringLiteral("tag")).toString() == QLatin1String("NM1") && e.at(0).toString() == QLatin1String("PR"))
            payers << e.at(2).toString() + QLatin1Char('=') + e.at(8).toString();
    }
    // The claim without a payer goes to the receiver's name with the default id. AETNA has 60054
    // from its own box, though the list gives that id to Prairie Health.
    QCOMPARE(payers, (QStringList{"AETNA=60054", "CIGNA=62308", "CLEARING HOUSE=99999", "BLUE CROSS OF ILLINOIS=00621"}));
    // The payer list's address for a claim whose carrier block has none.
    QVERIFY(exported.content.contains("NM1*PR*2*BLUE CROSS OF ILLINOIS*****PI*00621~N3*PO BOX 805107~N4*CHICAGO*IL*606804112~"));
}

// A box 26 shared within the file or with an unpaid claim gets a suffix, and
// the remittance that answers the suffixed CLM01 finds its own claim.
void TestEdi::control_numbers_are_unique_and_come_back() {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    Database db(data.path());
    // The three ids differ in their last four characters, which become the suffix: the first claim
    // is sent as ACCT-0098-AAAA.
    Json first = full_claim(QStringLiteral("record_00000000aaaa"));
    Json second = full_claim(QStringLiteral("record_00000000bbbb"));
    Json third = full_claim(QStringLiteral("record_00000000cccc"));  // unpaid, not in the file
    // All three are stored with the same box 26, patient, date and charge, so a remittance can
    // tell them apart by the suffix alone.
    for (Json* c : {&first, &second, &third}) QVERIFY(db.add_record(*c));
    claim_837::ExportContext context;
    // Says that one more claim outside this file uses the number; even a file with a single claim
    // then needs the suffix.
    context.controls_in_use[QStringLiteral("ACCT-0098")] = 1;
    claim_837::Export exported = claim_837::write_interchange({first}, office_settings(), 5, EXPORT_TIME, context);
    QVERIFY(exported.content.contains("CLM*ACCT-0098-AAAA*"));
    // Without that context the sharing inside the file is enough, and both claims get a suffix,
    // not just the second: a bare ACCT-0098 coming back would not say which claim is meant.
    exported = claim_837::write_interchange({first, second}, office_settings(), 6, EXPORT_TIME);
    QVERIFY(exported.content.contains("CLM*ACCT-0098-AAAA*"));
    QVERIFY(exported.content.contains("CLM*ACCT-0098-BBBB*"));
    QVERIFY(!exported.content.contains("CLM*ACCT-0098*"));

    // The payer returns the number as it received it in CLM01, so the answer carries the suffix.
    const QByteArray file = interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"),
                                               {QStringLiteral("CLP*ACCT-0098-BBBB*1*170.5*95.5*20*12*CLM1"),
                                                QStringLiteral("CAS*CO*45*55"), QStringLiteral("CAS*PR*3*20"),
                                                QStringLiteral("NM1*QC*1*DOE*JANE")})});
    RemittanceReading reading = read_remittance(file);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    // Matched against the three stored claims, with the second expected; a match by box 26 without
    // its suffix could pick the wrong one.
    std::vector<RemitMatch> rows = match_remittance(reading.transactions.front(), db.get_records());
    QCOMPARE(rows.front().claim_id, QStringLiteral("record_00000000bbbb"));
}

// The primary's 835 is posted with its line adjustments; the secondary claim
// then carries 2320/2330A/2330B and a 2430 per line, and balances.
void TestEdi::secondary_claim_carries_the_primary_adjudication() {
    test_support::IsolatedHome home;
    QTemporaryDir data, settings_dir, out;
    Database db(data.path());
    Settings settings(settings_dir.path());
    edi_settings::write(settings, office_settings());
    QVERIFY(settings.save());
    Json claim = full_claim(QString());
    // Box 9 names the patient herself here, so she is the insured under both plans and the
    // relationship comes out as 18 on both sides.
    for (const auto& [box, value] : std::vector<std::pair<const char*, QString>>{
             {"11d_is_there_another_health_benefit_plan_yes_4", "X"},
             {"9_other_insureds_name", "Doe, Jane"},
             {"9a_other_insureds_policy_or_group_number", "HM-778-01"},
             {"9d_other_insurance_plan_name_or_program_name", "Heartland Mutual"}})
        claim = with_box(claim, box, value);
    QVERIFY(db.add_record(claim));
    const QString id = ClaimView(claim).id();
    const QString path = out.filePath(QStringLiteral("secondary.837"));

    // Without the primary's remittance the secondary claim is refused with the reason.
    edi_export::ExportOutcome refused = edi_export::export_claims(db, settings, {claim}, path, false, EXPORT_TIME,
                                                                  claim_837::PayerRole::Secondary);
    // A secondary claim must say what the primary paid. With no posting to take it from, the claim
    // is refused and no file is written.
    QVERIFY(!refused.written);
    QVERIFY2(refused.details.contains(QStringLiteral("No remittance from the primary payer")), qPrintable(refused.details));

    // This has to follow the refused attempt: the same claim, unchanged, goes through once the
    // primary's postings are in the store.
    QVERIFY(post_primary_remittance(db));

    // The claim is read again from the store, and the primary's payments are taken from the
    // postings made a moment ago.
    edi_export::ExportOutcome outcome = edi_export::export_claims(db, settings, {*db.get_record(id)}, path, false, EXPORT_TIME,
                                                                  claim_837::PayerRole::Secondary);
    QVERIFY2(outcome.complete(), qPrintable(outcome.summary + '\n' + outcome.details + outcome.error));
    Parsed parsed = parse_strictly(test_support::read_file(path), out.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
    QStringList seen;
    for (const QJsonValue& v : parsed.segments) {
        const QString tag = v.toObject().value(QStringLiteral("tag")).toString();
        QStringList e;
        for (const QJsonValue& x : v.toObject().value(QStringLiteral("elements")).toArray()) e << x.toString();
        // Keeps the segments that carry the adjudication and the names of insured and payers, so
        // the comparison below is not disturbed by the rest of the claim.
        if (QStringList{"SBR", "CAS", "AMT", "OI", "SVD"}.contains(tag) || (tag == QLatin1String("NM1") && QStringList{"IL", "PR"}.contains(e.value(0))) ||
            (tag == QLatin1String("DTP") && e.value(0) == QLatin1String("573")))
            seen << tag + QLatin1Char('*') + e.join(QLatin1Char('*'));
    }
    // Heartland comes first as the payer of this file, Prairie Health follows as the one that has
    // paid. Each line balances: 80 + 25 + 20 = 125 and 15.5 + 30 = 45.5. The paid amount 95.5 and
    // the remaining 20 stand at claim level, and the date is the one of the payment.
    QCOMPARE(seen, (QStringList{
        "SBR*S*18**HEARTLAND MUTUAL*****CI", "NM1*IL*1*DOE*JANE****MI*HM-778-01", "NM1*PR*2*HEARTLAND MUTUAL*****PI*HM123",
        "SBR*P*18*GRP-4410******CI", "AMT*D*95.5", "AMT*EAF*20", "OI***Y*P**Y", "NM1*IL*1*DOE*JANE*A***MI*XYZ123456789",
        "NM1*PR*2*PRAIRIE HEALTH*****PI*60054", "DTP*573*D8*20260315",
        "SVD*60054*80*HC:99213:25**1", "CAS*CO*45*25", "CAS*PR*3*20", "DTP*573*D8*20260315",
        "SVD*60054*15.5*HC:83036**1", "CAS*CO*45*30", "DTP*573*D8*20260315"}));
}

void TestEdi::export_file_keeps_its_bytes_data() {
    QTest::addColumn<bool>("secondary");
    QTest::newRow("several payers and providers, shared box 26, refusals") << false;
    QTest::newRow("secondary claims, one without the primary's remittance") << true;
}

// The file as exported from a store (context from its other claims and its
// postings, the control number reserved, the claims marked as sent) is byte for
// byte the interchange written for the same claims, and both are the reference
// file kept with the tests (several payers, two billing providers in turn, box 26
// shared in the file and with an unpaid claim, other coverage, refused claims).
void TestEdi::export_file_keeps_its_bytes() {
    QFETCH(bool, secondary);
    test_support::IsolatedHome home;
    QTemporaryDir data, settings_dir, out;
    Database db(data.path());
    EdiSettings values = office_settings();
    // The export reserves its number from these settings, while the direct call is given 5; the
    // bytes can agree only if both use the same.
    values.next_control_number = 5;
    Settings settings(settings_dir.path());
    edi_settings::write(settings, values);
    QVERIFY(settings.save());
    auto claim_with = [](const char* id, const std::vector<std::pair<const char*, QString>>& boxes) {
        Json claim = full_claim(QString::fromLatin1(id));
        for (const auto& [box, value] : boxes) claim = with_box(claim, box, value);
        return claim;
    };
    // A second billing provider, used by two claims that stand between those of the first. The
    // file therefore has to change provider back and forth.
    const std::pair<const char*, QString> lab_provider[] = {
        {"33_billing_provider_info_line1", "Prairie Outpatient Lab"}, {"33a_npi", "1234567893"}};
    std::vector<Json> claims;
    // Left as it is in the secondary case and then not stored; the check for an object further
    // down tells the two cases apart.
    Json unpaid;  // in the store, not in the file: its box 26 is in use
    if (!secondary) {
        // Eight claims, of which c4 and c7 are refused. C1 is shared by c1 and c8, SHARED-01 by c3
        // and c5, and C6 by c6 and the unpaid claim outside the file, so both kinds of shared
        // control number occur.
        claims = {
            claim_with("record_0000000000c1", {{"header_carrier_name", "AETNA"}, {"header_carrier_id", "60054"},
                                               {"26_patient_s_account_no", "C1"}}),
            claim_with("record_0000000000c2", {lab_provider[0], lab_provider[1], {"34_mailing_address_1", ""},
                                               {"11c_insureds_insurance_plan_name", "Cigna"}, {"26_patient_s_account_no", "C2"}}),
            claim_with("record_0000000000c3", {{"34_mailing_address_1", ""}, {"11c_insureds_insurance_plan_name", ""},
                                               {"26_patient_s_account_no", "SHARED-01"}}),
            claim_with("record_0000000000c4", {{"34_mailing_address_1", "UnitedHealthcare"}}),  // no payer id: refused
            claim_with("record_0000000000c5", {{"34_mailing_address_1", "Blue Cross of Illinois"}, {"34_mailing_address_2", ""},
                                               {"34_mailing_address_3", ""}, {"26_patient_s_account_no", "SHARED-01"}}),
            claim_with("record_0000000000c6", {lab_provider[0], lab_provider[1], {"26_patient_s_account_no", "C6"},
                                               {"11d_is_there_another_health_benefit_plan_yes_4", "X"},
                                               {"9d_other_insurance_plan_name_or_program_name", "Heartland Mutual"}}),
            claim_with("record_0000000000c7", {{"1a_insureds_id", ""}}),  // no subscriber id: refused
            claim_with("record_0000000000c8", {{"26_patient_s_account_no", "C1"}}),
        };
        unpaid = claim_with("record_0000000000u1", {{"26_patient_s_account_no", "C6"}});
    } else {
        // The same other coverage as in the secondary claim test; both claims of this case carry
        // it.
        const std::vector<std::pair<const char*, QString>> other_plan = {
            {"11d_is_there_another_health_benefit_plan_yes_4", "X"}, {"9_other_insureds_name", "Doe, Jane"},
            {"9a_other_insureds_policy_or_group_number", "HM-778-01"},
            {"9d_other_insurance_plan_name_or_program_name", "Heartland Mutual"}};
        claims = {claim_with("record_0000000000s1", other_plan), claim_with("record_0000000000s2", other_plan)};
        // The posted remittance answers ACCT-0098, so the number changed here leaves the second
        // claim without the primary's result.
        claims[1] = with_box(claims[1], "26_patient_s_account_no", QStringLiteral("ACCT-0099"));  // no remittance: refused
    }
    for (Json& claim : claims) QVERIFY(db.add_record(claim));
    if (unpaid.is_object()) QVERIFY(db.add_record(unpaid));
    // Built by hand for the direct call. export_claims has to work out the same from the store,
    // and equal bytes show that it did.
    claim_837::ExportContext context;
    context.role = secondary ? claim_837::PayerRole::Secondary : claim_837::PayerRole::Primary;
    if (secondary) {
        QVERIFY(post_primary_remittance(db));
        // The remittance was posted in the line before, so there is a result to take; this order
        // has to stay.
        context.prior[QStringLiteral("record_0000000000s1")] =
            *claim_837::prior_from_postings(db.get_claim_postings(QStringLiteral("record_0000000000s1")));
    } else {
        context.controls_in_use[QStringLiteral("C6")] = 1;
    }
    const claim_837::Export exported = claim_837::write_interchange(claims, values, 5, EXPORT_TIME, context);
    const QByteArray reference = test_support::read_file(
        QStringLiteral(TESSALY_SOURCE_DIR "/tests/data/edi/%1.837").arg(secondary ? "secondary" : "several_payers"));
    // Tested by itself so that a missing reference is not reported as a difference in bytes.
    QVERIFY(!reference.isEmpty());
    QCOMPARE(exported.content, reference);
    // Refused are s2 in the secondary case, and c4 (no payer id) and c7 (no subscriber id) in the
    // other.
    QCOMPARE(int(exported.refused.size()), secondary ? 1 : 2);

    const QString path = out.filePath(QStringLiteral("claims.837"));
    std::vector<Json> stored;
    // The export gets the records as stored, in the order of the list; the order of the claims is
    // part of the compared bytes.
    for (const Json& claim : claims) stored.push_back(*db.get_record(ClaimView(claim).id()));
    edi_export::ExportOutcome outcome = edi_export::export_claims(db, settings, stored, path, true, EXPORT_TIME, context.role);
    QVERIFY(outcome.written);
    QVERIFY2(outcome.error.isEmpty(), qPrintable(outcome.error));
    QCOMPARE(outcome.written_ids, exported.written_ids);
    // Both ways have to refuse the same claims and explain it in the same words.
    QCOMPARE(outcome.details, claim_837::refusal_text(exported));
    QCOMPARE(test_support::read_file(path), reference);
    for (const QString& id : outcome.written_ids) QVERIFY(ClaimView(*db.get_record(id)).is_sent());
    QVERIFY(!ClaimView(*db.get_record(exported.refused.front().claim_id)).is_sent());
    // Hidden files are listed too, so a temporary file left beside the finished one would be
    // found.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("claims.837")});

    // A file that cannot take its place (the target is a folder) leaves nothing behind and marks no claim again.
    QVERIFY(QDir(out.path()).mkdir(QStringLiteral("taken.837")));
    stored.clear();
    // Read again because the first export has since marked the written claims as sent.
    for (const Json& claim : claims) stored.push_back(*db.get_record(ClaimView(claim).id()));
    edi_export::ExportOutcome failed = edi_export::export_claims(db, settings, stored, out.filePath(QStringLiteral("taken.837")),
                                                                 true, EXPORT_TIME, context.role);
    QVERIFY(!failed.written);
    QVERIFY2(failed.error.startsWith(QStringLiteral("Could not write")), qPrintable(failed.error));
    // The claims still name the interchange of the first, successful export; a failed one must not
    // replace that number, since acknowledgements are matched by it.
    for (const QString& id : outcome.written_ids)
        QCOMPARE((*db.get_record(id))[record_keys::SENT_CONTROL].to_string(), QStringLiteral("5"));
    // The folder taken.837 is not listed, as just files are asked for; the list is therefore the
    // same as after the first export.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("claims.837")});
    // A sink that refuses a piece stops the writing.
    claim_837::ExportPlan plan = claim_837::plan_interchange(claims, values, EXPORT_TIME, context);
    // The sink returns false at the first piece, and the writer has to report this and not go on
    // as if the file were complete.
    QVERIFY(!claim_837::write_planned(plan, claims, values, 6, EXPORT_TIME, context, [](const char*, size_t) { return false; }));

    // The exports were shown to equal the reference, so parsing the reference once covers them as
    // well.
    Parsed parsed = parse_strictly(reference, out.path());
    if (parsed.error == QLatin1String("SKIP")) QSKIP("node is not installed: the strict X12 parse cannot run");
    QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
}

// One claim of $170.50 (ACCT-0098); each shape posted, then the claim's open
// balance, its status and the postings stored. "prior" is posted first.
void TestEdi::remittance_shapes_post_to_the_cent_data() {
    QTest::addColumn<QByteArray>("prior");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("open_cents");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("postings");  // "type amount" of the postings this file stored
    // The fields after the control number are the status 1 (paid as primary), the charge, the
    // payment, the patient's part, the filing code and the payer's own claim number.
    const QString clp = QStringLiteral("CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1");
    const QStringList paid = {clp, QStringLiteral("CAS*CO*45*55"), QStringLiteral("CAS*PR*3*20"), QStringLiteral("NM1*QC*1*DOE*JANE"),
                              QStringLiteral("DTM*232*20260302")};
    const QByteArray paid_file = interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"), paid)});
    // 170.50 - 95.50 - 55.00 leaves 20.00 open. The write-off lowers the balance but is not listed
    // as a posting of its own; the expected list has just the payment.
    QTest::newRow("paid: CO written off, PR the patient's share")
        << QByteArray() << paid_file << qint64(2000) << "Sent" << QStringList{"payment 95.5"};
    // The primary leaves 170.50 - 73.50 - 55.00 = 42.00, and the second payer's 40 brings it to
    // 2.00. OA-23 repeats the 73.50 and 55.00 already posted (128.50); posting it again would take
    // the balance far below zero.
    QTest::newRow("secondary: OA-23 is the prior payer's part, not posted")
        << interchange({remit(QStringLiteral("EFT0"), QStringLiteral("73.5"),
                              {QStringLiteral("CLP*ACCT-0098*1*170.5*73.5*42*12*P1"), QStringLiteral("CAS*CO*45*55"),
                               QStringLiteral("CAS*PR*1*42")})})
        << interchange({remit(QStringLiteral("EFT2"), QStringLiteral("40"),
                              {QStringLiteral("CLP*ACCT-0098*2*170.5*40*2*12*S1"), QStringLiteral("CAS*OA*23*128.5"),
                               QStringLiteral("CAS*PR*2*2")}, QStringLiteral("HEARTLAND MUTUAL"))})
        << qint64(200) << "Sent" << QStringList{"payment 40"};
    // Status 1 with a payment of zero: the whole charge is the patient's share. A payment of 0 is
    // stored, so the remittance leaves its trace, and the claim does not turn into a denial.
    QTest::newRow("paid nothing, all deductible: no denial")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT3"), QStringLiteral("0"),
                              {QStringLiteral("CLP*ACCT-0098*1*170.5*0*170.5*12*D1"), QStringLiteral("CAS*PR*1*170.5")})})
        << qint64(17050) << "Sent" << QStringList{"payment 0"};
    // Status 4 is what makes it a denial. The posting records the 170.50 but does not lower the
    // balance, as the money is still owed.
    QTest::newRow("denied")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT4"), QStringLiteral("0"),
                              {QStringLiteral("CLP*ACCT-0098*4*170.5*0**12*N1"), QStringLiteral("CAS*CO*50*170.5")})})
        << qint64(17050) << "Denied" << QStringList{"denial 170.5"};
    // The reversal brings back 95.50 and the 55.00 written off, so the claim is fully open again;
    // the corrected claim then takes 120.50 and 30.00 and leaves 20.00. The deposit is 120.50 -
    // 95.50 = 25.
    QTest::newRow("reversal takes back the earlier payment, the corrected claim posts")
        << paid_file
        << interchange({remit(QStringLiteral("EFT5"), QStringLiteral("25"),
                              {QStringLiteral("CLP*ACCT-0098*22*-170.5*-95.5*-20*12*CLM1"), QStringLiteral("CAS*CO*45*-55"),
                               QStringLiteral("CAS*PR*3*-20"),
                               QStringLiteral("CLP*ACCT-0098*1*170.5*120.5*20*12*CLM1B"), QStringLiteral("CAS*CO*45*30"),
                               QStringLiteral("CAS*PR*3*20")})})
        << qint64(2000) << "Sent" << QStringList{"payment -95.5", "payment 120.5"};
    const QStringList reversed_and_corrected = {
        QStringLiteral("CLP*ACCT-0098*22*-170.5*-95.5*-20*12*CLM1"), QStringLiteral("CAS*CO*45*-55"), QStringLiteral("CAS*PR*3*-20"),
        QStringLiteral("CLP*ACCT-0098*1*170.5*120.5*20*12*CLM1B"), QStringLiteral("CAS*CO*45*30"), QStringLiteral("CAS*PR*3*20")};
    // The first payment and its reversal cancel each other before anything is stored, so just the
    // correction is posted; the deposit still counts all three: 95.50 - 95.50 + 120.50.
    QTest::newRow("payment, its reversal and the correction in one transaction: the pair nets out")
        << QByteArray() << interchange({remit(QStringLiteral("EFT5"), QStringLiteral("120.5"), paid + reversed_and_corrected)})
        << qint64(2000) << "Sent" << QStringList{"payment 120.5"};
    // Netting has to reach across transactions of one file: when the second one is previewed, the
    // payment it reverses is not stored yet.
    QTest::newRow("payment in one transaction, reversal and correction in the next of the same file")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"), paid),
                        remit(QStringLiteral("EFT5"), QStringLiteral("25"), reversed_and_corrected)})
        << qint64(2000) << "Sent" << QStringList{"payment 120.5"};
    // The reversal takes back 90 where 95.50 was paid, so they are no pair. With no stored payment
    // to refer to, the reversal is left out and the original payment posts as usual.
    QTest::newRow("a reversal of another amount does not net: nothing stored to take back")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT5"), QStringLiteral("5.5"),
                              paid + QStringList{QStringLiteral("CLP*ACCT-0098*22*-170.5*-90*-20*12*CLM1"),
                                                 QStringLiteral("CAS*CO*45*-60"), QStringLiteral("CAS*PR*3*-20")})})
        << qint64(2000) << "Sent" << QStringList{"payment 95.5"};
    // The balance was never lowered by the denial and stays at 170.50; what changes is the status,
    // from Denied back to Sent.
    QTest::newRow("reversal of a denial clears it")
        << interchange({remit(QStringLiteral("EFT4"), QStringLiteral("0"),
                              {QStringLiteral("CLP*ACCT-0098*4*170.5*0**12*N1"), QStringLiteral("CAS*CO*50*170.5")})})
        << interchange({remit(QStringLiteral("EFT6"), QStringLiteral("0"),
                              {QStringLiteral("CLP*ACCT-0098*22*-170.5*0**12*N1"), QStringLiteral("CAS*CO*50*-170.5")})})
        << qint64(17050) << "Sent" << QStringList{"denial -170.5"};
    // The PLB amount is withheld from the deposit, 95.50 - 10 = 85.50, and belongs to the provider
    // and not to this claim: an adjustment is stored, yet the claim's balance remains 20.00.
    QTest::newRow("provider-level adjustment: posted apart, deposit reconciles")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT7"), QStringLiteral("85.5"), paid + QStringList{
                                  QStringLiteral("PLB*1245319599*20261231*WO:CLM0099*10")})})
        << qint64(2000) << "Sent" << QStringList{"payment 95.5", "adjustment 10"};
    // Here the adjustment does belong to the claim: 170.50 - 85.50 - 55.00 - 10.00 = 20.00.
    // Without it the claim would stay 10.00 too high.
    QTest::newRow("other payer reductions: PI as an adjustment")
        << QByteArray()
        << interchange({remit(QStringLiteral("EFT8"), QStringLiteral("85.5"),
                              {QStringLiteral("CLP*ACCT-0098*1*170.5*85.5*20*12*CLM1"), QStringLiteral("CAS*CO*45*55"),
                               QStringLiteral("CAS*PI*94*10"), QStringLiteral("CAS*PR*3*20")})})
        << qint64(2000) << "Sent" << QStringList{"payment 85.5", "adjustment 10"};
    // Each separator is replaced by another single character, so the fixed positions in the ISA
    // still hold and the reader can learn the new ones from there. The line breaks after the
    // terminators have to be ignored.
    QByteArray odd = paid_file;
    odd.replace('*', '|').replace(':', '>').replace("~", "~\r\n");
    QTest::newRow("byte-order mark, line breaks, other separators")
        << QByteArray() << QByteArray("\xEF\xBB\xBF") + odd << qint64(2000) << "Sent" << QStringList{"payment 95.5"};
}

void TestEdi::remittance_shapes_post_to_the_cent() {
    QFETCH(QByteArray, prior);
    QFETCH(QByteArray, file);
    QFETCH(qint64, open_cents);
    QFETCH(QString, status);
    QFETCH(QStringList, postings);
    RemitFixture f;
    // The earlier file has to post without an error, as the balance expected after the second one
    // builds on it.
    if (!prior.isEmpty()) QCOMPARE(f.import(prior), QString());
    // Marks where this file's own postings begin; those of the prior file come before it and are
    // not compared.
    const int before = int(f.db.get_all_postings().size());
    edi_export::RemittancePreview preview = edi_export::preview_remittance(f.db, file);
    QVERIFY2(preview.ok(), qPrintable(preview.error));
    // Rows that net out say so in the preview; every other row posts.
    for (const edi_export::TransactionPreview& t : preview.transactions)
        for (const RemitMatch& row : t.rows)
            QCOMPARE(row.status.endsWith(QLatin1String("in this file: not posted")), row.netted);
    // Posts the preview that was checked above, so the rows seen and the rows stored are the same.
    QVERIFY(edi_export::post_remittance(f.db, preview, nullptr, QDate(2026, 3, 20)));
    QCOMPARE(f.open().cents(), open_cents);
    QCOMPARE(posting_rules::claim_status(posting_rules::claim_balance(*f.db.get_record(f.claim_id),
                                                                      f.db.get_claim_postings(f.claim_id))), status);
    std::vector<Json> all = f.db.get_all_postings();
    QStringList stored;
    // Type and amount in the order of storing. A row that nets out or a posting made twice changes
    // the list even where the balance would still agree.
    for (size_t i = size_t(before); i < all.size(); ++i)
        stored << all[i]["type"].to_string() + QLatin1Char(' ') + QString::number(all[i]["amount"].to_double());
    QCOMPARE(stored, postings);
    // Each posting of a remittance links back to it; a reversal names what it takes back.
    for (size_t i = size_t(before); i < all.size(); ++i) {
        // Without this link a repeat of the same remittance could not be recognised from the
        // stored postings.
        QVERIFY(!all[i][REMIT_KEY].to_string().isEmpty());
        if (all[i]["amount"].to_double() < 0) QVERIFY(!all[i][posting_rules::keys::REVERSES].to_string().isEmpty());
    }
}

void TestEdi::malformed_remittances_store_nothing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    const QStringList paid = {QStringLiteral("CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1"), QStringLiteral("CAS*CO*45*55"),
                              QStringLiteral("CAS*PR*3*20")};
    // A valid file of ten segments in its transaction; most rows damage this one in a single
    // place, so the reason can be traced to the damage.
    const QByteArray good = interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"), paid)});
    // Cut right before a segment, so what remains is well formed as far as it goes; the missing
    // SE, GE and IEA are what shows the loss.
    QTest::newRow("truncated") << good.left(good.indexOf("CAS*PR")) << "truncated";
    QByteArray wrong_count = good;
    // The true count is 10: ST, five header segments, three claim segments and SE.
    wrong_count.replace("SE*10*0001", "SE*9*0001");
    QTest::newRow("wrong SE count") << wrong_count << "SE counts 9 segments; the transaction has 10";
    QByteArray wrong_iea = good;
    wrong_iea.replace("IEA*1*000000077", "IEA*1*000000078");
    QTest::newRow("IEA not the ISA") << wrong_iea << "IEA control number 000000078";
    // The claims add up to 95.50, so the BPR amount can not be right, and none of the claims is
    // posted on such a file.
    QTest::newRow("BPR not the claim payments")
        << interchange({remit(QStringLiteral("EFT9"), QStringLiteral("99999.99"), paid)}) << "pays $99,999.99 in BPR02";
    // An empty payment is not read as zero: the other fields look like a paid claim, and zero
    // would be a guess about money.
    QTest::newRow("empty CLP04")
        << interchange({remit(QStringLiteral("EFT9"), QStringLiteral("0"), {QStringLiteral("CLP*ACCT-0098*1*170.5**20*12*CLM1")})})
        << "CLP04 (the payment) is missing";
    // A valid file of another kind, from the FA group. The message names the command that does
    // read it.
    QTest::newRow("a 999 is no remittance") << interchange({{QStringLiteral("AK1*HC*5")}}, "FA", "999") << "Import Acknowledgement";
}

// A file that fails is refused whole: postings.json is not written and a
// complete file sent later still posts.
void TestEdi::malformed_remittances_store_nothing() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    RemitFixture f;
    // Taken before the import, to be compared with the bytes afterwards.
    const QByteArray before = f.postings_file();
    const QString error = f.import(file);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(f.postings_file(), before);
    // Uses the trace EFT9, which two of the refused files carry as well: a refused file must not
    // be remembered as imported, or its complete version would be turned away.
    QCOMPARE(f.import(interchange({remit(QStringLiteral("EFT9"), QStringLiteral("95.5"),
                                         {QStringLiteral("CLP*ACCT-0098*1*170.5*95.5*20*12*CLM1"), QStringLiteral("CAS*CO*45*55"),
                                          QStringLiteral("CAS*PR*3*20")})})),
             QString());
    QCOMPARE(f.open().cents(), qint64(2000));
}

// Two transactions from two payers: each posts under its own payer and trace;
// the file sent again with one more transaction posts only the new one.
void TestEdi::transactions_have_their_own_payer_trace_and_repeat_check() {
    RemitFixture f;
    // A second claim for the second payer; the fixture holds ACCT-0098 alone.
    Json other = with_box(full_claim(QString()), "26_patient_s_account_no", QStringLiteral("ACCT-0099"));
    QVERIFY(f.db.add_record(other));
    const QStringList first = remit(QStringLiteral("T1"), QStringLiteral("95.5"),
                                    {QStringLiteral("CLP*ACCT-0098*1*170.5*95.5*20*12*A"), QStringLiteral("CAS*CO*45*55"),
                                     QStringLiteral("CAS*PR*3*20")});
    // 150.50 paid and 20 for the patient make up the whole 170.50. The payer differs from that of
    // the first transaction, so a source taken from the file as a whole would be wrong for one of
    // them.
    const QStringList second = remit(QStringLiteral("T2"), QStringLiteral("150.5"),
                                     {QStringLiteral("CLP*ACCT-0099*1*170.5*150.5*20*12*B"), QStringLiteral("CAS*PR*3*20")},
                                     QStringLiteral("HEARTLAND MUTUAL"));
    const QStringList third = remit(QStringLiteral("T3"), QStringLiteral("0"),
                                    {QStringLiteral("CLP*ACCT-0099*1*170.5*0*0*12*C"), QStringLiteral("CAS*OA*23*150.5")},
                                    QStringLiteral("THIRD PLAN"));
    edi_export::RemittancePreview preview = edi_export::preview_remittance(f.db, interchange({first, second}));
    QVERIFY2(preview.ok(), qPrintable(preview.error));
    // The summary has one line of figures per transaction, and its deposit equals the claims paid
    // less the provider adjustments.
    const QString summary = edi_export::remittance_summary(preview);
    QVERIFY2(summary.contains(QStringLiteral("Remittance T1 from PRAIRIE HEALTH: 1 of 1 claims matched; claims paid $95.50, "
                                             "provider adjustments $0.00, deposit $95.50")), qPrintable(summary));
    QVERIFY(summary.contains(QStringLiteral("Remittance T2 from HEARTLAND MUTUAL")));
    QVERIFY(edi_export::post_remittance(f.db, preview, nullptr, QDate(2026, 3, 20)));
    // The reference is built from the trace of the posting's own transaction, which makes T1 and
    // T2 distinguishable after one import.
    QStringList sources;
    for (const Json& p : f.db.get_all_postings()) sources << p["source"].to_string() + QLatin1Char('/') + p["reference"].to_string();
    QCOMPARE(sources, (QStringList{"PRAIRIE HEALTH/EFT T1", "HEARTLAND MUTUAL/EFT T2"}));

    // Starts at -1, so that the 1 below must have been set by the posting.
    int posted = -1;
    // T2 is stored already and is passed over, T3 is new. The file is accepted because at least
    // one transaction is new; the repeat check works per transaction and not per file.
    QCOMPARE(f.import(interchange({second, third}), &posted), QString());
    QCOMPARE(posted, 1);
    // With nothing new in it the file is refused, and the message names both traces.
    QCOMPARE(f.import(interchange({first, second})), QStringLiteral("Remittances T1, T2 were already imported; their postings are stored once."));
    QCOMPARE(int(f.db.get_all_postings().size()), 3);
}

// A template saved from the claim has its patient, date, charge and box 26:
// the payment still finds the one real claim, by control number or by name.
void TestEdi::templates_never_receive_a_posting_data() {
    // The first row could match the template by box 26. The second uses a number no claim has, so
    // the match falls back on name, date and charge, which the template shares as well.
    QTest::addColumn<QString>("control");
    QTest::newRow("by control number") << "ACCT-0098";
    QTest::newRow("by name, date and charge") << "UNKNOWN-77";
}

void TestEdi::templates_never_receive_a_posting() {
    QFETCH(QString, control);
    RemitFixture f;
    Json a_template = full_claim(QString());
    // This mark is the one thing besides the id and the sent mark that sets the template apart
    // from the real claim.
    a_template.set(record_keys::IS_TEMPLATE, true);
    QVERIFY(f.db.add_record(a_template));
    const QString template_id = ClaimView(a_template).id();
    QCOMPARE(f.import(interchange({remit(QStringLiteral("EFT1"), QStringLiteral("95.5"),
                                         {QStringLiteral("CLP*%1*1*170.5*95.5*20*12*CLM1").arg(control),
                                          QStringLiteral("CAS*CO*45*55"), QStringLiteral("CAS*PR*3*20"),
                                          QStringLiteral("NM1*QC*1*DOE*JANE"), QStringLiteral("DTM*232*20260302")})})),
             QString());
    // Exactly one posting, at the real claim; a template that took part could also have made the
    // match ambiguous and left the payment unposted.
    QCOMPARE(int(f.db.get_claim_postings(f.claim_id).size()), 1);
    QVERIFY(f.db.get_claim_postings(template_id).empty());
    QCOMPARE(f.open().cents(), qint64(2000));
}

// A 999 rejecting the file and a 277CA with a verdict per claim set each
// claim's status; a rejected claim is offered again and its new sending clears it.
void TestEdi::acknowledgements_set_the_claim_status() {
    test_support::IsolatedHome home;
    QTemporaryDir data, settings_dir, out;
    Database db(data.path());
    Settings settings(settings_dir.path());
    EdiSettings values = office_settings();
    // The number the first export will use; the 999 below answers group 41, and that is how its
    // claims are found.
    values.next_control_number = 41;
    edi_settings::write(settings, values);
    QVERIFY(settings.save());
    Json a = full_claim(QStringLiteral("record_0000000000aa"));
    Json b = with_box(full_claim(QStringLiteral("record_0000000000bb")), "26_patient_s_account_no", QStringLiteral("ACCT-0099"));
    QVERIFY(db.add_record(a));
    QVERIFY(db.add_record(b));
    // The claims have to be exported and marked first, because an acknowledgement is applied to
    // claims that were sent.
    QVERIFY(edi_export::export_claims(db, settings, {a, b}, out.filePath(QStringLiteral("x.837")), true, EXPORT_TIME).complete());
    // Reads the claim and its postings from the store at each call, since the command line program
    // changes them from outside the test.
    auto status = [&](const QString& id) {
        return posting_rules::claim_status(posting_rules::claim_balance(*db.get_record(id), db.get_claim_postings(id)));
    };

    // AK1 names the answered group, 41. IK3 and IK4 locate the error (segment NM1 at 12, loop
    // 2010BB, element 9), and IK5 and AK9 carry the R for rejected.
    const QByteArray rejected_999 = interchange(
        {{QStringLiteral("AK1*HC*41*005010X222A1"), QStringLiteral("AK2*837*0001*005010X222A1"),
          QStringLiteral("IK3*NM1*12*2010BB*8"), QStringLiteral("IK4*9*66*7*XX"), QStringLiteral("IK5*R*5"),
          QStringLiteral("AK9*R*1*1*0")}}, "FA", "999");
    acknowledgement::Reading reading = acknowledgement::read(rejected_999);
    QVERIFY2(reading.ok(), qPrintable(reading.error));
    acknowledgement::Applied applied = acknowledgement::apply(db, reading);
    // A 999 speaks of the file and not of single claims, so both claims in it are marked as
    // rejected.
    QCOMPARE(applied.rejected, 2);
    QVERIFY2(status(QStringLiteral("record_0000000000aa")).startsWith(QStringLiteral("Rejected: the receiver rejected the file (999 code R): segment NM1 at 12 (loop 2010BB)")),
             qPrintable(status(QStringLiteral("record_0000000000aa"))));

    // The TRN at patient level returns the claim's control number and the STC after it gives the
    // verdict: A2 is an acceptance, A7 a rejection whose free text stands at the end of the
    // segment. The HL segments nest source, receiver, provider and patient.
    const QByteArray ca = interchange(
        {{QStringLiteral("BHT*0085*08*7*20260311*1200*TH"), QStringLiteral("HL*1**20*1"), QStringLiteral("NM1*AY*2*CLEARING HOUSE*****46*CLEAR01"),
          QStringLiteral("HL*2*1*21*1"), QStringLiteral("NM1*41*2*PRAIRIE FAMILY MEDICINE*****46*PFM001"),
          QStringLiteral("HL*3*2*19*1"), QStringLiteral("NM1*85*2*PRAIRIE FAMILY MEDICINE*****XX*1245319599"),
          QStringLiteral("HL*4*3*PT"), QStringLiteral("NM1*QC*1*DOE*JANE****MI*XYZ123456789"), QStringLiteral("TRN*2*ACCT-0098"),
          QStringLiteral("STC*A2:20*20260311*WQ*170.5"), QStringLiteral("REF*1K*PAYER778"), QStringLiteral("DTP*472*D8*20260302"),
          QStringLiteral("HL*5*3*PT"), QStringLiteral("NM1*QC*1*DOE*JANE****MI*XYZ123456789"), QStringLiteral("TRN*2*ACCT-0099"),
          QStringLiteral("STC*A7:562:85*20260311*U*170.5********Billing provider NPI not on file"),
          QStringLiteral("DTP*472*D8*20260302")}}, "HN", "277");
    const QString ca_file = out.filePath(QStringLiteral("ack.277"));
    QVERIFY(test_support::write_file(ca_file, ca));
    QProcess cli;
    // Imported through the command line program, so that its argument order and printed counts are
    // checked too.
    cli.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tessaly-cli"),
              {QStringLiteral("import-ack"), QStringLiteral("--data"), data.path(), ca_file});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QVERIFY(QString::fromUtf8(cli.readAllStandardOutput()).contains(QStringLiteral("277CA acknowledgement: 1 accepted, 1 rejected.")));
    // The later 277CA replaces the rejection that the 999 had left on this claim.
    QCOMPARE(status(QStringLiteral("record_0000000000aa")), QStringLiteral("Accepted"));
    QCOMPARE(status(QStringLiteral("record_0000000000bb")),
             QStringLiteral("Rejected: Rejected for invalid information (A7:562): Billing provider NPI not on file"));

    // The rejected claim is offered again; its new sending awaits its own answer.
    std::vector<Json> again = edi_export::unsent_claims(db);
    // The accepted claim is not offered again, though it was rejected for a time; what counts is
    // the last answer.
    QCOMPARE(int(again.size()), 1);
    QCOMPARE(ClaimView(again.front()).id(), QStringLiteral("record_0000000000bb"));
    QVERIFY(edi_export::export_claims(db, settings, again, out.filePath(QStringLiteral("y.837")), true, EXPORT_TIME).complete());
    // Sending again removes the old rejection. Otherwise the claim would look rejected while its
    // new answer is still awaited.
    QCOMPARE(status(QStringLiteral("record_0000000000bb")), QStringLiteral("Sent"));

    // A damaged acknowledgement is refused whole.
    QByteArray cut = ca.left(ca.indexOf("HL*5"));
    // The cut falls before the second patient, so the first verdict is intact. It must not be
    // applied either, as the file has lost its closing segments.
    QVERIFY(!acknowledgement::read(cut).ok());
}

void TestEdi::settings_with_delimiters_are_refused() {
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir;
    Database db(data_dir.path());
    Settings settings(settings_dir.path());
    EdiSettings values = office_settings();
    // Both the name and the id hold a delimiter; inside an element such a character would end it
    // early and shift everything after it.
    values.payers.push_back(PayerEntry{QStringLiteral("Bad*Payer"), QStringLiteral("12~3"), {}, {}, {}, {}});
    QVERIFY(edi_settings::delimiter_problems(values).join(' ').contains(QStringLiteral("\"12~3\" holds \"~\"")));
    values.payers.pop_back();
    // With the entry gone the same settings are complete, which shows that the payer alone caused
    // the problem.
    QVERIFY(edi_settings::problems(values).isEmpty());

    FormSetupDialog dialog(db, settings);
    dialog.edi_edit(QStringLiteral("submitter_id"))->setText(QStringLiteral("PFM*001"));
    // Queued before the click, because saving opens a message that blocks until it is answered.
    test_support::ModalScript script;
    script.click(QStringLiteral("OK"));
    dialog.save_button()->click();
    QCOMPARE(script.pending(), 0);
    QVERIFY2(script.log().value(0).contains(QStringLiteral("holds \"*\"")), qPrintable(script.log().join('\n')));
    // The dialog stays open after the message, so the user can correct the field.
    QVERIFY(dialog.result() != QDialog::Accepted);
    // The settings file may not exist at all, as nothing was saved in this test; if it does, it
    // must not contain the refused id.
    QVERIFY(!QFileInfo::exists(settings.file_path()) ||
            !test_support::read_file(settings.file_path()).contains("PFM*001"));
}

// The payer list in Form Setup: the carriers of the stored claims are offered,
// an id filled in, and the list saved under the edi settings.
void TestEdi::payer_list_is_edited_and_offered_from_claims() {
    test_support::IsolatedHome home;
    QTemporaryDir data_dir, settings_dir;
    Database db(data_dir.path());
    // A carrier that is not in the list, with a city line that should be carried over into the new
    // entry.
    Json aetna = with_box(with_box(full_claim(QString()), "header_carrier_name", QStringLiteral("Aetna")),
                          "header_carrier_city_state_zip", QStringLiteral("El Paso TX 79998"));
    // Differs from the list's entry in its letter case alone, so comparing the names as typed
    // would offer it a second time.
    Json known = with_box(full_claim(QString()), "header_carrier_name", QStringLiteral("PRAIRIE HEALTH"));
    QVERIFY(db.add_record(aetna));
    QVERIFY(db.add_record(known));
    {
        Settings settings(settings_dir.path());
        edi_settings::write(settings, office_settings());
        QVERIFY(settings.save());
        FormSetupDialog dialog(db, settings);
        PayerListEditor* editor = dialog.payer_editor();
        QCOMPARE(editor->table()->rowCount(), 4);
        QCOMPARE(editor->add_from_claims(), 1);  // Prairie Health is in the list already
        // The new payer is added at the end, behind the four entries that were there.
        const int row = editor->table()->rowCount() - 1;
        QCOMPARE(editor->table()->item(row, PayerListEditor::NameColumn)->text(), QStringLiteral("Aetna"));
        QCOMPARE(editor->table()->item(row, PayerListEditor::CityColumn)->text(), QStringLiteral("El Paso TX 79998"));
        // Claims bring a name and an address but no payer id here, so the id and the limit are
        // typed in as a user would do.
        editor->table()->item(row, PayerListEditor::IdColumn)->setText(QStringLiteral("60054"));
        editor->table()->item(row, PayerListEditor::DaysColumn)->setText(QStringLiteral("120"));
        dialog.save_button()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
    Settings reopened(settings_dir.path());
    const std::vector<PayerEntry> payers = edi_settings::read(reopened).payers;
    QCOMPARE(int(payers.size()), 5);
    // The new entry also keeps its place at the end of the stored list.
    QCOMPARE(payers.back().payer_id, QStringLiteral("60054"));
    QCOMPARE(payers.back().timely_filing_days.value_or(0), 120);
    // The stored shape others read: a list of objects under edi/payers.
    QCOMPARE(reopened.get(QStringLiteral("edi"), QStringLiteral("payers")).array().back()["timely_filing_days"].to_double(), 120.0);
    // The purpose of the list: the claim that started without a payer id now gets the one typed
    // in, found by its carrier's name.
    QCOMPARE(claim_837::primary_payer(aetna, edi_settings::read(reopened)).id, QStringLiteral("60054"));
}

// Supplies main() with an application object, which the dialogs and views need. The include after
// it brings in the meta-object code, necessary because the class with Q_OBJECT is declared in a
// source file.
QTEST_MAIN(TestEdi)
#include "test_edi.moc"
