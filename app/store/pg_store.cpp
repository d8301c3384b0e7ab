/*
 * Keeps patients, claims, postings and custom codes as JSON text in PostgreSQL tables shared by
 * several workstations. A row's version, sent back with a change, shows whether someone else wrote
 * the row in between; such a change ends as a conflict instead of overwriting. Writes go through
 * one combined statement where possible and otherwise through a transaction that is tried again
 * after a deadlock. Either way the counter of the touched kind rises and a notification goes out
 * with the commit, which a listener on its own connection picks up. Further reads fetch single
 * patients' claims and postings by id.
 */
#include "store/pg_store.h"
#include "store/row_batches.h"

#include <QDateTime>
#include <QHostInfo>

#include <libpq-fe.h>

namespace {

// PgStore::open also writes this number as the text '1' when it makes the tables, so the two must
// change together.
constexpr int SCHEMA_VERSION = 1;

// Ties a record kind to its table. The table name serves as the key in the changes table too.
struct KindTable {
    RecordKind kind;
    const char* table;
};
// These names are put straight into SQL text, so they must stay plain constants. A new kind needs
// an entry here, a table and a changes row in SCHEMA, and room in the touched array of
// run_transaction.
const KindTable KIND_TABLES[] = {
    {RecordKind::Patient, "patients"},
    {RecordKind::Claim, "claims"},
    {RecordKind::Posting, "postings"},
    {RecordKind::CustomCode, "custom_codes"},
};

const char* table_of(RecordKind kind) {
    for (const KindTable& t : KIND_TABLES)
        if (t.kind == kind) return t.table;
    return "patients";
}

// Every row: its order, id, JSON text, version and who changed it when.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS meta(key text PRIMARY KEY, value text NOT NULL);"
    "CREATE TABLE IF NOT EXISTS patients(seq bigserial PRIMARY KEY, id text NOT NULL UNIQUE, body text NOT NULL,"
    " version bigint NOT NULL DEFAULT 1, changed_at timestamptz NOT NULL DEFAULT now(), changed_by text);"
    "CREATE TABLE IF NOT EXISTS claims(seq bigserial PRIMARY KEY, id text NOT NULL UNIQUE, patient text,"
    " older_patient text, control_number text, created text, body text NOT NULL,"
    " version bigint NOT NULL DEFAULT 1, changed_at timestamptz NOT NULL DEFAULT now(), changed_by text);"
    "CREATE INDEX IF NOT EXISTS claims_by_patient ON claims(patient);"
    "CREATE INDEX IF NOT EXISTS claims_by_older_patient ON claims(older_patient);"
    "CREATE INDEX IF NOT EXISTS claims_by_control_number ON claims(control_number);"
    "CREATE INDEX IF NOT EXISTS claims_by_created ON claims(created);"
    "CREATE TABLE IF NOT EXISTS postings(seq bigserial PRIMARY KEY, id text NOT NULL UNIQUE, claim_id text,"
    " body text NOT NULL, version bigint NOT NULL DEFAULT 1, changed_at timestamptz NOT NULL DEFAULT now(), changed_by text);"
    "CREATE INDEX IF NOT EXISTS postings_by_claim ON postings(claim_id);"
    "CREATE TABLE IF NOT EXISTS custom_codes(seq bigserial PRIMARY KEY, id text NOT NULL UNIQUE, body text NOT NULL,"
    " version bigint NOT NULL DEFAULT 1, changed_at timestamptz NOT NULL DEFAULT now(), changed_by text);"
    "CREATE TABLE IF NOT EXISTS changes(kind text PRIMARY KEY, counter bigint NOT NULL);"
    "INSERT INTO changes(kind, counter) VALUES ('patients', 0), ('claims', 0), ('postings', 0), ('custom_codes', 0)"
    " ON CONFLICT DO NOTHING;";

// A query result, cleared when it goes out of scope.
class Result {
public:
    // Takes ownership of the result, which may be null: libpq then reports a fatal error status,
    // so ok() is false, and clearing null does nothing.
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    // Two copies would clear the same result twice. Functions can still return a Result by value
    // because the returned temporary is built directly in the caller's variable.
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return r_; }
    bool ok() const {
        const ExecStatusType s = PQresultStatus(r_);
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    int rows() const { return PQntuples(r_); }
    // SQL NULL reads as an empty text here and as 0 in number(); is_null() tells them apart from
    // real values.
    QString text(int row, int column) const { return QString::fromUtf8(PQgetvalue(r_, row, column)); }
    // Takes the length from libpq instead of searching for the end of the text.
    QByteArray bytes(int row, int column) const { return QByteArray(PQgetvalue(r_, row, column), PQgetlength(r_, row, column)); }
    qint64 number(int row, int column) const { return QByteArray(PQgetvalue(r_, row, column)).toLongLong(); }
    bool is_null(int row, int column) const { return PQgetisnull(r_, row, column); }
    // The five-character SQLSTATE of a failed statement, empty when the server sent none, as after
    // a lost connection. The callers use it to decide whether trying again makes sense.
    QString state() const {
        const char* code = PQresultErrorField(r_, PG_DIAG_SQLSTATE);
        return code ? QString::fromLatin1(code) : QString();
    }

private:
    PGresult* r_;
};

// Runs a statement with text parameters (a null QString is SQL NULL); the SQL
// itself never holds outside text.
Result run(PGconn* conn, const QByteArray& sql, const std::vector<QByteArray>& values = {}, const std::vector<bool>& nulls = {}) {
    // The pointers refer into the caller's values, which must live until the call returns. A
    // missing null flag means not null, so an empty value without a flag is sent as an empty text.
    // Parameter types are left to the server, which is why some statements cast to bigint, and
    // results come back as text. PQexecParams accepts a single statement only.
    std::vector<const char*> params;
    for (size_t i = 0; i < values.size(); ++i) params.push_back(i < nulls.size() && nulls[i] ? nullptr : values[i].constData());
    return Result(PQexecParams(conn, sql.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0));
}

// A statement with its parameters (a null QString is SQL NULL), prepared once
// per connection under its name.
struct Statement {
    // The name stands for the SQL text: run_statement prepares only the first text it sees under a
    // name, so statements that differ in their SQL must differ in name.
    QByteArray name, sql;
    std::vector<QByteArray> values;
    std::vector<bool> nulls;
};

// How a row is written: added (nothing when the id exists), put (added or
// replacing), put only over the version read, or changed in place only over the
// version read (nothing when the row is gone or changed).
enum class RowWrite { Add, Put, PutChecked, UpdateChecked };

// How a Put is written, by the version it was made from (0: a new record; negative: not checked).
RowWrite put_write(qint64 read_version) {
    // For example, version 0 must not meet an existing row, version 7 replaces the row only while
    // it is still at 7, and -1 replaces whatever is there.
    return read_version == 0 ? RowWrite::Add : read_version > 0 ? RowWrite::PutChecked : RowWrite::Put;
}

// The statement writing the change's record: its text and the columns taken
// from it; returns the row's new version (no row when nothing was written).
Statement row_statement(const RecordChange& c, RowWrite how) {
    // Parameter numbers follow the columns: id is $1, body is $2 and the kind's own columns come
    // next. A checked write adds the version read as the last one. A claim has six columns, so its
    // version is $7; a patient has two, so it is $3.
    const QByteArray table = table_of(c.kind);
    Statement s;
    s.values = {c.id.toUtf8(), write_json(c.record, JsonAscii::Keep, false)};
    s.nulls = {false, false};
    QByteArrayList columns{"id", "body"};
    auto add_column = [&](const char* name, const QString& value) {
        s.values.push_back(value.toUtf8());
        // An empty value is stored as NULL, not as an empty text. claim_counts depends on this
        // when it falls back from patient to older_patient.
        s.nulls.push_back(value.isEmpty());
        columns << name;
    };
    if (c.kind == RecordKind::Claim) {
        const ClaimColumns claim = claim_columns(c.id, c.record);
        add_column("patient", claim.patient);
        add_column("older_patient", claim.older_patient);
        add_column("control_number", claim.control_number);
        add_column("created", claim.created);
    } else if (c.kind == RecordKind::Posting) {
        add_column("claim_id", c.record[QStringLiteral("claim_id")].to_string());
    }
    // The version is written with its table name because inside ON CONFLICT DO UPDATE a bare
    // column name could mean either the stored row or EXCLUDED. The name of the writer is the
    // connection's application_name, which connect_to_postgresql sets to the workstation.
    const QByteArray stamp = "version = " + table + ".version + 1, changed_at = now(), changed_by = current_setting('application_name')";
    const QByteArray version_at = "$" + QByteArray::number(columns.size() + 1);
    // In the order of RowWrite, whose value is the index.
    static const char* const MODES[] = {"add", "put", "put_checked", "update_checked"};
    s.name = table + "_" + MODES[int(how)];
    if (how == RowWrite::UpdateChecked) {
        QByteArray sets;
        // Starts at 1 because the id in column 0 only selects the row. Column i is parameter i +
        // 1, so body at 1 becomes $2.
        for (int i = 1; i < columns.size(); ++i) sets += columns[i] + " = $" + QByteArray::number(i + 1) + ", ";
        s.sql = "UPDATE " + table + " SET " + sets + stamp + " WHERE id = $1 AND " + table + ".version = " + version_at;
    } else {
        QByteArray placeholders, updates;
        for (int i = 0; i < columns.size(); ++i) {
            placeholders += "$" + QByteArray::number(i + 1) + ", ";
            if (i > 0) updates += columns[i] + " = EXCLUDED." + columns[i] + ", ";
        }
        s.sql = "INSERT INTO " + table + "(" + columns.join(", ") + ", changed_by) VALUES(" + placeholders +
                "current_setting('application_name')) ON CONFLICT(id) ";
        // An existing id leaves the row untouched with Add. A PutChecked whose version no longer
        // fits changes nothing either, but one whose row is gone inserts it anew at version 1.
        // Replacing keeps seq, so the record holds its place in the reading order.
        if (how == RowWrite::Add) s.sql += "DO NOTHING";
        else s.sql += "DO UPDATE SET " + updates + stamp + (how == RowWrite::PutChecked ? " WHERE " + table + ".version = " + version_at : QByteArray());
    }
    // A write that was skipped returns no row; this is how the callers notice a conflict without a
    // second query.
    s.sql += " RETURNING version";
    if (how == RowWrite::PutChecked || how == RowWrite::UpdateChecked) {
        s.values.push_back(QByteArray::number(c.read_version));
        s.nulls.push_back(false);
    }
    return s;
}

// Runs the statement, prepared on the connection on its first run there.
Result run_statement(PGconn* conn, QSet<QByteArray>& prepared, const Statement& s) {
    // The prepared set must belong to this very connection, as prepared statements live in the
    // server session. They outlast a rollback, so a name stays in the set when its transaction is
    // undone.
    std::vector<const char*> params;
    for (size_t i = 0; i < s.values.size(); ++i) params.push_back(i < s.nulls.size() && s.nulls[i] ? nullptr : s.values[i].constData());
    if (!prepared.contains(s.name)) {
        PGresult* made = PQprepare(conn, s.name.constData(), s.sql.constData(), int(params.size()), nullptr);
        // The failed result is handed on with its SQLSTATE, and the name is not remembered, so the
        // next call prepares again.
        if (PQresultStatus(made) != PGRES_COMMAND_OK) return Result(made);
        PQclear(made);
        prepared.insert(s.name);
    }
    return Result(PQexecPrepared(conn, s.name.constData(), int(params.size()), params.data(), nullptr, nullptr, 0));
}

QString connection_error(PGconn* conn) { return QString::fromUtf8(PQerrorMessage(conn)).trimmed(); }

// This name ends up in changed_by and is shown to other users in conflict messages, hence the
// fallback for a machine without a host name.
QString workstation_name() {
    QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("workstation") : name;
}

}  // namespace

