#include "billing/scrub.h"

#include "billing/claim_keys.h"

#include <QRegularExpression>

namespace {

enum class Severity { Error, Warning };
// Service-line checks run per line (1 to 6) for every line that has a code,
// line by line, with the findings of one line in table order.
enum class Scope { Claim, ServiceLine };

using Vars = QMap<QString, QString>;

struct CheckContext {
    const ScrubValues& values;
    QDateTime now;
    int line = 0;
    QString value(const QString& key) const { return values.value(key); }
    bool present(const QString& key) const { return !values.value(key).isEmpty(); }
    QString line_key(const char* pattern) const { return QString::fromLatin1(pattern).arg(line); }
};

// What one check found: zero or more failures, or a pass (with the values its passed label needs).
struct Outcome {
    std::vector<Vars> failures;
    bool passed = false;
    Vars vars;
    static Outcome pass(Vars vars = {}) { Outcome o; o.passed = true; o.vars = std::move(vars); return o; }
    static Outcome fail(Vars vars = {}) { Outcome o; o.failures.push_back(std::move(vars)); return o; }
    static Outcome silent() { return Outcome(); }
};

struct ScrubCheck;
using Evaluate = Outcome (*)(const ScrubCheck& check, const CheckContext& context);

struct ScrubCheck {
    const char* number;
    Scope scope;
    Evaluate evaluate;
    const char* keys;  // space-separated keys for the presence checks
    Severity severity;
    const char* field;
    const char* message;
    const char* suggestion;  // nullptr: none
    const char* passed;      // nullptr: adds nothing when it passes
};

QStringList keys_of(const ScrubCheck& check) {
    return QString::fromLatin1(check.keys).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

Outcome all_present(const ScrubCheck& check, const CheckContext& c) {
    for (const QString& key : keys_of(check))
        if (!c.present(key)) return Outcome::fail();
    return Outcome::pass();
}

Outcome any_present(const ScrubCheck& check, const CheckContext& c) {
    for (const QString& key : keys_of(check))
        if (c.present(key)) return Outcome::pass();
    return Outcome::fail();
}

const QStringList& diagnosis_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (char letter = 'a'; letter <= 'l'; ++letter) list << QStringLiteral("_21_dx_%1").arg(QLatin1Char(letter));
        return list;
    }();
    return keys;
}

Outcome diagnoses_present(const ScrubCheck&, const CheckContext& c) {
    int count = 0;
    for (const QString& key : diagnosis_keys())
        if (c.present(key)) ++count;
    if (count == 0) return Outcome::fail();
    return Outcome::pass({{QStringLiteral("count"), QString::number(count)}});
}

QString cleaned_diagnosis(const QString& dx) {
    QString cleaned = dx;
    cleaned.remove(QLatin1Char('.'));
    cleaned.remove(QLatin1Char(' '));
    return cleaned;
}

Outcome diagnosis_shapes(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const QString& key : diagnosis_keys()) {
        QString dx = c.value(key);
        if (dx.isEmpty()) continue;
        if (!looks_like_icd10(dx) && cleaned_diagnosis(dx).size() >= 3)
            outcome.failures.push_back({{QStringLiteral("dx"), dx}});
    }
    return outcome;
}

Vars line_vars(const CheckContext& c) {
    return {{QStringLiteral("line"), QString::number(c.line)}, {QStringLiteral("cpt"), c.value(c.line_key("_24_%1_d_cpt"))}};
}

Outcome line_has(const CheckContext& c, const char* key_pattern) {
    return c.present(c.line_key(key_pattern)) ? Outcome::silent() : Outcome::fail(line_vars(c));
}

