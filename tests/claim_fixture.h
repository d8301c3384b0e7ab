/*
 * Builds claim data as flat JSON objects that map a form field id to the text in that field,
 * without needing a store or a window. One builder copies a fixed table of plausible values,
 * prefixing its ids through live(); the other walks the shipped form's widget table and derives
 * each value from the widget's kind and width. Each call builds a new object.
 */
#pragma once
// A filled claim under the shipped form's live field ids, as the form saves it
// (header-only; used by the scrub, printing tests and the print benchmark).
#include "form/cms1500_fields.h"
#include "util/json.h"

#include <QString>

namespace claim_fixture {

// For example, live("33a_npi") gives "page1_0_33a_npi".
inline QString live(const char* suffix) { return QStringLiteral("page1_0_") + QLatin1String(suffix); }

// A complete office-visit claim with two service lines.
inline JsonObject filled_claim() {
    // The values depend on each other, so change them together: 125.00 + 45.50 is the 170.50 of
    // box 28, and pointers AB and A refer to the diagnoses E11.9 (split over 1a and 1b) and I10.
    // Both NPIs satisfy the check digit: for 1234567893, 24 for the 80840 prefix plus 43 for the
    // first nine digits makes 67, and 3 completes 70. The spaces inside the dates belong to the
    // values. Fields not listed are absent, not empty.
    static const char* const values[][2] = {
        {"1_group_health_plan", "X"},
        {"1a_insureds_id", "XYZ123456789"},
        {"2_patient_s_name_last_first_middle_initial", "DOE, JANE A"},
        {"3_patients_birth_date_mm_dd_ccyy", "  04    12    1980"},
        {"3_patients_sex_f", "X"},
        {"4_insureds_name_last_first_middle_initial", "DOE, JANE A"},
        {"5_patients_address_no_street", "123 MAIN ST"},
        {"5_patients_city", "SPRINGFIELD"},
        {"5_patients_state", "IL"},
        {"5_patients_zip_code", "62701"},
        {"5_patients_phone_area_code", "217"},
        {"5_patients_phone_number", "555-0142"},
        {"6_patient_relationship_to_insured_self", "X"},
        {"11_insureds_policy_group", "GRP-4410"},
        {"11c_insureds_insurance_plan_name", "PRAIRIE HEALTH PPO"},
        {"12_patients_or_authorized_persons_signature_i_authorize_signed", "SIGNATURE ON FILE"},
        {"21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a", "E11"},
        {"21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b", "9"},
        {"21_2a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2a", "I10"},
        {"24a_1_dates_of_service_from_mm_dd_yy", "   03     02     26"},
        {"24b_1_place_of_service", "11"},
        {"24d_1_procedures_services_or_supplies_cpt_hcpcs", "99213"},
        {"24d_1_procedures_services_or_supplies_modifier_box1", "25"},
        {"24e_1_diagnosis_pointer", "AB"},
        {"24f_1_charges_dollars", "125"},
        {"24f_1_charges_cents", "00"},
        {"24g_1_days_or_units", "1"},
        {"24j_1_provider_id_rendering_npi", "1234567893"},
        {"24a_2_dates_of_service_from_mm_dd_yy", "   03     02     26"},
        {"24b_2_place_of_service", "11"},
        {"24d_2_procedures_services_or_supplies_cpt_hcpcs", "83036"},
        {"24e_2_diagnosis_pointer", "A"},
        {"24f_2_charges_dollars", "45"},
        {"24f_2_charges_cents", "50"},
        {"24g_2_days_or_units", "1"},
        {"24j_2_provider_id_rendering_npi", "1234567893"},
        {"25_federal_tax_id_number_ssn_ein", "37-1234567"},
        {"25_ein_checkbox", "X"},
        {"26_patient_s_account_no", "ACCT-0098"},
        {"27_accept_assignment_for_govt_claims_see_back_yes", "X"},
        {"28_total_charges_dollars", "170"},
        {"28_total_charges_cents", "50"},
        {"31_signature_of_physician_or_supplier", "R SMITH MD"},
        {"31_date", "03/02/26"},
        {"32_service_facility_location_information_line1", "PRAIRIE FAMILY MEDICINE"},
        {"33_billing_provider_info_line1", "PRAIRIE FAMILY MEDICINE"},
        {"33_billing_provider_info_line2", "400 OAK AVE"},
        {"33_billing_provider_info_line3", "SPRINGFIELD IL 62704"},
        {"33_billing_provider_phone_area_code", "217"},
        {"33_billing_provider_phone_number", "555-0100"},
        {"33a_npi", "1093817462"},
        {"33b_2_other_id_number", "207Q00000X"},
    };
    JsonObject data;
    for (const auto& row : values) data.set(live(row[0]), QString::fromUtf8(row[1]));
    return data;
}

// Every widget of the shipped form filled: checkboxes "X", text boxes a short
// text of about their width (the heaviest text layer a claim can have).
inline JsonObject every_field_filled() {
    JsonObject data;
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        QString value;
        // Checkboxes that exclude each other are marked together, and text boxes for dates or
        // amounts get letters too, so the result is not a plausible claim.
        if (row.kind == FieldKind::Checkbox) {
            value = QStringLiteral("X");
        } else {
            // Width 100 gives 20 characters; width 8 gives 1, raised to 2. The sample text has 40
            // characters and left() returns all of it when asked for more, so width 300 gives 40,
            // not 60.
            int characters = qMax(2, row.width / 5);
            value = QStringLiteral("ABCDEFGHIJ0123456789KLMNOPQRST0123456789").left(characters);
        }
        data.set(shipped_field_id(row), value);
    }
    return data;
}

}  // namespace claim_fixture
