#include "billing/claim_keys.h"

#include "form/cms1500_fields.h"

#include <QHash>
#include <QRegularExpression>

namespace claim_keys {

namespace {

enum class Derive { Direct, LastName, FirstName, Diagnosis, SlashDate, Money };

struct Binding {
    Derive derive;
    QString first_id;   // live id (or the left cell / dollars cell)
    QString second_id;  // right cell / cents cell
};

const QString LIVE_PREFIX = QStringLiteral("page1_0_");

QString live(const QString& suffix) { return LIVE_PREFIX + suffix; }

// The live id of the shipped widget whose suffix starts with `start` (box 21 cells have long names).
QString live_starting_with(const QString& start) {
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        QString suffix = QString::fromLatin1(row.id_suffix);
        if (suffix.startsWith(start)) return live(suffix);
    }
    return QString();
}

struct Table {
    QStringList order;
    QHash<QString, Binding> bindings;

    void add(const QStringList& keys, Derive derive, const QString& first, const QString& second = QString()) {
        for (const QString& key : keys) {
            order << key;
            bindings.insert(key, Binding{derive, first, second});
        }
    }
};

Table build_table() {
    Table t;
    const QString box2 = live(QStringLiteral("2_patient_s_name_last_first_middle_initial"));
    t.add({QStringLiteral("_2_patient_name")}, Derive::Direct, box2);
    t.add({QStringLiteral("box2_patient_last_name")}, Derive::LastName, box2);
    t.add({QStringLiteral("box2_patient_first_name")}, Derive::FirstName, box2);
    t.add({QStringLiteral("_3_patient_dob")}, Derive::Direct, live(QStringLiteral("3_patients_birth_date_mm_dd_ccyy")));
    t.add({QStringLiteral("_3_patient_sex_m")}, Derive::Direct, live(QStringLiteral("3_patients_sex_m")));
    t.add({QStringLiteral("_3_patient_sex_f")}, Derive::Direct, live(QStringLiteral("3_patients_sex_f")));
    t.add({QStringLiteral("_5_patient_address")}, Derive::Direct, live(QStringLiteral("5_patients_address_no_street")));
    t.add({QStringLiteral("_5_patient_city")}, Derive::Direct, live(QStringLiteral("5_patients_city")));
    t.add({QStringLiteral("_5_patient_state")}, Derive::Direct, live(QStringLiteral("5_patients_state")));
    t.add({QStringLiteral("_5_patient_zip")}, Derive::Direct, live(QStringLiteral("5_patients_zip_code")));
    t.add({QStringLiteral("_1a_insured_id")}, Derive::Direct, live(QStringLiteral("1a_insureds_id")));

    struct Box1 { const char* short_key; const char* box_key; const char* live_suffix; };
    static const Box1 box1[] = {
        {"_1_medicare", "box1_medicare", "1_medicare"},
        {"_1_medicaid", "box1_medicaid", "1_medicaid"},
        {"_1_tricare", "box1_tricare", "1_tricare_champus"},
        {"_1_champva", "box1_champva", "1_champva"},
        {"_1_group_health", "box1_group_health_plan", "1_group_health_plan"},
        {"_1_feca", "box1_feca", "1_feca_blk_lung"},
        {"_1_other", "box1_other", "1_other"},
    };
    for (const Box1& b : box1)
        t.add({QString::fromLatin1(b.short_key), QString::fromLatin1(b.box_key)}, Derive::Direct,
              live(QString::fromLatin1(b.live_suffix)));

    const QString letters = QStringLiteral("abcd");
    for (int row = 1; row <= 4; ++row) {
        QString letter = letters.mid(row - 1, 1);
        t.add({QStringLiteral("_21_dx_") + letter, QStringLiteral("box21_%1_icd").arg(letter)}, Derive::Diagnosis,
              live_starting_with(QStringLiteral("21_%1a_").arg(row)), live_starting_with(QStringLiteral("21_%1b_").arg(row)));
    }

    for (int n = 1; n <= 6; ++n) {
        QString line = QString::number(n);
        QString cpt = live(QStringLiteral("24d_%1_procedures_services_or_supplies_cpt_hcpcs").arg(line));
        t.add({QStringLiteral("_24_%1_d_cpt").arg(line), QStringLiteral("box24d_%1_cpt_hcpcs").arg(line)}, Derive::Direct, cpt);
        for (int m = 1; m <= 4; ++m)
            t.add({QStringLiteral("box24d_%1_modifier_%2").arg(line, letters.mid(m - 1, 1))}, Derive::Direct,
                  live(QStringLiteral("24d_%1_procedures_services_or_supplies_modifier_box%2").arg(line).arg(m)));
        t.add({QStringLiteral("_24_%1_a_dos_from").arg(line)}, Derive::SlashDate,
              live(QStringLiteral("24a_%1_dates_of_service_from_mm_dd_yy").arg(line)));
        t.add({QStringLiteral("_24_%1_f_charges").arg(line), QStringLiteral("box24f_%1_charges").arg(line)}, Derive::Money,
              live(QStringLiteral("24f_%1_charges_dollars").arg(line)), live(QStringLiteral("24f_%1_charges_cents").arg(line)));
        t.add({QStringLiteral("_24_%1_e_dx_pointer").arg(line)}, Derive::Direct,
              live(QStringLiteral("24e_%1_diagnosis_pointer").arg(line)));
        t.add({QStringLiteral("_24_%1_b_pos").arg(line), QStringLiteral("box24b_%1_pos").arg(line)}, Derive::Direct,
              live(QStringLiteral("24b_%1_place_of_service").arg(line)));
        t.add({QStringLiteral("box24g_%1_units").arg(line)}, Derive::Direct, live(QStringLiteral("24g_%1_days_or_units").arg(line)));
        t.add({QStringLiteral("_24_%1_j_rendering_npi").arg(line)}, Derive::Direct,
              live(QStringLiteral("24j_%1_provider_id_rendering_npi").arg(line)));
    }

    t.add({QStringLiteral("_28_total_charges"), QStringLiteral("box28_total_charge")}, Derive::Money,
          live(QStringLiteral("28_total_charges_dollars")), live(QStringLiteral("28_total_charges_cents")));
    t.add({QStringLiteral("_12_patient_signature")}, Derive::Direct,
          live(QStringLiteral("12_patients_or_authorized_persons_signature_i_authorize_signed")));
    t.add({QStringLiteral("_33a_billing_npi")}, Derive::Direct, live(QStringLiteral("33a_npi")));
    t.add({QStringLiteral("_33b_taxonomy")}, Derive::Direct, live(QStringLiteral("33b_2_other_id_number")));
    t.add({QStringLiteral("box33_billing_provider_name")}, Derive::Direct, live(QStringLiteral("33_billing_provider_info_line1")));
    t.add({QStringLiteral("box32_service_facility_name")}, Derive::Direct,
          live(QStringLiteral("32_service_facility_location_information_line1")));
    t.add({QStringLiteral("box11c_insurance_plan_name")}, Derive::Direct, live(QStringLiteral("11c_insureds_insurance_plan_name")));
    // Further boxes the scrub reads, under the catalogue's ids where the catalogue has one.
    struct Plain { const char* key; const char* live_suffix; };
    static const Plain plain[] = {
        {"_6_self", "6_patient_relationship_to_insured_self"},
        {"_6_spouse", "6_patient_relationship_to_insured_spouse"},
        {"_6_child", "6_patient_relationship_to_insured_child"},
        {"_6_other", "6_patient_relationship_to_insured_other"},
        {"_9b_other_insured_dob", "9b_other_insureds_date_of_birth_mm_dd_ccyy"},
        {"_9b_other_insured_sex_m", "9b_other_insureds_sex_m"},
        {"_9b_other_insured_sex_f", "9b_other_insureds_sex_f"},
        {"_10a_employment_yes", "10a_employment_yes"},
        {"_10a_employment_no", "10a_employment_no"},
        {"_10b_auto_yes", "10b_auto_accident_yes"},
        {"_10b_auto_no", "10b_auto_accident_no"},
        {"_10c_other_yes", "10c_other_accident_yes"},
        {"_10c_other_no", "10c_other_accident_no"},
        {"_11a_insureds_dob", "11a_insureds_date_of_birth_mm_dd_ccyy"},
        {"_11a_sex_m", "11a_insureds_sex_m_2"},
        {"_11a_sex_f", "11a_insureds_sex_f_2"},
        {"_11d_other_plan_yes", "11d_is_there_another_health_benefit_plan_yes_4"},
        {"_11d_other_plan_no", "11d_is_there_another_health_benefit_plan_no_4"},
        {"_12_date", "12_patients_or_authorized_persons_signature_i_authorize_date"},
        {"_14_date_illness", "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy"},
        {"_15_other_date", "15_if_patient_has_had_same_or_similar_illness_give_first_date_mm_dd_yy"},
        {"_16_unable_from", "16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy"},
        {"_16_unable_to", "16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy"},
        {"_17b_npi", "17b_name_of_referring_provider_or_other_source_npi"},
        {"_18_hosp_from", "18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy"},
        {"_18_hosp_to", "18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy"},
        {"_20_outside_lab_yes", "20_outside_lab_yes_5"},
        {"_20_outside_lab_no", "20_outside_lab_no_5"},
        {"_25_ssn", "25_ssn_checkbox"},
        {"_25_ein", "25_ein_checkbox"},
        {"_27_accept_yes", "27_accept_assignment_for_govt_claims_see_back_yes"},
        {"_27_accept_no", "27_accept_assignment_for_govt_claims_see_back_no"},
        {"_31_date", "31_date"},
        {"_32a_npi", "32a_npi"},
        // Boxes the scrub reads for the payer's edits.
        {"_carrier_name", "header_carrier_name"},
        {"_carrier_id", "header_carrier_id"},
        {"_4_insured_name", "4_insureds_name_last_first_middle_initial"},
        {"_5_patient_phone_area", "5_patients_phone_area_code"},
        {"_5_patient_phone", "5_patients_phone_number"},
        {"_7_insured_address", "7_insureds_address_no_street"},
        {"_7_insured_city", "7_insureds_city"},
        {"_7_insured_state", "7_insureds_state"},
        {"_7_insured_zip", "7_insureds_zip_code"},
        {"_7_insured_phone_area", "7_insureds_phone_area_code"},
        {"_7_insured_phone", "7_insureds_phone_number"},
        {"_9_other_insured_name", "9_other_insureds_name"},
        {"_9a_other_insured_policy", "9a_other_insureds_policy_or_group_number"},
        {"_9d_other_plan_name", "9d_other_insurance_plan_name_or_program_name"},
        {"_10b_auto_state", "10_place_state"},
        {"_17_referring_name", "17_name_of_referring_provider_or_other_source"},
        {"_22_resubmission_code", "22_medicaid_resubmission_code"},
        {"_22_original_ref", "22_medicaid_resubmission_original_ref_number"},
        {"_25_tax_id", "25_federal_tax_id_number_ssn_ein"},
        {"_31_signature", "31_signature_of_physician_or_supplier"},
        {"_32_facility_address", "32_service_facility_location_information_line2"},
        {"_32_facility_city_state_zip", "32_service_facility_location_information_line3"},
        {"_33_billing_address", "33_billing_provider_info_line2"},
        {"_33_billing_city_state_zip", "33_billing_provider_info_line3"},
        {"_33_billing_phone_area", "33_billing_provider_phone_area_code"},
        {"_33_billing_phone", "33_billing_provider_phone_number"},
    };
    for (const Plain& p : plain) t.add({QString::fromLatin1(p.key)}, Derive::Direct, live(QString::fromLatin1(p.live_suffix)));
    t.add({QStringLiteral("_29_amount_paid")}, Derive::Money, live(QStringLiteral("29_amount_paid_charges_dollars")),
          live(QStringLiteral("29_amount_paid_charges_cents")));
    for (int n = 1; n <= 6; ++n)
        t.add({QStringLiteral("_24_%1_a_dos_to").arg(n)}, Derive::SlashDate,
              live(QStringLiteral("24a_%1_dates_of_service_to_mm_dd_yy").arg(n)));

    const QString box17 = live(QStringLiteral("17_name_of_referring_provider_or_other_source"));
    t.add({QStringLiteral("box17_referring_provider_last_name")}, Derive::LastName, box17);
    t.add({QStringLiteral("box17_referring_provider_first_name")}, Derive::FirstName, box17);
    return t;
}

const Table& table() {
    static const Table t = build_table();
    return t;
}

QString stored_text(const JsonObject& data, const QString& key) {
    const Json* v = data.find(key);
    if (!v || !v->truthy()) return QString();
    return v->is_bool() ? QStringLiteral("X") : v->display_text();
}

QString derive(const JsonObject& data, const Binding& b) {
    QString first = stored_text(data, b.first_id);
    switch (b.derive) {
    case Derive::Direct: return first;
    case Derive::LastName:
    case Derive::FirstName: {
        int comma = first.indexOf(QLatin1Char(','));
        if (b.derive == Derive::LastName) return (comma < 0 ? first : first.left(comma)).trimmed();
        return comma < 0 ? QString() : first.mid(comma + 1).trimmed();
    }
    case Derive::Diagnosis: {
        // The code part is the left cell; a right cell alone (".9") is no diagnosis.
        QString left = first.trimmed(), right = stored_text(data, b.second_id).trimmed();
        if (left.isEmpty() || right.isEmpty()) return left;
        return left + QLatin1Char('.') + right;
    }
    case Derive::SlashDate: return slash_date(first);
    case Derive::Money: return join_dollars_cents(first, stored_text(data, b.second_id));
    }
    return QString();
}

}  // namespace

