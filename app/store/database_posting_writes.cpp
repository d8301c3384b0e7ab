// Recording and removing payment postings in postings.json. Each change reads
// the file afresh, edits the list and writes it whole through the atomic writer,
// so a failed write leaves the file as it was.
#include "store/database.h"

#include "billing/posting_rules.h"
#include "util/values.h"

#include <QSet>

namespace {

const QString ID_KEY = QStringLiteral("id");
const QString CLAIM_ID_KEY = QStringLiteral("claim_id");
const QString CREATED_AT_KEY = QStringLiteral("created_at");

}  // namespace

// The stored list as it is on disk. Every reader of postings.json comes here: a
// file that cannot be read or holds no list is set aside and a notice recorded
// (so the windows tell the user), and a new list written later cannot destroy it.
JsonArray Database::stored_postings() { return load_list(postings_file); }

// A new "posting_" id that no posting in `taken` has; the id is added to `taken`.
static QString new_posting_id(QSet<QString>& taken) {
    QString id;
    do id = QStringLiteral("posting_") + random_hex12();
    while (taken.contains(id));
    taken.insert(id);
    return id;
}

// The posting as stored: its identity first, then the caller's members in their order.
static JsonObject stored_form(const Json& posting, const QString& id, const QString& created_at) {
    JsonObject stored;
    stored.set(ID_KEY, id);
    stored.set(CLAIM_ID_KEY, posting[CLAIM_ID_KEY]);
    stored.set(CREATED_AT_KEY, created_at);
    for (const auto& member : posting.object())
        if (member.first != ID_KEY && member.first != CLAIM_ID_KEY && member.first != CREATED_AT_KEY)
            stored.set(member.first, member.second);
    return stored;
}

QString Database::posting_refusal(const Json& posting) {
    wait_until_loaded();
    QString problem = posting_rules::posting_problem(posting);
    if (problem.isEmpty() && !posting_rules::is_provider_level(posting) && !get_record(posting[CLAIM_ID_KEY].to_string()))
        problem = QStringLiteral("no claim has the id %1").arg(posting[CLAIM_ID_KEY].to_string());
    return problem;
}

WriteResult Database::add_posting(Json& posting) {
    wait_until_loaded();
    // Checked and changed under the write lock, against the file as it now is.
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    QString problem = posting_refusal(posting);
    if (!problem.isEmpty()) return remember(WriteResult{false, problem});

    JsonArray postings = stored_postings();
    QSet<QString> taken;
    for (const Json& p : postings) taken.insert(p[ID_KEY].to_string());
    JsonObject stored = stored_form(posting, new_posting_id(taken), iso_now());
    postings.push_back(Json(stored));
    const RecordChange added = put(RecordKind::Posting, postings.back());
    // The claim must still be there when the posting is stored (another program may delete it meanwhile).
    const RecordChange claim_there{RecordChange::Op::RequireClaim, RecordKind::Claim, stored[CLAIM_ID_KEY].to_string(), Json()};
    WriteResult result = commit({claim_there, added}, {{postings_file, Json(std::move(postings)), Json(), true}});
    if (result) posting = Json(std::move(stored));
    return result;
}

WriteResult Database::add_postings(std::vector<Json>& new_postings, const std::function<QString(const JsonArray&)>& refusal) {
    wait_until_loaded();
    // Checked and changed under the write lock, against the file as it now is.
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    // The claim ids are read once: a remittance brings hundreds of postings at a time.
    reload_records();
    QSet<QString> claim_ids;
    claim_ids.reserve(int(records.size()));
    for (const Json& r : records) claim_ids.insert(r[ID_KEY].to_string());
    for (const Json& posting : new_postings) {
        QString problem = posting_rules::posting_problem(posting);
        if (problem.isEmpty() && !posting_rules::is_provider_level(posting) && !claim_ids.contains(posting[CLAIM_ID_KEY].to_string()))
            problem = QStringLiteral("no claim has the id %1").arg(posting[CLAIM_ID_KEY].to_string());
        if (!problem.isEmpty()) return remember(WriteResult{false, problem});
    }
    JsonArray postings = stored_postings();
    if (refusal) {
        QString refused = refusal(postings);
        if (!refused.isEmpty()) return remember(WriteResult{false, refused});
    }
    QSet<QString> taken;
    for (const Json& p : postings) taken.insert(p[ID_KEY].to_string());
    QString now = iso_now();
    std::vector<Json> stored;
    std::vector<RecordChange> changes;
    stored.reserve(new_postings.size());
    for (const Json& posting : new_postings) {
        stored.push_back(Json(stored_form(posting, new_posting_id(taken), now)));
        postings.push_back(stored.back());
        changes.push_back(RecordChange{RecordChange::Op::RequireClaim, RecordKind::Claim, posting[CLAIM_ID_KEY].to_string(), Json()});
        changes.push_back(put(RecordKind::Posting, stored.back()));
    }
    WriteResult result = commit(changes, {{postings_file, Json(std::move(postings)), Json(), true}});
    if (result) new_postings = std::move(stored);
    return result;
}

WriteResult Database::delete_posting(const QString& posting_id) {
    wait_until_loaded();
    // Checked and changed under the write lock, against the file as it now is.
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    JsonArray postings = stored_postings();
    JsonArray kept;
    kept.reserve(postings.size());
    for (const Json& p : postings)
        if (!(p.is_object() && p[ID_KEY].to_string() == posting_id)) kept.push_back(p);
    if (posting_id.isEmpty() || kept.size() == postings.size())
        return remember(WriteResult{false, QStringLiteral("no posting has the id %1").arg(posting_id)});
    return commit({removal(RecordKind::Posting, posting_id)}, {{postings_file, Json(std::move(kept)), Json(), true}});
}

std::vector<Json> Database::get_claim_postings(const QString& claim_id) {
    wait_until_loaded();
    std::vector<Json> own;
    if (claim_id.isEmpty()) return own;
    for (const Json& p : stored_postings())
        if (p.is_object() && p[CLAIM_ID_KEY].to_string() == claim_id) own.push_back(p);
    return own;
}
