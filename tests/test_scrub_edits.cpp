// The edits payers run: one mistake at a time over a clean claim, values payers
// accept, fully filled claims of each kind and a seeded practice without a
// single finding, the filing limit from the payer list, duplicates over a
// store, and the question asked before a claim with errors goes out.
#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "ui_logic/going_out.h"
#include "widgets/edi_dialogs.h"
#include "widgets/print_dialog.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

// The macro specializes a template of Qt, so it stands outside the unnamed namespace. Without it a
// JsonObject could not travel through a QTest column, as the "claim" column of the form claims
// below needs.
Q_DECLARE_METATYPE(JsonObject)

namespace {

// The fixed clock behind every age and day count in the rows below. Counted to it, a service on
// 03/02/26 is 30 days old, one on 05/01/25 is 335 and one on 03/02/25 is 395. Moving it shifts
// which rows are past the filing limit, near it or in the future.
const QDateTime NOW(QDate(2026, 4, 1), QTime(12, 0));

// Every box a payer reads on an office claim, filled and well formed (box 32 is
// not needed: the services were in the office and the facility has no NPI).
ScrubValues clean_claim() {
    return {
        {"_1_group_health", "X"}, {"_1a_insured_id", "XYZ123456789"}, {"_2_patient_name", "DOE, JANE A"},
        {"_3_patient_dob", "04/12/1980"}, {"_3_patient_sex_f", "X"}, {"_4_insured_name", "DOE, JANE A"},
        {"_5_patient_address", "123 MAIN ST"}, {"_5_patient_city", "SPRINGFIELD"}, {"_5_patient_state", "IL"},
        {"_5_patient_zip", "62701"}, {"_5_patient_phone_area", "217"}, {"_5_patient_phone", "555-0142"},
        {"_6_self", "X"}, {"_7_insured_address", "123 MAIN ST"}, {"_7_insured_city", "SPRINGFIELD"},
        {"_7_insured_state", "IL"}, {"_7_insured_zip", "62701-1234"}, {"_10a_employment_no", "X"},
        {"_10b_auto_no", "X"}, {"_10c_other_no", "X"}, {"_11d_other_plan_no", "X"}, {"_12_patient_signature", "SOF"},
        {"_14_date_illness", "02/20/26"}, {"_17_referring_name", "JONES, MARY"}, {"_17b_npi", "1234567893"},
        {"_21_dx_a", "E11.9"}, {"_21_dx_b", "I10"},
        {"_24_1_d_cpt", "99213"}, {"box24d_1_modifier_a", "25"}, {"_24_1_a_dos_from", "03/02/26"},
        {"_24_1_a_dos_to", "03/02/26"}, {"_24_1_b_pos", "11"}, {"_24_1_e_dx_pointer", "AB"},
        {"_24_1_f_charges", "125.00"}, {"box24g_1_units", "1"}, {"_24_1_j_rendering_npi", "1234567893"},
        {"_24_2_d_cpt", "83036"}, {"_24_2_a_dos_from", "03/02/26"}, {"_24_2_b_pos", "11"}, {"_24_2_e_dx_pointer", "A"},
        {"_24_2_f_charges", "45.50"}, {"box24g_2_units", "1"}, {"_24_2_j_rendering_npi", "1234567893"},
        {"_25_tax_id", "37-1234567"}, {"_25_ein", "X"}, {"_27_accept_yes", "X"}, {"_28_total_charges", "170.50"},
        {"_29_amount_paid", "0.00"}, {"_31_signature", "R SMITH MD"}, {"_31_date", "03/02/26"},
        {"box33_billing_provider_name", "PRAIRIE FAMILY MEDICINE"}, {"_33_billing_address", "400 OAK AVE"},
        {"_33_billing_city_state_zip", "SPRINGFIELD IL 62704"}, {"_33_billing_phone_area", "217"},
        {"_33_billing_phone", "555-0100"}, {"_33a_billing_npi", "1093817462"}, {"_33b_taxonomy", "207Q00000X"},
    };
}

// The index of a practice's stored services, as the scrub of the whole practice makes it.
StoredServices stored_services(const std::vector<Json>& claims) {
    // Every claim goes in, also the one that is scrubbed later, so the index has to be complete
    // before the first scrub. A claim is kept from matching itself by the id in the context, not
    // by leaving it out here.
    StoredServices stored;
    for (const Json& claim : claims) stored.add(claim);
    return stored;
}

// A stored claim's scrub against the practice's other claims, with the common filing limit.
ScrubResult scrub_stored(const Json& claim, const StoredServices& stored, const QDateTime& now) {
    // The context is filled by position: the limit in days, the claim's own id, the patient's id,
    // then the index to compare with. It holds only a pointer to the index, so the index must
    // outlive the call.
    ClaimView view(claim);
    ScrubContext context{365, view.id(), view.owner_id(), &stored};
    return validate_claim_data(scrub_values(view.data().object()), now, context);
}

// The values come in as a copy, so the caller's claim stays as it was. A key not yet there is
// added, and an empty value blanks a box but leaves its key in place.
ScrubValues changed(ScrubValues values, const ScrubValues& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) values[it.key()] = it.value();
    return values;
}

// Errors and warnings as "severity | title | key", in the scrub's order.
QStringList findings(const ScrubResult& r) {
    // The message is left out, so a change of wording does not break the rows; the tests that care
    // about wording compare the message themselves. All errors come before the first warning,
    // whatever box they belong to.
    QStringList out;
    for (const ScrubFinding& f : r.errors) out << "error | " + f.field + " | " + f.key;
    for (const ScrubFinding& f : r.warnings) out << "warning | " + f.field + " | " + f.key;
    return out;
}

// The shipped form's claim (live ids) with the changes, as the form saves it.
JsonObject form_claim(const std::vector<std::pair<const char*, const char*>>& changes) {
    // Changes are named by the short suffix of a form id, which live() turns into the id the form
    // uses. They are applied in the order given, so the later of two changes to one box wins.
    JsonObject data = claim_fixture::filled_claim();
    for (const auto& [suffix, value] : changes) data.set(claim_fixture::live(suffix), QString::fromUtf8(value));
    return data;
}

