/*
 * Picks the diagnosis or taxonomy code out of a message and writes the text answer for it; HCPCS
 * codes have an entry of their own, which comes back empty when the release holds no such code.
 * named_code cuts the message into upper-cased words and returns the first that passes its tests,
 * and answer sends that result on by its kind. Diagnosis and HCPCS verdicts are taken for today's
 * date, so the same question can read differently on another day. Each answer is gathered as lines
 * and joined at the end.
 */
#include "assistant/code_answers.h"

#include "assistant/answer_texts.inc"
#include "reference/code_set_files.h"
#include "reference/code_sets.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/taxonomy.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace code_answers {

namespace {

// Literals holding symbols such as ❌ and ✓ need this UTF-8 decoding; read as Latin-1, each symbol
// would come out as several wrong characters.
QString utf8(const char* text) { return QString::fromUtf8(text); }

// Puts a newline between the lines but none at either end, so callers add their own before
// appending the result.
QString joined(const char* const* lines, size_t count) {
    QStringList out;
    for (size_t i = 0; i < count; ++i) out << utf8(lines[i]);
    return out.join(QLatin1Char('\n'));
}
// Takes N from the array's type, so the count can't drift from the table when lines are added. It
// accepts real arrays only, not pointers.
template <size_t N>
QString joined(const char* const (&lines)[N]) {
    return joined(lines, N);
}

// An invalid date gives an empty string, so hcpcs_answer tests isValid before it adds a date to
// its list.
QString us_date(const QDate& date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }
// The fixed English locale keeps month names in the language of the answers, whatever the
// machine's own settings are.
QString long_date(const QDate& date) { return QLocale(QLocale::English).toString(date, QStringLiteral("MMMM d, yyyy")); }

// "FY2022 (October 1, 2021)"
QString fiscal_year_text(int fiscal_year) {
    return QStringLiteral("FY%1 (%2)").arg(fiscal_year).arg(long_date(code_set_files::fiscal_year_start(fiscal_year)));
}

// Must match the whole word: a letter, two characters of which at least one is a digit, then up to
// four more with or without a point. E11.9, E119 and F32A pass; CODE fails because its second and
// third characters are both letters, and "E11." fails because a point needs something after it.
const QRegularExpression& icd_token() {
    static const QRegularExpression re(QStringLiteral("^[A-Z](?:[0-9][0-9A-Z]|[A-Z][0-9])(?:\\.[0-9A-Z]{1,4}|[0-9A-Z]{1,4})?$"));
    return re;
}

// Words of the message, upper-cased, with the punctuation around them removed.
QStringList words_of(const QString& raw) {
    QStringList words;
    // The point and the hyphen are not separators, so "E11.9" and "ICD-10-CM" stay whole. Points
    // are cut from the end only: "is it e11.9." gives IS, IT, E11.9.
    for (QString word : raw.toUpper().split(QRegularExpression(QStringLiteral("[\\s,;:!?()\"']+")), Qt::SkipEmptyParts)) {
        while (word.endsWith(QLatin1Char('.'))) word.chop(1);
        // A word of points alone is empty by now; dropping it keeps it from standing between a cue
        // and its code.
        if (!word.isEmpty()) words << word;
    }
    return words;
}

// Every status but NotInCodeSet counts as held, so a deleted or not yet valid code is still
// recognised and can have its status explained.
bool held_as_diagnosis(const QString& code) {
    try {
        return code_sets::diagnosis_status(code, QDate::currentDate()).kind != CodeStatusKind::NotInCodeSet;
    } catch (const std::exception&) {
        // A failed lookup reads as not held, so named_code can still take a word by its point or
        // cue instead of passing the error on.
        return false;
    }
}

}  // namespace

// Words are tried from left to right and the first accepted one ends the search, so a message with
// two codes is answered for the earlier one.
std::optional<NamedCode> named_code(const QString& raw) {
    // The order matters: the HCPCS test below accepts only the first five entries, the ICD names,
    // as cues. A new ICD spelling belongs among them, and the 5 in mid(0, 5) must grow with it.
    static const QStringList cues = {"ICD", "ICD10", "ICD-10", "ICD-10-CM", "ICD10CM", "CODE", "DX", "DIAGNOSIS"};
    static const QStringList after_cues = {"BILLABLE", "VALID", "STILL", "ACTIVE"};
    const QStringList words = words_of(raw);
    for (int i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        // The leading digit is required on top of the shape test, so a word that starts with a
        // letter goes on to the diagnosis tests.
        if (taxonomy::looks_like_taxonomy(word) && word.at(0).isDigit()) return NamedCode{Kind::Taxonomy, word};
        // "X12" is the electronic claims standard far more often than the diagnosis category.
        if (!icd_token().match(word).hasMatch() || word == QLatin1String("X12")) continue;
        // A cue counts only right beside the code: "dx e11", "e11 billable", or the code as the
        // whole message. In "is e11 still valid" the word STILL does it.
        const bool cued = (i > 0 && cues.contains(words[i - 1])) || (i + 1 < words.size() && after_cues.contains(words[i + 1])) ||
                          words.size() == 1;
        // A letter and four digits is HCPCS's shape too: its own answer reads both.
        if (code_sets::looks_like_hcpcs_code(word) && !(i > 0 && cues.mid(0, 5).contains(words[i - 1]))) continue;
        // A letter in the second place (QA0) is rare: only a code the releases hold is taken for one (not CO16).
        if (word.at(1).isLetter()) {
            if (held_as_diagnosis(word)) return NamedCode{Kind::Diagnosis, word};
            continue;
        }
        // The point or a cue is enough even for a code no release holds, so diagnosis_answer can
        // say that it isn't one. A bare word with neither has to be held.
        if (word.contains(QLatin1Char('.')) || cued || held_as_diagnosis(word)) return NamedCode{Kind::Diagnosis, word};
    }
    return std::nullopt;
}

