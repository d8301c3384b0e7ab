/*
 * Runs the values of a claim form through a table of checks and gathers errors, warnings, notes
 * and passed labels. scrub_values first reduces the claim to trimmed, non-empty values under the
 * keys of scrub_keys(); validate_claim_data then works out a ClaimMemo once and calls the table's
 * functions in order. Their Outcome goes to record, which fills the row's texts and files the
 * finding by severity. A check sees a box only through its key, so a key missing from scrub_keys()
 * looks like an empty box. The shape and date readers, the index of stored services and the
 * filing-limit lookup serve the same checks.
 */
#include "billing/scrub.h"

#include "billing/claim_keys.h"
#include "reference/code_sets.h"
#include "reference/knowledge_base.h"
#include "util/money.h"
#include "reference/taxonomy.h"
#include "util/values.h"
#include "platform/settings.h"
#include "reference/code_set_files.h"
#include "billing/stored_records.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

// Decides the list record() files a finding in. Errors and warnings change the status line;
// Information goes to the notes, which neither the status nor the summary line mentions.
enum class Severity { Error, Warning, Information };
// Service-line checks run per line (1 to 6) for every line that has a code,
// line by line, with the findings of one line in table order.
enum class Scope { Claim, ServiceLine };

using Vars = QMap<QString, QString>;
// A finding's "key" names the box to put the caret in; without one the check's first key is used.
const QString KEY = QStringLiteral("key");

// A line's key from its pattern ("_24_%1_d_cpt"), made once per pattern and line: the checks ask for
// them for every claim.
QString line_key_of(int line, const char* pattern) {
    // The cache is keyed by the pattern's address and not by its text, so a pattern must be a
    // string literal or something else that stays in place unchanged. Equal literals at two
    // addresses merely cost a second entry. Being thread_local, it needs no lock.
    thread_local QHash<QPair<const void*, int>, QString> made;
    const QPair<const void*, int> id(pattern, line);
    auto it = made.constFind(id);
    if (it != made.constEnd()) return *it;
    return *made.insert(id, QString::fromLatin1(pattern).arg(line));
}

// A service line's procedure box as the code sets see it, judged once per claim.
struct LineCode {
    // `diagnosis` is filled for Diagnosis alone and `verdict` for Procedure alone, so a check has
    // to look at the kind before it reads either.
    enum Kind { Empty, Malformed, Diagnosis, Procedure } kind = Empty;
    QString diagnosis;           // Diagnosis: the code as ICD-10-CM writes it ("M54.50")
    code_sets::Verdict verdict;  // Procedure: the code's verdict on the line's date of service
};

// A box 21 entry as the code sets see it, judged once per claim.
struct DiagnosisCode {
    // When this is set `verdicts` stays empty, as it does for an empty box and for a malformed
    // entry, so the status checks have nothing to report there.
    bool procedure = false;                    // a CPT or HCPCS code in the diagnosis box
    std::vector<code_sets::Verdict> verdicts;  // a well-formed diagnosis: one per date it is judged on
};

// One modifier of a line and the box it stands in.
struct ModifierAt {
    QString code;  // upper case
    QString key;
};

// What several checks read of one claim, worked out once per claim.
struct ClaimMemo {
    // The arrays by line have seven places so that the line number 1 to 6 is the index; place 0 is
    // not filled. `diagnoses` counts from 0 for box 21A.
    std::optional<QDate> from[7], to[7];  // by line; empty or unreadable dates are absent
    std::optional<QDate> first_service;   // the earliest From date of the lines with a code
    std::optional<QDate> birth;
    std::vector<ModifierAt> modifiers[7];  // by line, in box order
    LineCode codes[7];                     // by line
    DiagnosisCode diagnoses[12];           // box 21 A to L
    // The dates the diagnoses are judged on: one date of service per fiscal year
    // the claim's lines fall in (a claim across October 1 is judged by both
    // releases); today when no line has a date.
    std::vector<QDate> diagnosis_dates;
};

// A short-lived view for one call of a check: it refers to the values, the scrub context and the
// memo that validate_claim_data holds. `line` is 0 for claim-scope checks, so line_key() makes
// sense only in service-line checks.
struct CheckContext {
    const ScrubValues& values;
    QDateTime now;
    int line = 0;
    const ScrubContext* scrub = nullptr;
    const ClaimMemo* memo = nullptr;
    QString value(const QString& key) const { return values.value(key); }
    // Tests for an empty text too: scrub_values drops empty entries, but validate_claim_data takes
    // whatever map it is given.
    bool present(const QString& key) const {
        auto it = values.constFind(key);
        return it != values.constEnd() && !it->isEmpty();
    }
    QString line_key(const char* pattern) const { return line_key_of(line, pattern); }
};

// A date box as typed or as the calendar spaces it; absent when empty or unreadable (the date check's finding).
std::optional<QDate> date_of(const ScrubValues& values, const QString& key) {
    // A text with a blank in it is taken as the calendar's spacing and goes through slash_date
    // first: "03   24   1961" is read as "03/24/1961". Without blanks the text is read as it
    // stands, which keeps the compact form "03241961" working.
    QString text = values.value(key);
    if (text.isEmpty()) return std::nullopt;
    bool spaced = false;
    for (QChar ch : text) spaced = spaced || ch.isSpace();
    return read_service_date(spaced ? claim_keys::slash_date(text) : text);
}
// What one check found: zero or more failures, or a pass (with the values its passed label needs).
struct Outcome {
    // There are three results, not two. With failures it is a failure; with `passed` set it may
    // add a passed label; with neither it is silent, which is also what a check that gathers
    // several failures returns when it found none.
    std::vector<Vars> failures;
    bool passed = false;
    Vars vars;
    static Outcome pass(Vars vars = {}) { Outcome o; o.passed = true; o.vars = std::move(vars); return o; }
    static Outcome fail(Vars vars = {}) { Outcome o; o.failures.push_back(std::move(vars)); return o; }
    static Outcome silent() { return Outcome(); }
};

// Declared ahead because Evaluate takes a ScrubCheck, while a ScrubCheck holds an Evaluate.
struct ScrubCheck;
using Evaluate = Outcome (*)(const ScrubCheck& check, const CheckContext& context);

// The texts may hold {name} places, which filled() replaces from the finding's Vars. Rows whose
// keys are "" have functions that set KEY in each finding, since there is no first key to fall
// back on.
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

// Space-separated keys as a list, split once per text: the checks read them for every claim.
const QStringList& split_keys(const char* keys) {
    // Keyed by address like line_key_of, so `keys` must be a text that stays in place, such as
    // those in the check and choice tables.
    thread_local QHash<const void*, QStringList> split;
    auto it = split.constFind(keys);
    if (it != split.constEnd()) return *it;
    return *split.insert(keys, QString::fromLatin1(keys).split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// Empty for a row without keys; value(0) on it then gives an empty key and no failed access.
const QStringList& keys_of(const ScrubCheck& check) { return split_keys(check.keys); }

// One finding however many boxes are empty, pointing to the row's first key: with only the ZIP
// missing, check 5 still names city, state and ZIP together and puts the caret in the city box.
Outcome all_present(const ScrubCheck& check, const CheckContext& c) {
    for (const QString& key : keys_of(check))
        if (!c.present(key)) return Outcome::fail();
    return Outcome::pass();
}

// A single filled box passes the row. More than one ticked box is left to one_choice_per_group.
Outcome any_present(const ScrubCheck& check, const CheckContext& c) {
    for (const QString& key : keys_of(check))
        if (c.present(key)) return Outcome::pass();
    return Outcome::fail();
}

// In order from a to l, so a place in this list is also the index into ClaimMemo::diagnoses and
// the distance of a pointer letter from 'A'.
const QStringList& diagnosis_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (char letter = 'a'; letter <= 'l'; ++letter) list << QStringLiteral("_21_dx_%1").arg(QLatin1Char(letter));
        return list;
    }();
    return keys;
}

// The count goes into the passed label: three filled boxes give "Diagnosis Codes (3 entered)".
Outcome diagnoses_present(const ScrubCheck&, const CheckContext& c) {
    int count = 0;
    for (const QString& key : diagnosis_keys())
        if (c.present(key)) ++count;
    if (count == 0) return Outcome::fail();
    return Outcome::pass({{QStringLiteral("count"), QString::number(count)}});
}

// Takes out points and blanks so that "E11.9", "E119" and "E11 9" compare alike. The case stays as
// typed; callers that need capitals convert afterwards.
QString cleaned_diagnosis(const QString& dx) {
    QString cleaned = dx;
    cleaned.remove(QLatin1Char('.'));
    cleaned.remove(QLatin1Char(' '));
    return cleaned;
}

// One finding for each malformed box. The letter in the message is the last character of the key,
// so "_21_dx_c" is shown as box 21C.
Outcome diagnosis_shapes(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (int i = 0; i < 12; ++i) {
        const QString& key = diagnosis_keys().at(i);
        QString dx = c.value(key);
        // A procedure code here is the wrong-box check's finding.
        if (dx.isEmpty() || c.memo->diagnoses[i].procedure) continue;
        if (!looks_like_icd10(dx))
            outcome.failures.push_back({{QStringLiteral("dx"), dx}, {QStringLiteral("letter"), key.right(1).toUpper()}, {KEY, key}});
    }
    return outcome;
}

// The values shared by the findings of a service line. `key_pattern` chooses the box the caret
// goes to, while the code named in the message comes from box 24D in either case.
Vars line_vars(const CheckContext& c, const char* key_pattern = "_24_%1_d_cpt") {
    return {{QStringLiteral("line"), QString::number(c.line)},
            {QStringLiteral("cpt"), c.value(c.line_key("_24_%1_d_cpt"))},
            {KEY, c.line_key(key_pattern)}};
}

// Silent when the box is filled, and not a pass: six lines would otherwise repeat the same passed
// label.
Outcome line_has(const CheckContext& c, const char* key_pattern) {
    return c.present(c.line_key(key_pattern)) ? Outcome::silent() : Outcome::fail(line_vars(c, key_pattern));
}

