// Payment postings (postings.json, read only) and the receivables figures built
// from them and the claims: postings by type and period, the aging buckets and
// the average days from claim creation to first payment.
#include "database.h"

#include "claim_keys.h"
#include "values.h"

#include <QHash>
#include <limits>
#include <stdexcept>

namespace {

// Keeps only the object entries, so callers can look up members without checking the kind; a file
// that is not an array gives no postings.
std::vector<Json> postings_in(const Json& loaded) {
    std::vector<Json> postings;
    if (!loaded.is_array()) return postings;
    for (const Json& posting : loaded.array())
        if (posting.is_object()) postings.push_back(posting);
    return postings;
}

// A money member of a posting: 0 when absent; a present value that is not a
// number is an error the caller reports (the balance would be wrong otherwise).
double posting_number(const Json& posting, const QString& key) {
    const Json* value = posting.object().find(key);
    if (!value) return 0.0;
    if (!value->is_number())
        throw std::runtime_error(QStringLiteral("posting %1 has a %2 that is not a number: %3")
                                     .arg(posting["id"].display_text(), key, value->display_text())
                                     .toStdString());
    return value->to_double();
}

// Text that does not parse as money counts as 0, so one unreadable line charge leaves the sum of
// the other lines standing.
double charge_value(const QString& text) { return parse_money(text).value_or(0.0); }

// What a claim billed: box 28 when filled, else the sum of the six line charges.
// Read through the claim-key binding so claims saved from the form count too.
double billed_amount(const Json& claim) {
    const Json& data = claim["data"];
    if (!data.is_object()) return 0.0;
    const JsonObject& values = data.object();
    QString total = claim_keys::value(values, QStringLiteral("box28_total_charge"));
    // A filled box 28 wins outright: with 150.00 there and line charges of 100.00 and 40.00 the
    // result is 150, not 140.
    if (!total.isEmpty()) return charge_value(total);
    double sum = 0.0;
    for (int line = 1; line <= 6; ++line) {
        QString charge = claim_keys::value(values, QStringLiteral("box24f_%1_charges").arg(line));
        if (!charge.isEmpty()) sum += charge_value(charge);
    }
    return sum;
}

struct Bucket {
    const char* key;
    qint64 max_age;  // inclusive upper bound in days
};
// Must stay in ascending order, because get_ar_aging_data takes the first bucket whose max_age is
// not below the age: 30 days is "current", 31 is "31-60". The last bound is the largest qint64, so
// an age always finds a bucket.
const Bucket AGING_BUCKETS[] = {
    {"current", 30}, {"31-60", 60}, {"61-90", 90}, {"91-120", 120}, {"over_120", std::numeric_limits<qint64>::max()},
};

}  // namespace

// An empty posting_type keeps all types. With days at 0 the date is not looked at, so postings
// without a readable date are kept too.
std::vector<Json> Database::get_all_postings(const QString& posting_type, int days) {
    std::vector<Json> postings = postings_in(_load_json(postings_file, Json(JsonArray())));
    std::vector<Json> kept;
    const QDateTime since = QDateTime::currentDateTime().addDays(-qint64(days));
    for (const Json& posting : postings) {
        if (!posting_type.isEmpty() && posting["type"].to_string() != posting_type) continue;
        if (days != 0) {
            std::optional<QDateTime> when = read_iso_datetime(posting["date"].to_string());
            // Once a limit is set, a posting whose date does not read cannot be placed in the
            // period and is left out.
            if (!when || *when < since) continue;
        }
        kept.push_back(posting);
    }
    return kept;
}

