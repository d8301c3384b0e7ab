/*
 * Binds the HCPCS code table, its first-letter categories and its synonyms into one family record,
 * from which the base class builds and queries the file. Searches and single-code lookups go
 * through the base to SQLite, while the status lookup reads the compiled-in table directly. The
 * row lookup then turns the base's list of texts into a typed record.
 */
#include "reference/hcpcs_database.h"

namespace {

const CodeEntry HCPCS_CODES_DATA[] = {
#include "reference/hcpcs_codes.inc"
};

struct LetterCategory {
    char letter;
    const char* category;
};

// A letter without a row here, such as 'F', falls through to "Other".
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

// The base class keeps a reference to this record, so it must outlive every database object, which
// its static storage ensures. The last three flags mean no substring stage, no billable flag on
// hits, and a stored status, which is why the column list has status but no is_billable.
const CodeFamily HCPCS_FAMILY = {
    "HCPCS",
    "hcpcs.db",
    "hcpcs_codes",
    "hcpcs_fts",
    "hcpcs_ai",
    "code TEXT PRIMARY KEY, description TEXT NOT NULL, category TEXT, keywords TEXT, status TEXT",
    HCPCS_CODES_DATA,
    int(sizeof HCPCS_CODES_DATA / sizeof HCPCS_CODES_DATA[0]),
    HCPCSDatabase::category_for,
    true,
    HCPCS_SYNONYMS,
    int(sizeof HCPCS_SYNONYMS / sizeof HCPCS_SYNONYMS[0]),
    "-",
    false,
    false,
    true,
};

}  // namespace

HCPCSDatabase::HCPCSDatabase(const QString& location) : CodeDatabase(HCPCS_FAMILY, location) {}

const CodeFamily& HCPCSDatabase::code_family() { return HCPCS_FAMILY; }

QString HCPCSDatabase::category_for(const QString& code) {
    // Reading the first character of an empty string is not allowed, so an empty code skips the
    // loop. The comparison is case-sensitive: "E0601" is matched by its 'E', while "e0601" gives
    // "Other".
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
    // The texts come back in the order of this SELECT list, which must stay in step with both the
    // indexes below and the member order of HCPCSCodeRecord.
    auto row = find_row("code, description, category, status", code);
    if (!row) return std::nullopt;
    const std::vector<QString>& r = *row;
    return HCPCSCodeRecord{r[0], r[1], r[2], r[3]};
}

CodeStatus HCPCSDatabase::code_status(const QString& code) { return status_in_table(HCPCS_FAMILY, code); }
