#pragma once
// The assistant's modifier reference and the scrub's list of CPT modifiers:
// every CPT modifier and the common HCPCS ones in a fixed order, each with a
// description and, for the commonly misused ones, usage guidance, an example
// and a note; a category rule and a search. The HCPCS
// modifiers of the newest HCPCS release held join them at lookup, with CMS's
// descriptions and dates.
#include <QDate>
#include <QString>
#include <QVector>
#include <optional>

// One modifier of the table. A plain entry has only a description; a record
// entry (has_usage) also has usage and perhaps an example and a note.
struct ModifierEntry {
    QString code;
    QString description;
    QString usage;     // empty for a plain entry
    QString example;   // empty when absent
    QString note;      // empty when absent
    bool is_record() const { return !usage.isEmpty(); }
};

// What get_modifier returns.
struct ModifierInfo {
    QString code;
    QString description;
    QString category;
    QString usage;     // record entries only; empty otherwise
    QString example;   // empty when absent
    QString note;      // empty when absent
    // From the HCPCS release, for an HCPCS modifier; empty or null otherwise.
    QString cms_description;
    QDate add_date;
    QDate termination_date;
    QString release;   // "HCPCS January 2026"
};

// One hit of search.
struct ModifierMatch {
    QString code;
    QString description;
    QString category;
    QString match_type;   // "code" or "description"
};

class ModifiersDatabase {
public:
    // The whole table, in its fixed order.
    static const QVector<ModifierEntry>& MODIFIERS_DATA();
    // The table this object answers from (MODIFIERS_DATA).
    const QVector<ModifierEntry>& modifiers() const { return MODIFIERS_DATA(); }

    // The entry for the code upper-cased and trimmed (the program's own, with
    // CMS's description and dates beside it for an HCPCS modifier), else the
    // HCPCS release's modifier, or nothing.
    std::optional<ModifierInfo> get_modifier(const QString& code) const;
    // Codes containing the lower-cased, trimmed query give "code" hits,
    // otherwise descriptions containing it give "description" hits; table
    // order, then the HCPCS release's other modifiers; at most `limit` hits.
    QVector<ModifierMatch> search(const QString& query, int limit = 20) const;

    // The category of a code by the fixed sets, first match wins; "General"
    // for any other code. Expects an upper-case code.
    static QString _get_category(const QString& code);
};
