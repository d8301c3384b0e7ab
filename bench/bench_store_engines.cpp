// The store on each engine over one synthetic practice: saving one claim (time
// and the bytes the program writes for it), expanding one patient, and taking a
// backup, beside their anchors in the same run: Python's sqlite3 updating one
// row of a table as large with fsync (WAL, synchronous=FULL), and dd copying
// the backup's bytes with fsync.
//
// TESSALY_BENCH_CLAIMS sets the practice's size (claims, four per patient;
// default 10,000). TESSALY_BENCH_POSTGRESQL (a postgresql:// address of a
// server where databases may be made, as scripts/test_postgresql.sh starts)
// adds the PostgreSQL engine.
#include "store/backup.h"
#include "store/database.h"
#include "store/pg_store.h"
#include "store/practice_seed.h"
#include "store/store_migration.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <algorithm>
#include <map>
#include <memory>

namespace {

int practice_claims() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TESSALY_BENCH_CLAIMS", &ok);
    return ok && n > 0 ? n : 10000;
}

// The practice seeded once as JSON files; each engine gets its own copy.
QTemporaryDir& seeded() {
    static QTemporaryDir dir;
    static bool done = [] {
        SeedOptions options;
        options.patients = std::max(1, practice_claims() / 4);
        options.claims_per_patient = 4;
        options.postings = true;
        options.seed = 42;
        return seed_practice(dir.path(), options).written.ok;
    }();
    (void)done;
    return dir;
}

// The database this run made on the server, dropped when the run ends.
StoreRecord& made_database() {
    static StoreRecord made;
    return made;
}

void drop_made_database() {
    StoreRecord server;
    QString error;
    if (made_database().database.isEmpty() ||
        !parse_store_address(qEnvironmentVariable("TESSALY_BENCH_POSTGRESQL"), &server, &error))
        return;
    if (pg_conn* conn = connect_to_postgresql(server, &error)) {
        PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + made_database().database + " WITH (FORCE)").toUtf8()));
        PQfinish(conn);
    }
}

StoreRecord postgresql_database() {
    StoreRecord server, fresh;
    QString error;
    if (!parse_store_address(qEnvironmentVariable("TESSALY_BENCH_POSTGRESQL"), &server, &error)) return fresh;
    pg_conn* conn = connect_to_postgresql(server, &error);
    if (!conn) return fresh;
    fresh = server;
    fresh.database = QStringLiteral("tessaly_bench_%1").arg(QCoreApplication::applicationPid());
    PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + fresh.database).toUtf8()));
    PQclear(PQexec(conn, ("CREATE DATABASE " + fresh.database).toUtf8()));
    PQfinish(conn);
    made_database() = fresh;
    return fresh;
}

// A copy of the practice on the engine ("json", "sqlite", "postgresql"); null when it cannot be made.
QTemporaryDir* practice_on(const std::string& engine) {
    static std::map<std::string, std::unique_ptr<QTemporaryDir>> made;
    auto found = made.find(engine);
    if (found != made.end()) return found->second.get();
    auto dir = std::make_unique<QTemporaryDir>();
    for (const char* name : {"patients.json", "claims.json", "postings.json"})
        QFile::copy(QDir(seeded().path()).filePath(QLatin1String(name)), dir->filePath(QLatin1String(name)));
    bool ok = true;
    if (engine != "json") {
        StoreRecord target;
        target.engine = StoreRecord::Engine::Sqlite;
        if (engine == "postgresql") target = postgresql_database();
        ok = (engine == "sqlite" || !target.database.isEmpty()) && migrate_store(dir->path(), target).ok;
        // The server writes the copied rows out before the saves are timed (else the
        // first saves wait on that checkpoint), as a server in use has them written.
        QString error;
        if (pg_conn* conn = ok && engine == "postgresql" ? connect_to_postgresql(target, &error) : nullptr) {
            PQclear(PQexec(conn, "CHECKPOINT"));
            PQfinish(conn);
        }
    }
    QTemporaryDir* kept = ok ? dir.get() : nullptr;
    made[engine] = ok ? std::move(dir) : nullptr;
    return kept;
}

