/*
 * Keeps the choice of engine for a data folder in its store.json, and turns an address typed by a
 * user into the same StoreRecord. A folder without that file gets the default record. Records read
 * from the file and addresses parsed from text both pass through postgresql_problem, and both are
 * refused when they carry a password. write_store_record and read_store_record must agree on the
 * keys, so a change to one needs the same change in the other.
 */
#include "store/store_record.h"

#include "util/json.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

// The sslmode values of PostgreSQL's client library, compared exactly: "require" passes, "Require"
// does not.
static const char* const SSL_MODES[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

static bool known_ssl_mode(const QString& mode) {
    for (const char* known : SSL_MODES)
        if (mode == QLatin1String(known)) return true;
    return false;
}

// Two PostgreSQL records count as the same place when these texts are equal, which is how
// migrate_store and use_store compare them. JSON files and SQLite need no details, as the folder
// says where they are.
QString StoreRecord::address() const {
    switch (engine) {
    case Engine::JsonFiles: return QStringLiteral("json");
    case Engine::Sqlite: return QStringLiteral("sqlite");
    case Engine::PostgreSql: break;
    }
    return QStringLiteral("postgresql://%1@%2:%3/%4?sslmode=%5").arg(user, host).arg(port).arg(database, sslmode);
}

QString store_record_path(const QString& data_dir) { return QDir(data_dir).filePath(QStringLiteral("store.json")); }

QString engine_display_name(StoreRecord::Engine engine) {
    switch (engine) {
    case StoreRecord::Engine::JsonFiles: return QStringLiteral("JSON files");
    case StoreRecord::Engine::Sqlite: return QStringLiteral("SQLite");
    case StoreRecord::Engine::PostgreSql: break;
    }
    return QStringLiteral("PostgreSQL");
}

// Checks the PostgreSQL members; empty when they name a server and database.
static QString postgresql_problem(const StoreRecord& r) {
    // Only the first problem found is told. Ports from 1 to 65535 pass.
    if (r.host.isEmpty()) return QStringLiteral("no server (host) is named");
    if (r.database.isEmpty()) return QStringLiteral("no database is named");
    if (r.user.isEmpty()) return QStringLiteral("no user is named");
    if (r.port <= 0 || r.port > 65535) return QStringLiteral("the port %1 is not a port number").arg(r.port);
    if (!known_ssl_mode(r.sslmode)) return QStringLiteral("the SSL mode \"%1\" is not one PostgreSQL knows").arg(r.sslmode);
    return QString();
}

// A missing file is a success with the default record. A file that is there but cannot be used is
// a failure and does not fall back to the default, which would open the wrong store. `error` is
// set only on failure, and `record` may then be partly filled, so callers must not use it.
bool read_store_record(const QString& data_dir, StoreRecord* record, QString* error) {
    *record = StoreRecord();
    const QString path = store_record_path(data_dir);
    if (!QFileInfo::exists(path)) return true;
    JsonParseResult parsed = read_json_file(path);
    if (!parsed.ok || !parsed.value.is_object()) {
        *error = QStringLiteral("the store record %1 cannot be read (%2)")
                     .arg(QDir::toNativeSeparators(path), parsed.ok ? QStringLiteral("it holds no object") : parsed.error);
        return false;
    }
    const Json& v = parsed.value;
    const QString engine = v[QStringLiteral("engine")].to_string();
    if (engine == QLatin1String("sqlite")) record->engine = StoreRecord::Engine::Sqlite;
    else if (engine == QLatin1String("json")) record->engine = StoreRecord::Engine::JsonFiles;
    else if (engine == QLatin1String("postgresql")) {
        record->engine = StoreRecord::Engine::PostgreSql;
        record->host = v[QStringLiteral("host")].to_string();
        record->port = int(v[QStringLiteral("port")].to_double());
        record->database = v[QStringLiteral("database")].to_string();
        record->user = v[QStringLiteral("user")].to_string();
        // A record without this key keeps the mode a new StoreRecord starts with.
        if (v.contains(QStringLiteral("sslmode"))) record->sslmode = v[QStringLiteral("sslmode")].to_string();
        QString problem = postgresql_problem(*record);
        // Comes after the other checks and replaces their message, so a password in the file is
        // what the user hears about first.
        if (v.contains(QStringLiteral("password"))) problem = QStringLiteral("it holds a password, which is never kept there");
        if (!problem.isEmpty()) {
            *error = QStringLiteral("the store record %1 cannot be used: %2").arg(QDir::toNativeSeparators(path), problem);
            return false;
        }
    } else {
        *error = QStringLiteral("the store record %1 names the engine \"%2\", which this program does not know")
                     .arg(QDir::toNativeSeparators(path), engine);
        return false;
    }
    return true;
}

// JSON files and SQLite store the engine name alone; connection details are written only for
// PostgreSQL.
WriteResult write_store_record(const QString& data_dir, const StoreRecord& record) {
    JsonObject object;
    switch (record.engine) {
    case StoreRecord::Engine::JsonFiles: object.set(QStringLiteral("engine"), QStringLiteral("json")); break;
    case StoreRecord::Engine::Sqlite: object.set(QStringLiteral("engine"), QStringLiteral("sqlite")); break;
    case StoreRecord::Engine::PostgreSql:
        object.set(QStringLiteral("engine"), QStringLiteral("postgresql"));
        object.set(QStringLiteral("host"), record.host);
        object.set(QStringLiteral("port"), Json(qint64(record.port)));
        object.set(QStringLiteral("database"), record.database);
        object.set(QStringLiteral("user"), record.user);
        object.set(QStringLiteral("sslmode"), record.sslmode);
        break;
    }
    return write_file_atomically(store_record_path(data_dir), write_json(Json(object)));
}

bool parse_store_address(const QString& address, StoreRecord* record, QString* error) {
    *record = StoreRecord();
    // The default record already means JSON files, so nothing more is set.
    if (address == QLatin1String("json")) return true;
    if (address == QLatin1String("sqlite")) {
        record->engine = StoreRecord::Engine::Sqlite;
        return true;
    }
    // Strict mode makes a malformed address invalid, where the tolerant mode would try to correct
    // it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres"))) {
        *error = QStringLiteral("\"%1\" is not sqlite, json or a postgresql://USER@HOST:PORT/DATABASE address").arg(address);
        return false;
    }
    // Refused before any part of the address is copied into the record.
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("the address holds a password, which would be kept in the clear; give the address without "
                                "it and put the password in ~/.pgpass (mode 0600), PGPASSWORD or a PostgreSQL service file");
        return false;
    }
    record->engine = StoreRecord::Engine::PostgreSql;
    record->host = url.host();
    // An address without a port gets 5432, PostgreSQL's usual one.
    record->port = url.port(5432);
    record->user = url.userName();
    // The path starts with a slash: "/clinic" gives "clinic". An address without a path gives an
    // empty name, which postgresql_problem refuses below.
    record->database = url.path().mid(1);
    const QUrlQuery query(url);
    // Options other than sslmode are refused, not ignored, so a user is not left thinking one took
    // effect. If sslmode is given twice, the last one counts.
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first == QLatin1String("sslmode")) record->sslmode = item.second;
        else {
            *error = QStringLiteral("the address option \"%1\" is not one this program uses (only sslmode)").arg(item.first);
            return false;
        }
    }
    QString problem = postgresql_problem(*record);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("the address %1 cannot be used: %2").arg(address, problem);
        return false;
    }
    return true;
}