// The form's claim with its dates of service and signature date `days` before today.
JsonObject recent_claim(const std::vector<std::pair<const char*, const char*>>& changes = {}) {
    // The dates are written after the changes, so a change to one of these three boxes would be
    // lost. They count ten days back from the real clock because the dialogs and the export are
    // given no time by their tests, and a fixed date would sooner or later run past the filing
    // limit.
    JsonObject data = form_claim(changes);
    const QString date = QDate::currentDate().addDays(-10).toString("MM/dd/yy");
    for (const char* id : {"24a_1_dates_of_service_from_mm_dd_yy", "24a_2_dates_of_service_from_mm_dd_yy", "31_date"})
        data.set(claim_fixture::live(id), date);
    return data;
}

// A print dialog that counts how often saving gets as far as the choice of a file. The answer is
// an empty path, so the test neither waits on a file dialog nor names a file to write.
class PdfPathRecorder : public PrintDialog {
public:
    using PrintDialog::PrintDialog;
    // Stays 0 while the question about errors holds the save back, and goes up by one each time a
    // save gets past it.
    int asked_for_path = 0;

protected:
    QString choose_pdf_path(const QString&) override {
        ++asked_for_path;
        return QString();
    }
};

}  // namespace

// QTest runs each private slot as a test, in the order declared. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once per row. The class has no
// fields, so nothing passes from one slot to the next; tests that need a store or a home folder
// make their own.
class TestScrubEdits : public QObject {
    Q_OBJECT
private slots:
    // All the one-mistake rows rest on this: if the fixture itself drew a finding, none of them
    // could say which change caused it. No context is passed, so the default filing limit applies
    // and no stored claims are compared.
    void clean_claim_has_no_finding() {
        QCOMPARE(findings(validate_claim_data(clean_claim(), NOW)), QStringList());
    }

