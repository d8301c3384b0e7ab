/*
 * Explains claim adjustment codes from a built-in table of reasons and fixed sentences for the
 * five groups. reason looks up a bare number, group_meaning a bare group, and meaning_of takes the
 * full code, asking the knowledge base first and the table second. Unknown input gives an absent
 * or empty result, never an error.
 */
#include "assistant/denial_meanings.h"

#include "reference/knowledge_base.h"

#include <QHash>

namespace denial_meanings {

namespace {

struct Row {
    const char* code;
    const char* meaning;
    const char* stopped;
    const char* note;
};
const Row REASONS[] = {
#include "assistant/claim_adjustment_reasons.inc"
};

}  // namespace

std::optional<Reason> reason(const QString& number) {
    // Built once, on the first call. A repeated code would replace the row before it, so the last
    // row wins.
    static const QHash<QString, Reason> table = [] {
        QHash<QString, Reason> rows;
        for (const Row& row : REASONS) {
            QString meaning = QString::fromUtf8(row.meaning);
            if (meaning.endsWith(QLatin1Char('.'))) meaning.chop(1);  // it is shown inside sentences
            rows.insert(QString::fromLatin1(row.code), {meaning, QString::fromLatin1(row.stopped), QString::fromUtf8(row.note)});
        }
        return rows;
    }();
    // Apart from spaces and case the match is exact: "16" is found by its own row, not by one
    // written "016".
    auto found = table.constFind(number.trimmed().toUpper());
    if (found == table.constEnd()) return std::nullopt;
    return *found;
}

QString group_meaning(const QString& group) {
    const QString g = group.trimmed().toUpper();
    if (g == QLatin1String("CO"))
        return QStringLiteral("CO (Contractual Obligation): the amount falls to the provider under the contract or the payer's rules; "
                              "it may not be billed to the patient");
    if (g == QLatin1String("PR"))
        return QStringLiteral("PR (Patient Responsibility): the amount may be billed to the patient or a secondary payer");
    if (g == QLatin1String("OA"))
        return QStringLiteral("OA (Other Adjustment): an adjustment that is neither the provider's nor the patient's, "
                              "often from a prior payer or a balancing entry");
    if (g == QLatin1String("PI"))
        return QStringLiteral("PI (Payer Initiated Reduction): the payer reduced the amount on its own, outside a contract; "
                              "it may not be billed to the patient");
    if (g == QLatin1String("CR"))
        return QStringLiteral("CR (Correction and Reversal): a correction of an earlier claim (a group no longer used)");
    return QString();
}

QString meaning_of(const QString& code) {
    if (const CodeDescription* own = CMS1500KnowledgeBase::get_denial_reason(code)) return own->description;
    const int dash = code.indexOf(QLatin1Char('-'));
    // "CO-16" is looked up as "16". Without a hyphen the whole text is the key, so a bare "16"
    // works too.
    if (std::optional<Reason> published = reason(dash >= 0 ? code.mid(dash + 1) : code)) return published->meaning;
    return QString();
}

}  // namespace denial_meanings