Outcome line_date(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_a_dos_from"); }
Outcome line_charges(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_f_charges"); }
Outcome line_pointer(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_e_dx_pointer"); }

Outcome line_code_shape(const ScrubCheck&, const CheckContext& c) {
    return looks_like_cpt_hcpcs(c.value(c.line_key("_24_%1_d_cpt"))) ? Outcome::silent() : Outcome::fail(line_vars(c));
}

Outcome any_service_line(const ScrubCheck&, const CheckContext& c) {
    for (int line = 1; line <= 6; ++line)
        if (c.present(QStringLiteral("_24_%1_d_cpt").arg(line))) return Outcome::pass();
    return Outcome::fail();
}

// Passes only when the NPI is present and well formed; a malformed one is the next check's warning.
Outcome billing_npi_present(const ScrubCheck&, const CheckContext& c) {
    QString npi = c.value(QStringLiteral("_33a_billing_npi"));
    if (npi.isEmpty()) return Outcome::fail();
    return looks_like_npi(npi) ? Outcome::pass() : Outcome::silent();
}

Outcome billing_npi_shape(const ScrubCheck&, const CheckContext& c) {
    QString npi = c.value(QStringLiteral("_33a_billing_npi"));
    if (npi.isEmpty() || looks_like_npi(npi)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("billing_npi"), npi}});
}

Outcome service_date_not_future(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> date = read_service_date(c.value(QStringLiteral("_24_1_a_dos_from")));
    if (date && QDateTime(*date, QTime(0, 0)) > c.now) return Outcome::fail();
    return Outcome::silent();
}

// The checks in the order they run.
const ScrubCheck SCRUB_CHECKS[] = {
    {"1", Scope::Claim, all_present, "_2_patient_name", Severity::Error, "Box 2 - Patient Name",
     "Patient name is required for claim submission.", "Enter patient's full name in Last, First Middle format.",
     "Patient Name"},
    {"2", Scope::Claim, all_present, "_3_patient_dob", Severity::Error, "Box 3 - Patient Date of Birth",
     "Patient date of birth is required.", "Enter DOB in MM/DD/YYYY format.", "Patient DOB"},
    {"3", Scope::Claim, any_present, "_3_patient_sex_m _3_patient_sex_f", Severity::Error, "Box 3 - Patient Sex",
     "Patient sex must be indicated.", "Check either Male or Female.", "Patient Sex"},
    {"4", Scope::Claim, all_present, "_5_patient_address", Severity::Error, "Box 5 - Patient Address",
     "Patient street address is required.", "Enter complete street address.", "Patient Address"},
    {"5", Scope::Claim, all_present, "_5_patient_city _5_patient_state _5_patient_zip", Severity::Error,
     "Box 5 - Patient City/State/ZIP", "Complete patient city, state, and ZIP code are required.",
     "Fill in all address fields.", "Patient City/State/ZIP"},
    {"6", Scope::Claim, all_present, "_1a_insured_id", Severity::Error, "Box 1a - Insured's ID Number",
     "Insurance ID number is required for claim processing.", "Enter the member ID from the insurance card.",
     "Insured ID"},
    {"7", Scope::Claim, any_present, "_1_medicare _1_medicaid _1_tricare _1_champva _1_group_health _1_feca _1_other",
     Severity::Warning, "Box 1 - Insurance Type", "No insurance type selected. This may cause claim rejection.", nullptr,
     "Insurance Type"},
    {"8", Scope::Claim, diagnoses_present, "", Severity::Error, "Box 21 - Diagnosis Codes",
     "At least one ICD-10 diagnosis code is required.", "Enter the primary diagnosis code in Box 21A.",
     "Diagnosis Codes ({count} entered)"},
    {"8a", Scope::Claim, diagnosis_shapes, "", Severity::Warning, "Box 21 - Diagnosis \"{dx}\"",
     "\"{dx}\" may not be a valid ICD-10 code format.", nullptr, nullptr},
    {"9a", Scope::ServiceLine, line_date, "", Severity::Error, "Box 24A Line {line} - Date of Service",
     "Date of service is missing for CPT {cpt}.", "Enter the service date in MM/DD/YY format.", nullptr},
    {"9b", Scope::ServiceLine, line_charges, "", Severity::Error, "Box 24F Line {line} - Charges",
     "Charges are missing for CPT {cpt}.", "Enter the charge amount for this service.", nullptr},
    {"9c", Scope::ServiceLine, line_pointer, "", Severity::Warning, "Box 24E Line {line} - Diagnosis Pointer",
     "No diagnosis pointer for CPT {cpt}. Link to diagnosis required.", nullptr, nullptr},
    {"9d", Scope::ServiceLine, line_code_shape, "", Severity::Warning, "Box 24D Line {line} - CPT Code",
     "\"{cpt}\" may not be a valid CPT/HCPCS code format.", nullptr, nullptr},
    {"10", Scope::Claim, any_service_line, "", Severity::Error, "Box 24 - Service Lines",
     "At least one service line with CPT code is required.", "Enter procedure codes in Box 24D.",
     "Service Lines Present"},
    {"11", Scope::Claim, billing_npi_present, "", Severity::Error, "Box 33a - Billing Provider NPI",
     "Billing provider NPI is required for electronic claims.", "Enter the 10-digit NPI number.",
     "Billing Provider NPI"},
    {"11a", Scope::Claim, billing_npi_shape, "", Severity::Warning, "Box 33a - Billing Provider NPI",
     "NPI \"{billing_npi}\" should be exactly 10 digits.", nullptr, nullptr},
    {"12", Scope::Claim, all_present, "_24_1_j_rendering_npi", Severity::Warning, "Box 24J - Rendering Provider NPI",
     "Rendering provider NPI is recommended for each service line.", nullptr, "Rendering Provider NPI"},
    {"13", Scope::Claim, all_present, "_24_1_b_pos", Severity::Error, "Box 24B - Place of Service",
     "Place of Service code is required.", "Enter 2-digit POS code (e.g., 11 for Office, 21 for Hospital).",
     "Place of Service"},
    {"14", Scope::Claim, service_date_not_future, "", Severity::Error, "Box 24A - Date of Service",
     "Date of service cannot be in the future.", "Verify the service date is correct.", nullptr},
    {"15", Scope::Claim, all_present, "_28_total_charges", Severity::Warning, "Box 28 - Total Charges",
     "Total charges field is empty. Should match sum of line items.", nullptr, "Total Charges"},
    {"16", Scope::Claim, all_present, "_12_patient_signature", Severity::Warning, "Box 12 - Patient Signature",
     "Patient signature/authorization on file should be indicated.", nullptr, "Patient Signature"},
    {"17", Scope::Claim, all_present, "_33b_taxonomy", Severity::Warning, "Box 33b - Taxonomy Code",
     "Provider taxonomy code is recommended for some payers.", nullptr, "Taxonomy Code"},
};

// Fills the {name} places of a text in one pass, so a value that itself holds braces stays as it is.
QString filled(const char* text, const Vars& vars) {
    static const QRegularExpression place(QStringLiteral("\\{([a-z_]+)\\}"));
    QString in = QString::fromUtf8(text), out;
    int last = 0;
    for (auto it = place.globalMatch(in); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        out += in.midRef(last, m.capturedStart() - last);
        out += vars.contains(m.captured(1)) ? vars.value(m.captured(1)) : m.captured(0);
        last = m.capturedEnd();
    }
    return out + in.midRef(last);
}

void record(const ScrubCheck& check, const Outcome& outcome, ScrubResult& result) {
    for (const Vars& vars : outcome.failures) {
        ScrubFinding finding{filled(check.field, vars), filled(check.message, vars),
                             check.suggestion ? filled(check.suggestion, vars) : QString()};
        (check.severity == Severity::Error ? result.errors : result.warnings).push_back(finding);
    }
    if (outcome.passed && check.passed) result.passed << filled(check.passed, outcome.vars);
}

}  // namespace

