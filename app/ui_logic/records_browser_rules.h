#pragma once
// Rules of the records browser that need no window: date and name display
// forms, the claims table's columns and cell values, row and patient order,
// the accordion's visible range, and the field list of a new patient.
#include "billing/claim_index.h"
#include "billing/posting_rules.h"
#include "util/json.h"

#include <QHash>

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One box column of the claims table: field id and stored label.
struct BoxColumn {
    const char* id;
    const char* label;
};

// The 117 box columns, in table order (they follow the 8 fixed columns).
const std::vector<BoxColumn>& box_columns();
constexpr int DATE_COLUMN = 0;
constexpr int DELETE_COLUMN = 1;
constexpr int BADGE_COLUMN = 2;
constexpr int ROW_NUMBER_COLUMN = 3;
constexpr int BILLED_COLUMN = 4;
constexpr int PAID_COLUMN = 5;
constexpr int BALANCE_COLUMN = 6;
constexpr int STATUS_COLUMN = 7;
constexpr int FIXED_COLUMN_COUNT = 8;

// Where each claim stands, by claim id (Database::claim_balances).
using ClaimBalances = QHash<QString, posting_rules::ClaimBalance>;
// The money cells of a claim row: billed, paid, open balance ("$1,234.50") and
// the status word (posting_rules::claim_status). Without a balance (the
// postings could not be read) every cell is "—".
struct ClaimMoneyCells {
    QString billed, paid, balance, status;
};
ClaimMoneyCells claim_money_cells(const posting_rules::ClaimBalance* balance);
// The cells of a template row: no money, status "Template" (a template is never billed).
ClaimMoneyCells template_money_cells();
// The "#" of each claim, in the order given: its place among the real claims by
// creation (createdAt, then file order), so a number stays with its claim when
// another claim is edited; 0 for a template.
std::vector<int> claim_numbers(const std::vector<Json>& claims);

// Further keys tried for a box column whose own keys are empty (may be empty).
const QStringList& box_alternatives(const QString& column_id);

// "2026-03-22T21:02:10" -> "MAR-22-2026  (09:02 PM)"; date only -> "MAR-22-2026";
// empty -> "—"; anything else -> its first 10 characters.
QString format_claim_date(const QString& iso_text);
// Display form of a patient or claim name: page prefixes dropped, "Untitled" when empty.
QString clean_display_name(const QString& name);
// Header form of a box label: hierarchy and page prefixes dropped, words capitalised.
QString clean_field_name(const QString& label);

// The text a claim shows in a box column ("" when it has none).
QString claim_cell_text(const Json& claim, const QString& column_id);
// The texts of all box columns of a claim, in column order (one pass over its values).
QStringList claim_row_texts(const Json& claim);
// The number a cell sorts by: its text without "$" and "," read as a number.
std::optional<double> cell_sort_number(const QString& text);
// Table order of cells: numbers by value when both read as numbers, else by text.
bool cell_sorts_before(const QString& left_text, const QString& right_text);

// Last-modified stamp of a claim: updatedAt, else createdAt.
QString claim_modified_text(const Json& claim);
// Claims in table order: templates first, then each group by last-modified text ascending.
std::vector<Json> order_claims_for_table(std::vector<Json> claims);

enum class PatientOrder { AtoZ, ZtoA };
// Patients by the lower-cased display form of their name.
std::vector<Json> sort_patients(std::vector<Json> patients, PatientOrder order);
// "  (1 claim)", "  (0 claims)".
QString claim_count_text(int count);

// Which rows of the sorted patient list show: with the patient at `open_index`
// open, the two above it and everything below; with none open (-1), all.
struct AccordionRange {
    int first = 0;   // first index shown
    int open = -1;   // index of the open patient, -1 when none
};
AccordionRange accordion_range(int patient_count, int open_index);

// The field list a new patient stores: every widget of the form PDF at `pdf_path`,
// or the built-in catalogue when the file is missing or cannot be read.
JsonArray extract_patient_fields(const QString& pdf_path);
// The patient object handed to the store for a new patient.
Json new_patient_object(const QString& name, const JsonArray& fields);

// The patient search of the sort bar. A patient matches when its name (as
// stored or as displayed) contains the text, ignoring case, or when one of its
// claims has the text in the patient account number (box 26) or the insured's
// ID (box 1a). Blanks around the text are ignored; an empty text matches all.
bool claim_matches_patient_search(const Json& claim, const QString& search);
// The patients that match, in the given order; `claims` are all stored claims.
std::vector<Json> filter_patients(const std::vector<Json>& patients, const std::vector<Json>& claims,
                                  const QString& search);
// The same for the stored claim list, reading each claim's boxes from its index
// entry (claim_index(claims, ClaimFacts::All)); only the claims at
// `claims_to_look_at` are read when given (the claims that matched a shorter
// text, since a text that grows can only match fewer). Also gives the positions
// of the claims that matched.
struct PatientSearchResult {
    std::vector<Json> patients;
    std::vector<size_t> matching_claims;
};
PatientSearchResult filter_patients(const std::vector<Json>& patients, const JsonArray& claims, const ClaimIndex& index,
                                    const QString& search, const std::vector<size_t>* claims_to_look_at = nullptr);