// LISTEN receives this name as a bare identifier, which PostgreSQL folds to lower case, while
// pg_notify takes it as text and does not fold it. It must therefore stay a lower-case plain
// identifier, or the two would no longer meet.
const char* PgStore::channel() { return "tessaly_store"; }

// Returns an open connection that the caller must finish, or null with the reason in error, which
// has to point to a string. The byte arrays are named variables because the values array keeps
// only pointers into them. No password is passed, so libpq looks for one in its own usual places.
pg_conn* connect_to_postgresql(const StoreRecord& record, QString* error) {
    const QByteArray host = record.host.toUtf8(), port = QByteArray::number(record.port), db = record.database.toUtf8(),
                     user = record.user.toUtf8(), sslmode = record.sslmode.toUtf8(), app = workstation_name().toUtf8();
    // Keywords and values apart, so no part of the record can change the connection string.
    const char* keywords[] = {"host", "port", "dbname", "user", "sslmode", "connect_timeout",
                              "keepalives", "keepalives_idle", "application_name", nullptr};
    const char* values[] = {host.constData(), port.constData(), db.constData(), user.constData(), sslmode.constData(),
                            "10", "1", "30", app.constData(), nullptr};
    // The final 0 keeps libpq from reading a database name that contains an equals sign as a whole
    // connection string.
    PGconn* conn = PQconnectdbParams(keywords, values, 0);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = QStringLiteral("the practice's database %1 on %2:%3 cannot be reached: %4")
                     .arg(record.database, record.host)
                     .arg(record.port)
                     .arg(conn ? connection_error(conn) : QStringLiteral("out of memory"));
        // A failed attempt still yields a connection object that has to be freed; finishing null
        // is harmless.
        PQfinish(conn);
        return nullptr;
    }
    // Keeps notices such as those of IF NOT EXISTS on existing tables from being sent to the
    // client.
    Result quiet(PQexec(conn, "SET client_min_messages = warning"));
    return conn;
}