Outcome line_date(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_a_dos_from"); }
Outcome line_charges(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_f_charges"); }
Outcome line_pointer(const ScrubCheck&, const CheckContext& c) { return line_has(c, "_24_%1_e_dx_pointer"); }

// A diagnosis code in box 24D is the wrong-box check's finding, not this one.
Outcome line_code_shape(const ScrubCheck&, const CheckContext& c) {
    // Relies on judge_line_code having set Diagnosis and Procedure apart beforehand; what is left
    // is a text that is neither.
    return c.memo->codes[c.line].kind == LineCode::Malformed ? Outcome::fail(line_vars(c)) : Outcome::silent();
}

// Code status: every code judged by the code set release in effect on its
// date of service (code_sets.h), codes in the wrong box, modifiers by their
// dates, taxonomy codes against the NUCC list, and one note per claim naming
// the procedure codes the program's CPT list does not hold.

// Whether a box 21 entry is a procedure code: CPT form, or HCPCS form and held
// by the HCPCS release while no ICD-10-CM release knows it as a diagnosis.
bool is_procedure_code(const QString& code, const QDate& date) {
    // A decimal point is part of how a diagnosis is written and not of a procedure code, so the
    // answer is known without a lookup.
    if (code.contains(QLatin1Char('.'))) return false;
    // A CPT form is decided by its shape alone, so a number that no release holds is still
    // reported as being in the wrong box.
    if (code_sets::looks_like_cpt_code(code)) return true;
    if (!code_sets::looks_like_hcpcs_code(code)) return false;
    // A text such as "J1100" has the form of both a HCPCS code and a diagnosis, so the code sets
    // must decide. It counts as a procedure only if HCPCS holds it and ICD-10-CM does not.
    const code_sets::Verdict as_procedure = code_sets::procedure_verdict(code, date);
    if (as_procedure.status.kind == CodeStatusKind::NotInCodeSet) return false;
    // The diagnosis lookup can throw. Answering "not a procedure" then leaves the entry to the
    // diagnosis verdicts and does not accuse the user of using the wrong box.
    try {
        return code_sets::diagnosis_status(code, date).kind == CodeStatusKind::NotInCodeSet;
    } catch (const std::exception&) {
        return false;  // the diagnosis check says it could not be checked
    }
}

// The code as ICD-10-CM writes it when a release knows it as a diagnosis.
std::optional<QString> known_diagnosis(const QString& code, const QDate& date) {
    // Any status besides NotInCodeSet and Unknown counts as known, whatever it says about validity
    // on `date`: the question is what kind of code this is, not whether it may be billed. A failed
    // lookup counts as not known.
    try {
        const CodeStatus status = code_sets::diagnosis_status(code, date);
        if (status.kind == CodeStatusKind::NotInCodeSet || status.kind == CodeStatusKind::Unknown) return std::nullopt;
        return status.code;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What a box 24D code is: a procedure code with its verdict on `date`, a
// diagnosis in the wrong box, or neither.
LineCode judge_line_code(const QString& code, const QDate& date) {
    // Tries the cheap and certain answers first: an empty text, then a procedure shape that starts
    // with a digit. A code that starts with a letter may be HCPCS or a diagnosis and needs the
    // lookups below.
    LineCode judged;
    if (code.isEmpty()) return judged;
    // Case matters: a procedure code is written in capitals.
    const bool shape = looks_like_cpt_hcpcs(code);
    // A diagnosis starts with a letter, so this case needs no ICD-10-CM lookup. The code is judged
    // a procedure even if its verdict is that no such code exists.
    if (shape && code[0].isDigit()) {
        judged.kind = LineCode::Procedure;
        judged.verdict = code_sets::procedure_verdict(code, date);
        return judged;
    }
    code_sets::Verdict hcpcs;
    bool held = false;
    if (code_sets::looks_like_hcpcs_code(code)) {
        // The verdict is kept so that a code which turns out to be a procedure is not looked up a
        // second time at the end.
        hcpcs = code_sets::procedure_verdict(code, date);
        held = hcpcs.status.kind != CodeStatusKind::NotInCodeSet;
    }
    // A code that HCPCS holds stays a procedure even if it is a diagnosis as well. Box 21 decides
    // the other way round in is_procedure_code: a code known to both lists is taken as the kind
    // its box is meant for.
    if (!held && code_sets::looks_like_icd10_code(code)) {
        if (std::optional<QString> diagnosis = known_diagnosis(code, date)) {
            judged.kind = LineCode::Diagnosis;
            judged.diagnosis = *diagnosis;
            return judged;
        }
    }
    // What reaches this line is neither a held HCPCS code nor a known diagnosis. With a procedure
    // shape it keeps the HCPCS verdict, so the status check can say what is wrong; without one the
    // shape check reports it.
    judged.kind = shape ? LineCode::Procedure : LineCode::Malformed;
    if (shape) judged.verdict = hcpcs;
    return judged;
}

// Serves the error and the warning row. A box has one verdict for each fiscal year of the claim,
// so the inner loop stops at the first of the wanted level: a code invalid in both years gives one
// finding, with the earlier verdict's message.
Outcome diagnosis_status_of(const CheckContext& c, code_sets::Level level) {
    Outcome outcome;
    for (int i = 0; i < 12; ++i) {
        for (const code_sets::Verdict& verdict : c.memo->diagnoses[i].verdicts) {
            if (verdict.level != level) continue;
            const QString& key = diagnosis_keys().at(i);
            outcome.failures.push_back({{QStringLiteral("dx"), c.value(key)}, {QStringLiteral("status"), verdict.message}, {KEY, key}});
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

// Reads the flag claim_memo set. The same flag silences the shape check and leaves the verdicts
// empty, so a procedure code in box 21 gets this one finding.
Outcome procedure_in_diagnosis_box(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (int i = 0; i < 12; ++i) {
        if (!c.memo->diagnoses[i].procedure) continue;
        const QString& key = diagnosis_keys().at(i);
        outcome.failures.push_back({{QStringLiteral("dx"), c.value(key)}, {KEY, key}});
    }
    return outcome;
}

// One warning for a claim whose dates of service are later than every ICD-10-CM release held.
Outcome diagnoses_judged_by_older_release(const ScrubCheck&, const CheckContext& c) {
    // Looks at the boxes and not at the verdicts, so a claim without a diagnosis is not told about
    // the age of the releases.
    bool any_diagnosis = false;
    for (const QString& key : diagnosis_keys()) any_diagnosis = any_diagnosis || c.present(key);
    if (!any_diagnosis) return Outcome::silent();
    for (int line = 1; line <= 6; ++line) {
        const std::optional<QDate>& service = c.memo->from[line];
        // Without a date there is no release to name; a future date is a finding of its own.
        if (c.memo->codes[line].kind == LineCode::Empty || !service || *service > c.now.date()) continue;
        const QString warning = code_sets::newer_than_releases_warning(*service);
        // The first line that draws a warning ends the search, so six late lines give one finding.
        // It points to box 21A because it concerns the diagnoses as a group.
        if (!warning.isEmpty()) return Outcome::fail({{QStringLiteral("status"), warning}, {KEY, QStringLiteral("_21_dx_a")}});
    }
    return Outcome::silent();
}

// The same fallback claim_memo uses for the line's code, so the modifiers and the code of one line
// are judged on the same day.
QDate line_date_or_today(const CheckContext& c) { return c.memo->from[c.line].value_or(c.now.date()); }

// The error and the warning row share this. Other levels are silent here; codes_not_held gathers
// the Note level into one finding for the claim.
Outcome line_code_status_of(const CheckContext& c, code_sets::Level level) {
    const LineCode& code = c.memo->codes[c.line];
    if (code.kind != LineCode::Procedure || code.verdict.level != level) return Outcome::silent();
    Vars vars = line_vars(c);
    vars.insert(QStringLiteral("status"), code.verdict.message);
    return Outcome::fail(vars);
}
Outcome line_code_status_errors(const ScrubCheck&, const CheckContext& c) {
    return line_code_status_of(c, code_sets::Level::Error);
}
Outcome line_code_status_warnings(const ScrubCheck&, const CheckContext& c) {
    return line_code_status_of(c, code_sets::Level::Warning);
}

// The message shows the code as the release writes it, taken from `diagnosis`, and not as it was
// typed in box 24D.
Outcome diagnosis_in_procedure_box(const ScrubCheck&, const CheckContext& c) {
    const LineCode& code = c.memo->codes[c.line];
    if (code.kind != LineCode::Diagnosis) return Outcome::silent();
    Vars vars = line_vars(c);
    vars.insert(QStringLiteral("code"), code.diagnosis);
    return Outcome::fail(vars);
}

// The procedure codes of a claim that the program's CPT list does not hold, in one note.
Outcome codes_not_held(const ScrubCheck&, const CheckContext& c) {
    // Gathers over the six lines so that the claim gets one note. A code billed on two lines is
    // listed once, and the caret goes to the line where the first listed code stands.
    QStringList codes;
    QString first_key;
    for (int line = 1; line <= 6; ++line) {
        const LineCode& judged = c.memo->codes[line];
        const QString code = c.value(line_key_of(line, "_24_%1_d_cpt"));
        if (judged.kind != LineCode::Procedure || judged.verdict.level != code_sets::Level::Note || codes.contains(code))
            continue;
        codes << code;
        if (first_key.isEmpty()) first_key = line_key_of(line, "_24_%1_d_cpt");
    }
    if (codes.isEmpty()) return Outcome::silent();
    // Fits the sentence to the number: one code reads "is not in ...; check it", two read "are not
    // in ...; check them".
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

// Box 33b also has an older single field; box 32b has none, so its `combined` is nullptr. The line
// boxes of 24I and 24J are not listed here because their keys depend on the line.
std::vector<TaxonomyBox> taxonomy_boxes() {
    std::vector<TaxonomyBox> boxes = {
        {"_33b_qualifier", "_33b_id", "_33b_taxonomy", QStringLiteral("Box 33b - Billing Provider Taxonomy")},
        {"_32b_qualifier", "_32b_id", nullptr, QStringLiteral("Box 32b - Service Facility Taxonomy")},
    };
    return boxes;
}

// The qualifier and id keys of the six lines, for scrub_keys(). taxonomy_codes builds the same
// names itself, so a renamed key has to change in both places.
const QStringList& taxonomy_line_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (int line = 1; line <= 6; ++line)
            list << QStringLiteral("_24_%1_i_qualifier").arg(line) << QStringLiteral("_24_%1_j_other_id").arg(line);
        return list;
    }();
    return keys;
}

// Goes over boxes 33b and 32b and then the six lines, with one warning for each code whose verdict
// is not Valid.
Outcome taxonomy_codes(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    auto check = [&](const QString& qualifier, const QString& id, const QString& title, const QString& key) {
        // The id is a taxonomy code only under the qualifier ZZ. Under another qualifier it is
        // some other number, and judging it by the taxonomy list would give false warnings.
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
            // Blanks are removed first, so "ZZ 207Q00000X" and "ZZ207Q00000X" split alike into
            // "ZZ" and "207Q00000X". This field is looked at only if both newer boxes are empty,
            // so the newer entry wins.
            const QString combined = c.value(QLatin1String(box.combined)).remove(QLatin1Char(' '));
            if (combined.startsWith(QLatin1String("ZZ"), Qt::CaseInsensitive)) {
                qualifier = combined.left(2);
                id = combined.mid(2);
            } else if (taxonomy::looks_like_taxonomy(combined)) {
                // A code typed without its qualifier is judged as if ZZ stood in front. A text
                // that is neither leaves the qualifier empty, and the check above then passes over
                // it.
                qualifier = QStringLiteral("ZZ");
                id = combined;
            }
            // The finding has to point to the field the text stands in, since the newer boxes are
            // empty.
            key = QLatin1String(box.combined);
        }
        check(qualifier, id, box.title, key);
    }
    // The lines are gone through whether or not they have a procedure code, because this is a
    // claim-scope check.
    for (int line = 1; line <= 6; ++line)
        check(c.value(QStringLiteral("_24_%1_i_qualifier").arg(line)), c.value(QStringLiteral("_24_%1_j_other_id").arg(line)),
              QStringLiteral("Box 24J Line %1 - Rendering Provider Taxonomy").arg(line),
              QStringLiteral("_24_%1_j_other_id").arg(line));
    return outcome;
}

// The keys the code-status checks read besides those of the check table.
QStringList code_status_keys() {
    // The row of taxonomy_codes has no keys of its own. Without this list scrub_values would not
    // fetch the boxes and the check would find nothing to judge.
    QStringList keys;
    for (const TaxonomyBox& box : taxonomy_boxes()) {
        keys << QLatin1String(box.qualifier) << QLatin1String(box.id);
        if (box.combined) keys << QLatin1String(box.combined);
    }
    keys << taxonomy_line_keys();
    return keys;
}

// Each pointer letter names a box 21 line that holds a diagnosis.
Outcome line_pointer_targets(const ScrubCheck&, const CheckContext& c) {
    // Reads the pointer character by character, so "AB", "A,B" and "a b" mean the same. An empty
    // pointer gives no finding here; check 9c warns about it.
    Outcome outcome;
    QString pointer = c.value(c.line_key("_24_%1_e_dx_pointer")).toUpper();
    QStringList seen;
    for (QChar ch : pointer) {
        if (ch.isSpace() || ch == QLatin1Char(',')) continue;
        QString letter(ch);
        // A letter typed twice is reported once: "CC" with an empty box 21C gives one finding.
        if (seen.contains(letter)) continue;
        seen << letter;
        // The subtraction is done in int, so characters before 'A' come out negative: '1' gives
        // -16 and 'M' gives 12. Both fall outside 0 to 11 and must not reach
        // diagnosis_keys().at().
        int index = ch.unicode() - 'A';
        bool filled = index >= 0 && index < 12 && c.present(diagnosis_keys().at(index));
        if (filled) continue;
        Vars vars = line_vars(c, "_24_%1_e_dx_pointer");
        vars.insert(QStringLiteral("letter"), letter);
        // Tells the two mistakes apart: "C" with an empty box names Box 21C, while "1" or "M" is
        // told which letters exist.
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
    if (date && *date > c.now.date()) return Outcome::fail(line_vars(c, "_24_%1_a_dos_from"));
    return Outcome::silent();
}

Outcome line_to_not_before_from(const ScrubCheck&, const CheckContext& c) {
    QString from_text = c.value(c.line_key("_24_%1_a_dos_from")), to_text = c.value(c.line_key("_24_%1_a_dos_to"));
    std::optional<QDate> from = read_service_date(from_text), to = read_service_date(to_text);
    // Equal dates are fine, as for a service of one day. If either date is missing or does not
    // read there is nothing to compare, and other checks report that.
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

// Compares whole texts, so the leading zero counts: "2" does not match an entry "02".
bool pos_assigned(const QString& pos) {
    for (const CodeDescription& entry : CMS1500KnowledgeBase::PLACE_OF_SERVICE())
        if (entry.code == pos) return true;
    return false;
}

Outcome line_pos_known(const ScrubCheck&, const CheckContext& c) {
    QString pos = c.value(c.line_key("_24_%1_b_pos"));
    if (pos.isEmpty() || pos_assigned(pos)) return Outcome::silent();
    Vars vars = line_vars(c, "_24_%1_b_pos");
    vars.insert(QStringLiteral("pos"), pos);
    return Outcome::fail(vars);
}

// Whole units, or a fraction of up to three decimals (1.5 hours of anaesthesia), above 0.
bool units_readable(const QString& units) {
    // "1.5" has its point at 1, one digit before it and one after it. ".5" passes because digits
    // after the point are enough, while "2." and "1.2345" fail on the number of decimals and an
    // empty text fails for having no digit.
    const int point = units.indexOf(QLatin1Char('.'));
    const int whole = point < 0 ? units.size() : point, decimals = point < 0 ? 0 : units.size() - point - 1;
    if ((point >= 0 && (decimals < 1 || decimals > 3)) || (point < 0 && whole == 0)) return false;
    for (int i = 0; i < units.size(); ++i)
        if (i != point && (units[i] < QLatin1Char('0') || units[i] > QLatin1Char('9'))) return false;
    // The shape admits "0" and "0.000", which this last test refuses.
    return units.toDouble() > 0;
}

Outcome line_units(const ScrubCheck&, const CheckContext& c) {
    QString units = c.value(c.line_key("box24g_%1_units"));
    Vars vars = line_vars(c, "box24g_%1_units");
    // Missing and unreadable units are one check with two texts; the row's message puts {problem}
    // in front of "for CPT {cpt}".
    if (units.isEmpty()) {
        vars.insert(QStringLiteral("problem"), QStringLiteral("Units are missing"));
        return Outcome::fail(vars);
    }
    if (units_readable(units)) return Outcome::silent();
    vars.insert(QStringLiteral("problem"),
                QStringLiteral("Units \"%1\" are not a number above 0 with at most three decimals").arg(units));
    return Outcome::fail(vars);
}

// Lines without a code are skipped by the service-line checks, so for a claim with no code at all
// this is the check that says so.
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
    // Keeps to the malformed case: an empty NPI is already check 11's error, and one of ten digits
    // with a wrong check digit is check 19's.
    if (npi.isEmpty() || looks_like_npi(npi)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("billing_npi"), npi}});
}

Outcome service_date_not_future(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> date = read_service_date(c.value(QStringLiteral("_24_1_a_dos_from")));
    if (date && *date > c.now.date()) return Outcome::fail();
    return Outcome::silent();
}

// Whole cents of a money text; absent when it is not an amount.
std::optional<qint64> cents_of(const QString& text) {
    // Money is compared in whole cents so that sums such as 0.10 + 0.20 come out exact.
    std::optional<Money> amount = Money::parse(text);
    if (!amount) return std::nullopt;
    return amount->cents();
}

QString dollars(qint64 cents) { return Money::from_cents(cents).format(); }

// With charges of 125.00 and 45.50 the sum is 12500 + 4550 = 17050 cents, so a total of "170.5"
// agrees with it, because the amounts are compared and not the texts.
Outcome total_matches_lines(const ScrubCheck&, const CheckContext& c) {
    QString total_text = c.value(QStringLiteral("_28_total_charges"));
    if (total_text.isEmpty()) return Outcome::silent();  // check 15's warning
    // A total that does not read leaves this absent. The comparison below then fails, and the
    // message quotes the text as typed.
    std::optional<qint64> total = cents_of(total_text);
    qint64 sum = 0;
    bool any_line = false;
    for (int line = 1; line <= 6; ++line) {
        // A line without a code takes no part in the scrub.
        if (!c.present(QStringLiteral("_24_%1_d_cpt").arg(line))) continue;
        // A missing or unreadable line charge is a finding of its own and leaves no sum to compare.
        std::optional<qint64> cents = cents_of(c.value(QStringLiteral("_24_%1_f_charges").arg(line)));
        // Comparing with a partial sum would report a false difference, so one missing charge on a
        // coded line silences the whole check.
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

// Serves npi_check_digits and scrub_keys() alike, so a box added here is both fetched and checked.
const std::vector<LabelledBox>& npi_boxes() {
    static const std::vector<LabelledBox> all = [] {
    std::vector<LabelledBox> boxes;
    boxes.push_back({QStringLiteral("_17b_npi"), QStringLiteral("Box 17b - Referring Provider NPI")});
    for (int line = 1; line <= 6; ++line)
        boxes.push_back({QStringLiteral("_24_%1_j_rendering_npi").arg(line),
                         QStringLiteral("Box 24J Line %1 - Rendering Provider NPI").arg(line)});
    boxes.push_back({QStringLiteral("_32a_npi"), QStringLiteral("Box 32a - Service Facility NPI")});
    boxes.push_back({QStringLiteral("_33a_billing_npi"), QStringLiteral("Box 33a - Billing Provider NPI")});
    return boxes;
    }();
    return all;
}

Outcome npi_check_digits(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const LabelledBox& box : npi_boxes()) {
        QString npi = c.value(box.key);
        // npi_check_digit_ok is false for a wrong length as well, which is why the length is asked
        // again below to choose the wording.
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

// Any non-empty value counts as ticked. A group's keys text is split by its address in split_keys
// and also goes into scrub_keys(), so a new group needs just its row here.
const ChoiceGroup CHOICE_GROUPS[] = {
    {"Box 1 - Insurance Type", "_1_medicare _1_medicaid _1_tricare _1_champva _1_group_health _1_feca _1_other"},
    {"Box 3 - Patient Sex", "_3_patient_sex_m _3_patient_sex_f"},
    {"Box 6 - Patient Relationship to Insured", "_6_self _6_spouse _6_child _6_other"},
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
        for (const QString& key : split_keys(group.keys))
            if (c.present(key)) ticked << key;
        // None ticked is no finding here; the boxes that must have a tick have checks of their
        // own, such as 3 and 7.
        if (ticked.size() < 2) continue;
        // The caret goes to the first ticked box in the order of the row, not in the order the
        // user ticked them.
        outcome.failures.push_back({{QStringLiteral("box"), QString::fromLatin1(group.title)},
                                    {QStringLiteral("count"), QString::number(ticked.size())},
                                    {KEY, ticked.first()}});
    }
    return outcome;
}

// Every date of the form: key, title.
const std::vector<LabelledBox>& date_boxes() {
    // Also feeds scrub_keys(), so a date added here is fetched as well as checked.
    static const std::vector<LabelledBox> all = [] {
    std::vector<LabelledBox> boxes = {
        {QStringLiteral("_3_patient_dob"), QStringLiteral("Box 3 - Patient Date of Birth")},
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
    }();
    return all;
}

Outcome dates_are_real(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const LabelledBox& box : date_boxes()) {
        QString text = c.value(box.key);
        // The calendar writes the parts apart ("03   24   1961"); read them as MM/DD/YYYY.
        if (text.isEmpty() || date_of(c.values, box.key)) continue;
        outcome.failures.push_back({{QStringLiteral("box"), box.title}, {QStringLiteral("date"), text}, {KEY, box.key}});
    }
    return outcome;
}

// ---- The payers' edits: dates, codes, age and sex, money, identifiers, required boxes, formats ----

QString us_date(const QDate& date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }

std::optional<QDate> date_in(const CheckContext& c, const QString& key) { return date_of(c.values, key); }

// Tells whether a line takes part in the scrub, for claim-scope checks that go through the lines
// themselves. The service-line checks get the same test from validate_claim_data.
bool line_coded(const CheckContext& c, int line) { return c.present(line_key_of(line, "_24_%1_d_cpt")); }

// The modifiers of a line in box order; a box may hold several ("25 59").
std::vector<ModifierAt> modifiers_of(const ScrubValues& values, int line) {
    // The box order sets the order of the result, and with it which of two equal modifiers counts
    // as the repeated one.
    static const char* const boxes[] = {"box24d_%1_modifier_a", "box24d_%1_modifier_b", "box24d_%1_modifier_c",
                                        "box24d_%1_modifier_d"};
    std::vector<ModifierAt> modifiers;
    for (const char* box : boxes) {
        const QString& key = line_key_of(line, box);
        const QString text = values.value(key);
        QString current;
        // The blank added at the end closes the last modifier, which would otherwise be lost.
        // "25-59, rt" in one box gives 25, 59 and RT, each with that box's key; two separators in
        // a row add nothing, because an empty piece is dropped.
        for (QChar ch : text + QLatin1Char(' ')) {
            if (ch.isSpace() || ch == QLatin1Char(',') || ch == QLatin1Char(';') || ch == QLatin1Char('/') ||
                ch == QLatin1Char('-')) {
                if (!current.isEmpty()) modifiers.push_back({current.toUpper(), key});
                current.clear();
            } else {
                current += ch;
            }
        }
    }
    return modifiers;
}

// The lines are read before the diagnoses because the dates of service decide which releases the
// diagnoses are judged by.
ClaimMemo claim_memo(const ScrubValues& values, const QDateTime& now) {
    ClaimMemo memo;
    const QDate today = now.date();
    QSet<int> fiscal_years;
    // One verdict per code and date of service, however many lines bill it.
    QHash<QString, LineCode> judged;
    for (int line = 1; line <= 6; ++line) {
        memo.from[line] = date_of(values, line_key_of(line, "_24_%1_a_dos_from"));
        memo.to[line] = date_of(values, line_key_of(line, "_24_%1_a_dos_to"));
        memo.modifiers[line] = modifiers_of(values, line);
        const QString code = values.value(line_key_of(line, "_24_%1_d_cpt"));
        // Dates and modifiers are read for each line, but one without a code goes no further: its
        // date counts neither as the first service nor for the diagnosis dates.
        if (code.isEmpty()) continue;
        const std::optional<QDate>& from = memo.from[line];
        if (from && (!memo.first_service || *from < *memo.first_service)) memo.first_service = from;
        // Lines of 09/30/2025 and 10/01/2025 fall in two fiscal years and give two dates; lines of
        // 03/01/2026 and 04/01/2026 share one, and the date of the earlier line in the form stands
        // for both.
        if (from && !fiscal_years.contains(code_set_files::fiscal_year_of(*from))) {
            fiscal_years.insert(code_set_files::fiscal_year_of(*from));
            memo.diagnosis_dates.push_back(*from);
        }
        const QDate date = from.value_or(today);
        // The date is part of the id because the verdict depends on it: the same code on two days
        // is judged twice, while on one day it is looked up once.
        const QString id = code + QLatin1Char('|') + QString::number(date.toJulianDay());
        auto it = judged.constFind(id);
        memo.codes[line] = it != judged.constEnd() ? *it : *judged.insert(id, judge_line_code(code, date));
    }
    // Guarantees at least one date, which front() below needs, and lets diagnoses be judged on a
    // claim that has no readable date yet.
    if (memo.diagnosis_dates.empty()) memo.diagnosis_dates.push_back(today);
    for (int i = 0; i < 12; ++i) {
        const QString dx = values.value(diagnosis_keys().at(i));
        if (dx.isEmpty()) continue;
        DiagnosisCode& code = memo.diagnoses[i];
        // Whether an entry is in the wrong box is asked for the first date alone; it is a question
        // of the kind of code, not of the year.
        code.procedure = is_procedure_code(dx, memo.diagnosis_dates.front());
        // A malformed code is the shape check's finding.
        if (code.procedure || !looks_like_icd10(dx)) continue;
        // One verdict per diagnosis date, in the order the dates were found. diagnosis_status_of
        // depends on that order to report the first.
        for (const QDate& date : memo.diagnosis_dates) code.verdicts.push_back(code_sets::diagnosis_verdict(dx, date));
    }
    memo.birth = date_of(values, QStringLiteral("_3_patient_dob"));
    return memo;
}

// The earliest From date of the lines with a code: the claim's date checks compare with it.
std::optional<QDate> first_service_date(const CheckContext& c) { return c.memo->first_service; }

// Whole years from the birth date to the first date of service (today when there is none).
std::optional<int> age_at_service(const CheckContext& c) {
    std::optional<QDate> dob = c.memo->birth;
    if (!dob) return std::nullopt;
    QDate on = first_service_date(c).value_or(c.now.date());
    // A birth date after the service gives no age and not a negative one, so the age checks stay
    // quiet while checks 22 or 23 report the date.
    if (*dob > on) return std::nullopt;
    int years = on.year() - dob->year();
    // Takes a year off before the birthday: born 10/15/1960 and served on 03/02/2026 gives 66,
    // less one, so 65.
    if (on.month() < dob->month() || (on.month() == dob->month() && on.day() < dob->day())) --years;
    return years;
}

// A birth on the day of service is accepted, as for a newborn.
Outcome birth_after_service(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> dob = c.memo->birth, service = first_service_date(c);
    // A birth date in the future is the next check's finding.
    if (!dob || !service || *dob <= *service || *dob > c.now.date()) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("dob"), us_date(*dob)}, {QStringLiteral("service"), us_date(*service)}});
}

Outcome birth_in_future(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> dob = c.memo->birth;
    if (!dob || *dob <= c.now.date()) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("dob"), us_date(*dob)}});
}

