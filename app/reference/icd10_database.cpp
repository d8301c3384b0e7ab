/*
 * Describes the ICD-10-CM table to the shared base class and adds what only diagnosis codes need:
 * billable flags and the list of billable codes beneath a category. Search and row lookup go
 * through the base to the SQLite file. The status lookup stays in memory, taking the base's answer
 * first and completing it from a second compiled-in table when the code is a category.
 */
#include "reference/icd10_database.h"

namespace {

const CodeEntry ICD10_CODES_DATA[] = {
#include "reference/icd10_codes.inc"
};

// The billable codes beneath each category code of the table.
struct CategoryCodes {
    const char* category;
    const char* billable_codes;  // space-separated, in code order
};
// Searched by exact category code in code_status, so each code must be spelled as in the main
// table, including any point.
const CategoryCodes ICD10_CATEGORY_CODES[] = {
#include "reference/icd10_categories.inc"
};

// Words users type for the terms of the code titles; applied in this order.
const KeywordSynonym ICD10_SYNONYMS[] = {
    {"fracture", "broken break fx"},
    {"myocardial infarction", "heart attack mi"},
    {"cerebrovascular", "stroke cva"},
    {"hypertension", "high blood pressure htn"},
    {"diabetes", "diabetic dm sugar"},
    {"pneumonia", "lung infection"},
    {"bronchitis", "chest cold"},
    {"pharyngitis", "sore throat"},
    {"sinusitis", "sinus infection"},
    {"otitis", "ear infection"},
    {"urinary tract", "uti bladder"},
    {"gastroesophageal", "gerd acid reflux heartburn"},
    {"osteoarthritis", "oa arthritis degenerative joint"},
    {"dorsalgia", "back pain"},
    {"cervicalgia", "neck pain"},
    {"cephalgia", "headache"},
    {"migraine", "headache"},
    {"anxiety", "anxious nervous"},
    {"depression", "depressed sad"},
    {"obesity", "overweight obese"},
    {"hyperlipidemia", "high cholesterol"},
    {"hypothyroidism", "low thyroid underactive thyroid"},
    {"hyperthyroidism", "overactive thyroid"},
    {"tibia", "shin leg"},
    {"fibula", "leg"},
    {"femur", "thigh leg hip"},
    {"humerus", "arm upper arm"},
    {"radius", "forearm arm wrist"},
    {"ulna", "forearm arm elbow"},
    {"patella", "kneecap knee"},
    {"clavicle", "collarbone shoulder"},
    {"malleolus", "ankle"},
    {"metatarsal", "foot toe"},
    {"phalanx", "finger toe"},
    {"vertebra", "spine back"},
    {"lumbar", "lower back"},
    {"thoracic", "middle back chest"},
    {"cervical", "neck"},
    {"contusion", "bruise bruising"},
    {"laceration", "cut"},
    {"sprain", "twisted strain"},
    {"dislocation", "dislocated out of place"},
    {"concussion", "head injury brain injury"},
};

// "E11.9" gives "E11"; a code of three characters or fewer is returned whole.
QString icd10_category(const QString& code) { return code.left(3); }

// Differs from a family without billable flags in its last three switches: searches end with the
// substring stage, hits carry is_billable, and status is stored. The last two together have
// is_billable set from each entry's status, so the column list must hold both columns. Keywords
// start from the description alone, and commas as well as hyphens separate search terms.
const CodeFamily ICD10_FAMILY = {
    "ICD-10",
    "icd10.db",
    "icd10_codes",
    "icd10_fts",
    "icd10_ai",
    "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, subcategory TEXT, chapter TEXT, "
    "is_billable INTEGER DEFAULT 1, keywords TEXT, status TEXT",
    ICD10_CODES_DATA,
    int(sizeof ICD10_CODES_DATA / sizeof ICD10_CODES_DATA[0]),
    icd10_category,
    false,
    ICD10_SYNONYMS,
    int(sizeof ICD10_SYNONYMS / sizeof ICD10_SYNONYMS[0]),
    "-,",
    true,
    true,
    true,
};

}  // namespace

ICD10Database::ICD10Database(const QString& location) : CodeDatabase(ICD10_FAMILY, location) {}

const CodeFamily& ICD10Database::code_family() { return ICD10_FAMILY; }

std::vector<CodeSearchResult> ICD10Database::search(const QString& query, int limit) const {
    return search_codes(query, limit);
}

std::optional<ICD10CodeRecord> ICD10Database::get_code(const QString& code) const {
    // Seven columns, read by position below; adding or moving one means changing the indexes and
    // the ICD10CodeRecord order with it.
    auto row = find_row("code, description, category, subcategory, chapter, is_billable, status", code);
    if (!row) return std::nullopt;
    const std::vector<QString>& r = *row;
    // The flag arrives as text, so "1" becomes true and "0" false; a null text also converts to 0
    // and so reads as not billable.
    return ICD10CodeRecord{r[0], r[1], r[2], r[3], r[4], r[5].toInt() != 0, r[6]};
}

CodeStatus ICD10Database::code_status(const QString& code) {
    CodeStatus status = status_in_table(ICD10_FAMILY, code);
    // Other kinds, Unknown included, have no codes beneath them to add and go back as the base
    // class found them.
    if (status.kind != CodeStatusKind::Category) return status;
    for (const CategoryCodes& entry : ICD10_CATEGORY_CODES) {
        // Compares the code as the table holds it rather than the caller's argument, so lower-case
        // input still finds its row. A category without a row here keeps an empty list.
        if (status.code == QLatin1String(entry.category)) {
            // A row reading "M54.50 M54.51" would give two list entries in that order; skipping
            // empty parts keeps doubled or trailing blanks from adding empty codes.
            status.billable_codes = QString::fromLatin1(entry.billable_codes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            break;
        }
    }
    return status;
}
