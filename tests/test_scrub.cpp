/*
 * Exercises the claim scrubber from its rules up to the places where a user meets it. Most tests
 * overlay a few values on one clean claim, run validate_claim_data with a fixed clock and compare
 * the findings, so a finding can be traced to the values that changed. Claims keyed by form widget
 * ids first pass through scrub_values, which turns them into the keys the rules read. The tests of
 * the report window, the form editor and the command-line tool check how the same result is shown.
 * Those that cannot pass in a clock use claims dated relative to today and allow for a warning
 * that depends on the date.
 */
#include "store/database.h"
#include "billing/scrub.h"
#include "billing/claim_keys.h"
#include "platform/settings.h"
#include "reference/code_sets.h"
#include "widgets/pdf_form_view.h"
#include "widgets/scrub_report.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QtTest>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

namespace {

// Keeps order and duplicates, so comparing the list with an expected one also catches a finding
// that is extra, repeated or out of place.
QStringList titles(const std::vector<ScrubFinding>& findings) {
    QStringList out;
    for (const ScrubFinding& f : findings) out << f.field;
    return out;
}

// Everything present and well formed: no findings, fifteen passed labels.
ScrubValues clean_claim() {
    return {
        {"_2_patient_name", "DOE, JANE"}, {"_3_patient_dob", "04/12/1980"}, {"_3_patient_sex_f", "X"},
        {"_5_patient_address", "1 MAIN ST"}, {"_5_patient_city", "SPRINGFIELD"}, {"_5_patient_state", "IL"},
        {"_5_patient_zip", "62701"}, {"_1a_insured_id", "XYZ1"}, {"_1_group_health", "X"}, {"_21_dx_a", "E11.9"},
        {"_24_1_d_cpt", "99213"}, {"_24_1_a_dos_from", "03/02/26"}, {"_24_1_f_charges", "125.00"},
        {"_24_1_e_dx_pointer", "A"}, {"_33a_billing_npi", "1093817462"}, {"_24_1_j_rendering_npi", "1234567893"},
        {"_24_1_b_pos", "11"}, {"box24g_1_units", "1"}, {"_28_total_charges", "125.00"}, {"_12_patient_signature", "SOF"},
        {"_33b_taxonomy", "207Q00000X"}, {"_25_tax_id", "37-1234567"}, {"_25_ein", "X"}, {"_31_signature", "R SMITH MD"},
        {"_31_date", "03/02/26"}, {"box33_billing_provider_name", "PRAIRIE FAMILY MEDICINE"},
        {"_33_billing_address", "400 OAK AVE"}, {"_33_billing_city_state_zip", "SPRINGFIELD IL 62704"},
        {"_33_billing_phone_area", "217"}, {"_33_billing_phone", "555-0100"},
    };
}

// A month after the claims' date of service, well inside the filing limit.
const QDateTime NOW(QDate(2026, 4, 1), QTime(12, 0));

// The fixture claim with its dates of service (and signature date) `days` before today,
// for the scrubs that run on the real clock.
JsonObject recent_claim(int days = 10) {
    JsonObject data = claim_fixture::filled_claim();
    const QString date = QDate::currentDate().addDays(-days).toString("MM/dd/yy");
    for (const char* id : {"24a_1_dates_of_service_from_mm_dd_yy", "24a_2_dates_of_service_from_mm_dd_yy", "31_date"})
        data.set(claim_fixture::live(id), date);
    return data;
}

// Whether a service `days` before today draws the warning that a newer ICD-10-CM release is in
// effect than any held (1) or not (0): on the real clock it is true from October 1 until that
// release is imported, so the scrubs on the real clock expect it then.
int newer_release_warnings(int days = 10) {
    // The function returns a text that is empty when there is nothing to warn about. Turning it
    // into 0 or 1 lets callers use the result both as the expected warning count and as an offset
    // into the printed lines.
    return code_sets::newer_than_releases_warning(QDate::currentDate().addDays(-days)).isEmpty() ? 0 : 1;
}

// Stores one patient, DOE, JANE A, with claims of these names and data; their ids, in order.
QStringList store_claims(const QString& data_dir, const std::vector<std::pair<QString, JsonObject>>& claims) {
    // The database is local to this function, so it is destroyed before a caller starts the
    // command-line tool on the same folder.
    Database db(data_dir);
    Json patient(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
    // Has to come before the claims: the patient is built without an id, and the id read from it
    // below is there only once the template has been added.
    db.add_template(patient);
    QStringList ids;
    for (const auto& [name, data] : claims) {
        Json claim(JsonObject{{"name", name}, {"templateId", patient["id"]}, {"data", Json(data)}});
        // A claim that could not be stored is left out, so the list can be shorter than the input
        // and its indexes would shift. Callers check the size or the first id before they rely on
        // it.
        if (db.add_record(claim).ok) ids << claim["id"].to_string();
    }
    return ids;
}

// findChildren searches the whole widget tree, so labels nested in inner containers are found as
// well. The tests only ask whether a text is present or how often it occurs, not where it stands.
QStringList label_texts(const QWidget& window) {
    QStringList out;
    for (const QLabel* label : window.findChildren<QLabel*>()) out << label->text();
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once for every row.
class TestScrub : public QObject {
    Q_OBJECT
private slots:
    void empty_form_gives_ten_errors_and_five_warnings_in_order() {
        // The errors follow the order of the checks, not the box numbers: box 24B comes after box
        // 33a. Seven of the 17 errors, those of boxes 25, 31 and 33, have no passed label of their
        // own. The other ten errors and the five warnings match the fifteen labels of a clean
        // claim.
        ScrubResult r = validate_claim_data({}, NOW);
        QCOMPARE(titles(r.errors), QStringList({
            "Box 2 - Patient Name", "Box 3 - Patient Date of Birth", "Box 3 - Patient Sex", "Box 5 - Patient Address",
            "Box 5 - Patient City/State/ZIP", "Box 1a - Insured's ID Number", "Box 21 - Diagnosis Codes",
            "Box 24 - Service Lines", "Box 33a - Billing Provider NPI", "Box 24B - Place of Service",
            "Box 25 - Federal Tax ID Number", "Box 31 - Signature of Physician or Supplier", "Box 31 - Date",
            "Box 33 - Billing Provider Name", "Box 33 - Billing Provider Address",
            "Box 33 - Billing Provider City/State/ZIP", "Box 33 - Billing Provider Telephone"}));
        QCOMPARE(titles(r.warnings), QStringList({
            "Box 1 - Insurance Type", "Box 24J - Rendering Provider NPI", "Box 28 - Total Charges",
            "Box 12 - Patient Signature", "Box 33b - Taxonomy Code"}));
        QVERIFY(r.passed.isEmpty());
        QCOMPARE(r.errors[0].suggestion, QString("Enter patient's full name in Last, First Middle format."));
        // Index 9 is the tenth title in the list above, Box 24B - Place of Service. Adding a check
        // before it moves this index.
        QCOMPARE(r.errors[9].suggestion, QString("Enter 2-digit POS code (e.g., 11 for Office, 21 for Hospital)."));
        // A missing value that only draws a warning comes without a suggestion. The report test
        // relies on this when it counts one suggestion for each error and none for the warnings.
        for (const ScrubFinding& w : r.warnings) QVERIFY2(w.suggestion.isEmpty(), qPrintable(w.field));
        QCOMPARE(scrub_status_line(r), QString("❌ CLAIM FAILED VALIDATION"));
        QCOMPARE(scrub_summary_line(r), QString("Errors: 17 | Warnings: 5 | Passed: 0"));
    }

    void clean_claim_passes_with_fifteen_labels() {
        ScrubResult r = validate_claim_data(clean_claim(), NOW);
        QVERIFY(r.errors.empty());
        QVERIFY(r.warnings.empty());
        QVERIFY(r.notes.empty());
        QCOMPARE(r.passed, QStringList({
            "Patient Name", "Patient DOB", "Patient Sex", "Patient Address", "Patient City/State/ZIP", "Insured ID",
            "Insurance Type", "Diagnosis Codes (1 entered)", "Service Lines Present", "Billing Provider NPI",
            "Rendering Provider NPI", "Place of Service", "Total Charges", "Patient Signature", "Taxonomy Code"}));
        QCOMPARE(scrub_status_line(r), QString("✅ CLAIM PASSED VALIDATION"));
        // The line names the first ten labels and counts the rest: 15 labels give ten names and
        // "and 5 more".
        QCOMPARE(scrub_passed_line(r.passed),
                 QString("✓ Patient Name, Patient DOB, Patient Sex, Patient Address, Patient City/State/ZIP, Insured ID, "
                         "Insurance Type, Diagnosis Codes (1 entered), Service Lines Present, Billing Provider NPI"
                         " ... and 5 more"));
        QCOMPARE(scrub_passed_line({"A", "B"}), QString("✓ A, B"));
        // The boundary case: exactly ten labels are all named, with no tail that would say "and 0
        // more".
        QCOMPARE(scrub_passed_line({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), QString("✓ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"));
    }

    // Each row changes the clean claim and names the findings that must appear (errors then warnings).
    void single_rules_data() {
        // A row lists only the values that differ from the clean claim. An empty text stands for a
        // box left blank. The npi_label column tells whether the billing NPI still counts as
        // passed, which a malformed number must prevent.
        QTest::addColumn<ScrubValues>("changes");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<bool>("npi_label");
        QTest::newRow("one sex mark is enough") << ScrubValues{{"_3_patient_sex_f", ""}, {"_3_patient_sex_m", "X"}} << QStringList() << QStringList() << true;
        // City, state and ZIP share one finding, so a single missing part is enough to raise it.
        QTest::newRow("state missing") << ScrubValues{{"_5_patient_state", ""}} << QStringList{"Box 5 - Patient City/State/ZIP"} << QStringList() << true;
        QTest::newRow("npi nine digits") << ScrubValues{{"_33a_billing_npi", "109381746"}} << QStringList{"Box 33a - Billing Provider NPI"} << QStringList() << false;
        QTest::newRow("npi eleven digits") << ScrubValues{{"_33a_billing_npi", "10938174650"}} << QStringList{"Box 33a - Billing Provider NPI"} << QStringList() << false;
        QTest::newRow("npi with letters") << ScrubValues{{"_33a_billing_npi", "10938174AB"}} << QStringList{"Box 33a - Billing Provider NPI"} << QStringList() << false;
        QTest::newRow("icd E11.9 passes") << ScrubValues{{"_21_dx_b", "E11.9"}} << QStringList() << QStringList() << true;
        QTest::newRow("icd with a letter third passes") << ScrubValues{{"_21_dx_b", "O9A.111"}} << QStringList() << QStringList() << true;
        // A diagnosis needs at least three characters, and E1 has two. A value of the wrong shape
        // is titled with its own line letter, here 21B, and quoted as typed.
        QTest::newRow("icd E1 is too short") << ScrubValues{{"_21_dx_b", "E1"}} << QStringList{"Box 21B - Diagnosis \"E1\""} << QStringList() << true;
        QTest::newRow("icd 123.4 reported") << ScrubValues{{"_21_dx_b", "123.4"}} << QStringList{"Box 21B - Diagnosis \"123.4\""} << QStringList() << true;
        // Diagnosis codes are compared without regard to case or blanks, so "m54 .50" counts as
        // M54.50. Procedure codes are stricter: the lower-case j1234 below is refused.
        QTest::newRow("icd lower case and blanks") << ScrubValues{{"_21_dx_l", "m54 .50"}} << QStringList() << QStringList() << true;
        // At most four characters may follow the first three. E11.65432 has five after the point.
        QTest::newRow("icd too long") << ScrubValues{{"_21_dx_c", "E11.65432"}} << QStringList{"Box 21C - Diagnosis \"E11.65432\""} << QStringList() << true;
        QTest::newRow("hcpcs J1100 passes") << ScrubValues{{"_24_1_d_cpt", "J1100"}} << QStringList() << QStringList() << true;
        // J1234 has the right shape for HCPCS but is not in the release, while j1234 and Z9999
        // below fail for other reasons. All three give the same title, so this table cannot tell
        // the reasons apart; the tests that compare messages do.
        QTest::newRow("hcpcs J1234 not in the release") << ScrubValues{{"_24_1_d_cpt", "J1234"}} << QStringList{"Box 24D Line 1 - CPT Code"} << QStringList() << true;
        QTest::newRow("category III code passes") << ScrubValues{{"_24_1_d_cpt", "0042T"}} << QStringList() << QStringList() << true;
        QTest::newRow("hcpcs j1234 is no code") << ScrubValues{{"_24_1_d_cpt", "j1234"}} << QStringList{"Box 24D Line 1 - CPT Code"} << QStringList() << true;
        QTest::newRow("no HCPCS codes start with Z") << ScrubValues{{"_24_1_d_cpt", "Z9999"}} << QStringList{"Box 24D Line 1 - CPT Code"} << QStringList() << true;
        QTest::newRow("a line without code and charge is ignored") << ScrubValues{{"_24_3_a_dos_from", "03/02/26"}, {"_24_3_e_dx_pointer", "A"}} << QStringList() << QStringList() << true;
        QTest::newRow("future date") << ScrubValues{{"_24_1_a_dos_from", "12/31/2099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        // Services of 1999 are past the filing limit: the date is read as 1999, not 2099.
        QTest::newRow("two-digit 99 is 1999") << ScrubValues{{"_24_1_a_dos_from", "12/31/99"}} << QStringList{"Box 24A Line 1 - Date of Service"} << QStringList() << true;
        // This row and the next fix where two-digit years change century: 68 is read as 2068 and
        // lies in the future, 69 is read as 1969.
        QTest::newRow("two-digit 68 is 2068") << ScrubValues{{"_24_1_a_dos_from", "01/02/68"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        // Two errors from one date: 01/02/1969 is past the filing limit and also lies before the
        // patient's birth on 04/12/1980. The row for 1999 gives only the first, since that date
        // falls after the birth.
        QTest::newRow("two-digit 69 is 1969") << ScrubValues{{"_24_1_a_dos_from", "01/02/69"}} << QStringList{"Box 3 - Patient Date of Birth", "Box 24A Line 1 - Date of Service"} << QStringList() << true;
        QTest::newRow("MMDDYYYY future") << ScrubValues{{"_24_1_a_dos_from", "12312099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        QTest::newRow("MMDDYY past") << ScrubValues{{"_24_1_a_dos_from", "123199"}} << QStringList{"Box 24A Line 1 - Date of Service"} << QStringList() << true;
        QTest::newRow("single-digit month and day") << ScrubValues{{"_24_1_a_dos_from", "1/5/2099"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        // The fixed clock stands at noon on 04/01/2026. A service on that same day passes and one
        // on the next day does not, so the comparison is by day.
        QTest::newRow("today passes") << ScrubValues{{"_24_1_a_dos_from", "04/01/2026"}} << QStringList() << QStringList() << true;
        QTest::newRow("tomorrow fails") << ScrubValues{{"_24_1_a_dos_from", "04/02/26"}} << QStringList{"Box 24A - Date of Service"} << QStringList() << true;
        // An impossible date is not a future one; the date check reports it.
        QTest::newRow("impossible date is no future date") << ScrubValues{{"_24_1_a_dos_from", "02/30/2099"}} << QStringList{"Box 24A Line 1 - Date of Service From"} << QStringList() << true;
        // The shapes and dates must match the whole value, a final line break included.
        QTest::newRow("npi with a line break after ten digits") << ScrubValues{{"_33a_billing_npi", "1093817462\n"}} << QStringList{"Box 33a - Billing Provider NPI"} << QStringList() << false;
        QTest::newRow("code with a line break after five digits") << ScrubValues{{"_24_1_d_cpt", "99213\n"}} << QStringList{"Box 24D Line 1 - CPT Code"} << QStringList() << true;
        QTest::newRow("icd with a line break is not an icd shape") << ScrubValues{{"_21_dx_b", "E11\n"}} << QStringList{"Box 21B - Diagnosis \"E11\n\""} << QStringList() << true;
        QTest::newRow("future date with a line break is unreadable") << ScrubValues{{"_24_1_a_dos_from", "12/31/2099\n"}} << QStringList() << QStringList() << true;
        QTest::newRow("date of line 2 in the future") << ScrubValues{{"_24_2_d_cpt", "99214"}, {"_24_2_a_dos_from", "12/31/2099"}, {"_24_2_f_charges", "1"}, {"_24_2_e_dx_pointer", "A"}, {"_24_2_b_pos", "11"}, {"box24g_2_units", "1"}, {"_24_2_j_rendering_npi", "1234567893"}, {"_28_total_charges", "126.00"}} << QStringList{"Box 24A Line 2 - Date of Service"} << QStringList() << true;
    }
    void single_rules() {
        QFETCH(ScrubValues, changes);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, warnings);
        QFETCH(bool, npi_label);
        ScrubValues values = clean_claim();
        // Replaces a value of the clean claim or adds a new one. No key is removed, so a row
        // blanks a box by giving it an empty text.
        for (auto it = changes.begin(); it != changes.end(); ++it) values[it.key()] = it.value();
        ScrubResult r = validate_claim_data(values, NOW);
        // Compares the full lists in order, so an unexpected finding fails the row just as a
        // missing one does. Notes are not looked at here.
        QCOMPARE(titles(r.errors), errors);
        QCOMPARE(titles(r.warnings), warnings);
        QCOMPARE(r.passed.contains("Billing Provider NPI"), npi_label);
    }

    // One claim per mistake: each changes the clean claim and raises exactly
    // one finding (severity, title, message, the box it points to).
    void each_mistake_raises_its_finding_data() {
        QTest::addColumn<ScrubValues>("changes");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("key");
        QTest::newRow("total is not the sum of the lines") << ScrubValues{{"_28_total_charges", "999.75"}} << "error"
            << "Box 28 - Total Charges" << "Total charges $999.75 do not equal the sum of the line charges, $125.00."
            << "_28_total_charges";
        // The line charges add up to 125.00 + 0.10 = 125.10, ten cents less than the total. The
        // total is typed with a dollar sign, which must not keep it from being read as an amount.
        QTest::newRow("total of two lines") << ScrubValues{{"_24_2_d_cpt", "99214"}, {"_24_2_a_dos_from", "03/02/26"}, {"_24_2_f_charges", "0.10"}, {"_24_2_e_dx_pointer", "A"}, {"_24_2_b_pos", "11"}, {"box24g_2_units", "1"}, {"_24_2_j_rendering_npi", "1234567893"}, {"_28_total_charges", "$125.20"}}
            << "error" << "Box 28 - Total Charges" << "Total charges $125.20 do not equal the sum of the line charges, $125.10."
            << "_28_total_charges";
        // Ten digits are not enough: the last one is a check digit. For 123456789 the digits,
        // every second one doubled from the right and reduced to its digit sum, add up to 43. With
        // the constant 24 for the NPI prefix that makes 67, so only a final 3 reaches a multiple
        // of ten, and the 0 here fails.
        QTest::newRow("billing NPI check digit") << ScrubValues{{"_33a_billing_npi", "1234567890"}} << "error"
            << "Box 33a - Billing Provider NPI" << "NPI \"1234567890\" fails the NPI check digit." << "_33a_billing_npi";
        QTest::newRow("rendering NPI check digit") << ScrubValues{{"_24_1_j_rendering_npi", "1234567890"}} << "error"
            << "Box 24J Line 1 - Rendering Provider NPI" << "NPI \"1234567890\" fails the NPI check digit." << "_24_1_j_rendering_npi";
        // The facility's name and address are filled in with its NPI, so that the number is the
        // only thing wrong in box 32.
        QTest::newRow("facility NPI check digit") << ScrubValues{{"_32a_npi", "1093817465"}, {"box32_service_facility_name", "PRAIRIE CLINIC"}, {"_32_facility_address", "1 ELM ST"}, {"_32_facility_city_state_zip", "PEORIA IL 61601"}} << "error"
            << "Box 32a - Service Facility NPI" << "NPI \"1093817465\" fails the NPI check digit." << "_32a_npi";
        // Box 17b may stay empty, as it does in the clean claim, but a number entered there is
        // checked. Its message differs from the one for box 33a, which says the number "should be
        // exactly 10 digits".
        QTest::newRow("referring NPI too short") << ScrubValues{{"_17b_npi", "12345"}} << "error"
            << "Box 17b - Referring Provider NPI" << "NPI \"12345\" is not 10 digits." << "_17b_npi";
        // Each letter of the pointer is looked up separately. A finds E11.9, C finds an empty box,
        // and the message names only C.
        QTest::newRow("pointer to an empty diagnosis") << ScrubValues{{"_24_1_e_dx_pointer", "AC"}} << "error"
            << "Box 24E Line 1 - Diagnosis Pointer" << "Pointer \"C\" of CPT 99213 refers to no diagnosis: Box 21C holds no diagnosis."
            << "_24_1_e_dx_pointer";
        QTest::newRow("pointer that is no letter") << ScrubValues{{"_24_1_e_dx_pointer", "1"}} << "error"
            << "Box 24E Line 1 - Diagnosis Pointer" << "Pointer \"1\" of CPT 99213 refers to no diagnosis: pointers are the letters A to L."
            << "_24_1_e_dx_pointer";
        QTest::newRow("future date on line 5") << ScrubValues{{"_24_5_d_cpt", "99214"}, {"_24_5_a_dos_from", "04/02/2026"}, {"_24_5_f_charges", "1"}, {"_24_5_e_dx_pointer", "A"}, {"_24_5_b_pos", "11"}, {"box24g_5_units", "1"}, {"_24_5_j_rendering_npi", "1234567893"}, {"_28_total_charges", "126.00"}}
            << "error" << "Box 24A Line 5 - Date of Service" << "Date of service cannot be in the future." << "_24_5_a_dos_from";
        // The earlier date is in the To box, so the finding points there and not to the From date
        // it is compared with.
        QTest::newRow("To before From") << ScrubValues{{"_24_1_a_dos_to", "03/01/26"}} << "error"
            << "Box 24A Line 1 - Date of Service" << "The To date 03/01/26 is before the From date 03/02/26 for CPT 99213."
            << "_24_1_a_dos_to";
        QTest::newRow("unknown place of service") << ScrubValues{{"_24_1_b_pos", "98"}} << "error"
            << "Box 24B Line 1 - Place of Service" << "\"98\" is not an assigned Place of Service code." << "_24_1_b_pos";
        QTest::newRow("place of service missing on line 2") << ScrubValues{{"_24_2_d_cpt", "99214"}, {"_24_2_a_dos_from", "03/02/26"}, {"_24_2_f_charges", "1"}, {"_24_2_e_dx_pointer", "A"}, {"box24g_2_units", "1"}, {"_24_2_j_rendering_npi", "1234567893"}, {"_28_total_charges", "126.00"}}
            << "error" << "Box 24B Line 2 - Place of Service" << "Place of Service code is missing for CPT 99214." << "_24_2_b_pos";
        // An empty units box and an unusable number have different messages. The next three rows
        // cover the second: 0.000 has a permitted number of decimals but is not above 0, 1.2345
        // has one decimal too many, and -2 is below 0.
        QTest::newRow("units missing") << ScrubValues{{"box24g_1_units", ""}} << "error"
            << "Box 24G Line 1 - Days or Units" << "Units are missing for CPT 99213." << "box24g_1_units";
        QTest::newRow("units zero") << ScrubValues{{"box24g_1_units", "0.000"}} << "error"
            << "Box 24G Line 1 - Days or Units" << "Units \"0.000\" are not a number above 0 with at most three decimals for CPT 99213." << "box24g_1_units";
        QTest::newRow("units with four decimals") << ScrubValues{{"box24g_1_units", "1.2345"}} << "error"
            << "Box 24G Line 1 - Days or Units" << "Units \"1.2345\" are not a number above 0 with at most three decimals for CPT 99213." << "box24g_1_units";
        QTest::newRow("units negative") << ScrubValues{{"box24g_1_units", "-2"}} << "error"
            << "Box 24G Line 1 - Days or Units" << "Units \"-2\" are not a number above 0 with at most three decimals for CPT 99213." << "box24g_1_units";
        // Two boxes are at fault but a finding has one key. Here it is the M box added by the row;
        // for the two insurance types below it is the group health box already checked in the
        // clean claim. The key therefore does not tell which mark came last.
        QTest::newRow("both sex boxes") << ScrubValues{{"_3_patient_sex_m", "X"}} << "error"
            << "Box 3 - Patient Sex" << "2 boxes are checked where only one may be." << "_3_patient_sex_m";
        QTest::newRow("accept assignment yes and no") << ScrubValues{{"_27_accept_yes", "X"}, {"_27_accept_no", "X"}} << "error"
            << "Box 27 - Accept Assignment" << "2 boxes are checked where only one may be." << "_27_accept_yes";
        QTest::newRow("two insurance types") << ScrubValues{{"_1_other", "X"}} << "error"
            << "Box 1 - Insurance Type" << "2 boxes are checked where only one may be." << "_1_group_health";
        QTest::newRow("impossible birth date") << ScrubValues{{"_3_patient_dob", "02/30/1961"}} << "error"
            << "Box 3 - Patient Date of Birth" << "\"02/30/1961\" is not a real calendar date." << "_3_patient_dob";
        // The date keeps the wide blanks that the calendar puts between month, day and year. It
        // must be split correctly to be judged, and the message quotes it with its blanks
        // unchanged.
        QTest::newRow("impossible date as the calendar spaces it") << ScrubValues{{"_14_date_illness", "  02    30    1961"}} << "error"
            << "Box 14 - Date of Current Illness" << "\"  02    30    1961\" is not a real calendar date." << "_14_date_illness";
        QTest::newRow("date that is no date") << ScrubValues{{"_31_date", "yesterday"}} << "error"
            << "Box 31 - Date" << "\"yesterday\" is not a real calendar date." << "_31_date";
        // M54.5 has the shape of a diagnosis, so this finding comes from looking the code up. Such
        // findings are titled "Box 21" without the line letter that shape errors have; the key
        // tells which line is meant.
        QTest::newRow("category code") << ScrubValues{{"_21_dx_a", "M54.5"}} << "error"
            << "Box 21 - Diagnosis \"M54.5\"" << "M54.5 is a category, not billable: use M54.50, M54.51 or M54.59" << "_21_dx_a";
        // The title quotes the code as typed, and the message gives it in capitals. Six codes are
        // named and the rest counted: 6 + 18 makes 24 codes under M65.9. The text changes if the
        // held release lists a different number.
        QTest::newRow("category with many codes") << ScrubValues{{"_21_dx_b", "m65.9"}} << "error"
            << "Box 21 - Diagnosis \"m65.9\""
            << "M65.9 is a category, not billable: use M65.90, M65.911, M65.912, M65.919, M65.921, M65.922 or one of the 18 other codes under M65.9"
            << "_21_dx_b";
        QTest::newRow("code outside the code set") << ScrubValues{{"_21_dx_a", "Z91.019"}} << "error"
            << "Box 21 - Diagnosis \"Z91.019\"" << "Z91.019 is not in the ICD-10-CM FY2026 release: it is not a valid diagnosis code." << "_21_dx_a";
        // A code that was once valid gets its own message, with the release that dropped it and
        // the service date it was judged by. That sets it apart from a code the set does not know,
        // as in the row above.
        QTest::newRow("deleted code") << ScrubValues{{"_21_dx_a", "S02.10XA"}} << "error"
            << "Box 21 - Diagnosis \"S02.10XA\"" << "S02.10XA was deleted from ICD-10-CM in FY2017 (10/01/2016): not valid for a service on 03/02/2026." << "_21_dx_a";
        QTest::newRow("terminated HCPCS") << ScrubValues{{"_24_1_d_cpt", "J1030"}} << "error"
            << "Box 24D Line 1 - CPT Code" << "J1030 was terminated on 03/31/2024: not valid for a service on 03/02/2026." << "_24_1_d_cpt";
        // Moves the service to 12/02/2025 while the clock stays in April 2026. The date in the
        // message shows that codes are judged by the day of service and not by the day of the
        // scrub.
        QTest::newRow("HCPCS terminated during 2025") << ScrubValues{{"_24_1_d_cpt", "J0135"}, {"_24_1_a_dos_from", "12/02/2025"}} << "error"
            << "Box 24D Line 1 - CPT Code" << "J0135 was terminated on 12/31/2024: not valid for a service on 12/02/2025." << "_24_1_d_cpt";
        QTest::newRow("HCPCS code not in the release") << ScrubValues{{"_24_1_d_cpt", "J1234"}} << "error"
            << "Box 24D Line 1 - CPT Code" << "J1234 is not in the HCPCS January 2026 release." << "_24_1_d_cpt";
        // A CPT code that the lists do not hold is only a note, because the program's list does
        // not settle whether the code exists. An unknown HCPCS code, as in the row above, is an
        // error, since a release is held to check it against.
        QTest::newRow("CPT code the lists do not hold") << ScrubValues{{"_24_1_d_cpt", "99499"}} << "note"
            << "Box 24D - CPT Codes"
            << "99499 is not in the program's CPT list; check it against the current CPT code set." << "_24_1_d_cpt";
        // G0008 is a letter followed by four digits, which also fits the shape of a diagnosis.
        // Only looking the code up shows that it is a procedure.
        QTest::newRow("HCPCS code in box 21") << ScrubValues{{"_21_dx_b", "G0008"}} << "error"
            << "Box 21 - Diagnosis \"G0008\"" << "G0008 is a procedure code: procedures go in box 24D." << "_21_dx_b";
        QTest::newRow("terminated modifier") << ScrubValues{{"box24d_1_modifier_a", "JG"}} << "error"
            << "Box 24D Line 1 - Modifier" << "Modifier JG was terminated on 12/31/2024: not valid for a service on 03/02/2026." << "box24d_1_modifier_a";
        QTest::newRow("modifier that does not exist") << ScrubValues{{"box24d_1_modifier_b", "Z0"}} << "error"
            << "Box 24D Line 1 - Modifier" << "Modifier Z0 is not a CPT modifier and not in the HCPCS January 2026 release." << "box24d_1_modifier_b";
        QTest::newRow("unknown taxonomy in 33b") << ScrubValues{{"_33b_qualifier", "ZZ"}, {"_33b_id", "207Q00001X"}} << "warning"
            << "Box 33b - Billing Provider Taxonomy" << "207Q00001X is not a provider taxonomy code of the NUCC 25.1 list." << "_33b_id";
        // The older key holds the qualifier and the code in one value. The leading ZZ must be cut
        // off before the lookup, so the message names the bare code, exactly as in the row above.
        QTest::newRow("unknown taxonomy in an older 33b") << ScrubValues{{"_33b_taxonomy", "ZZ207Q00001X"}} << "warning"
            << "Box 33b - Billing Provider Taxonomy" << "207Q00001X is not a provider taxonomy code of the NUCC 25.1 list." << "_33b_taxonomy";
        // The identifier in the shaded part of 24J comes with a qualifier in 24I. ZZ is the
        // qualifier used in the 33b row as well, and the value beside it is checked against the
        // taxonomy list.
        QTest::newRow("unknown taxonomy in a shaded 24J") << ScrubValues{{"_24_1_i_qualifier", "ZZ"}, {"_24_1_j_other_id", "123456789X"}} << "warning"
            << "Box 24J Line 1 - Rendering Provider Taxonomy" << "123456789X is not a provider taxonomy code of the NUCC 25.1 list." << "_24_1_j_other_id";
    }
    void each_mistake_raises_its_finding() {
        QFETCH(ScrubValues, changes);
        QFETCH(QString, severity);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, key);
        ScrubValues values = clean_claim();
        for (auto it = changes.begin(); it != changes.end(); ++it) values[it.key()] = it.value();
        ScrubResult r = validate_claim_data(values, NOW);
        // Puts the three lists together with their kind, so that one size check covers them all: a
        // row expecting an error also fails on a stray warning or note.
        std::vector<std::pair<QString, ScrubFinding>> found;
        for (const ScrubFinding& f : r.errors) found.push_back({"error", f});
        for (const ScrubFinding& f : r.warnings) found.push_back({"warning", f});
        for (const ScrubFinding& f : r.notes) found.push_back({"note", f});
        QStringList all;
        for (const auto& [kind, f] : found) all << kind + ": " + f.field + ": " + f.message;
        // Must come before the reads of found[0]: a failed check leaves the test function, so an
        // empty list is not indexed. The joined text then shows what was found instead.
        QVERIFY2(found.size() == 1, qPrintable(all.join(" | ")));
        QCOMPARE(found[0].first, severity);
        QCOMPARE(found[0].second.field, title);
        QCOMPARE(found[0].second.message, message);
        QCOMPARE(found[0].second.key, key);
        // Notes are information: they never fail a claim or draw a warning status.
        if (severity == "note") QCOMPARE(scrub_status_line(r), QString("✅ CLAIM PASSED VALIDATION"));
    }

    // A code of the other kind in box 21 or 24D is an error naming the right box
    // (the shape check may warn beside it).
    void codes_in_the_wrong_box_data() {
        QTest::addColumn<ScrubValues>("changes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("diagnosis in 24D") << ScrubValues{{"_24_1_d_cpt", "E11.9"}} << "Box 24D Line 1 - CPT Code"
                                          << "E11.9 is a diagnosis code: diagnoses go in box 21.";
        // Typed in lower case and without the point, the code is still recognised as a diagnosis.
        // The message puts both back and says M54.50.
        QTest::newRow("diagnosis without point in 24D") << ScrubValues{{"_24_1_d_cpt", "m5450"}} << "Box 24D Line 1 - CPT Code"
                                                        << "M54.50 is a diagnosis code: diagnoses go in box 21.";
        QTest::newRow("CPT in box 21") << ScrubValues{{"_21_dx_b", "99213"}} << "Box 21 - Diagnosis \"99213\""
                                       << "99213 is a procedure code: procedures go in box 24D.";
    }
    void codes_in_the_wrong_box() {
        QFETCH(ScrubValues, changes);
        QFETCH(QString, title);
        QFETCH(QString, message);
        ScrubValues values = clean_claim();
        for (auto it = changes.begin(); it != changes.end(); ++it) values[it.key()] = it.value();
        ScrubResult r = validate_claim_data(values, NOW);
        // Exactly one error is expected: in box 21 the value 99213 also fails the shape of a
        // diagnosis, yet only the wrong box is reported. Checking the list first also means
        // errors[0] exists below.
        QCOMPARE(titles(r.errors), QStringList{title});
        QCOMPARE(r.errors[0].message, message);
    }

    // The CPT codes the program's list does not hold share one note; codes of
    // the ICD-10-CM and HCPCS releases never draw it.
    void one_note_for_the_codes_not_held() {
        ScrubValues values = clean_claim();
        values["_21_dx_b"] = "U07.1";
        values["_21_dx_c"] = "F32.A";
        values["_24_1_d_cpt"] = "99499";
        for (const auto& [key, value] : std::vector<std::pair<QString, QString>>{
                 {"_24_2_d_cpt", "0591T"}, {"_24_3_d_cpt", "99499"}, {"_24_4_d_cpt", "G2211"}})
            values[key] = value;
        for (int line = 2; line <= 4; ++line) {
            values[QString("_24_%1_a_dos_from").arg(line)] = "03/02/26";
            values[QString("_24_%1_f_charges").arg(line)] = "10.00";
            values[QString("_24_%1_e_dx_pointer").arg(line)] = "A";
            values[QString("_24_%1_b_pos").arg(line)] = "11";
            values[QString("box24g_%1_units").arg(line)] = "1";
        }
        values["_28_total_charges"] = "155.00";
        ScrubResult r = validate_claim_data(values, NOW);
        // The failure text may be built even when the check holds, so it must not read errors[0]
        // from an empty list without the test in front.
        QVERIFY2(r.errors.empty(), qPrintable(titles(r.errors).join(" | ") + " " + (r.errors.empty() ? QString() : r.errors[0].message)));
        QCOMPARE(r.notes.size(), size_t(1));
        QCOMPARE(r.notes[0].message,
                 QString("99499, 0591T are not in the program's CPT list; check them against the current CPT code set."));
    }

    // Every finding points to a box of the form, so the report can put the caret there.
    void findings_of_an_empty_form_point_to_form_boxes() {
        ScrubResult r = validate_claim_data({}, NOW);
        for (const auto* list : {&r.errors, &r.warnings})
            for (const ScrubFinding& f : *list)
                QVERIFY2(claim_keys::live_id(f.key).startsWith("page1_0_"), qPrintable(f.field + " " + f.key));
    }

    // Box 21 holds a diagnosis only when its code part (the left cell) is there.
    void diagnosis_needs_its_code_part() {
        JsonObject data = claim_fixture::filled_claim();
        data.set(claim_fixture::live("21_2a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2a"), "");
        // The right cell keeps its 9 while the left one is empty. The leftover must not be counted
        // as a diagnosis, which is why the count below is 1 and not 2.
        data.set(claim_fixture::live("21_2b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2b"), "9");
        ScrubResult r = validate_claim_data(scrub_values(data), NOW);
        QVERIFY(r.passed.contains("Diagnosis Codes (1 entered)"));
        // Line 1 points at A and B: B is now empty.
        QCOMPARE(titles(r.errors), QStringList({"Box 24E Line 1 - Diagnosis Pointer"}));
        // The catalogue's two cells make one code as well.
        JsonObject catalogue;
        catalogue.set("_21_dx_a", "M54");
        // The two cells are joined with a point, M54 and 5 becoming M54.5, and the result is
        // stored under the key of the first cell.
        catalogue.set("_21_dx_a2", "5");
        QCOMPARE(scrub_values(catalogue).value("_21_dx_a"), QString("M54.5"));
    }

    void npi_check_digit() {
        for (const char* good : {"1234567893", "1093817462", "1245319599"}) QVERIFY2(npi_check_digit_ok(good), good);
        // The function checks the form of the number as well as the digit: nine digits, eleven
        // digits, a letter at the end and an empty text all fail.
        for (const char* bad : {"1234567890", "1093817465", "123456789", "12345678930", "123456789X", ""})
            QVERIFY2(!npi_check_digit_ok(bad), bad);
    }

    void claim_title_names_patient_claim_and_date() {
        ScrubValues values = clean_claim();
        QCOMPARE(scrub_claim_title("DOE, JANE", "Visit 1", values), QString("DOE, JANE — Visit 1 — 03/02/26"));
        // Without a date and with an empty claim name, the title must shrink to the patient alone,
        // with no dashes left over from the missing parts.
        values.remove("_24_1_a_dos_from");
        QCOMPARE(scrub_claim_title("DOE, JANE", "", values), QString("DOE, JANE"));
    }

    void service_line_findings_in_line_order() {
        ScrubValues values = clean_claim();
        values["_24_2_d_cpt"] = "99213";
        values["_24_2_b_pos"] = "11";
        values["box24g_2_units"] = "1";
        values["_24_2_j_rendering_npi"] = "1234567893";
        values["_24_4_d_cpt"] = "9921";
        values["_24_4_b_pos"] = "11";
        values["box24g_4_units"] = "1";
        values["_24_4_j_rendering_npi"] = "1234567893";
        values["_28_total_charges"] = "135.00";
        values["_24_4_a_dos_from"] = "03/02/26";
        values["_24_4_f_charges"] = "10.00";
        values["_24_4_e_dx_pointer"] = "A";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(titles(r.errors), QStringList({"Box 24A Line 2 - Date of Service", "Box 24F Line 2 - Charges", "Box 24D Line 4 - CPT Code"}));
        QCOMPARE(r.errors[0].message, QString("Date of service is missing for CPT 99213."));
        QCOMPARE(r.errors[1].suggestion, QString("Enter the charge amount for this service."));
        QCOMPARE(r.errors[2].message, QString("\"9921\" is not a CPT or HCPCS code: CPT is five digits (or four digits and a letter), HCPCS a capital letter and four digits."));
        // A missing pointer is only a warning. A pointer to an empty diagnosis line is an error,
        // as the test below shows.
        QCOMPARE(titles(r.warnings), QStringList({"Box 24E Line 2 - Diagnosis Pointer"}));
        QCOMPARE(r.warnings[0].message, QString("No diagnosis pointer for CPT 99213. Link to diagnosis required."));
    }

    void short_code_without_diagnosis() {
        ScrubValues values = clean_claim();
        values.remove("_21_dx_a");
        values["_24_1_d_cpt"] = "9921";
        ScrubResult r = validate_claim_data(values, NOW);
        // The pointer A now points at an empty box 21 line.
        QCOMPARE(titles(r.errors), QStringList({"Box 21 - Diagnosis Codes", "Box 24D Line 1 - CPT Code", "Box 24E Line 1 - Diagnosis Pointer"}));
        QCOMPARE(titles(r.warnings), QStringList());
        // The labels are joined because this one ends in a count, such as "(1 entered)", so a
        // search for the bare name as a whole entry would not find it.
        QVERIFY(!r.passed.join(",").contains("Diagnosis Codes"));
    }

    void diagnosis_texts_and_count() {
        ScrubValues values = clean_claim();
        values["_21_dx_c"] = "123.4";
        // A value that looks like a placeholder must appear in the title just as it was typed and
        // not be filled in with a line.
        values["_21_dx_k"] = "{line}";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(r.errors.size(), size_t(2));
        QCOMPARE(r.errors[0].message, QString("\"123.4\" is not an ICD-10-CM code: a code is a letter, a digit, a digit or letter, and up to four more."));
        QCOMPARE(r.errors[0].key, QString("_21_dx_c"));
        QCOMPARE(r.errors[1].field, QString("Box 21K - Diagnosis \"{line}\""));
        // The count covers the lines that are filled in, valid or not: A, C and K make 3 although
        // two of them raise errors.
        QVERIFY(r.passed.contains("Diagnosis Codes (3 entered)"));
        QCOMPARE(scrub_status_line(r), QString("❌ CLAIM FAILED VALIDATION"));
    }

    void npi_length_text() {
        ScrubValues values = clean_claim();
        values["_33a_billing_npi"] = "12345";
        ScrubResult r = validate_claim_data(values, NOW);
        QCOMPARE(r.errors.size(), size_t(1));
        QCOMPARE(r.errors[0].message, QString("NPI \"12345\" should be exactly 10 digits."));
    }

    void default_clock_lets_today_pass() {
        ScrubValues values = clean_claim();
        values["_24_1_a_dos_from"] = QDate::currentDate().toString("MM/dd/yyyy");
        // Calls without a clock, so the real one applies. Only errors are compared, because the
        // warning about a newer code release can appear depending on the day the test runs.
        QVERIFY(validate_claim_data(values).errors.empty());
        values["_24_1_a_dos_from"] = QDate::currentDate().addDays(1).toString("MMddyyyy");
        QCOMPARE(titles(validate_claim_data(values).errors), QStringList({"Box 24A - Date of Service"}));
    }

    // A claim saved from the form (live ids, box 21 halves, dollars and cents,
    // calendar-spaced dates) shows only what is really missing.
    void filled_form_through_binding_shows_only_what_is_missing() {
        JsonObject data = claim_fixture::filled_claim();
        ScrubResult r = validate_claim_data(scrub_values(data), NOW);
        QCOMPARE(titles(r.errors), QStringList());
        QCOMPARE(titles(r.warnings), QStringList());
        QVERIFY(r.passed.contains("Diagnosis Codes (2 entered)"));

        data.set(claim_fixture::live("24f_2_charges_dollars"), "");
        data.set(claim_fixture::live("24f_2_charges_cents"), "");
        data.set(claim_fixture::live("24a_1_dates_of_service_from_mm_dd_yy"), "   12     31     2099");
        // Clears the right half of the first diagnosis, which leaves E11. The line still holds a
        // diagnosis, so pointers to it stay valid and only the code itself is reported.
        data.set(claim_fixture::live("21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b"), "");
        r = validate_claim_data(scrub_values(data), NOW);
        // E11 alone is a category of the release, not a billable code.
        QCOMPARE(titles(r.errors), QStringList({"Box 21 - Diagnosis \"E11\"", "Box 24F Line 2 - Charges", "Box 24A - Date of Service"}));
        QCOMPARE(titles(r.warnings), QStringList());
    }

    void report_of_an_empty_form() {
        ScrubReportWindow window(validate_claim_data({}, NOW));
        QCOMPARE(window.windowTitle(), QString("Claim Scrubbing Results"));
        QVERIFY(window.minimumWidth() >= 600 && window.minimumHeight() >= 500);
        QCOMPARE(window.status_label->text(), QString("❌ CLAIM FAILED VALIDATION"));
        QCOMPARE(window.summary_label->text(), QString("Errors: 17 | Warnings: 5 | Passed: 0"));
        QStringList texts = label_texts(window);
        QVERIFY(texts.contains("🔴 ERRORS (Must Fix)"));
        QVERIFY(texts.contains("❌ Box 2 - Patient Name"));
        QVERIFY(texts.contains("💡 Enter the 10-digit NPI number."));
        QVERIFY(texts.contains("🟡 WARNINGS (Review)"));
        QVERIFY(texts.contains("⚠️ Box 33b - Taxonomy Code"));
        // Nothing passed on an empty form, so the section must be absent and not shown empty.
        QVERIFY(!texts.contains("🟢 PASSED CHECKS"));
        // One suggestion for each of the 17 errors. The five warnings have none and must not leave
        // a bare symbol behind.
        QCOMPARE(texts.filter("💡").size(), 17);
        // Saves a picture of the window only when the variable names a folder. An ordinary run
        // skips this, and no check depends on it.
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) window.grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/scrub_errors.png");
        // The window has to be shown before the click. It would otherwise be invisible from the
        // start, and the check below would hold even if the button did nothing.
        window.show();
        window.findChild<QPushButton*>("closeButton")->click();
        QVERIFY(!window.isVisible());
    }

    void report_with_warnings_shows_passed_checks_too() {
        ScrubValues values = clean_claim();
        values.remove("_33b_taxonomy");
        ScrubReportWindow window(validate_claim_data(values, NOW));
        QCOMPARE(window.status_label->text(), QString("⚠️ CLAIM PASSED WITH WARNINGS"));
        QStringList texts = label_texts(window);
        QVERIFY(!texts.contains("🔴 ERRORS (Must Fix)"));
        QVERIFY(texts.contains("🟡 WARNINGS (Review)"));
        QVERIFY(texts.contains("🟢 PASSED CHECKS"));
        // Without the taxonomy code 14 checks pass: ten are named and four counted. Exactly one
        // label may hold this text.
        QCOMPARE(texts.filter(" ... and 4 more").size(), 1);
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) window.grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/scrub_warnings.png");
    }

    // "Scrub Claim" on the form editor reads its widgets (not the stored claim) and shows the report.
    void form_editor_scrubs_its_current_values() {
        // Declared first so that it is in place before the database, the settings and the form are
        // built, and is destroyed after them. The temporary folders likewise outlive the objects
        // that use them.
        test_support::IsolatedHome home;
        QTemporaryDir data_dir, config_dir;
        Database db(data_dir.path());
        Settings settings(config_dir.path());
        PDFFormView view(db, settings);
        // Patient and claim are handed to the form directly and are not added to the database, so
        // the scrub has no stored claim to fall back on.
        Json patient = parse_json(R"({"id": "template_0000000000aa", "name": "DOE, JANE A", "pdfPath": "CMS1500_form.pdf", "fields": []})").value;
        JsonObject c;
        c.set("name", "DOE, JANE A - Visit 1");
        c.set("data", Json(recent_claim()));
        view.load_form(patient, Json(c));

        auto scrub = [&view] {
            QString status, summary;
            test_support::ModalScript script;
            // Has to be set up before the scrub is started, because it acts on the dialog that the
            // call opens. It closes whatever dialog appears, even one of another kind, so that the
            // test can go on. In that case both texts stay empty and the comparison fails.
            script.then([&](QWidget* modal) {
                auto* report = qobject_cast<ScrubReportWindow*>(modal);
                if (report) {
                    status = report->status_label->text();
                    summary = report->summary_label->text();
                }
                modal->close();
            });
            view._scrub_claim();
            return status + " / " + summary;
        };
        const int w = newer_release_warnings();
        QCOMPARE(scrub(), QString(w ? "⚠️ CLAIM PASSED WITH WARNINGS" : "✅ CLAIM PASSED VALIDATION") +
                              QString(" / Errors: 0 | Warnings: %1 | Passed: 15").arg(w));
        // Changes only the widget. Two blanks must count as a missing NPI, so the second scrub
        // gives one error and 14 passed checks, and the failed status takes precedence over a
        // possible warning.
        for (const auto& [id, widget] : view.field_widgets())
            if (id == "page1_0_33a_npi") qobject_cast<QLineEdit*>(widget)->setText("  ");
        QCOMPARE(scrub(), QString("❌ CLAIM FAILED VALIDATION / Errors: 1 | Warnings: %1 | Passed: 14").arg(w));
    }

    void cli_prints_findings_then_passed_checks() {
        test_support::IsolatedHome home;
        QTemporaryDir data_dir;
        JsonObject data = recent_claim();
        data.set(claim_fixture::live("33a_npi"), "");
        data.set(claim_fixture::live("24d_2_procedures_services_or_supplies_cpt_hcpcs"), "9921");
        // value(0) gives an empty id when the claim was not stored, which the next line catches
        // before the tool is started.
        QString claim_id = store_claims(data_dir.path(), {{"DOE, JANE A - Visit 1", data}}).value(0);
        QVERIFY(!claim_id.isEmpty());
        // The tool is expected in the same folder as the test program, so it has to be built there
        // before this test can run.
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        QProcess process;
        process.start(cli, {"scrub", "--data", data_dir.path(), claim_id});
        QVERIFY(process.waitForFinished(30000));
        // A claim with an error fails the command, so scripts can stop on it.
        QCOMPARE(process.exitCode(), 1);
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        const int w = newer_release_warnings();
        // Errors come first, one per line, with kind, title and message separated by tabs.
        QCOMPARE(lines.mid(0, 2), QStringList({
            "error\tBox 24D Line 2 - CPT Code\t\"9921\" is not a CPT or HCPCS code: CPT is five digits (or four digits and a letter), HCPCS a capital letter and four digits.",
            "error\tBox 33a - Billing Provider NPI\tBilling provider NPI is required for electronic claims."}));
        if (w) QVERIFY2(lines[2].startsWith("warning\tBox 21 - Diagnosis Codes\tThe date of service"), qPrintable(lines[2]));
        // A possible warning stands between the errors and the passed checks and moves them down
        // by w. The total below is 2 errors, w warnings and 14 passed labels, the fifteen without
        // the billing NPI.
        QCOMPARE(lines[2 + w], QString("passed\tPatient Name"));
        QCOMPARE(lines.size(), 2 + w + 14);
        QVERIFY(lines.last() == "passed\tTaxonomy Code");

        process.start(cli, {"scrub", "--data", data_dir.path(), "record_000000000000"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        // An unknown id leaves the standard output empty, so a script reading the findings does
        // not take the message for one of them.
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("No claim with the id record_000000000000"));

        // A mistyped folder is reported and not created.
        const QString missing = QDir(data_dir.path()).filePath("no_such_folder");
        process.start(cli, {"scrub", "--data", missing, claim_id});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("No data folder at " + missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // --all: one line per stored claim with its outcome, id, title and counts;
    // the command fails when any claim has an error.
    void cli_scrubs_every_claim() {
        test_support::IsolatedHome home;
        QTemporaryDir data_dir;
        JsonObject broken = recent_claim();
        // Only the dollars of the total change, so it no longer equals the sum of the lines. The
        // expected count of passed checks stays at 15: the mismatch adds an error but does not
        // take away the label Total Charges, unlike a bad billing NPI.
        broken.set(claim_fixture::live("28_total_charges_dollars"), "999");
        QStringList ids = store_claims(data_dir.path(), {{"Visit 1", recent_claim(20)}, {"Visit 2", broken}});
        const QString visit_1 = QDate::currentDate().addDays(-20).toString("MM/dd/yy");
        const QString visit_2 = QDate::currentDate().addDays(-10).toString("MM/dd/yy");
        QCOMPARE(ids.size(), 2);
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        QProcess process;
        process.start(cli, {"scrub", "--data", data_dir.path(), "--all"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // Worked out for each claim, since a new code release can take effect between the two
        // service dates and then only the later claim draws the warning.
        const int w1 = newer_release_warnings(20), w2 = newer_release_warnings(10);
        QStringList expected = {
            QString(w1 ? "warnings\t" : "passed\t") + ids[0] + "\tDOE, JANE A — Visit 1 — " + visit_1 +
                QString("\tErrors: 0 | Warnings: %1 | Passed: 15").arg(w1),
            "failed\t" + ids[1] + "\tDOE, JANE A — Visit 2 — " + visit_2 + QString("\tErrors: 1 | Warnings: %1 | Passed: 15").arg(w2)};
        // Both lists are sorted because the order in which the claims are printed is not part of
        // what this test fixes.
        lines.sort();
        expected.sort();
        QCOMPARE(lines, expected);
        // Only clean claims: success.
        process.start(cli, {"scrub", "--data", data_dir.path(), ids[0]});
        QVERIFY(process.waitForFinished(30000));
        // Success means no errors. When the real clock brings the release warning for this claim,
        // the exit code is still 0.
        QCOMPARE(process.exitCode(), 0);
        // Naming a claim together with --all is contradictory. It is answered with 2, so a script
        // can tell a wrong call from a claim that failed, which gives 1.
        process.start(cli, {"scrub", "--data", data_dir.path(), "--all", ids[0]});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);
    }

    void own_keys_win_over_live_ids() {
        JsonObject data = claim_fixture::filled_claim();
        // The fixture holds the same box under its live id. The value stored under the rule's own
        // key must win, even though 999 is no valid NPI: scrub_values gathers values and does not
        // judge them.
        data.set("_33a_billing_npi", "999");
        data.set("_21_dx_e", "Z00.00");
        ScrubValues values = scrub_values(data);
        QCOMPARE(values.value("_33a_billing_npi"), QString("999"));
        // The boxes without a key of their own still come from the live ids: the two halves of the
        // diagnosis become E11.9, and dollars and cents become 125.00.
        QCOMPARE(values.value("_21_dx_a"), QString("E11.9"));
        QCOMPARE(values.value("_24_1_f_charges"), QString("125.00"));
        QCOMPARE(values.value("_24_1_a_dos_from"), QString("03/02/26"));
        QCOMPARE(values.value("_21_dx_e"), QString("Z00.00"));
    }
};

// Provides the main function with the application object, which the windows and applicationDirPath
// need. The include below it is required because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(TestScrub)
#include "test_scrub.moc"