// A claim's open balance is what it billed less payments and adjustments, and it lands in one
// bucket by the claim's age. Buckets without claims are still returned, with zeros. An amount that
// is not a number throws out of here, so no partial figures come back.
JsonObject Database::get_ar_aging_data() {
    reload_records();
    const std::vector<Json> postings = postings_in(_load_json(postings_file, Json(JsonArray())));
    // Holds pointers into postings, so that vector must stay unchanged for as long as by_claim is
    // used.
    QHash<QString, std::vector<const Json*>> by_claim;
    for (const Json& posting : postings) by_claim[posting["claim_id"].to_string()].push_back(&posting);

    const size_t bucket_count = sizeof(AGING_BUCKETS) / sizeof(AGING_BUCKETS[0]);
    std::vector<qint64> counts(bucket_count, 0);
    std::vector<double> amounts(bucket_count, 0.0);
    const QDateTime now = QDateTime::currentDateTime();

    for (const Json& claim : records) {
        if (!claim.is_object()) continue;
        double paid = 0.0, adjustments = 0.0;
        for (const Json* posting : by_claim.value(claim["id"].to_string())) {
            QString type = (*posting)["type"].to_string();
            if (type == QLatin1String("payment")) {
                paid += posting_number(*posting, QStringLiteral("amount"));
                // A payment can lower the balance twice: billed 200, amount 120 and
                // contractual_adj 50 leave 30 open.
                adjustments += posting_number(*posting, QStringLiteral("contractual_adj"));
            } else if (type == QLatin1String("adjustment")) {
                adjustments += posting_number(*posting, QStringLiteral("amount"));
            }
        }
        const double balance = billed_amount(claim) - paid - adjustments;
        // Settled and overpaid claims drop out; the negated test also drops a balance that is NaN.
        if (!(balance > 0.0)) continue;
        std::optional<QDateTime> created = read_iso_datetime(claim["createdAt"].to_string());
        if (!created) continue;
        const qint64 age = whole_days_between(*created, now);
        for (size_t i = 0; i < bucket_count; ++i) {
            if (age <= AGING_BUCKETS[i].max_age) {
                ++counts[i];
                amounts[i] += balance;
                break;
            }
        }
    }

    JsonObject aging;
    for (size_t i = 0; i < bucket_count; ++i) {
        JsonObject bucket;
        bucket.set(QStringLiteral("count"), Json(counts[i]));
        bucket.set(QStringLiteral("amount"), Json(amounts[i]));
        aging.set(QString::fromLatin1(AGING_BUCKETS[i].key), Json(std::move(bucket)));
    }
    return aging;
}

// Only claims with a dated payment and two readable times take part; unpaid claims do not affect
// the average.
double Database::get_days_in_ar() {
    reload_records();
    const std::vector<Json> postings = postings_in(_load_json(postings_file, Json(JsonArray())));
    QHash<QString, QString> first_payment;  // claim id -> earliest payment date text
    for (const Json& posting : postings) {
        if (posting["type"].to_string() != QLatin1String("payment")) continue;
        QString claim_id = posting["claim_id"].to_string();
        QString date = posting["date"].to_string();
        if (claim_id.isEmpty() || date.isEmpty()) continue;
        // Dates are compared as text, which follows time order as long as they share one
        // year-first ISO layout.
        auto known = first_payment.find(claim_id);
        if (known == first_payment.end()) first_payment.insert(claim_id, date);
        else if (date < *known) *known = date;
    }

    double total = 0.0;
    qint64 counted = 0;
    for (const Json& claim : records) {
        auto paid = first_payment.constFind(claim["id"].to_string());
        if (paid == first_payment.constEnd()) continue;
        std::optional<QDateTime> created = read_iso_datetime(claim["createdAt"].to_string());
        std::optional<QDateTime> payment = read_iso_datetime(*paid);
        if (!created || !payment) continue;
        const qint64 days = whole_days_between(*created, *payment);
        // A payment dated before the claim's creation would pull the average down, so it enters
        // neither the sum nor the count.
        if (days < 0) continue;
        total += double(days);
        ++counted;
    }
    // Claims paid after 10 and 20 days give 15; with none counted the result is 0 instead of a
    // division by zero.
    return counted == 0 ? 0.0 : total / double(counted);
}