// A birth date exactly 120 years before the service still passes; one day earlier is reported.
// Without a readable date of service, today is used.
Outcome birth_too_long_ago(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> dob = c.memo->birth;
    QDate on = first_service_date(c).value_or(c.now.date());
    if (!dob || dob->addYears(120) >= on) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("dob"), us_date(*dob)}});
}

// The check's box (its first key) holds a date after the first date of service.
Outcome date_after_service(const ScrubCheck& check, const CheckContext& c) {
    std::optional<QDate> date = date_in(c, keys_of(check).value(0)), service = first_service_date(c);
    if (!date || !service || *date <= *service) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("date"), us_date(*date)}, {QStringLiteral("service"), us_date(*service)}});
}

// Reads the memo, which holds To dates in both the typed and the calendar's spacing. The limit is
// today and not the From date, which check 9j compares with.
Outcome line_to_not_future(const ScrubCheck&, const CheckContext& c) {
    const std::optional<QDate>& to = c.memo->to[c.line];
    if (!to || *to <= c.now.date()) return Outcome::silent();
    return Outcome::fail(line_vars(c, "_24_%1_a_dos_to"));
}

// How old a line's service is for timely filing: counted from its last day (the To date when later than From).
struct FilingAge {
    QDate last;
    qint64 days = 0;
    int limit = 365;
};
std::optional<FilingAge> filing_age(const CheckContext& c) {
    const std::optional<QDate>&from = c.memo->from[c.line], &to = c.memo->to[c.line];
    // A To date that is missing, or not later than From, is ignored, so a mistyped To date cannot
    // make the service look older. Without a From date there is no age at all.
    std::optional<QDate> last = to && from && *to > *from ? to : from;
    if (!last) return std::nullopt;
    // A service dated in the future gives a negative number of days, which is neither past the
    // limit nor near it, so both filing checks stay silent for it.
    return FilingAge{*last, last->daysTo(c.now.date()), c.scrub ? c.scrub->timely_filing_days : 365};
}

