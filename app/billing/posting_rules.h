#pragma once
// Rules of payment postings that need no window: the four kinds of posting and
// their extra fields, reading the amounts and dates a user types, the check a
// posting object passes before it is stored, and a claim's balance from its
// postings (the same arithmetic the receivables aging uses).
#include "util/json.h"
#include "util/money.h"

#include <QDate>
#include <QStringList>
#include <optional>
#include <vector>

namespace posting_rules {

// The members a posting from an electronic remittance carries beside the typed ones.
namespace keys {
inline const QString KIND = QStringLiteral("kind");                  // one of the KIND_ values below
inline const QString REVERSES = QStringLiteral("reverses");          // a reversal: the id of the posting it takes back
inline const QString ADJUSTMENTS = QStringLiteral("adjustments");    // [{group, reason, amount}] of the claim
inline const QString LINES = QStringLiteral("lines");                // [{line, code, modifiers, charge, paid, units, date, adjustments}]
inline const QString PAYER_CLAIM_NUMBER = QStringLiteral("payer_claim_number");  // CLP07
inline const QString CLAIM_STATUS = QStringLiteral("claim_status");  // CLP02
inline const QString PAYER_ID = QStringLiteral("payer_id");
inline const QString ADJUDICATED = QStringLiteral("adjudication_date");  // ISO date
inline const QString PROVIDER_ID = QStringLiteral("provider_id");    // a provider-level posting: PLB01
inline const QString PLB_REASON = QStringLiteral("plb_reason");      // PLB03-1
inline const QString PLB_REFERENCE = QStringLiteral("plb_reference");  // PLB03-2
inline const QString FISCAL_DATE = QStringLiteral("fiscal_date");    // PLB02
}  // namespace keys
// Posting kinds: from a remittance, a reversal of an earlier one, a provider-level (PLB) adjustment.
constexpr const char* KIND_REMITTANCE = "remittance";
constexpr const char* KIND_REVERSAL = "reversal";
constexpr const char* KIND_PROVIDER = "provider";
// A provider-level posting belongs to no claim and changes no claim's balance.
bool is_provider_level(const Json& posting);

// "payment", "adjustment", "denial", "collection", in the order they are offered.
const QStringList& posting_types();
bool is_posting_type(const QString& type);
// "Payment", "Adjustment", "Denial", "Collection"; the text itself for another type.
QString type_label(const QString& type);

// Suggestions for the free-text fields of a payment, an adjustment and a collection.
const QStringList& payment_sources();
const QStringList& adjustment_types();
const QStringList& collection_statuses();
// The denial reasons offered, as "CO-16 - Claim/service lacks information ...".
QStringList denial_reason_entries();
// The code of a picked or typed denial reason: "CO-16 - Missing info" -> "CO-16";
// a typed text without " - " is the code as typed (trimmed, upper-cased).
QString denial_code_of(const QString& entry);

// A typed money amount: digits with an optional "$", thousands "," and up to two
// decimals, never negative. Exactly one of `amount` and `error` is set; an empty
// text reads as 0 when the amount is optional.
struct AmountReading {
    std::optional<Money> amount;
    QString error;
};
AmountReading read_amount(const QString& text, bool required = true);

// A typed date: MM/DD/YYYY (or MM/DD/YY, or YYYY-MM-DD) that is a real calendar
// date and not later than `today`.
struct DateReading {
    std::optional<QDate> date;
    QString error;
};
DateReading read_date(const QString& text, const QDate& today = QDate::currentDate());
// 2026-03-02 -> "03/02/2026".
QString display_date(const QDate& date);
// A stored posting date (ISO date or date-time) shown as MM/DD/YYYY; the text as stored when it does not read.
QString display_posting_date(const QString& stored);

// Why a posting object may not be stored (an unknown type, no claim, an
// unreadable date, an amount that is not a number or is negative, ...); empty when it may.
// A reversal and a provider-level posting may carry negative amounts; a
// provider-level posting names no claim.
QString posting_problem(const Json& posting);

// A money member of a posting (a JSON number of dollars, rounded half-up to the
// cent, or a money text such as "$1,234.50"): 0 when absent. A present value that is not a number throws
// std::runtime_error. For checks of a single value; balances and reports read with read_posting_amounts.
Money posting_money(const Json& posting, const QString& key);

// A posting's money as every balance, aging, report and answer reads it: a
// number or a money text ("$1,234.50"); absent or null is 0. A member that is not
// an amount (true, "abc") leaves the whole posting out of every figure, and
// `problem` names it ("posting p4 (claim c6): amount `true` is not an amount, so
// it is not counted"), so one bad value never costs the rest of the figures.
struct PostingAmounts {
    Money amount;
    Money contractual_adj;
    QString problem;
    bool counts() const { return problem.isEmpty(); }
};
PostingAmounts read_posting_amounts(const Json& posting);
// The day a posting is dated (its stored date or date-time, wall-clock); absent when it does not read.
std::optional<QDate> posting_day(const Json& posting);
// A payment, denial or other posting that has happened by `today`: its amounts
// read and it is dated today or earlier. Periods, first payments and "posted"
// figures count only these; a posting dated after today is not past yet.
bool counts_as_past(const Json& posting, const QDate& today);

// What the postings of one claim take off its balance: payments (their amount)
// and adjustments (the contractual adjustment of payments plus the amount of
// adjustments). Denials and collections change neither. Postings whose amounts
// do not read are left out (read_posting_amounts); their problems are in `not_counted`.
struct PostingTotals {
    Money paid;
    Money adjusted;
    QStringList not_counted;
};
PostingTotals posting_totals(const std::vector<Json>& postings);

// A claim's billed amount (the receivables reading of its data), what was paid
// and adjusted, and what is still open. A claim is open when open() is above zero.
// Every posting whose amounts read counts, whatever its date: money recorded as
// received settles the claim even when its date is wrong.
struct ClaimBalance {
    Money billed;
    Money paid;
    Money adjusted;
    bool denied = false;  // the claim has a denial posting that no reversal took back
    bool sent = false;    // the claim was marked as sent electronically
    // The receiver's acknowledgement of the sent claim: "accepted", "rejected" or empty, and a rejection's reason.
    QString acknowledgement;
    QString rejection_reason;
    QString acknowledged_at;  // when the acknowledgement was read in (ISO time as stored)
    QStringList not_counted;  // postings left out because an amount does not read
    Money open() const { return billed - paid - adjusted; }
    bool is_open() const { return open().is_positive(); }
};
// Where a claim stands in one word: "Denied" (denied and still open),
// "Rejected: <reason>" and "Accepted" (the receiver's acknowledgement of a sent
// claim still open), "Sent" (sent electronically and still open, no denial),
// "Open" (a balance above zero), "Credit" (paid or adjusted beyond the billed
// amount: money owed back), "Paid" (settled by payments or adjustments);
// empty for a claim with nothing billed and nothing posted.
QString claim_status(const ClaimBalance& balance);
// The claim's own marks on its balance: sent, and the acknowledgement of what was sent.
void read_claim_marks(ClaimBalance& balance, const Json& claim);
// `postings` are the claim's own postings; `sent` comes from the claim.
ClaimBalance claim_balance(const Json& claim, const std::vector<Json>& postings);
// The same for a claim whose billed amount is already known (no claim marks).
ClaimBalance balance_from(Money billed, const std::vector<Json>& postings);

// The receivables aging: open claims by whole days since the claim was made.
struct AgingBucketRule {
    const char* key;    // as the aging figures store it: "current", "31-60", ... "over_120"
    const char* label;  // as shown: "Current (0-30 days)", ... "Over 120 days"
    qint64 max_age;     // inclusive upper bound in days; -1: none
};
const std::vector<AgingBucketRule>& aging_buckets();
// The bucket of a claim `age_days` old; aging_buckets().size() (undated) when the age is below zero (not known).
size_t aging_bucket_of(qint64 age_days);
inline const QString UNDATED_BUCKET_KEY = QStringLiteral("undated");
inline const QString UNDATED_BUCKET_LABEL = QStringLiteral("Undated");

// The type-specific facts of a posting in one line for a list, e.g.
// "Source: Prairie Health · Contractual adj. $15.00".
QString posting_details(const Json& posting);

}  // namespace posting_rules