    // One mistake each: the clean claim gives no finding, the claim with the
    // mistake exactly this one (severity, the box's title, the box the caret goes to).
    void each_mistake_is_caught_data() {
        // Names and types of the columns must match the QFETCH lines of the test slot, since QTest
        // looks them up by name while the test runs.
        QTest::addColumn<ScrubValues>("mistake");
        QTest::addColumn<QString>("expected");
        // Takes the mistake as ScrubValues so that a row can write its changes as a plain braced
        // list. The name becomes the row's tag in the test output.
        auto row = [](const char* name, const ScrubValues& mistake, const QString& expected) {
            QTest::newRow(name) << mistake << expected;
        };
        // Dates
        row("birth after the service", {{"_3_patient_dob", "03/10/2026"}}, "error | Box 3 - Patient Date of Birth | _3_patient_dob");
        // This date is after the service as well as after the clock, yet one finding is expected:
        // a box is reported once even when its value is wrong in two ways.
        row("birth in the future", {{"_3_patient_dob", "01/05/2030"}}, "error | Box 3 - Patient Date of Birth | _3_patient_dob");
        // The patient would be 136 on the day of service, so an age no one reaches is an error
        // although the date itself is well formed and in the past.
        row("birth in 1890", {{"_3_patient_dob", "01/05/1890"}}, "error | Box 3 - Patient Date of Birth | _3_patient_dob");
        // 03/05/26 is before the clock but three days after the service, so it is the comparison
        // with the service date that has to catch it, not a check for future dates.
        row("onset after the service", {{"_14_date_illness", "03/05/26"}}, "error | Box 14 - Date of Current Illness | _14_date_illness");
        row("other date after the service", {{"_15_other_date", "03/05/2026"}}, "error | Box 15 - Other Date | _15_other_date");
        row("past the filing limit", {{"_24_1_a_dos_from", "03/02/25"}, {"_24_1_a_dos_to", "03/02/25"}, {"_14_date_illness", "02/20/25"}},
            "error | Box 24A Line 1 - Date of Service | _24_1_a_dos_from");
        // At 335 days the service is still within 365 but past 80 % of it, which is 292 days, so
        // this is a warning and not an error.
        row("near the filing limit", {{"_24_1_a_dos_from", "05/01/25"}, {"_24_1_a_dos_to", "05/01/25"}, {"_14_date_illness", "02/20/25"}},
            "warning | Box 24A Line 1 - Date of Service | _24_1_a_dos_from");
        // Only the To date moves, to four days after the clock. The finding goes to the To box,
        // with its own title, while the From date stays good.
        row("To date in the future", {{"_24_1_a_dos_to", "04/05/26"}}, "error | Box 24A Line 1 - Date of Service To | _24_1_a_dos_to");
        row("line 2 in the future", {{"_24_2_a_dos_from", "04/05/26"}}, "error | Box 24A Line 2 - Date of Service | _24_2_a_dos_from");
        // Codes
        row("modifier ZZ", {{"box24d_1_modifier_a", "ZZ"}}, "error | Box 24D Line 1 - Modifier | box24d_1_modifier_a");
        // Two digits, as 25 and 59 have, so the shape is right and it is the value itself that is
        // refused. It sits in the second box to show that the caret goes to the box at fault, not
        // to the first.
        row("modifier 37", {{"box24d_1_modifier_b", "37"}}, "error | Box 24D Line 1 - Modifier | box24d_1_modifier_b");
        row("modifier 259", {{"box24d_1_modifier_a", "259"}}, "error | Box 24D Line 1 - Modifier | box24d_1_modifier_a");
        // Box a holds two modifiers, 25 and RT, so four boxes add up to five where a line may
        // carry four. Counting filled boxes would miss it.
        row("five modifiers", {{"box24d_1_modifier_a", "25 RT"}, {"box24d_1_modifier_b", "59"}, {"box24d_1_modifier_c", "GP"}, {"box24d_1_modifier_d", "76"}},
            "error | Box 24D Line 1 - Modifier | box24d_1_modifier_a");
        // The clean claim already has 25 in box a, so this repeats it. The finding goes to the
        // second of the two, the one to take out.
        row("a modifier twice", {{"box24d_1_modifier_b", "25"}}, "error | Box 24D Line 1 - Modifier | box24d_1_modifier_b");
        row("59 with XU", {{"box24d_2_modifier_a", "59"}, {"box24d_2_modifier_b", "XU"}}, "error | Box 24D Line 2 - Modifier | box24d_2_modifier_b");
        // Professional and technical component exclude each other on one line. Box b between them
        // is empty, so the pair must be found across a gap.
        row("26 with TC", {{"box24d_2_modifier_a", "26"}, {"box24d_2_modifier_c", "TC"}}, "error | Box 24D Line 2 - Modifier | box24d_2_modifier_c");
        // An ICD-10-CM code starts with a letter, so a leading digit cannot be right. The title
        // quotes the code as it was typed, and the expected text has to follow any change to the
        // value.
        row("impossible diagnosis", {{"_21_dx_b", "1I0"}}, "error | Box 21B - Diagnosis \"1I0\" | _21_dx_b");
        // Four characters where a procedure code has five.
        row("impossible procedure code", {{"_24_2_d_cpt", "8303"}}, "error | Box 24D Line 2 - CPT Code | _24_2_d_cpt");
        row("place of service 00", {{"_24_1_b_pos", "00"}}, "error | Box 24B Line 1 - Place of Service | _24_1_b_pos");
        row("place of service 45", {{"_24_2_b_pos", "45"}}, "error | Box 24B Line 2 - Place of Service | _24_2_b_pos");
        // A single digit is refused as it stands and not padded to 01.
        row("place of service 1", {{"_24_1_b_pos", "1"}}, "error | Box 24B Line 1 - Place of Service | _24_1_b_pos");
        // Many units of an office visit are doubtful but not impossible, so the claim is only
        // warned about.
        row("999 units of a visit", {{"_24_1_d_cpt", "99215"}, {"box24g_1_units", "999"}}, "warning | Box 24G Line 1 - Days or Units | box24g_1_units");
        // Age and sex
        row("pregnancy on a male patient", {{"_3_patient_sex_f", ""}, {"_3_patient_sex_m", "X"}, {"_21_dx_b", "Z33.1"}}, "error | Box 21B - Diagnosis \"Z33.1\" | _21_dx_b");
        // The age counts on the day of service: born 01/05/1950, the patient is 76 on 03/02/26. An
        // unlikely age gives a warning, whereas the same code on a male patient in the row above
        // is an error.
        row("pregnancy at 76", {{"_3_patient_dob", "01/05/1950"}, {"_21_dx_b", "Z33.1"}}, "warning | Box 21B - Diagnosis \"Z33.1\" | _21_dx_b");
        row("pregnancy at 6", {{"_3_patient_dob", "01/05/2020"}, {"_21_dx_b", "Z33.1"}}, "warning | Box 21B - Diagnosis \"Z33.1\" | _21_dx_b");
        row("male genital code on a female patient", {{"_21_dx_b", "N40.0"}}, "warning | Box 21B - Diagnosis \"N40.0\" | _21_dx_b");
        // Unlike the pregnancy code, a code for the organs of the other sex is only a warning.
        // Both sex boxes change, since checking M alone would leave F checked too.
        row("female genital code on a male patient", {{"_3_patient_sex_f", ""}, {"_3_patient_sex_m", "X"}, {"_21_dx_b", "N92.0"}}, "warning | Box 21B - Diagnosis \"N92.0\" | _21_dx_b");
        // The birthday of 04/12/1980 has not come round by 03/02/26, hence 45 and not 46. A
        // newborn code is an error here, and the accepted values below hold the same code for a
        // patient ten days old.
        row("newborn code at 45", {{"_21_dx_b", "Z38.00"}}, "error | Box 21B - Diagnosis \"Z38.00\" | _21_dx_b");
        // Money
        row("zero line charge", {{"_24_2_f_charges", "0.00"}, {"_28_total_charges", "125.00"}}, "error | Box 24F Line 2 - Charges | _24_2_f_charges");
        // The total moves along, 125.00 - 45.50 = 79.50, so that the sum still agrees and the sign
        // of the charge is the only mistake left.
        row("negative line charge", {{"_24_2_f_charges", "-45.50"}, {"_28_total_charges", "79.50"}}, "error | Box 24F Line 2 - Charges | _24_2_f_charges");
        // The sum is 170.505, so box 28 is set to the rounded 170.51 to keep a difference in the
        // total from showing up beside the bad format.
        row("charge with three decimals", {{"_24_2_f_charges", "45.505"}, {"_28_total_charges", "170.51"}}, "error | Box 24F Line 2 - Charges | _24_2_f_charges");
        // The caret goes to the empty code box, not to the charge. Counting the 20.00 the lines
        // make 190.50 against a total of 170.50, but the claim must not be reported for its total
        // as well.
        row("charge on a line without code", {{"_24_3_f_charges", "20.00"}}, "error | Box 24D Line 3 - Procedure Code | _24_3_d_cpt");
        row("paid above the total", {{"_29_amount_paid", "200.00"}}, "error | Box 29 - Amount Paid | _29_amount_paid");
        row("paid below zero", {{"_29_amount_paid", "-5.00"}}, "error | Box 29 - Amount Paid | _29_amount_paid");
        // The amount equals the right total, so the extra decimal alone makes the error. A check
        // that compared only numbers would let it through.
        row("total with three decimals", {{"_28_total_charges", "170.500"}}, "error | Box 28 - Total Charges | _28_total_charges");
        // Identifiers
        row("tax id of 8 digits", {{"_25_tax_id", "37-123456"}}, "error | Box 25 - Federal Tax ID Number | _25_tax_id");
        row("tax id with letters", {{"_25_tax_id", "37-12345AB"}}, "error | Box 25 - Federal Tax ID Number | _25_tax_id");
        row("tax id empty", {{"_25_tax_id", ""}}, "error | Box 25 - Federal Tax ID Number | _25_tax_id");
        // The number itself is still well formed; what is missing is the mark that says which kind
        // of number it is.
        row("neither SSN nor EIN", {{"_25_ein", ""}}, "error | Box 25 - SSN or EIN | _25_ein");
        row("9-digit NPI on line 2", {{"_24_2_j_rendering_npi", "123456789"}}, "error | Box 24J Line 2 - Rendering Provider NPI | _24_2_j_rendering_npi");
        row("9-digit billing NPI", {{"_33a_billing_npi", "109381746"}}, "error | Box 33a - Billing Provider NPI | _33a_billing_npi");
        // A missing NPI on a service line is a warning, while the malformed one two rows up is an
        // error. A test that blanks this box should not expect the claim to be stopped.
        row("rendering NPI missing on line 2", {{"_24_2_j_rendering_npi", ""}}, "warning | Box 24J Line 2 - Rendering Provider NPI | _24_2_j_rendering_npi");
        // Group has to be cleared when Medicare is checked, because the shape of the insured's ID
        // is judged by the kind of plan: XYZ123456789 passes for a group plan. Nine digits and a
        // letter is the Medicare number used before the MBI.
        row("old Medicare id", {{"_1_group_health", ""}, {"_1_medicare", "X"}, {"_1a_insured_id", "123456789A"}}, "error | Box 1a - Insured's ID Number | _1a_insured_id");
        // An MBI leaves out the letters S, L, O, I, B and Z. The value has the right length and
        // differs from the accepted 1EG4TE5MK73 only in its second character.
        row("MBI with an S", {{"_1_group_health", ""}, {"_1_medicare", "X"}, {"_1a_insured_id", "1SG4TE5MK73"}}, "error | Box 1a - Insured's ID Number | _1a_insured_id");
        row("resubmission code 9", {{"_22_resubmission_code", "9"}}, "error | Box 22 - Resubmission Code | _22_resubmission_code");
        // Code 7 replaces an earlier claim and needs that claim's reference. The finding points at
        // the empty reference box, not at the code, which is right.
        row("replacement without the original", {{"_22_resubmission_code", "7"}}, "error | Box 22 - Original Ref. No. | _22_original_ref");
        // Required boxes
        row("box 31 empty", {{"_31_signature", ""}}, "error | Box 31 - Signature of Physician or Supplier | _31_signature");
        row("box 31 without date", {{"_31_date", ""}}, "error | Box 31 - Date | _31_date");
        row("box 33 without name", {{"box33_billing_provider_name", ""}}, "error | Box 33 - Billing Provider Name | box33_billing_provider_name");
        row("box 33 without address", {{"_33_billing_address", ""}}, "error | Box 33 - Billing Provider Address | _33_billing_address");
        // Area code and number are separate boxes but one telephone, so clearing both gives one
        // finding, placed on the area code.
        row("box 33 without phone", {{"_33_billing_phone_area", ""}, {"_33_billing_phone", ""}}, "error | Box 33 - Billing Provider Telephone | _33_billing_phone_area");
        // The line has no state or ZIP to split off, so the whole line is at fault. In the ZIP row
        // further down it can be split and only the ZIP is named, under another title but the same
        // key.
        row("box 33 city line unreadable", {{"_33_billing_city_state_zip", "SPRINGFIELD"}}, "error | Box 33 - Billing Provider City/State/ZIP | _33_billing_city_state_zip");
        // The services are in the office, where box 32 may stay empty. The facility's NPI alone is
        // what asks for the name.
        row("facility NPI without box 32", {{"_32a_npi", "1245319599"}}, "warning | Box 32 - Service Facility Location | box32_service_facility_name");
        // Both lines move to place of service 22, but box 32 belongs to the claim, so one warning
        // is due and not one per line.
        row("hospital service without box 32", {{"_24_1_b_pos", "22"}, {"_24_2_b_pos", "22"}}, "warning | Box 32 - Service Facility Location | box32_service_facility_name");
        // Formats
        row("ZIP 3317", {{"_5_patient_zip", "3317"}}, "error | Box 5 - Patient ZIP Code | _5_patient_zip");
        row("ZIP 3317A", {{"_7_insured_zip", "3317A"}}, "error | Box 7 - Insured's ZIP Code | _7_insured_zip");
        row("ZIP of box 33 short", {{"_33_billing_city_state_zip", "SPRINGFIELD IL 6270"}}, "error | Box 33 - Billing Provider ZIP Code | _33_billing_city_state_zip");
        row("state XX", {{"_5_patient_state", "XX"}}, "error | Box 5 - Patient State | _5_patient_state");
        row("state Florida", {{"_7_insured_state", "Florida"}}, "error | Box 7 - Insured's State | _7_insured_state");
        // The letters are in the number box, yet the caret goes to the area code, the first box of
        // the telephone.
        row("phone 555-CALL", {{"_5_patient_phone", "555-CALL"}}, "error | Box 5 - Patient Telephone | _5_patient_phone_area");
        // Box 4 still says DOE, JANE A with self checked. The digit in box 2 must not also count
        // as another insured, which would add a second finding.
        row("name with digits", {{"_2_patient_name", "DOE2, JANE A"}}, "error | Box 2 - Patient Name | _2_patient_name");
        // SAME differs from the patient's name, but it is read as a shorthand and gives a warning,
        // not the error that a different person under self gives below.
        row("SAME in box 4", {{"_4_insured_name", "SAME"}}, "warning | Box 4 - Insured's Name | _4_insured_name");
        row("SAME in box 7", {{"_7_insured_address", "same"}}, "warning | Box 7 - Insured's Address | _7_insured_address");
        // Across boxes
        row("auto accident without state", {{"_10b_auto_no", ""}, {"_10b_auto_yes", "X"}}, "error | Box 10b - Auto Accident State | _10b_auto_state");
        // The policy number and plan name are filled so that only the name of box 9 is missing.
        // The next row turns this round, with the name given and the plan name left out.
        row("another plan without box 9", {{"_11d_other_plan_no", ""}, {"_11d_other_plan_yes", "X"}, {"_9a_other_insured_policy", "GRP-9"}, {"_9d_other_plan_name", "SUN PLAN"}},
            "error | Box 9 - Other Insured's Name | _9_other_insured_name");
        row("another plan without box 9d", {{"_11d_other_plan_no", ""}, {"_11d_other_plan_yes", "X"}, {"_9_other_insured_name", "DOE, JOHN"}, {"_9a_other_insured_policy", "GRP-9"}},
            "error | Box 9d - Other Insurance Plan Name | _9d_other_plan_name");
        row("self with another insured", {{"_4_insured_name", "DOE, JOHN B"}}, "error | Box 4 - Insured's Name | _4_insured_name");
        row("no relationship", {{"_6_self", ""}}, "error | Box 6 - Patient Relationship to Insured | _6_self");
    }
    // The unchanged claim is compared first, so a failure there points to the fixture or the rules
    // and not to the row. The second comparison takes the whole list, so an extra finding fails
    // the row just as a missing one does.
    void each_mistake_is_caught() {
        QFETCH(ScrubValues, mistake);
        QFETCH(QString, expected);
        QCOMPARE(findings(validate_claim_data(clean_claim(), NOW)), QStringList());
        QCOMPARE(findings(validate_claim_data(changed(clean_claim(), mistake), NOW)), QStringList{expected});
    }

