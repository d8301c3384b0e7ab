#include "billing/scrub.h"

#include "billing/claim_keys.h"
#include "reference/code_sets.h"
#include "reference/knowledge_base.h"
#include "reference/taxonomy.h"
#include "util/values.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

enum class Severity { Error, Warning, Information };
// Service-line checks run per line (1 to 6) for every line that has a code,
// line by line, with the findings of one line in table order.
enum class Scope { Claim, ServiceLine };

using Vars = QMap<QString, QString>;
// A finding's "key" names the box to put the caret in; without one the check's first key is used.
const QString KEY = QStringLiteral("key");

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
    const char* keys;  // space-separated keys for the presence checks; the first is the box a finding points to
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
            outcome.failures.push_back({{QStringLiteral("dx"), dx}, {KEY, key}});
    }
    return outcome;
}

Vars line_vars(const CheckContext& c, const char* key_pattern = "_24_%1_d_cpt") {
    return {{QStringLiteral("line"), QString::number(c.line)},
            {QStringLiteral("cpt"), c.value(c.line_key("_24_%1_d_cpt"))},
            {KEY, c.line_key(key_pattern)}};
}

Outcome line_has(const CheckContext& c, const char* key_pattern) {
    return c.present(c.line_key(key_pattern)) ? Outcome::silent() : Outcome::fail(line_vars(c, key_pattern));
}

