/*
 * Holds what database engines can share: a claim's index columns, the names of record kinds, the
 * merging of changes, and default reads. Each default read goes through read_all() for the whole
 * kind and filters in memory, so an engine overrides one to be faster, not to get other results.
 */
#include "store/row_store.h"

#include "billing/claim_keys.h"
#include "billing/stored_records.h"

#include <QSet>

ClaimColumns claim_columns(const QString& id, const Json& claim) {
    ClaimColumns c;
    // Converted for this use alone when kept as text, so writing a claim read
    // from a file does not leave it converted in memory.
    const Json data = Json::parse_kept_text(ClaimView(claim).data());
    const QString account =
        data.is_object() ? claim_keys::value(data.object(), QStringLiteral("_26_patient_s_account_no")).trimmed() : QString();
    c.patient = claim[record_keys::OWNER].to_string();
    c.older_patient = claim[record_keys::OLDER_OWNER].to_string();
    // A blank box 26 counts as missing: " A17 " gives "A17", while spaces alone, or data that is
    // not an object, give the claim's id.
    c.control_number = account.isEmpty() ? id : account;
    c.created = ClaimView(claim).created_at();
    return c;
}

QString record_kind_name(RecordKind kind) {
    switch (kind) {
    case RecordKind::Patient: return QStringLiteral("patient");
    case RecordKind::Claim: return QStringLiteral("claim");
    case RecordKind::Posting: return QStringLiteral("posting");
    case RecordKind::CustomCode: break;
    }
    return QStringLiteral("custom code");
}

// Merges the top level only: {"a":1,"b":{"x":1,"y":2}} changed by {"b":{"x":5}} keeps a but loses
// y. No member can be removed this way.
Json merged_record(const Json& record, const Json& changes) {
    Json merged = record;
    JsonObject& object = merged.object_mut();
    for (const auto& member : changes.object()) object.set(member.first, member.second);
    return merged;
}

bool RowStore::read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error) {
    QString problem;
    JsonArray all = read_all(kind, &problem);
    // The message decides success, since an empty list may also mean that the kind has no records.
    // In that case the result is true and `each` is not called.
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    if (!all.empty()) each(std::move(all));
    return true;
}

JsonArray RowStore::claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>* versions) {
    QHash<QString, qint64> all_versions;
    JsonArray out;
    for (const Json& claim : read_all(RecordKind::Claim, error, versions ? &all_versions : nullptr)) {
        if (!ClaimView(claim).belongs_to(patient_id)) continue;
        // A claim without a known version gets no entry; value() would give 0, which in a
        // RecordChange means the record must not exist yet.
        if (versions && all_versions.contains(ClaimView(claim).id()))
            versions->insert(ClaimView(claim).id(), all_versions.value(ClaimView(claim).id()));
        out.push_back(claim);
    }
    return out;
}

QHash<QString, int> RowStore::claim_counts(const QStringList& patient_ids, QString* error) {
    const QSet<QString> wanted(patient_ids.begin(), patient_ids.end());
    // Patients without claims are absent from the result rather than listed with 0, and an id
    // given twice is not counted twice.
    QHash<QString, int> counts;
    for (const Json& claim : read_all(RecordKind::Claim, error))
        if (ClaimView(claim).counts_as_claim() && wanted.contains(ClaimView(claim).owner_id())) ++counts[ClaimView(claim).owner_id()];
    return counts;
}

JsonArray RowStore::postings_of_claims(const QStringList& claim_ids, QString* error) {
    const QSet<QString> wanted(claim_ids.begin(), claim_ids.end());
    JsonArray out;
    // One pass keeps the stored order across claims: for ids B, A and stored postings A1, B1, A2
    // the result is A1, B1, A2, not grouped by claim.
    for (const Json& posting : read_all(RecordKind::Posting, error))
        if (wanted.contains(posting[QStringLiteral("claim_id")].to_string())) out.push_back(posting);
    return out;
}
