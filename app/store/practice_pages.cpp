/*
 * Answers page-sized questions from a row store and keeps the patients and claim counts it has
 * read, while claims and postings are queried on each call. Each reading method collects a failure
 * in a local string and writes *error only then, so callers pass a non-null, empty error.
 * changed() compares the store's data version with the last one seen and empties both caches;
 * without calls to it, old patients and counts keep being served.
 */
#include "store/practice_pages.h"

#include "billing/claim_index.h"
#include "billing/stored_records.h"
#include "store/pg_store.h"
#include "store/sqlite_store.h"

#include <QDir>

std::unique_ptr<PracticePages> PracticePages::open(const StoreRecord& record, const QString& data_dir, QString* error) {
    std::unique_ptr<RowStore> rows;
    switch (record.engine) {
    case StoreRecord::Engine::JsonFiles: return nullptr;
    case StoreRecord::Engine::Sqlite:
        rows = SqliteStore::open_reader(QDir(data_dir).filePath(SqliteStore::file_name()), error);
        break;
    case StoreRecord::Engine::PostgreSql: rows = PgStore::open_reader(record, error); break;
    }
    // The opener has already filled error here; the JSON branch above leaves it untouched, which
    // is how a caller tells the two nulls apart.
    if (!rows) return nullptr;
    return std::make_unique<PracticePages>(std::move(rows));
}

// The version is taken before anything is read, so a commit between opening and the first read is
// still reported by changed().
PracticePages::PracticePages(std::unique_ptr<RowStore> rows) : rows_(std::move(rows)) { data_version_ = rows_->data_version(); }

const std::vector<Json>& PracticePages::patients(QString* error) {
    if (patients_read_) return patients_;
    QString problem;
    JsonArray read = rows_->read_all(RecordKind::Patient, &problem);
    if (!problem.isEmpty()) {
        *error = problem;
        // patients_read_ stays false, so the next call tries the read again.
        patients_.clear();
        return patients_;
    }
    patients_.assign(read.begin(), read.end());
    patients_read_ = true;
    return patients_;
}

QHash<QString, int> PracticePages::claim_counts(const QStringList& patient_ids, QString* error) {
    QStringList missing;
    for (const QString& id : patient_ids)
        if (!counts_.contains(id)) missing << id;
    if (!missing.isEmpty()) {
        QString problem;
        const QHash<QString, int> read = rows_->claim_counts(missing, &problem);
        if (!problem.isEmpty()) {
            *error = problem;
            return {};
        }
        // value() gives 0 for a patient the read did not return, and that 0 is kept too: asked for
        // A and B, with only A returned as 3, B is stored as 0 and not queried again.
        for (const QString& id : missing) counts_.insert(id, read.value(id));
    }
    QHash<QString, int> out;
    for (const QString& id : patient_ids) out.insert(id, counts_.value(id));
    return out;
}

std::vector<Json> PracticePages::claims_of(const QString& patient_id, QString* error) {
    QString problem;
    QHash<QString, qint64> versions;
    const JsonArray read = rows_->claims_of_patient(patient_id, &problem, &versions);
    if (!problem.isEmpty()) {
        *error = problem;
        return {};
    }
    std::vector<Json> own;
    // The index gives the claims naming the patient under either key; the browser lists those it owns.
    for (const Json& claim : read)
        if (ClaimView(claim).owner_id() == patient_id) own.push_back(claim);
    for (auto it = versions.constBegin(); it != versions.constEnd(); ++it) versions_.insert(it.key(), it.value());
    return own;
}

QHash<QString, posting_rules::ClaimBalance> PracticePages::balances(const std::vector<Json>& claims, QString* error) {
    QStringList ids;
    for (const Json& claim : claims) ids << ClaimView(claim).id();
    QString problem;
    const JsonArray postings = rows_->postings_of_claims(ids, &problem);
    if (!problem.isEmpty()) {
        *error = problem;
        return {};
    }
    std::vector<Json> objects;
    for (const Json& posting : postings)
        if (posting.is_object()) objects.push_back(posting);
    return claim_balances_of(JsonArray(claims.begin(), claims.end()), objects);
}

bool PracticePages::changed() {
    const qint64 now = rows_->data_version();
    if (now == data_version_) return false;
    // versions_ is not cleared with the rest, so claim_version() goes on telling the version at
    // which a claim was last read.
    data_version_ = now;
    patients_read_ = false;
    patients_.clear();
    counts_.clear();
    return true;
}

QHash<QString, posting_rules::ClaimBalance> claim_balances_of(const JsonArray& claims, const std::vector<Json>& postings) {
    QHash<QString, std::vector<Json>> by_claim;
    for (const Json& posting : postings) by_claim[posting["claim_id"].to_string()].push_back(posting);
    const auto index = claim_index(claims);
    QHash<QString, posting_rules::ClaimBalance> balances;
    balances.reserve(int(claims.size()));
    // The index is read by position, so index->claims[i] must describe claims[i]. A claim without
    // postings still gets a balance, from an empty list.
    for (size_t i = 0; i < claims.size(); ++i) {
        if (!ClaimView(claims[i]).counts_as_claim()) continue;
        const QString id = ClaimView(claims[i]).id();
        // A posting whose amount does not read is left out and named in the balance's not_counted.
        posting_rules::ClaimBalance balance = posting_rules::balance_from(index->claims[i].billed, by_claim.value(id));
        posting_rules::read_claim_marks(balance, claims[i]);
        balances.insert(id, balance);
    }
    return balances;
}