Outcome line_date(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_a_dos_from"); }
Outcome line_charges(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_f_charges"); }
Outcome line_pointer(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_e_dx_pointer"); }

Outcome line_code_shape(const ScrubCheck&, const CheckContext& c) {
    return looks_like_cpt_hcpcs(c.value(c.line_key("_24_%1_d_cpt"))) ? Outcome::silent() : Outcome::fail(line_vars(c));
}

// Code status: every code judged by the code set release in effect on its
// date of service (code_sets.h), codes in the wrong box, modifiers by their
// dates, taxonomy codes against the NUCC list, and one note per claim naming
// the procedure codes the program's CPT list does not hold.

// A line's date of service; absent when the line has none that reads.
std::optional<QDate> line_service_date(const CheckContext& c, int line) {
    return read_service_date(c.value(QStringLiteral("_24_%1_a_dos_from").arg(line)));
}

// The dates the diagnoses are judged on: one date of service per fiscal year
// the claim's lines fall in (a claim across October 1 is judged by both
// releases); today when no line has a date.
std::vector<QDate> diagnosis_dates(const CheckContext& c) {
    std::vector<QDate> dates;
    QSet<int> years;
    for (int line = 1; line <= 6; ++line) {
        if (!c.present(QStringLiteral("_24_%1_d_cpt").arg(line))) continue;
        std::optional<QDate> date = line_service_date(c, line);
        if (!date) continue;
        const int year = date->month() >= 10 ? date->year() + 1 : date->year();
        if (years.contains(year)) continue;
        years.insert(year);
        dates.push_back(*date);
    }
    if (dates.empty()) dates.push_back(c.now.date());
    return dates;
}

// Whether a box 21 entry is a procedure code: CPT form, or HCPCS form and held
// by the HCPCS release while no ICD-10-CM release knows it as a diagnosis.
bool is_procedure_code(const QString& code, const QDate& date) {
    if (code_sets::looks_like_cpt_code(code)) return true;
    if (!code_sets::looks_like_hcpcs_code(code)) return false;
    const code_sets::Verdict as_procedure = code_sets::procedure_verdict(code, date);
    if (as_procedure.status.kind == CodeStatusKind::NotInCodeSet) return false;
    return code_sets::diagnosis_status(code, date).kind == CodeStatusKind::NotInCodeSet;
}

Outcome diagnosis_status_of(const CheckContext& c, code_sets::Level level) {
    Outcome outcome;
    const std::vector<QDate> dates = diagnosis_dates(c);
    for (const QString& key : diagnosis_keys()) {
        QString dx = c.value(key);
        if (dx.isEmpty() || !looks_like_icd10(dx)) continue;  // a malformed code is the shape check's finding
        if (is_procedure_code(dx, dates.front())) continue;    // the wrong-box check's finding
        for (const QDate& date : dates) {
            code_sets::Verdict verdict = code_sets::diagnosis_verdict(dx, date);
            if (verdict.level != level) continue;
            outcome.failures.push_back({{QStringLiteral("dx"), dx}, {QStringLiteral("status"), verdict.message}, {KEY, key}});
            break;
        }
    }
    return outcome;
}

Outcome diagnosis_status_errors(const ScrubCheck&, const CheckContext& c) {
    return diagnosis_status_of(c, code_sets::Level::Error);
}
// A code that could not be checked (the code database cannot be read) is said so.
Outcome diagnosis_status_warnings(const ScrubCheck&, const CheckContext& c) {
    return diagnosis_status_of(c, code_sets::Level::Warning);
}

Outcome procedure_in_diagnosis_box(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    const QDate date = diagnosis_dates(c).front();
    for (const QString& key : diagnosis_keys()) {
        const QString dx = c.value(key);
        if (dx.isEmpty() || dx.contains(QLatin1Char('.')) || !is_procedure_code(dx, date)) continue;
        outcome.failures.push_back({{QStringLiteral("dx"), dx}, {KEY, key}});
    }
    return outcome;
}

// One warning for a claim whose dates of service are later than every ICD-10-CM release held.
Outcome diagnoses_judged_by_older_release(const ScrubCheck&, const CheckContext& c) {
    bool any_diagnosis = false;
    for (const QString& key : diagnosis_keys()) any_diagnosis = any_diagnosis || c.present(key);
    if (!any_diagnosis) return Outcome::silent();
    for (int line = 1; line <= 6; ++line) {
        if (!c.present(QStringLiteral("_24_%1_d_cpt").arg(line))) continue;
        const std::optional<QDate> service = line_service_date(c, line);
        // Without a date there is no release to name; a future date is a finding of its own.
        if (!service || QDateTime(*service, QTime(0, 0)) > c.now) continue;
        const QDate date = *service;
        const QString warning = code_sets::newer_than_releases_warning(date);
        if (!warning.isEmpty()) return Outcome::fail({{QStringLiteral("status"), warning}, {KEY, QStringLiteral("_21_dx_a")}});
    }
    return Outcome::silent();
}

QDate line_date_or_today(const CheckContext& c) { return line_service_date(c, c.line).value_or(c.now.date()); }

code_sets::Verdict line_verdict(const CheckContext& c) {
    const QString code = c.value(c.line_key("_24_%1_d_cpt"));
    // Other shapes are the shape check's finding; CPT's four digits and a letter (0591T) are judged too.
    if (!looks_like_cpt_hcpcs(code) && !(code == code.toUpper() && code_sets::looks_like_cpt_code(code)))
        return code_sets::Verdict{};
    return code_sets::procedure_verdict(code, line_date_or_today(c));
}

Outcome line_code_status_of(const CheckContext& c, code_sets::Level level) {
    const QString code = c.value(c.line_key("_24_%1_d_cpt"));
    // A diagnosis code in box 24D is the wrong-box check's finding.
    if (!code_sets::looks_like_cpt_code(code) && code_sets::looks_like_icd10_code(code) &&
        code_sets::procedure_status(code, line_date_or_today(c)).kind == CodeStatusKind::NotInCodeSet &&
        code_sets::diagnosis_status(code, line_date_or_today(c)).kind != CodeStatusKind::NotInCodeSet)
        return Outcome::silent();
    code_sets::Verdict verdict = line_verdict(c);
    if (verdict.level != level) return Outcome::silent();
    Vars vars = line_vars(c);
    vars.insert(QStringLiteral("status"), verdict.message);
    return Outcome::fail(vars);
}
Outcome line_code_status_errors(const ScrubCheck&, const CheckContext& c) {
    return line_code_status_of(c, code_sets::Level::Error);
}
Outcome line_code_status_warnings(const ScrubCheck&, const CheckContext& c) {
    return line_code_status_of(c, code_sets::Level::Warning);
}

Outcome diagnosis_in_procedure_box(const ScrubCheck&, const CheckContext& c) {
    const QString code = c.value(c.line_key("_24_%1_d_cpt"));
    if (code.isEmpty() || code_sets::looks_like_cpt_code(code) || !code_sets::looks_like_icd10_code(code))
        return Outcome::silent();
    const QDate date = line_date_or_today(c);
    if (code_sets::looks_like_hcpcs_code(code) &&
        code_sets::procedure_status(code, date).kind != CodeStatusKind::NotInCodeSet)
        return Outcome::silent();
    const CodeStatus status = code_sets::diagnosis_status(code, date);
    if (status.kind == CodeStatusKind::NotInCodeSet || status.kind == CodeStatusKind::Unknown) return Outcome::silent();
    Vars vars = line_vars(c);
    vars.insert(QStringLiteral("code"), status.code);
    return Outcome::fail(vars);
}

Outcome line_modifiers(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const char* letter : {"a", "b", "c", "d"}) {
        const QString key = QStringLiteral("box24d_%1_modifier_%2").arg(c.line).arg(QLatin1String(letter));
        const QString modifier = c.value(key);
        if (modifier.isEmpty()) continue;
        code_sets::Verdict verdict = code_sets::modifier_verdict(modifier, line_date_or_today(c));
        if (verdict.level != code_sets::Level::Error) continue;
        Vars vars = line_vars(c);
        vars.insert(QStringLiteral("status"), verdict.message);
        vars.insert(KEY, key);
        outcome.failures.push_back(vars);
    }
    return outcome;
}

// The procedure codes of a claim that the program's CPT list does not hold, in one note.
Outcome codes_not_held(const ScrubCheck&, const CheckContext& c) {
    QStringList codes;
    QString first_key;
    for (int line = 1; line <= 6; ++line) {
        CheckContext context{c.values, c.now, line};
        const QString code = context.value(context.line_key("_24_%1_d_cpt"));
        if (code.isEmpty() || line_verdict(context).level != code_sets::Level::Note || codes.contains(code)) continue;
        codes << code;
        if (first_key.isEmpty()) first_key = context.line_key("_24_%1_d_cpt");
    }
    if (codes.isEmpty()) return Outcome::silent();
    const bool one = codes.size() == 1;
    return Outcome::fail({{QStringLiteral("codes"), codes.join(QStringLiteral(", "))},
                          {QStringLiteral("are"), one ? QStringLiteral("is") : QStringLiteral("are")},
                          {QStringLiteral("them"), one ? QStringLiteral("it") : QStringLiteral("them")},
                          {KEY, first_key}});
}

// A taxonomy box: its qualifier and id keys, the older single field, and the title.
struct TaxonomyBox {
    const char* qualifier;
    const char* id;
    const char* combined;  // the older field holding qualifier and id together; nullptr when none
    QString title;
};

std::vector<TaxonomyBox> taxonomy_boxes() {
    std::vector<TaxonomyBox> boxes = {
        {"_33b_qualifier", "_33b_id", "_33b_taxonomy", QStringLiteral("Box 33b - Billing Provider Taxonomy")},
        {"_32b_qualifier", "_32b_id", nullptr, QStringLiteral("Box 32b - Service Facility Taxonomy")},
    };
    return boxes;
}

const QStringList& taxonomy_line_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (int line = 1; line <= 6; ++line)
            list << QStringLiteral("_24_%1_i_qualifier").arg(line) << QStringLiteral("_24_%1_j_other_id").arg(line);
        return list;
    }();
    return keys;
}

