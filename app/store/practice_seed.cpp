/*
 * Generates an invented practice from a seed and writes it in place of the patients and claims
 * stored in a data directory. seed_practice() draws each patient's facts, then for each claim its
 * form boxes and its later postings, all from one Generator, so adding, removing or reordering a
 * single draw changes everything generated after it. Dates hang on the day of the `now` passed in.
 * Amounts run in whole cents from the service lines to the claim total and on to the postings.
 * Everything is built in memory first; the write lock is held only while the lists are stored.
 */
#include "store/practice_seed.h"

#include "util/money.h"
#include "billing/scrub.h"
#include "billing/stored_records.h"

#include "form/cms1500_fields.h"
#include "store/database.h"
#include "util/json.h"
#include "util/values.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <random>

namespace {

const char* const LAST_NAMES[] = {"Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez",
                                  "Martinez", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor",
                                  "Moore", "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez",
                                  "Clark", "Ramirez", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright",
                                  "Scott", "Torres", "Nguyen", "Hill", "Flores", "Green", "Adams", "Nelson", "Baker"};
const char* const FIRST_NAMES_F[] = {"Mary", "Patricia", "Jennifer", "Linda", "Elizabeth", "Barbara", "Susan", "Jessica",
                                     "Sarah", "Karen", "Lisa", "Nancy", "Betty", "Maria", "Sandra", "Ashley", "Emily"};
const char* const FIRST_NAMES_M[] = {"James", "Robert", "John", "Michael", "David", "William", "Richard", "Joseph", "Thomas",
                                     "Charles", "Daniel", "Matthew", "Anthony", "Mark", "Carlos", "Luis", "Kevin"};
const char* const STREETS[] = {"Ocean Drive", "Biscayne Blvd", "Coral Way", "Flagler St", "Collins Ave", "Brickell Ave",
                               "Palm Ave", "Bird Road", "Sunset Drive", "Kendall Drive", "Miller Road", "Red Road"};
// The zip and area code stay with their city, so one pick gives an address and a phone number that
// agree.
struct City { const char* name; const char* zip; const char* area; };
const City CITIES[] = {{"Miami", "33130", "305"}, {"Coral Gables", "33134", "305"}, {"Hialeah", "33012", "305"},
                       {"Homestead", "33030", "786"}, {"Miami Beach", "33139", "305"}, {"Doral", "33172", "786"},
                       {"Kendall", "33156", "305"}, {"Aventura", "33180", "786"}};
// Besides choosing the box to tick, a box1 of 0 also decides the form of the insured's id and puts
// NONE in box 11, so changing it for a payer alters more than the check mark.
struct Payer { const char* name; const char* address; const char* city_state_zip; const char* id; int box1; };
// box1: index of the insurance-type check box (0 Medicare ... 6 Other)
const Payer PAYERS[] = {
    {"MEDICARE PART B", "PO BOX 44117", "JACKSONVILLE FL 32231", "09102", 0},
    {"FLORIDA MEDICAID", "PO BOX 7072", "TALLAHASSEE FL 32314", "77027", 1},
    {"TRICARE EAST", "PO BOX 7981", "MADISON WI 53707", "TREST", 2},
    {"BLUE CROSS BLUE SHIELD OF FLORIDA", "PO BOX 1798", "JACKSONVILLE FL 32231", "00590", 4},
    {"AETNA", "PO BOX 981106", "EL PASO TX 79998", "60054", 4},
    {"UNITEDHEALTHCARE", "PO BOX 740800", "ATLANTA GA 30374", "87726", 4},
    {"CIGNA", "PO BOX 188061", "CHATTANOOGA TN 37422", "62308", 4},
    {"HUMANA", "PO BOX 14601", "LEXINGTON KY 40512", "61101", 6},
};
// The order must match Payer::box1, which indexes this list, and make_claim_data() walks exactly
// these seven entries.
const char* const BOX1_SUFFIXES[] = {"1_medicare", "1_medicaid", "1_tricare_champus", "1_champva",
                                     "1_group_health_plan", "1_feca_blk_lung", "1_other"};
// Common office diagnoses (ICD-10-CM) and the procedures billed with them.
const char* const DIAGNOSES[] = {"E11.9", "I10", "E78.5", "J06.9", "M54.50", "Z00.00", "E66.9", "F41.1", "J45.909",
                                 "K21.9", "N39.0", "R51.9", "M17.11", "G43.909", "L03.115", "R10.9", "J02.9", "E03.9",
                                 "Z23", "M25.561", "H10.9", "B34.9", "R05.9", "I48.91"};
// The fee is for one unit; make_claim_data() multiplies it by the units drawn. An empty modifier
// leaves that box blank.
struct Procedure { const char* code; double fee; const char* modifier; };
const Procedure PROCEDURES[] = {{"99213", 110.00, ""}, {"99214", 165.00, "25"}, {"99203", 150.00, ""}, {"99204", 230.00, ""},
                                {"99212", 75.00, ""}, {"99396", 210.00, ""}, {"36415", 12.00, ""}, {"80053", 38.50, ""},
                                {"85025", 24.75, ""}, {"93000", 45.00, ""}, {"90471", 28.00, ""}, {"90686", 32.40, ""},
                                {"20610", 120.00, "RT"}, {"J1100", 9.80, ""}, {"81002", 8.50, ""}, {"71046", 64.00, "26"},
                                {"97110", 42.00, "GP"}, {"G0439", 172.00, ""}, {"99215", 220.00, ""}, {"11042", 145.00, "59"}};
// Repeated entries are weights: 11 fills four of the eight places, so about half of the claims get
// it.
const char* const PLACES[] = {"11", "11", "11", "11", "22", "02", "10", "19"};
const char* const DOCTORS[] = {"Alvarez, Maria MD", "Chen, David MD", "Okafor, Grace DO", "Patel, Ravi MD"};
// Runs parallel to DOCTORS: the same index must mean the same doctor in both, and
// make_claim_data() draws that index with below(4), so a new doctor needs an entry in each list
// and a larger bound.
const char* const DOCTOR_NPIS[] = {"1245319599", "1497758544", "1316927445", "1053382739"};
const char* const REFERRERS[] = {"Goldberg, Sam", "Rivera, Ana", "Kim, Joseph", "Dubois, Claire"};
const char* const CARCS[] = {"CO-16", "CO-97", "CO-50", "PR-1", "CO-45", "CO-18", "CO-29", "CO-197"};

QString live(const char* suffix) { return QStringLiteral("page1_0_") + QString::fromLatin1(suffix); }

// The engine's output is reduced with plain arithmetic rather than a std distribution, whose
// results may differ between standard libraries.
class Generator {
public:
    explicit Generator(quint32 seed) : rng_(seed) {}
    // Gives 0 to n - 1. n must be above zero, since a remainder by zero is undefined; callers that
    // pass a list size have to know the list is not empty.
    int below(int n) { return int(rng_() % quint32(n)); }
    // Works in steps of one ten-thousandth: 0.25 becomes 2500, and a remainder of 0 to 2499 counts
    // as a hit. A p of 0 never hits and 1 always does, but either still uses up one draw.
    bool chance(double p) { return (rng_() % 10000) < quint32(p * 10000); }
    template <size_t N> const char* pick(const char* const (&list)[N]) { return list[below(int(N))]; }
    // Returns a reference into the table itself, not a copy, which is what lets PatientFacts keep
    // a pointer to its payer.
    template <typename T, size_t N> const T& pick(const T (&list)[N]) { return list[below(int(N))]; }
    QString hex12() {
        // The mask keeps 48 bits, which is twelve hex digits of four bits each; smaller values are
        // padded, so 255 reads 0000000000ff.
        quint64 value = (quint64(rng_()) << 32 | rng_()) & 0xFFFFFFFFFFFFULL;
        return QStringLiteral("%1").arg(value, 12, 16, QLatin1Char('0'));
    }
    QString digits(int count) {
        // Built one digit at a time, so leading zeros survive and the length is always count.
        QString out;
        for (int i = 0; i < count; ++i) out += QChar('0' + below(10));
        return out;
    }

private:
    std::mt19937 rng_;
};

// Nine digits with the check digit that makes a valid NPI.
QString with_npi_check_digit(const QString& nine) {
    // Asks the check itself for each candidate digit instead of computing it, so the result always
    // agrees with npi_check_digit_ok(). Callers pass a 1 followed by eight drawn digits.
    for (char d = '0'; d <= '9'; ++d)
        if (npi_check_digit_ok(nine + QLatin1Char(d))) return nine + QLatin1Char(d);
    return nine + QLatin1Char('0');  // unreachable: one of the ten digits always fits
}

QString two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Dates as the form's calendar writes them: blanks before and between the parts.
QString spaced_date(const QDate& d, int before, int between_md, int between_dy, bool four_digit_year) {
    // For 7 March 2024 with 0, 6, 7 and a two-digit year the result is 03, six blanks, 07, seven
    // blanks, 24. The remainder goes through two(), so 2005 gives 05 and not 5.
    QString year = four_digit_year ? QString::number(d.year()) : two(d.year() % 100);
    return QString(before, QLatin1Char(' ')) + two(d.month()) + QString(between_md, QLatin1Char(' ')) + two(d.day()) +
           QString(between_dy, QLatin1Char(' ')) + year;
}


// Drawn once per patient and reused for all of the patient's claims, so name, address, payer and
// insured id agree between them. The payer points into the static PAYERS table and is not owned;
// it has no value until make_patient() sets it.
struct PatientFacts {
    QString last, first, middle, name, sex, address, city, zip, area, phone, account, insured_id;
    QDate dob;
    const Payer* payer;
};

PatientFacts make_patient(Generator& g, int index) {
    PatientFacts p;
    p.sex = g.chance(0.52) ? QStringLiteral("F") : QStringLiteral("M");
    p.last = QString::fromLatin1(g.pick(LAST_NAMES));
    p.first = QString::fromLatin1(p.sex == "F" ? g.pick(FIRST_NAMES_F) : g.pick(FIRST_NAMES_M));
    p.middle = QString(QChar('A' + g.below(26)));
    p.name = QStringLiteral("%1, %2 %3").arg(p.last, p.first, p.middle);
    // Years run from 1935 to 2004. Days stop at 28 so that every month drawn with them gives a
    // valid date, February included.
    p.dob = QDate(1935 + g.below(70), 1 + g.below(12), 1 + g.below(28));
    const City& city = g.pick(CITIES);
    p.address = QStringLiteral("%1 %2").arg(100 + g.below(9800)).arg(QString::fromLatin1(g.pick(STREETS)));
    p.city = QString::fromLatin1(city.name);
    p.zip = QString::fromLatin1(city.zip);
    p.area = QString::fromLatin1(city.area);
    p.phone = QStringLiteral("555-%1").arg(g.digits(4));
    // The account is numbered by position rather than drawn, so it is unique within a run: the
    // first patient gets ACCT10000.
    p.account = QStringLiteral("ACCT%1").arg(10000 + index);
    p.payer = &g.pick(PAYERS);
    // A Medicare Beneficiary Identifier never starts with 0.
    p.insured_id = p.payer->box1 == 0 ? QString::number(1 + g.below(9)) + QStringLiteral("EG4TE5MK") + g.digits(2)
                                      : QStringLiteral("W") + g.digits(9);
    return p;
}

// Collects the filled boxes; the claim's data map then holds every field of the form in form order,
// empty where nothing was typed, as the form editor saves it.
struct FilledBoxes {
    // Keyed by the full field id, as live() builds it. A value set under an id that
    // in_form_order() does not list never reaches the claim, so a misspelt box name shows up only
    // as an empty field.
    QHash<QString, QString> values;
    void set(const QString& id, const QString& value) { values.insert(id, value); }
    JsonObject in_form_order() const {
        // The order is worked out on the first call and shared by every later one. The four
        // carrier header ids go first, then the shipped widgets in their own order, without the
        // mailing address fields.
        static const QStringList order = [] {
            QStringList ids;
            for (const char* header : {"header_carrier_name", "header_carrier_address", "header_carrier_city_state_zip", "header_carrier_id"})
                ids << live(header);
            for (const FormWidgetRow& row : shipped_form_widgets()) {
                QString id = shipped_field_id(row);
                if (!id.contains(QLatin1String("mailing_address"))) ids << id;
            }
            return ids;
        }();
        JsonObject d;
        d.reserve(size_t(order.size()));
        // value() gives an empty string for a box nobody set, which is how the untouched fields
        // get into the claim.
        for (const QString& id : order) d.append_unchecked(id, values.value(id));
        return d;
    }
};

// Splits an amount over the form's two boxes: 12345 cents become 123 and 45, and 905 become 9 and
// 05. The amount must not be negative, or the remainder would carry a sign into the cents box.
void put_money(FilledBoxes& data, const QString& dollars_id, const QString& cents_id, Money amount) {
    const qint64 cents_total = amount.cents();
    data.set(dollars_id, QString::number(cents_total / 100));
    data.set(cents_id, two(int(cents_total % 100)));
}

// Fills the boxes for one visit and returns them in form order. total must not be null: it is
// reset, then summed from the service lines, and the caller passes it on as the billed amount of
// the postings.
JsonObject make_claim_data(Generator& g, const PatientFacts& p, const QDate& service, Money* total) {
    FilledBoxes d;
    d.set(live("header_carrier_name"), QString::fromLatin1(p.payer->name));
    d.set(live("header_carrier_address"), QString::fromLatin1(p.payer->address));
    d.set(live("header_carrier_city_state_zip"), QString::fromLatin1(p.payer->city_state_zip));
    d.set(live("header_carrier_id"), QString::fromLatin1(p.payer->id));
    for (int i = 0; i < 7; ++i) d.set(live(BOX1_SUFFIXES[i]), i == p.payer->box1 ? QStringLiteral("X") : QString());
    d.set(live("1a_insureds_id"), p.insured_id);
    d.set(live("2_patient_s_name_last_first_middle_initial"), p.name);
    d.set(live("3_patients_birth_date_mm_dd_ccyy"), spaced_date(p.dob, 2, 6, 7, true));
    d.set(live("3_patients_sex_m"), p.sex == "M" ? QStringLiteral("X") : QString());
    d.set(live("3_patients_sex_f"), p.sex == "F" ? QStringLiteral("X") : QString());
    d.set(live("4_insureds_name_last_first_middle_initial"), p.name);
    d.set(live("5_patients_address_no_street"), p.address);
    d.set(live("5_patients_city"), p.city);
    d.set(live("5_patients_state"), QStringLiteral("FL"));
    d.set(live("5_patients_zip_code"), p.zip);
    d.set(live("5_patients_phone_area_code"), p.area);
    d.set(live("5_patients_phone_number"), p.phone);
    // The patient is always the insured, which is why boxes 4, 7 and 11a repeat the patient's own
    // name, address, birth date and sex. Another relationship here would need different values
    // there.
    d.set(live("6_patient_relationship_to_insured_self"), QStringLiteral("X"));
    d.set(live("7_insureds_address_no_street"), p.address);
    d.set(live("7_insureds_city"), p.city);
    d.set(live("7_insureds_state"), QStringLiteral("FL"));
    d.set(live("7_insureds_zip_code"), p.zip);
    d.set(live("7_insureds_phone_area_code"), p.area);
    d.set(live("7_insureds_phone_number"), p.phone);
    d.set(live("10a_employment_no"), QStringLiteral("X"));
    d.set(live("10b_auto_accident_no"), QStringLiteral("X"));
    d.set(live("10c_other_accident_no"), QStringLiteral("X"));
    d.set(live("11_insureds_policy_group"), p.payer->box1 == 0 ? QStringLiteral("NONE") : QStringLiteral("GRP") + g.digits(5));
    d.set(live("11a_insureds_date_of_birth_mm_dd_ccyy"), spaced_date(p.dob, 2, 5, 8, true));
    d.set(live("11a_insureds_sex_m_2"), p.sex == "M" ? QStringLiteral("X") : QString());
    d.set(live("11a_insureds_sex_f_2"), p.sex == "F" ? QStringLiteral("X") : QString());
    d.set(live("11c_insureds_insurance_plan_name"), QString::fromLatin1(p.payer->name));
    d.set(live("11d_is_there_another_health_benefit_plan_no_4"), QStringLiteral("X"));
    d.set(live("12_patients_or_authorized_persons_signature_i_authorize_signed"), QStringLiteral("SIGNATURE ON FILE"));
    d.set(live("12_patients_or_authorized_persons_signature_i_authorize_date"), service.toString(QStringLiteral("MM/dd/yy")));
    d.set(live("13_insureds_or_authorized_persons_signature_i_authorize"), QStringLiteral("SIGNATURE ON FILE"));
    d.set(live("14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy"),
          spaced_date(service.addDays(-g.below(30)), 0, 6, 7, false));
    // Drawn once per claim, so the rendering NPI on every service line and the signature in box 31
    // belong to the same doctor.
    int doctor = g.below(4);
    if (g.chance(0.3)) {
        d.set(live("17_name_of_referring_provider_or_other_source"), QString::fromLatin1(g.pick(REFERRERS)));
        d.set(live("17_qualifier"), QStringLiteral("DN"));
        d.set(live("17b_name_of_referring_provider_or_other_source_npi"), with_npi_check_digit(QStringLiteral("1") + g.digits(8)));
    }
    d.set(live("20_outside_lab_no_5"), QStringLiteral("X"));

    // This is an upper limit, because a repeated pick is dropped: three draws of I10, E78.5 and
    // I10 leave two codes. The first pick is always kept, so dx is never empty, and the diagnosis
    // pointer below relies on that.
    int dx_count = 1 + g.below(4);
    QStringList dx;
    for (int i = 0; i < dx_count; ++i) {
        QString code = QString::fromLatin1(g.pick(DIAGNOSES));
        if (!dx.contains(code)) dx << code;
    }
    // Box 21: the ICD-10 indicator and one whole code per letter.
    d.set(live("21_icd_indicator"), QStringLiteral("0"));
    for (int i = 0; i < dx.size(); ++i)
        d.set(live(QStringLiteral("21_diagnosis_%1").arg(QChar('a' + i)).toLatin1().constData()), dx[i]);
    if (g.chance(0.1)) d.set(live("23_prior_authorization_number"), QStringLiteral("PA") + g.digits(8));

    int lines = 1 + g.below(4);
    // Drawn outside the loop, so all lines of a claim share one place of service.
    QString place = QString::fromLatin1(g.pick(PLACES));
    *total = Money();
    for (int n = 1; n <= lines; ++n) {
        const Procedure& proc = g.pick(PROCEDURES);
        // Puts the line number into the field name: 24g_%1_days_or_units with n = 2 becomes
        // page1_0_24g_2_days_or_units. The temporary Latin-1 bytes live until live() has returned,
        // so the pointer stays valid for the call.
        auto line = [n](const char* pattern) { return live(QString::fromLatin1(pattern).arg(n).toLatin1().constData()); };
        d.set(line("service_line_%1"), QString());
        QString when = spaced_date(service, 3, 5, 5, false);
        d.set(line("24a_%1_dates_of_service_from_mm_dd_yy"), when);
        d.set(line("24a_%1_dates_of_service_to_mm_dd_yy"), when);
        d.set(line("24b_%1_place_of_service"), place);
        d.set(line("24d_%1_procedures_services_or_supplies_cpt_hcpcs"), QString::fromLatin1(proc.code));
        d.set(line("24d_%1_procedures_services_or_supplies_modifier_box1"), QString::fromLatin1(proc.modifier));
        QString pointer;
        for (int i = 0; i < dx.size() && i < 4; ++i) pointer += QChar('A' + i);
        // Keeps a leading part of the letters: with three diagnoses pointer is ABC and the line
        // gets A, AB or ABC. It can only name letters that box 21 has filled.
        d.set(line("24e_%1_diagnosis_pointer"), pointer.left(1 + g.below(pointer.size())));
        // Only codes starting with J or 971 are billed in several units, 1 to 4; the others take
        // one unit and use no draw.
        int units = proc.code[0] == 'J' || QByteArray(proc.code).startsWith("971") ? 1 + g.below(4) : 1;
        // The fee is turned into cents before it is multiplied, so no fraction builds up: 9.80 at
        // 3 units is 980 * 3 = 2940 cents, or 29.40. A fee that does not convert counts as zero.
        const Money charge = Money::from_cents(Money::from_dollars(proc.fee).value_or(Money()).cents() * units);
        put_money(d, line("24f_%1_charges_dollars"), line("24f_%1_charges_cents"), charge);
        d.set(line("24g_%1_days_or_units"), QString::number(units));
        d.set(line("24j_%1_provider_id_rendering_npi"), QString::fromLatin1(DOCTOR_NPIS[doctor]));
        *total += charge;
    }
    // From here on only the account number, the total, the signing doctor and the date differ
    // between claims; the practice's own details are fixed.
    d.set(live("25_federal_tax_id_number_ssn_ein"), QStringLiteral("59-1234567"));
    d.set(live("25_ein_checkbox"), QStringLiteral("X"));
    d.set(live("26_patient_s_account_no"), p.account);
    d.set(live("27_accept_assignment_for_govt_claims_see_back_yes"), QStringLiteral("X"));
    put_money(d, live("28_total_charges_dollars"), live("28_total_charges_cents"), *total);
    put_money(d, live("29_amount_paid_charges_dollars"), live("29_amount_paid_charges_cents"), Money());
    d.set(live("31_signature_of_physician_or_supplier"), QString::fromLatin1(DOCTORS[doctor]));
    d.set(live("31_date"), service.toString(QStringLiteral("MM/dd/yy")));
    d.set(live("32_service_facility_location_information_line1"), QStringLiteral("BAYVIEW FAMILY MEDICINE"));
    d.set(live("32_service_facility_location_information_line2"), QStringLiteral("100 MEDICAL CENTER DR STE 200"));
    d.set(live("32_service_facility_location_information_line3"), QStringLiteral("MIAMI FL 33101-2244"));
    d.set(live("32a_npi"), QStringLiteral("1003000126"));
    d.set(live("33_billing_provider_phone_area_code"), QStringLiteral("305"));
    d.set(live("33_billing_provider_phone_number"), QStringLiteral("555-1234"));
    d.set(live("33_billing_provider_info_line1"), QStringLiteral("BAYVIEW FAMILY MEDICINE"));
    d.set(live("33_billing_provider_info_line2"), QStringLiteral("100 MEDICAL CENTER DR STE 200"));
    d.set(live("33_billing_provider_info_line3"), QStringLiteral("MIAMI FL 33101-2244"));
    d.set(live("33a_npi"), QStringLiteral("1234567893"));
    d.set(live("33b_qualifier"), QStringLiteral("ZZ"));
    d.set(live("33b_2_other_id_number"), QStringLiteral("207Q00000X"));
    return d.in_form_order();
}

// The postings of one claim, each dated `days_after` its creation; one that
// would fall after `now` is left out (the claim is too young to have it).
JsonArray make_postings(Generator& g, const QString& claim_id, const QDateTime& created, const QDateTime& now, Money billed,
                        const Payer& payer) {
    // Holds one posting at most. The roll gives 60 in 100 claims a payment, 12 a denial, 6 an
    // adjustment and 3 a collection; the remaining 19 stay without one.
    JsonArray out;
    auto posting = [&](const QString& type, int days_after, Money amount) {
        JsonObject p;
        p.set(QStringLiteral("id"), QStringLiteral("posting_") + g.hex12());
        p.set(QStringLiteral("claim_id"), claim_id);
        QDateTime when = created.addDays(days_after);
        p.set(QStringLiteral("created_at"), iso_local(when));
        p.set(QStringLiteral("type"), type);
        p.set(QStringLiteral("date"), when.date().toString(Qt::ISODate));
        p.set(QStringLiteral("amount"), amount.to_dollars());
        return p;
    };
    auto add = [&](int days_after, const JsonObject& p) {
        // The date is checked only after the posting has been fully drawn. A claim too young for
        // its posting therefore uses the same draws as an older one, and the records after it do
        // not depend on the time of day.
        if (created.addDays(days_after) <= now) out.push_back(Json(p));
    };
    // A share of the billed amount in whole cents.
    auto percent = [&](qint64 share) { return Money::from_cents(billed.cents() * share / 100); };
    int roll = g.below(100);
    if (roll < 60) {
        // Pays 55 to 84 percent, rounded down to the cent, and books the rest as the contractual
        // adjustment, so the two always add up to the billed amount. For 100.01 billed at 70
        // percent, 10001 * 70 / 100 gives 7000 cents: 70.00 paid and 30.01 adjusted.
        const Money paid = percent(55 + g.below(30));
        const int days = 14 + g.below(40);
        JsonObject p = posting(QStringLiteral("payment"), days, paid);
        p.set(QStringLiteral("contractual_adj"), (billed - paid).to_dollars());
        p.set(QStringLiteral("source"), QString::fromLatin1(payer.name));
        add(days, p);
    } else if (roll < 72) {
        const int days = 20 + g.below(30);
        JsonObject p = posting(QStringLiteral("denial"), days, billed);
        p.set(QStringLiteral("denial_code"), QString::fromLatin1(g.pick(CARCS)));
        p.set(QStringLiteral("will_appeal"), g.chance(0.5));
        add(days, p);
    } else if (roll < 78) {
        const int days = 30 + g.below(60);
        JsonObject p = posting(QStringLiteral("adjustment"), days, percent(20));
        p.set(QStringLiteral("adj_type"), g.chance(0.5) ? QStringLiteral("Small balance write-off") : QStringLiteral("Bad debt"));
        add(days, p);
    } else if (roll < 81) {
        const int days = 120 + g.below(60);
        JsonObject p = posting(QStringLiteral("collection"), days, billed);
        p.set(QStringLiteral("status"), g.chance(0.5) ? QStringLiteral("Sent to agency") : QStringLiteral("Payment plan"));
        add(days, p);
    }
    return out;
}

}  // namespace

