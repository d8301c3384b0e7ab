// Claim store figures over a synthetic practice of 10,000 claims (about 130 MB):
// first read, repeated read with no change, saving one claim; with their anchors
// (Python's json.load of the same file, dd writing the same bytes with fsync).
#include "store/database.h"
#include "util/json.h"
#include "store/practice_seed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Creates and seeds the folder on the first call and returns the same one afterwards. The order of
// the two statics matters, since the lambda needs dir to exist. The folder is deleted when the
// program exits.
QTemporaryDir& practice_dir() {
    static QTemporaryDir dir;
    static bool seeded = [] {
        SeedOptions options;
        options.patients = 500;
        options.claims_per_patient = 20;
        options.seed = 42;
        return seed_practice(dir.path(), options).written.ok;
    }();
    (void)seeded;
    return dir;
}

QString claims_file() { return QDir(practice_dir().path()).filePath("claims.json"); }

void BM_first_read_claims(benchmark::State& state) {
    // Fetched before the loop, because the first call may seed the whole practice.
    QString path = claims_file();
    for (auto _ : state) {
        // Parses the file anew on each pass without a Database, so nothing kept in memory by a
        // store can shorten it.
        JsonParseResult parsed = read_json_file(path);
        benchmark::DoNotOptimize(parsed.value.array().size());
    }
}
BENCHMARK(BM_first_read_claims)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_anchor_python_json_load(benchmark::State& state) {
    // The clock starts after the imports, so only opening and parsing are measured, and the
    // seconds are printed for the caller to read back.
    QString script = QStringLiteral("import json,time,sys\nt=time.perf_counter()\njson.load(open(sys.argv[1]))\nprint(time.perf_counter()-t)");
    for (auto _ : state) {
        QProcess p;
        p.start("python3", {"-c", script, claims_file()});
        p.waitForFinished(-1);
        state.SetIterationTime(p.readAllStandardOutput().trimmed().toDouble());
    }
}
BENCHMARK(BM_anchor_python_json_load)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_repeated_read_unchanged(benchmark::State& state) {
    Database db(practice_dir().path());
    // An untimed first read, so that the loop measures only reads of an unchanged file.
    db.get_records();
    for (auto _ : state) benchmark::DoNotOptimize(db.get_records().size());
}
BENCHMARK(BM_repeated_read_unchanged)->Unit(benchmark::kMicrosecond);

void BM_save_one_claim_of_10000(benchmark::State& state) {
    // Saves go to a copy, so the practice shared with the other benchmarks stays as seeded. It is
    // declared before the database and so outlives it.
    QTemporaryDir copy;
    QFile::copy(claims_file(), copy.filePath("claims.json"));
    QFile::copy(QDir(practice_dir().path()).filePath("patients.json"), copy.filePath("patients.json"));
    Database db(copy.path());
    // The same claim is saved on every pass; the list must not be empty for front() to be valid.
    QString id = db.get_records().front()["id"].to_string();
    int n = 0;
    for (auto _ : state) {
        // The counter gives a new name each time, Renamed 1 and then Renamed 2, so every save
        // carries a real change.
        db.update_record(id, JsonObject{{"name", QStringLiteral("Renamed %1").arg(++n)}});
        if (!db.last_write().ok) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_save_one_claim_of_10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_anchor_dd_fsync_same_bytes(benchmark::State& state) {
    QTemporaryDir out;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        // conv=fsync makes dd flush the file to disk before it exits, so the time covers the
        // physical write and not just filling the page cache. Starting the dd process is counted
        // as well.
        p.start("dd", {"if=" + claims_file(), "of=" + out.filePath("copy.json"), "bs=4M", "conv=fsync", "status=none"});
        p.waitForFinished(-1);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_anchor_dd_fsync_same_bytes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
