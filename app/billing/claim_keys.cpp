/*
 * Lets a claim's data map be read by logical keys, whether the value was stored under the key
 * itself, in the live cells of the form or in the cells of an older form. value() takes the key's
 * own text first; when that is blank it looks the key up in a table of bindings, and derive()
 * works the answer out of the bound cells. Diagnoses have their own chain of sources in
 * diagnosis(), which derive() calls. resolved() and upgraded_form_data() return changed copies and
 * read from the map they were given, so one write does not affect the next read. An empty QString
 * stands for "no value" throughout.
 */
#include "billing/claim_keys.h"

#include "form/cms1500_fields.h"
#include "util/money.h"

#include <QHash>
#include <QRegularExpression>

namespace claim_keys {

namespace {

// Selects the branch of derive() that turns the bound cells into a value. A new enumerator needs
// its own case there, or the key falls through to the empty result at the end.
enum class Derive { Direct, LastName, FirstName, Diagnosis, SlashDate, Money, IcdIndicator, ReferringQualifier,
                    IdQualifier, IdNumber, Carrier };

// Which cells a key reads and how. The second id stays empty for kinds that read one cell; Money,
// IdQualifier and IdNumber use both. Diagnosis takes just the last letter of the first id, and
// Carrier uses the first id to tell which line of the block is wanted.
struct Binding {
    Derive derive;
    QString first_id;   // live id (or the left cell / dollars cell)
    QString second_id;  // right cell / cents cell
};

// Stored ids carry this prefix, so it is part of the saved data's format: changing it would make
// the live cells of existing claims read as blank.
const QString LIVE_PREFIX = QStringLiteral("page1_0_");

QString live(const QString& suffix) { return LIVE_PREFIX + suffix; }

// The list is kept beside the hash because a QHash has no dependable iteration order; resolved()
// walks the list so that its keys are set in the order they were added.
struct Table {
    QStringList order;
    QHash<QString, Binding> bindings;

