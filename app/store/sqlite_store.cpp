/*
 * Turns record reads and writes into SQL on one SQLite connection. Opening checks the recorded
 * schema version first, and open() also creates the tables in an empty database. Reads build a
 * SELECT of id and body and send it through read_rows, which hands the rows over in batches of
 * JSON records. Record changes go through run_transaction, which checks, merges, puts or removes
 * them one after another, then raises the change counter of each kind touched, all under one
 * commit. Number counters live in the meta table beside the schema version, under keys starting
 * with "counter:", and do not move the change counters.
 */
#include "store/sqlite_store.h"
#include "store/row_batches.h"


#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// The schema this program writes; a database of a later one is not opened.
constexpr int SCHEMA_VERSION = 1;

// The table name is pasted into SQL text, because SQLite cannot bind a table name as a parameter,
// so it must stay a fixed literal. The same string is the key of the kind's row in changes.
struct KindTable {
    RecordKind kind;
    const char* table;
    const char* name;
};
// open() seeds one change counter for each row here and run_transaction raises counters by walking
// the same list, so a kind left out would never have its changes counted.
const KindTable KIND_TABLES[] = {
    {RecordKind::Patient, "patients", "patient"},
    {RecordKind::Claim, "claims", "claim"},
    {RecordKind::Posting, "postings", "posting"},
    {RecordKind::CustomCode, "custom_codes", "custom code"},
};

const KindTable& table_of(RecordKind kind) {
    for (const KindTable& t : KIND_TABLES)
        if (t.kind == kind) return t;
    return KIND_TABLES[0];
}