// Both filing checks use these values, though only the warning's text shows the deadline: the last
// day plus the limit, so 01/10/2026 with a limit of 90 days ends on 04/10/2026.
Outcome filing_failure(const CheckContext& c, const FilingAge& age) {
    Vars vars = line_vars(c, "_24_%1_a_dos_from");
    vars.insert(QStringLiteral("date"), us_date(age.last));
    vars.insert(QStringLiteral("days"), QString::number(age.days));
    vars.insert(QStringLiteral("limit"), QString::number(age.limit));
    vars.insert(QStringLiteral("deadline"), us_date(age.last.addDays(age.limit)));
    return Outcome::fail(vars);
}

Outcome past_filing_limit(const ScrubCheck&, const CheckContext& c) {
    std::optional<FilingAge> age = filing_age(c);
    // The day of the limit itself is still in time: with 365 days, an age of 365 is a warning and
    // 366 an error.
    return age && age->days > age->limit ? filing_failure(c, *age) : Outcome::silent();
}

// From 80 % of the limit on, the biller is told how long is left.
Outcome near_filing_limit(const ScrubCheck&, const CheckContext& c) {
    std::optional<FilingAge> age = filing_age(c);
    // Compares days * 5 with limit * 4 to keep to whole numbers: a limit of 365 gives 1460, so the
    // warning starts at 292 days, and a limit of 90 starts it at 72. Ages past the limit are
    // excluded, so a line gets the error or the warning but not both.
    return age && age->days <= age->limit && age->days * 5 >= qint64(age->limit) * 4 ? filing_failure(c, *age)
                                                                                         : Outcome::silent();
}

const std::vector<ModifierAt>& line_modifiers(const CheckContext& c) { return c.memo->modifiers[c.line]; }

// modifiers_of stores modifiers in capitals, so `code` must be given in capitals to be found.
bool has_modifier(const CheckContext& c, const QString& code) {
    for (const ModifierAt& m : line_modifiers(c))
        if (m.code == code) return true;
    return false;
}

// A modifier's finding points to the box it stands in.
Vars modifier_vars(const CheckContext& c, const ModifierAt& modifier) {
    Vars vars = line_vars(c, "box24d_%1_modifier_a");
    vars.insert(QStringLiteral("mod"), modifier.code);
    // Replaces the key line_vars put in: a modifier may stand in box b, c or d, and the caret
    // should go where it was typed.
    vars.insert(KEY, modifier.key);
    return vars;
}

// Every modifier of the line, judged by the code sets on the line's date of service.
Outcome modifiers_known(const ScrubCheck&, const CheckContext& c) {
    // Other levels than Error are passed over, so a modifier that is merely in doubt does not
    // block the claim.
    Outcome outcome;
    QStringList reported;
    const QDate date = line_date_or_today(c);
    for (const ModifierAt& m : line_modifiers(c)) {
        // A bad modifier entered twice gives one finding here; the repetition itself is check
        // 64f's.
        if (reported.contains(m.code)) continue;
        const code_sets::Verdict verdict = code_sets::modifier_verdict(m.code, date);
        if (verdict.level != code_sets::Level::Error) continue;
        reported << m.code;
        Vars vars = modifier_vars(c, m);
        vars.insert(QStringLiteral("status"), verdict.message);
        // An unknown modifier and one that is out of date need different advice, so the suggestion
        // is a {advice} place in the row and is chosen here.
        vars.insert(QStringLiteral("advice"), verdict.status.kind == CodeStatusKind::NotInCodeSet
                                                  ? QStringLiteral("Enter a CPT or HCPCS modifier such as 25, 59 or RT.")
                                                  : QStringLiteral("Enter a modifier that is valid on the date of service."));
        outcome.failures.push_back(vars);
    }
    return outcome;
}

Outcome modifiers_at_most_four(const ScrubCheck&, const CheckContext& c) {
    // Counts the modifiers and not the boxes: "25 59" in the first box with the other three filled
    // makes five. Repeated ones count too.
    int count = int(line_modifiers(c).size());
    if (count <= 4) return Outcome::silent();
    Vars vars = line_vars(c, "box24d_%1_modifier_a");
    vars.insert(QStringLiteral("count"), QString::number(count));
    return Outcome::fail(vars);
}

Outcome modifiers_not_repeated(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    QStringList seen, reported;
    for (const ModifierAt& m : line_modifiers(c)) {
        // `seen` finds the second occurrence and `reported` silences the third, so "25 25 25"
        // gives one finding, pointing to the box of the second.
        if (seen.contains(m.code) && !reported.contains(m.code)) {
            reported << m.code;
            outcome.failures.push_back(modifier_vars(c, m));
        }
        seen << m.code;
    }
    return outcome;
}

// Two modifiers that say the same thing in two ways may not stand on one line.
Outcome modifier_pair(const CheckContext& c, const QString& first, const QStringList& others) {
    if (!has_modifier(c, first)) return Outcome::silent();
    for (const ModifierAt& m : line_modifiers(c))
        if (others.contains(m.code)) return Outcome::fail(modifier_vars(c, m));
    return Outcome::silent();
}
Outcome modifier_59_with_x(const ScrubCheck&, const CheckContext& c) {
    return modifier_pair(c, QStringLiteral("59"), {QStringLiteral("XE"), QStringLiteral("XS"), QStringLiteral("XP"), QStringLiteral("XU")});
}
Outcome modifier_26_with_tc(const ScrubCheck&, const CheckContext& c) {
    return modifier_pair(c, QStringLiteral("26"), {QStringLiteral("TC")});
}

// Visit codes are billed once per visit.
Outcome visit_units(const ScrubCheck&, const CheckContext& c) {
    QString code = c.value(c.line_key("_24_%1_d_cpt"));
    bool ok = false;
    // toInt is tried only on five characters and fails on a letter, so "J1100" and "9921F" leave
    // `ok` false and are not visit codes here.
    int number = code.size() == 5 ? code.toInt(&ok) : 0;
    QString units = c.value(c.line_key("box24g_%1_units"));
    // Units that are no number are the units check's finding.
    if (!ok || number < 99202 || number > 99499 || !units_readable(units) || units.toDouble() <= 1) return Outcome::silent();
    Vars vars = line_vars(c, "box24g_%1_units");
    vars.insert(QStringLiteral("units"), c.value(c.line_key("box24g_%1_units")));
    return Outcome::fail(vars);
}

enum class DiagnosisGroup { Pregnancy, MaleGenital, FemaleGenital, Newborn };
// `first` and `last` are beginnings of codes without a point, in capitals, and in_group compares
// them as texts; a range therefore needs both ends in the same length.
struct DiagnosisRange {
    DiagnosisGroup group;
    const char* first;
    const char* last;
};
// The rows come from the included list, which has to hold initialisers in the order group, first,
// last.
const DiagnosisRange DIAGNOSIS_GROUPS[] = {
#include "billing/diagnosis_groups.inc"
};

// Cuts the code to the length of the range's start and compares texts. For a row from C50 to C59,
// "C53.9" becomes "C539", then "C53", and falls inside.
bool in_group(const QString& dx, DiagnosisGroup group) {
    QString code = cleaned_diagnosis(dx).toUpper();
    for (const DiagnosisRange& range : DIAGNOSIS_GROUPS) {
        if (range.group != group) continue;
        QString first = QString::fromLatin1(range.first), head = code.left(first.size());
        // The length test keeps out a code shorter than the range's start, which names no code of
        // the range for certain.
        if (head.size() == first.size() && head >= first && head <= QLatin1String(range.last)) return true;
    }
    return false;
}

enum class Sex { Unknown, Male, Female };
// An Unknown result makes the checks that ask for Male or for Female stay quiet, so a claim with
// both boxes ticked draws no conclusions about its diagnoses.
Sex patient_sex(const CheckContext& c) {
    bool male = c.present(QStringLiteral("_3_patient_sex_m")), female = c.present(QStringLiteral("_3_patient_sex_f"));
    if (male == female) return Sex::Unknown;  // neither or both: those are other checks' findings
    return male ? Sex::Male : Sex::Female;
}

// The diagnoses of a group for which `applies` holds, each as a failure.
template <typename Applies>
Outcome diagnoses_of(const CheckContext& c, DiagnosisGroup group, Applies applies) {
    Outcome outcome;
    for (const QString& key : diagnosis_keys()) {
        QString dx = c.value(key);
        if (dx.isEmpty() || !looks_like_icd10(dx) || !in_group(dx, group)) continue;
        Vars vars{{QStringLiteral("dx"), dx}, {QStringLiteral("letter"), key.right(1).toUpper()}, {KEY, key}};
        if (applies(vars)) outcome.failures.push_back(vars);
    }
    return outcome;
}

// The sex is the same for the whole claim, so it is worked out once and the function passed along
// merely returns it.
Outcome pregnancy_on_male(const ScrubCheck&, const CheckContext& c) {
    bool male = patient_sex(c) == Sex::Male;
    return diagnoses_of(c, DiagnosisGroup::Pregnancy, [male](Vars&) { return male; });
}
Outcome pregnancy_at_unlikely_age(const ScrubCheck&, const CheckContext& c) {
    std::optional<int> age = age_at_service(c);
    // Ages from 9 to 64 are accepted, both ends included. Patients marked male are left to check
    // 58, so the same code does not draw two findings, and without a known age nothing is
    // unlikely.
    bool unlikely = age && (*age < 9 || *age > 64) && patient_sex(c) != Sex::Male;
    return diagnoses_of(c, DiagnosisGroup::Pregnancy, [&](Vars& vars) {
        // The row's message needs {age}; when the age is unknown the finding is dropped, so the
        // missing value does not show.
        if (age) vars.insert(QStringLiteral("age"), QString::number(*age));
        return unlikely;
    });
}
Outcome male_code_on_female(const ScrubCheck&, const CheckContext& c) {
    bool female = patient_sex(c) == Sex::Female;
    return diagnoses_of(c, DiagnosisGroup::MaleGenital, [female](Vars&) { return female; });
}
Outcome female_code_on_male(const ScrubCheck&, const CheckContext& c) {
    bool male = patient_sex(c) == Sex::Male;
    return diagnoses_of(c, DiagnosisGroup::FemaleGenital, [male](Vars&) { return male; });
}
Outcome newborn_code_past_one_year(const ScrubCheck&, const CheckContext& c) {
    std::optional<QDate> dob = c.memo->birth;
    QDate on = first_service_date(c).value_or(c.now.date());
    // The first birthday still counts as within the year: born on 03/10/2025, a service on
    // 03/10/2026 passes and one on 03/11/2026 is reported. Without a service date, today is used.
    bool older = dob && on > dob->addYears(1);
    return diagnoses_of(c, DiagnosisGroup::Newborn, [older](Vars&) { return older; });
}

// What is wrong with a money text as typed: empty when it is an amount of at most two decimals.
QString money_text_problem(const QString& text) {
    // Asks the money reader first, so the decimals are counted only in a text that is an amount.
    if (!Money::parse(text)) return QStringLiteral("is not an amount");
    const QString amount = text.trimmed();
    const int point = amount.lastIndexOf(QLatin1Char('.'));
    if (point < 0) return QString();
    int decimals = 0;
    while (point + 1 + decimals < amount.size() && amount[point + 1 + decimals].isDigit()) ++decimals;
    // Only a plain fraction counts: "1.2e3" is an amount the reader takes as it is.
    if (point + 1 + decimals == amount.size() && decimals > 2) return QStringLiteral("has more than two decimals");
    return QString();
}

Outcome line_charge_readable(const ScrubCheck&, const CheckContext& c) {
    QString text = c.value(c.line_key("_24_%1_f_charges"));
    // An empty charge is check 9b's finding, so it is not also called unreadable.
    QString problem = text.isEmpty() ? QString() : money_text_problem(text);
    if (problem.isEmpty()) return Outcome::silent();
    Vars vars = line_vars(c, "_24_%1_f_charges");
    vars.insert(QStringLiteral("amount"), text);
    vars.insert(QStringLiteral("problem"), problem);
    return Outcome::fail(vars);
}

Outcome line_charge_above_zero(const ScrubCheck&, const CheckContext& c) {
    std::optional<Money> charge = Money::parse(c.value(c.line_key("_24_%1_f_charges")));
    // A charge that does not read is left to check 64j; this one takes zero and negative amounts.
    if (!charge || charge->is_positive()) return Outcome::silent();
    Vars vars = line_vars(c, "_24_%1_f_charges");
    vars.insert(QStringLiteral("amount"), charge->format());
    return Outcome::fail(vars);
}

