/*
 * Supplies the ICD-10-CM side of the shared code database: it reads a release file into rows,
 * defines the table layout and synonyms in one CodeFamily record, and passes that record to
 * CodeDatabase from both constructors. Lookups bring the code into its dotted form first, then
 * read the stored text back into typed fields. billable_codes_under runs its own range query on
 * the same table. code_status does not use an ICD10Database object; it asks code_sets about
 * today's date.
 */
#include "reference/icd10_database.h"

#include "reference/code_set_files.h"
#include "reference/code_sets.h"

namespace {

// The rows of a program's ICD-10-CM file: the long title is the description.
std::vector<SourceRow> icd10_rows(const QString& path) {
    std::vector<SourceRow> rows;
    for (const IcdRow& row : code_set_files::read_icd_file(path)) {
        QString status = row.status;
        // The year is added only when it is known: a header with since 2022 becomes "header since
        // FY2022", and one with since 0 stays "header".
        if (row.status == QLatin1String("header") && row.since) status += QStringLiteral(" since FY%1").arg(row.since);
        if (row.status == QLatin1String("deleted")) status = QStringLiteral("deleted in FY%1").arg(row.since);
        // Year 0 stands for unknown and is written as an empty string; get_code's toInt turns that
        // back into 0.
        auto year = [](int fy) { return fy ? QString::number(fy) : QString(); };
        // The inner list follows the extra column names in ICD10_FAMILY, ending with is_billable.
        // That flag is taken from row.status, not from the reworded status, and only the exact
        // word "billable" gives 1.
        rows.push_back({row.code, row.long_title,
                        {status, year(row.since),
                         year(row.billable_from), year(row.billable_until),
                         row.status == QLatin1String("billable") ? QStringLiteral("1") : QStringLiteral("0")}});
    }
    return rows;
}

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

// The point comes after the third character, so "E11.65" gives "E11"; a shorter code is returned
// whole.
QString icd10_category(const QString& code) { return code.left(3); }

// The fields are positional. The column list near the end must match the order of values in
// icd10_rows, and its names must exist in the table definition. The synonym count is computed from
// the array, so entries can be added without touching it.
const CodeFamily ICD10_FAMILY = {
    "ICD-10",
    "icd10.db",
    "icd10_codes",
    "icd10_fts",
    "icd10_ai",
    "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, subcategory TEXT, chapter TEXT, "
    "is_billable INTEGER DEFAULT 1, keywords TEXT, status TEXT, since INTEGER, "
    "billable_from INTEGER, billable_until INTEGER",
    nullptr,
    0,
    icd10_category,
    false,
    ICD10_SYNONYMS,
    int(sizeof ICD10_SYNONYMS / sizeof ICD10_SYNONYMS[0]),
    "-,",
    true,
    true,
    true,
    "icd10cm-fy2026.tsv",
    "status, since, billable_from, billable_until, is_billable",
    icd10_rows,
};

}  // namespace

ICD10Database::ICD10Database(const QString& location) : CodeDatabase(ICD10_FAMILY, location) {}

ICD10Database::ICD10Database(const QString& db_file, const QString& source_file)
    : CodeDatabase(ICD10_FAMILY, db_file, source_file) {}

const CodeFamily& ICD10Database::code_family() { return ICD10_FAMILY; }

std::vector<CodeSearchResult> ICD10Database::search(const QString& query, int limit) const {
    return search_codes(query, limit);
}

namespace {
// get_code reads these columns by position, r[0] to r[9]; a column added in the middle shifts the
// indexes after it.
const char* const RECORD_COLUMNS =
    "code, description, category, subcategory, chapter, is_billable, status, since, billable_from, billable_until";
}

std::optional<ICD10CodeRecord> ICD10Database::get_code(const QString& code) const {
    auto row = find_row(RECORD_COLUMNS, code_set_files::dotted_icd(code));
    if (!row) return std::nullopt;
    const std::vector<QString>& r = *row;
    ICD10CodeRecord record;
    record.code = r[0];
    record.description = r[1];
    record.category = r[2];
    record.subcategory = r[3];
    record.chapter = r[4];
    // toInt gives 0 for empty text, so an empty flag reads as not billable and an empty year as 0.
    record.is_billable = r[5].toInt() != 0;
    record.status = r[6];
    record.since = r[7].toInt();
    record.billable_from = r[8].toInt();
    record.billable_until = r[9].toInt();
    return record;
}

// Finds the codes by a text range instead of a pattern. Both bounds are exclusive, so the header
// itself is left out, and the character 0x7f sorts after the digits, letters and point used in
// codes. For "E11" the range runs from "E11." to "E11." plus 0x7f: E11.9 and E11.65 fall inside,
// E12.9 does not. For "S52.5" the prefix is used as it is and S52.501A falls inside.
QStringList ICD10Database::billable_codes_under(const QString& header) const {
    QString prefix = code_set_files::dotted_icd(header);
    // A three-character category has no point of its own yet, while the codes beneath it do.
    if (prefix.size() == 3) prefix += QLatin1Char('.');
    QStringList codes;
    for (const std::vector<QString>& row :
         query("SELECT code FROM icd10_codes WHERE code > ? AND code < ? AND is_billable = 1 ORDER BY code",
               {prefix, prefix + QChar(0x7f)}))
        codes << row[0];
    return codes;
}

CodeStatus ICD10Database::code_status(const QString& code) {
    return code_sets::diagnosis_status(code, QDate::currentDate());
}
