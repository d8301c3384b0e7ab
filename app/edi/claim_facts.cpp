/*
 * Turns one stored claim's form boxes into a ClaimFacts record of cleaned text, dates, amounts,
 * names and addresses. Most values come through box(), which gives trimmed text or nothing, and
 * then through x12 cleaning; others go through claim_keys::value. Input that can't be read doesn't
 * stop the reading: header dates leave a message in date_problems, bad diagnosis pointers leave
 * one on their line, and amounts and line dates keep their typed text beside the parsed value.
 * Order matters in read_claim_facts: the patient and the relationship come before the insured, who
 * may be filled from them, and box 21 comes before the service lines that point into it.
 */
#include "edi/claim_facts.h"

#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "edi/x12.h"

#include <QRegularExpression>

namespace {

QString live_id(const QString& suffix) { return QStringLiteral("page1_0_") + suffix; }

// The form value of a live id as text: checked boxes read "X", unchecked ones are empty.
QString box(const JsonObject& data, const QString& suffix) {
    const Json* v = data.find(live_id(suffix));
    // A missing key and a falsy value both come back as empty text, so callers need just one test,
    // isEmpty().
    if (!v || !v->truthy()) return QString();
    return v->is_bool() ? QStringLiteral("X") : v->display_text().trimmed();
}
QString box(const JsonObject& data, const char* suffix) { return box(data, QString::fromLatin1(suffix)); }
// Any non-empty text counts as checked, not just a ticked box. That is how the signature boxes 12
// and 13 can be read with it.
bool checked(const JsonObject& data, const char* suffix) { return !box(data, suffix).isEmpty(); }

// An empty box and an unreadable date both return nullopt; the difference is that the unreadable
// one also adds a message with the text as typed. Whoever needs to tell them apart must look at
// `problems`.
std::optional<QDate> date_box(const JsonObject& data, const char* suffix, const char* label, const QDate& today,
                              QStringList& problems) {
    QString text = box(data, suffix);
    if (text.isEmpty()) return std::nullopt;
    std::optional<QDate> date = x12::read_form_date(claim_keys::slash_date(text), today);
    if (!date) problems << QStringLiteral("%1 \"%2\" is not a date.").arg(QLatin1String(label), text);
    return date;
}

// Female is tested first, so a form with both boxes ticked gives "F"; with neither ticked it gives
// "U".
QString sex_of(const JsonObject& data, const char* male, const char* female) {
    if (checked(data, female)) return QStringLiteral("F");
    if (checked(data, male)) return QStringLiteral("M");
    return QStringLiteral("U");
}

// Box 1 choices with the filing code for each. The order of the rows matters: the reader takes the
// first ticked one, so Medicare and Other together give "MB".
struct FilingRow { const char* box_suffix; const char* indicator; };
const FilingRow FILING_INDICATORS[] = {
    {"1_medicare", "MB"}, {"1_medicaid", "MC"}, {"1_tricare_champus", "CH"}, {"1_champva", "VA"},
    {"1_group_health_plan", "CI"}, {"1_feca_blk_lung", "OF"}, {"1_other", "ZZ"},
};

// Box 6 choices with their relationship codes, also searched from the top: if Self is ticked along
// with another box, the result is "18".
struct RelationshipRow { const char* box_suffix; const char* code; };
const RelationshipRow RELATIONSHIPS[] = {
    {"6_patient_relationship_to_insured_self", "18"}, {"6_patient_relationship_to_insured_spouse", "01"},
    {"6_patient_relationship_to_insured_child", "19"}, {"6_patient_relationship_to_insured_other", "G8"},
};

// Words dropped from names. The lookup is exact and case-sensitive, and dots are removed from the
// word beforehand, so a new entry must be in upper case and without dots, or it will not match.
const QStringList CREDENTIALS = {
    QStringLiteral("MD"), QStringLiteral("DO"), QStringLiteral("PA"), QStringLiteral("PA-C"), QStringLiteral("NP"),
    QStringLiteral("PHD"), QStringLiteral("DPM"), QStringLiteral("DC"), QStringLiteral("RN"), QStringLiteral("CRNA"),
    QStringLiteral("PT"), QStringLiteral("DPT"), QStringLiteral("OD"), QStringLiteral("LCSW"), QStringLiteral("FNP"),
    QStringLiteral("FNP-C"), QStringLiteral("APRN"), QStringLiteral("DNP"), QStringLiteral("CNM"), QStringLiteral("DDS"),
    QStringLiteral("DMD"), QStringLiteral("PSYD"), QStringLiteral("LPC"), QStringLiteral("MBBS"), QStringLiteral("OT"),
    QStringLiteral("JR"), QStringLiteral("SR"), QStringLiteral("II"), QStringLiteral("III"), QStringLiteral("FACP"),
};

// The word is taken by value because remove() changes it; the caller's copy keeps its dots. "M.D."
// is looked up as "MD".
bool is_credential(QString word) { return CREDENTIALS.contains(word.remove(QLatin1Char('.'))); }

// The words of a part of a name, credentials and name suffixes left out.
QStringList name_words(const QString& part) {
    QStringList words;
    // Commas count as blanks here, so "JOHN A., M.D." splits into "JOHN", "A." and "M.D."; the
    // last is dropped as a credential and the result is JOHN and A.
    for (const QString& w : QString(part).replace(QLatin1Char(','), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!is_credential(w)) words << QString(w).remove(QLatin1Char('.'));
    return words;
}

// First letter of the first remaining word; further middle names are ignored, and no words give an
// empty initial.
QString initial(const QStringList& words) { return words.isEmpty() ? QString() : words.first().left(1); }

}  // namespace

// Reads a name in either order, decided by the first comma. "DOE, JANE MARIE" and "JANE MARIE DOE"
// both give last DOE, first JANE, middle M.
PersonName split_person_name(const QString& text) {
    PersonName name;
    const QString cleaned = x12::clean_text(text);
    const int comma = cleaned.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        // Everything before the comma is the last name, so one of several words stays whole: "VAN
        // DYKE, ANN" gives last "VAN DYKE". Without a comma just the final word would be taken.
        QStringList last = name_words(cleaned.left(comma));
        name.last = last.join(QLatin1Char(' '));
        QStringList rest = name_words(cleaned.mid(comma + 1));
        if (!rest.isEmpty()) name.first = rest.takeFirst();
        name.middle = initial(rest);
        return name;
    }
    QStringList words = name_words(cleaned);
    if (words.isEmpty()) return name;
    // The last name is taken before the first, so a single word such as "DOE" ends up as the last
    // name and leaves first and middle empty.
    name.last = words.takeLast();
    if (!words.isEmpty()) name.first = words.takeFirst();
    name.middle = initial(words);
    return name;
}