// A charge on a line without a code would be billed for nothing.
Outcome charge_without_code(const ScrubCheck&, const CheckContext& c) {
    // Has to be a claim-scope check: the service-line checks skip a line without a code, which is
    // exactly the line looked for here.
    Outcome outcome;
    for (int line = 1; line <= 6; ++line) {
        QString charge = c.value(line_key_of(line, "_24_%1_f_charges"));
        if (line_coded(c, line) || charge.isEmpty()) continue;
        std::optional<Money> amount = Money::parse(charge);
        // Zero is let pass, as "0.00" on an unused line bills nothing. A text that is no amount is
        // still reported, quoted as typed.
        if (amount && amount->is_zero()) continue;
        // The caret goes to box 24D, where the code is missing, and not to the charge that drew
        // attention to it.
        outcome.failures.push_back({{QStringLiteral("line"), QString::number(line)},
                                    {QStringLiteral("amount"), amount ? amount->format() : charge},
                                    {KEY, line_key_of(line, "_24_%1_d_cpt")}});
    }
    return outcome;
}

// The check's box (its first key) holds an amount as typed with a problem.
Outcome amount_readable(const ScrubCheck& check, const CheckContext& c) {
    QString text = c.value(keys_of(check).value(0));
    QString problem = text.isEmpty() ? QString() : money_text_problem(text);
    if (problem.isEmpty()) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("amount"), text}, {QStringLiteral("problem"), problem}});
}

Outcome paid_within_total(const ScrubCheck&, const CheckContext& c) {
    std::optional<Money> paid = Money::parse(c.value(QStringLiteral("_29_amount_paid")));
    std::optional<Money> total = Money::parse(c.value(QStringLiteral("_28_total_charges")));
    // A negative payment fails with or without a total; a positive one needs a readable total to
    // be compared with. So the "$0.00" put in for a missing total appears only in the finding
    // about a negative payment.
    if (!paid || (!paid->is_negative() && (!total || *paid <= *total))) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("paid"), paid->format()}, {QStringLiteral("total"), total ? total->format() : QStringLiteral("$0.00")}});
}

// Keeps the digits and drops the rest, so numbers typed with different separators can be counted
// alike; whether the rest was allowed is a question for only_digits_and_separators.
QString digits_of(const QString& text) {
    QString digits;
    for (QChar ch : text)
        if (ch.isDigit()) digits += ch;
    return digits;
}

bool all_digits(const QString& text) {
    for (QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
    // An empty text does not count as digits, so callers need no test of their own.
    return !text.isEmpty();
}

// Digits with the usual separators and nothing else.
bool only_digits_and_separators(const QString& text) {
    for (QChar ch : text)
        if (!(ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) && !QStringLiteral(" ()./-").contains(ch)) return false;
    return true;
}

Outcome tax_id_nine_digits(const ScrubCheck&, const CheckContext& c) {
    QString tax = c.value(QStringLiteral("_25_tax_id"));
    // Both tests are needed: "12-3456789" has nine digits and a usual separator, while
    // "12-3456789X" also has nine digits and fails on the letter.
    if (tax.isEmpty() || (only_digits_and_separators(tax) && digits_of(tax).size() == 9)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("tax"), tax}});
}

// Without a tax ID there is no kind to name, so the missing number is left to check 31.
Outcome tax_id_kind_ticked(const ScrubCheck&, const CheckContext& c) {
    if (c.value(QStringLiteral("_25_tax_id")).isEmpty() || c.present(QStringLiteral("_25_ssn")) || c.present(QStringLiteral("_25_ein")))
        return Outcome::silent();
    return Outcome::fail();
}

// Lines 2 to 6 without the rendering NPI that line 1 has (line 1 has its own check).
Outcome line_rendering_npi(const ScrubCheck&, const CheckContext& c) {
    if (c.line == 1 || !c.present(QStringLiteral("_24_1_j_rendering_npi"))) return Outcome::silent();
    return line_has(c, "_24_%1_j_rendering_npi");
}

Outcome medicare_id_is_mbi(const ScrubCheck&, const CheckContext& c) {
    QString id = c.value(QStringLiteral("_1a_insured_id"));
    // The shape is asked for only with the Medicare box ticked, because other payers number their
    // members in ways of their own.
    if (!c.present(QStringLiteral("_1_medicare")) || id.isEmpty() || looks_like_mbi(id)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("id"), id}});
}

Outcome resubmission_code_known(const ScrubCheck&, const CheckContext& c) {
    QString code = c.value(QStringLiteral("_22_resubmission_code"));
    // An empty box is a first claim and as good as 1, so it is no finding.
    if (code.isEmpty() || code == QLatin1String("1") || code == QLatin1String("7") || code == QLatin1String("8"))
        return Outcome::silent();
    return Outcome::fail({{QStringLiteral("code"), code}});
}

Outcome resubmission_has_original(const ScrubCheck&, const CheckContext& c) {
    QString code = c.value(QStringLiteral("_22_resubmission_code"));
    // Only the codes 7 and 8 refer to a claim the payer already has; another or an empty code asks
    // for no original number here.
    if ((code != QLatin1String("7") && code != QLatin1String("8")) || c.present(QStringLiteral("_22_original_ref")))
        return Outcome::silent();
    return Outcome::fail({{QStringLiteral("code"), code}});
}

// "MIAMI FL 33101" or "MIAMI, FL 33101-1234": the third line of boxes 32 and 33.
struct CityLine {
    QString city, state, zip;
};
std::optional<CityLine> read_city_line(const QString& text) {
    // The city takes as many words as it can, followed by two letters and a last block: "ST.
    // LOUIS, MO 63101" gives "ST. LOUIS", "MO" and "63101". The last block is kept loose on
    // purpose, so "3310A" still reads as a line and check 47 can name the faulty ZIP.
    static const QRegularExpression line(QRegularExpression::anchoredPattern(
        QStringLiteral("\\s*(.*[^\\s,])\\s*,?\\s+([A-Za-z]{2})\\.?\\s+([0-9A-Za-z-]+)\\s*")));
    QRegularExpressionMatch m = line.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return CityLine{m.captured(1), m.captured(2), m.captured(3)};
}

// Rows 42 and 44 use this for boxes 33 and 32. An empty line is not its business: check 41
// requires the line in box 33, and box 32 may be blank.
Outcome city_line_readable(const ScrubCheck& check, const CheckContext& c) {
    QString text = c.value(keys_of(check).value(0));
    if (text.isEmpty() || read_city_line(text)) return Outcome::silent();
    return Outcome::fail({{QStringLiteral("text"), text}});
}

// Box 32 is expected when the facility has an NPI or a service was not in the office.
Outcome facility_when_needed(const ScrubCheck&, const CheckContext& c) {
    // `why` is both the reason shown to the user and the mark that an address is expected. The NPI
    // is looked at first, and the loop over the lines does not run once a reason is found.
    QString why;
    if (c.present(QStringLiteral("_32a_npi"))) why = QStringLiteral("Box 32a holds the facility's NPI");
    for (int line = 1; line <= 6 && why.isEmpty(); ++line) {
        QString pos = c.value(line_key_of(line, "_24_%1_b_pos"));
        // An unassigned code is the place-of-service check's finding.
        if (line_coded(c, line) && pos_assigned(pos) && pos != QLatin1String("11"))
            why = QStringLiteral("line %1 was not in the office (Place of Service %2)").arg(line).arg(pos);
    }
    if (why.isEmpty()) return Outcome::silent();
    // Stops at the first of the three boxes that is empty, so the claim gets one warning and the
    // caret goes where filling in has to start.
    for (const char* key : {"box32_service_facility_name", "_32_facility_address", "_32_facility_city_state_zip"})
        if (!c.present(QString::fromLatin1(key))) return Outcome::fail({{QStringLiteral("why"), why}, {KEY, QString::fromLatin1(key)}});
    return Outcome::silent();
}

// The codes come from the included list and are put in a set once, since several boxes of each
// claim are looked up in it.
const QSet<QString>& usps_states() {
    static const QSet<QString> states = [] {
        static const char* const codes[] = {
#include "billing/usps_states.inc"
        };
        QSet<QString> set;
        for (const char* code : codes) set.insert(QString::fromLatin1(code));
        return set;
    }();
    return states;
}

// An address box (state or ZIP) of the form: its key, or the key of the third line it is read from.
struct AddressPart {
    // With `from_city_line` set, `key` is the box that holds city, state and ZIP together, and the
    // part has to be cut out of it before it is judged.
    const char* box;
    const char* key;
    bool from_city_line;
};
// Boxes 32 and 33 appear here and among the ZIP boxes with the same key: the state and the ZIP are
// judged apart but stand in one box.
const AddressPart STATE_BOXES[] = {
    {"Box 5 - Patient State", "_5_patient_state", false},
    {"Box 7 - Insured's State", "_7_insured_state", false},
    {"Box 10b - Auto Accident State", "_10b_auto_state", false},
    {"Box 32 - Service Facility State", "_32_facility_city_state_zip", true},
    {"Box 33 - Billing Provider State", "_33_billing_city_state_zip", true},
};
const AddressPart ZIP_BOXES[] = {
    {"Box 5 - Patient ZIP Code", "_5_patient_zip", false},
    {"Box 7 - Insured's ZIP Code", "_7_insured_zip", false},
    {"Box 32 - Service Facility ZIP Code", "_32_facility_city_state_zip", true},
    {"Box 33 - Billing Provider ZIP Code", "_33_billing_city_state_zip", true},
};

// One loop for states and ZIP codes: `state` picks the part of a city line, and `bad` judges the
// value.
template <size_t N, typename Bad>
Outcome address_parts(const CheckContext& c, const AddressPart (&parts)[N], bool state, Bad bad) {
    Outcome outcome;
    for (const AddressPart& part : parts) {
        QString value = c.value(QString::fromLatin1(part.key));
        if (part.from_city_line) {
            std::optional<CityLine> line = read_city_line(value);
            // A line that does not read leaves the value empty, and it is then passed over; checks
            // 42 and 44 have already reported the whole line.
            value = !line ? QString() : state ? line->state : line->zip;
        }
        if (value.isEmpty() || !bad(value)) continue;
        outcome.failures.push_back({{QStringLiteral("box"), QString::fromLatin1(part.box)}, {QStringLiteral("value"), value},
                                    {KEY, QString::fromLatin1(part.key)}});
    }
    return outcome;
}

Outcome states_are_usps(const ScrubCheck&, const CheckContext& c) {
    // The list is in capitals, so the value is converted first and "fl" is accepted.
    return address_parts(c, STATE_BOXES, true, [](const QString& state) { return !usps_states().contains(state.toUpper()); });
}

Outcome zips_are_five_or_nine(const ScrubCheck&, const CheckContext& c) {
    // 12345, 123456789 or 12345-6789.
    return address_parts(c, ZIP_BOXES, false, [](const QString& value) {
        QString zip = value;
        // The hyphen is removed only from its proper place: "12345-6789" becomes nine digits,
        // while "1234-56789" keeps its hyphen and fails on the length.
        if (zip.size() == 10 && zip[5] == QLatin1Char('-')) zip.remove(5, 1);
        return (zip.size() != 5 && zip.size() != 9) || !all_digits(zip);
    });
}

// Phone boxes: title, area-code key, number key.
struct PhoneBox {
    const char* box;
    const char* area;
    const char* number;
};
const PhoneBox PHONE_BOXES[] = {
    {"Box 5 - Patient Telephone", "_5_patient_phone_area", "_5_patient_phone"},
    {"Box 7 - Insured's Telephone", "_7_insured_phone_area", "_7_insured_phone"},
    {"Box 33 - Billing Provider Telephone", "_33_billing_phone_area", "_33_billing_phone"},
};

Outcome phones_ten_digits(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const PhoneBox& box : PHONE_BOXES) {
        QString area = c.value(QString::fromLatin1(box.area)), number = c.value(QString::fromLatin1(box.number));
        // Joined so that the number may be spread over both boxes or typed in one: "305" and
        // "555-1234" give ten digits, and so does "(305) 555-1234" alone. Trimming removes the
        // joining blank when one box is empty, so two empty boxes give an empty text.
        QString phone = (area + QLatin1Char(' ') + number).trimmed();
        if (phone.isEmpty() || (only_digits_and_separators(phone) && digits_of(phone).size() == 10)) continue;
        // Points to the area-code box if that holds something, otherwise to the number box.
        outcome.failures.push_back({{QStringLiteral("box"), QString::fromLatin1(box.box)}, {QStringLiteral("phone"), phone},
                                    {KEY, QString::fromLatin1(area.isEmpty() ? box.number : box.area)}});
    }
    return outcome;
}

// Either box is enough here. An incomplete number is then check 48's finding, so a missing area
// code is not reported as a missing telephone.
Outcome billing_phone_present(const ScrubCheck&, const CheckContext& c) {
    return c.present(QStringLiteral("_33_billing_phone")) || c.present(QStringLiteral("_33_billing_phone_area")) ? Outcome::silent()
                                                                                                               : Outcome::fail();
}

// Names of persons only. The names in boxes 32 and 33 are left out, because a practice or facility
// may have digits in its name.
const LabelledBox PERSON_NAMES[] = {
    {QStringLiteral("_2_patient_name"), QStringLiteral("Box 2 - Patient Name")},
    {QStringLiteral("_4_insured_name"), QStringLiteral("Box 4 - Insured's Name")},
    {QStringLiteral("_9_other_insured_name"), QStringLiteral("Box 9 - Other Insured's Name")},
    {QStringLiteral("_17_referring_name"), QStringLiteral("Box 17 - Referring Provider Name")},
};

