// Read-only questions over the stored claims: by diagnosis, by procedure, by
// creation time, by patient name, and the overall counts. Values are found by
// the shape of their field id, so claims saved under any id scheme answer.
#include "store/database.h"

#include "billing/claim_index.h"
#include "billing/stored_records.h"
#include "util/values.h"

#include <algorithm>

namespace {

// Cut-off for "the last N months", a month being 30 days; nullopt without a limit.
std::optional<QDateTime> months_cutoff(int months_back) {
    // Zero and negative values mean no limit; otherwise 3 gives a cut-off 90 days before now.
    if (months_back <= 0) return std::nullopt;
    return wall_clock_now().addDays(-30 * qint64(months_back));
}

// True when the claim is older than the cut-off; a claim without a readable
// creation time is never left out by a period.
bool before_cutoff(const IndexedClaim& claim, const std::optional<QDateTime>& cutoff) {
    // A claim made exactly at the cut-off is kept, since only an earlier time counts as before it.
    return cutoff && claim.created && *claim.created < *cutoff;
}

}  // namespace

// The index is taken after the reload because index->claims[i] is read beside records[i]; both
// must describe the same list. Results keep the stored order.
std::vector<Json> Database::query_by_icd10(const QString& icd10_code, int months_back) {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records);
    const QString query = icd10_code.toUpper().trimmed();
    // The dotless form lets E119 find a stored E11.9, but only as a whole code. The dotted
    // comparison below accepts any part, so E11 also finds E11.9. An empty query is part of every
    // text and so returns each claim in the period that has a diagnosis.
    const QString query_without_dots = QString(query).remove(QLatin1Char('.'));
    const std::optional<QDateTime> cutoff = months_cutoff(months_back);
    std::vector<Json> found;
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexedClaim& claim = index->claims[i];
        if (!ClaimView(records[i]).counts_as_claim() || before_cutoff(claim, cutoff)) continue;
        for (size_t d = 0; d < claim.diagnoses.size(); ++d) {
            if (claim.diagnoses[d].contains(query) || claim.diagnoses_without_dots[d] == query_without_dots) {
                found.push_back(records[i]);
                // One match is enough; going on would add the same claim again for a second
                // matching diagnosis.
                break;
            }
        }
    }
    return found;
}

// Works like query_by_icd10, but the query's case is left as typed and there is no second form to
// compare: 9921 finds 99213 as a part of it.
std::vector<Json> Database::query_by_cpt(const QString& cpt_code, int months_back) {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records);
    const QString query = cpt_code.trimmed();
    const std::optional<QDateTime> cutoff = months_cutoff(months_back);
    std::vector<Json> found;
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexedClaim& claim = index->claims[i];
        if (!ClaimView(records[i]).counts_as_claim() || before_cutoff(claim, cutoff)) continue;
        for (const QString& value : claim.procedures) {
            if (value.contains(query)) {
                found.push_back(records[i]);
                break;
            }
        }
    }
    return found;
}

// Unlike the month limits above, this needs a readable creation time, so undated claims are left
// out. The newest come first.
std::vector<Json> Database::query_recent_claims(int days) {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records, ClaimFacts::Headers);
    const QDateTime since = wall_clock_now().addDays(-qint64(days));
    std::vector<size_t> kept;
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexedClaim& claim = index->claims[i];
        if (ClaimView(records[i]).counts_as_claim() && claim.created && *claim.created >= since) kept.push_back(i);
    }
    // Positions are sorted instead of the records, so each record is copied just once, afterwards.
    // The creation times compare as text, descending, and equal texts keep their stored order.
    std::stable_sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
        return index->claims[a].created_text > index->claims[b].created_text;
    });
    std::vector<Json> found;
    found.reserve(kept.size());
    for (size_t i : kept) found.push_back(records[i]);
    return found;
}

std::vector<Json> Database::query_by_patient_name(const QString& name) {
    wait_until_loaded();
    reload_records();
    const auto index = claim_index(records);
    const QString query = name.toLower().trimmed();
    std::vector<Json> found;
    for (size_t i = 0; i < records.size(); ++i) {
        const IndexedClaim& claim = index->claims[i];
        if (!ClaimView(records[i]).counts_as_claim()) continue;
        // The indexed name is tried first, then the patient values until one contains the query.
        // The query is lowercased to suit them, and an empty one matches every claim.
        bool hit = claim.name_lower.contains(query);
        for (size_t v = 0; !hit && v < claim.patient_values.size(); ++v) hit = claim.patient_values[v].contains(query);
        if (hit) found.push_back(records[i]);
    }
    return found;
}

JsonObject Database::get_claim_statistics() {
    wait_until_loaded();
    reload_records();
    // The patient total is the number of templates, so these are reloaded along with the claims.
    reload_templates();
    const auto index = claim_index(records, ClaimFacts::Headers);
    const QDateTime now = wall_clock_now();
    const QDateTime since_30 = now.addDays(-30), since_90 = now.addDays(-90);
    qint64 total = 0, last_30 = 0, last_90 = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!ClaimView(records[i]).counts_as_claim()) continue;
        ++total;
        const IndexedClaim& claim = index->claims[i];
        // An undated claim stays in the total but in neither period. One made 10 days ago counts
        // in both, as the 90 days include the last 30.
        if (!claim.created) continue;
        if (*claim.created >= since_30) ++last_30;
        if (*claim.created >= since_90) ++last_90;
    }
    JsonObject stats;
    stats.set(QStringLiteral("total_claims"), Json(total));
    stats.set(QStringLiteral("total_patients"), Json(qint64(templates.size())));
    stats.set(QStringLiteral("claims_last_30_days"), Json(last_30));
    stats.set(QStringLiteral("claims_last_90_days"), Json(last_90));
    return stats;
}
