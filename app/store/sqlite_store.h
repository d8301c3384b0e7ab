#pragma once
// A practice kept in one SQLite database in the data folder (practice.sqlite):
// a row per patient, claim, posting and custom code holding the same JSON
// object the files hold, beside columns taken from it (the claim's patient,
// control number and creation date, a posting's claim) with indexes. Written
// in WAL mode with synchronous=FULL, so a saved change is on disk; every
// change set is one transaction begun IMMEDIATE, so writers wait for each
// other (up to the busy timeout) instead of failing half way.
#include "store/row_store.h"

#include <QString>
#include <memory>
#include <vector>

struct sqlite3;

class SqliteStore : public RowStore {
public:
    static QString file_name();  // "practice.sqlite"
    // Opens the practice database at `path`; with `create` a missing one is made
    // (with its tables). Absent with `error` when it cannot be opened or is not
    // a practice database of this program (or of a newer one).
    static std::unique_ptr<SqliteStore> open(const QString& path, bool create, QString* error);
    // A second connection to the practice database at `path` that only reads
    // (WAL lets it read beside a connection that reads or writes the whole
    // practice). Absent with `error` as open() tells it.
    static std::unique_ptr<SqliteStore> open_reader(const QString& path, QString* error);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    QString path() const { return path_; }
    QString place() const override { return path_; }
    JsonArray read_all(RecordKind kind, QString* error, QHash<QString, qint64>* versions = nullptr) override;
    // Row batches as they are read and converted.
    bool read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error) override;
    // The claims of one patient (either owner key), through the index by patient.
    JsonArray claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>* versions = nullptr) override;
    // Through the indexes by patient, reading only the claims of the patients asked for.
    QHash<QString, int> claim_counts(const QStringList& patient_ids, QString* error) override;
    // The postings of one claim, through the index by claim.
    JsonArray postings_of_claim(const QString& claim_id, QString* error);
    JsonArray postings_of_claims(const QStringList& claim_ids, QString* error) override;
    qint64 change_counter(RecordKind kind) override;
    // PRAGMA data_version: changes when another connection committed (no table read).
    qint64 data_version() override;
    qint64 count(RecordKind kind) override;
    ChangeOutcome apply(const std::vector<RecordChange>& changes) override;
    WriteResult replace_all(const std::vector<RecordKind>& kinds, const std::vector<RecordChange>& then) override;
    std::optional<qint64> take_number(const QString& key, qint64 start, qint64 largest, QString* error) override;
    JsonObject numbers(QString* error) override;
    WriteResult raise_numbers(const JsonObject& next) override;
    // Waits this long for another writer before a change fails.
    static constexpr int BUSY_TIMEOUT_MS = 30000;

private:
    SqliteStore(sqlite3* db, const QString& path) : db_(db), path_(path) {}
    // A connection to `path` opened with the sqlite3_open_v2 `flags`, its busy timeout set.
    static std::unique_ptr<SqliteStore> connect(const QString& path, int flags, QString* error);
    QString error_text() const;
    bool exec(const char* sql, QString* error);
    WriteResult run_transaction(const std::vector<RecordKind>& cleared, const std::vector<RecordChange>& changes,
                                QHash<QString, Json>* merged = nullptr);
    JsonArray read_rows(const QByteArray& sql, const QString& bound, QString* error);
    JsonArray read_rows(const QByteArray& sql, const QStringList& bound, QString* error);
    // The same handing each batch to `each`; false with `error` set.
    bool read_rows(const QByteArray& sql, const QStringList& bound, const std::function<void(JsonArray&& records)>& each,
                   QString* error);
    sqlite3* db_ = nullptr;
    QString path_;
};