Outcome taxonomy_codes(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    auto check = [&](const QString& qualifier, const QString& id, const QString& title, const QString& key) {
        if (qualifier.toUpper() != QLatin1String("ZZ") || id.isEmpty()) return;
        code_sets::Verdict verdict = code_sets::taxonomy_verdict(id);
        if (verdict.level == code_sets::Level::Valid) return;
        outcome.failures.push_back({{QStringLiteral("box"), title}, {QStringLiteral("status"), verdict.message}, {KEY, key}});
    };
    for (const TaxonomyBox& box : taxonomy_boxes()) {
        QString qualifier = c.value(QLatin1String(box.qualifier)), id = c.value(QLatin1String(box.id));
        QString key = QLatin1String(box.id);
        // An older claim holds "ZZ" and the code in one field.
        if (qualifier.isEmpty() && id.isEmpty() && box.combined) {
            const QString combined = c.value(QLatin1String(box.combined)).remove(QLatin1Char(' '));
            if (combined.startsWith(QLatin1String("ZZ"), Qt::CaseInsensitive)) {
                qualifier = combined.left(2);
                id = combined.mid(2);
            } else if (taxonomy::looks_like_taxonomy(combined)) {
                qualifier = QStringLiteral("ZZ");
                id = combined;
            }
            key = QLatin1String(box.combined);
        }
        check(qualifier, id, box.title, key);
    }
    for (int line = 1; line <= 6; ++line)
        check(c.value(QStringLiteral("_24_%1_i_qualifier").arg(line)), c.value(QStringLiteral("_24_%1_j_other_id").arg(line)),
              QStringLiteral("Box 24J Line %1 - Rendering Provider Taxonomy").arg(line),
              QStringLiteral("_24_%1_j_other_id").arg(line));
    return outcome;
}