// seq gives the reading order: a new row gets one more than the largest seq present, and an update
// keeps its seq. The id is unique so that the upserts in run_transaction can find the row by it.
// The columns beside body repeat values from the JSON so that they can be indexed, and must be
// written together with it. The table runs as one sqlite3_exec call, which stops at the first
// statement that fails.
const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS patients(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS claims(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, patient TEXT,"
    " older_patient TEXT, control_number TEXT, created TEXT, body TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS claims_by_patient ON claims(patient);"
    "CREATE INDEX IF NOT EXISTS claims_by_older_patient ON claims(older_patient);"
    "CREATE INDEX IF NOT EXISTS claims_by_control_number ON claims(control_number);"
    "CREATE INDEX IF NOT EXISTS claims_by_created ON claims(created);"
    "CREATE TABLE IF NOT EXISTS postings(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, claim_id TEXT, body TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS postings_by_claim ON postings(claim_id);"
    "CREATE TABLE IF NOT EXISTS custom_codes(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS changes(kind TEXT PRIMARY KEY, counter INTEGER NOT NULL);";

// A prepared statement, finished when it goes out of scope (an open read would
// pin its snapshot and hold back checkpoints).
class Statement {
public:
    // A failed prepare leaves stmt_ null and the reason in the connection's error text, so callers
    // test the object before using it. Placeholders count from 1, not 0.
    Statement(sqlite3* db, const QByteArray& sql) { sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt_, nullptr); }
    // Finalizing a null statement does nothing, so a failed prepare needs no special case here.
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    // A null string becomes SQL NULL, while an empty one that is not null is bound as ''. The two
    // differ in comparisons, which is why nullable() exists.
    void bind(int index, const QString& text) {
        if (text.isNull()) {
            sqlite3_bind_null(stmt_, index);
            return;
        }
        QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because utf8 is gone when this
        // method returns, before the statement is stepped.
        sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // For text that is already UTF-8, such as a written JSON body. It is bound as text and not as
    // a blob, so the column keeps its TEXT type.
    void bind(int index, const QByteArray& bytes) {
        sqlite3_bind_text(stmt_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(stmt_); }
    // A stepped statement refuses new bindings until it is reset. Clearing them as well sets each
    // parameter back to NULL, so no value of the previous row can slip into the next.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Makes an empty string null so that bind() stores NULL. claim_counts depends on it:
// coalesce(patient, older_patient) falls through to the older key only when patient is NULL, not
// when it is ''.
QString nullable(const QString& text) { return text.isEmpty() ? QString() : text; }

}  // namespace

QString SqliteStore::file_name() { return QStringLiteral("practice.sqlite"); }

// The shared first step of open() and open_reader(). SQLite opens lazily, so success here does not
// yet prove that the file is a database; the first statement run on it does.
std::unique_ptr<SqliteStore> SqliteStore::connect(const QString& path, int flags, QString* error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        *error = QStringLiteral("the practice database %1 could not be opened: %2")
                     .arg(path, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        // SQLite usually hands back a handle even when opening fails, and it has to be closed. It
        // is null only when no memory could be had for it, and closing null is harmless.
        sqlite3_close(db);
        return nullptr;
    }
    // From here the store owns the handle, so an early return in the callers closes the connection
    // through the destructor.
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    return store;
}

namespace {
// The schema version the practice database records; -1 when it records none.
qint64 schema_version(sqlite3* db) {
    // Without a meta table the prepare itself fails, and this too ends in -1, so a new file and a
    // foreign one look alike here. open() tells them apart by counting tables.
    Statement meta(db, "SELECT value FROM meta WHERE key='schema_version'");
    return meta && meta.step() == SQLITE_ROW ? sqlite3_column_int64(meta.get(), 0) : -1;
}
}  // namespace

// Setting the journal mode is the first real access to the file, so a file that is no database is
// reported there. The version check and the creation of the tables then share one transaction.
std::unique_ptr<SqliteStore> SqliteStore::open(const QString& path, bool create, QString* error) {
    const bool existed = QFileInfo::exists(path);
    if (!existed && !create) {
        *error = QStringLiteral("the practice database %1 is missing").arg(path);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store =
        connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0), error);
    if (!store) return nullptr;
    sqlite3* db = store->db_;
    QString problem;
    // WAL so readers never wait for a writer; FULL so a commit is on disk when it returns.
    if (!store->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF;", &problem)) {
        *error = QStringLiteral("%1 is not a practice database: %2").arg(path, problem);
        return nullptr;
    }
    // The write lock is taken before looking at the tables. If two processes open a new file
    // together, the second waits, then finds the version already recorded and creates nothing.
    if (!store->exec("BEGIN IMMEDIATE", &problem)) {
        *error = QStringLiteral("the practice database %1 could not be read: %2").arg(path, problem);
        return nullptr;
    }
    // A file that holds tables but not this program's is not taken over.
    qint64 tables = 0, version = -1;
    {
        // The inner block finishes this read before the schema is written and the transaction
        // ends.
        Statement count(db, "SELECT count(*) FROM sqlite_master WHERE type='table'");
        if (count && count.step() == SQLITE_ROW) tables = sqlite3_column_int64(count.get(), 0);
        version = schema_version(db);
    }
    // With 0 tables and version -1 the file is new and gets the schema below. With 3 tables and
    // version -1 it is refused, version 1 opens as it stands, and version 2 is refused.
    if (tables > 0 && version < 0) problem = QStringLiteral("it holds tables of another program");
    else if (version > SCHEMA_VERSION) problem = QStringLiteral("it was made by a newer version of this program");
    if (problem.isEmpty() && version < 0) {
        if (store->exec(SCHEMA, &problem)) {
            Statement put(db, "INSERT INTO meta(key, value) VALUES('schema_version', ?1)");
            put.bind(1, QString::number(SCHEMA_VERSION));
            if (put.step() != SQLITE_DONE) problem = store->error_text();
            for (const KindTable& t : KIND_TABLES) {
                // The counter rows must exist from the start, because run_transaction raises them
                // with a plain UPDATE, which would change nothing if the row were absent.
                Statement counter(db, "INSERT OR IGNORE INTO changes(kind, counter) VALUES(?1, 0)");
                counter.bind(1, QString::fromLatin1(t.table));
                if (counter.step() != SQLITE_DONE) problem = store->error_text();
            }
        }
    }
    if (!problem.isEmpty()) {
        // Takes back tables and counters made so far, so a failed creation does not leave a
        // half-made schema that the next open would refuse.
        store->exec("ROLLBACK", nullptr);
        *error = QStringLiteral("%1 is not a practice database of this program: %2").arg(path, problem);
        return nullptr;
    }
    if (!store->exec("COMMIT", &problem)) {
        *error = QStringLiteral("the practice database %1 could not be written: %2").arg(path, problem);
        return nullptr;
    }
    return store;
}

// Opened read only, so it never creates a file, a table or a version. A database without a
// recorded version is therefore an error here, even an empty one that open() would fill.
std::unique_ptr<SqliteStore> SqliteStore::open_reader(const QString& path, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("the practice database %1 is missing").arg(path);
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store = connect(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, error);
    if (!store) return nullptr;
    const qint64 version = schema_version(store->db_);
    if (version < 0 || version > SCHEMA_VERSION) {
        *error = QStringLiteral("%1 is not a practice database of this program: %2")
                     .arg(path, version < 0 ? QStringLiteral("it holds no practice (%1)").arg(store->error_text())
                                            : QStringLiteral("it was made by a newer version of this program"));
        return nullptr;
    }
    return store;
}

// sqlite3_close refuses to close while statements are unfinished. The Statement objects are locals
// of the methods, so they are gone by the time the store is.
SqliteStore::~SqliteStore() { sqlite3_close(db_); }

QString SqliteStore::error_text() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

// Runs one or more statements separated by semicolons, without returning rows. error may be null,
// as for a ROLLBACK, where the first failure is the one worth telling.
bool SqliteStore::exec(const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (error) *error = message ? QString::fromUtf8(message) : error_text();
    // The message is allocated by SQLite and must go back through its own free function; a null
    // one is accepted.
    sqlite3_free(message);
    return false;
}

// Binds the same value to ?1 and ?2, so the SQL passed here needs both placeholders or none. A
// null value binds nothing, and unbound parameters are NULL, which equals no row.
JsonArray SqliteStore::read_rows(const QByteArray& sql, const QString& bound, QString* error) {
    return read_rows(sql, bound.isNull() ? QStringList() : QStringList{bound, bound}, error);
}

// Gathers the batches into one array. On failure the rows read so far are dropped, so a caller
// never takes part of a table for the whole; on success error is left as it was.
JsonArray SqliteStore::read_rows(const QByteArray& sql, const QStringList& bound, QString* error) {
    JsonArray out;
    QString problem;
    const bool read = read_rows(
        sql, bound,
        appending_to(out),
        &problem);
    if (!read) {
        *error = problem;
        return JsonArray();
    }
    return out;
}

// Expects the id in column 0 and the JSON body in column 1. Bindings follow the order of the list,
// its first entry going to ?1.
bool SqliteStore::read_rows(const QByteArray& sql, const QStringList& bound, const TakeRecords& each, QString* error) {
    Statement select(db_, sql);
    if (!select) {
        *error = error_text();
        return false;
    }
    for (int i = 0; i < bound.size(); ++i) select.bind(i + 1, bound[i]);
    // The rows fetched here in batches, each converted on several threads while the next is fetched.
    return read_rows_in_batches(
        [this, &select](RowBatch& batch, QString* problem) {
            // Steps until the batch is full or the rows end. More asks for another call, which
            // goes on from the row where this one stopped, since the statement stays open between
            // batches.
            while (!batch.full()) {
                const int rc = select.step();
                if (rc == SQLITE_DONE) return FetchState::Done;
                if (rc != SQLITE_ROW) {
                    *problem = error_text();
                    return FetchState::Failed;
                }
                // The text is fetched before its size, so that the size is that of the UTF-8 form.
                // SQLite's pointers hold only until the next step, so nothing may keep them beyond
                // this row.
                const char* id = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
                const size_t id_size = size_t(sqlite3_column_bytes(select.get(), 0));
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
                batch.add(id ? id : "", id_size, text ? text : "", size_t(sqlite3_column_bytes(select.get(), 1)));
            }
            return FetchState::More;
        },
        QFileInfo(path_).fileName(), each, error);
}

JsonArray SqliteStore::read_all(RecordKind kind, QString* error, QHash<QString, qint64>*) {
    return read_rows(QByteArray("SELECT id, body FROM ") + table_of(kind).table + " ORDER BY seq", QString(), error);
}

// Hands records over batch by batch instead of collecting them, so a large table need not be in
// memory at once. Batches may already have been delivered when a failure is returned.
bool SqliteStore::read_each(RecordKind kind, const std::function<void(JsonArray&& records)>& each, QString* error) {
    return read_rows(QByteArray("SELECT id, body FROM ") + table_of(kind).table + " ORDER BY seq", QStringList(), each, error);
}

// A claim that names the patient under both keys still comes back once, because the two conditions
// are joined in one WHERE.
JsonArray SqliteStore::claims_of_patient(const QString& patient_id, QString* error, QHash<QString, qint64>*) {
    return read_rows("SELECT id, body FROM claims WHERE patient = ?1 OR older_patient = ?2 ORDER BY seq", patient_id, error);
}

// The second condition repeats the first because the single-value read_rows binds its value twice.
JsonArray SqliteStore::postings_of_claim(const QString& claim_id, QString* error) {
    return read_rows("SELECT id, body FROM postings WHERE claim_id = ?1 OR claim_id = ?2 ORDER BY seq", claim_id, error);
}

namespace {

// Ids asked for at once in one statement (each is bound twice, far below SQLite's limit).
constexpr int IDS_AT_ONCE = 400;

// "?1, ?2, …, ?n" from `first`.
QByteArray placeholders(int first, int count) {
    // placeholders(4, 3) gives "?4, ?5, ?6". A count of 0 gives empty text.
    QByteArray out;
    for (int i = 0; i < count; ++i) out += (i ? ", ?" : "?") + QByteArray::number(first + i);
    return out;
}

}  // namespace

// Asks in slices, so 1000 ids take three statements of 400, 400 and 200. A patient without counted
// claims has no entry in the result, and a failure in any slice discards the counts of the earlier
// ones.
QHash<QString, int> SqliteStore::claim_counts(const QStringList& patient_ids, QString* error) {
    QHash<QString, int> counts;
    for (int from = 0; from < patient_ids.size(); from += IDS_AT_ONCE) {
        const QStringList ids = patient_ids.mid(from, IDS_AT_ONCE);
        // The owner as the claim names it: templateId, else template_id (empty ones are stored as NULL).
        // Only the template mark is taken from each body, as JSON text, and judged as the store judges it.
        Statement select(db_, "SELECT coalesce(patient, older_patient), body -> '$.is_template' FROM claims WHERE patient IN (" +
                                  placeholders(1, int(ids.size())) + ") OR (patient IS NULL AND older_patient IN (" +
                                  placeholders(int(ids.size()) + 1, int(ids.size())) + "))");
        if (!select) {
            *error = error_text();
            return {};
        }
        // Each id is bound in both lists. With 3 ids the patient list uses ?1 to ?3 and the
        // older_patient list ?4 to ?6, so the first id goes to ?1 and ?4.
        for (int i = 0; i < ids.size(); ++i) select.bind(i + 1, ids[i]), select.bind(int(ids.size()) + i + 1, ids[i]);
        int rc;
        while ((rc = select.step()) == SQLITE_ROW) {
            const char* mark = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
            // A body without the member yields NULL and is counted, as is one whose mark parses to
            // a false value. A true mark leaves the claim out.
            if (mark && parse_json(QByteArray(mark, sqlite3_column_bytes(select.get(), 1))).value.truthy()) continue;
            ++counts[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0)))];
        }
        if (rc != SQLITE_DONE) {
            *error = error_text();
            return {};
        }
    }
    return counts;
}