// Opens an existing practice, or makes the tables when create is set and the schema is empty. The
// schema version decides: unreadable means no practice is there yet, and a higher one than this
// program knows is refused.
std::unique_ptr<PgStore> PgStore::open(const StoreRecord& record, bool create, QString* error) {
    PGconn* conn = connect_to_postgresql(record, error);
    if (!conn) return nullptr;
    // The store owns the connection from here on, so the early returns below close it through the
    // destructor.
    std::unique_ptr<PgStore> store(new PgStore(conn, record));
    // A database with tables but none of this program's is not taken over.
    Result meta(PQexec(conn, "SELECT value FROM meta WHERE key = 'schema_version'"));
    // A missing meta table makes the query fail, which gives -1 just as a missing row does.
    qint64 version = meta.ok() && meta.rows() == 1 ? meta.number(0, 0) : -1;
    if (version < 0) {
        Result tables(PQexec(conn, "SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"));
        const qint64 other = tables.ok() ? tables.number(0, 0) : -1;
        // Tables are made only on request and only where the count is exactly 0. A count that
        // failed is -1 and is refused too.
        if (!create || other != 0) {
            *error = other != 0 ? QStringLiteral("the database %1 holds tables of another program").arg(record.database)
                                : QStringLiteral("the database %1 holds no practice").arg(record.database);
            return nullptr;
        }
        Result made(PQexec(conn, (QByteArray("BEGIN;") + SCHEMA +
                                  "INSERT INTO meta(key, value) VALUES ('schema_version', '1'), "
                                  "('practice_id', md5(random()::text || clock_timestamp()::text)); COMMIT;")
                                     .constData()));
        // The tables, the version and the practice id are made in one transaction, so a failure at
        // any step leaves none of them behind.
        if (!made.ok()) {
            *error = QStringLiteral("the practice's tables could not be made in %1: %2").arg(record.database, connection_error(conn));
            // The failed batch stopped before its COMMIT and left the transaction open. The
            // message is taken before this, because the next command replaces it.
            Result undo(PQexec(conn, "ROLLBACK"));
            return nullptr;
        }
        version = SCHEMA_VERSION;
    }
    if (version > SCHEMA_VERSION) {
        *error = QStringLiteral("the practice in %1 was made by a newer version of this program").arg(record.database);
        return nullptr;
    }
    return store;
}

PgStore::~PgStore() { PQfinish(conn_); }

QString PgStore::place() const {
    return QStringLiteral("%1 on %2:%3 (user %4)").arg(record_.database, record_.host).arg(record_.port).arg(record_.user);
}

// Returns an empty text when the connection can be used. The status is libpq's own knowledge and
// nothing is sent, so a loss shows only after some call has failed on it.
QString PgStore::connection_problem() {
    if (PQstatus(conn_) == CONNECTION_OK) return QString();
    // Lost: tried again once at once; typed work stays in the window's draft meanwhile.
    PQreset(conn_);
    // The reset starts a new server session that knows none of the prepared statements; a name
    // left here would be executed without existing there.
    prepared_.clear();
    if (PQstatus(conn_) == CONNECTION_OK) return QString();
    return QStringLiteral("the connection to the practice's database on %1:%2 is lost (%3); nothing was changed, and "
                          "typed work stays in the form: try again in a moment")
        .arg(record_.host)
        .arg(record_.port)
        .arg(connection_error(conn_));
}