// Marks each line of the notice, not just the first. The copy is needed because replace changes
// its string in place and notice is const.
QString first_answer_notice() {
    const QString notice = code_sets::out_of_date_notice_once(QDate::currentDate());
    return notice.isEmpty() ? QString() : utf8("ℹ️ ") + QString(notice).replace(QStringLiteral("\n"), utf8("\nℹ️ ")) +
                                              QStringLiteral("\n\n");
}

// Today's date is read once, so the status and the descriptions of the codes under a header are
// taken for the same day even around midnight.
QString diagnosis_answer(const QString& asked) {
    const QDate today = QDate::currentDate();
    const CodeStatus status = code_sets::diagnosis_status(asked, today);
    // A status without a code still needs one to name in the answer, so the asked code is shown in
    // its dotted form instead.
    const QString code = status.code.isEmpty() ? code_set_files::dotted_icd(asked) : status.code;
    if (status.kind == CodeStatusKind::NotInCodeSet || status.kind == CodeStatusKind::Unknown)
        return utf8("**Billable:** No ❌ - **%1** is not an ICD-10-CM code; payers reject it.\n\n"
                    "It is in no release held (the newest is %2). Check the code as written on the chart.")
            .arg(code, status.release);
    // The bundled database supplies the year a code became billable. When it lacks the code, or
    // has no such year, the "Valid since" line is left out.
    std::shared_ptr<const ICD10Database> bundled = code_sets::icd10_bundled();
    std::optional<ICD10CodeRecord> history = bundled->get_code(code);
    QStringList lines;
    lines << QStringLiteral("**ICD-10 Code: %1**").arg(code) << QString();
    lines << QStringLiteral("**Description:** ") + status.description << QString();
    lines << QStringLiteral("**Category:** ") + code.left(3);
    // Only the Valid case sets this, and only then is the closing text on billing the code added.
    bool goes_on_a_claim = false;
    switch (status.kind) {
    case CodeStatusKind::Valid:
        goes_on_a_claim = true;
        lines << utf8("**Billable:** Yes ✓");
        if (history && history->billable_from)
            lines << QStringLiteral("**Valid since:** ") + fiscal_year_text(history->billable_from);
        break;
    case CodeStatusKind::Category: {
        // since carries its year after two leading characters, so mid(2) turns "FY2022" into 2022.
        // An empty since gets the wording without a year.
        lines << (status.since.isEmpty()
                      ? utf8("**Billable:** No ❌ - **%1** is a category (header), not valid on a claim.").arg(code)
                      : utf8("**Billable:** No ❌ - **%1** is a category since %2, not valid on a claim.")
                            .arg(code, fiscal_year_text(status.since.mid(2).toInt())));
        if (!status.billable_codes.isEmpty()) {
            lines << QString() << QStringLiteral("**Bill one of its codes instead:**");
            // With 40 billable codes under a header, 15 are listed and the last line reads "25
            // more codes".
            const int shown = 15;
            for (int i = 0; i < status.billable_codes.size() && i < shown; ++i) {
                // A code today's release can't describe is still listed, just without a
                // description.
                std::optional<ICD10CodeRecord> child = code_sets::icd10_for(today)->get_code(status.billable_codes[i]);
                lines << QStringLiteral("- **") + status.billable_codes[i] + QStringLiteral("**") +
                             (child ? QStringLiteral(" - ") + child->description : QString());
            }
            if (status.billable_codes.size() > shown)
                lines << QStringLiteral("- … and %1 more codes under %2").arg(status.billable_codes.size() - shown).arg(code);
            lines << QString();
        }
        break;
    }
    case CodeStatusKind::Deleted: {
        // until names the fiscal year of the deletion, and the last valid day is the one before
        // that year starts: "FY2023" starts on October 1, 2022, so services count through
        // September 30, 2022.
        const int year = status.until.mid(2).toInt();
        lines << utf8("**Billable:** No ❌ - deleted in %1: valid only for services through %2.")
                     .arg(fiscal_year_text(year), long_date(code_set_files::fiscal_year_start(year).addDays(-1)));
        break;
    }
    case CodeStatusKind::NotYetValid:
        // Here until is read as an ISO date and shown as the first valid day, unlike the Deleted
        // case, where it holds a fiscal year.
        lines << utf8("**Billable:** Not yet ❌ - valid for services from %1 (%2).")
                     .arg(long_date(QDate::fromString(status.until, Qt::ISODate)), status.since);
        break;
    default: break;
    }
    lines << QStringLiteral("**Release:** ") + status.release;
    QString text = lines.join(QLatin1Char('\n'));
    if (goes_on_a_claim) text += QLatin1Char('\n') + joined(ICD10_CODE_TAIL);
    return text;
}