// Rows are in seq order within each slice of 400 ids, and the slices follow the order of
// claim_ids. A failure returns nothing rather than the slices already read.
JsonArray SqliteStore::postings_of_claims(const QStringList& claim_ids, QString* error) {
    JsonArray out;
    for (int from = 0; from < claim_ids.size(); from += IDS_AT_ONCE) {
        const QStringList ids = claim_ids.mid(from, IDS_AT_ONCE);
        // Failure is recognized by this text and not by an empty array, since claims without
        // postings give an empty array too.
        QString problem;
        JsonArray some = read_rows("SELECT id, body FROM postings WHERE claim_id IN (" + placeholders(1, int(ids.size())) +
                                       ") ORDER BY seq",
                                   ids, &problem);
        if (!problem.isEmpty()) {
            *error = problem;
            return {};
        }
        for (Json& posting : some) out.push_back(std::move(posting));
    }
    return out;
}

// Moves when run_transaction commits a change to the kind, whichever connection made it. -1 means
// it could not be read.
qint64 SqliteStore::change_counter(RecordKind kind) {
    Statement select(db_, "SELECT counter FROM changes WHERE kind = ?1");
    if (!select) return -1;
    select.bind(1, QString::fromLatin1(table_of(kind).table));
    return select.step() == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : -1;
}