// The keys the code-status checks read besides those of the check table.
QStringList code_status_keys() {
    QStringList keys;
    for (int line = 1; line <= 6; ++line)
        for (const char* letter : {"a", "b", "c", "d"})
            keys << QStringLiteral("box24d_%1_modifier_%2").arg(line).arg(QLatin1String(letter));
    for (const TaxonomyBox& box : taxonomy_boxes()) {
        keys << QLatin1String(box.qualifier) << QLatin1String(box.id);
        if (box.combined) keys << QLatin1String(box.combined);
    }
    keys << taxonomy_line_keys();
    return keys;
}

// Each pointer letter names a box 21 line that holds a diagnosis.
Outcome line_pointer_targets(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    QString pointer = c.value(c.line_key("_24_%1_e_dx_pointer")).toUpper();
    QStringList seen;
    for (QChar ch : pointer) {
        if (ch.isSpace() || ch == QLatin1Char(',')) continue;
        QString letter(ch);
        if (seen.contains(letter)) continue;
        seen << letter;
        int index = ch.unicode() - 'A';
        bool filled = index >= 0 && index < 12 && c.present(diagnosis_keys().at(index));
        if (filled) continue;
        Vars vars = line_vars(c, "_24_%1_e_dx_pointer");
        vars.insert(QStringLiteral("letter"), letter);
        vars.insert(QStringLiteral("reason"), index >= 0 && index < 12
                                                  ? QStringLiteral("Box 21%1 holds no diagnosis").arg(letter)
                                                  : QStringLiteral("pointers are the letters A to L"));
        outcome.failures.push_back(vars);
    }
    return outcome;
}

// Lines 2 to 6; line 1 has its own check further down.
Outcome line_date_not_future(const ScrubCheck&, const CheckContext& c) {
    if (c.line == 1) return Outcome::silent();
    std::optional<QDate> date = read_service_date(c.value(c.line_key("_24_%1_a_dos_from")));
    if (date && QDateTime(*date, QTime(0, 0)) > c.now) return Outcome::fail(line_vars(c, "_24_%1_a_dos_from"));
    return Outcome::silent();
}

Outcome line_to_not_before_from(const ScrubCheck&, const CheckContext& c) {
    QString from_text = c.value(c.line_key("_24_%1_a_dos_from")), to_text = c.value(c.line_key("_24_%1_a_dos_to"));
    std::optional<QDate> from = read_service_date(from_text), to = read_service_date(to_text);
    if (!from || !to || *to >= *from) return Outcome::silent();
    Vars vars = line_vars(c, "_24_%1_a_dos_to");
    vars.insert(QStringLiteral("from"), from_text);
    vars.insert(QStringLiteral("to"), to_text);
    return Outcome::fail(vars);
}

// Line 1 without a place of service is check 13's finding.
Outcome line_pos_present(const ScrubCheck&, const CheckContext& c) {
    if (c.line == 1) return Outcome::silent();
    return line_has(c, "_24_%1_b_pos");
}

Outcome line_pos_known(const ScrubCheck&, const CheckContext& c) {
    QString pos = c.value(c.line_key("_24_%1_b_pos"));
    if (pos.isEmpty()) return Outcome::silent();
    for (const CodeDescription& entry : CMS1500KnowledgeBase::PLACE_OF_SERVICE())
        if (entry.code == pos) return Outcome::silent();
    Vars vars = line_vars(c, "_24_%1_b_pos");
    vars.insert(QStringLiteral("pos"), pos);
    return Outcome::fail(vars);
}

