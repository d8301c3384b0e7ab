// The scrub of a whole practice: `tessaly-cli scrub --all` as a whole process
// over seeded practices of 1,000 and 50,000 claims, beside Python reading the
// same claims.json (json.load, whole process); and the checks alone, per claim,
// inside one process, to show that the work grows with the number of claims.
#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "store/database.h"
#include "store/practice_seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

// A seeded practice of `claims` claims (four per patient), made once per size.
QString practice(int claims) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& dir = dirs[claims];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        SeedOptions options;
        options.patients = claims / 4;
        options.claims_per_patient = 4;
        options.seed = 42;
        if (!seed_practice(dir->path(), options).written.ok) return QString();
    }
    return dir->path();
}

QTemporaryDir& home() {
    static QTemporaryDir dir;
    return dir;
}

// Wall seconds of a whole process.
double run_process(const QString& program, const QStringList& arguments) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home().path());
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

void BM_scrub_all_process(benchmark::State& state) {
    const QString data = practice(int(state.range(0)));
    const QString cli = QStringLiteral(TESSALY_BUILD_DIR "/tessaly-cli");
    for (auto _ : state)
        state.SetIterationTime(run_process(cli, {QStringLiteral("scrub"), QStringLiteral("--data"), data, QStringLiteral("--all")}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scrub_all_process)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_anchor_python_json_load_process(benchmark::State& state) {
    const QString file = QDir(practice(int(state.range(0)))).filePath(QStringLiteral("claims.json"));
    for (auto _ : state)
        state.SetIterationTime(run_process(QStringLiteral("python3"),
                                           {QStringLiteral("-c"), QStringLiteral("import json, sys; json.load(open(sys.argv[1]))"), file}));
}
BENCHMARK(BM_anchor_python_json_load_process)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The checks of every claim against the others, the store already read.
void BM_scrub_every_claim(benchmark::State& state) {
    Database db(practice(int(state.range(0))));
    std::vector<Json> claims = db.get_records();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        StoredServices stored;
        for (const Json& claim : claims) stored.add(claim);
        size_t errors = 0;
        for (const Json& claim : claims) {
            ClaimView view(claim);
            ScrubContext context{365, view.id(), view.owner_id(), &stored};
            errors += validate_claim_data(scrub_values(view.data().object()), now, context).errors.size();
        }
        benchmark::DoNotOptimize(errors);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_scrub_every_claim)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The two halves of the above: reading each claim's values, and the checks over values already read.
void BM_read_scrub_values(benchmark::State& state) {
    Database db(practice(int(state.range(0))));
    std::vector<Json> claims = db.get_records();
    for (auto _ : state)
        for (const Json& claim : claims) benchmark::DoNotOptimize(scrub_values(ClaimView(claim).data().object()).size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_read_scrub_values)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_checks_only(benchmark::State& state) {
    Database db(practice(int(state.range(0))));
    std::vector<ScrubValues> values;
    for (const Json& claim : db.get_records()) values.push_back(scrub_values(ClaimView(claim).data().object()));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state)
        for (const ScrubValues& v : values) benchmark::DoNotOptimize(validate_claim_data(v, now).errors.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_checks_only)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
