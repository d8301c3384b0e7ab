/*
 * Turns the store's claims and postings into one ledger, and works out postings by type and
 * period, aging with credits, and days in A/R from it. read_ledger sorts the postings first,
 * naming in left_out what it sets aside, then goes over the claims and joins each to its balance.
 * The figure functions take that ledger without going back to the store, so answers drawn from one
 * ledger rest on the same data. period_in separately turns a question's words into the days that
 * postings_of filters by. Aging points into the ledger's claims, so the ledger must outlive it
 * unchanged.
 */
#include "assistant/practice_figures.h"

#include "billing/claim_index.h"
#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "store/database.h"
#include "util/values.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <algorithm>
#include <exception>

namespace practice {

namespace {

QString day_text(const QDate& day) { return day.toString(QStringLiteral("MM/dd/yyyy")); }

Period span(const QDate& from, const QDate& to, const QString& words, bool named) {
    Period p;
    p.from = from;
    p.to = to;
    p.named = named;
    p.words = words;
    p.label = from == to ? QStringLiteral("%1 (%2)").arg(words, day_text(from))
                         : QStringLiteral("%1 (%2 - %3)").arg(words, day_text(from), day_text(to));
    return p;
}

// Leaves from and to invalid; holds() looks at `all` first, so the missing dates do not matter
// there.
Period all_dates(bool named) {
    Period p;
    p.all = true;
    p.named = named;
    p.label = QStringLiteral("all dates");
    p.words = p.label;
    return p;
}

// Qt numbers Monday 1 to Sunday 7, so a Wednesday (3) goes back two days and a Sunday six: weeks
// run Monday to Sunday.
QDate monday_of(const QDate& day) { return day.addDays(1 - day.dayOfWeek()); }

// A null or blank member becomes "Unknown". read_ledger fills these members for postings of every
// type, so a payment without a denial code carries "UNKNOWN".
QString text_member(const Json& posting, const char* key) {
    const Json& value = posting[key];
    const QString text = value.is_null() ? QString() : value.display_text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown") : text;
}

}  // namespace

Period last_days(int days, const QDate& today) {
    const QString words = days == 365 ? QStringLiteral("last 12 months") : QStringLiteral("last %1 days").arg(days);
    // Both ends count, hence 1 - days: 90 days run from 89 days ago through today.
    Period p = span(today.addDays(1 - days), today, words, false);
    // Drops the dates that span put in the label; period_in builds them in again for its own
    // periods.
    p.label = words;
    return p;
}

// Expects lower-case text, since the patterns match case. The first pattern that matches wins, so
// a message naming both "today" and "last month" gets today.
Period period_in(const QString& m, const QDate& today, int fallback_days) {
    auto has = [&](const char* words) { return m.contains(QRegularExpression(QString::fromLatin1(words))); };
    if (has(R"(\btoday\b|\btoday's\b)")) return span(today, today, QStringLiteral("today"), true);
    if (has(R"(\byesterday\b)")) return span(today.addDays(-1), today.addDays(-1), QStringLiteral("yesterday"), true);
    if (has(R"(\bthis week\b)")) return span(monday_of(today), today, QStringLiteral("this week"), true);
    // The seven days before this week's Monday: on Saturday 01/02/2027 that is 12/21/2026 -
    // 12/27/2026.
    if (has(R"(\blast week\b)"))
        return span(monday_of(today).addDays(-7), monday_of(today).addDays(-1), QStringLiteral("last week"), true);
    if (has(R"(\bthis month\b|\bmonth to date\b|\bmtd\b)"))
        return span(QDate(today.year(), today.month(), 1), today, QStringLiteral("this month"), true);
    if (has(R"(\blast month\b|\bprevious month\b)")) {
        // Going to the first before stepping back a month also carries January into December of
        // the year before.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        // One day before the next month's first gives the last day whatever the month's length:
        // 02/01/2027 gives 02/28/2027.
        return span(first, first.addMonths(1).addDays(-1), QStringLiteral("last month"), true);
    }
    if (has(R"(\bthis year\b|\byear to date\b|\bytd\b)"))
        return span(QDate(today.year(), 1, 1), today, QStringLiteral("this year"), true);
    if (has(R"(\blast year\b)"))
        return span(QDate(today.year() - 1, 1, 1), QDate(today.year() - 1, 12, 31), QStringLiteral("last year"), true);
    // At most four digits, so toInt and the multiplication by 30 below cannot overflow; a longer
    // number does not match and falls through to the checks below.
    static const QRegularExpression last_n(QStringLiteral(R"(\b(?:last|past|previous)\s+(\d{1,4})\s+(days?|weeks?|months?)\b)"));
    QRegularExpressionMatch n = last_n.match(m);
    if (n.hasMatch()) {
        // "last 0 days" is read as one day, today, since zero would put the start after the end.
        const int count = std::max(1, n.captured(1).toInt());
        const QString unit = n.captured(2);
        // A month counts as 30 days here, not as a calendar month: "last 3 months" covers 90 days.
        const int days = unit.startsWith(QLatin1String("day")) ? count : unit.startsWith(QLatin1String("week")) ? 7 * count : 30 * count;
        Period p = last_days(days, today);
        p.label = span(p.from, p.to, p.words, true).label;
        // last_days words everything in days; this brings back the unit asked for, so "last 2
        // weeks" does not read "last 14 days".
        if (!unit.startsWith(QLatin1String("day"))) {
            p.words = QStringLiteral("last %1 %2").arg(count).arg(unit);
            p.label = QStringLiteral("%1 (%2 - %3)").arg(p.words, day_text(p.from), day_text(p.to));
        }
        p.named = true;
        return p;
    }
    // Tested after the dated periods, so "all claims this month" stays within this month.
    if (has(R"(\ball (?:time|dates|claims|years)\b|\bever\b|\bin total\b)")) return all_dates(true);
    if (fallback_days <= 0) return all_dates(false);
    // `named` stays false here, which tells the caller that the period is a default and not the
    // biller's choice.
    Period p = last_days(fallback_days, today);
    p.label = span(p.from, p.to, p.words, false).label;
    return p;
}

QString Period::heading() const {
    QStringList parts = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Empty parts were skipped in the split, so each part has a first character to raise; digits
    // stay as they are.
    for (QString& part : parts) part[0] = part[0].toUpper();
    return parts.join(QLatin1Char(' '));
}

// Gives a pointer into `claims`, good while that vector is unchanged, or null for an unknown id.
// With duplicate ids the first in file order wins.
const Claim* Ledger::claim(const QString& id) const {
    for (const Claim& c : claims)
        if (c.id == id) return &c;
    return nullptr;
}

Ledger read_ledger(Database& database) {
    Ledger ledger;
    // The clock is read once, so `today` and every claim's age agree even when the reading runs
    // past midnight.
    const QDateTime now = wall_clock_now();
    ledger.today = now.date();
    // The store's own balances, so that every answer shows what the browser and the 837 show.
    const QHash<QString, posting_rules::ClaimBalance> balances = database.claim_balances();
    const std::vector<Json> records = database.get_records();
    const std::vector<Json> stored = database.get_all_postings();

    // A template is a pattern for claims: what is posted to one is no claim's money.
    QSet<QString> templates;
    for (const Json& record : records)
        if (record.is_object() && !ClaimView(record).counts_as_claim()) templates.insert(ClaimView(record).id());

    QHash<QString, std::vector<Json>> by_claim;
    qint64 future = 0, undated = 0, on_templates = 0;
    QStringList future_ids;
    for (const Json& posting : stored) {
        if (templates.contains(posting["claim_id"].to_string())) {
            ++on_templates;
            continue;
        }
        Posting p;
        p.id = posting["id"].display_text();
        p.claim_id = posting["claim_id"].to_string();
        p.type = posting["type"].to_string();
        const posting_rules::PostingAmounts amounts = posting_rules::read_posting_amounts(posting);
        p.amount = amounts.amount;
        p.contractual_adj = amounts.contractual_adj;
        p.source = text_member(posting, "source");
        p.denial_code = text_member(posting, "denial_code").toUpper();
        p.adj_type = text_member(posting, "adj_type");
        p.status = text_member(posting, "status");
        p.will_appeal = posting["will_appeal"].is_bool() && posting["will_appeal"].to_bool();
        if (std::optional<QDate> day = posting_rules::posting_day(posting)) p.date = *day;
        // Kept before the checks below, so future and undated postings still reach the fallback
        // balance further down, though no period counts them.
        by_claim[p.claim_id].push_back(posting);
        // Balances count every posting that reads; the periods only those dated today or before.
        if (!amounts.counts()) {
            // The amount is checked before the date, so a posting with both unreadable is named
            // once, for its amount.
            ledger.left_out << amounts.problem;
        } else if (!p.date.isValid()) {
            ++undated;
        } else if (p.date > ledger.today) {
            ++future;
            if (future_ids.size() < 3) future_ids << QStringLiteral("%1 dated %2").arg(p.id, day_text(p.date));
        } else {
            ledger.postings.push_back(p);
        }
    }
    // Names up to three postings as samples: with five, the line shows the count, three ids with
    // their dates, and "...".
    if (future)
        ledger.left_out << QStringLiteral("%1 posting(s) dated after today (%2%3) are not counted in any period")
                               .arg(future).arg(future_ids.join(QStringLiteral(", ")), future > 3 ? QStringLiteral(", ...") : QString());
    if (on_templates) ledger.left_out << QStringLiteral("%1 posting(s) on templates are not counted: a template is no claim").arg(on_templates);
    if (undated) ledger.left_out << QStringLiteral("%1 posting(s) without a readable date are not counted in any period").arg(undated);

    for (const Json& record : records) {
        ClaimView view(record);
        if (!view.counts_as_claim()) continue;  // a template is a pattern for claims, not money owed
        Claim c;
        c.id = view.id();
        c.name = view.name().trimmed().isEmpty() ? QStringLiteral("Unnamed") : view.name().trimmed();
        const Json& data = view.data();
        // Stands in when the claim's data is no object; it must live as long as `fields`, which
        // may refer to it.
        const JsonObject empty;
        const JsonObject& fields = data.is_object() ? data.object() : empty;
        c.patient = person_name(fields, QStringLiteral("box2_patient_last_name"), QStringLiteral("box2_patient_first_name"));
        if (c.patient.isEmpty()) c.patient = c.name;
        c.payer = payer_of(fields);
        c.created = read_wall_clock(view.created_at());
        // Without a readable creation time age_days stays -1, and days_in_ar_of leaves the claim's
        // charges out.
        if (c.created) c.age_days = whole_days_between(*c.created, now);
        auto known = balances.constFind(c.id);
        // A claim stored between the two reads gets its balance the same way here.
        c.balance = known != balances.constEnd() ? *known : posting_rules::claim_balance(record, by_claim.value(c.id));
        ledger.claims.push_back(c);
    }
    return ledger;
}

// Even a period of all dates leaves out future and undated postings, because read_ledger did not
// put them in `postings`.
std::vector<Posting> postings_of(const Ledger& ledger, const QString& type, const Period& period) {
    std::vector<Posting> kept;
    for (const Posting& p : ledger.postings)
        if (p.type == type && period.holds(p.date)) kept.push_back(p);
    return kept;
}

Aging aging_of(const Ledger& ledger) {
    Aging aging;
    // Buckets follow the rule table's order, since the index from aging_bucket_of is used on this
    // list directly.
    for (const posting_rules::AgingBucketRule& rule : posting_rules::aging_buckets())
        aging.buckets.push_back({QString::fromLatin1(rule.label), 0, Money()});
    AgingBucket undated{posting_rules::UNDATED_BUCKET_LABEL, 0, Money()};
    for (const Claim& c : ledger.claims) {
        const Money open = c.open();
        if (open.is_negative()) {
            aging.credits.push_back(&c);
            // Subtracting a negative balance adds to the total: an open amount of -25.00 raises
            // credit_total by 25.00. Credits do not reduce open_total.
            aging.credit_total -= open;
            continue;
        }
        if (!open.is_positive()) continue;
        aging.open_count += 1;
        aging.open_total += open;
        const size_t i = posting_rules::aging_bucket_of(c.age_days);
        // An index beyond the rule buckets means undated. That bucket is appended after the loop,
        // so the size compared here stays that of the rule table.
        AgingBucket* bucket = i < aging.buckets.size() ? &aging.buckets[i] : &undated;
        bucket->count += 1;
        bucket->amount += open;
    }
    if (undated.count) aging.buckets.push_back(undated);
    // The most negative comes first, -80.00 before -25.00; equal credits keep their file order.
    std::stable_sort(aging.credits.begin(), aging.credits.end(), [](const Claim* a, const Claim* b) { return a->open() < b->open(); });
    return aging;
}

DaysInAr days_in_ar_of(const Ledger& ledger) {
    DaysInAr figures;
    // 89 days back plus today makes the 90 days that the divisions below use.
    const QDate from = ledger.today.addDays(-89);
    for (const Claim& c : ledger.claims) {
        // Adds positive balances alone, so one claim's credit does not hide what is owed on
        // another.
        if (c.open().is_positive()) figures.total_ar += c.open();
        if (c.created && c.created->date() >= from && c.created->date() <= ledger.today) {
            figures.charges_90_days += c.balance.billed;
            figures.claims_90_days += 1;
        }
    }
    figures.average_daily = Money::average(figures.charges_90_days, 90);
    // Worked from the totals in cents, not from average_daily, so rounding there cannot shift it:
    // 12,000.00 open against 27,000.00 charged gives 40 days. Without charges `days` stays absent,
    // which also avoids dividing by zero.
    if (figures.charges_90_days.is_positive())
        figures.days = double(figures.total_ar.cents()) * 90.0 / double(figures.charges_90_days.cents());
    return figures;
}

QStringList name_words(const QString& name) {
    QStringList words;
    // Hyphens and apostrophes do not split, so "Smith-Jones" is one word and "Jones" alone will
    // not match it in names_claim.
    for (const QString& word : name.toLower().split(QRegularExpression(QStringLiteral(R"([\s,.]+)")), Qt::SkipEmptyParts))
        if (word.size() > 1) words << word;
    return words;
}

bool names_claim(const Claim& claim, const QStringList& words) {
    // Without this, an empty list would pass the loop below and match every claim.
    if (words.isEmpty()) return false;
    // Whole words in any order, from patient and claim name together: "john smith" finds "Smith,
    // John", but "smi" does not.
    const QStringList own = name_words(claim.patient + QLatin1Char(' ') + claim.name);
    for (const QString& word : words)
        if (!own.contains(word)) return false;
    return true;
}

QString person_name(const JsonObject& data, const QString& last_key, const QString& first_key) {
    // Joined first and stripped after, so a missing part leaves no stray comma: "Smith, " becomes
    // "Smith", and two empty parts give an empty name, for which read_ledger uses the claim's
    // name.
    QString name = claim_keys::value(data, last_key) + QStringLiteral(", ") + claim_keys::value(data, first_key);
    int start = 0, end = name.size();
    auto strip = [](QChar c) { return c == QLatin1Char(',') || c == QLatin1Char(' '); };
    while (start < end && strip(name[start])) ++start;
    while (end > start && strip(name[end - 1])) --end;
    return name.mid(start, end - start);
}

QString payer_of(const JsonObject& data) {
    QString plan = claim_keys::value(data, QStringLiteral("box11c_insurance_plan_name")).trimmed();
    if (!plan.isEmpty()) return plan;
    static const std::pair<const char*, const char*> TYPES[] = {
        {"box1_medicare", "Medicare"}, {"box1_medicaid", "Medicaid"}, {"box1_tricare", "TRICARE"},
        {"box1_champva", "CHAMPVA"}, {"box1_group_health_plan", "Group Health Plan"}, {"box1_feca", "FECA"},
        {"box1_other", "Other"}};
    // Any text in a box counts as marked, and with several marked the first in the table's order
    // wins.
    for (const auto& type : TYPES)
        if (!claim_keys::value(data, QString::fromLatin1(type.first)).isEmpty()) return QString::fromLatin1(type.second);
    return QStringLiteral("Unknown Payer");
}

}  // namespace practice