// An absent result, not an error text, tells the caller that the release doesn't hold the code.
// Trimming and upper-casing let " e0601" find E0601.
std::optional<QString> hcpcs_answer(const QString& asked) {
    std::shared_ptr<const HCPCSDatabase> db = code_sets::hcpcs_current();
    std::optional<HCPCSCodeRecord> record = db->get_code(asked.trimmed().toUpper());
    if (!record) return std::nullopt;
    const CodeStatus status = code_sets::procedure_status(record->code, QDate::currentDate());
    QStringList lines;
    lines << QStringLiteral("**HCPCS Code: %1**").arg(record->code) << QString();
    lines << QStringLiteral("**Description:** ") + record->description;
    if (!record->short_description.isEmpty()) lines << QStringLiteral("**Short description:** ") + record->short_description;
    lines << QString() << QStringLiteral("**Category:** ") + (record->category.isEmpty() ? QStringLiteral("N/A") : record->category);
    switch (status.kind) {
    // The verdict comes from procedure_status, while the date in the sentence comes from the
    // record.
    case CodeStatusKind::Terminated:
        lines << utf8("**Status:** Terminated ❌ - not valid for services after %1.").arg(us_date(record->termination_date));
        break;
    case CodeStatusKind::NotYetValid:
        lines << utf8("**Status:** Not yet valid ❌ - takes effect on %1.").arg(us_date(record->add_date));
        break;
    default: lines << utf8("**Status:** Active ✓"); break;
    }
    QStringList dates;
    if (record->add_date.isValid()) dates << QStringLiteral("added %1").arg(us_date(record->add_date));
    if (record->action_effective_date.isValid())
        dates << QStringLiteral("last action %1 (code %2)").arg(us_date(record->action_effective_date), record->action_code);
    if (record->termination_date.isValid()) dates << QStringLiteral("terminated %1").arg(us_date(record->termination_date));
    lines << QStringLiteral("**Dates:** ") + dates.join(QStringLiteral(", "));
    lines << QStringLiteral("**Release:** ") + code_sets::display_name(db->release());
    QString text = lines.join(QLatin1Char('\n'));
    if (status.kind == CodeStatusKind::Valid) text += QLatin1Char('\n') + joined(HCPCS_CODE_TAIL);
    return text;
}

QString taxonomy_answer(const QString& code) {
    const TaxonomyEntry* entry = taxonomy::find(code);
    if (!entry)
        return QStringLiteral("**%1** is not a provider taxonomy code of the %2 list. Check it against the provider's "
                              "NPI record.")
            .arg(code.trimmed().toUpper(), taxonomy::list_version());
    QStringList lines;
    lines << QStringLiteral("**Taxonomy Code: %1** (%2)").arg(QString::fromLatin1(entry->code), taxonomy::list_version())
          << QString();
    lines << QStringLiteral("**Name:** ") + QString::fromUtf8(entry->display_name);
    lines << QStringLiteral("**Grouping:** ") + QString::fromUtf8(entry->grouping);
    lines << QStringLiteral("**Classification:** ") + QString::fromUtf8(entry->classification);
    // The test reads the first character, so an empty field drops its line. The pointer itself
    // must never be null.
    if (*entry->specialization) lines << QStringLiteral("**Specialization:** ") + QString::fromUtf8(entry->specialization);
    if (*entry->definition) lines << QString() << QString::fromUtf8(entry->definition);
    lines << QString()
          << QStringLiteral("On the CMS-1500 a taxonomy code goes after the qualifier ZZ: box 33b (billing provider), "
                            "32b (service facility) or the shaded part of 24J (rendering provider).");
    return lines.join(QLatin1Char('\n'));
}

// Every kind other than Taxonomy goes to diagnosis_answer, so a new kind needs its own branch
// here.
QString answer(const NamedCode& named) {
    return named.kind == Kind::Taxonomy ? taxonomy_answer(named.code) : diagnosis_answer(named.code);
}

}  // namespace code_answers
