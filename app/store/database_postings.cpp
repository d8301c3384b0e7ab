// Reading the payment postings (postings.json) and the receivables figures built
// from them and the claims: postings by type and period, the aging buckets and
// the average days from claim creation to first payment.
#include "store/database.h"
#include "billing/stored_records.h"

#include "billing/claim_index.h"
#include "billing/posting_rules.h"
#include "store/practice_pages.h"
#include "util/values.h"

#include <QHash>
#include <limits>

namespace {

std::vector<Json> postings_in(const JsonArray& stored) {
    std::vector<Json> postings;
    for (const Json& posting : stored)
        if (posting.is_object()) postings.push_back(posting);
    return postings;
}

}  // namespace

std::vector<Json> Database::get_all_postings(const QString& posting_type, int days) {
    wait_until_loaded();
    std::vector<Json> postings = postings_in(stored_postings());
    std::vector<Json> kept;
    const QDateTime since = wall_clock_now().addDays(-qint64(days));
    for (const Json& posting : postings) {
        if (!posting_type.isEmpty() && posting["type"].to_string() != posting_type) continue;
        if (days != 0) {
            std::optional<QDateTime> when = read_wall_clock(posting["date"].to_string());
            if (!when || *when < since) continue;
        }
        kept.push_back(posting);
    }
    return kept;
}

namespace {

// Each claim's postings, by claim id.
QHash<QString, std::vector<Json>> postings_by_claim(const std::vector<Json>& postings) {
    QHash<QString, std::vector<Json>> by_claim;
    for (const Json& posting : postings) by_claim[posting["claim_id"].to_string()].push_back(posting);
    return by_claim;
}

}  // namespace

QHash<QString, posting_rules::ClaimBalance> Database::claim_balances() {
    wait_until_loaded();
    reload_records();
    return claim_balances_of(records, postings_in(stored_postings()));
}

JsonObject Database::get_ar_aging_data() {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records);
    const auto by_claim = postings_by_claim(postings_in(stored_postings()));

    const size_t bucket_count = posting_rules::aging_buckets().size();
    std::vector<qint64> counts(bucket_count + 1, 0);  // the last one: undated
    std::vector<Money> amounts(bucket_count + 1);
    JsonArray not_counted;
    const QDateTime now = wall_clock_now();

    for (size_t i = 0; i < records.size(); ++i) {
        const Json& claim = records[i];
        if (!ClaimView(claim).counts_as_claim()) continue;
        // Billed: box 28, else the line charges, read through the claim-key binding
        // so that claims saved from the form count too. A posting amount that does
        // not read is left out and named, never the whole aging.
        const posting_rules::ClaimBalance balance =
            posting_rules::balance_from(index->claims[i].billed, by_claim.value(ClaimView(claim).id()));
        for (const QString& line : balance.not_counted) not_counted.push_back(Json(line));
        if (!balance.is_open()) continue;
        const std::optional<QDateTime>& created = index->claims[i].created;
        const size_t bucket = posting_rules::aging_bucket_of(created ? whole_days_between(*created, now) : -1);
        ++counts[bucket];
        amounts[bucket] += balance.open();
    }

    JsonObject aging;
    for (size_t i = 0; i <= bucket_count; ++i) {
        JsonObject bucket;
        bucket.set(QStringLiteral("count"), Json(counts[i]));
        bucket.set(QStringLiteral("amount"), Json(amounts[i].to_dollars()));
        aging.set(i < bucket_count ? QString::fromLatin1(posting_rules::aging_buckets()[i].key) : posting_rules::UNDATED_BUCKET_KEY,
                  Json(std::move(bucket)));
    }
    // Only when there is something to name, so the buckets stay the whole object otherwise.
    if (!not_counted.empty()) aging.set(QStringLiteral("not_counted"), Json(std::move(not_counted)));
    return aging;
}

double Database::get_days_in_ar() { return days_in_ar_figures().average; }

Database::DaysInAr Database::days_in_ar_figures() {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records, ClaimFacts::Headers);
    const std::vector<Json> postings = postings_in(stored_postings());
    const QDate today = wall_clock_now().date();
    QHash<QString, QDate> first_payment;  // claim id -> earliest payment made by today
    for (const Json& posting : postings) {
        if (posting["type"].to_string() != QLatin1String("payment")) continue;
        const QString claim_id = posting["claim_id"].to_string();
        // A payment dated after today has not been made yet; one whose amount does not read is no payment.
        if (claim_id.isEmpty() || !posting_rules::counts_as_past(posting, today)) continue;
        const QDate day = *posting_rules::posting_day(posting);
        auto known = first_payment.find(claim_id);
        if (known == first_payment.end()) first_payment.insert(claim_id, day);
        else if (day < *known) *known = day;
    }

    qint64 total = 0;
    DaysInAr figures;
    for (size_t i = 0; i < records.size(); ++i) {
        if (first_payment.isEmpty()) break;
        if (!ClaimView(records[i]).counts_as_claim()) continue;
        auto paid = first_payment.constFind(ClaimView(records[i]).id());
        if (paid == first_payment.constEnd()) continue;
        const std::optional<QDateTime>& created = index->claims[i].created;
        if (!created) continue;
        // Calendar days: a payment dated the day the claim was made (a date
        // without a time, so midnight) is 0 days, not a day before it.
        const qint64 days = created->date().daysTo(*paid);
        if (days < 0) continue;
        total += days;
        ++figures.claims;
    }
    if (figures.claims > 0) figures.average = double(total) / double(figures.claims);
    return figures;
}