    // What payers accept draws no finding.
    void accepted_values_data() {
        QTest::addColumn<ScrubValues>("values");
        QTest::newRow("units 1.5") << ScrubValues{{"box24g_2_units", "1.5"}};
        QTest::newRow("MBI with hyphens") << ScrubValues{{"_1_group_health", ""}, {"_1_medicare", "X"}, {"_1a_insured_id", "1EG4-TE5-MK73"}};
        // The SSN box is checked and the EIN box cleared along with the number, so that the mark
        // and the kind of number agree.
        QTest::newRow("SSN") << ScrubValues{{"_25_tax_id", "123-45-6789"}, {"_25_ein", ""}, {"_25_ssn", "X"}};
        QTest::newRow("auto accident with state") << ScrubValues{{"_10b_auto_no", ""}, {"_10b_auto_yes", "X"}, {"_10b_auto_state", "IL"}};
        // Case and a missing middle initial do not make another person, so "Doe, Jane" matches
        // DOE, JANE A, while DOE, JOHN B among the mistakes does not.
        QTest::newRow("self, written otherwise") << ScrubValues{{"_4_insured_name", "Doe, Jane"}};
        QTest::newRow("self, box 4 blank") << ScrubValues{{"_4_insured_name", ""}};
        // The area code box is empty, so the area code has to be read out of the number box.
        QTest::newRow("phone with brackets") << ScrubValues{{"_5_patient_phone_area", ""}, {"_5_patient_phone", "(217) 555-0142"}};
        QTest::newRow("city line with comma and ZIP+4") << ScrubValues{{"_33_billing_city_state_zip", "SPRINGFIELD, IL 62704-1234"}};
        QTest::newRow("replacement with the original") << ScrubValues{{"_22_resubmission_code", "7"}, {"_22_original_ref", "ORIG778"}};
        QTest::newRow("pregnancy at 30") << ScrubValues{{"_3_patient_dob", "06/01/1995"}, {"_21_dx_b", "Z33.1"}};
        QTest::newRow("hospital service with box 32") << ScrubValues{{"_24_1_b_pos", "22"}, {"_24_2_b_pos", "22"}, {"box32_service_facility_name", "CITY HOSPITAL"}, {"_32_facility_address", "9 ELM ST"}, {"_32_facility_city_state_zip", "PEORIA IL 61601"}};
        QTest::newRow("two modifiers in one box") << ScrubValues{{"box24d_2_modifier_a", "RT 59"}};
        // A fifth character that is a letter is valid, so a check that wanted five digits would
        // wrongly refuse this code and the next.
        QTest::newRow("CPT category II code") << ScrubValues{{"_24_2_d_cpt", "0001F"}};
        QTest::newRow("CPT vaccine administration code") << ScrubValues{{"_24_2_d_cpt", "0001A"}};
        QTest::newRow("newborn code in the first weeks") << ScrubValues{{"_3_patient_dob", "02/20/2026"}, {"_14_date_illness", "02/20/26"}, {"_21_dx_b", "Z38.00"}};
    }
    void accepted_values() {
        QFETCH(ScrubValues, values);
        QCOMPARE(findings(validate_claim_data(changed(clean_claim(), values), NOW)), QStringList());
    }

