#pragma once
// The assistant's built-in knowledge of the CMS-1500 form: the boxes, the
// place-of-service codes, short modifier texts, denial reasons and billing
// tips, with a scored text search over them. Fixed tables, one copy for the
// whole program; nothing here reads a file.
#include <QString>
#include <QStringList>
#include <QVector>

struct FieldOption {
    QString key;   // "medicare", "self", "10a_employment", ...
    QString text;
};

// One box of the form. Empty texts and lists mean the box has no such field.
struct FieldKnowledge {
    QString box;            // lower-case key: "1", "1a", "24", "33b"
    QString name;
    QString description;
    QString instructions;   // empty only for box 24
    QString tips;           // empty only for box 24
    QString format;
    QStringList examples;
    QVector<FieldOption> options;   // in table order
    QStringList common_errors;
};

// A code and its text: place of service, short modifier, denial reason.
struct CodeDescription {
    QString code;
    QString description;
};

// One hit of search_knowledge.
struct KnowledgeResult {
    QString type;                          // "field", "pos" or "modifier"
    QString box;                           // "field": the box key
    const FieldKnowledge* info = nullptr;  // "field": the box entry (static table)
    QString code;                          // "pos" and "modifier"
    QString description;                   // "pos" and "modifier"
    int score = 0;
};

class CMS1500KnowledgeBase {
public:
    // The 62 boxes in form order.
    static const QVector<FieldKnowledge>& FIELD_KNOWLEDGE();
    // The 52 place-of-service codes ("01" .. "99") with their names.
    static const QVector<CodeDescription>& PLACE_OF_SERVICE();
    // The 30 common modifiers with short descriptions.
    static const QVector<CodeDescription>& MODIFIERS();
    // The 17 claim adjustment reason codes ("CO-16", "PR-1", ...).
    static const QVector<CodeDescription>& DENIAL_REASONS();
    // The 12 billing tips in their order.
    static const QStringList& BILLING_TIPS();

    // The box entry, or nullptr. "Box 9a", "box#21", "#21" and " 9A " all find
    // their box; the key match ignores case when no exact key matches.
    static const FieldKnowledge* get_field_info(const QString& box);
    // The place-of-service name, or "Unknown POS code".
    static QString get_pos_code(const QString& code);
    // The denial reason entry for an exact key such as "CO-16", or nullptr.
    static const CodeDescription* get_denial_reason(const QString& code);
    // What to do next for that reason (exact key), in order; empty for an unknown code.
    static QStringList denial_next_steps(const QString& code);
    // At most 10 results, best score first; equal scores keep the order
    // boxes, places of service, modifiers (each in table order). A blank
    // query finds nothing.
    static QVector<KnowledgeResult> search_knowledge(const QString& query);
};