Outcome names_without_digits(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    for (const LabelledBox& box : PERSON_NAMES) {
        QString name = c.value(box.key);
        // Also true for an empty name, which therefore needs no test of its own.
        if (digits_of(name).isEmpty()) continue;
        outcome.failures.push_back({{QStringLiteral("box"), box.title}, {QStringLiteral("name"), name}, {KEY, box.key}});
    }
    return outcome;
}

// "SAME" where the instructions want the box left blank.
Outcome same_in_box(const ScrubCheck& check, const CheckContext& c) {
    // Compares the whole text without regard to case, so "Same" is found but a name that merely
    // contains the word is not.
    return c.value(keys_of(check).value(0)).compare(QLatin1String("SAME"), Qt::CaseInsensitive) == 0 ? Outcome::fail()
                                                                                                   : Outcome::silent();
}

// The first key (a "yes" box) is ticked and the second is empty.
Outcome ticked_needs(const ScrubCheck& check, const CheckContext& c) {
    QStringList keys = keys_of(check);
    // Sets KEY to the second box, since record() would otherwise put the caret in the "yes" box
    // that is filled in correctly.
    return c.present(keys.value(0)) && !c.present(keys.value(1)) ? Outcome::fail({{KEY, keys.value(1)}}) : Outcome::silent();
}

// Last name and first name, upper case, without punctuation: "Doe, Jane A." and "DOE JANE" are one person.
QString person_key(const QString& name) {
    QString upper = name.toUpper();
    int comma = upper.indexOf(QLatin1Char(','));
    static const QRegularExpression not_letters(QStringLiteral("[^A-Z ]+"));
    QString last = (comma < 0 ? upper : upper.left(comma)).remove(not_letters).simplified();
    // Only the first word after the comma is kept, so a middle name or initial makes no
    // difference: "JANE A" and "JANE" both give "JANE".
    QString first = comma < 0 ? QString() : upper.mid(comma + 1).remove(not_letters).simplified().section(QLatin1Char(' '), 0, 0);
    return comma < 0 ? last : last + QLatin1Char('|') + first;
}

Outcome self_means_same_person(const ScrubCheck&, const CheckContext& c) {
    QString insured = c.value(QStringLiteral("_4_insured_name")), patient = c.value(QStringLiteral("_2_patient_name"));
    // "SAME" is passed over because check 50 already warns about it, and an empty name on either
    // side leaves nothing to compare.
    if (!c.present(QStringLiteral("_6_self")) || insured.isEmpty() || patient.isEmpty() ||
        insured.compare(QLatin1String("SAME"), Qt::CaseInsensitive) == 0 || person_key(insured) == person_key(patient))
        return Outcome::silent();
    return Outcome::fail({{QStringLiteral("insured"), insured}, {QStringLiteral("patient"), patient}});
}

Outcome insured_needs_relationship(const ScrubCheck&, const CheckContext& c) {
    // Box 4 may be blank when the patient is the insured, so the relationship is asked for only if
    // an insured is named.
    if (c.value(QStringLiteral("_4_insured_name")).isEmpty()) return Outcome::silent();
    for (const char* key : {"_6_self", "_6_spouse", "_6_child", "_6_other"})
        if (c.present(QString::fromLatin1(key))) return Outcome::silent();
    return Outcome::fail();
}

// Another stored claim of the patient bills the same code on the same day.
Outcome duplicate_services(const ScrubCheck&, const CheckContext& c) {
    Outcome outcome;
    // Needs the index of stored claims and a known patient. Without either it returns no failures,
    // so a claim checked on its own is simply not compared.
    if (!c.scrub || !c.scrub->stored || c.scrub->patient_id.isEmpty()) return outcome;
    QStringList reported;
    for (int line = 1; line <= 6; ++line) {
        QString code = c.value(line_key_of(line, "_24_%1_d_cpt"));
        std::optional<QDate> date = date_in(c, line_key_of(line, "_24_%1_a_dos_from"));
        if (code.isEmpty() || !date) continue;
        // The claim's own id is handed over so that its stored version is not reported as a
        // duplicate of itself.
        for (const QString& other : c.scrub->stored->others(c.scrub->patient_id, *date, code, c.scrub->claim_id)) {
            // Keeps to one finding for each other claim, code and day: two lines with the same
            // code on the same day would otherwise name the same claim twice.
            QString seen = other + QLatin1Char('|') + code + QLatin1Char('|') + us_date(*date);
            if (reported.contains(seen)) continue;
            reported << seen;
            outcome.failures.push_back({{QStringLiteral("line"), QString::number(line)}, {QStringLiteral("cpt"), code},
                                        {QStringLiteral("date"), us_date(*date)}, {QStringLiteral("other"), other},
                                        {KEY, line_key_of(line, "_24_%1_d_cpt")}});
        }
    }
    return outcome;
}

