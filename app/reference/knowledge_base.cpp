/*
 * Holds the reference texts for the claim form's boxes, places of service, modifiers, denial
 * reasons and billing tips, and answers lookups and searches over them. Compiled-in rows of plain
 * C strings are converted to Qt types on first use and kept in function-local statics. Lookups
 * scan these tables in order, and several return pointers into them; such pointers stay good
 * because the tables are constant and last until the program ends. The search scores box entries
 * and codes together and returns the best few.
 */
#include "reference/knowledge_base.h"

#include <algorithm>
#include <iterator>

namespace {

struct OptionRow {
    const char* key;
    const char* text;
};

// Fixed-size lists end at the first nullptr.
struct FieldKnowledgeRow {
    // Slots that a row leaves out of its arrays are zero-initialized to nullptr, which the
    // conversion skips. A completely filled array therefore needs no terminator.
    const char* box;
    const char* name;
    const char* description;
    const char* instructions;
    const char* tips;
    const char* format;
    const char* examples[3];
    OptionRow options[7];
    const char* common_errors[4];
};

struct CodeRow {
    const char* code;
    const char* description;
};

const FieldKnowledgeRow FIELD_ROWS[] = {
#include "reference/knowledge_boxes.inc"
};

const CodeRow PLACE_OF_SERVICE_ROWS[] = {
#include "reference/places_of_service.inc"
};

const CodeRow MODIFIER_ROWS[] = {
#include "reference/knowledge_modifiers.inc"
};

// Not a CodeRow because it also carries next steps; those stay here and are read by
// denial_next_steps, since CodeDescription gets just the code and its text.
struct DenialRow {
    const char* code;
    const char* description;
    const char* next_steps[4];
};

const DenialRow DENIAL_ROWS[] = {
#include "reference/denial_reasons.inc"
};

const char* const BILLING_TIP_ROWS[] = {
#include "reference/billing_tips.inc"
};

// A missing text becomes a null QString, so rows may leave out optional fields.
QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

// The array size is deduced from the argument, so one function serves the short lists inside rows
// and the whole billing tip table.
template <size_t N>
QStringList text_list(const char* const (&values)[N]) {
    QStringList list;
    for (const char* value : values)
        if (value) list << QString::fromUtf8(value);
    return list;
}

template <size_t N>
QVector<CodeDescription> code_table(const CodeRow (&rows)[N]) {
    QVector<CodeDescription> table;
    table.reserve(int(N));
    for (const CodeRow& row : rows) table.push_back({text(row.code), text(row.description)});
    return table;
}

// Exact, case-sensitive match; with duplicate codes the first row wins. The pointer refers into
// the given table, so that table must outlive its use.
const CodeDescription* find_code(const QVector<CodeDescription>& table, const QString& code) {
    for (const CodeDescription& entry : table)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace

const QVector<FieldKnowledge>& CMS1500KnowledgeBase::FIELD_KNOWLEDGE() {
    // The lambda runs once, on the first call, and the language makes that initialization
    // thread-safe. Later calls return the same table, which keeps pointers handed out earlier
    // valid.
    static const QVector<FieldKnowledge> table = [] {
        QVector<FieldKnowledge> boxes;
        boxes.reserve(int(std::size(FIELD_ROWS)));
        for (const FieldKnowledgeRow& row : FIELD_ROWS) {
            FieldKnowledge box;
            box.box = text(row.box);
            box.name = text(row.name);
            box.description = text(row.description);
            box.instructions = text(row.instructions);
            box.tips = text(row.tips);
            box.format = text(row.format);
            box.examples = text_list(row.examples);
            // An option counts as present by its key; one with a key but no text is kept with a
            // null text.
            for (const OptionRow& option : row.options)
                if (option.key) box.options.push_back({text(option.key), text(option.text)});
            box.common_errors = text_list(row.common_errors);
            boxes.push_back(box);
        }
        return boxes;
    }();
    return table;
}

const QVector<CodeDescription>& CMS1500KnowledgeBase::PLACE_OF_SERVICE() {
    static const QVector<CodeDescription> table = code_table(PLACE_OF_SERVICE_ROWS);
    return table;
}

const QVector<CodeDescription>& CMS1500KnowledgeBase::MODIFIERS() {
    static const QVector<CodeDescription> table = code_table(MODIFIER_ROWS);
    return table;
}

const QVector<CodeDescription>& CMS1500KnowledgeBase::DENIAL_REASONS() {
    static const QVector<CodeDescription> table = [] {
        QVector<CodeDescription> reasons;
        for (const DenialRow& row : DENIAL_ROWS) reasons.push_back({text(row.code), text(row.description)});
        return reasons;
    }();
    return table;
}

// Gives an empty list both for an unknown code and for a reason without steps. The code must match
// exactly, as it does in get_denial_reason.
QStringList CMS1500KnowledgeBase::denial_next_steps(const QString& code) {
    for (const DenialRow& row : DENIAL_ROWS)
        if (code == QLatin1String(row.code)) return text_list(row.next_steps);
    return {};
}

const QStringList& CMS1500KnowledgeBase::BILLING_TIPS() {
    static const QStringList tips = text_list(BILLING_TIP_ROWS);
    return tips;
}

const FieldKnowledge* CMS1500KnowledgeBase::get_field_info(const QString& box) {
    QString key = box.trimmed();
    // "Box #24A" becomes "24A" and "box 1" becomes " 1", which is why a second trim follows.
    key.remove(QStringLiteral("box")).remove(QStringLiteral("Box")).remove(QLatin1Char('#'));
    key = key.trimmed();
    const QVector<FieldKnowledge>& boxes = FIELD_KNOWLEDGE();
    // An exact match is tried over the whole table before case is ignored, so an entry differing
    // just in case cannot win over the exact one. With a box "24A", the key "24a" is found by the
    // second loop.
    for (const FieldKnowledge& entry : boxes)
        if (entry.box == key) return &entry;
    for (const FieldKnowledge& entry : boxes)
        if (entry.box.compare(key, Qt::CaseInsensitive) == 0) return &entry;
    return nullptr;
}

QString CMS1500KnowledgeBase::get_pos_code(const QString& code) {
    const CodeDescription* entry = find_code(PLACE_OF_SERVICE(), code.trimmed());
    return entry ? entry->description : QStringLiteral("Unknown POS code");
}

const CodeDescription* CMS1500KnowledgeBase::get_denial_reason(const QString& code) {
    return find_code(DENIAL_REASONS(), code);
}

// Box entries score by where the query occurs, codes get a fixed score, and all hits are then
// ranked together and cut to ten. Matching is a case-insensitive substring test on the query as
// one piece, not word by word.
QVector<KnowledgeResult> CMS1500KnowledgeBase::search_knowledge(const QString& query) {
    // A blank query would be "inside" every text; it matches nothing instead.
    if (query.trimmed().isEmpty()) return {};
    const QString needle = query.toLower();
    auto contains = [&needle](const QString& haystack) { return haystack.toLower().contains(needle); };

    QVector<KnowledgeResult> results;
    for (const FieldKnowledge& entry : FIELD_KNOWLEDGE()) {
        // The weights add up: a query found in both name and description scores 15, and one found
        // in all four texts scores 20.
        int score = 0;
        if (contains(entry.name)) score += 10;
        if (contains(entry.description)) score += 5;
        if (contains(entry.instructions)) score += 3;
        if (contains(entry.tips)) score += 2;
        if (score > 0) {
            KnowledgeResult result;
            result.type = QStringLiteral("field");
            result.box = entry.box;
            // Points into the static table, not at a copy, so it stays valid after the results are
            // returned.
            result.info = &entry;
            result.score = score;
            results.push_back(result);
        }
    }
    // Codes themselves are compared for modifiers alone; for places of service the query must
    // occur in the description.
    auto add_code_results = [&](const QVector<CodeDescription>& table, const QString& type, bool match_code) {
        for (const CodeDescription& entry : table) {
            if (!(match_code && contains(entry.code)) && !contains(entry.description)) continue;
            KnowledgeResult result;
            result.type = type;
            result.code = entry.code;
            result.description = entry.description;
            // Equals a box hit in the description alone, or in instructions plus tips (3 + 2); a
            // hit in instructions alone ranks below a code.
            result.score = 5;
            results.push_back(result);
        }
    };
    add_code_results(PLACE_OF_SERVICE(), QStringLiteral("pos"), false);
    add_code_results(MODIFIERS(), QStringLiteral("modifier"), true);

    // Stability keeps equal scores in the order they were added: boxes, then places of service,
    // then modifiers. Sorting must come before the cut, or a high score added late could be lost.
    std::stable_sort(results.begin(), results.end(),
                     [](const KnowledgeResult& a, const KnowledgeResult& b) { return a.score > b.score; });
    if (results.size() > 10) results.resize(10);
    return results;
}