// Only comparing two values from the same connection means anything. This connection's own commits
// do not move it, while change_counter shows those as well.
qint64 SqliteStore::data_version() {
    Statement select(db_, "PRAGMA data_version");
    return select && select.step() == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : -1;
}

qint64 SqliteStore::count(RecordKind kind) {
    Statement select(db_, QByteArray("SELECT count(*) FROM ") + table_of(kind).table);
    return select && select.step() == SQLITE_ROW ? sqlite3_column_int64(select.get(), 0) : -1;
}

// Merged records come back beside the result, so the caller sees what was stored after the merge
// and not only the members it sent.
ChangeOutcome SqliteStore::apply(const std::vector<RecordChange>& changes) {
    ChangeOutcome outcome;
    outcome.write = run_transaction({}, changes, &outcome.merged);
    return outcome;
}

// Clearing and refilling share one transaction, so another connection sees either the old rows or
// the new ones, never an emptied table.
WriteResult SqliteStore::replace_all(const std::vector<RecordKind>& kinds, const std::vector<RecordChange>& then) {
    return run_transaction(kinds, then);
}

// Clears the given kinds, applies the changes in order, raises the counters and commits. Each
// change sees the effect of those before it, so a Require check belongs ahead of the Remove it
// guards. Any failure after BEGIN rolls the whole set back.
WriteResult SqliteStore::run_transaction(const std::vector<RecordKind>& cleared, const std::vector<RecordChange>& changes,
                                         QHash<QString, Json>* merged_out) {
    QString error;
    QHash<QString, Json> merged;
    if (!exec("BEGIN IMMEDIATE", &error)) return WriteResult{false, QStringLiteral("the practice database is busy: %1").arg(error)};
    // The reason is taken as an argument before the rollback runs, because the rollback would
    // replace the connection's error text.
    auto fail = [this](const QString& why) {
        exec("ROLLBACK", nullptr);
        return WriteResult{false, why};
    };
    // Indexed by the numeric value of RecordKind, so the kinds must stay within 0 to 3. A new kind
    // needs a longer array as well as a row in KIND_TABLES.
    bool touched[4] = {false, false, false, false};
    for (RecordKind kind : cleared) {
        if (!exec((QByteArray("DELETE FROM ") + table_of(kind).table).constData(), &error)) return fail(error);
        touched[int(kind)] = true;
    }
    // One statement of each kind, reused for every change of the set.
    Statement put_patient(db_, "INSERT INTO patients(id, body) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET body = excluded.body");
    Statement put_claim(db_, "INSERT INTO claims(id, patient, older_patient, control_number, created, body) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET patient = excluded.patient, "
                             "older_patient = excluded.older_patient, control_number = excluded.control_number, "
                             "created = excluded.created, body = excluded.body");
    Statement put_posting(db_, "INSERT INTO postings(id, claim_id, body) VALUES(?1, ?2, ?3) "
                               "ON CONFLICT(id) DO UPDATE SET claim_id = excluded.claim_id, body = excluded.body");
    // A claim whose patient, control number and date stay is saved by its text alone, so its indexes are not written.
    Statement put_claim_text(db_, "UPDATE claims SET body = ?6 WHERE id = ?1 AND patient IS ?2 AND older_patient IS ?3 "
                                  "AND control_number IS ?4 AND created IS ?5");
    Statement put_code(db_, "INSERT INTO custom_codes(id, body) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET body = excluded.body");
    if (!put_patient || !put_claim || !put_claim_text || !put_posting || !put_code) return fail(error_text());
    for (const RecordChange& change : changes) {
        if (change.id.isEmpty()) return fail(QStringLiteral("a %1 without an id cannot be stored").arg(record_kind_name(change.kind)));
        // These operations write nothing and leave touched alone. The write lock is already held,
        // so no other connection can add a claim or posting between the check and the commit.
        if (change.op == RecordChange::Op::RequireNoClaimsOf || change.op == RecordChange::Op::RequireClaim ||
            change.op == RecordChange::Op::RequireNoPostingsOf) {
            const bool of_patient = change.op == RecordChange::Op::RequireNoClaimsOf;
            const bool of_claim = change.op == RecordChange::Op::RequireNoPostingsOf;
            Statement check(db_, of_patient ? "SELECT count(*) FROM claims WHERE patient = ?1 OR older_patient = ?1"
                                 : of_claim ? "SELECT count(*) FROM postings WHERE claim_id = ?1"
                                            : "SELECT count(*) FROM claims WHERE id = ?1");
            check.bind(1, change.id);
            if (check.step() != SQLITE_ROW) return fail(error_text());
            const qint64 found = sqlite3_column_int64(check.get(), 0);
            if (of_patient && found > 0)
                return fail(QStringLiteral("a claim was added to the patient meanwhile; nothing was deleted"));
            if (of_claim && found > 0)
                return fail(QStringLiteral("a payment was posted to the claim meanwhile; nothing was deleted"));
            if (!of_patient && !of_claim && found == 0) return fail(QStringLiteral("no claim has the id %1").arg(change.id));
            continue;
        }
        // Set even if a Remove then finds no row, so the counter may move without a visible change
        // but does not miss one.
        touched[int(change.kind)] = true;
        const RecordChange* made = &change;
        // Declared outside the branch because made points to it until the record has been written
        // further down.
        RecordChange merge;
        if (change.op == RecordChange::Op::Merge) {
            // The members go onto the row as it is now, inside this transaction.
            Statement current(db_, QByteArray("SELECT body FROM ") + table_of(change.kind).table + " WHERE id = ?1");
            current.bind(1, change.id);
            if (current.step() != SQLITE_ROW)
                return fail(QStringLiteral("no %1 has the id %2").arg(record_kind_name(change.kind), change.id));
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(current.get(), 0));
            JsonParseResult parsed = parse_json(QByteArray(text, sqlite3_column_bytes(current.get(), 0)));
            if (!parsed.ok || !parsed.value.is_object())
                return fail(QStringLiteral("the stored %1 %2 cannot be read").arg(record_kind_name(change.kind), change.id));
            merge = RecordChange{RecordChange::Op::Put, change.kind, change.id, merged_record(parsed.value, change.record)};
            made = &merge;
            // Kept aside for now and handed to the caller only after the commit, so a rolled back
            // merge is never reported as stored.
            merged.insert(change.id, merge.record);
        }
        // Removing an id that has no row counts as success.
        if (change.op == RecordChange::Op::Remove) {
            Statement remove(db_, QByteArray("DELETE FROM ") + table_of(change.kind).table + " WHERE id = ?1");
            remove.bind(1, change.id);
            if (remove.step() != SQLITE_DONE) return fail(error_text());
            continue;
        }
        const QByteArray body = write_json(made->record, JsonAscii::Keep, false);
        Statement* put = nullptr;
        switch (made->kind) {
        case RecordKind::Patient:
            put = &put_patient;
            put->bind(1, made->id);
            put->bind(2, body);
            break;
        case RecordKind::Claim: {
            const ClaimColumns columns = claim_columns(made->id, made->record);
            put_claim_text.bind(1, made->id);
            put_claim_text.bind(2, nullable(columns.patient));
            put_claim_text.bind(3, nullable(columns.older_patient));
            put_claim_text.bind(4, nullable(columns.control_number));
            put_claim_text.bind(5, nullable(columns.created));
            put_claim_text.bind(6, body);
            const int updated = put_claim_text.step();
            put_claim_text.reset();
            if (updated != SQLITE_DONE) return fail(error_text());
            // One changed row means the text alone was enough, and continue moves to the next
            // change. Zero means the claim is new or one of its four columns differs, so the full
            // upsert follows.
            if (sqlite3_changes(db_) > 0) continue;
            put = &put_claim;
            put->bind(1, made->id);
            put->bind(2, nullable(columns.patient));
            put->bind(3, nullable(columns.older_patient));
            put->bind(4, nullable(columns.control_number));
            put->bind(5, nullable(columns.created));
            put->bind(6, body);
            break;
        }
        case RecordKind::Posting:
            put = &put_posting;
            put->bind(1, made->id);
            put->bind(2, nullable(made->record[QStringLiteral("claim_id")].to_string()));
            put->bind(3, body);
            break;
        case RecordKind::CustomCode:
            put = &put_code;
            put->bind(1, made->id);
            put->bind(2, body);
            break;
        }
        // Reset comes before the result is judged, which leaves the shared statement ready for the
        // next change of its kind.
        int rc = put->step();
        put->reset();
        if (rc != SQLITE_DONE) return fail(error_text());
    }
    // One step per kind and transaction, however many records changed: 50 patients and 1 claim
    // raise patients by 1 and claims by 1. It commits with the data, so a reader never sees one
    // without the other.
    for (const KindTable& t : KIND_TABLES) {
        if (!touched[int(t.kind)]) continue;
        Statement bump(db_, "UPDATE changes SET counter = counter + 1 WHERE kind = ?1");
        bump.bind(1, QString::fromLatin1(t.table));
        if (bump.step() != SQLITE_DONE) return fail(error_text());
    }
    if (!exec("COMMIT", &error)) return fail(QStringLiteral("the change could not be saved: %1").arg(error));
    if (merged_out) *merged_out = std::move(merged);
    return WriteResult{true, QString()};
}