// Turns the error of a failed write into the text for the user. The error text must be taken
// before this call, since connection_problem may reset the connection and replace its message.
// After a successful reconnection the change is not repeated here; the user is asked to save
// again.
QString PgStore::failure_told(const QString& failure) {
    if (PQstatus(conn_) == CONNECTION_OK) return failure;
    const QString lost = connection_problem();
    if (!lost.isEmpty()) return lost;
    return QStringLiteral("the connection to the practice's database on %1:%2 was interrupted (%3) and is made again; "
                          "typed work stays in the form: save it once more")
        .arg(record_.host)
        .arg(record_.port)
        .arg(failure.section(QLatin1Char('\n'), 0, 0).simplified());
}

// All or nothing for the records: a failure midway gives an empty array, not the rows read so far.
// The versions map is filled as rows arrive and may then hold some of them.
JsonArray PgStore::read_all(RecordKind kind, QString* error, QHash<QString, qint64>* versions) {
    JsonArray out;
    QString problem;
    const bool read = read_table(
        kind,
        appending_to(out),
        &problem, versions);
    if (!read) {
        *error = problem;
        return JsonArray();
    }
    return out;
}

bool PgStore::read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error) {
    return read_table(kind, each, error, nullptr);
}

// Both whole-table readers come through here. Rows arrive in seq order, the order in which they
// were first inserted, and are passed on in batches.
bool PgStore::read_table(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error,
                         QHash<QString, qint64>* versions) {
    QString lost = connection_problem();
    if (!lost.isEmpty()) {
        *error = lost;
        return false;
    }
    // Row by row (libpq's single-row mode), so a large practice's rows are never
    // all held as text at once beside the records made of them.
    const QByteArray sql = QByteArray("SELECT id, body, version FROM ") + table_of(kind) + " ORDER BY seq";
    // Single-row mode can be chosen only right after the query is sent and before its first
    // result. If either step fails, remaining results are fetched and cleared, since libpq accepts
    // no new command until PQgetResult has returned null.
    if (!PQsendQuery(conn_, sql.constData()) || !PQsetSingleRowMode(conn_)) {
        *error = connection_error(conn_);
        while (PGresult* left = PQgetResult(conn_)) PQclear(left);
        return false;
    }
    // The rows fetched in batches, each converted on several threads while the next is fetched.
    return read_rows_in_batches(
        [this, versions](RowBatch& batch, QString* problem) {
            // Called once for each batch and continues where the last call stopped. In single-row
            // mode each row is a result of its own, and an empty one with PGRES_TUPLES_OK ends the
            // set.
            while (PGresult* next = PQgetResult(conn_)) {
                Result row(next);
                const ExecStatusType status = PQresultStatus(next);
                if (!problem->isEmpty() || status == PGRES_TUPLES_OK) continue;  // the end, or drained after a problem
                if (status != PGRES_SINGLE_TUPLE) {
                    *problem = connection_error(conn_);
                    // Goes on instead of returning, so that the remaining results are taken and
                    // the connection can be used again.
                    continue;
                }
                if (versions) versions->insert(row.text(0, 0), row.number(0, 2));
                // These pointers belong to the row's result, which is cleared at the end of this
                // pass of the loop.
                batch.add(PQgetvalue(next, 0, 0), size_t(PQgetlength(next, 0, 0)), PQgetvalue(next, 0, 1),
                          size_t(PQgetlength(next, 0, 1)));
                // Leaves the query open on the connection; the next call takes up the following
                // row.
                if (batch.full()) return FetchState::More;
            }
            return problem->isEmpty() ? FetchState::Done : FetchState::Failed;
        },
        record_.database, each, error);
}

// Counts committed changes to one kind, so a caller can compare it with an earlier value. -1 means
// it could not be read.
qint64 PgStore::change_counter(RecordKind kind) {
    if (!connection_problem().isEmpty()) return -1;
    Result r = run(conn_, "SELECT counter FROM changes WHERE kind = $1", {QByteArray(table_of(kind))});
    return r.ok() && r.rows() == 1 ? r.number(0, 0) : -1;
}

// The sum over the kinds, so a transaction touching claims and postings raises it by 2. -1 means
// it could not be read.
qint64 PgStore::data_version() {
    if (!connection_problem().isEmpty()) return -1;
    Result r(PQexec(conn_, "SELECT coalesce(sum(counter), 0) FROM changes"));
    return r.ok() && r.rows() == 1 ? r.number(0, 0) : -1;
}

qint64 PgStore::count(RecordKind kind) {
    if (!connection_problem().isEmpty()) return -1;
    Result r(PQexec(conn_, (QByteArray("SELECT count(*) FROM ") + table_of(kind)).constData()));
    return r.ok() && r.rows() == 1 ? r.number(0, 0) : -1;
}

// Explains a write that was skipped. It must run outside the failed transaction so that it reads
// the row as others have committed it. The time travels as seconds since the epoch and is shown in
// this machine's local time, whatever the server's time zone.
QString PgStore::conflict_message(RecordKind kind, const QString& id) {
    Result r = run(conn_, QByteArray("SELECT extract(epoch FROM changed_at)::bigint, changed_by FROM ") + table_of(kind) + " WHERE id = $1",
                   {id.toUtf8()});
    const QString what = record_kind_name(kind);
    if (!r.ok() || r.rows() == 0)
        return QStringLiteral("This %1 was deleted on another workstation — reload it?").arg(what);
    const QString when = QDateTime::fromSecsSinceEpoch(r.number(0, 0)).toString(QStringLiteral("HH:mm"));
    const QString who = r.text(0, 1);
    return QStringLiteral("This %1 was changed on another workstation%2 at %3 — reload it?")
        .arg(what, who.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(who), when);
}

