// Claim queries, receivables and reports over a synthetic practice of 10,000
// claims (every box of the form filled), and the whole-file read of claims.json
// beside Python's json.load of the same file.
//
//   ./build/bench_queries --benchmark_min_time=1
#include "store/database.h"
#include "store/practice_seed.h"
#include "reports/report_generator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// Both pointers refer to locals of main and are set there before the benchmarks run. They own
// nothing and must not be used once main returns.
QTemporaryDir* fixture_dir = nullptr;
Database* store = nullptr;

QString claims_file() { return QDir(fixture_dir->path()).filePath(QStringLiteral("claims.json")); }

// Gives the claims file a new modification time so the next read parses it again.
void touch_claims_file() {
    // utimensat takes the access time first and the modification time second; both get the same
    // current time.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    utimensat(AT_FDCWD, QFile::encodeName(claims_file()).constData(), times, 0);
}

void BM_QueryFirstRead(benchmark::State& state) {
    for (auto _ : state) {
        // The touch is repeated inside the loop because one read would leave later passes with an
        // unchanged file. Its own small cost is part of the figure.
        touch_claims_file();
        benchmark::DoNotOptimize(store->query_by_icd10(QStringLiteral("E11.9")));
    }
}
BENCHMARK(BM_QueryFirstRead)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_Icd10(benchmark::State& state) {
    // An untimed query first, so that a parse made necessary by the touch in BM_QueryFirstRead
    // does not fall into the first timed pass.
    store->query_by_icd10(QStringLiteral("E11.9"));
    for (auto _ : state) benchmark::DoNotOptimize(store->query_by_icd10(QStringLiteral("E11.9")));
}
BENCHMARK(BM_QueryRepeated_Icd10)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_Icd10SixMonths(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->query_by_icd10(QStringLiteral("I10"), 6));
}
BENCHMARK(BM_QueryRepeated_Icd10SixMonths)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_Cpt(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->query_by_cpt(QStringLiteral("99213")));
}
BENCHMARK(BM_QueryRepeated_Cpt)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_Recent(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->query_recent_claims(365));
}
BENCHMARK(BM_QueryRepeated_Recent)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_PatientName(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->query_by_patient_name(QStringLiteral("smith")));
}
BENCHMARK(BM_QueryRepeated_PatientName)->Unit(benchmark::kMillisecond);

void BM_QueryRepeated_Statistics(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->get_claim_statistics());
}
BENCHMARK(BM_QueryRepeated_Statistics)->Unit(benchmark::kMillisecond);

void BM_ArAging(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->get_ar_aging_data());
}
BENCHMARK(BM_ArAging)->Unit(benchmark::kMillisecond);

void BM_DaysInAr(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->get_days_in_ar());
}
BENCHMARK(BM_DaysInAr)->Unit(benchmark::kMillisecond);

// Every claim's billed, paid and open balance, as the records browser reads them.
void BM_ClaimBalances(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(store->claim_balances());
}
BENCHMARK(BM_ClaimBalances)->Unit(benchmark::kMillisecond);

void BM_ClaimsReport1000(benchmark::State& state) {
    std::vector<Json> claims = store->get_records();
    // Cuts the 10,000 claims to the first 1000; a shorter list keeps its length. The vector is
    // this function's own, so the store's list is not shortened. The explicit size_t lets std::min
    // compare size() with an int literal.
    claims.resize(std::min<size_t>(claims.size(), 1000));
    ReportGenerator generator(JsonObject{{"name", "Bayview Family Medicine"}, {"city", "Miami"}, {"state", "FL"}});
    // Every pass writes to the same path, inside the fixture folder, so the report is removed
    // together with it.
    const QString path = QDir(fixture_dir->path()).filePath(QStringLiteral("claims_report.pdf"));
    for (auto _ : state) benchmark::DoNotOptimize(generator.generate_claims_report(claims, QStringLiteral("Recent Claims Report"),
                                                                                  QString(), path));
    // Read after the loop, so this is the size of the report as the last pass left it, in units of
    // 1024 bytes.
    state.counters["pages_kB"] = double(QFileInfo(path).size()) / 1024.0;
}
BENCHMARK(BM_ClaimsReport1000)->Unit(benchmark::kMillisecond);

// The whole-file read: open, parse, build the ordered values.
void BM_WholeFileRead_Tessaly(benchmark::State& state) {
    // Calls the parser directly and not through the store, so no list kept by the store can
    // shorten a pass.
    for (auto _ : state) {
        JsonParseResult parsed = read_json_file(claims_file());
        // The temporary byte array lives until the end of this statement, which keeps the pointer
        // valid for the call.
        if (!parsed.ok) state.SkipWithError(parsed.error.toUtf8().constData());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["MB"] = double(QFileInfo(claims_file()).size()) / 1e6;
}
BENCHMARK(BM_WholeFileRead_Tessaly)->Unit(benchmark::kMillisecond);

// The anchor: Python's json.load of the same file, timed inside Python.
void BM_WholeFileRead_PythonJsonLoad(benchmark::State& state) {
    // The clock starts after the imports and stops before the print, so interpreter start-up is
    // left out. With -c, sys.argv[1] is the first argument after the script, here the claims file.
    const QString script = QStringLiteral(
        "import json,sys,time\n"
        "t=time.perf_counter()\n"
        "with open(sys.argv[1],encoding='utf-8') as f: json.load(f)\n"
        "print(time.perf_counter()-t)\n");
    for (auto _ : state) {
        QProcess python;
        // The arguments go to the process as a list without a shell, so the line breaks in the
        // script and any spaces in the path need no quoting.
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, claims_file()});
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            state.SkipWithError("python3 did not run");
            // Leaves the loop before the output is parsed, since a failed run has no time to
            // report.
            break;
        }
        // The script prints seconds, the unit SetIterationTime expects. An output of 0.85 with its
        // line break is trimmed, parsed to 0.85 and reported as 850 ms.
        state.SetIterationTime(QString::fromUtf8(python.readAllStandardOutput()).trimmed().toDouble());
    }
}
// Manual time makes the figure the one printed by Python and not the life of the process. The
// count is fixed at three passes.
BENCHMARK(BM_WholeFileRead_PythonJsonLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Declared before the database, so it is destroyed after it and the folder outlives the store
    // that uses it.
    QTemporaryDir dir;
    fixture_dir = &dir;
    SeedOptions options;
    // 2000 patients with 5 claims each give the 10,000 claims.
    options.patients = 2000;
    options.claims_per_patient = 5;
    options.postings = true;
    SeedResult seeded = seed_practice(dir.path(), options);
    // Stops before any benchmark runs, as figures over a missing or partial practice would mean
    // nothing.
    if (!seeded.written) {
        fprintf(stderr, "could not write the fixture: %s\n", qPrintable(seeded.written.error));
        return 1;
    }
    fprintf(stderr, "fixture: %d patients, %d claims, %d postings, claims.json %.1f MB\n", seeded.patients, seeded.claims,
            seeded.postings, double(QFileInfo(claims_file()).size()) / 1e6);
    // Opened only after seeding, so the store starts on the finished files.
    Database database(dir.path());
    store = &database;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