QString join_dollars_cents(const QString& dollars_raw, const QString& cents_raw) {
    QString dollars = dollars_raw.trimmed(), cents = cents_raw.trimmed();
    if (dollars.isEmpty() && cents.isEmpty()) return QString();
    // A whole amount typed into the dollars cell ("125.00") already carries its cents.
    if (dollars.contains(QLatin1Char('.')) && cents.isEmpty()) return dollars;
    if (dollars.isEmpty()) dollars = QStringLiteral("0");
    if (cents.isEmpty()) cents = QStringLiteral("00");
    if (cents.size() < 2) cents = cents.rightJustified(2, QLatin1Char('0'));
    return dollars + QLatin1Char('.') + cents;
}

QString slash_date(const QString& spaced) {
    // By hand: the scrub reads every date of every claim through here.
    const QString text = spaced.trimmed();
    QString out;
    out.reserve(text.size());
    bool in_blanks = false;
    for (QChar ch : text) {
        if (ch.isSpace()) {
            if (!in_blanks) out += QLatin1Char('/');
            in_blanks = true;
        } else {
            out += ch;
            in_blanks = false;
        }
    }
    return out;
}

QString value(const JsonObject& data, const QString& key) {
    QString own = stored_text(data, key);
    if (!own.isEmpty()) return own;
    auto it = table().bindings.constFind(key);
    if (it == table().bindings.constEnd()) return QString();
    return derive(data, *it);
}


