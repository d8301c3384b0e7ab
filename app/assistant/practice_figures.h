#pragma once
// The practice's own money figures, read once per answer from the stored
// claims and postings: every claim's billed, paid, adjusted and open amount,
// the postings with their amounts read by the one money reader, the periods a
// biller names ("this week", "last month"), the aging with its credit
// balances, and days in A/R by the standard measure. Amounts that do not read
// and postings dated after today are named, never counted silently.
#include "billing/posting_rules.h"
#include "util/json.h"
#include "util/money.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <optional>
#include <vector>

class Database;

namespace practice {

// A span of days a question names, both ends included. `all` covers every date.
struct Period {
    QDate from;
    QDate to;
    QString label;  // "this week (12/28/2026 - 01/02/2027)", "all dates"
    QString words;  // the same without its dates: "this week", "last 90 days"
    // The words for a heading: "Last 90 Days", "This Week", "All Dates".
    QString heading() const;
    bool all = false;
    bool named = false;  // the message named it (else it is the answer's default)
    bool holds(const QDate& day) const { return all || (day.isValid() && day >= from && day <= to); }
};

// The period a lowered message names: today, yesterday, this/last week, this/last
// month, this/last year, year to date, the last N days or months, all time.
// When it names none: `fallback_days` back from today (0: all dates).
Period period_in(const QString& lowered, const QDate& today, int fallback_days);
// The last `days` days up to today, labelled "last N days" (12 months for 365).
Period last_days(int days, const QDate& today);

// One posting as read: its amounts by the money reader, its date as a day.
struct Posting {
    QString id;
    QString claim_id;
    QString type;
    QDate date;  // invalid when it does not read
    Money amount;
    Money contractual_adj;
    QString source;       // payments: who paid
    QString denial_code;  // denials
    QString adj_type;     // adjustments
    QString status;       // collections
    bool will_appeal = false;
};

// One claim with its figures.
struct Claim {
    QString id;
    QString name;     // the claim's name as stored ("Unnamed" when empty)
    QString patient;  // "Last, First" from Box 2, else the claim's name
    QString payer;    // Box 11c plan, else the Box 1 type, else "Unknown Payer"
    std::optional<QDateTime> created;
    posting_rules::ClaimBalance balance;
    Money open() const { return balance.open(); }
    // Where it stands: "Open", "Sent", "Accepted", "Rejected: <reason>", "Denied", "Credit", "Paid".
    QString status() const { return posting_rules::claim_status(balance); }
    qint64 age_days = -1;  // days since creation; -1 without a readable creation time
};

struct Ledger {
    QDate today;
    std::vector<Claim> claims;      // in file order
    std::vector<Posting> postings;  // readable and dated today or earlier, in file order
    // Lines naming what was left out: values that are not amounts, postings
    // dated after today, postings without a readable date.
    QStringList left_out;
    const Claim* claim(const QString& id) const;
};

// Reads claims and postings afresh from the store. Throws what the store throws.
Ledger read_ledger(Database& database);

// Postings of one type within a period.
std::vector<Posting> postings_of(const Ledger& ledger, const QString& type, const Period& period);

// Open claims by age, with the claims whose postings exceed their charges.
struct AgingBucket {
    QString label;
    qint64 count = 0;
    Money amount;
};
struct Aging {
    std::vector<AgingBucket> buckets;  // Current (0-30 days) ... Over 120 days, then Undated when any
    qint64 open_count = 0;
    Money open_total;                  // what payers and patients still owe
    std::vector<const Claim*> credits; // negative balances, largest owed back first
    Money credit_total;                // owed back, as a positive amount
};
Aging aging_of(const Ledger& ledger);

// Days in A/R the standard way: total A/R / (charges of the claims created in
// the last 90 days / 90). `days` is absent when there were no charges.
struct DaysInAr {
    Money total_ar;
    Money charges_90_days;
    qint64 claims_90_days = 0;
    Money average_daily;
    std::optional<double> days;
};
DaysInAr days_in_ar_of(const Ledger& ledger);

// "{last}, {first}" from two claim keys, with commas and blanks at either end removed.
QString person_name(const JsonObject& data, const QString& last_key, const QString& first_key);
// The claim's payer: the Box 11c plan name, else the marked Box 1 type, else "Unknown Payer".
QString payer_of(const JsonObject& data);

// "SMITH, JOHN, A" -> {"smith", "john"}: the words of a name, initials left out.
QStringList name_words(const QString& name);
// Whether every word is in the claim's patient or claim name.
bool names_claim(const Claim& claim, const QStringList& words);

}  // namespace practice