// Bytes this process handed to write() so far.
qint64 written_bytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return 0;
}

qint64 postgresql_wal_bytes(Database& db) {
    (void)db;
    StoreRecord server;
    QString error;
    if (!parse_store_address(qEnvironmentVariable("TESSALY_BENCH_POSTGRESQL"), &server, &error)) return 0;
    pg_conn* conn = connect_to_postgresql(server, &error);
    if (!conn) return 0;
    PGresult* r = PQexec(conn, "SELECT pg_current_wal_lsn() - '0/0'");
    qint64 bytes = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : 0;
    PQclear(r);
    PQfinish(conn);
    return bytes;
}

// `as_the_form`: the save as the claim form makes it, with the version the claim
// was opened at (the store first looks whether the claims changed elsewhere).
void BM_save_one_claim(benchmark::State& state, const std::string& engine, bool as_the_form) {
    QTemporaryDir* dir = practice_on(engine);
    if (!dir) {
        state.SkipWithError("no practice on this engine (TESSALY_BENCH_POSTGRESQL unset?)");
        return;
    }
    Database db(dir->path());
    const QString id = db.get_records()[db.records.size() / 2]["id"].to_string();
    // The claims' index by id is built once, on the first look-up after reading
    // (some 150 ms at 200,000 claims): built here, as the window has it after the
    // first patient is opened.
    db.get_record(id);
    int n = 0;
    qint64 bytes = 0, wal = 0;
    // Each save's own time too: its median is what the anchor reports (right after
    // the copy into the engine the first saves wait on the disk writing it out).
    std::vector<double> each;
    for (auto _ : state) {
        // The server's log position is read on a connection of its own, outside the time taken.
        state.PauseTiming();
        const qint64 wal_before = engine == "postgresql" ? postgresql_wal_bytes(db) : 0;
        const qint64 before = written_bytes();
        state.ResumeTiming();
        QElapsedTimer one;
        one.start();
        const JsonObject changes{{"name", QStringLiteral("Renamed %1").arg(++n)}};
        if (as_the_form) db.update_record(id, changes, db.record_version(id));
        else db.update_record(id, changes);
        each.push_back(double(one.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (!db.last_write().ok) state.SkipWithError("write failed");
        bytes += written_bytes() - before;
        if (engine == "postgresql") wal += postgresql_wal_bytes(db) - wal_before;
        state.ResumeTiming();
    }
    state.counters["claims"] = double(db.records.size());
    std::sort(each.begin(), each.end());
    if (!each.empty()) state.counters["median_ms"] = each[each.size() / 2];
    state.counters["bytes_written"] = double(bytes) / double(state.iterations());
    if (engine == "postgresql") state.counters["server_wal_bytes"] = double(wal) / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_save_one_claim, json, std::string("json"), false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_save_one_claim, sqlite, std::string("sqlite"), false)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(BM_save_one_claim, postgresql, std::string("postgresql"), false)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(BM_save_one_claim, postgresql_as_the_form, std::string("postgresql"), true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// The data folder's write lock taken and given back, as every save does.
void BM_write_lock_cycle(benchmark::State& state) {
    QTemporaryDir dir;
    StoreWriteLock lock(dir.path());
    for (auto _ : state) {
        lock.acquire(1000, nullptr);
        lock.release();
    }
}
BENCHMARK(BM_write_lock_cycle)->Unit(benchmark::kMicrosecond);

// Python's sqlite3: one row of a table as large, updated and committed with fsync.
// The rows repeat the practice's first 500 claims (Python reading the whole
// claims file of 200,000 would need some 13 GB).
void BM_anchor_python_sqlite_update(benchmark::State& state) {
    QTemporaryDir dir;
    {
        Database practice(seeded().path(), StoreLoading::Now, ClaimsText::Mapped);
        JsonArray sample(practice.records.begin(), practice.records.begin() + std::min<size_t>(500, practice.records.size()));
        write_file_atomically(dir.filePath("sample.json"), write_json(Json(sample)));
    }
    const QString script = QStringLiteral(
        "import sqlite3, sys, time, json\n"
        "db = sqlite3.connect(sys.argv[1]); n = int(sys.argv[2])\n"
        "db.execute('PRAGMA journal_mode=WAL'); db.execute('PRAGMA synchronous=FULL')\n"
        "db.execute('CREATE TABLE claims(seq INTEGER PRIMARY KEY, id TEXT UNIQUE, body TEXT)')\n"
        "claims = json.load(open(sys.argv[3]))\n"
        "with db:\n"
        "    for i in range(n):\n"
        "        c = claims[i % len(claims)]\n"
        "        db.execute('INSERT INTO claims(id, body) VALUES(?, ?)', ('c%d' % i, json.dumps(c)))\n"
        "body = json.dumps(claims[0])\n"
        "times = []\n"
        "for k in range(50):\n"
        "    t = time.perf_counter()\n"
        "    db.execute('UPDATE claims SET body = ? WHERE id = ?', (body + ' ' * (k % 2), 'c%d' % (n // 2)))\n"
        "    db.commit()\n"
        "    times.append(time.perf_counter() - t)\n"
        "print(sorted(times)[len(times) // 2])\n");
    for (auto _ : state) {
        QProcess p;
        p.start("python3", {"-c", script, dir.filePath("anchor.sqlite"), QString::number(practice_claims()),
                            dir.filePath("sample.json")});
        p.waitForFinished(-1);
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}
BENCHMARK(BM_anchor_python_sqlite_update)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_expand_one_patient(benchmark::State& state, const std::string& engine) {
    QTemporaryDir* dir = practice_on(engine);
    if (!dir) {
        state.SkipWithError("no practice on this engine (TESSALY_BENCH_POSTGRESQL unset?)");
        return;
    }
    Database db(dir->path());
    const QString patient = Database::owner_id(db.get_records()[db.records.size() / 2]);
    for (auto _ : state) benchmark::DoNotOptimize(db.get_records(patient).size());
    state.counters["claims"] = double(db.records.size());
}
BENCHMARK_CAPTURE(BM_expand_one_patient, json, std::string("json"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_expand_one_patient, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_expand_one_patient, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond);

void BM_backup(benchmark::State& state, const std::string& engine) {
    QTemporaryDir* dir = practice_on(engine);
    if (!dir) {
        state.SkipWithError("no practice on this engine (TESSALY_BENCH_POSTGRESQL unset?)");
        return;
    }
    Database db(dir->path(), StoreLoading::Now, ClaimsText::Mapped);
    QTemporaryDir out;
    // One backup first, untimed, as the anchor's setup makes one before dd is timed:
    // the first write of so many bytes in a process waits on the machine handing
    // out fresh memory pages (on this virtual machine up to three times the write).
    write_backup_file(db, out.filePath("backup.json"));
    for (auto _ : state) {
        if (!write_backup_file(db, out.filePath("backup.json")).write.ok) state.SkipWithError("backup failed");
    }
    state.counters["bytes"] = double(QFileInfo(out.filePath("backup.json")).size());
}
BENCHMARK_CAPTURE(BM_backup, json, std::string("json"))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_backup, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->Iterations(5);

// dd of the backup's bytes with fsync: the floor a backup is measured against.
void BM_anchor_dd_backup_bytes(benchmark::State& state) {
    QTemporaryDir* dir = practice_on("json");
    QTemporaryDir out;
    {
        Database db(dir->path(), StoreLoading::Now, ClaimsText::Mapped);
        write_backup_file(db, out.filePath("backup.json"));
    }
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start("dd", {"if=" + out.filePath("backup.json"), "of=" + out.filePath("copy.json"), "bs=4M", "conv=fsync", "status=none"});
        p.waitForFinished(-1);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_anchor_dd_backup_bytes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    drop_made_database();
    return 0;
}
