#pragma once
// A practice kept as rows in a database (SQLite or PostgreSQL): a row per
// patient, claim, posting and custom code holding the same JSON object the
// files hold. Every change set is one transaction, all or nothing.
#include "platform/atomic_file.h"
#include "util/json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

enum class RecordKind { Patient, Claim, Posting, CustomCode };
// "patient", "claim", "posting", "custom code" (in messages).
QString record_kind_name(RecordKind kind);

// One change of a change set.
struct RecordChange {
    enum class Op {
        Put,     // stores the record (added, or replacing the one with its id in its place)
        Remove,  // removes the record with the id
        // Fails the whole set when the patient `id` still has a claim once the set's
        // other changes are made (a claim added elsewhere meanwhile is never orphaned).
        RequireNoClaimsOf,
        // Fails the whole set when no claim has the id (a posting's claim).
        RequireClaim,
        // Fails the whole set when the claim `id` still has a posting once the set's
        // other changes are made (a payment posted elsewhere meanwhile is never orphaned).
        RequireNoPostingsOf,
        // Sets the top-level members of `record` on the stored record with the id,
        // as it is at that moment (a change such as "mark sent" made by another
        // program meanwhile stays); fails the set when no record has the id.
        Merge,
    };
    Op op = Op::Put;
    RecordKind kind = RecordKind::Claim;
    QString id;
    Json record;  // Put only
    // The version the change was made from: a Put or Remove of a record whose
    // stored version is another is refused (0: the record must not exist yet).
    // Negative: not checked. Engines without versions ignore it.
    qint64 read_version = -1;
    // Merge only, optional: the record as the caller holds it, stored at
    // `read_version`. While the stored version is still that one an engine may
    // merge onto it instead of reading the row (the same result); otherwise the
    // merge goes onto the row as stored, as without it.
    Json known{};
};

// The columns a claim's row carries beside its text, for the indexes: its
// patient (either owner key), its control number (box 26, else its id) and its
// creation date.
struct ClaimColumns {
    QString patient, older_patient, control_number, created;
};
ClaimColumns claim_columns(const QString& id, const Json& claim);

// What a change set came to.
struct ChangeOutcome {
    WriteResult write;
    bool conflict = false;             // refused: a record changed elsewhere since it was read
    QHash<QString, qint64> versions;   // the new version of each record stored, by id
    QHash<QString, Json> merged;       // each merged record as stored, by id
    // Engines that read them inside the transaction (saving the queries): the
    // data version as the transaction began and as it committed, and each
    // touched kind's change counter after it. -1 / empty where not told.
    qint64 version_before = -1;
    qint64 version_after = -1;
    QHash<int, qint64> counters_after;
};

// The counter statements store the value after the one taken ("following"):
// the value taken is the one before it, `largest` when it wrapped to 1.
inline qint64 following_number(qint64 number, qint64 largest) { return number >= largest || number < 1 ? 1 : number + 1; }
inline qint64 number_before(qint64 stored, qint64 largest) { return stored <= 1 ? largest : stored - 1; }

// `record` with the members of `changes` set on it (the order of the members kept, new ones last).
Json merged_record(const Json& record, const Json& changes);

class RowStore {
public:
    virtual ~RowStore() = default;
    // Where the practice is, for the user: a file, or server and database.
    virtual QString place() const = 0;
    // Every record of the kind in stored order; `error` set (and the list empty)
    // when the rows cannot be read. `versions`, when given, gets each record's version.
    virtual JsonArray read_all(RecordKind kind, QString* error, QHash<QString, qint64>* versions = nullptr) = 0;
    // The same records in the same order handed to `each` a batch at a time,
    // none kept here: a whole table gone through holding one batch. False with
    // `error` set when the rows cannot be read (the default reads them all first).
    virtual bool read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error);
    // Counts up with every committed change of the kind, by any program. -1 when it cannot be read.
    virtual qint64 change_counter(RecordKind kind) = 0;
    // Changes when anything was committed (SQLite: by another connection only). -1 when unknown.
    virtual qint64 data_version() = 0;
    virtual qint64 count(RecordKind kind) = 0;
    virtual ChangeOutcome apply(const std::vector<RecordChange>& changes) = 0;
    // True when apply() fills the outcome's versions and counters.
    virtual bool tells_versions() const { return false; }
    // Removes every record of the kinds, then makes `then`, in one transaction.
    virtual WriteResult replace_all(const std::vector<RecordKind>& kinds, const std::vector<RecordChange>& then) = 0;
    // The refusal of a change to a record that changed elsewhere since it was
    // read: "This claim was changed on another workstation at 10:42 — reload it?".
    virtual QString conflict_message(RecordKind kind, const QString& id) {
        (void)id;
        return QStringLiteral("This %1 was changed by another program — reload it?").arg(record_kind_name(kind));
    }
    // Takes the practice's counter `key` and stores the value after it in one
    // statement, so two workstations never take the same value: `start` when
    // the practice has none yet; after `largest` comes 1. Absent with `error`.
    virtual std::optional<qint64> take_number(const QString& key, qint64 start, qint64 largest, QString* error) = 0;
    // Every counter of the practice: its key and the value stored after the one
    // last taken (the next to take). `error` set when they cannot be read.
    virtual JsonObject numbers(QString* error) = 0;
    // Stores each counter's next value where it is higher than the stored one (or
    // none is stored), in one transaction: a counter is never lowered.
    virtual WriteResult raise_numbers(const JsonObject& next) = 0;
    // --- reads by page: what the records browser shows while the whole practice
    // is still being read, each through an index (the defaults read every row).
    // The claims of one patient (either owner key) in stored order; `versions`,
    // when given, gets each one's version.
    virtual JsonArray claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>* versions = nullptr);
    // For each of the patients that owns any, how many real claims (templates left
    // out) it owns: the owner is templateId, else the older template_id.
    virtual QHash<QString, int> claim_counts(const QStringList& patient_ids, QString* error);
    // The postings of the claims, each claim's in stored order.
    virtual JsonArray postings_of_claims(const QStringList& claim_ids, QString* error);

    // True when the store holds no record of any kind.
    bool empty() {
        for (RecordKind kind : {RecordKind::Patient, RecordKind::Claim, RecordKind::Posting, RecordKind::CustomCode})
            if (count(kind) != 0) return false;
        return true;
    }
};