    // The modifiers billers use every day are known, CPT's own and HCPCS's alike.
    void common_modifiers_are_known() {
        // The list is one string split at single spaces, so a doubled space would add an empty
        // entry to it.
        const QStringList modifiers = QString("22 24 25 26 50 51 52 53 57 58 59 76 77 78 79 80 82 90 91 92 95 96 99 "
                                              "TC GA GZ GX GY GC GE GT FQ JW JZ QW XE XP XS XU LT RT KX CS")
                                          .split(' ');
        for (const QString& modifier : modifiers)
            QVERIFY2(findings(validate_claim_data(changed(clean_claim(), {{"box24d_2_modifier_a", modifier}}), NOW)).isEmpty(),
                     qPrintable(modifier));
    }

    // Claims as the form saves them, of each kind a practice sends: no error, no warning.
    void filled_claims_of_every_kind_pass_data() {
        QTest::addColumn<JsonObject>("claim");
        QTest::newRow("commercial") << form_claim({});
        QTest::newRow("Medicare") << form_claim({{"1_group_health_plan", ""}, {"1_medicare", "X"}, {"1a_insureds_id", "1EG4TE5MK73"},
                                                 {"11_insureds_policy_group", "NONE"}, {"11c_insureds_insurance_plan_name", "MEDICARE PART B"}});
        QTest::newRow("Medicaid") << form_claim({{"1_group_health_plan", ""}, {"1_medicaid", "X"}, {"1a_insureds_id", "W123456789"},
                                                 {"11c_insureds_insurance_plan_name", "STATE MEDICAID"}});
        // Another plan in box 11d calls for the name in box 9 and the plan name in box 9d, so they
        // are filled together. The form splits amounts into dollars and cents: 40.00 paid and
        // 130.50 due make 170.50.
        QTest::newRow("secondary") << form_claim({{"11d_is_there_another_health_benefit_plan_yes_4", "X"},
                                                  {"9_other_insureds_name", "DOE, JOHN B"},
                                                  {"9a_other_insureds_policy_or_group_number", "GRP-9001"},
                                                  {"9d_other_insurance_plan_name_or_program_name", "SUNRISE HEALTH PLAN"},
                                                  {"29_amount_paid_charges_dollars", "40"}, {"29_amount_paid_charges_cents", "00"},
                                                  {"30_balance_due_charges_dollars", "130"}, {"30_balance_due_charges_cents", "50"}});
        // Place of service 22 on the lines calls for box 32, which the form keeps as three lines
        // for name, street and city with state and ZIP.
        QTest::newRow("facility") << form_claim({{"24b_1_place_of_service", "22"}, {"24b_2_place_of_service", "22"},
                                                 {"32_service_facility_location_information_line1", "SPRINGFIELD MEMORIAL HOSPITAL"},
                                                 {"32_service_facility_location_information_line2", "701 N FIRST ST"},
                                                 {"32_service_facility_location_information_line3", "SPRINGFIELD IL 62781"},
                                                 {"32a_npi", "1245319599"}});
    }
    // These claims carry form ids and pass through scrub_values first, whereas the rows above
    // start from the scrub's own keys. A form box that is no longer mapped to its key shows up
    // here.
    void filled_claims_of_every_kind_pass() {
        QFETCH(JsonObject, claim);
        QCOMPARE(findings(validate_claim_data(scrub_values(claim), NOW)), QStringList());
    }