Outcome line_units(const ScrubCheck&, const CheckContext& c) {
    static const QRegularExpression whole(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    QString units = c.value(c.line_key("box24g_%1_units"));
    Vars vars = line_vars(c, "box24g_%1_units");
    if (units.isEmpty()) {
        vars.insert(QStringLiteral("problem"), QStringLiteral("Units are missing"));
        return Outcome::fail(vars);
    }
    if (whole.match(units).hasMatch() && units.toLongLong() > 0) return Outcome::silent();
    vars.insert(QStringLiteral("problem"), QStringLiteral("Units \"%1\" are not a positive whole number").arg(units));
    return Outcome::fail(vars);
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

// Whole cents of a money text; absent when it is not an amount.
std::optional<qint64> cents_of(const QString& text) {
    std::optional<double> amount = parse_money(text);
    if (!amount || !std::isfinite(*amount)) return std::nullopt;
    return qint64(std::llround(*amount * 100.0));
}

QString dollars(qint64 cents) { return format_money(double(cents) / 100.0); }

Outcome total_matches_lines(const ScrubCheck&, const CheckContext& c) {
    QString total_text = c.value(QStringLiteral("_28_total_charges"));
    if (total_text.isEmpty()) return Outcome::silent();  // check 15's warning
    std::optional<qint64> total = cents_of(total_text);
    qint64 sum = 0;
    bool any_line = false;
    for (int line = 1; line <= 6; ++line) {
        // A line without a code takes no part in the scrub.
        if (!c.present(QStringLiteral("_24_%1_d_cpt").arg(line))) continue;
        // A missing or unreadable line charge is a finding of its own and leaves no sum to compare.
        std::optional<qint64> cents = cents_of(c.value(QStringLiteral("_24_%1_f_charges").arg(line)));
        if (!cents) return Outcome::silent();
        sum += *cents;
        any_line = true;
    }
    if (!any_line || (total && *total == sum)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("total"), total ? dollars(*total) : total_text},
                          {QStringLiteral("sum"), dollars(sum)}});
}

// A box the scrub names in a finding: its key and title.
struct LabelledBox {
    QString key;
    QString title;
};

std::vector<LabelledBox> npi_boxes() {
    std::vector<LabelledBox> boxes;
    boxes.push_back({QStringLiteral("_17b_npi"), QStringLiteral("Box 17b - Referring Provider NPI")});
    for (int line = 1; line <= 6; ++line)
        boxes.push_back({QStringLiteral("_24_%1_j_rendering_npi").arg(line),
                         QStringLiteral("Box 24J Line %1 - Rendering Provider NPI").arg(line)});
    boxes.push_back({QStringLiteral("_32a_npi"), QStringLiteral("Box 32a - Service Facility NPI")});
    boxes.push_back({QStringLiteral("_33a_billing_npi"), QStringLiteral("Box 33a - Billing Provider NPI")});
    return boxes;
}

Outcome npi_check_digits(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const LabelledBox& box : npi_boxes()) {
        QString npi = c.value(box.key);
        if (npi.isEmpty() || npi_check_digit_ok(npi)) continue;
        bool ten_digits = looks_like_npi(npi);
        // A billing NPI of another length already has check 11a's warning.
        if (!ten_digits && box.key == QLatin1String("_33a_billing_npi")) continue;
        outcome.failures.push_back(
            {{QStringLiteral("box"), box.title},
             {QStringLiteral("npi"), npi},
             {QStringLiteral("problem"), ten_digits ? QStringLiteral("fails the NPI check digit")
                                                    : QStringLiteral("is not 10 digits")},
             {KEY, box.key}});
    }
    return outcome;
}

// Boxes of which at most one may be ticked: title and keys.
struct ChoiceGroup {
    const char* title;
    const char* keys;
};

const ChoiceGroup CHOICE_GROUPS[] = {
    {"Box 1 - Insurance Type", "_1_medicare _1_medicaid _1_tricare _1_champva _1_group_health _1_feca _1_other"},
    {"Box 3 - Patient Sex", "_3_patient_sex_m _3_patient_sex_f"},
    {"Box 6 - Patient Relationship to Insured", "_6_self _6_spouse _6_child _6_other"},
    {"Box 9b - Other Insured's Sex", "_9b_other_insured_sex_m _9b_other_insured_sex_f"},
    {"Box 10a - Employment Related", "_10a_employment_yes _10a_employment_no"},
    {"Box 10b - Auto Accident", "_10b_auto_yes _10b_auto_no"},
    {"Box 10c - Other Accident", "_10c_other_yes _10c_other_no"},
    {"Box 11a - Insured's Sex", "_11a_sex_m _11a_sex_f"},
    {"Box 11d - Another Health Benefit Plan", "_11d_other_plan_yes _11d_other_plan_no"},
    {"Box 20 - Outside Lab", "_20_outside_lab_yes _20_outside_lab_no"},
    {"Box 25 - SSN or EIN", "_25_ssn _25_ein"},
    {"Box 27 - Accept Assignment", "_27_accept_yes _27_accept_no"},
};

Outcome one_choice_per_group(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const ChoiceGroup& group : CHOICE_GROUPS) {
        QStringList ticked;
        for (const QString& key : QString::fromLatin1(group.keys).split(QLatin1Char(' ')))
            if (c.present(key)) ticked << key;
        if (ticked.size() < 2) continue;
        outcome.failures.push_back({{QStringLiteral("box"), QString::fromLatin1(group.title)},
                                    {QStringLiteral("count"), QString::number(ticked.size())},
                                    {KEY, ticked.first()}});
    }
    return outcome;
}