// The prefix "counter:" has 8 characters, so substr from 9 leaves the bare key. If reading stops
// halfway, the numbers read so far are returned and error is set.
JsonObject SqliteStore::numbers(QString* error) {
    JsonObject out;
    Statement select(db_, "SELECT substr(key, 9), CAST(value AS INTEGER) FROM meta WHERE key LIKE 'counter:%' ORDER BY key");
    if (!select) {
        if (error) *error = error_text();
        return out;
    }
    int step;
    while ((step = select.step()) == SQLITE_ROW)
        out.set(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0))),
                Json(qint64(sqlite3_column_int64(select.get(), 1))));
    if (step != SQLITE_DONE && error) *error = error_text();
    return out;
}

// Only ever moves a counter upward: with 12 stored, a 9 leaves 12 and a 15 makes it 15. The values
// are kept as text, so they are cast before comparing; as text, '9' would count as larger than
// '12'.
WriteResult SqliteStore::raise_numbers(const JsonObject& next) {
    QString error;
    if (!exec("BEGIN IMMEDIATE", &error)) return WriteResult{false, error};
    Statement raise(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                         "CASE WHEN CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER) THEN excluded.value ELSE value END");
    bool ok = bool(raise);
    for (auto it = next.begin(); ok && it != next.end(); ++it) {
        raise.reset();
        raise.bind(1, QStringLiteral("counter:") + it->first);
        raise.bind(2, QString::number(it->second.to_int()));
        ok = raise.step() == SQLITE_DONE;
    }
    if (!ok) {
        // Read before the ROLLBACK, which would overwrite the connection's error text.
        const QString why = error_text();
        exec("ROLLBACK", nullptr);
        return WriteResult{false, QStringLiteral("the practice's counters could not be stored: %1").arg(why)};
    }
    if (!exec("COMMIT", &error)) return WriteResult{false, QStringLiteral("the practice's counters could not be stored: %1").arg(error)};
    return WriteResult{true, QString()};
}