// A single change first tries the one-statement way. When that declines, nothing has been written
// and the transaction below does the whole change.
ChangeOutcome PgStore::apply(const std::vector<RecordChange>& changes) {
    if (changes.size() == 1 && connection_problem().isEmpty())
        if (std::optional<ChangeOutcome> alone = store_alone(changes.front())) return *alone;
    return run_transaction({}, changes);
}

// One record put, or merged onto the record as the caller holds it, is one
// statement and so its own transaction, in one round trip: the row written (over
// the version read), the data version read, its kind counted up and the change
// announced only when the row was written. Absent when the change needs the
// whole transaction: another kind of change, a merge onto a row changed or
// removed meanwhile (merged onto the row as stored), a deadlock to try again.
std::optional<ChangeOutcome> PgStore::store_alone(const RecordChange& change) {
    const bool merge = change.op == RecordChange::Op::Merge && change.read_version > 0 && change.known.is_object() &&
                       change.record.is_object();
    // An empty id is left to run_transaction, which refuses it with a message.
    if ((change.op != RecordChange::Op::Put && !merge) || change.id.isEmpty()) return std::nullopt;
    RecordChange c = change;
    // Merging here uses the record as the caller knows it, which is right only if the row still
    // has the version read. UpdateChecked enforces that and, unlike a checked put, does not bring
    // a deleted row back.
    if (merge) c.record = merged_record(change.known, change.record);
    Statement s = row_statement(c, merge ? RowWrite::UpdateChecked : put_write(c.read_version));
    const QByteArray table = table_of(c.kind);
    // The SQL around the row statement differs from the one run_transaction prepares, so it needs
    // its own name on the same connection.
    s.name = "alone_" + s.name;
    s.values.push_back(QByteArray(channel()));
    s.nulls.push_back(false);
    // All parts see the database as it was when the statement began, so seen holds the sum before
    // the increase. The final SELECT joins the three parts: without a stored row it is empty, and
    // pg_notify is not called. The channel is the last parameter, $8 for a checked claim.
    s.sql = "WITH seen AS (SELECT coalesce(sum(counter), 0) AS version FROM changes), stored AS (" + s.sql +
            "), bumped AS (UPDATE changes SET counter = counter + 1 WHERE kind = '" + table +
            "' AND EXISTS (SELECT 1 FROM stored) RETURNING counter) SELECT stored.version, seen.version, bumped.counter, pg_notify($" +
            QByteArray::number(int(s.values.size())) + ", '') FROM stored, seen, bumped";
    Result stored = run_statement(conn_, prepared_, s);
    ChangeOutcome outcome;
    if (!stored.ok()) {
        const QString state = stored.state();
        // A serialization failure or a deadlock has undone the statement completely, so the
        // transaction can start afresh with its own attempts.
        if (state == QLatin1String("40001") || state == QLatin1String("40P01")) return std::nullopt;
        outcome.write = WriteResult{false, failure_told(connection_error(conn_))};
        return outcome;
    }
    if (stored.rows() == 0) {
        // The row was changed or removed in between. The transaction reads it again and merges
        // onto what is stored now, or reports that the id does not exist.
        if (merge) return std::nullopt;
        outcome.conflict = true;
        outcome.write = WriteResult{false, conflict_message(c.kind, c.id)};
        return outcome;
    }
    outcome.versions.insert(c.id, stored.number(0, 0));
    outcome.version_before = stored.number(0, 1);
    // One kind was counted up once: a sum of 41 before becomes 42.
    outcome.version_after = outcome.version_before + 1;
    outcome.counters_after.insert(int(c.kind), stored.number(0, 2));
    if (merge) outcome.merged.insert(c.id, c.record);
    outcome.write = WriteResult{true, QString()};
    return outcome;
}

// Clearing and writing share one transaction, so other workstations see either the old rows or the
// new ones, and a failure keeps the old ones. Kinds that are not listed are not cleared.
WriteResult PgStore::replace_all(const std::vector<RecordKind>& kinds, const std::vector<RecordChange>& then) {
    return run_transaction(kinds, then).write;
}