// Keys the payers' edits read besides those of their rows.
const QStringList& payer_edit_keys() {
    // For boxes that a check reads by name in its function and not through its row. Some are in
    // rows as well; scrub_keys() removes the duplicates.
    static const QStringList keys = {
        "_carrier_name", "_carrier_id", "box11c_insurance_plan_name", "_4_insured_name", "_5_patient_phone_area",
        "_5_patient_phone", "_7_insured_address", "_7_insured_city", "_7_insured_state", "_7_insured_zip",
        "_7_insured_phone_area", "_7_insured_phone", "_9_other_insured_name", "_9a_other_insured_policy",
        "_9d_other_plan_name", "_10b_auto_state", "_17_referring_name", "_22_resubmission_code", "_22_original_ref",
        "_25_tax_id", "_29_amount_paid", "_31_signature", "box32_service_facility_name", "_32_facility_address",
        "_32_facility_city_state_zip", "box33_billing_provider_name", "_33_billing_address", "_33_billing_city_state_zip",
        "_33_billing_phone_area", "_33_billing_phone",
    };
    return keys;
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
    {"8a", Scope::Claim, diagnosis_shapes, "", Severity::Error, "Box 21{letter} - Diagnosis \"{dx}\"",
     "\"{dx}\" is not an ICD-10-CM code: a code is a letter, a digit, a digit or letter, and up to four more.",
     "Enter the code as printed in the code set, e.g. E11.9.", nullptr},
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
    {"9d", Scope::ServiceLine, line_code_shape, "", Severity::Error, "Box 24D Line {line} - CPT Code",
     "\"{cpt}\" is not a CPT or HCPCS code: CPT is five digits (or four digits and a letter), HCPCS a capital letter and four digits.",
     "Enter the procedure code as printed in the code set, e.g. 99213 or J1100.", nullptr},
    {"9e", Scope::ServiceLine, line_code_status_errors, "", Severity::Error, "Box 24D Line {line} - CPT Code", "{status}",
     "Enter a code that is valid on the date of service.", nullptr},
    {"9f", Scope::ServiceLine, line_code_status_warnings, "", Severity::Warning, "Box 24D Line {line} - CPT Code",
     "{status}", nullptr, nullptr},
    {"9g", Scope::ServiceLine, diagnosis_in_procedure_box, "", Severity::Error, "Box 24D Line {line} - CPT Code",
     "{code} is a diagnosis code: diagnoses go in box 21.", "Enter the procedure code in box 24D.", nullptr},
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
    {"9l", Scope::ServiceLine, line_pos_known, "", Severity::Error, "Box 24B Line {line} - Place of Service",
     "\"{pos}\" is not an assigned Place of Service code.",
     "Enter the 2-digit code, e.g. 11 for Office or 21 for Inpatient Hospital.", nullptr},
    {"9m", Scope::ServiceLine, line_units, "", Severity::Error, "Box 24G Line {line} - Days or Units",
     "{problem} for CPT {cpt}.", "Enter the number of units, 1 or more; a fraction may have up to three decimals (1.5).",
     nullptr},
    {"9o", Scope::Claim, codes_not_held, "", Severity::Information, "Box 24D - CPT Codes",
     "{codes} {are} not in the program's CPT list; check {them} against the current CPT code set.", nullptr, nullptr},
    {"9p", Scope::Claim, taxonomy_codes, "", Severity::Warning, "{box}", "{status}", nullptr, nullptr},
    {"10", Scope::Claim, any_service_line, "_24_1_d_cpt", Severity::Error, "Box 24 - Service Lines",
     "At least one service line with CPT code is required.", "Enter procedure codes in Box 24D.",
     "Service Lines Present"},
    {"11", Scope::Claim, billing_npi_present, "_33a_billing_npi", Severity::Error, "Box 33a - Billing Provider NPI",
     "Billing provider NPI is required for electronic claims.", "Enter the 10-digit NPI number.",
     "Billing Provider NPI"},
    {"11a", Scope::Claim, billing_npi_shape, "_33a_billing_npi", Severity::Error, "Box 33a - Billing Provider NPI",
     "NPI \"{billing_npi}\" should be exactly 10 digits.", "Enter the 10-digit NPI number.", nullptr},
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
    // The payers' edits.
    {"22", Scope::Claim, birth_after_service, "_3_patient_dob", Severity::Error, "Box 3 - Patient Date of Birth",
     "The birth date {dob} is after the date of service {service}.", "Check the birth date against the patient's record.",
     nullptr},
    {"23", Scope::Claim, birth_in_future, "_3_patient_dob", Severity::Error, "Box 3 - Patient Date of Birth",
     "The birth date {dob} is in the future.", "Check the birth date against the patient's record.", nullptr},
    {"24", Scope::Claim, birth_too_long_ago, "_3_patient_dob", Severity::Error, "Box 3 - Patient Date of Birth",
     "The birth date {dob} is more than 120 years before the date of service.",
     "Check the birth date against the patient's record.", nullptr},
    {"25", Scope::Claim, date_after_service, "_14_date_illness", Severity::Error, "Box 14 - Date of Current Illness",
     "The date {date} is after the date of service {service}.",
     "Enter the date the illness, injury or pregnancy began, on or before the service.", nullptr},
    {"26", Scope::Claim, date_after_service, "_15_other_date", Severity::Error, "Box 15 - Other Date",
     "The date {date} is after the date of service {service}.", "Enter a date on or before the service.", nullptr},
    {"27", Scope::Claim, charge_without_code, "", Severity::Error, "Box 24D Line {line} - Procedure Code",
     "Line {line} has a charge of {amount} but no procedure code.", "Enter the procedure code or clear the line's charge.",
     nullptr},
    {"28", Scope::Claim, amount_readable, "_28_total_charges", Severity::Error, "Box 28 - Total Charges",
     "The total \"{amount}\" {problem}.", "Enter the total in dollars and cents, e.g. 170.50.", nullptr},
    {"29", Scope::Claim, amount_readable, "_29_amount_paid", Severity::Error, "Box 29 - Amount Paid",
     "The amount paid \"{amount}\" {problem}.", "Enter the amount in dollars and cents, e.g. 20.00.", nullptr},
    {"30", Scope::Claim, paid_within_total, "_29_amount_paid", Severity::Error, "Box 29 - Amount Paid",
     "The amount paid {paid} must be between $0.00 and the total charges, {total}.",
     "Enter what the patient or another payer paid on these services.", nullptr},
    {"31", Scope::Claim, all_present, "_25_tax_id", Severity::Error, "Box 25 - Federal Tax ID Number",
     "The billing provider's federal tax ID (EIN or SSN) is required.", "Enter the 9-digit EIN or SSN.", nullptr},
    {"32", Scope::Claim, tax_id_nine_digits, "_25_tax_id", Severity::Error, "Box 25 - Federal Tax ID Number",
     "Tax ID \"{tax}\" is not 9 digits.", "Enter the 9-digit EIN (12-3456789) or SSN (123-45-6789).", nullptr},
    {"33", Scope::Claim, tax_id_kind_ticked, "_25_ein", Severity::Error, "Box 25 - SSN or EIN",
     "Neither SSN nor EIN is checked for the tax ID.",
     "Check EIN for the practice's employer number or SSN for a provider's social security number.", nullptr},
    {"34", Scope::Claim, medicare_id_is_mbi, "_1a_insured_id", Severity::Error, "Box 1a - Insured's ID Number",
     "\"{id}\" is not a Medicare Beneficiary Identifier: 11 characters such as 1EG4TE5MK73, without the letters S, L, O, I, "
     "B or Z.", "Copy the MBI from the patient's Medicare card.", nullptr},
    {"35", Scope::Claim, resubmission_code_known, "_22_resubmission_code", Severity::Error, "Box 22 - Resubmission Code",
     "\"{code}\" is not a resubmission code.",
     "Enter 7 to replace or 8 to void a claim the payer already has; leave it blank (or 1) for a first claim.", nullptr},
    {"36", Scope::Claim, resubmission_has_original, "_22_original_ref", Severity::Error, "Box 22 - Original Ref. No.",
     "Resubmission code {code} needs the payer's claim number of the original claim.",
     "Enter the original claim's number from the payer's remittance.", nullptr},
    {"37", Scope::Claim, all_present, "_31_signature", Severity::Error, "Box 31 - Signature of Physician or Supplier",
     "The signature of the physician or supplier is required.", "Enter the provider's name or SIGNATURE ON FILE.", nullptr},
    {"38", Scope::Claim, all_present, "_31_date", Severity::Error, "Box 31 - Date", "The date of the signature is required.",
     "Enter the date the claim was signed.", nullptr},
    {"39", Scope::Claim, all_present, "box33_billing_provider_name", Severity::Error, "Box 33 - Billing Provider Name",
     "The billing provider's name is required.", "Enter the practice's name on the first line of Box 33.", nullptr},
    {"40", Scope::Claim, all_present, "_33_billing_address", Severity::Error, "Box 33 - Billing Provider Address",
     "The billing provider's street address is required.", "Enter the street address on the second line of Box 33.",
     nullptr},
    {"41", Scope::Claim, all_present, "_33_billing_city_state_zip", Severity::Error,
     "Box 33 - Billing Provider City/State/ZIP", "The billing provider's city, state and ZIP code are required.",
     "Enter them on the third line of Box 33, e.g. MIAMI FL 33101.", nullptr},
    {"42", Scope::Claim, city_line_readable, "_33_billing_city_state_zip", Severity::Error,
     "Box 33 - Billing Provider City/State/ZIP", "\"{text}\" does not read as city, state and ZIP code.",
     "Enter them on the third line of Box 33, e.g. MIAMI FL 33101.", nullptr},
    {"43", Scope::Claim, billing_phone_present, "_33_billing_phone_area", Severity::Error,
     "Box 33 - Billing Provider Telephone", "The billing provider's telephone number is required.",
     "Enter the 10-digit number with its area code.", nullptr},
    {"44", Scope::Claim, city_line_readable, "_32_facility_city_state_zip", Severity::Error,
     "Box 32 - Service Facility City/State/ZIP", "\"{text}\" does not read as city, state and ZIP code.",
     "Enter them on the third line of Box 32, e.g. MIAMI FL 33101.", nullptr},
    {"45", Scope::Claim, facility_when_needed, "box32_service_facility_name", Severity::Warning,
     "Box 32 - Service Facility Location", "The service facility's name and address are expected: {why}.", nullptr,
     nullptr},
    {"46", Scope::Claim, states_are_usps, "", Severity::Error, "{box}", "\"{value}\" is not a USPS state code.",
     "Enter the two-letter code, e.g. FL or NY.", nullptr},
    {"47", Scope::Claim, zips_are_five_or_nine, "", Severity::Error, "{box}", "ZIP code \"{value}\" must be 5 or 9 digits.",
     "Enter the ZIP code as 12345 or 12345-6789.", nullptr},
    {"48", Scope::Claim, phones_ten_digits, "", Severity::Error, "{box}",
     "Telephone \"{phone}\" must be 10 digits with the area code.", "Enter the number as (305) 555-1234.", nullptr},
    {"49", Scope::Claim, names_without_digits, "", Severity::Error, "{box}",
     "\"{name}\" has digits; a person's name has letters only.", "Enter the name as Last, First Middle.", nullptr},
    {"50", Scope::Claim, same_in_box, "_4_insured_name", Severity::Warning, "Box 4 - Insured's Name",
     "\"SAME\" is not a name: leave Box 4 blank when the insured is the patient.", nullptr, nullptr},
    {"51", Scope::Claim, same_in_box, "_7_insured_address", Severity::Warning, "Box 7 - Insured's Address",
     "\"SAME\" is not an address: leave Box 7 blank when the insured is the patient.", nullptr, nullptr},
    {"52", Scope::Claim, ticked_needs, "_10b_auto_yes _10b_auto_state", Severity::Error, "Box 10b - Auto Accident State",
     "An auto accident needs the state where it happened.", "Enter the state's two-letter code beside Box 10b.", nullptr},
    {"53", Scope::Claim, ticked_needs, "_11d_other_plan_yes _9_other_insured_name", Severity::Error,
     "Box 9 - Other Insured's Name",
     "Box 11d says there is another health benefit plan, so Box 9 needs the other insured's name.",
     "Fill in Boxes 9, 9a and 9d, or check No in Box 11d.", nullptr},
    {"54", Scope::Claim, ticked_needs, "_11d_other_plan_yes _9a_other_insured_policy", Severity::Error,
     "Box 9a - Other Insured's Policy or Group Number",
     "Box 11d says there is another health benefit plan, so Box 9a needs its policy or group number.",
     "Fill in Boxes 9, 9a and 9d, or check No in Box 11d.", nullptr},
    {"55", Scope::Claim, ticked_needs, "_11d_other_plan_yes _9d_other_plan_name", Severity::Error,
     "Box 9d - Other Insurance Plan Name",
     "Box 11d says there is another health benefit plan, so Box 9d needs the plan's name.",
     "Fill in Boxes 9, 9a and 9d, or check No in Box 11d.", nullptr},
    {"56", Scope::Claim, self_means_same_person, "_4_insured_name", Severity::Error, "Box 4 - Insured's Name",
     "Box 6 says Self, but the insured \"{insured}\" is not the patient \"{patient}\".",
     "Check the relationship in Box 6, or leave Box 4 blank when the patient is the insured.", nullptr},
    {"57", Scope::Claim, insured_needs_relationship, "_6_self", Severity::Error, "Box 6 - Patient Relationship to Insured",
     "Box 4 names an insured, but no relationship is checked in Box 6.", "Check Self, Spouse, Child or Other.", nullptr},
    {"58", Scope::Claim, pregnancy_on_male, "", Severity::Error, "Box 21{letter} - Diagnosis \"{dx}\"",
     "{dx} is a pregnancy code, but Box 3 marks the patient male.", "Check the patient's sex in Box 3 and the diagnosis.",
     nullptr},
    {"59", Scope::Claim, pregnancy_at_unlikely_age, "", Severity::Warning, "Box 21{letter} - Diagnosis \"{dx}\"",
     "{dx} is a pregnancy code for a patient aged {age}.", nullptr, nullptr},
    {"60", Scope::Claim, male_code_on_female, "", Severity::Warning, "Box 21{letter} - Diagnosis \"{dx}\"",
     "{dx} is a code of the male genital organs, but Box 3 marks the patient female.", nullptr, nullptr},
    {"61", Scope::Claim, female_code_on_male, "", Severity::Warning, "Box 21{letter} - Diagnosis \"{dx}\"",
     "{dx} is a code of the female genital organs or of breast-feeding, but Box 3 marks the patient male.", nullptr,
     nullptr},
    {"62", Scope::Claim, newborn_code_past_one_year, "", Severity::Error, "Box 21{letter} - Diagnosis \"{dx}\"",
     "{dx} is a newborn code for the birth episode, but the patient is over one year old.",
     "Use the code of the condition treated.", nullptr},
    {"63", Scope::Claim, duplicate_services, "", Severity::Warning, "Box 24D Line {line} - Possible Duplicate",
     "Claim \"{other}\" of this patient also bills {cpt} on {date}.", nullptr, nullptr},
    {"64a", Scope::ServiceLine, line_to_not_future, "", Severity::Error, "Box 24A Line {line} - Date of Service To",
     "The To date of CPT {cpt} is in the future.", "Verify the service date is correct.", nullptr},
    {"64b", Scope::ServiceLine, past_filing_limit, "", Severity::Error, "Box 24A Line {line} - Date of Service",
     "The service on {date} is {days} days old, past the payer's {limit}-day filing limit.",
     "Check the payer's timely-filing rules: a late claim needs proof of timely filing or an appeal.", nullptr},
    {"64c", Scope::ServiceLine, near_filing_limit, "", Severity::Warning, "Box 24A Line {line} - Date of Service",
     "The service on {date} is {days} days old; the payer's {limit}-day filing limit ends on {deadline}.", nullptr,
     nullptr},
    {"64d", Scope::ServiceLine, modifiers_known, "", Severity::Error, "Box 24D Line {line} - Modifier", "{status}",
     "{advice}", nullptr},
    {"64e", Scope::ServiceLine, modifiers_at_most_four, "", Severity::Error, "Box 24D Line {line} - Modifier",
     "CPT {cpt} has {count} modifiers; a line holds at most four.", "Keep the four modifiers that bear on payment.",
     nullptr},
    {"64f", Scope::ServiceLine, modifiers_not_repeated, "", Severity::Error, "Box 24D Line {line} - Modifier",
     "Modifier {mod} appears more than once on CPT {cpt}.", "Enter each modifier once.", nullptr},
    {"64g", Scope::ServiceLine, modifier_59_with_x, "", Severity::Error, "Box 24D Line {line} - Modifier",
     "Modifiers 59 and {mod} both stand on CPT {cpt}; {mod} is used instead of 59, not with it.",
     "Keep either 59 or the X modifier.", nullptr},
    {"64h", Scope::ServiceLine, modifier_26_with_tc, "", Severity::Error, "Box 24D Line {line} - Modifier",
     "Modifiers 26 (professional component) and TC (technical component) both stand on CPT {cpt}.",
     "For both components bill the code without either modifier.", nullptr},
    {"64i", Scope::ServiceLine, visit_units, "", Severity::Warning, "Box 24G Line {line} - Days or Units",
     "{units} units of the visit code {cpt}; a visit is billed as 1 unit.", nullptr, nullptr},
    {"64j", Scope::ServiceLine, line_charge_readable, "", Severity::Error, "Box 24F Line {line} - Charges",
     "The charge \"{amount}\" for CPT {cpt} {problem}.", "Enter the charge in dollars and cents, e.g. 125.00.", nullptr},
    {"64k", Scope::ServiceLine, line_charge_above_zero, "", Severity::Error, "Box 24F Line {line} - Charges",
     "The charge {amount} for CPT {cpt} is not above $0.00.", "Enter the practice's fee for this service.", nullptr},
    {"64l", Scope::ServiceLine, line_rendering_npi, "", Severity::Warning, "Box 24J Line {line} - Rendering Provider NPI",
     "Rendering provider NPI is missing for CPT {cpt}; line 1 has one.", nullptr, nullptr},
};

// Fills the {name} places of a text in one pass, so a value that itself holds braces stays as it is.
QString filled(const char* text, const Vars& vars) {
    // One pass over the template and not one replacement per name: a patient name that contains
    // "{dob}" is copied as it is, since the values put in are not searched again.
    static const QRegularExpression place(QStringLiteral("\\{([a-z_]+)\\}"));
    QString in = QString::fromUtf8(text), out;
    // Many texts have no places at all and can skip the search.
    if (!in.contains(QLatin1Char('{'))) return in;
    int last = 0;
    for (auto it = place.globalMatch(in); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        out += in.midRef(last, m.capturedStart() - last);
        // A name the check did not supply stays visible with its braces and does not vanish.
        out += vars.contains(m.captured(1)) ? vars.value(m.captured(1)) : m.captured(0);
        last = m.capturedEnd();
    }
    // The rest after the last place; without it the end of the sentence would be lost.
    return out + in.midRef(last);
}

// Turns one check's outcome into findings, one for each failure, so a check that found three bad
// boxes adds three. A silent outcome changes nothing.
void record(const ScrubCheck& check, const Outcome& outcome, ScrubResult& result) {
    for (const Vars& vars : outcome.failures) {
        QString key = vars.value(KEY);
        // Rows without keys must have set KEY themselves; for them this fallback gives an empty
        // key, and the finding then points to no box.
        if (key.isEmpty()) key = keys_of(check).value(0);
        ScrubFinding finding{filled(check.field, vars), filled(check.message, vars),
                             check.suggestion ? filled(check.suggestion, vars) : QString(), key};
        switch (check.severity) {
        case Severity::Error: result.errors.push_back(finding); break;
        case Severity::Warning: result.warnings.push_back(finding); break;
        case Severity::Information: result.notes.push_back(finding); break;
        }
    }
    // A passed label needs both a pass from the function and a label in the row. The required-box
    // checks from 31 on have nullptr there and pass without a word.
    if (outcome.passed && check.passed) result.passed << filled(check.passed, outcome.vars);
}

}  // namespace

// The complete list of boxes the scrub reads, gathered from the rows and from the lists the
// functions use. A check that reads a new box must have its key in one of these sources, or
// scrub_values will leave the box out and the check will see it as empty.
const QStringList& scrub_keys() {
    static const QStringList keys = [] {
        QStringList list;
        for (const ScrubCheck& check : SCRUB_CHECKS) list << keys_of(check);
        list << diagnosis_keys();
        for (int line = 1; line <= 6; ++line)
            for (const char* pattern : {"_24_%1_d_cpt", "_24_%1_a_dos_from", "_24_%1_a_dos_to", "_24_%1_f_charges",
                                        "_24_%1_e_dx_pointer", "_24_%1_b_pos", "box24g_%1_units", "box24d_%1_modifier_a",
                                        "box24d_%1_modifier_b", "box24d_%1_modifier_c", "box24d_%1_modifier_d"})
                list << QString::fromLatin1(pattern).arg(line);
        for (const LabelledBox& box : npi_boxes()) list << box.key;
        for (const LabelledBox& box : date_boxes()) list << box.key;
        for (const ChoiceGroup& group : CHOICE_GROUPS) list << QString::fromLatin1(group.keys).split(QLatin1Char(' '));
        list << payer_edit_keys();
        list << code_status_keys();
        // The sources overlap: box 33a, for one, stands in rows and in the NPI list. Without this,
        // scrub_values would fetch the same box several times.
        list.removeDuplicates();
        return list;
    }();
    return keys;
}