// The row holds the number that follows the one given out, and number_before turns it back for the
// caller. With largest 999, a stored 41 becomes 42, while 999, or anything below 1, becomes 1.
// Reading and raising are one statement, so two connections cannot take the same step of the
// counter.
std::optional<qint64> SqliteStore::take_number(const QString& key, qint64 start, qint64 largest, QString* error) {
    Statement take(db_, "INSERT INTO meta(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                        "CASE WHEN CAST(value AS INTEGER) >= ?3 OR CAST(value AS INTEGER) < 1 THEN '1' "
                        "ELSE CAST(CAST(value AS INTEGER) + 1 AS TEXT) END RETURNING value");
    if (!take) {
        if (error) *error = error_text();
        return std::nullopt;
    }
    take.bind(1, QStringLiteral("counter:") + key);
    // Used only when the key has no row yet: the counter is then written as if start had just been
    // given out.
    take.bind(2, QString::number(following_number(start, largest)));
    take.bind(3, QString::number(largest));
    if (take.step() != SQLITE_ROW) {
        if (error) *error = error_text();
        return std::nullopt;
    }
    // Taken before the next step, which ends the row and makes its columns unavailable.
    const qint64 stored = sqlite3_column_int64(take.get(), 0);
    if (take.step() != SQLITE_DONE) {  // the statement commits only once it has finished
        if (error) *error = error_text();
        return std::nullopt;
    }
    return number_before(stored, largest);
}