    // Gives several keys the same cells. Adding a key again would replace its binding but leave it
    // twice in the order list, so a key belongs in one call.
    void add(const QStringList& keys, Derive derive, const QString& first, const QString& second = QString()) {
        for (const QString& key : keys) {
            order << key;
            bindings.insert(key, Binding{derive, first, second});
        }
    }
};

// Keys and cells are matched by exact text and nothing checks them: a misspelt suffix gives no
// error, the key just reads as blank.
Table build_table() {
    Table t;
    // Box 2 is one cell holding the whole name; the last and first name keys are cut from it at
    // the comma when they are read.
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

    // Two spellings of a key share one tick box, so either of them finds a tick stored in the live
    // cell, which reads as "X".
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

    // Modifier keys are lettered while their cells are numbered; this string translates between
    // the two.
    const QString letters = QStringLiteral("abcd");
    t.add({QStringLiteral("_21_icd_indicator")}, Derive::IcdIndicator, live(QStringLiteral("21_icd_indicator")));
    // The live id has to end in the box letter, because derive() takes that last character and
    // passes it to diagnosis(). For "c" the keys are _21_dx_c and box21_c_icd, and the id ends in
    // 21_diagnosis_c.
    for (QChar letter : QStringLiteral("abcdefghijkl"))
        t.add({QStringLiteral("_21_dx_") + letter, QStringLiteral("box21_%1_icd").arg(letter)}, Derive::Diagnosis,
              live(QStringLiteral("21_diagnosis_") + letter));
    t.add({QStringLiteral("_14_qualifier")}, Derive::Direct, live(QStringLiteral("14_qualifier")));
    t.add({QStringLiteral("_15_qualifier")}, Derive::Direct, live(QStringLiteral("15_qualifier")));
    t.add({QStringLiteral("_17_qualifier")}, Derive::ReferringQualifier, live(QStringLiteral("17_qualifier")));
    t.add({QStringLiteral("_11b_qualifier")}, Derive::Direct, live(QStringLiteral("11b_qualifier")));
    t.add({QStringLiteral("_11b_other_claim_id")}, Derive::Direct, live(QStringLiteral("11b_other_claim_id")));
    // The qualifier key and the id key bind the same two cells, qualifier first and id second.
    // Either key needs both, since an older claim may hold the two parts run together in the id
    // cell.
    t.add({QStringLiteral("_32b_qualifier")}, Derive::IdQualifier, live(QStringLiteral("32b_qualifier")),
          live(QStringLiteral("32b_other_id_number")));
    t.add({QStringLiteral("_32b_id")}, Derive::IdNumber, live(QStringLiteral("32b_qualifier")),
          live(QStringLiteral("32b_other_id_number")));
    t.add({QStringLiteral("_33b_qualifier")}, Derive::IdQualifier, live(QStringLiteral("33b_qualifier")),
          live(QStringLiteral("33b_2_other_id_number")));
    t.add({QStringLiteral("_33b_id"), QStringLiteral("_33b_taxonomy")}, Derive::IdNumber, live(QStringLiteral("33b_qualifier")),
          live(QStringLiteral("33b_2_other_id_number")));

    // The form has six service lines, numbered from 1 in both keys and cells; procedure_codes()
    // and the loop for the "to" dates below count the same way.
    for (int n = 1; n <= 6; ++n) {
        QString line = QString::number(n);
        QString cpt = live(QStringLiteral("24d_%1_procedures_services_or_supplies_cpt_hcpcs").arg(line));
        t.add({QStringLiteral("_24_%1_d_cpt").arg(line), QStringLiteral("box24d_%1_cpt_hcpcs").arg(line)}, Derive::Direct, cpt);
        for (int m = 1; m <= 4; ++m)
            t.add({QStringLiteral("box24d_%1_modifier_%2").arg(line, letters.mid(m - 1, 1))}, Derive::Direct,
                  live(QStringLiteral("24d_%1_procedures_services_or_supplies_modifier_box%2").arg(line).arg(m)));
        t.add({QStringLiteral("_24_%1_a_dos_from").arg(line)}, Derive::SlashDate,
              live(QStringLiteral("24a_%1_dates_of_service_from_mm_dd_yy").arg(line)));
        // Dollars and cents are separate cells, and their order here matters: derive() passes the
        // first id to join_dollars_cents() as dollars and the second as cents.
        t.add({QStringLiteral("_24_%1_f_charges").arg(line), QStringLiteral("box24f_%1_charges").arg(line)}, Derive::Money,
              live(QStringLiteral("24f_%1_charges_dollars").arg(line)), live(QStringLiteral("24f_%1_charges_cents").arg(line)));
        t.add({QStringLiteral("_24_%1_e_dx_pointer").arg(line)}, Derive::Direct,
              live(QStringLiteral("24e_%1_diagnosis_pointer").arg(line)));
        t.add({QStringLiteral("_24_%1_b_pos").arg(line), QStringLiteral("box24b_%1_pos").arg(line)}, Derive::Direct,
              live(QStringLiteral("24b_%1_place_of_service").arg(line)));
        t.add({QStringLiteral("box24g_%1_units").arg(line)}, Derive::Direct, live(QStringLiteral("24g_%1_days_or_units").arg(line)));
        t.add({QStringLiteral("_24_%1_j_rendering_npi").arg(line)}, Derive::Direct,
              live(QStringLiteral("24j_%1_provider_id_rendering_npi").arg(line)));
        t.add({QStringLiteral("_24_%1_supplemental").arg(line)}, Derive::Direct, live(QStringLiteral("service_line_%1").arg(line)));
    }

    t.add({QStringLiteral("_28_total_charges"), QStringLiteral("box28_total_charge")}, Derive::Money,
          live(QStringLiteral("28_total_charges_dollars")), live(QStringLiteral("28_total_charges_cents")));
    t.add({QStringLiteral("_12_patient_signature")}, Derive::Direct,
          live(QStringLiteral("12_patients_or_authorized_persons_signature_i_authorize_signed")));
    t.add({QStringLiteral("_33a_billing_npi")}, Derive::Direct, live(QStringLiteral("33a_npi")));
    t.add({QStringLiteral("box33_billing_provider_name")}, Derive::Direct, live(QStringLiteral("33_billing_provider_info_line1")));
    t.add({QStringLiteral("box32_service_facility_name")}, Derive::Direct,
          live(QStringLiteral("32_service_facility_location_information_line1")));
    t.add({QStringLiteral("box11c_insurance_plan_name")}, Derive::Direct, live(QStringLiteral("11c_insureds_insurance_plan_name")));
    // Further boxes the scrub reads, under the catalogue's ids where the catalogue has one.
    struct Plain { const char* key; const char* live_suffix; };
    // The suffixes must equal the stored ids letter for letter, odd spellings and trailing numbers
    // included. Tidying one up would cut the key off from the values already saved under it.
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
    // The payer billed: the carrier header above box 1, else the four mailing lines of the older form.
    t.add({QStringLiteral("_carrier_name")}, Derive::Carrier, live(QStringLiteral("header_carrier_name")));
    // The ending of the header id matters as well as the cell it names: carrier_line() tests for
    // "_name" and "_address" and treats whatever else it gets as the city line.
    t.add({QStringLiteral("_carrier_address")}, Derive::Carrier, live(QStringLiteral("header_carrier_address")));
    t.add({QStringLiteral("_carrier_city_state_zip")}, Derive::Carrier, live(QStringLiteral("header_carrier_city_state_zip")));
    for (const Plain& p : plain) t.add({QString::fromLatin1(p.key)}, Derive::Direct, live(QString::fromLatin1(p.live_suffix)));
    t.add({QStringLiteral("_29_amount_paid")}, Derive::Money, live(QStringLiteral("29_amount_paid_charges_dollars")),
          live(QStringLiteral("29_amount_paid_charges_cents")));
    for (int n = 1; n <= 6; ++n)
        t.add({QStringLiteral("_24_%1_a_dos_to").arg(n)}, Derive::SlashDate,
              live(QStringLiteral("24a_%1_dates_of_service_to_mm_dd_yy").arg(n)));

    // The same cell is also bound directly as _17_referring_name. That key returns the text as
    // typed, with a leading qualifier if there is one, while the two keys here leave the qualifier
    // out.
    const QString box17 = live(QStringLiteral("17_name_of_referring_provider_or_other_source"));
    t.add({QStringLiteral("box17_referring_provider_last_name")}, Derive::LastName, box17);
    t.add({QStringLiteral("box17_referring_provider_first_name")}, Derive::FirstName, box17);
    return t;
}

// Built on the first call and not altered afterwards, so references and iterators into it stay
// valid for the callers. C++ makes the initialisation of a function-local static safe when threads
// race for the first call.
const Table& table() {
    static const Table t = build_table();
    return t;
}

// The common way to read a cell as text. A missing key and a value that is not truthy, such as an
// unticked false, both give an empty string; a true gives "X", the mark of a ticked box. Callers
// that must tell a cleared cell from an absent one ask data.contains() instead.
QString stored_text(const JsonObject& data, const QString& key) {
    const Json* v = data.find(key);
    if (!v || !v->truthy()) return QString();
    return v->is_bool() ? QStringLiteral("X") : v->display_text();
}

// Two-character qualifiers that an id of box 32b or 33b may start with (the
// older form kept "ZZ207Q00000X" in one cell; the 02/12 form has a qualifier cell).
bool starts_with_id_qualifier(const QString& text, QString* qualifier, QString* rest) {
    // At least one non-blank character must follow the qualifier, so a match also guarantees that
    // the character at index 2 read below exists. "ZZ" alone does not match and remains an id.
    static const QRegularExpression shape(QStringLiteral(R"(^(0B|1G|G2|LU|ZZ)\s*(\S.*)$)"));
    static const QRegularExpression taxonomy(QStringLiteral(R"(^[0-9A-Z]{9}X$)"));
    const QRegularExpressionMatch m = shape.match(text.trimmed().toUpper());
    if (!m.hasMatch()) return false;
    // Run together, only a taxonomy code after "ZZ" tells a qualifier from the id's own first letters.
    const bool spaced = text.trimmed().at(2).isSpace();
    // "G2 12345" splits at the blank into G2 and 12345, but "LU12345" stays whole because LU may
    // belong to the id. "ZZ207Q00000X" splits without a blank, as 207Q00000X is nine letters or
    // digits and an X.
    if (!spaced && !(m.captured(1) == QLatin1String("ZZ") && taxonomy.match(m.captured(2)).hasMatch())) return false;
    *qualifier = m.captured(1);
    *rest = text.trimmed().mid(2).trimmed();
    return true;
}

// Box 17 qualifiers of the referring, ordering and supervising provider.
bool is_referring_qualifier(const QString& text) {
    // The same three qualifiers are spelled out in the pattern of qualifier_before_name(); a new
    // one has to be added in both places.
    static const QStringList qualifiers = {QStringLiteral("DN"), QStringLiteral("DK"), QStringLiteral("DQ")};
    return qualifiers.contains(text.trimmed().toUpper());
}

// A box 17 name typed with its qualifier in front ("DN JOHN A SMITH MD"): the qualifier, else empty.
QString qualifier_before_name(const QString& name) {
    // Needs a blank and then more text after the qualifier: "DNA SMITH" and a bare "DN" are left
    // as names. Callers remove the qualifier with mid(2), which relies on each alternative being
    // two characters long.
    static const QRegularExpression lead(QStringLiteral(R"(^\s*(DN|DK|DQ)\s+\S)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = lead.match(name);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// The carrier block of a claim: the header's name, street and city line when
// the header names a carrier; else the mailing lines (name; street, with line 3
// when line 4 holds the city; city, state and ZIP).
QString carrier_line(const JsonObject& data, const QString& header_id) {
    // The header name decides for the whole block. With a name but no street in the header, the
    // street comes back empty instead of being taken from a mailing line that may belong to
    // another payer.
    if (!stored_text(data, live(QStringLiteral("header_carrier_name"))).trimmed().isEmpty())
        return stored_text(data, header_id).trimmed();
    auto mailing = [&](int n) { return stored_text(data, live(QStringLiteral("34_mailing_address_%1").arg(n))).trimmed(); };
    if (header_id.endsWith(QLatin1String("_name"))) return mailing(1);
    const bool four_lines = !mailing(4).isEmpty();
    if (header_id.endsWith(QLatin1String("_address")))
        return four_lines ? (mailing(2) + QLatin1Char(' ') + mailing(3)).trimmed() : mailing(2);
    return four_lines ? mailing(4) : mailing(3);
}

// Computes a value from the cells alone; value() has already found nothing under the key itself.
// It does not call value(), so one key's lookup cannot loop back into another's.
QString derive(const JsonObject& data, const Binding& b) {
    QString first = stored_text(data, b.first_id);
    switch (b.derive) {
    case Derive::Direct: return first;
    case Derive::LastName:
    case Derive::FirstName: {
        // A qualifier typed before a box 17 name is no part of the name.
        if (!qualifier_before_name(first).isEmpty()) first = first.trimmed().mid(2).trimmed();
        // "SMITH, JOHN A" gives SMITH and JOHN A. Without a comma the whole text counts as the
        // last name and the first name is empty, since the order of the words cannot be told.
        int comma = first.indexOf(QLatin1Char(','));
        if (b.derive == Derive::LastName) return (comma < 0 ? first : first.left(comma)).trimmed();
        return comma < 0 ? QString() : first.mid(comma + 1).trimmed();
    }
    // The text read into first is set aside here: diagnosis() looks in several places, of which
    // the live cell is one.
    case Derive::Diagnosis: return diagnosis(data, b.first_id.back());
    case Derive::SlashDate: return slash_date(first);
    case Derive::Money: return join_dollars_cents(first, stored_text(data, b.second_id));
    case Derive::IcdIndicator:
        // Claims written before the form had the indicator all carry ICD-10 codes ("0").
        if (first.trimmed().isEmpty() && !diagnosis_codes(data).isEmpty()) return QStringLiteral("0");
        return first.trimmed();
    case Derive::ReferringQualifier: {
        // The box's own cell is taken as typed, in upper case, without checking it against the
        // known qualifiers.
        if (!first.trimmed().isEmpty()) return first.trimmed().toUpper();
        // The qualifier typed before the name ("DN JOHN A SMITH MD").
        const QString name_qualifier = qualifier_before_name(stored_text(data, live(QStringLiteral("17_name_of_referring_provider_or_other_source"))));
        // A qualifier cell that exists but is blank ends the search here, so a box emptied on the
        // newer form does not pick up a leftover from 17a.
        if (!name_qualifier.isEmpty() || data.contains(b.first_id)) return name_qualifier;
        // A claim of the older form: the qualifier typed in 17a's qualifier cell.
        const QString old_cell = stored_text(data, live(QStringLiteral("17a_name_of_referring_provider_or_other_source")));
        // Cell 17a may hold an id qualifier such as 0B or G2, which says nothing about the
        // provider's role, so anything but DN, DK or DQ is ignored.
        return is_referring_qualifier(old_cell) ? old_cell.trimmed().toUpper() : QString();
    }
    case Derive::Carrier: return carrier_line(data, b.first_id);
    case Derive::IdQualifier:
    case Derive::IdNumber: {
        const QString id = stored_text(data, b.second_id).trimmed();
        QString qualifier, rest;
        // Only a claim saved without the qualifier cell has both in the id cell.
        if (!data.contains(b.first_id) && starts_with_id_qualifier(id, &qualifier, &rest))
            return b.derive == Derive::IdQualifier ? qualifier : rest;
        // Here the cells are already separate, or the id has no recognisable qualifier in front.
        // In the second case the qualifier is blank and the id is returned whole, so no character
        // is lost.
        return b.derive == Derive::IdQualifier ? first.trimmed() : id;
    }
    }
    return QString();
}

}  // namespace

// Two blank cells give an empty string and not a zero amount, which lets callers tell a box left
// empty from one that holds 0. Cells that do not form an amount are joined as they stand: "12" and
// "x" give "12.x".
QString join_dollars_cents(const QString& dollars_raw, const QString& cents_raw) {
    const QString dollars = dollars_raw.trimmed(), cents = cents_raw.trimmed();
    if (dollars.isEmpty() && cents.isEmpty()) return QString();
    if (std::optional<Money> amount = Money::from_cells(dollars, cents)) return amount->plain();
    // Not an amount: the cells as typed, so that a reader reports them.
    return dollars + QLatin1Char('.') + cents;
}

// Turns each run of blanks into one slash, so "01  02 24" becomes "01/02/24". Trimming first
// prevents a slash at either end, and text already written with slashes passes through. The date
// itself is not checked.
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

// Text stored under the key wins over the live cells, even when the two differ. An unknown key is
// no error: it gives its stored text, or an empty string if there is none.
QString value(const JsonObject& data, const QString& key) {
    QString own = stored_text(data, key);
    if (!own.isEmpty()) return own;
    auto it = table().bindings.constFind(key);
    if (it == table().bindings.constEnd()) return QString();
    return derive(data, *it);
}


// Goes from a key to the cell it is bound to. A key with two cells yields the first, so a charge
// key gives its dollars cell. A key without a binding gives an empty string.
QString live_id(const QString& key) {
    auto it = table().bindings.constFind(key);
    return it == table().bindings.constEnd() ? QString() : it->first_id;
}

// Copies the claim and adds the logical keys that have a value, leaving the other members as they
// were. Blank keys are not set, so their absence still means "not filled in". A key already stored
// is written back as text, so a true becomes "X".
JsonObject resolved(const JsonObject& data) {
    JsonObject out = data;
    for (const QString& key : table().order) {
        QString v = value(data, key);
        if (!v.isEmpty()) out.set(key, v);
    }
    return out;
}

// Tries four sources in turn and stops at the first with text: the box21 key, the catalogue id,
// the live cell and the split cells of the older form. The letter may be in either case; one
// outside a to l gives an empty string.
QString diagnosis(const JsonObject& data, QChar letter_in) {
    const QChar letter = letter_in.toLower();
    const int index = QStringLiteral("abcdefghijkl").indexOf(letter);
    if (index < 0) return QString();
    QString code = stored_text(data, QStringLiteral("box21_%1_icd").arg(letter)).trimmed();
    if (!code.isEmpty()) return code;
    // The catalogue's id; its older rows split the code: "_21_dx_a" | "_21_dx_a2".
    const QString catalogue = QStringLiteral("_21_dx_%1").arg(letter);
    code = stored_text(data, catalogue).trimmed();
    if (!code.isEmpty()) {
        // "250" with a second part "00" gives 250.00. When the first part already has a dot, as in
        // E11.9, the second is ignored, because appending it would put two dots in the code.
        const QString second = stored_text(data, catalogue + QLatin1Char('2')).trimmed();
        return second.isEmpty() || code.contains(QLatin1Char('.')) ? code : code + QLatin1Char('.') + second;
    }
    const QString cell = live(QStringLiteral("21_diagnosis_%1").arg(letter));
    code = stored_text(data, cell).trimmed();
    // A claim saved before box 21 had twelve inputs: rows 1 to 4 of split cells are A to D.
    if (code.isEmpty() && !data.contains(cell) && index < 4) {
        // Rows are counted from 1 and the index from 0, so letter b (index 1) reads row 2.
        const QString left = stored_text(data, older_diagnosis_cell(index + 1, 'a')).trimmed();
        const QString right = stored_text(data, older_diagnosis_cell(index + 1, 'b')).trimmed();
        // The code part is the left cell; a right cell alone (".9") is no diagnosis.
        code = left.isEmpty() || right.isEmpty() ? left : left + QLatin1Char('.') + right;
    }
    return code;
}

// Fills the cells of the current form from what an older claim holds, on a copy. The tests below
// ask data and not out, so they see the claim as it was saved and not what an earlier step has
// just written.
JsonObject upgraded_form_data(const JsonObject& data) {
    JsonObject out = data;
    auto fill = [&](const QString& suffix, const QString& key) {
        const QString id = live(suffix);
        // Presence counts, not content: a cell that was saved blank stays blank and is not
        // refilled from an older source.
        if (data.contains(id)) return;
        const QString v = value(data, key);
        if (!v.isEmpty()) out.set(id, v);
    };
    // The older split rows reach no further than D, so the later letters have nothing to bring
    // over from them.
    for (QChar letter : QStringLiteral("abcd")) fill(QStringLiteral("21_diagnosis_") + letter, QStringLiteral("_21_dx_") + letter);
    fill(QStringLiteral("21_icd_indicator"), QStringLiteral("_21_icd_indicator"));
    fill(QStringLiteral("17_qualifier"), QStringLiteral("_17_qualifier"));
    // A box 17 qualifier typed in 17a's qualifier cell moves to box 17 (17a takes 0B, 1G, G2 or LU).
    const QString cell_17a = live(QStringLiteral("17a_name_of_referring_provider_or_other_source"));
    if (!data.contains(live(QStringLiteral("17_qualifier"))) && is_referring_qualifier(stored_text(data, cell_17a)))
        out.set(cell_17a, QString());
    const QString name_id = live(QStringLiteral("17_name_of_referring_provider_or_other_source"));
    const QString name = stored_text(data, name_id);
    // By now out may already have a qualifier cell from the fill above; asking out here would
    // leave "DN" in front of the name as well as in its own cell.
    if (!data.contains(live(QStringLiteral("17_qualifier"))) && !qualifier_before_name(name).isEmpty())
        out.set(name_id, name.trimmed().mid(2).trimmed());
    for (const char* box : {"32b", "33b"}) {
        const QString qualifier_id = live(QStringLiteral("%1_qualifier").arg(QLatin1String(box)));
        // A claim that has the qualifier cell already keeps the two parts separate, and its id
        // must not be split a second time.
        if (data.contains(qualifier_id)) continue;
        const QString qualifier = value(data, QStringLiteral("_%1_qualifier").arg(QLatin1String(box)));
        if (qualifier.isEmpty()) continue;
        out.set(qualifier_id, qualifier);
        // The id is read from data, which still lacks the qualifier cell, so "ZZ207Q00000X" yields
        // 207Q00000X. Read from out, where that cell has just been set, the id would come back
        // with its ZZ still attached.
        out.set(live(QLatin1String(box) == QLatin1String("32b") ? QStringLiteral("32b_other_id_number") : QStringLiteral("33b_2_other_id_number")),
                value(data, QStringLiteral("_%1_id").arg(QLatin1String(box))));
    }
    return out;
}

// Returns the qualifier and the name. Without a qualifier the name comes back exactly as given,
// outer blanks included; with one it is trimmed.
std::pair<QString, QString> split_referring_name(const QString& name) {
    const QString qualifier = qualifier_before_name(name);
    if (qualifier.isEmpty()) return {QString(), name};
    return {qualifier, name.trimmed().mid(2).trimmed()};
}

// Blank boxes are skipped, so a position in the list does not tell the letter: with A and C
// filled, C's code is at index 1. Repeated codes stay in the list. derive() also uses this to
// learn whether a claim has a diagnosis at all.
QStringList diagnosis_codes(const JsonObject& data) {
    QStringList codes;
    for (QChar letter : QStringLiteral("abcdefghijkl")) {
        QString code = diagnosis(data, letter);
        if (!code.isEmpty()) codes << code;
    }
    return codes;
}

// Goes through value(), so a code stored under the box24d key comes before the live cell. Lines
// without a code leave no gap, and the index in the result is therefore not the service line
// number.
QStringList procedure_codes(const JsonObject& data) {
    QStringList codes;
    for (int n = 1; n <= 6; ++n) {
        QString code = value(data, QStringLiteral("box24d_%1_cpt_hcpcs").arg(n)).trimmed();
        if (!code.isEmpty()) codes << code;
    }
    return codes;
}

}  // namespace claim_keys
