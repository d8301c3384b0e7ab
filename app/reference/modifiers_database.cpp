/*
 * Answers lookups and searches on modifiers from two sources: the table compiled in from
 * modifiers.inc and the modifiers of the HCPCS release that code_sets provides. The compiled rows
 * are converted to QString entries once and shared by later calls. Both get_modifier and search go
 * through this table first and use the release for what it adds, so the program's own wording wins
 * where both know a code. Categories come from the fixed sets here for either source.
 */
#include "reference/modifiers_database.h"

#include "reference/code_set_files.h"
#include "reference/code_sets.h"

#include <QStringList>
#include <iterator>

namespace {

// The empty defaults let a row stop after its description; an empty usage is also what makes
// is_record false.
struct ModifierRow {
    const char* code;
    const char* description;
    const char* usage = "";    // the table leaves the last columns out where they are empty
    const char* example = "";
    const char* note = "";
};

const ModifierRow MODIFIER_ROWS[] = {
#include "reference/modifiers.inc"
};

// Category sets, tried in this order; the first set that holds the code wins.
struct CategoryRow {
    const char* category;
    const char* codes;   // blank-separated
};

// Separate the codes by exactly one blank: the split in _get_category keeps empty parts, so a
// double blank would put an empty code into the set.
const CategoryRow CATEGORY_ROWS[] = {
    {"Anatomical/Laterality",
     "LT RT 50 E1 E2 E3 E4 FA F1 F2 F3 F4 F5 F6 F7 F8 F9 TA T1 T2 T3 T4 T5 T6 T7 T8 T9 LC LD RC RI LM"},
    {"Anesthesia", "AA AD G8 G9 QK QS QX QY QZ P1 P2 P3 P4 P5 P6 23 47"},
    {"Evaluation and Management", "24 25 27 57 AI"},
    {"Global Period", "54 55 56 58 78 79"},
    {"Procedure", "22 26 51 52 53 59 62 63 66 73 74 76 77 80 81 82 AS TC XE XP XS XU"},
    {"Payment/Compliance", "32 33 GA GX GY GZ KX Q5 Q6"},
    {"Therapy Services", "GO GP GN CO CQ 96 97"},
    {"DME", "NU RR UE RA RB KH KI KJ"},
    {"Telehealth", "95 GT FQ"},
};

QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }

}  // namespace

// The table is built on the first call and lives until the program ends, so references to it and
// its entries stay valid.
const QVector<ModifierEntry>& ModifiersDatabase::MODIFIERS_DATA() {
    static const QVector<ModifierEntry> table = [] {
        QVector<ModifierEntry> entries;
        entries.reserve(int(std::size(MODIFIER_ROWS)));
        for (const ModifierRow& row : MODIFIER_ROWS)
            entries.push_back({text(row.code), text(row.description), text(row.usage), text(row.example),
                               text(row.note)});
        return entries;
    }();
    return table;
}

// Whole codes are compared, case included: "25" gives "Evaluation and Management", while "2" or
// "QW" is in no set and gives "General".
QString ModifiersDatabase::_get_category(const QString& code) {
    static const QVector<QPair<QString, QStringList>> categories = [] {
        QVector<QPair<QString, QStringList>> sets;
        for (const CategoryRow& row : CATEGORY_ROWS)
            sets.push_back({text(row.category), text(row.codes).split(QLatin1Char(' '))});
        return sets;
    }();
    for (const auto& set : categories)
        if (set.second.contains(code)) return set.first;
    return QStringLiteral("General");
}

namespace {

// The HCPCS release's modifier of a code; nullptr when it has none (or no release can be read).
const HcpcsRow* release_modifier(const QString& code) {
    for (const HcpcsRow& row : code_sets::hcpcs_modifiers())
        if (row.code == code) return &row;
    return nullptr;
}

// Takes the first HCPCS entry of releases() and so depends on the order of that list; the name is
// empty when there is none.
QString release_name() {
    for (const code_sets::Release& release : code_sets::releases())
        if (release.family == QLatin1String("HCPCS")) return code_sets::display_name(release.name);
    return QString();
}

// Leaves info.description alone, so a table entry keeps its own text beside CMS's.
void add_release_facts(ModifierInfo& info, const HcpcsRow& row) {
    info.cms_description = row.long_description;
    info.add_date = row.add_date;
    info.termination_date = row.termination_date;
    info.release = release_name();
}

}  // namespace

std::optional<ModifierInfo> ModifiersDatabase::get_modifier(const QString& code) const {
    const QString key = code.toUpper().trimmed();
    // Looked up before the table is searched because both outcomes need it: as extra facts for a
    // table entry, or as the only source.
    const HcpcsRow* row = release_modifier(key);
    for (const ModifierEntry& entry : modifiers()) {
        if (entry.code != key) continue;
        ModifierInfo info;
        info.code = entry.code;
        info.description = entry.description;
        info.category = _get_category(entry.code);
        info.usage = entry.usage;
        info.example = entry.example;
        info.note = entry.note;
        if (row) add_release_facts(info, *row);
        return info;
    }
    // Reached when the table lacks the code. CMS's text then serves as both description and
    // cms_description, and usage, example and note stay empty.
    if (!row) return std::nullopt;
    ModifierInfo info;
    info.code = row->code;
    info.description = row->long_description;
    info.category = _get_category(row->code);
    add_release_facts(info, *row);
    return info;
}

// A blank query is contained in every text, so it lists entries as "code" hits until the limit is
// reached. A limit of 0 or less returns nothing, since the limit is tested before an entry is
// added.
QVector<ModifierMatch> ModifiersDatabase::search(const QString& query, int limit) const {
    const QString needle = query.toLower().trimmed();
    QVector<ModifierMatch> results;
    for (const ModifierEntry& entry : modifiers()) {
        if (results.size() >= limit) break;
        QString match_type;
        // The code is tested first, so an entry matching both ways is reported once, as a "code"
        // hit.
        if (entry.code.toLower().contains(needle))
            match_type = QStringLiteral("code");
        else if (entry.description.toLower().contains(needle))
            match_type = QStringLiteral("description");
        else
            continue;
        results.push_back({entry.code, entry.description, _get_category(entry.code), match_type});
    }
    for (const HcpcsRow& row : code_sets::hcpcs_modifiers()) {
        if (results.size() >= limit) break;
        // A modifier the table already holds is left to the loop above, so no code is reported
        // from both sources.
        bool listed = false;
        for (const ModifierEntry& entry : modifiers()) listed = listed || entry.code == row.code;
        if (listed) continue;
        QString match_type;
        if (row.code.toLower().contains(needle))
            match_type = QStringLiteral("code");
        else if (row.long_description.toLower().contains(needle))
            match_type = QStringLiteral("description");
        else
            continue;
        results.push_back({row.code, row.long_description, _get_category(row.code), match_type});
    }
    return results;
}
