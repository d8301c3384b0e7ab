#include "store/row_store.h"

#include "billing/claim_keys.h"
#include "billing/stored_records.h"

ClaimColumns claim_columns(const QString& id, const Json& claim) {
    ClaimColumns c;
    const Json& data = ClaimView(claim).data();
    const QString account =
        data.is_object() ? claim_keys::value(data.object(), QStringLiteral("_26_patient_s_account_no")).trimmed() : QString();
    c.patient = claim[record_keys::OWNER].to_string();
    c.older_patient = claim[record_keys::OLDER_OWNER].to_string();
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

Json merged_record(const Json& record, const Json& changes) {
    Json merged = record;
    JsonObject& object = merged.object_mut();
    for (const auto& member : changes.object()) object.set(member.first, member.second);
    return merged;
}