// Goes through claim_keys, so form claims and imported claims give the same map. The last letter
// of a "_21_dx_" key names the box 21 line.
ScrubValues scrub_values(const JsonObject& data) {
    ScrubValues values;
    for (const QString& key : scrub_keys()) {
        // A diagnosis is whole only with its code part; the two cells of a box 21 line make one.
        QString value = key.startsWith(QLatin1String("_21_dx_")) ? claim_keys::diagnosis(data, key.back())
                                                                  : claim_keys::value(data, key).trimmed();
        // Leaves empty values out, so a box with nothing but blanks counts as empty in the checks.
        if (!value.isEmpty()) values.insert(key, value);
    }
    return values;
}

// The shapes are read by hand (every claim's codes are looked at by several checks) and
// match the whole text, so a final line break never passes.
namespace {
// ASCII digits only, unlike QChar::isDigit, which also accepts the digits of other scripts;
// is_capital keeps to A to Z in the same way.
bool is_digit(QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); }
bool is_capital(QChar ch) { return ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'); }
}  // namespace

// "e11.9" is cleaned to "E119": four characters, a letter, a digit and two more that are digits or
// letters. Fewer than three or more than seven fail. The shape alone is judged here; whether the
// code exists is for the code sets.
bool looks_like_icd10(const QString& diagnosis) {
    const QString code = cleaned_diagnosis(diagnosis).toUpper();
    if (code.size() < 3 || code.size() > 7 || !is_capital(code[0]) || !is_digit(code[1])) return false;
    for (int i = 2; i < code.size(); ++i)
        if (!is_digit(code[i]) && !is_capital(code[i])) return false;
    return true;
}

// Expects the text as typed, without trimming or a change of case, so "j1100" is refused. The
// three middle characters are digits in both forms, which is why they are tested before the first
// and the last.
bool looks_like_cpt_hcpcs(const QString& code) {
    if (code.size() != 5) return false;
    for (int i = 1; i < 4; ++i)
        if (!is_digit(code[i])) return false;
    // CPT: five digits, or four and a letter (0001A, 0001F, 0591T). HCPCS Level II uses the letters A to V but
    // not F, I, N or O.
    if (is_digit(code[0])) return is_digit(code[4]) || is_capital(code[4]);
    return is_digit(code[4]) && QStringLiteral("ABCDEGHJKLMPQRSTUV").contains(code[0]);
}

bool npi_check_digit_ok(const QString& npi) {
    // The loop and the tenth digit below need exactly ten ASCII digits.
    if (!looks_like_npi(npi)) return false;
    // Luhn over "80840" followed by the first nine digits; the tenth is the check digit.
    QString digits = QStringLiteral("80840") + npi.left(9);
    // For 1234567893 the digits are 80840123456789 and the sum is 67; 10 - 7 = 3, which equals the
    // tenth digit.
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        int digit = digits.at(digits.size() - 1 - i).digitValue();
        // Counted from the right. The check digit itself is not in `digits`, so the doubling
        // starts with the rightmost digit here; a doubled 9 gives 18 and counts as 9.
        if (i % 2 == 0) {
            digit *= 2;
            if (digit > 9) digit -= 9;
        }
        sum += digit;
    }
    // The outer remainder covers a sum that ends in 0: it gives 10 - 0 = 10 and has to compare as
    // 0.
    return (10 - sum % 10) % 10 == npi.at(9).digitValue();
}

bool looks_like_mbi(const QString& id) {
    // Position by position: 1-9, letter, letter or digit, digit, letter, letter or digit, digit, letter, letter,
    // digit, digit; the letters never S, L, O, I, B or Z.
    static const QString letter = QStringLiteral("[AC-HJKMNP-RT-Y]"), either = QStringLiteral("[AC-HJKMNP-RT-Y0-9]");
    // Built once, from letter classes that leave the six excluded letters out. The pattern is
    // anchored, so a longer text that merely contains an identifier does not match.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9]%1%2[0-9]%1%2[0-9]%1%1[0-9]{2}").arg(letter, either)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression separators(QStringLiteral("[\\s-]"));
    QString compact = id;
    // Hyphens and blanks are dropped first, so "1EG4-TE5-MK73" and "1eg4te5mk73" both match.
    compact.remove(separators);
    return shape.match(compact).hasMatch();
}

// Files a stored claim under owner, day and code for each of its lines, so that others() needs one
// lookup per line and no search through the claims.
void StoredServices::add(const Json& claim) {
    ClaimView view(claim);
    // A template is a pattern for new claims and not a service that was rendered; counting it
    // would report false duplicates.
    if (view.is_template() || !view.data().is_object()) return;
    const JsonObject& data = view.data().object();
    for (int line = 1; line <= 6; ++line) {
        QString code = claim_keys::value(data, QStringLiteral("_24_%1_d_cpt").arg(line)).trimmed().toUpper();
        if (code.isEmpty()) continue;
        std::optional<QDate> date = read_service_date(
            claim_keys::slash_date(claim_keys::value(data, QStringLiteral("_24_%1_a_dos_from").arg(line))));
        // A line without a readable date cannot be on the same day as another, so it is left out
        // of the index.
        if (!date) continue;
        // The key has to be put together exactly as in others(): owner, ISO date and the code in
        // capitals, parted by "|".
        std::vector<Entry>& entries = services_[view.owner_id() + QLatin1Char('|') + date->toString(Qt::ISODate) +
                                                QLatin1Char('|') + code];
        // The name is what the user is shown; a claim without one goes by its id.
        QString name = view.name().isEmpty() ? view.id() : view.name();
        bool listed = false;
        // A claim that bills the code on two lines of the same day is listed once. The ids are
        // compared, since two claims may have the same name.
        for (const Entry& entry : entries) listed = listed || entry.claim_id == view.id();
        if (!listed) entries.push_back({view.id(), name});
    }
}

QStringList StoredServices::others(const QString& patient_id, const QDate& date, const QString& code,
                                   const QString& claim_id) const {
    // `claim_id` leaves out the claim being checked by its id and not by its name, so another
    // claim with the same name is still reported.
    QStringList names;
    auto it = services_.constFind(patient_id + QLatin1Char('|') + date.toString(Qt::ISODate) + QLatin1Char('|') +
                                  code.trimmed().toUpper());
    if (it == services_.constEnd()) return names;
    for (const Entry& entry : *it)
        if (entry.claim_id != claim_id) names << entry.claim_name;
    return names;
}

// The first payer that matches gives the limit, and 365 days stand in when there is no list or no
// match.
int timely_filing_days(const Json& payers, const ScrubValues& values) {
    if (!payers.is_array()) return 365;
    // The payer the claim is sent to, found as the export finds it: by the carrier id,
    // else by the carrier's name (header or mailing lines), else by the box 11c plan.
    auto limit_of = [](const Json& payer) {
        const Json& days = payer[QStringLiteral("timely_filing_days")];
        // A number or a text of one; anything else, or a limit beyond ten years, keeps the common 365.
        double limit = days.is_number() ? days.to_double() : days.display_text().trimmed().toDouble();
        return limit >= 1 && limit <= 3650 ? int(limit) : 365;
    };
    const QString id = values.value(QStringLiteral("_carrier_id")).trimmed();
    // A match by id settles the question, even when that payer's entry has no usable limit. An id
    // that matches no payer does not end the search; the names are tried next.
    if (!id.isEmpty())
        for (const Json& payer : payers.array())
            if (payer.is_object() && payer[QStringLiteral("payer_id")].display_text().trimmed().compare(id, Qt::CaseInsensitive) == 0)
                return limit_of(payer);
    for (const char* key : {"_carrier_name", "box11c_insurance_plan_name"}) {
        // Runs of blanks are reduced to one on both sides, so a name broken over the form's lines
        // still matches the payer's.
        const QString claim_name = values.value(QString::fromLatin1(key)).simplified();
        if (claim_name.isEmpty()) continue;
        for (const Json& payer : payers.array())
            if (payer.is_object() && payer[QStringLiteral("name")].display_text().simplified().compare(claim_name, Qt::CaseInsensitive) == 0)
                return limit_of(payer);
    }
    return 365;
}

// Reads the payer list from the settings and leaves the choice to the function above, which can
// therefore be called with any list.
int timely_filing_days(const Settings& settings, const ScrubValues& values) {
    return timely_filing_days(settings.get(QStringLiteral("edi"), QStringLiteral("payers")), values);
}

// Ten ASCII digits, nothing more: the check digit is for npi_check_digit_ok, so the messages can
// tell a wrong length from a wrong number.
bool looks_like_npi(const QString& npi) {
    if (npi.size() != 10) return false;
    for (QChar ch : npi)
        if (!is_digit(ch)) return false;
    return true;
}

// Takes the text as it stands and does not trim it, so a blank anywhere makes it unreadable;
// date_of deals with the calendar's spacing beforehand.
std::optional<QDate> read_service_date(const QString& text) {
    // Read by hand rather than by four patterns: every claim's dates are read many times over.
    // Between slashes month and day take one or two digits; the compact forms take exactly two
    // each, so "123199" is 12/31/99 and never 1/2/3199.
    auto all_digits = [](QStringView part) {
        if (part.isEmpty()) return false;
        for (QChar ch : part)
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return false;
        return true;
    };
    auto date = [](int month, int day, int year, bool four_digit_year) -> std::optional<QDate> {
        // Two-digit years up to 68 are in the 2000s and the rest in the 1900s: "68" is 2068 and
        // "69" is 1969. A four-digit year is taken as written.
        if (!four_digit_year) year += year <= 68 ? 2000 : 1900;
        QDate d(year, month, day);
        // Refuses days that do not exist, such as 02/30, which the digit tests let through.
        if (!d.isValid()) return std::nullopt;
        return d;
    };
    const QStringView all(text);
    const int first = text.indexOf(QLatin1Char('/'));
    if (first >= 0) {
        const int second = text.indexOf(QLatin1Char('/'), first + 1);
        // Exactly two slashes are needed: "03/24" has too few and "03/24/20/26" too many.
        if (second < 0 || text.indexOf(QLatin1Char('/'), second + 1) >= 0) return std::nullopt;
        QStringView month = all.mid(0, first), day = all.mid(first + 1, second - first - 1), year = all.mid(second + 1);
        // The lengths are limited before the conversion, so toInt cannot overflow, and a
        // three-digit year is refused and not guessed at.
        if (!all_digits(month) || !all_digits(day) || !all_digits(year) || month.size() > 2 || day.size() > 2 ||
            (year.size() != 4 && year.size() != 2))
            return std::nullopt;
        return date(month.toString().toInt(), day.toString().toInt(), year.toString().toInt(), year.size() == 4);
    }
    // Without slashes only MMDDYYYY and MMDDYY are left, so the length alone tells how long the
    // year is.
    if (!all_digits(all) || (text.size() != 8 && text.size() != 6)) return std::nullopt;
    // "03242026" is cut into 03, 24 and 2026, and "032426" into 03, 24 and 26, which becomes 2026.
    return date(all.mid(0, 2).toString().toInt(), all.mid(2, 2).toString().toInt(), all.mid(4).toString().toInt(),
                text.size() == 8);
}

// For a caller with no stored claims or payer limit at hand: the context then has its default
// values.
ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now) {
    return validate_claim_data(values, now, ScrubContext());
}

// Goes down the table once and keeps its order in the results. `now` is handed in, so the same
// values and time always meet the same limits.
ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now, const ScrubContext& scrub) {
    ScrubResult result;
    // Must outlive the loop: each context below holds a pointer to it.
    const ClaimMemo memo = claim_memo(values, now);
    const int count = int(sizeof(SCRUB_CHECKS) / sizeof(SCRUB_CHECKS[0]));
    // The index is moved on inside the loop, by one for a claim check and by a whole run for
    // service-line checks.
    for (int i = 0; i < count;) {
        const ScrubCheck& check = SCRUB_CHECKS[i];
        if (check.scope == Scope::Claim) {
            record(check, check.evaluate(check, CheckContext{values, now, 0, &scrub, &memo}), result);
            ++i;
            continue;
        }
        int end = i;
        while (end < count && SCRUB_CHECKS[end].scope == Scope::ServiceLine) ++end;
        for (int line = 1; line <= 6; ++line) {
            CheckContext context{values, now, line, &scrub, &memo};
            // A line without a code is not billed and takes no part; charge_without_code looks at
            // such lines separately.
            if (!context.present(context.line_key("_24_%1_d_cpt"))) continue;
            for (int j = i; j < end; ++j) record(SCRUB_CHECKS[j], SCRUB_CHECKS[j].evaluate(SCRUB_CHECKS[j], context), result);
        }
        // Continues after the run just done; without this the same rows would be run again and the
        // loop would not end.
        i = end;
    }
    return result;
}

// The worst list decides: one error outranks any number of warnings. Notes do not appear, so a
// claim with nothing but a note passes.
QString scrub_status_line(const ScrubResult& result) {
    if (!result.errors.empty()) return QStringLiteral("❌ CLAIM FAILED VALIDATION");
    if (!result.warnings.empty()) return QStringLiteral("⚠️ CLAIM PASSED WITH WARNINGS");
    return QStringLiteral("✅ CLAIM PASSED VALIDATION");
}

// Notes have no count in this line; a reader who needs them must go to the result itself.
QString scrub_summary_line(const ScrubResult& result) {
    return QStringLiteral("Errors: %1 | Warnings: %2 | Passed: %3")
        .arg(result.errors.size())
        .arg(result.warnings.size())
        .arg(result.passed.size());
}

// Shows ten labels at most: with twelve passed, ten are listed, followed by " ... and 2 more".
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
