/*
 * Supplies what the shared base class needs to build the CPT file: a compiled-in code table,
 * numeric section ranges and a synonym list, tied together in one family record. The constructor
 * and the status lookup both work from that record. It also carries a pointer to the range lookup,
 * through which the base can obtain a code's category.
 */
#include "reference/cpt_database.h"

namespace {

const CodeEntry CPT_CODES_DATA[] = {
#include "reference/cpt_codes.inc"
};

// Both bounds are inclusive. The ranges below do not overlap, so a number fits at most one, and a
// number in a gap, such as 70000, ends as "Other".
struct RangeCategory {
    int first;
    int last;
    const char* category;
};

// Tested in this order.
const RangeCategory CPT_CATEGORIES[] = {
    {99201, 99499, "Evaluation and Management"},
    {100, 1999, "Anesthesia"},
    {10004, 69990, "Surgery"},
    {70010, 79999, "Radiology"},
    {80047, 89398, "Pathology and Laboratory"},
    {90281, 99199, "Medicine"},
    {99500, 99607, "Home Services"},
};

// Words users type for the terms of the code descriptions; applied in this order.
const KeywordSynonym CPT_SYNONYMS[] = {
    {"office", "visit clinic outpatient"},
    {"established", "est existing return"},
    {"new patient", "new pt initial"},
    {"emergency", "er ed urgent"},
    {"consultation", "consult"},
    {"injection", "inject shot"},
    {"arthroscopy", "scope arthro"},
    {"colonoscopy", "colon scope"},
    {"endoscopy", "endo scope"},
    {"excision", "remove removal"},
    {"repair", "fix"},
    {"replacement", "arthroplasty"},
    {"x-ray", "xray radiograph"},
    {"mri", "magnetic resonance"},
    {"ct", "cat scan computed tomography"},
    {"ultrasound", "us sono sonogram"},
    {"ecg", "ekg electrocardiogram"},
    {"vaccine", "immunization vaccination"},
};

// Filled by position, so the order must follow CodeFamily's members; stores_status is left at its
// default of false, matching a column list without a status.
const CodeFamily CPT_FAMILY = {
    "CPT",
    "cpt.db",
    "cpt_codes",
    "cpt_fts",
    "cpt_ai",
    "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, subcategory TEXT, rvu REAL, keywords TEXT",
    CPT_CODES_DATA,
    int(sizeof CPT_CODES_DATA / sizeof CPT_CODES_DATA[0]),
    CPTDatabase::category_for,
    true,
    CPT_SYNONYMS,
    int(sizeof CPT_SYNONYMS / sizeof CPT_SYNONYMS[0]),
    "-",
    false,
    false,
};

}  // namespace

CPTDatabase::CPTDatabase(const QString& location) : CodeDatabase(CPT_FAMILY, location) {}

const CodeFamily& CPTDatabase::code_family() { return CPT_FAMILY; }

QString CPTDatabase::category_for(const QString& code) {
    bool is_number = false;
    // "99213-25" reads as 99213 and "00100" as 100, which is Anesthesia; a letter among the five
    // characters, as in "0001F", fails the conversion and gives "Other".
    int number = code.left(5).toInt(&is_number);
    if (is_number) {
        for (const RangeCategory& range : CPT_CATEGORIES)
            if (number >= range.first && number <= range.last) return QString::fromLatin1(range.category);
    }
    return QStringLiteral("Other");
}

CodeStatus CPTDatabase::code_status(const QString& code) { return status_in_table(CPT_FAMILY, code); }