const QStringList& scrub_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const ScrubCheck& check : SCRUB_CHECKS) list << keys_of(check);
        list << diagnosis_keys() << QStringLiteral("_33a_billing_npi");
        for (int line = 1; line <= 6; ++line)
            for (const char* pattern : {"_24_%1_d_cpt", "_24_%1_a_dos_from", "_24_%1_f_charges", "_24_%1_e_dx_pointer"})
                list << QString::fromLatin1(pattern).arg(line);
        list.removeDuplicates();
        return list;
    }();
    return keys;
}

ScrubValues scrub_values(const JsonObject& data) {
    ScrubValues values;
    for (const QString& key : scrub_keys()) {
        QString value = claim_keys::value(data, key).trimmed();
        if (!value.isEmpty()) values.insert(key, value);
    }
    return values;
}

// The shapes match the whole text: a plain "$" would also let a final line break through.
bool looks_like_icd10(const QString& diagnosis) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z][0-9]{2}\\.?[A-Z0-9]{0,4}")),
        QRegularExpression::CaseInsensitiveOption);
    return shape.match(cleaned_diagnosis(diagnosis)).hasMatch();
}

bool looks_like_cpt_hcpcs(const QString& code) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{5}|[A-Z][0-9]{4}")));
    return shape.match(code).hasMatch();
}