// Clears the given kinds, then applies the changes in their order, so a later change or check sees
// what earlier ones did. Checks, writes, counters and notification are committed together or not
// at all. Three outcomes leave the loop: success, a conflict, or a failure that another attempt
// would not cure.
ChangeOutcome PgStore::run_transaction(const std::vector<RecordKind>& cleared, const std::vector<RecordChange>& changes) {
    ChangeOutcome outcome;
    const QString lost = connection_problem();
    if (!lost.isEmpty()) {
        outcome.write = WriteResult{false, lost};
        return outcome;
    }
    // A deadlock or serialization failure is tried again; a conflict is not.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Each attempt starts clean, as versions and merged records gathered by a rolled-back
        // attempt describe nothing stored.
        outcome = ChangeOutcome();
        QString conflict_kind_id;
        RecordKind conflict_kind = RecordKind::Claim;
        QString failure, state;
        // Indexed by the kind's numeric value, which must therefore lie from 0 to 3.
        bool touched[4] = {false, false, false, false};
        // Begun with the data version read in the same round trip.
        Result begin(PQexec(conn_, "BEGIN; SELECT coalesce(sum(counter), 0) FROM changes"));
        // PQexec returns the result of the last statement in the text, here the sum.
        if (!begin.ok() || begin.rows() != 1) failure = connection_error(conn_);
        else outcome.version_before = begin.number(0, 0);
        for (RecordKind kind : cleared) {
            if (!failure.isEmpty()) break;
            Result removed(PQexec(conn_, (QByteArray("DELETE FROM ") + table_of(kind)).constData()));
            if (!removed.ok()) failure = connection_error(conn_), state = removed.state();
            // A cleared kind counts as touched even if its table was already empty.
            touched[int(kind)] = true;
        }
        for (const RecordChange& change : changes) {
            if (!failure.isEmpty() || !conflict_kind_id.isEmpty()) break;
            const QByteArray id = change.id.toUtf8();
            if (change.op == RecordChange::Op::RequireNoClaimsOf || change.op == RecordChange::Op::RequireClaim ||
                change.op == RecordChange::Op::RequireNoPostingsOf) {
                // Checks write nothing and touch no kind. The claim check locks inside a subquery
                // because PostgreSQL does not allow FOR SHARE together with an aggregate such as
                // count.
                const bool of_patient = change.op == RecordChange::Op::RequireNoClaimsOf;
                const bool of_claim = change.op == RecordChange::Op::RequireNoPostingsOf;
                // A posting's claim is held (FOR SHARE) until the commit: a delete of
                // the claim on another workstation waits, then finds the posting.
                Result check = run(conn_, of_patient ? "SELECT count(*) FROM claims WHERE patient = $1 OR older_patient = $1"
                                          : of_claim ? "SELECT count(*) FROM postings WHERE claim_id = $1"
                                                     : "SELECT count(*) FROM (SELECT 1 FROM claims WHERE id = $1 FOR SHARE) held",
                                   {id});
                if (!check.ok()) failure = connection_error(conn_), state = check.state();
                else if (of_patient && check.number(0, 0) > 0)
                    failure = QStringLiteral("a claim was added to the patient on another workstation meanwhile; nothing was deleted");
                else if (of_claim && check.number(0, 0) > 0)
                    failure = QStringLiteral("a payment was posted to the claim on another workstation meanwhile; nothing was deleted");
                else if (!of_patient && !of_claim && check.number(0, 0) == 0)
                    failure = QStringLiteral("no claim has the id %1 (it was deleted on another workstation?)").arg(change.id);
                continue;
            }
            RecordChange c = change;
            if (change.op == RecordChange::Op::Merge) {
                // The members go onto the row as it is now, held until the commit.
                Result current = run(conn_, QByteArray("SELECT body FROM ") + table_of(change.kind) + " WHERE id = $1 FOR UPDATE",
                                     {change.id.toUtf8()});
                JsonParseResult parsed;
                if (current.ok() && current.rows() == 1) parsed = parse_json(current.bytes(0, 0));
                if (!current.ok()) failure = connection_error(conn_), state = current.state();
                else if (current.rows() == 0)
                    failure = QStringLiteral("no %1 has the id %2").arg(record_kind_name(change.kind), change.id);
                else if (!parsed.ok || !parsed.value.is_object())
                    failure = QStringLiteral("the stored %1 %2 cannot be read").arg(record_kind_name(change.kind), change.id);
                if (!failure.isEmpty()) break;
                // The version -1 asks for an unchecked put. That is enough here, because FOR
                // UPDATE keeps others from changing the row between this reading and the commit.
                c = RecordChange{RecordChange::Op::Put, change.kind, change.id, merged_record(parsed.value, change.record), -1};
                // Handed back because the stored record can contain members written by others that
                // the caller has not seen.
                outcome.merged.insert(change.id, c.record);
            }
            if (c.id.isEmpty()) {
                failure = QStringLiteral("a %1 without an id cannot be stored").arg(record_kind_name(c.kind));
                break;
            }
            // Set before the statement runs, so removing a row that is already gone still counts
            // the kind up.
            touched[int(c.kind)] = true;
            const QByteArray table = table_of(c.kind);
            const QByteArray version = QByteArray::number(c.read_version);
            if (c.op == RecordChange::Op::Remove) {
                Result removed = c.read_version > 0
                                     ? run(conn_, "DELETE FROM " + table + " WHERE id = $1 AND version = $2 RETURNING id", {id, version})
                                     : run(conn_, "DELETE FROM " + table + " WHERE id = $1 RETURNING id", {id});
                if (!removed.ok()) failure = connection_error(conn_), state = removed.state();
                else if (removed.rows() == 0 && c.read_version > 0) {
                    // The row did not go at the version read. If it no longer exists the aim is
                    // reached; if it does, someone has changed it and that is a conflict.
                    Result still = run(conn_, "SELECT 1 FROM " + table + " WHERE id = $1", {id});
                    if (still.ok() && still.rows() > 0) conflict_kind_id = c.id, conflict_kind = c.kind;
                }
                continue;
            }
            // No row back means a new record met an existing id, or the row is no longer at the
            // version read.
            Result stored = run_statement(conn_, prepared_, row_statement(c, put_write(c.read_version)));
            if (!stored.ok()) failure = connection_error(conn_), state = stored.state();
            else if (stored.rows() == 0) conflict_kind_id = c.id, conflict_kind = c.kind;
            else outcome.versions.insert(c.id, stored.number(0, 0));
        }
        QByteArrayList kinds;
        for (const KindTable& t : KIND_TABLES)
            if (touched[int(t.kind)]) kinds << QByteArray(t.table);
        // The counters come last, so their rows, which writers of the same kind all update, stay
        // locked only until the commit that follows. Transactions that only checked something skip
        // this and announce nothing.
        if (failure.isEmpty() && conflict_kind_id.isEmpty() && !kinds.isEmpty()) {
            // The touched kinds counted up and the change announced, in one statement; listeners
            // hear of it only once it is committed.
            Result bump = run(conn_, "WITH b AS (UPDATE changes SET counter = counter + 1 WHERE kind = ANY(string_to_array($1, ',')) "
                                     "RETURNING kind, counter) SELECT kind, counter, pg_notify($2, '') FROM b",
                              {kinds.join(','), QByteArray(channel())});
            if (!bump.ok()) failure = connection_error(conn_), state = bump.state();
            for (int i = 0; bump.ok() && i < bump.rows(); ++i)
                for (const KindTable& t : KIND_TABLES)
                    if (bump.text(i, 0) == QLatin1String(t.table)) outcome.counters_after.insert(int(t.kind), bump.number(i, 1));
            // One row comes back for each touched kind: 41 before, with claims and postings
            // touched, gives 43. It is worked out from the sum read at the beginning, so commits
            // by others since then are not in it.
            outcome.version_after = outcome.version_before + bump.rows();
        }
        // COMMIT must not be sent after a failed statement: PostgreSQL would roll back and still
        // answer with a successful status.
        if (failure.isEmpty() && conflict_kind_id.isEmpty()) {
            Result commit(PQexec(conn_, "COMMIT"));
            if (commit.ok()) {
                outcome.write = WriteResult{true, QString()};
                return outcome;
            }
            failure = connection_error(conn_), state = commit.state();
        }
        // Ends the transaction before conflict_message queries the row, and leaves the connection
        // ready for another attempt.
        Result rollback(PQexec(conn_, "ROLLBACK"));
        if (!conflict_kind_id.isEmpty()) {
            outcome = ChangeOutcome();
            outcome.conflict = true;
            outcome.write = WriteResult{false, conflict_message(conflict_kind, conflict_kind_id)};
            return outcome;
        }
        // Only failures reported by the server carry a state, so the refusals worded above, such
        // as a claim that has gained a posting, are not tried again. A new attempt repeats
        // everything, including reading the rows to merge onto.
        if (state == QLatin1String("40001") || state == QLatin1String("40P01")) continue;
        outcome = ChangeOutcome();
        outcome.write = WriteResult{false, failure_told(failure)};
        return outcome;
    }
    outcome = ChangeOutcome();
    outcome.write = WriteResult{false, QStringLiteral("the change could not be saved: other workstations kept the same "
                                                      "records busy; try again")};
    return outcome;
}

