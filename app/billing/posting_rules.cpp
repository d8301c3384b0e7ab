/*
 * Turns typed amounts and dates into values or an error text, checks a posting object before it is
 * stored, and works out a claim's balance and status from its postings. For balances, stored money
 * passes through read_posting_amounts, so a posting with an unreadable amount is left out as a
 * whole and its problem text travels along in not_counted. claim_balance gets the billed amount
 * from the claim, lets balance_from add the totals and the denial mark, and then reads the claim's
 * own marks; claim_status turns the result into a word. The lists offered to the user are built
 * once, on first use.
 */
#include "billing/posting_rules.h"
#include "billing/stored_records.h"

#include "reference/knowledge_base.h"
#include "billing/claim_index.h"
#include "util/values.h"

#include <QRegularExpression>
#include <QSet>
#include <stdexcept>

namespace posting_rules {

namespace {

// The row order is the order posting_types() returns, and type_label searches the same rows. A new
// kind also needs its name in posting_problem's message, and a branch in posting_totals or
// posting_details if it moves money or has details to show.
struct PostingType {
    const char* type;
    const char* label;
};
const PostingType POSTING_TYPES[] = {
    {"payment", "Payment"},
    {"adjustment", "Adjustment"},
    {"denial", "Denial"},
    {"collection", "Collection"},
};

// These three lists are suggestions: posting_problem asks only that source, adj_type and status be
// texts, so a value outside the lists can still be stored.
const char* const PAYMENT_SOURCES[] = {
    "Primary Insurance", "Secondary Insurance", "Medicare", "Medicaid", "Patient", "Other",
};
const char* const ADJUSTMENT_TYPES[] = {
    "Contractual", "Bad Debt", "Small Balance", "Timely Filing", "Courtesy", "Administrative", "Other",
};
const char* const COLLECTION_STATUSES[] = {
    "Sent to Agency", "In Collection", "Payment Plan", "Collected", "Returned by Agency", "Closed",
};

// The array length is deduced from the argument, so a list can grow without a count or an end
// marker to keep in step.
template <size_t N>
QStringList list_of(const char* const (&texts)[N]) {
    QStringList list;
    for (const char* text : texts) list << QString::fromUtf8(text);
    return list;
}

// The largest amount a user may type: far above any claim.
constexpr qint64 MAX_CENTS = 9999999999;  // $99,999,999.99

const QString AMOUNT_FORMAT_ERROR = QStringLiteral("Enter dollars and cents, e.g. 125.00 or $1,250.00.");

// An absent member is no problem here, which suits the optional contractual adjustment; the
// amount's presence is tested by posting_problem before it calls this.
QString money_member_problem(const Json& posting, const QString& key, const QString& name, bool may_be_negative) {
    const Json* value = posting.object().find(key);
    if (!value) return QString();
    // Money::from_json also reads money texts, so the number test comes first: a text "15.00"
    // gives no amount here and is refused for storage, although the readers below accept it in a
    // posting already stored.
    const std::optional<Money> amount = value->is_number() ? Money::from_json(*value) : std::nullopt;
    // Both failures with a negative allowed end here, so the message below, which says "not
    // negative", is kept for postings where that is the rule.
    if (may_be_negative && !amount) return QStringLiteral("The %1 must be a number of dollars.").arg(name);
    if (!amount || (amount->is_negative() && !may_be_negative))
        return QStringLiteral("The %1 must be a number of dollars, not negative.").arg(name);
    return QString();
}

}  // namespace

const QStringList& posting_types() {
    static const QStringList types = [] {
        QStringList list;
        for (const PostingType& t : POSTING_TYPES) list << QString::fromLatin1(t.type);
        return list;
    }();
    return types;
}

bool is_posting_type(const QString& type) { return posting_types().contains(type); }

// A type outside the table is shown as stored, so an odd posting still has a readable label.
QString type_label(const QString& type) {
    for (const PostingType& t : POSTING_TYPES)
        if (type == QLatin1String(t.type)) return QString::fromLatin1(t.label);
    return type;
}

const QStringList& payment_sources() {
    static const QStringList list = list_of(PAYMENT_SOURCES);
    return list;
}

const QStringList& adjustment_types() {
    static const QStringList list = list_of(ADJUSTMENT_TYPES);
    return list;
}

const QStringList& collection_statuses() {
    static const QStringList list = list_of(COLLECTION_STATUSES);
    return list;
}

// The " - " put between code and description is the separator denial_code_of cuts at; change both
// together.
QStringList denial_reason_entries() {
    QStringList entries;
    for (const CodeDescription& reason : CMS1500KnowledgeBase::DENIAL_REASONS())
        entries << reason.code + QStringLiteral(" - ") + reason.description;
    return entries;
}

// The separator includes its blanks, so the hyphen inside a code survives: " co-16 - Missing info"
// is cut after "co-16" and returned as "CO-16".
QString denial_code_of(const QString& entry) {
    QString code = entry.trimmed();
    int separator = code.indexOf(QStringLiteral(" - "));
    if (separator >= 0) code = code.left(separator).trimmed();
    return code.toUpper();
}

// The steps run from the most specific complaint to the plain format error. "$1,250.5" loses its
// "$", splits into dollars "1,250" and cents "5", becomes 1250 and 50, and returns 125050 cents.
AmountReading read_amount(const QString& text, bool required) {
    QString rest = text.trimmed();
    if (rest.isEmpty()) {
        if (required) return {std::nullopt, QStringLiteral("Enter an amount.")};
        // An optional empty amount is a zero Money and not an absent one, so the caller still
        // finds exactly one of amount and error set.
        return {Money(), QString()};
    }
    // Tested before the shape, which has no place for a minus sign, so that "-5" gets this message
    // and not the general format error.
    if (rest.contains(QLatin1Char('-'))) return {std::nullopt, QStringLiteral("An amount cannot be negative.")};
    if (rest.startsWith(QLatin1Char('$'))) rest = rest.mid(1).trimmed();

    // Deliberately loose: it lets through misplaced commas and any number of decimals, so the
    // tests below can name the exact mistake. "125." and ".50" match too.
    static const QRegularExpression shape(QStringLiteral(R"(^([0-9,]*)(?:\.([0-9]*))?$)"));
    QRegularExpressionMatch parts = shape.match(rest);
    if (!parts.hasMatch()) return {std::nullopt, AMOUNT_FORMAT_ERROR};
    QString dollars = parts.captured(1);
    QString cents = parts.captured(2);
    // Both parts of the shape may be empty, so a lone "$" or "." reaches this point and has to be
    // refused here.
    if (dollars.isEmpty() && cents.isEmpty()) return {std::nullopt, AMOUNT_FORMAT_ERROR};
    if (cents.size() > 2) return {std::nullopt, QStringLiteral("Use at most two decimals (cents).")};
    if (dollars.contains(QLatin1Char(','))) {
        static const QRegularExpression grouped(QStringLiteral(R"(^[0-9]{1,3}(,[0-9]{3})+$)"));
        if (!grouped.match(dollars).hasMatch())
            return {std::nullopt, QStringLiteral("Put commas only between groups of three digits, e.g. 1,250.00.")};
        dollars.remove(QLatin1Char(','));
    }
    // Leading zeros are harmless; strip them so the length check below means size.
    while (dollars.size() > 1 && dollars.startsWith(QLatin1Char('0'))) dollars.remove(0, 1);
    // Eight digits reach 99,999,999, which with 99 cents is exactly MAX_CENTS. Limiting the length
    // before the conversion also keeps toLongLong and the multiplication by 100 within range.
    if (dollars.size() > 8) return {std::nullopt, QStringLiteral("The amount is too large.")};
    qint64 whole = dollars.isEmpty() ? 0 : dollars.toLongLong();
    // Padded on the right because a single decimal means tenths: "5" becomes "50", fifty cents and
    // not five.
    qint64 fraction = cents.isEmpty() ? 0 : cents.leftJustified(2, QLatin1Char('0')).toLongLong();
    qint64 total_cents = whole * 100 + fraction;
    if (total_cents > MAX_CENTS) return {std::nullopt, QStringLiteral("The amount is too large.")};
    return {Money::from_cents(total_cents), QString()};
}

// Blank input, a wrong shape, an impossible day, a year before 1900 and a future date each have
// their own message. The parts are taken from the text by position, so the locale plays no role.
DateReading read_date(const QString& text, const QDate& today) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return {std::nullopt, QStringLiteral("Enter the date (MM/DD/YYYY).")};
    static const QRegularExpression us(QStringLiteral(R"(^([0-9]{1,2})[/-]([0-9]{1,2})[/-]([0-9]{4}|[0-9]{2})$)"));
    static const QRegularExpression iso(QStringLiteral(R"(^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$)"));
    int year = 0, month = 0, day = 0;
    // The two shapes cannot both match: this one needs four digits in front, the other at most
    // two.
    QRegularExpressionMatch m = iso.match(typed);
    if (m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else if ((m = us.match(typed)).hasMatch()) {
        month = m.captured(1).toInt();
        day = m.captured(2).toInt();
        year = m.captured(3).toInt();
        // Two-digit years are placed in the 2000s without a pivot: "3/2/26" is 2026, while
        // "3/2/99" is 2099 and is then refused as later than today.
        if (m.captured(3).size() == 2) year += 2000;
    } else {
        return {std::nullopt, QStringLiteral("Enter the date as MM/DD/YYYY.")};
    }
    // The shapes admit any one or two digits, so 02/30/2026 gets this far; QDate makes an invalid
    // date of it.
    QDate date(year, month, day);
    if (!date.isValid()) return {std::nullopt, QStringLiteral("%1 is not a real date.").arg(typed)};
    if (year < 1900) return {std::nullopt, QStringLiteral("Enter a year from 1900 on.")};
    // An invalid `today` switches this limit off, for a caller that wants to accept future dates.
    if (today.isValid() && date > today) return {std::nullopt, QStringLiteral("The date cannot be later than today.")};
    return {date, QString()};
}

// An invalid date gives an empty text.
QString display_date(const QDate& date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }

QString display_posting_date(const QString& stored) {
    std::optional<QDateTime> when = read_iso_datetime(stored);
    return when ? display_date(when->date()) : stored;
}

// A posting without a kind, or with another one, belongs to a claim.
bool is_provider_level(const Json& posting) {
    return posting[keys::KIND].to_string() == QLatin1String(KIND_PROVIDER);
}

// Returns the first problem found. The object test has to come first because the rest looks
// members up by name.
QString posting_problem(const Json& posting) {
    if (!posting.is_object()) return QStringLiteral("A posting must be an object.");
    const bool provider_level = is_provider_level(posting);
    if (provider_level && !posting["claim_id"].to_string().isEmpty())
        return QStringLiteral("A provider-level posting names no claim.");
    if (!provider_level && posting["claim_id"].to_string().trimmed().isEmpty()) return QStringLiteral("The posting names no claim.");
    if (!is_posting_type(posting["type"].to_string()))
        return QStringLiteral("The type must be payment, adjustment, denial or collection.");
    if (!read_iso_datetime(posting["date"].to_string())) return QStringLiteral("The posting date is missing or is not a date.");
    // Tested apart because money_member_problem accepts an absent member; without this a posting
    // with no amount would pass.
    if (!posting.contains(QStringLiteral("amount"))) return QStringLiteral("The posting has no amount.");
    // Taking back an earlier remittance and a provider-level adjustment (money the payer adds) are negative.
    const bool may_be_negative = provider_level || !posting[keys::REVERSES].to_string().isEmpty();
    QString problem = money_member_problem(posting, QStringLiteral("amount"), QStringLiteral("amount"), may_be_negative);
    if (problem.isEmpty())
        problem = money_member_problem(posting, QStringLiteral("contractual_adj"), QStringLiteral("contractual adjustment"),
                                       may_be_negative);
    if (!problem.isEmpty()) return problem;
    if (posting.contains(QStringLiteral("will_appeal")) && !posting["will_appeal"].is_bool())
        return QStringLiteral("will_appeal must be true or false.");
    // These members may be absent, but a present one must be a text: an explicit null is refused
    // just like a number.
    for (const char* key : {"source", "denial_code", "adj_type", "status"}) {
        const Json* value = posting.object().find(QString::fromLatin1(key));
        if (value && !value->is_string()) return QStringLiteral("%1 must be a text.").arg(QString::fromLatin1(key));
    }
    return QString();
}

// Unlike read_posting_amounts, this stops the caller with an exception, whose text carries the
// member, the posting's id and the stored value.
Money posting_money(const Json& posting, const QString& key) {
    const Json* value = posting.object().find(key);
    if (!value) return Money();
    // A number, or a money text such as "$1,234.50" (the one money reader); true or "abc" is not an amount.
    std::optional<Money> amount = Money::from_json(*value);
    if (!amount)
        throw std::runtime_error(QStringLiteral("the %1 of posting %2 is not a number: %3")
                                     .arg(key, posting["id"].display_text(), value->display_text())
                                     .toStdString());
    return *amount;
}

// All or nothing: either both members read, or both are zero and `problem` is filled. counts()
// looks at the problem text alone, so callers must ask it before they use the zeros.
PostingAmounts read_posting_amounts(const Json& posting) {
    PostingAmounts read;
    QStringList bad;
    // Writes to `into` only on success; an unreadable value is noted in `bad`, so that one message
    // can name both members.
    auto member = [&](const QString& key, Money& into) {
        const Json* value = posting.object().find(key);
        if (!value || value->is_null()) return;
        if (std::optional<Money> amount = Money::from_json(*value)) {
            into = *amount;
            return;
        }
        bad << QStringLiteral("%1 `%2`").arg(key, value->is_string() ? value->string_ref() : value->display_text());
    };
    if (posting.is_object()) {
        member(QStringLiteral("amount"), read.amount);
        member(QStringLiteral("contractual_adj"), read.contractual_adj);
    }
    if (bad.isEmpty()) return read;
    const QString id = posting["id"].display_text();
    // The member that did read is reset as well: with an amount of 100 and a contractual_adj of
    // "abc", keeping the 100 would settle part of the claim from a posting reported as not
    // counted.
    read.amount = Money();
    read.contractual_adj = Money();
    // The multi-argument arg() fills the places in one pass, so a stored value that contains "%1"
    // is not itself replaced.
    read.problem = QStringLiteral("posting %1 (claim %2): %3 %4, so it is not counted")
                       .arg(id.isEmpty() ? QStringLiteral("without id") : id, posting["claim_id"].display_text(),
                            bad.join(QStringLiteral(", ")),
                            bad.size() == 1 ? QStringLiteral("is not an amount") : QStringLiteral("are not amounts"));
    return read;
}

std::optional<QDate> posting_day(const Json& posting) {
    std::optional<QDateTime> when = read_wall_clock(posting["date"].to_string());
    if (!when) return std::nullopt;
    return when->date();
}

// A posting without a readable date is not past, because it cannot be placed in a period; one
// dated today is.
bool counts_as_past(const Json& posting, const QDate& today) {
    if (!read_posting_amounts(posting).counts()) return false;
    const std::optional<QDate> day = posting_day(posting);
    return day && *day <= today;
}

// A payment of 120 with a contractual adjustment of 50 and an adjustment of 30 give paid 120 and
// adjusted 80. Negative amounts go through the same sums, so a payment of -120 that takes the
// first one back brings paid to 0.
PostingTotals posting_totals(const std::vector<Json>& postings) {
    PostingTotals totals;
    for (const Json& posting : postings) {
        // Skipped before its amounts are read, so a bad provider-level amount does not show up
        // among the claim's problems.
        if (is_provider_level(posting)) continue;
        const PostingAmounts read = read_posting_amounts(posting);
        if (!read.counts()) {
            totals.not_counted << read.problem;
            continue;
        }
        const QString type = posting["type"].to_string();
        if (type == QLatin1String("payment")) {
            totals.paid += read.amount;
            totals.adjusted += read.contractual_adj;
        } else if (type == QLatin1String("adjustment")) {
            totals.adjusted += read.amount;
        }
    }
    return totals;
}

ClaimBalance claim_balance(const Json& claim, const std::vector<Json>& postings) {
    const Json& data = ClaimView(claim).data();
    ClaimBalance balance = balance_from(data.is_object() ? billed_amount(data.object()) : Money(), postings);
    // Has to follow balance_from, which starts a fresh balance and would drop the marks.
    read_claim_marks(balance, claim);
    return balance;
}

void read_claim_marks(ClaimBalance& balance, const Json& claim) {
    ClaimView view(claim);
    balance.sent = view.is_sent();
    const Json& ack = claim[record_keys::ACKNOWLEDGEMENT];
    // An acknowledgement on a claim that is not marked as sent is ignored, and the three texts
    // keep what the balance held.
    if (!balance.sent || !ack.is_object()) return;
    balance.acknowledgement = ack["status"].to_string();
    balance.rejection_reason = ack["reason"].to_string();
    balance.acknowledged_at = ack["at"].display_text();
}

// Denials need two passes: the first collects the ids that reversals take back, the second looks
// for a denial that is left. One pass would miss a reversal that stands after its denial in the
// list.
ClaimBalance balance_from(Money billed, const std::vector<Json>& postings) {
    ClaimBalance balance;
    balance.billed = billed;
    PostingTotals totals = posting_totals(postings);
    balance.paid = totals.paid;
    balance.adjusted = totals.adjusted;
    balance.not_counted = std::move(totals.not_counted);
    QSet<QString> taken_back;
    for (const Json& posting : postings) {
        const QString target = posting[keys::REVERSES].to_string();
        // A reversal whose amounts do not read takes nothing back, in line with its being left out
        // of the totals.
        if (!target.isEmpty() && read_posting_amounts(posting).counts()) taken_back.insert(target);
    }
    for (const Json& posting : postings)
        if (posting["type"].to_string() == QLatin1String("denial") && posting[keys::REVERSES].to_string().isEmpty() &&
            !taken_back.contains(posting["id"].to_string()) && read_posting_amounts(posting).counts())
            balance.denied = true;
    return balance;
}

// Kept in rising order of max_age, with the unbounded bucket last; aging_bucket_of depends on
// both.
const std::vector<AgingBucketRule>& aging_buckets() {
    static const std::vector<AgingBucketRule> buckets{
        {"current", "Current (0-30 days)", 30}, {"31-60", "31-60 days", 60}, {"61-90", "61-90 days", 90},
        {"91-120", "91-120 days", 120},         {"over_120", "Over 120 days", -1},
    };
    return buckets;
}

// 30 days gives index 0 and 31 gives index 1; 121 passes the bounds 30, 60, 90 and 120 and stops
// at index 4, whose bound of -1 ends the search.
size_t aging_bucket_of(qint64 age_days) {
    const std::vector<AgingBucketRule>& buckets = aging_buckets();
    if (age_days < 0) return buckets.size();
    size_t i = 0;
    while (buckets[i].max_age >= 0 && age_days > buckets[i].max_age) ++i;
    return i;
}

// The order decides between marks that hold together: a denial outranks a rejection, and both
// matter only while money is open, so a denied claim settled later reads "Paid".
QString claim_status(const ClaimBalance& balance) {
    if (balance.is_open()) {
        if (balance.denied) return QStringLiteral("Denied");
        if (balance.sent && balance.acknowledgement == QLatin1String("rejected"))
            return balance.rejection_reason.isEmpty() ? QStringLiteral("Rejected")
                                                      : QStringLiteral("Rejected: ") + balance.rejection_reason;
        if (balance.sent && balance.acknowledgement == QLatin1String("accepted")) return QStringLiteral("Accepted");
        // Reached by a sent claim without an acknowledgement, or with one that is neither accepted
        // nor rejected.
        return balance.sent ? QStringLiteral("Sent") : QStringLiteral("Open");
    }
    // Paid or adjusted beyond what was billed: money is owed back.
    if (balance.open().is_negative()) return QStringLiteral("Credit");
    // With nothing open and no credit, this parts a claim without figures from a settled one:
    // billed 100 and adjusted 100 goes on to "Paid".
    if (balance.paid.is_zero() && balance.adjusted.is_zero() && balance.billed.is_zero()) return QString();
    return QStringLiteral("Paid");
}

QString posting_details(const Json& posting) {
    const QString type = posting["type"].to_string();
    QStringList parts;
    // Adds a part only when the member holds more than blanks, so a posting without details gives
    // an empty line and no dangling label.
    auto text_part = [&](const char* label, const char* key) {
        QString value = posting[key].display_text().trimmed();
        if (!value.isEmpty()) parts << QString::fromLatin1(label) + value;
    };
    if (type == QLatin1String("payment")) {
        text_part("Source: ", "source");
        const Json& adjustment = posting["contractual_adj"];
        // Read directly and not through posting_money, which would throw: a list must still show
        // its other rows. A zero adjustment is left out, and a value that is no amount is shown as
        // stored.
        const std::optional<Money> adjusted = Money::from_json(adjustment);
        if (adjusted && !adjusted->is_zero())
            parts << QStringLiteral("Contractual adj. ") + adjusted->format();
        else if (!adjustment.is_null() && !adjusted)
            parts << QStringLiteral("Contractual adj. ") + adjustment.display_text();
    } else if (type == QLatin1String("denial")) {
        text_part("Code: ", "denial_code");
        if (posting["will_appeal"].to_bool()) parts << QStringLiteral("Will appeal");
    } else if (type == QLatin1String("adjustment")) {
        text_part("Type: ", "adj_type");
    } else if (type == QLatin1String("collection")) {
        text_part("Status: ", "status");
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace posting_rules
