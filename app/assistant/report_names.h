#pragma once
// The assistant's reports by the names billers give them: singular or plural,
// with or without "report" or "list", and the usual synonyms ("write offs",
// "charges by insurance", "top 10 patients", "aging").
#include <QString>
#include <QStringList>

namespace report_names {

// The report a lowered message names (the database rule's name, e.g.
// "charges by payer", "write-offs"); empty when it names none.
QString report_named(const QString& lowered);
// Every name in the table with its report, for the help texts and tests.
struct Name {
    QString words;
    QString report;
    bool alone = false;
};
const std::vector<Name>& names();

}  // namespace report_names
