#pragma once
// A practice kept in a PostgreSQL database that several workstations share: a
// row per patient, claim, posting and custom code (the same JSON object the
// files hold), each with a version and who changed it when. A change made
// from a version that is no longer the stored one is refused, never written
// over; every committed change set sends a notification on one channel, so
// the other workstations' windows show it at once. The connection never
// carries a password of this program's: libpq takes it from ~/.pgpass,
// PGPASSWORD or a service file.
#include "store/row_store.h"
#include "store/store_record.h"

#include <QSet>
#include <memory>
#include <optional>

struct pg_conn;

class PgStore : public RowStore {
public:
    // The channel every change set is announced on.
    static const char* channel();
    // Connects to the record's server and database; with `create` the tables
    // are made in a database that has none. Absent with `error` when the server
    // cannot be reached or the database is not a practice of this program.
    static std::unique_ptr<PgStore> open(const StoreRecord& record, bool create, QString* error);
    ~PgStore() override;

    QString place() const override;
    JsonArray read_all(RecordKind kind, QString* error, QHash<QString, qint64>* versions = nullptr) override;
    // Row batches as they are read and converted.
    bool read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error) override;
    qint64 change_counter(RecordKind kind) override;
    // The sum of the change counters: moves with every committed change, own ones too.
    qint64 data_version() override;
    qint64 count(RecordKind kind) override;
    ChangeOutcome apply(const std::vector<RecordChange>& changes) override;
    bool tells_versions() const override { return true; }
    WriteResult replace_all(const std::vector<RecordKind>& kinds, const std::vector<RecordChange>& then) override;
    std::optional<qint64> take_number(const QString& key, qint64 start, qint64 largest, QString* error) override;
    JsonObject numbers(QString* error) override;
    WriteResult raise_numbers(const JsonObject& next) override;
    QString conflict_message(RecordKind kind, const QString& id) override;
    // Why the server cannot be used now (the connection lost and not restored); empty when it can.
    QString connection_problem();

    // --- reads by page: the records browser while the whole practice is read ---
    // A second connection whose transactions only read.
    static std::unique_ptr<PgStore> open_reader(const StoreRecord& record, QString* error);
    JsonArray claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>* versions = nullptr) override;
    QHash<QString, int> claim_counts(const QStringList& patient_ids, QString* error) override;
    JsonArray postings_of_claims(const QStringList& claim_ids, QString* error) override;

private:
    JsonArray read_rows(const QByteArray& sql, const std::vector<QByteArray>& values, QString* error,
                        QHash<QString, qint64>* versions);
    // --- end of the reads by page ---
    PgStore(pg_conn* conn, const StoreRecord& record) : conn_(conn), record_(record) {}
    ChangeOutcome run_transaction(const std::vector<RecordKind>& cleared, const std::vector<RecordChange>& changes);
    // Every row of the kind's table in stored order, a batch at a time.
    bool read_table(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error,
                    QHash<QString, qint64>* versions);
    std::optional<ChangeOutcome> store_alone(const RecordChange& change);
    // A write's failure as told: when the connection broke under it, made again
    // once, and the message says so (or that it is lost).
    QString failure_told(const QString& failure);
    pg_conn* conn_ = nullptr;
    StoreRecord record_;
    // The statements prepared on this connection (gone with it when it is reset).
    QSet<QByteArray> prepared_;
};

// A second connection that only listens for the change notifications (a
// connection inside a transaction gets none), for the window's thread.
class PgListener {
public:
    static std::unique_ptr<PgListener> open(const StoreRecord& record, QString* error);
    ~PgListener();
    // The socket to watch for readability; -1 when the connection is lost.
    int socket() const;
    // Reads what arrived; true when a change was announced since the last call.
    bool take_notifications();

private:
    explicit PgListener(pg_conn* conn) : conn_(conn) {}
    pg_conn* conn_ = nullptr;
};

// Connects as the record says (for the listener, migrate and use-store).
pg_conn* connect_to_postgresql(const StoreRecord& record, QString* error);