// Counters share the meta table under the prefix counter:, which is eight characters long, so the
// name begins at the ninth: counter:abc gives abc. Error may be null here.
JsonObject PgStore::numbers(QString* error) {
    JsonObject out;
    Result r(PQexec(conn_, "SELECT substr(key, 9), value::bigint FROM meta WHERE key LIKE 'counter:%' ORDER BY key"));
    if (!r.ok()) {
        if (error) *error = connection_error(conn_);
        return out;
    }
    for (int i = 0; i < r.rows(); ++i) out.set(r.text(i, 0), Json(r.number(i, 1)));
    return out;
}

// Stores the given counters without ever lowering one: a stored 120 stays when 100 is given, and
// 130 replaces it. They change together in one transaction.
WriteResult PgStore::raise_numbers(const JsonObject& next) {
    const QString lost = connection_problem();
    if (!lost.isEmpty()) return WriteResult{false, lost};
    auto failed = [this] {
        // Read before the rollback, which would replace the connection's message.
        const QString why = connection_error(conn_);
        Result rollback(PQexec(conn_, "ROLLBACK"));
        return WriteResult{false, QStringLiteral("the practice's counters could not be stored: %1").arg(why)};
    };
    Result begin(PQexec(conn_, "BEGIN"));
    if (!begin.ok()) return failed();
    for (const auto& member : next) {
        Result raised = run(conn_,
                            "INSERT INTO meta(key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = "
                            "CASE WHEN meta.value::bigint < excluded.value::bigint THEN excluded.value ELSE meta.value END",
                            {(QStringLiteral("counter:") + member.first).toUtf8(), QByteArray::number(member.second.to_int())});
        if (!raised.ok()) return failed();
    }
    Result commit(PQexec(conn_, "COMMIT"));
    if (!commit.ok()) return failed();
    return WriteResult{true, QString()};
}

// Moves a stored counter on by one and returns the number before the new value. With a largest of
// 999, a stored 57 becomes 58, while 999 or anything below 1 becomes 1. A counter not stored yet
// begins from start. The statement commits by itself, so a number once taken stays used even if
// the caller stores nothing under it.
std::optional<qint64> PgStore::take_number(const QString& key, qint64 start, qint64 largest, QString* error) {
    const QString lost = connection_problem();
    if (!lost.isEmpty()) {
        if (error) *error = lost;
        return std::nullopt;
    }
    // One statement: the row is locked while it changes, so each workstation takes its own value.
    Result taken = run(conn_,
                       "INSERT INTO meta(key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = "
                       "CASE WHEN meta.value::bigint >= $3::bigint OR meta.value::bigint < 1 THEN '1' "
                       "ELSE (meta.value::bigint + 1)::text END RETURNING value",
                       {(QStringLiteral("counter:") + key).toUtf8(), QByteArray::number(following_number(start, largest)),
                        QByteArray::number(largest)});
    if (!taken.ok() || taken.rows() != 1) {
        if (error) *error = connection_error(conn_);
        return std::nullopt;
    }
    return number_before(taken.number(0, 0), largest);
}

// Listens on a connection of its own, apart from the one a PgStore uses for its queries. The
// listener owns the connection from the return on; before that, a failed LISTEN has to close it
// here.
std::unique_ptr<PgListener> PgListener::open(const StoreRecord& record, QString* error) {
    PGconn* conn = connect_to_postgresql(record, error);
    if (!conn) return nullptr;
    Result listen(PQexec(conn, (QByteArray("LISTEN ") + PgStore::channel()).constData()));
    if (!listen.ok()) {
        *error = connection_error(conn);
        PQfinish(conn);
        return nullptr;
    }
    return std::unique_ptr<PgListener>(new PgListener(conn));
}

