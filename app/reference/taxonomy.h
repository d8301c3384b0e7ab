#pragma once
// The provider taxonomy codes of the NUCC list the program carries.
#include <QString>

struct TaxonomyEntry {
    const char* code;
    const char* grouping;
    const char* classification;
    const char* specialization;  // empty when the code has none
    const char* display_name;
    const char* definition;
};

namespace taxonomy {

// "NUCC 25.1"
QString list_version();
// The entry of a code (upper-cased, blanks trimmed); nullptr when the list has none.
const TaxonomyEntry* find(const QString& code);
// Ten characters, nine digits or letters and a final X: the form every taxonomy code has.
bool looks_like_taxonomy(const QString& code);

}  // namespace taxonomy
