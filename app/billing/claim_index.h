#pragma once
// The facts the claim queries and the receivables read from each claim,
// gathered in one pass over the claim list and kept for as long as the store
// holds the very same claim objects (claims are shared copy-on-write, so an
// unchanged claims.json gives the same objects and any change gives new ones).
// Repeated questions then do not walk every data entry of every claim again,
// and the answers are those of a fresh walk. When the list changes, the claims
// whose objects are still the same keep their entries and only the added or
// changed ones are read, so the first question after a save costs about what
// any question costs.
#include "util/json.h"
#include "util/money.h"

#include <QDateTime>
#include <memory>
#include <optional>
#include <vector>

// Stored times carry no zone: they are compared with the local clock as written.
// A wall-clock time tagged UTC makes comparisons and differences plain clock
// arithmetic (no time-zone look-up per comparison, no daylight-saving hour).
QDateTime as_wall_clock(const QDateTime& local);
QDateTime wall_clock_now();
// An ISO text (read_iso_datetime) as a wall-clock time; nullopt when it does not read.
std::optional<QDateTime> read_wall_clock(const QString& iso_text);

// The billed amount of a claim's data map: box 28 when it is filled in (an
// unreadable value gives 0), else the sum of the six line charges. Both are
// read through the claim-key binding, so claims saved from the form count.
Money billed_amount(const JsonObject& data);

// The boxes the patient search looks in: box 1a (through its logical key) and
// box 26 (its live id, then its short id); read from the claim's data map, or
// from its "fields" when the data map is empty.
std::vector<QString> patient_search_values(const Json& claim);

struct IndexedClaim {
    // From the claim's own members, always read.
    std::optional<QDateTime> created;  // createdAt as a wall-clock time
    QString created_text;
    // From the claim's data map, read only for ClaimFacts::All (the data of a
    // claim still kept as file text is converted for that read and not kept).
    bool data_read = false;
    // Non-empty text values of diagnosis-like ids ("_21_", "dx_", "diag"), in
    // stored order, upper-cased and trimmed, and the same without dots.
    std::vector<QString> diagnoses;
    std::vector<QString> diagnoses_without_dots;
    // Procedure-like values ("_24_", "proc", "cpt", "hcpcs"), upper-cased.
    std::vector<QString> procedures;
    // The claim's name and its patient-like values ("patient", "_2_"), lower-cased.
    QString name_lower;
    std::vector<QString> patient_values;
    // The billed amount: box 28, else the six line charges (through the claim-key binding).
    Money billed;
    // What the patient search reads of the claim (patient_search_values).
    std::vector<QString> search_values;
};

struct ClaimIndex {
    std::vector<IndexedClaim> claims;  // parallel to the claim list
};

// What a question needs of each claim: its creation time and name only, or also
// what its data map holds (diagnoses, procedures, patient values, billed amount).
enum class ClaimFacts { Headers, All };

// The index of `records`: the last one built when it was built from these same
// claim objects (its data facts completed when asked for and missing), else a
// new one. Called from one thread at a time.
std::shared_ptr<const ClaimIndex> claim_index(const JsonArray& records, ClaimFacts facts = ClaimFacts::All);
// Whether claim_index(records, ClaimFacts::All) may read the data maps of many
// claims: none of these claims' boxes were read yet, or the list changed since
// (then only the changed claims are read, but that is not told apart here).
// The window shows the wait cursor for such a call.
bool claim_index_reads_data(const JsonArray& records);