// Splits a "city, state zip" line: "SPRINGFIELD, IL 62701-1234" gives city SPRINGFIELD, state IL
// and zip 627011234.
PostalAddress split_city_line(const QString& street, const QString& city_line) {
    // The city part is lazy but the pattern is anchored at the end, so "NEW YORK NY 10001" still
    // gives NEW YORK as the city: the two letters must be followed by a separator and a 5 or 9
    // digit zip.
    static const QRegularExpression shape(QStringLiteral("^(.*?)[ ,]+([A-Z]{2})[ ,]+(\\d{5}(-?\\d{4})?)$"));
    PostalAddress address;
    address.street = x12::clean_text(street);
    QString line = x12::clean_text(city_line);
    QRegularExpressionMatch m = shape.match(line);
    if (m.hasMatch()) {
        address.city = m.captured(1).trimmed();
        address.state = m.captured(2);
        address.zip = x12::digits(m.captured(3));
    } else {
        // A line of another shape is kept whole as the city, with state and zip left empty, so the
        // typed text isn't lost and the gap can be seen by the caller.
        address.city = line;
    }
    return address;
}

// `today` is handed to every form date read here, so the same claim read with the same day gives
// the same dates. The messages in date_problems stand in the order in which the boxes are read
// below.
ClaimFacts read_claim_facts(const Json& claim, const QDate& today) {
    ClaimView view(claim);
    const JsonObject& data = view.data().object();
    ClaimFacts f;
    f.claim_id = view.id();
    f.claim_name = view.name();
    f.account_number = x12::clean_text(box(data, "26_patient_s_account_no"));

    for (const FilingRow& row : FILING_INDICATORS)
        if (checked(data, row.box_suffix)) { f.filing_indicator = QString::fromLatin1(row.indicator); break; }
    // With no box 1 choice ticked the claim is filed as "CI", the same code as a group health
    // plan.
    if (f.filing_indicator.isEmpty()) f.filing_indicator = QStringLiteral("CI");

    f.insured_id = x12::clean_text(claim_keys::value(data, QStringLiteral("_1a_insured_id"))).remove(QLatin1Char(' '));
    f.patient = split_person_name(box(data, "2_patient_s_name_last_first_middle_initial"));
    f.patient_birth = date_box(data, "3_patients_birth_date_mm_dd_ccyy", "The patient's birth date", today, f.date_problems);
    f.patient_sex = sex_of(data, "3_patients_sex_m", "3_patients_sex_f");
    // The braces fill the address by position: street, city, state, zip. A change in the order of
    // PostalAddress's members would silently mix them up.
    f.patient_address = {x12::clean_text(box(data, "5_patients_address_no_street")), x12::clean_text(box(data, "5_patients_city")),
                         x12::clean_text(box(data, "5_patients_state")), x12::digits(box(data, "5_patients_zip_code"))};

    // Self is the default, so a claim with no box 6 choice also counts as self below and takes
    // missing insured data from the patient.
    f.relationship = QStringLiteral("18");
    for (const RelationshipRow& row : RELATIONSHIPS)
        if (checked(data, row.box_suffix)) { f.relationship = QString::fromLatin1(row.code); break; }
    bool self = f.relationship == QLatin1String("18");

    QString insured_name = box(data, "4_insureds_name_last_first_middle_initial");
    // The patient's name stands in only when box 4 is blank and the patient is the insured. For a
    // dependent a blank box 4 stays an empty name, so that the gap remains visible.
    f.insured = insured_name.isEmpty() && self ? f.patient : split_person_name(insured_name);
    f.insured_address = {x12::clean_text(box(data, "7_insureds_address_no_street")), x12::clean_text(box(data, "7_insureds_city")),
                         x12::clean_text(box(data, "7_insureds_state")), x12::digits(box(data, "7_insureds_zip_code"))};
    if (f.insured_address.empty() && self) f.insured_address = f.patient_address;
    f.group_number = x12::clean_text(box(data, "11_insureds_policy_group"));
    f.insured_birth = date_box(data, "11a_insureds_date_of_birth_mm_dd_ccyy", "The insured's birth date", today, f.date_problems);
    f.insured_sex = sex_of(data, "11a_insureds_sex_m_2", "11a_insureds_sex_f_2");
    // Birth date and sex are taken over as a pair, so a sex ticked in 11a is replaced too when its
    // date is absent. An unreadable 11a date also leads here, but its message stays in
    // date_problems.
    if (self && !f.insured_birth) {
        f.insured_birth = f.patient_birth;
        f.insured_sex = f.patient_sex;
    }
    f.plan_name = x12::clean_text(box(data, "11c_insureds_insurance_plan_name"));
    // The carrier block above the form (the header fields, else the older four
    // mailing lines), read by the rule the scrub's payer limits use too.
    f.carrier_name = x12::clean_text(claim_keys::value(data, QStringLiteral("_carrier_name")).trimmed());
    f.carrier_id = x12::clean_text(box(data, "header_carrier_id")).remove(QLatin1Char(' '));
    const QString payer_street = claim_keys::value(data, QStringLiteral("_carrier_address")).trimmed();
    const QString payer_city = claim_keys::value(data, QStringLiteral("_carrier_city_state_zip")).trimmed();
    if (!payer_street.isEmpty() || !payer_city.isEmpty()) f.payer_address = split_city_line(payer_street, payer_city);
    // Box 11c names the payer only when the carrier block has no name; carrier_name itself stays
    // empty then, so the two sources can still be told apart.
    f.payer_name = f.carrier_name.isEmpty() ? f.plan_name : f.carrier_name;

    f.other_plan = checked(data, "11d_is_there_another_health_benefit_plan_yes_4");
    // The whole text is kept beside the split name, since splitting drops credentials and shortens
    // middle names.
    f.other_insured_text = x12::clean_text(box(data, "9_other_insureds_name"));
    f.other_insured = split_person_name(f.other_insured_text);
    f.other_policy = x12::clean_text(box(data, "9a_other_insureds_policy_or_group_number")).remove(QLatin1Char(' '));
    f.other_insured_birth = date_box(data, "9b_other_insureds_date_of_birth_mm_dd_ccyy", "The other insured's birth date",
                                     today, f.date_problems);
    f.other_insured_sex = sex_of(data, "9b_other_insureds_sex_m", "9b_other_insureds_sex_f");
    f.other_plan_name = x12::clean_text(box(data, "9d_other_insurance_plan_name_or_program_name"));

    f.release_signed = checked(data, "12_patients_or_authorized_persons_signature_i_authorize_signed");
    f.benefits_assigned = checked(data, "13_insureds_or_authorized_persons_signature_i_authorize");
    QStringList causes;
    if (checked(data, "10a_employment_yes")) causes << QStringLiteral("EM");
    if (checked(data, "10b_auto_accident_yes")) causes << QStringLiteral("AA");
    if (checked(data, "10c_other_accident_yes")) causes << QStringLiteral("OA");
    // Several causes share one value, joined by the X12 component separator in the fixed order EM,
    // AA, OA; no cause gives empty text.
    f.related_causes = causes.join(QLatin1Char(x12::COMPONENT));
    // The state in box 10 is read just for an auto accident; with another cause alone a filled
    // state is ignored.
    if (causes.contains(QStringLiteral("AA"))) f.accident_state = x12::clean_text(box(data, "10_place_state"));

    // For fields looked up through claim_keys::value by a logical key instead of box()'s live id.
    // A blank qualifier below gets a default, while a typed one is kept even when it is not a
    // known code.
    auto logical = [&](const char* key) { return x12::clean_text(claim_keys::value(data, QString::fromLatin1(key))); };
    f.onset_qualifier = logical("_14_qualifier");
    if (f.onset_qualifier.isEmpty()) f.onset_qualifier = QStringLiteral("431");
    f.other_date_qualifier = logical("_15_qualifier");
    if (f.other_date_qualifier.isEmpty()) f.other_date_qualifier = QStringLiteral("454");
    f.referring_qualifier = logical("_17_qualifier");
    if (f.referring_qualifier.isEmpty()) f.referring_qualifier = QStringLiteral("DN");
    f.icd_indicator = logical("_21_icd_indicator");
    if (f.icd_indicator.isEmpty()) f.icd_indicator = QStringLiteral("0");
    f.onset = date_box(data, "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy",
                       "Box 14 date", today, f.date_problems);
    f.other_date = date_box(data, "15_if_patient_has_had_same_or_similar_illness_give_first_date_mm_dd_yy", "Box 15 date",
                            today, f.date_problems);
    f.unable_from = date_box(data, "16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy",
                             "Box 16 from date", today, f.date_problems);
    f.unable_to = date_box(data, "16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy", "Box 16 to date",
                           today, f.date_problems);
    f.hospital_from = date_box(data, "18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy",
                               "Box 18 from date", today, f.date_problems);
    f.hospital_to = date_box(data, "18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy", "Box 18 to date",
                             today, f.date_problems);
    f.local_use = x12::clean_text(box(data, "19_reserved_for_local_use"));
    // Ticking both Yes and No counts as no outside lab.
    f.outside_lab = checked(data, "20_outside_lab_yes_5") && !checked(data, "20_outside_lab_no_5");
    f.outside_lab_text = claim_keys::join_dollars_cents(box(data, "20_outside_lab_charges_dollars"),
                                                        box(data, "20_outside_lab_charges_cents"));
    f.outside_lab_charges = Money::parse(f.outside_lab_text);
    f.referring = split_person_name(box(data, "17_name_of_referring_provider_or_other_source"));
    f.referring_npi = x12::digits(box(data, "17b_name_of_referring_provider_or_other_source_npi"));
    f.frequency_code = x12::digits(box(data, "22_medicaid_resubmission_code"));
    // Only digits survive from box 22, so a blank box or one with letters alone becomes "1".
    if (f.frequency_code.isEmpty()) f.frequency_code = QStringLiteral("1");
    f.original_reference = x12::clean_text(box(data, "22_medicaid_resubmission_original_ref_number"));
    f.prior_authorization = x12::clean_text(box(data, "23_prior_authorization_number"));

    // Box 21 by letter, so that pointers name the box even when one in between is empty.
    QStringList by_letter;
    // Always twelve entries, blanks included, so that an entry's index is its letter. Dots and
    // blanks go: "M54.5" becomes "M545".
    for (char letter = 'a'; letter <= 'l'; ++letter)
        by_letter << x12::clean_text(claim_keys::value(data, QStringLiteral("_21_dx_%1").arg(QLatin1Char(letter))))
                         .remove(QLatin1Char('.')).remove(QLatin1Char(' '));
    // Maps a box letter to its 1-based place in f.diagnoses, with 0 for an empty box. With A and C
    // filled and B empty it holds 1, 0, 2, so pointer C is sent as 2.
    std::vector<int> position_of_letter(by_letter.size(), 0);
    for (int i = 0; i < by_letter.size(); ++i) {
        if (by_letter.at(i).isEmpty()) continue;
        f.diagnoses << by_letter.at(i);
        position_of_letter[size_t(i)] = f.diagnoses.size();
    }

    for (int n = 1; n <= 6; ++n) {
        auto line_box = [&](const char* pattern) { return box(data, QString::fromLatin1(pattern).arg(n)); };
        ServiceLine line;
        line.box_line = n;
        line.code = x12::clean_text(line_box("24d_%1_procedures_services_or_supplies_cpt_hcpcs"));
        line.charge_text = claim_keys::join_dollars_cents(line_box("24f_%1_charges_dollars"), line_box("24f_%1_charges_cents"));
        // A row counts as a service line once it has a code or a charge; other boxes filled alone
        // don't make one. Skipped rows leave gaps in box_line but not in f.lines: rows 1 and 3
        // become entries 0 and 1 and keep box_line 1 and 3, which messages need.
        if (line.code.isEmpty() && line.charge_text.isEmpty()) continue;
        line.charge = Money::parse(line.charge_text);
        for (int m = 1; m <= 4; ++m) {
            QString modifier = x12::clean_text(box(data, QStringLiteral("24d_%1_procedures_services_or_supplies_modifier_box%2").arg(n).arg(m)));
            // Empty modifier boxes are closed up, so the list keeps the order of the form but not
            // the box numbers.
            if (!modifier.isEmpty()) line.modifiers << modifier;
        }
        line.units = line_box("24g_%1_days_or_units").trimmed();
        line.place_of_service = x12::digits(line_box("24b_%1_place_of_service"));
        // Blank and "N" in either case mean no; any other entry marks the line as an emergency.
        line.emergency = !line_box("24c_%1_emg").isEmpty() && line_box("24c_%1_emg").toUpper() != QLatin1String("N");
        line.date_from_text = claim_keys::slash_date(line_box("24a_%1_dates_of_service_from_mm_dd_yy"));
        line.date_to_text = claim_keys::slash_date(line_box("24a_%1_dates_of_service_to_mm_dd_yy"));
        // Unlike the header dates, a line date that can't be read adds nothing to date_problems:
        // the date stays empty beside its text, and the caller has to compare the two.
        line.date_from = x12::read_form_date(line.date_from_text, today);
        line.date_to = x12::read_form_date(line.date_to_text, today);
        // Separators are dropped because each remaining character is one pointer: "a, c" becomes
        // "AC".
        line.pointer_letters = line_box("24e_%1_diagnosis_pointer").toUpper().remove(QLatin1Char(' ')).remove(QLatin1Char(','));
        for (QChar c : line.pointer_letters) {
            int index = c.unicode() - 'A';
            // Digits are read one by one, so "12" means A and B, not L. "0" gives -1 and falls to
            // the range check below, which has to come before the index is used.
            if (c.isDigit()) index = c.digitValue() - 1;  // "1" for A, as some offices type them
            if (index < 0 || index >= by_letter.size()) {
                line.pointer_problems << QStringLiteral("Line %1: pointer \"%2\" does not name a box 21 diagnosis.").arg(n).arg(c);
            } else if (position_of_letter[size_t(index)] == 0) {
                line.pointer_problems << QStringLiteral("Line %1: pointer %2 points to an empty diagnosis.").arg(n).arg(c);
            } else {
                // Pointers keep the order in which they were typed, and repeats are not removed.
                line.pointers.push_back(position_of_letter[size_t(index)]);
            }
        }
        line.rendering_npi = x12::digits(line_box("24j_%1_provider_id_rendering_npi"));
        // "N412345-6789-01 UN2" gives the drug code 12345678901, unit UN and quantity 2, which
        // stays text. Hyphens and blanks are optional, but the number must have 11 digits.
        static const QRegularExpression ndc_shape(
            QStringLiteral("^N4\\s*(\\d{5}-?\\d{4}-?\\d{2})\\s*(F2|GR|ME|ML|UN)\\s*(\\d+(\\.\\d+)?)$"));
        const QString supplemental = x12::clean_text(claim_keys::value(data, QStringLiteral("_24_%1_supplemental").arg(n)));
        if (QRegularExpressionMatch m = ndc_shape.match(supplemental); m.hasMatch()) {
            line.ndc = x12::digits(m.captured(1));
            line.ndc_unit = m.captured(2);
            line.ndc_quantity = m.captured(3);
        } else {
            // Text that misses the drug pattern in any part is kept whole as a note, so a mistyped
            // drug code ends up here too.
            line.supplemental_note = supplemental;
        }
        f.lines.push_back(line);
    }

    f.tax_id = x12::digits(box(data, "25_federal_tax_id_number_ssn_ein"));
    // The number counts as an SSN only when that box alone is ticked; both or neither leave it as
    // not an SSN.
    f.tax_id_is_ssn = checked(data, "25_ssn_checkbox") && !checked(data, "25_ein_checkbox");
    // Assignment is accepted unless No is ticked, so a blank box 27 counts as accepted.
    f.assignment_accepted = !checked(data, "27_accept_assignment_for_govt_claims_see_back_no");
    f.total_text = claim_keys::join_dollars_cents(box(data, "28_total_charges_dollars"), box(data, "28_total_charges_cents"));
    // Fallback to a separate total key when the box 28 dollars and cents give no text. It must
    // come before the parse, which works on whichever text was found.
    if (f.total_text.isEmpty()) f.total_text = claim_keys::value(data, QStringLiteral("box28_total_charge"));
    f.total = Money::parse(f.total_text);
    QString signer = box(data, "31_signature_of_physician_or_supplier");
    // One text serves twice: any entry in box 31 counts as the signature, and the same entry is
    // split into the rendering provider's name.
    f.provider_signed = !signer.isEmpty();
    f.rendering = split_person_name(signer);
    f.facility_name = x12::clean_text(box(data, "32_service_facility_location_information_line1"));
    f.facility_address = split_city_line(box(data, "32_service_facility_location_information_line2"),
                                         box(data, "32_service_facility_location_information_line3"));
    f.facility_npi = x12::digits(box(data, "32a_npi"));
    f.billing_name = x12::clean_text(box(data, "33_billing_provider_info_line1"));
    f.billing_address = split_city_line(box(data, "33_billing_provider_info_line2"), box(data, "33_billing_provider_info_line3"));
    f.billing_phone = x12::digits(box(data, "33_billing_provider_phone_area_code") + box(data, "33_billing_provider_phone_number"));
    f.billing_npi = x12::digits(box(data, "33a_npi"));
    // 33b: the id alone; an older claim with qualifier and id typed together ("ZZ207Q00000X") gives the id.
    f.billing_taxonomy = logical("_33b_id").remove(QLatin1Char(' '));
    if (f.billing_taxonomy.isEmpty()) {
        f.billing_taxonomy = x12::clean_text(box(data, "33b_2_other_id_number")).remove(QLatin1Char(' '));
        // The length test keeps a bare code whole: "ZZ207Q00000X" has 12 characters, 10 plus the 2
        // of "ZZ", and becomes "207Q00000X". After that cut the length is 10, so the "PXC" round,
        // which needs 13, can't cut again.
        for (const char* qualifier : {"ZZ", "PXC"})
            if (f.billing_taxonomy.size() == 10 + int(qstrlen(qualifier)) && f.billing_taxonomy.startsWith(QLatin1String(qualifier)))
                f.billing_taxonomy = f.billing_taxonomy.mid(int(qstrlen(qualifier)));
    }
    // Checked after the fallback, so a foreign qualifier clears the id whichever key it came from.
    // A blank qualifier leaves the id in place.
    const QString taxonomy_qualifier = logical("_33b_qualifier");
    if (!taxonomy_qualifier.isEmpty() && taxonomy_qualifier != QLatin1String("ZZ") && taxonomy_qualifier != QLatin1String("PXC"))
        f.billing_taxonomy.clear();  // another kind of id, not a taxonomy code
    return f;
}
