// Read-only questions over the stored claims: by diagnosis, by procedure, by
// creation time, by patient name, and the overall counts. Values are found by
// the shape of their field id, so claims saved under any id scheme answer.
#include "database.h"

#include "claim_keys.h"
#include "values.h"

#include <algorithm>

namespace {

// A claim's creation time; nullopt when createdAt is empty or does not read.
std::optional<QDateTime> creation_time(const Json& claim) {
    return read_iso_datetime(claim["createdAt"].to_string());
}

// Cut-off for "the last N months", a month being 30 days; nullopt without a limit.
std::optional<QDateTime> months_cutoff(int months_back) {
    if (months_back <= 0) return std::nullopt;
    return QDateTime::currentDateTime().addDays(-30 * qint64(months_back));
}

// True when the claim is older than the cut-off; a claim without a readable
// creation time is never left out by a period.
bool before_cutoff(const Json& claim, const std::optional<QDateTime>& cutoff) {
    if (!cutoff) return false;
    std::optional<QDateTime> created = creation_time(claim);
    return created && *created < *cutoff;
}

bool key_has_any(const QString& lowered_key, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (lowered_key.contains(QLatin1String(part))) return true;
    return false;
}

// Calls `visit(value)` for every non-empty text value whose lower-cased key holds
// one of `parts`, in stored order; stops when `visit` returns true.
template <typename Visit>
bool any_entry(const Json& claim, std::initializer_list<const char*> parts, Visit visit) {
    const Json& data = claim["data"];
    if (!data.is_object()) return false;
    for (const auto& entry : data.object()) {
        if (!entry.second.is_string() || entry.second.string_ref().isEmpty()) continue;
        if (!key_has_any(entry.first.toLower(), parts)) continue;
        if (visit(entry.second.string_ref())) return true;
    }
    return false;
}

QString without_dots(QString text) { return text.remove(QLatin1Char('.')); }

}  // namespace

std::vector<Json> Database::query_by_icd10(const QString& icd10_code, int months_back) {
    reload_records();
    const QString query = icd10_code.toUpper().trimmed();
    const QString query_no_dots = without_dots(query);
    const std::optional<QDateTime> cutoff = months_cutoff(months_back);
    auto matches = [&](const QString& raw) {
        QString value = raw.toUpper().trimmed();
        return value.contains(query) || query_no_dots == without_dots(value);
    };
    std::vector<Json> found;
    for (const Json& claim : records) {
        if (!claim.is_object() || before_cutoff(claim, cutoff)) continue;
        bool hit = any_entry(claim, {"_21_", "dx_", "diag"}, matches);
        if (!hit && claim["data"].is_object()) {
            // The form keeps each diagnosis in two cells (E11 | 9); the whole code is E11.9.
            for (const QString& code : claim_keys::diagnosis_codes(claim["data"].object()))
                if (matches(code)) { hit = true; break; }
        }
        if (hit) found.push_back(claim);
    }
    return found;
}

std::vector<Json> Database::query_by_cpt(const QString& cpt_code, int months_back) {
    reload_records();
    const QString query = cpt_code.trimmed();
    const std::optional<QDateTime> cutoff = months_cutoff(months_back);
    std::vector<Json> found;
    for (const Json& claim : records) {
        if (!claim.is_object() || before_cutoff(claim, cutoff)) continue;
        if (any_entry(claim, {"_24_", "proc", "cpt", "hcpcs"},
                      [&](const QString& value) { return value.toUpper().contains(query); }))
            found.push_back(claim);
    }
    return found;
}

std::vector<Json> Database::query_recent_claims(int days) {
    reload_records();
    const QDateTime since = QDateTime::currentDateTime().addDays(-qint64(days));
    std::vector<Json> found;
    for (const Json& claim : records) {
        if (!claim.is_object()) continue;
        std::optional<QDateTime> created = creation_time(claim);
        if (created && *created >= since) found.push_back(claim);
    }
    std::stable_sort(found.begin(), found.end(), [](const Json& a, const Json& b) {
        return a["createdAt"].to_string() > b["createdAt"].to_string();
    });
    return found;
}

std::vector<Json> Database::query_by_patient_name(const QString& name) {
    reload_records();
    const QString query = name.toLower().trimmed();
    std::vector<Json> found;
    for (const Json& claim : records) {
        if (!claim.is_object()) continue;
        bool hit = claim["name"].to_string().toLower().contains(query) ||
                   any_entry(claim, {"patient", "_2_"},
                             [&](const QString& value) { return value.toLower().contains(query); });
        if (hit) found.push_back(claim);
    }
    return found;
}

JsonObject Database::get_claim_statistics() {
    reload_records();
    reload_templates();
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime since_30 = now.addDays(-30), since_90 = now.addDays(-90);
    qint64 last_30 = 0, last_90 = 0;
    for (const Json& claim : records) {
        std::optional<QDateTime> created = creation_time(claim);
        if (!created) continue;
        if (*created >= since_30) ++last_30;
        if (*created >= since_90) ++last_90;
    }
    JsonObject stats;
    stats.set(QStringLiteral("total_claims"), Json(qint64(records.size())));
    stats.set(QStringLiteral("total_patients"), Json(qint64(templates.size())));
    stats.set(QStringLiteral("claims_last_30_days"), Json(last_30));
    stats.set(QStringLiteral("claims_last_90_days"), Json(last_90));
    return stats;
}