// Every date of the form: key, title.
std::vector<LabelledBox> date_boxes() {
    std::vector<LabelledBox> boxes = {
        {QStringLiteral("_3_patient_dob"), QStringLiteral("Box 3 - Patient Date of Birth")},
        {QStringLiteral("_9b_other_insured_dob"), QStringLiteral("Box 9b - Other Insured's Date of Birth")},
        {QStringLiteral("_11a_insureds_dob"), QStringLiteral("Box 11a - Insured's Date of Birth")},
        {QStringLiteral("_12_date"), QStringLiteral("Box 12 - Date")},
        {QStringLiteral("_14_date_illness"), QStringLiteral("Box 14 - Date of Current Illness")},
        {QStringLiteral("_15_other_date"), QStringLiteral("Box 15 - Other Date")},
        {QStringLiteral("_16_unable_from"), QStringLiteral("Box 16 - Unable to Work From")},
        {QStringLiteral("_16_unable_to"), QStringLiteral("Box 16 - Unable to Work To")},
        {QStringLiteral("_18_hosp_from"), QStringLiteral("Box 18 - Hospitalization From")},
        {QStringLiteral("_18_hosp_to"), QStringLiteral("Box 18 - Hospitalization To")},
    };
    for (int line = 1; line <= 6; ++line) {
        boxes.push_back({QStringLiteral("_24_%1_a_dos_from").arg(line),
                         QStringLiteral("Box 24A Line %1 - Date of Service From").arg(line)});
        boxes.push_back({QStringLiteral("_24_%1_a_dos_to").arg(line),
                         QStringLiteral("Box 24A Line %1 - Date of Service To").arg(line)});
    }
    boxes.push_back({QStringLiteral("_31_date"), QStringLiteral("Box 31 - Date")});
    return boxes;
}