    // The demo practice is a clean practice: not one error or warning in any claim. It is
    // seeded and scrubbed on a clock inside the newest ICD-10-CM release held, so that
    // no claim draws the warning that a newer release is in effect.
    void seeded_practice_has_no_finding() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        SeedOptions options;
        options.patients = 100;
        options.claims_per_patient = 5;
        // Seeding and scrubbing share this clock. If one of them used the real time, the service
        // dates would drift against it and claims would run into the filing limit or lie in the
        // future.
        const QDateTime now(QDate(2026, 9, 15), QTime(12, 0));
        QVERIFY(seed_practice(dir.path(), options, now).written.ok);
        Database db(dir.path());
        std::vector<Json> claims = db.get_records();
        const StoredServices stored = stored_services(claims);
        QStringList found;
        for (const Json& claim : claims)
            for (const QString& f : findings(scrub_stored(claim, stored, now))) found << ClaimView(claim).id() + ": " + f;
        // 100 patients with 5 claims each. Without this count an empty store would pass, since no
        // claims means no findings.
        QCOMPARE(int(claims.size()), 500);
        QVERIFY2(found.isEmpty(), qPrintable(found.mid(0, 10).join('\n')));
    }

    // A practice large enough to be scrubbed on several threads: the command prints for each
    // claim, in the store's order, what the scrub of that claim alone says.
    void scrub_all_of_a_large_practice_matches_each_claim() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        SeedOptions options;
        // 750 patients with 3 claims make 2250 records, which leaves room above the 2000 asked for
        // below even if some do not count as claims. The fixed seed is there to give the same
        // practice on each run.
        options.patients = 750;
        options.claims_per_patient = 3;
        options.seed = 7;
        // No clock is given here, unlike in the test above, because the command is started without
        // one and the expected lines use the current time too.
        QVERIFY(seed_practice(dir.path(), options).written.ok);
        Database db(dir.path());
        QHash<QString, QString> names;
        for (const Json& patient : db.get_templates()) names.insert(PatientView(patient).id(), PatientView(patient).name());
        std::vector<Json> claims = db.get_records();
        const StoredServices stored = stored_services(claims);
        QStringList expected;
        for (const Json& claim : claims) {
            ClaimView view(claim);
            // Skipped only for the printed lines: the index above was built from all records,
            // these included.
            if (!view.counts_as_claim()) continue;
            const ScrubValues values = scrub_values(view.data().object());
            const ScrubResult r = scrub_stored(claim, stored, QDateTime::currentDateTime());
            // One line per claim, with tabs between status, id, title and summary. Errors are
            // looked at first, so a claim with both errors and warnings reads "failed".
            expected << QString(!r.errors.empty() ? "failed" : !r.warnings.empty() ? "warnings" : "passed") + '\t' + view.id() +
                            '\t' + scrub_claim_title(names.value(view.owner_id()), view.name(), values) + '\t' +
                            scrub_summary_line(r);
        }
        QVERIFY(expected.size() > 2000);
        QProcess process;
        // The command has to be built into the same folder as this test. It opens the same data
        // folder in a process of its own, so what the seed wrote must already be on disk.
        process.start(QCoreApplication::applicationDirPath() + "/tessaly-cli", {"scrub", "--data", dir.path(), "--all"});
        QVERIFY(process.waitForFinished(60000));
        // The comparison includes the order, so results finished by different threads must still
        // come out in the store's order. The newline after the last claim would leave an empty
        // entry, which SkipEmptyParts drops.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
    }

    // The payer list of the electronic-claims settings sets the limit, by payer id or name.
    void filing_limit_comes_from_the_payer_list() {
        Json payers = parse_json(R"([{"name": "Other Plan", "payer_id": "11111", "timely_filing_days": 30},
                                     {"name": "Prairie Health PPO", "payer_id": "60054", "timely_filing_days": 90},
                                     {"name": "Slow Plan", "payer_id": "22222", "timely_filing_days": "not a number"}])").value;
        // Differs from the listed name in case and by a doubled space, and must still find the 90
        // days.
        ScrubValues values = changed(clean_claim(), {{"box11c_insurance_plan_name", "PRAIRIE HEALTH  PPO"}});
        QCOMPARE(timely_filing_days(payers, values), 90);
        QCOMPARE(timely_filing_days(payers, changed(clean_claim(), {{"_carrier_id", "11111"}})), 30);
        // The payer is found, but its limit cannot be read as a number, so the common 365 days
        // stand in. An unknown payer and a missing list below end the same way.
        QCOMPARE(timely_filing_days(payers, changed(clean_claim(), {{"_carrier_id", "22222"}})), 365);
        QCOMPARE(timely_filing_days(payers, clean_claim()), 365);
        QCOMPARE(timely_filing_days(Json(), values), 365);

        // A claim naming its payer only in the mailing lines above the form, as typed on screen.
        JsonObject form{{"page1_0_34_mailing_address_1", "Prairie Health PPO"}, {"page1_0_34_mailing_address_2", "PO Box 9"},
                        {"page1_0_34_mailing_address_3", "Peoria IL 61601"}};
        QCOMPARE(timely_filing_days(payers, scrub_values(form)), 90);
        // The carrier named above the form is the payer billed, not the insured's plan in box 11c.
        form.set("page1_0_11c_insureds_insurance_plan_name", "Other Plan");
        // Other Plan is listed with 30 days, so a result of 30 would mean that box 11c had won
        // over the mailing lines.
        QCOMPARE(timely_filing_days(payers, scrub_values(form)), 90);

        // The same lookup through the settings, which shows under which section and key the payer
        // list has to be stored.
        QTemporaryDir config;
        Settings settings(config.path());
        settings.set("edi", "payers", payers);
        QCOMPARE(timely_filing_days(settings, values), 90);

        // 121 days: past 90, far from 365; 75 days: over 80 % of 90.
        values["_14_date_illness"] = "";
        for (const char* key : {"_24_1_a_dos_from", "_24_1_a_dos_to", "_24_2_a_dos_from"}) values[key] = "12/01/25";
        ScrubContext limit_90;
        limit_90.timely_filing_days = 90;
        // Under the default limit 121 days is less than the 292 where warnings begin, so the
        // errors that follow come from the 90-day limit alone.
        QCOMPARE(findings(validate_claim_data(values, NOW)), QStringList());
        QCOMPARE(findings(validate_claim_data(values, NOW, limit_90)),
                 QStringList({"error | Box 24A Line 1 - Date of Service | _24_1_a_dos_from",
                              "error | Box 24A Line 2 - Date of Service | _24_2_a_dos_from"}));
        ScrubResult past = validate_claim_data(values, NOW, limit_90);
        QCOMPARE(past.errors[0].message, QString("The service on 12/01/2025 is 121 days old, past the payer's 90-day filing limit."));
        // 80 % of 90 is 72, so 75 days warns. Counted from 01/16/2026, day 90 falls on 04/16/2026,
        // the date the message gives; it writes the year with four digits though the box has two.
        for (const char* key : {"_24_1_a_dos_from", "_24_1_a_dos_to", "_24_2_a_dos_from"}) values[key] = "01/16/26";
        ScrubResult near = validate_claim_data(values, NOW, limit_90);
        // Two warnings, one for each line and none for the To date. The count comes first because
        // reading warnings[0] from an empty list would be undefined.
        QCOMPARE(near.warnings.size(), size_t(2));
        QCOMPARE(near.warnings[0].message, QString("The service on 01/16/2026 is 75 days old; the payer's 90-day filing limit ends on 04/16/2026."));
    }

    // Another stored claim of the patient with the same code on the same day is named;
    // templates, other patients, other days and the claim itself are not.
    void duplicates_are_found_in_the_store() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        Database db(dir.path());
        Json jane(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
        Json john(JsonObject{{"name", "ROE, JOHN"}, {"pdfPath", "CMS1500_form.pdf"}});
        QVERIFY(db.add_template(jane).ok);
        QVERIFY(db.add_template(john).ok);
        // The patient must be in the store before this runs: the claim is tied to its patient by
        // templateId, and the patient's id is there only after add_template. add_record likewise
        // leaves the new id in the claim, which is how it can be returned.
        auto add = [&](const Json& patient, const QString& name, const JsonObject& data, bool is_template = false) {
            Json claim(JsonObject{{"name", name}, {"templateId", patient["id"]}, {"data", Json(data)}});
            if (is_template) claim.set("is_template", true);
            db.add_record(claim);
            return claim["id"].to_string();
        };
        const JsonObject visit = form_claim({});
        const QString first = add(jane, "Visit 1", visit);
        add(jane, "Visit 1 again", visit);
        add(jane, "Jane's template", visit, true);
        add(john, "John's visit", visit);
        // Both lines move to 03/09/26, since a line left on the visit's day would still be a
        // duplicate.
        add(jane, "Another day", form_claim({{"24a_1_dates_of_service_from_mm_dd_yy", "03/09/26"},
                                             {"24a_2_dates_of_service_from_mm_dd_yy", "03/09/26"}}));
        const QString jane_id = jane["id"].to_string();

        // The scrub runs as the stored first visit, so its id keeps it from matching itself. Of
        // the other four records only "Visit 1 again" has the same patient and day and is no
        // template, which gives one warning for each of its two codes.
        ScrubResult r = scrub_in_practice(scrub_values(visit), nullptr, &db, first, jane_id, NOW);
        QCOMPARE(findings(r), QStringList({"warning | Box 24D Line 1 - Possible Duplicate | _24_1_d_cpt",
                                           "warning | Box 24D Line 2 - Possible Duplicate | _24_2_d_cpt"}));
        QCOMPARE(r.warnings[0].message, QString("Claim \"Visit 1 again\" of this patient also bills 99213 on 03/02/2026."));
        // A claim not yet saved is the same service as both stored visits.
        QCOMPARE(scrub_in_practice(scrub_values(visit), nullptr, &db, QString(), jane_id, NOW).warnings.size(), size_t(4));
        // Without the store, or without a patient, nothing is compared.
        QVERIFY(scrub_in_practice(scrub_values(visit), nullptr, nullptr, first, jane_id, NOW).warnings.empty());
        QVERIFY(scrub_in_practice(scrub_values(visit), nullptr, &db, first, QString(), NOW).warnings.empty());
    }

    void question_names_the_errors() {
        std::vector<ScrubFinding> errors = validate_claim_data(changed(clean_claim(), {{"_31_signature", ""}, {"_25_ein", ""}}), NOW).errors;
        QCOMPARE(errors.size(), size_t(2));
        // The empty label stands for a single claim, so the text says "This claim" and names no
        // visit.
        std::optional<GoingOutQuestion> print = going_out_question(GoingOut::Print, {{QString(), errors}});
        QVERIFY(print);
        QCOMPARE(print->title, QString("Scrub Errors"));
        QCOMPARE(print->text, QString("This claim has 2 errors a payer would reject:\n\n"
                                      "• Box 25 - SSN or EIN: Neither SSN nor EIN is checked for the tax ID.\n"
                                      "• Box 31 - Signature of Physician or Supplier: The signature of the physician or supplier is required.\n\n"
                                      "Print it anyway?"));
        QCOMPARE(print->go_on, QString("Print Anyway"));
        QCOMPARE(going_out_question(GoingOut::SavePdf, {{QString(), errors}})->go_on, QString("Save Anyway"));
        QVERIFY(!going_out_question(GoingOut::Print, {{QString(), {}}}));

        // The list holds only the claims to report, and the last argument is the number being
        // exported, which gives "1 of 3". Here the label is set and heads that claim's errors.
        std::optional<GoingOutQuestion> exported = going_out_question(GoingOut::Export, {{"Visit 2", errors}}, 3);
        QVERIFY(exported->text.startsWith("1 of 3 claims have errors a payer would reject:\n\nVisit 2:\n• Box 25 - SSN or EIN"));
        QVERIFY(exported->text.endsWith("Go on with the export?"));
        // A long list is cut short.
        std::vector<ScrubFinding> many(12, errors[0]);
        // With 12 errors, eight are listed and the other four are counted in the last line.
        QVERIFY(going_out_question(GoingOut::Print, {{QString(), many}})->text.contains("• … and 4 more"));
    }

    // Save as PDF from the form editor's dialog asks first, with Cancel as the default.
    void save_as_pdf_asks_before_a_claim_with_errors() {
        test_support::IsolatedHome home;
        PrintTemplate asks;
        asks.ask_before_going_out = true;
        // The signature is blanked to give exactly one error; the ten-day-old dates keep the
        // filing limit out of it.
        PdfPathRecorder broken(nullptr, recent_claim({{"31_signature_of_physician_or_supplier", ""}}), asks, "Doe");
        QString default_button;
        test_support::ModalScript script;
        // The step has to be queued before the save starts, because the question is modal and the
        // call does not return until it is answered. The default button is read while the box is
        // open, as it is gone afterwards.
        script.then([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) default_button = box->defaultButton()->text();
            // Takes a picture of the question only when the environment names a folder for it; an
            // ordinary run writes nothing.
            if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) modal->grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/going_out_question.png");
            test_support::ModalScript::click_button(modal, "Cancel");
        });
        broken._do_save_pdf();
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].startsWith("Scrub Errors | This claim has 1 error a payer would reject:\n\n"
                                            "• Box 31 - Signature of Physician or Supplier"), qPrintable(script.log()[0]));
        QCOMPARE(default_button, QString("Cancel"));
        QCOMPARE(broken.asked_for_path, 0);
        // The same dialog is used again: a cancelled save must leave it able to ask once more, and
        // this time the answer lets it reach the file choice.
        script.click("Save Anyway");
        broken._do_save_pdf();
        QCOMPARE(broken.asked_for_path, 1);

        // A clean claim goes straight on; a dialog not opened for a claim asks nothing.
        PdfPathRecorder clean(nullptr, recent_claim(), asks, "Doe");
        clean._do_save_pdf();
        QCOMPARE(clean.asked_for_path, 1);
        PdfPathRecorder plain(nullptr, recent_claim({{"31_signature_of_physician_or_supplier", ""}}), PrintTemplate(), "Doe");
        plain._do_save_pdf();
        QCOMPARE(plain.asked_for_path, 1);
        // Still the two questions of the first dialog, so neither the clean claim nor the dialog
        // with default options opened a box.
        QCOMPARE(script.log().size(), 2);
    }

    // Printing runs through the same question as saving, with its own closing line. The cleared
    // EIN box gives the error this time.
    void print_asks_before_a_claim_with_errors() {
        test_support::IsolatedHome home;
        PrintTemplate asks;
        asks.ask_before_going_out = true;
        PrintDialog dialog(nullptr, recent_claim({{"25_ein_checkbox", ""}}), asks, "Doe");
        test_support::ModalScript script;
        script.click("Cancel");
        dialog._do_print_text();
        // Cancelled: nothing was sent, so no printer was asked for.
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].contains("Box 25 - SSN or EIN") && script.log()[0].endsWith("Print it anyway?"),
                 qPrintable(script.log()[0]));
    }

    void export_asks_before_claims_with_errors() {
        test_support::IsolatedHome home;
        QTemporaryDir dir, config;
        Database db(dir.path());
        Settings settings(config.path());
        // The claims carry fixed ids because they are never added to the store; the question and
        // the export get them directly.
        Json bad(JsonObject{{"id", "record_00000000000b"}, {"name", "Visit without signature"},
                            {"data", Json(recent_claim({{"31_signature_of_physician_or_supplier", ""}}))}});
        Json good(JsonObject{{"id", "record_00000000000a"}, {"name", "Good visit"}, {"data", Json(recent_claim())}});
        // The text can be checked without opening a box, since this call only builds the question.
        // The good claim counts in "1 of 2" but is not listed.
        std::optional<GoingOutQuestion> question = export_question({good, bad}, settings);
        QVERIFY(question);
        QVERIFY2(question->text.startsWith("1 of 2 claims have errors a payer would reject:\n\nVisit without signature:\n"),
                 qPrintable(question->text));
        QVERIFY(!export_question({good}, settings));

        int files_chosen = 0;
        // Stands in for the file dialog and counts its calls, so the test can show that the export
        // stopped before any file was asked for.
        EdiFileChooser chooser = [&](QWidget*, const QString&, const QString&, const QString&) {
            ++files_chosen;
            return QString();
        };
        test_support::ModalScript script;
        script.click("Cancel");
        // Cancelling the question makes the export return false. One box in the log and no file
        // chosen show that it ended there.
        QVERIFY(!export_claims_837(nullptr, db, settings, {good, bad}, chooser, {}));
        QCOMPARE(script.log().size(), 1);
        QCOMPARE(files_chosen, 0);
    }
};

// Writes the main function with the application object that the dialogs need. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestScrubEdits)
#include "test_scrub_edits.moc"