QString live_id(const QString& key) {
    auto it = table().bindings.constFind(key);
    return it == table().bindings.constEnd() ? QString() : it->first_id;
}

JsonObject resolved(const JsonObject& data) {
    JsonObject out = data;
    for (const QString& key : table().order) {
        QString v = value(data, key);
        if (!v.isEmpty()) out.set(key, v);
    }
    return out;
}

QString diagnosis(const JsonObject& data, QChar letter) {
    QString code = value(data, QStringLiteral("box21_%1_icd").arg(letter));
    // The catalogue's ids split a diagnosis the same way: "_21_dx_a" | "_21_dx_a2".
    if (code.isEmpty()) {
        const QString left = QStringLiteral("_21_dx_%1").arg(letter);
        code = derive(data, Binding{Derive::Diagnosis, left, left + QLatin1Char('2')});
    }
    return code.trimmed();
}

QStringList diagnosis_codes(const JsonObject& data) {
    QStringList codes;
    for (QChar letter : QStringLiteral("abcdefghijkl")) {
        QString code = diagnosis(data, letter);
        if (!code.isEmpty()) codes << code;
    }
    return codes;
}

QStringList procedure_codes(const JsonObject& data) {
    QStringList codes;
    for (int n = 1; n <= 6; ++n) {
        QString code = value(data, QStringLiteral("box24d_%1_cpt_hcpcs").arg(n)).trimmed();
        if (!code.isEmpty()) codes << code;
    }
    return codes;
}

}  // namespace claim_keys