Outcome dates_are_real(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const LabelledBox& box : date_boxes()) {
        QString text = c.value(box.key);
        // The calendar writes the parts apart ("03   24   1961"); read them as MM/DD/YYYY.
        if (text.isEmpty() || read_service_date(claim_keys::slash_date(text))) continue;
        outcome.failures.push_back({{QStringLiteral("box"), box.title}, {QStringLiteral("date"), text}, {KEY, box.key}});
    }
    return outcome;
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
    {"8", Scope::Claim, diagnoses_present, "_21_dx_a", Severity::Error, "Box 21 - Diagnosis Codes",
     "At least one ICD-10 diagnosis code is required.", "Enter the primary diagnosis code in Box 21A.",
     "Diagnosis Codes ({count} entered)"},
    {"8a", Scope::Claim, diagnosis_shapes, "", Severity::Warning, "Box 21 - Diagnosis \"{dx}\"",
     "\"{dx}\" may not be a valid ICD-10 code format.", nullptr, nullptr},
    {"8b", Scope::Claim, diagnosis_status_errors, "", Severity::Error, "Box 21 - Diagnosis \"{dx}\"", "{status}",
     "Enter a billable ICD-10-CM code.", nullptr},
    {"8e", Scope::Claim, diagnosis_status_warnings, "", Severity::Warning, "Box 21 - Diagnosis \"{dx}\"", "{status}",
     nullptr, nullptr},
    {"8c", Scope::Claim, procedure_in_diagnosis_box, "", Severity::Error, "Box 21 - Diagnosis \"{dx}\"",
     "{dx} is a procedure code: procedures go in box 24D.", "Enter the diagnosis code in box 21 and the procedure in 24D.",
     nullptr},
    {"8d", Scope::Claim, diagnoses_judged_by_older_release, "", Severity::Warning, "Box 21 - Diagnosis Codes", "{status}",
     nullptr, nullptr},
    {"9a", Scope::ServiceLine, line_date, "", Severity::Error, "Box 24A Line {line} - Date of Service",
     "Date of service is missing for CPT {cpt}.", "Enter the service date in MM/DD/YY format.", nullptr},
    {"9b", Scope::ServiceLine, line_charges, "", Severity::Error, "Box 24F Line {line} - Charges",
     "Charges are missing for CPT {cpt}.", "Enter the charge amount for this service.", nullptr},
    {"9c", Scope::ServiceLine, line_pointer, "", Severity::Warning, "Box 24E Line {line} - Diagnosis Pointer",
     "No diagnosis pointer for CPT {cpt}. Link to diagnosis required.", nullptr, nullptr},
    {"9d", Scope::ServiceLine, line_code_shape, "", Severity::Warning, "Box 24D Line {line} - CPT Code",
     "\"{cpt}\" may not be a valid CPT/HCPCS code format.", nullptr, nullptr},
    {"9e", Scope::ServiceLine, line_code_status_errors, "", Severity::Error, "Box 24D Line {line} - CPT Code", "{status}",
     "Enter a code that is valid on the date of service.", nullptr},
    {"9f", Scope::ServiceLine, line_code_status_warnings, "", Severity::Warning, "Box 24D Line {line} - CPT Code",
     "{status}", nullptr, nullptr},
    {"9g", Scope::ServiceLine, diagnosis_in_procedure_box, "", Severity::Error, "Box 24D Line {line} - CPT Code",
     "{code} is a diagnosis code: diagnoses go in box 21.", "Enter the procedure code in box 24D.", nullptr},
    {"9n", Scope::ServiceLine, line_modifiers, "", Severity::Error, "Box 24D Line {line} - Modifier", "{status}",
     "Enter a modifier that is valid on the date of service.", nullptr},
    {"9h", Scope::ServiceLine, line_pointer_targets, "", Severity::Error, "Box 24E Line {line} - Diagnosis Pointer",
     "Pointer \"{letter}\" of CPT {cpt} refers to no diagnosis: {reason}.",
     "Point only to the letters of filled Box 21 lines.", nullptr},
    {"9i", Scope::ServiceLine, line_date_not_future, "", Severity::Error, "Box 24A Line {line} - Date of Service",
     "Date of service cannot be in the future.", "Verify the service date is correct.", nullptr},
    {"9j", Scope::ServiceLine, line_to_not_before_from, "", Severity::Error, "Box 24A Line {line} - Date of Service",
     "The To date {to} is before the From date {from} for CPT {cpt}.", "Enter a To date on or after the From date.",
     nullptr},
    {"9k", Scope::ServiceLine, line_pos_present, "", Severity::Error, "Box 24B Line {line} - Place of Service",
     "Place of Service code is missing for CPT {cpt}.",
     "Enter 2-digit POS code (e.g., 11 for Office, 21 for Hospital).", nullptr},
    {"9l", Scope::ServiceLine, line_pos_known, "", Severity::Warning, "Box 24B Line {line} - Place of Service",
     "\"{pos}\" is not a known Place of Service code.", nullptr, nullptr},
    {"9m", Scope::ServiceLine, line_units, "", Severity::Error, "Box 24G Line {line} - Days or Units",
     "{problem} for CPT {cpt}.", "Enter the number of units as a whole number, 1 or more.", nullptr},
    {"9o", Scope::Claim, codes_not_held, "", Severity::Information, "Box 24D - CPT Codes",
     "{codes} {are} not in the program's CPT list; check {them} against the current CPT code set.", nullptr, nullptr},
    {"9p", Scope::Claim, taxonomy_codes, "", Severity::Warning, "{box}", "{status}", nullptr, nullptr},
    {"10", Scope::Claim, any_service_line, "_24_1_d_cpt", Severity::Error, "Box 24 - Service Lines",
     "At least one service line with CPT code is required.", "Enter procedure codes in Box 24D.",
     "Service Lines Present"},
    {"11", Scope::Claim, billing_npi_present, "_33a_billing_npi", Severity::Error, "Box 33a - Billing Provider NPI",
     "Billing provider NPI is required for electronic claims.", "Enter the 10-digit NPI number.",
     "Billing Provider NPI"},
    {"11a", Scope::Claim, billing_npi_shape, "_33a_billing_npi", Severity::Warning, "Box 33a - Billing Provider NPI",
     "NPI \"{billing_npi}\" should be exactly 10 digits.", nullptr, nullptr},
    {"12", Scope::Claim, all_present, "_24_1_j_rendering_npi", Severity::Warning, "Box 24J - Rendering Provider NPI",
     "Rendering provider NPI is recommended for each service line.", nullptr, "Rendering Provider NPI"},
    {"13", Scope::Claim, all_present, "_24_1_b_pos", Severity::Error, "Box 24B - Place of Service",
     "Place of Service code is required.", "Enter 2-digit POS code (e.g., 11 for Office, 21 for Hospital).",
     "Place of Service"},
    {"14", Scope::Claim, service_date_not_future, "_24_1_a_dos_from", Severity::Error, "Box 24A - Date of Service",
     "Date of service cannot be in the future.", "Verify the service date is correct.", nullptr},
    {"15", Scope::Claim, all_present, "_28_total_charges", Severity::Warning, "Box 28 - Total Charges",
     "Total charges field is empty. Should match sum of line items.", nullptr, "Total Charges"},
    {"16", Scope::Claim, all_present, "_12_patient_signature", Severity::Warning, "Box 12 - Patient Signature",
     "Patient signature/authorization on file should be indicated.", nullptr, "Patient Signature"},
    {"17", Scope::Claim, all_present, "_33b_taxonomy", Severity::Warning, "Box 33b - Taxonomy Code",
     "Provider taxonomy code is recommended for some payers.", nullptr, "Taxonomy Code"},
    {"18", Scope::Claim, total_matches_lines, "_28_total_charges", Severity::Error, "Box 28 - Total Charges",
     "Total charges {total} do not equal the sum of the line charges, {sum}.",
     "Correct Box 28 or the charges in Box 24F.", nullptr},
    {"19", Scope::Claim, npi_check_digits, "", Severity::Error, "{box}", "NPI \"{npi}\" {problem}.",
     "Check the NPI against the provider's NPI record.", nullptr},
    {"20", Scope::Claim, one_choice_per_group, "", Severity::Error, "{box}",
     "{count} boxes are checked where only one may be.", "Check only one of these boxes.", nullptr},
    {"21", Scope::Claim, dates_are_real, "", Severity::Error, "{box}", "\"{date}\" is not a real calendar date.",
     "Enter the date as MM/DD/YYYY.", nullptr},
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
        QString key = vars.value(KEY);
        if (key.isEmpty()) key = keys_of(check).value(0);
        ScrubFinding finding{filled(check.field, vars), filled(check.message, vars),
                             check.suggestion ? filled(check.suggestion, vars) : QString(), key};
        switch (check.severity) {
        case Severity::Error: result.errors.push_back(finding); break;
        case Severity::Warning: result.warnings.push_back(finding); break;
        case Severity::Information: result.notes.push_back(finding); break;
        }
    }
    if (outcome.passed && check.passed) result.passed << filled(check.passed, outcome.vars);
}

}  // namespace