SeedResult seed_practice(const QString& data_dir, const SeedOptions& options, const QDateTime& now) {
    SeedResult result;
    Generator g(options.seed);
    JsonArray patients, claims, postings;
    // Nine in the morning of the current day. The offsets added below stay under 28800 seconds,
    // eight hours, so every creation time falls before 17:00.
    const QDateTime base(QDate(now.date().year(), now.date().month(), now.date().day()), QTime(9, 0));
    for (int i = 0; i < options.patients; ++i) {
        PatientFacts facts = make_patient(g, i);
        QString patient_id = QStringLiteral("template_") + g.hex12();
        // Between 730 and 671 days back, well before the oldest claim can be, so no claim predates
        // its patient.
        QDateTime patient_created = base.addDays(-730 + g.below(60)).addSecs(g.below(28800));
        JsonObject patient;
        patient.set(record_keys::ID, patient_id);
        patient.set(record_keys::NAME, facts.name);
        patient.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
        patient.set(QStringLiteral("fields"), Json(JsonArray()));
        patient.set(record_keys::CREATED_AT, iso_local(patient_created));
        patient.set(record_keys::UPDATED_AT, iso_local(patient_created));
        patients.push_back(Json(patient));
        // Kept per patient: two patients may be seen on the same day. If the 10th and the 9th are
        // taken and the 10th is drawn again, the visit moves back to the 8th.
        QSet<QDate> service_days;
        for (int c = 0; c < options.claims_per_patient; ++c) {
            // Within the last 280 days, so services stay short of 80 % of a year's filing limit, where the
            // scrub starts to warn; never later than now: a time still to come today moves to the day before
            // (not to now, so the same seed gives the same practice).
            QDateTime created = base.addDays(-g.below(281)).addSecs(g.below(28800));
            if (created > now) created = created.addDays(-1);
            QDate service = created.date().addDays(-g.below(5));
            // One visit of a patient a day, so that no two claims bill the same service on the same date.
            while (service_days.contains(service)) service = service.addDays(-1);
            service_days.insert(service);
            Money total;
            JsonObject data = make_claim_data(g, facts, service, &total);
            QString claim_id = QStringLiteral("record_") + g.hex12();
            JsonObject claim;
            claim.set(record_keys::ID, claim_id);
            claim.set(record_keys::OWNER, patient_id);
            // The first claim carries the plain name and later ones a number, so the third (c = 2)
            // ends in (2).
            claim.set(record_keys::NAME, c == 0 ? facts.name : QStringLiteral("%1 (%2)").arg(facts.name).arg(c));
            claim.set(record_keys::DATA, Json(data));
            // The key is set only on templates and is absent otherwise. The draw is made even when
            // the share is 0.
            if (g.chance(options.template_share)) claim.set(record_keys::IS_TEMPLATE, true);
            claim.set(record_keys::CREATED_AT, iso_local(created));
            claim.set(record_keys::UPDATED_AT, iso_local(created));
            claims.push_back(Json(claim));
            // With postings off their draws are not made either, so the same seed then gives
            // different records from the second claim on.
            if (options.postings)
                for (Json& p : make_postings(g, claim_id, created, now, total, *facts.payer)) postings.push_back(p);
        }
    }
    QDir().mkpath(data_dir);
    Database writer_paths(data_dir);  // provisions the form PDF and gives the file names
    // The whole replacement under the write lock, over the patients as they now are.
    Database::WriteScope scope(writer_paths);
    // Without the lock none of the lists has been written, and the counts keep their initial
    // values.
    if (!scope) {
        result.written = scope.result();
        return result;
    }
    // Must come after the lock is held: the list merged below then includes what another process
    // stored last, and nobody can change it before it is written back.
    writer_paths.refresh_changed_lists();
    // Ordered so that a process killed between two writes never leaves a claim
    // without its patient: the old and the new patients first, then the claims
    // (and their postings), then the new patients alone.
    JsonArray old_and_new = writer_paths.templates;
    // A run with the same seed and options draws the same patient ids again. Stored patients with
    // those ids are taken out first, so the merged list holds each of them once, in its new form.
    QSet<QString> new_ids;
    for (const Json& p : patients) new_ids.insert(PatientView(p).id());
    old_and_new.erase(std::remove_if(old_and_new.begin(), old_and_new.end(),
                                     [&](const Json& p) { return new_ids.contains(PatientView(p).id()); }),
                      old_and_new.end());
    old_and_new.insert(old_and_new.end(), patients.begin(), patients.end());
    result.written = writer_paths._save_json(writer_paths.templates_file, Json(old_and_new));
    if (result.written) result.written = writer_paths._save_json(writer_paths.records_file, Json(claims));
    if (result.written && options.postings) result.written = writer_paths._save_json(writer_paths.postings_file, Json(postings));
    // Drops the old patients, and runs only when every earlier write succeeded. If one failed, the
    // merged list stays in place, so the claims still stored, old or new, keep their patients.
    if (result.written) result.written = writer_paths._save_json(writer_paths.templates_file, Json(patients));
    // These count what was generated and are set even when a write failed, so a caller has to look
    // at result.written before reporting them as stored.
    result.patients = int(patients.size());
    result.claims = int(claims.size());
    result.postings = int(postings.size());
    return result;
}