PgListener::~PgListener() { PQfinish(conn_); }

// For the caller to wait on. It becomes -1 once the connection is known to be lost; the listener
// does not reconnect, so a new one has to be opened.
int PgListener::socket() const { return PQstatus(conn_) == CONNECTION_OK ? PQsocket(conn_) : -1; }

// Reads what has arrived without waiting. False means either no notification or a lost connection,
// which socket() tells apart. The sender is not looked at, so changes saved by this workstation's
// own store are reported as well.
bool PgListener::take_notifications() {
    if (!PQconsumeInput(conn_)) return false;
    bool any = false;
    // Takes every queued notification, because those already read into libpq's memory would not
    // make the socket readable again. Several of them give a single true.
    while (PGnotify* note = PQnotifies(conn_)) {
        any = true;
        PQfreemem(note);
    }
    return any;
}

// ---------------------------------------------------------------- reads by page
// What the records browser shows while the whole practice is still being read,
// on a connection of its own; each read goes through an index.

namespace {

// The ids as a JSON list, which the statements unpack into an array
// (ARRAY(SELECT json_array_elements_text($1::json))): no id is ever part of the SQL.
QByteArray id_list(const QStringList& ids) {
    JsonArray list;
    for (const QString& id : ids) list.push_back(Json(id));
    return write_json(Json(std::move(list)), JsonAscii::Keep, false);
}

}  // namespace

// Opens without permission to create, so tables are never made here, and then asks the server to
// refuse writes in this session's transactions.
std::unique_ptr<PgStore> PgStore::open_reader(const StoreRecord& record, QString* error) {
    std::unique_ptr<PgStore> store = open(record, false, error);
    if (!store) return nullptr;
    Result read_only(PQexec(store->conn_, "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    if (!read_only.ok()) {
        *error = connection_error(store->conn_);
        return nullptr;
    }
    return store;
}

// The SQL must select id, body and version in this order, since they are read by position. One
// unreadable row fails the whole read with its id in the message, though versions may already hold
// the rows before it. The complete result is held in memory, unlike in read_table.
JsonArray PgStore::read_rows(const QByteArray& sql, const std::vector<QByteArray>& values, QString* error,
                             QHash<QString, qint64>* versions) {
    const QString lost = connection_problem();
    if (!lost.isEmpty()) {
        *error = lost;
        return {};
    }
    Result rows = run(conn_, sql, values);
    if (!rows.ok()) {
        *error = connection_error(conn_);
        return {};
    }
    JsonArray out;
    for (int i = 0; i < rows.rows(); ++i) {
        JsonParseResult parsed = parse_record_packing_text(PQgetvalue(rows.get(), i, 1), size_t(PQgetlength(rows.get(), i, 1)));
        if (!parsed.ok || !parsed.value.is_object()) {
            *error = QStringLiteral("the row of %1 in %2 could not be read (%3)")
                         .arg(rows.text(i, 0), record_.database, parsed.ok ? QStringLiteral("not an object") : parsed.error);
            return {};
        }
        if (versions) versions->insert(rows.text(i, 0), rows.number(i, 2));
        out.push_back(std::move(parsed.value));
    }
    return out;
}

// Finds claims that name the patient in either column, so a claim with two different ids is listed
// for both patients.
JsonArray PgStore::claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>* versions) {
    return read_rows("SELECT id, body, version FROM claims WHERE patient = $1 OR older_patient = $1 ORDER BY seq",
                     {patient_id.toUtf8()}, error, versions);
}

// Counts claims without loading their bodies. A claim belongs to patient if that is set and to
// older_patient only otherwise, so one naming P1 and P2 counts for P1 alone, although
// claims_of_patient lists it for both. Patients without claims have no entry in the result.
QHash<QString, int> PgStore::claim_counts(const QStringList& patient_ids, QString* error) {
    const QString lost = connection_problem();
    if (!lost.isEmpty()) {
        *error = lost;
        return {};
    }
    // The owner as the claim names it (templateId, else template_id; empty ones are
    // stored as NULL) and only the template mark of each body, as JSON text.
    Result rows = run(conn_,
                      "WITH wanted AS (SELECT ARRAY(SELECT json_array_elements_text($1::json)) AS ids) "
                      "SELECT coalesce(patient, older_patient), (body::json -> 'is_template')::text FROM claims, wanted "
                      "WHERE patient = ANY(wanted.ids) OR (patient IS NULL AND older_patient = ANY(wanted.ids))",
                      {id_list(patient_ids)});
    if (!rows.ok()) {
        *error = connection_error(conn_);
        return {};
    }
    QHash<QString, int> counts;
    for (int i = 0; i < rows.rows(); ++i) {
        // A body without the mark gives SQL NULL and is counted; a mark that is present is left
        // out only when its value is truthy.
        if (!rows.is_null(i, 1) && parse_json(rows.bytes(i, 1)).value.truthy()) continue;
        ++counts[rows.text(i, 0)];
    }
    return counts;
}

// An empty list of ids matches nothing and gives an empty array. The row versions are not passed
// on to the caller.
JsonArray PgStore::postings_of_claims(const QStringList& claim_ids, QString* error) {
    return read_rows("SELECT id, body, version FROM postings WHERE claim_id = ANY(ARRAY(SELECT json_array_elements_text($1::json))) "
                     "ORDER BY seq",
                     {id_list(claim_ids)}, error, nullptr);
}
