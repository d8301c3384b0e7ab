#pragma once
// Moving a data folder's practice from one engine to another (JSON files to
// SQLite and back): every record copied, the counts and money totals checked
// to the cent after copying, the folder's store record written atomically, and
// the old engine's files renamed aside (never deleted). Any failure leaves the
// practice as it was, on the old engine.
#include "store/backup.h"
#include "store/store_record.h"

#include <QString>

// What a practice holds: the figures a move must keep equal.
struct StoreFigures {
    qint64 patients = 0;
    qint64 claims = 0;
    qint64 postings = 0;
    qint64 custom_codes = 0;
    qint64 billed_cents = 0;  // every claim's billed amount
    qint64 posted_cents = 0;  // every posting's amount and contractual adjustment
    bool operator==(const StoreFigures& o) const;
    // "120 patients, 480 claims (billed $12,345.67), 900 postings ($8,765.43), 12 custom codes"
    QString summary() const;
};

class Database;
// The figures of an open store, from what it holds now.
StoreFigures store_figures(Database& db);

// "The practice in DIR is kept in SQLite: 120 patients, ..." for `tessaly-cli store` and Form Setup.
QString store_description(Database& db);

struct MigrationResult {
    bool ok = false;
    QString error;           // why nothing was moved
    StoreFigures figures;    // what was moved (equal on both engines)
    QStringList kept_aside;  // the old engine's files, renamed
};
// Moves the practice of `data_dir` to `to`. Refused when it already uses that
// engine, when a stored file was set aside, or when two records of a kind share
// an id. The progress counts the records copied.
// A PostgreSQL target must be an empty database (or one without tables).
MigrationResult migrate_store(const QString& data_dir, const StoreRecord& to, const StoreFileProgress& progress = nullptr);
MigrationResult migrate_store(const QString& data_dir, StoreRecord::Engine to, const StoreFileProgress& progress = nullptr);

// "Moved 120 patients, ... to SQLite. The JSON files were kept as: ..."
QString migration_summary(const MigrationResult& result, StoreRecord::Engine to);

// Points another data folder (a second workstation) at a PostgreSQL practice
// that exists already. Refused when the folder holds a practice of its own or
// the database holds none. On success `error` is empty.
WriteResult use_store(const QString& data_dir, const StoreRecord& shared);

// Form Setup suggests SQLite once a practice on JSON files holds more claims than this.
constexpr qint64 SQLITE_SUGGESTED_FROM_CLAIMS = 10000;
// The suggestion, naming the number of claims.
QString sqlite_suggestion_text(qint64 claims);
