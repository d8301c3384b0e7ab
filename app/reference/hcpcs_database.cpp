/*
 * Supplies the HCPCS side of the shared code database: a reader that turns a release file into
 * rows, a letter-to-category table, a synonym list, and the CodeFamily record that hands all of
 * them to CodeDatabase. Both constructors pass that one record on, so the bundled and the imported
 * releases share the same table layout. Searches and lookups run through the inherited
 * search_codes and find_row, and get_code turns the text columns back into a typed record.
 * code_status goes another way and asks code_sets about the code as of today.
 */
#include "reference/hcpcs_database.h"

#include "reference/code_set_files.h"
#include "reference/code_sets.h"

namespace {

// An invalid date becomes an empty string, which get_code parses back to an invalid date, so a
// missing date survives being stored as text.
QString iso(const QDate& date) { return date.isValid() ? date.toString(Qt::ISODate) : QString(); }

// The procedure codes of a program's HCPCS file (its modifiers are read by
// the modifier table); the long description is the description.
std::vector<SourceRow> hcpcs_rows(const QString& path) {
    const QDate effective = code_set_files::read_header(path).effective;
    std::vector<SourceRow> rows;
    for (const HcpcsRow& row : code_set_files::read_hcpcs_file(path)) {
        if (row.is_modifier()) continue;
        // A termination date outranks a late add date, and it is reported without being compared
        // to the effective date. With a file effective 2026-01-01, a code added 2026-04-01 gives
        // "added 2026-04-01", while one added on 2026-01-01 itself stays "active" because the
        // comparison is strict.
        QString status = QStringLiteral("active");
        if (row.termination_date.isValid()) status = QStringLiteral("terminated ") + iso(row.termination_date);
        else if (row.add_date > effective) status = QStringLiteral("added ") + iso(row.add_date);
        // The inner list must keep the order of the extra column names in HCPCS_FAMILY, from
        // short_description to action_code, because the values carry no names of their own.
        rows.push_back({row.code, row.long_description,
                        {row.short_description, status, iso(row.add_date), iso(row.action_effective_date),
                         iso(row.termination_date), row.action_code}});
    }
    return rows;
}

struct LetterCategory {
    char letter;
    const char* category;
};

const LetterCategory HCPCS_CATEGORIES[] = {
    {'A', "Transportation/Medical Supplies"},
    {'B', "Enteral and Parenteral Therapy"},
    {'C', "Outpatient PPS"},
    {'D', "Dental Procedures"},
    {'E', "Durable Medical Equipment"},
    {'G', "Procedures/Services"},
    {'H', "Alcohol/Drug Abuse"},
    {'J', "Drugs Administered Other Than Oral"},
    {'K', "DME (Temporary)"},
    {'L', "Orthotics/Prosthetics"},
    {'M', "Medical Services"},
    {'P', "Pathology/Laboratory"},
    {'Q', "Miscellaneous Services"},
    {'R', "Diagnostic Radiology"},
    {'S', "Private Payer Codes"},
    {'T', "State Medicaid Codes"},
    {'V', "Vision/Hearing Services"},
};

// Words users type for the terms of the code descriptions; applied in this order.
const KeywordSynonym HCPCS_SYNONYMS[] = {
    {"injection", "inject shot im iv sc"},
    {"infusion", "infuse drip"},
    {"wheelchair", "chair wc"},
    {"oxygen", "o2"},
    {"nebulizer", "neb breathing treatment"},
    {"catheter", "cath"},
    {"prosthetic", "prosthesis artificial limb"},
    {"orthotic", "brace support"},
    {"ambulance", "transport emt ems"},
    {"insulin", "diabetes diabetic"},
    {"dressing", "bandage wound"},
};

// The fields are positional. The last column list names the values hcpcs_rows puts in each row's
// inner list, and each of those names must also appear in the table definition above it. The
// category is not among them; it comes from the category_for function given here.
const CodeFamily HCPCS_FAMILY = {
    "HCPCS",
    "hcpcs.db",
    "hcpcs_codes",
    "hcpcs_fts",
    "hcpcs_ai",
    "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, keywords TEXT, status TEXT, "
    "short_description TEXT, add_date TEXT, action_effective_date TEXT, termination_date TEXT, action_code TEXT",
    nullptr,
    0,
    HCPCSDatabase::category_for,
    true,
    HCPCS_SYNONYMS,
    int(sizeof HCPCS_SYNONYMS / sizeof HCPCS_SYNONYMS[0]),
    "-",
    false,
    false,
    true,
    "hcpcs-2026-jan.tsv",
    "short_description, status, add_date, action_effective_date, termination_date, action_code",
    hcpcs_rows,
};

}  // namespace

HCPCSDatabase::HCPCSDatabase(const QString& location) : CodeDatabase(HCPCS_FAMILY, location) {}

HCPCSDatabase::HCPCSDatabase(const QString& db_file, const QString& source_file)
    : CodeDatabase(HCPCS_FAMILY, db_file, source_file) {}

const CodeFamily& HCPCSDatabase::code_family() { return HCPCS_FAMILY; }

// Only the first character counts and its case matters: "J1100" gives the drug category, "j1100"
// gives "Other". The empty check keeps at(0) within the string.
QString HCPCSDatabase::category_for(const QString& code) {
    if (!code.isEmpty()) {
        for (const LetterCategory& entry : HCPCS_CATEGORIES)
            if (code.at(0) == QLatin1Char(entry.letter)) return QString::fromLatin1(entry.category);
    }
    return QStringLiteral("Other");
}

std::vector<CodeSearchResult> HCPCSDatabase::search(const QString& query, int limit) const {
    return search_codes(query, limit);
}

std::optional<HCPCSCodeRecord> HCPCSDatabase::get_code(const QString& code) const {
    // The record below is filled by position, so a change to this column list must be matched in
    // the indexes r[0] to r[8].
    auto row = find_row("code, description, category, status, short_description, add_date, action_effective_date, "
                        "termination_date, action_code",
                        code.trimmed());
    if (!row) return std::nullopt;
    const std::vector<QString>& r = *row;
    HCPCSCodeRecord record;
    record.code = r[0];
    record.description = r[1];
    record.category = r[2];
    record.status = r[3];
    record.short_description = r[4];
    record.add_date = QDate::fromString(r[5], Qt::ISODate);
    record.action_effective_date = QDate::fromString(r[6], Qt::ISODate);
    record.termination_date = QDate::fromString(r[7], Qt::ISODate);
    record.action_code = r[8];
    return record;
}

CodeStatus HCPCSDatabase::code_status(const QString& code) {
    return code_sets::procedure_status(code, QDate::currentDate());
}