const QStringList& scrub_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const ScrubCheck& check : SCRUB_CHECKS) list << keys_of(check);
        list << diagnosis_keys();
        for (int line = 1; line <= 6; ++line)
            for (const char* pattern : {"_24_%1_d_cpt", "_24_%1_a_dos_from", "_24_%1_a_dos_to", "_24_%1_f_charges",
                                        "_24_%1_e_dx_pointer", "_24_%1_b_pos", "box24g_%1_units"})
                list << QString::fromLatin1(pattern).arg(line);
        for (const LabelledBox& box : npi_boxes()) list << box.key;
        for (const LabelledBox& box : date_boxes()) list << box.key;
        for (const ChoiceGroup& group : CHOICE_GROUPS) list << QString::fromLatin1(group.keys).split(QLatin1Char(' '));
        list << code_status_keys();
        list.removeDuplicates();
        return list;
    }();
    return keys;
}

ScrubValues scrub_values(const JsonObject& data) {
    ScrubValues values;
    for (const QString& key : scrub_keys()) {
        // A diagnosis is whole only with its code part; the two cells of a box 21 line make one.
        QString value = key.startsWith(QLatin1String("_21_dx_")) ? claim_keys::diagnosis(data, key.back())
                                                                  : claim_keys::value(data, key).trimmed();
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

bool npi_check_digit_ok(const QString& npi) {
    if (!looks_like_npi(npi)) return false;
    // Luhn over "80840" followed by the first nine digits; the tenth is the check digit.
    QString digits = QStringLiteral("80840") + npi.left(9);
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        int digit = digits.at(digits.size() - 1 - i).digitValue();
        if (i % 2 == 0) {
            digit *= 2;
            if (digit > 9) digit -= 9;
        }
        sum += digit;
    }
    return (10 - sum % 10) % 10 == npi.at(9).digitValue();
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

QString scrub_claim_title(const QString& patient, const QString& claim_name, const ScrubValues& values) {
    QStringList parts;
    for (const QString& part : {patient.trimmed(), claim_name.trimmed(), values.value(QStringLiteral("_24_1_a_dos_from"))})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(" \u2014 "));
}
