#pragma once
// Reads of a practice kept in a database, a page at a time, on a read-only
// connection of its own: the records browser shows the patients, their claim
// counts and an open patient's claims from it while the store reads the whole
// practice on its worker thread (SQLite's WAL lets this reader in beside that
// one; PostgreSQL takes a second connection). Claims are read through the index
// by patient, postings through the index by claim. What was read is kept until
// changed() sees that the practice changed.
#include "billing/posting_rules.h"
#include "store/row_store.h"
#include "store/store_record.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

class PracticePages {
public:
    // Null without an error on JSON files (their reader reads whole files, there
    // is nothing to page); null with `error` when the database cannot be opened.
    static std::unique_ptr<PracticePages> open(const StoreRecord& record, const QString& data_dir, QString* error);
    explicit PracticePages(std::unique_ptr<RowStore> rows);

    // Every patient in stored order.
    const std::vector<Json>& patients(QString* error);
    // How many real claims (templates left out) each patient asked for owns (0
    // when none), the owner being templateId, else template_id. Only patients not
    // counted since the last change are read.
    QHash<QString, int> claim_counts(const QStringList& patient_ids, QString* error);
    // The claims the patient owns (as above), in stored order, read afresh.
    std::vector<Json> claims_of(const QString& patient_id, QString* error);
    // The version of a claim as claims_of() last read it; -1 when the engine keeps none.
    qint64 claim_version(const QString& claim_id) const { return versions_.value(claim_id, -1); }
    // Where each real claim of `claims` stands, from their postings.
    QHash<QString, posting_rules::ClaimBalance> balances(const std::vector<Json>& claims, QString* error);
    // True once per change committed by another connection since the last look
    // (or since it was opened); what was read is read again when next asked.
    bool changed();

private:
    std::unique_ptr<RowStore> rows_;
    qint64 data_version_ = -1;
    bool patients_read_ = false;
    std::vector<Json> patients_;
    QHash<QString, int> counts_;
    QHash<QString, qint64> versions_;
};

// Where each real claim of `claims` stands, by claim id, from `postings` (those of
// the claims, or more): what is billed, paid and adjusted, and its marks.
QHash<QString, posting_rules::ClaimBalance> claim_balances_of(const JsonArray& claims, const std::vector<Json>& postings);
