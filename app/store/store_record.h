#pragma once
// Which engine keeps a data folder's practice: the folder's store.json. A
// folder without it keeps the practice in JSON files, as it always did. For
// PostgreSQL it holds the server, port, database, user and SSL mode, never a
// password: libpq finds that in ~/.pgpass, PGPASSWORD or a service file.
#include "platform/atomic_file.h"

#include <QString>

struct StoreRecord {
    enum class Engine { JsonFiles, Sqlite, PostgreSql };
    Engine engine = Engine::JsonFiles;
    // PostgreSQL only.
    QString host;
    int port = 5432;
    QString database;
    QString user;
    QString sslmode = QStringLiteral("prefer");

    // "postgresql://USER@HOST:PORT/DB?sslmode=MODE" for PostgreSQL, else "sqlite" or "json".
    QString address() const;
};

QString store_record_path(const QString& data_dir);
// "JSON files", "SQLite", "PostgreSQL".
QString engine_display_name(StoreRecord::Engine engine);
// The folder's record; a missing file is the JSON files. False with `error` when
// the file cannot be read or names an engine this program does not know: the
// practice is then not opened at all (never shown as an empty one).
bool read_store_record(const QString& data_dir, StoreRecord* record, QString* error);
// Written atomically, so a crash leaves the old record or the new one.
WriteResult write_store_record(const QString& data_dir, const StoreRecord& record);
// Reads "sqlite", "json" or "postgresql://USER@HOST[:PORT]/DB[?sslmode=MODE]".
// An address holding a password is refused (it would be kept in the clear).
bool parse_store_address(const QString& address, StoreRecord* record, QString* error);
