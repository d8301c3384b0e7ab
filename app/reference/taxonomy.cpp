/*
 * Looks up provider taxonomy codes in a table compiled into the program, through a hash index that
 * the first find builds and later calls share.
 */
#include "reference/taxonomy.h"

#include <QHash>
#include <QRegularExpression>

namespace {

const TaxonomyEntry TAXONOMY_CODES[] = {
#include "reference/nucc_taxonomy.inc"
};

}  // namespace

namespace taxonomy {

QString list_version() { return QStringLiteral("NUCC 25.1"); }

const TaxonomyEntry* find(const QString& code) {
    static const QHash<QString, const TaxonomyEntry*> index = [] {
        QHash<QString, const TaxonomyEntry*> map;
        for (const TaxonomyEntry& entry : TAXONOMY_CODES) map.insert(QString::fromLatin1(entry.code), &entry);
        return map;
    }();
    return index.value(code.trimmed().toUpper(), nullptr);
}

bool looks_like_taxonomy(const QString& code) {
    // Tests the form only; a code that passes may still be absent from the table.
    static const QRegularExpression shape(QStringLiteral("^[0-9A-Z]{9}X$"));
    return shape.match(code.trimmed().toUpper()).hasMatch();
}

}  // namespace taxonomy