bool looks_like_npi(const QString& npi) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{10}")));
    return shape.match(npi).hasMatch();
}

std::optional<QDate> read_service_date(const QString& text) {
    // Between slashes month and day take one or two digits; the compact forms
    // take exactly two each, so "123199" is 12/31/99 and never 1/2/3199.
    struct Format { QRegularExpression pattern; bool four_digit_year; };
    static const Format formats[] = {
        {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})"))), true},
        {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})/([0-9]{1,2})/([0-9]{2})"))), false},
        {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{2})([0-9]{2})([0-9]{4})"))), true},
        {QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{2})([0-9]{2})([0-9]{2})"))), false},
    };
    for (const Format& format : formats) {
        QRegularExpressionMatch match = format.pattern.match(text);
        if (!match.hasMatch()) continue;
        int year = match.captured(3).toInt();
        if (!format.four_digit_year) year += year <= 68 ? 2000 : 1900;
        QDate date(year, match.captured(1).toInt(), match.captured(2).toInt());
        if (date.isValid()) return date;
    }
    return std::nullopt;
}

ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now) {
    ScrubResult result;
    const int count = int(sizeof(SCRUB_CHECKS) / sizeof(SCRUB_CHECKS[0]));
    for (int i = 0; i < count;) {
        const ScrubCheck& check = SCRUB_CHECKS[i];
        if (check.scope == Scope::Claim) {
            record(check, check.evaluate(check, CheckContext{values, now}), result);
            ++i;
            continue;
        }
        int end = i;
        while (end < count && SCRUB_CHECKS[end].scope == Scope::ServiceLine) ++end;
        for (int line = 1; line <= 6; ++line) {
            CheckContext context{values, now, line};
            if (!context.present(context.line_key("_24_%1_d_cpt"))) continue;
            for (int j = i; j < end; ++j) record(SCRUB_CHECKS[j], SCRUB_CHECKS[j].evaluate(SCRUB_CHECKS[j], context), result);
        }
        i = end;
    }
    return result;
}

QString scrub_status_line(const ScrubResult& result) {
    if (!result.errors.empty()) return QStringLiteral("❌ CLAIM FAILED VALIDATION");
    if (!result.warnings.empty()) return QStringLiteral("⚠️ CLAIM PASSED WITH WARNINGS");
    return QStringLiteral("✅ CLAIM PASSED VALIDATION");
}

QString scrub_summary_line(const ScrubResult& result) {
    return QStringLiteral("Errors: %1 | Warnings: %2 | Passed: %3")
        .arg(result.errors.size())
        .arg(result.warnings.size())
        .arg(result.passed.size());
}

QString scrub_passed_line(const QStringList& passed) {
    QString line = QStringLiteral("✓ ") + passed.mid(0, 10).join(QStringLiteral(", "));
    if (passed.size() > 10) line += QStringLiteral(" ... and %1 more").arg(passed.size() - 10);
    return line;
}
