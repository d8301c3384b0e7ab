// A practice at scale, inside one process: the assistant's first question after
// a save and the same question again, and one keystroke of the patient search.
// The practice is the folder named by TESSALY_SCALE_DATA (scripts/bench.sh seeds
// 1,000, 10,000 and 50,000 claims); without it a practice of 1,000 claims is
// seeded into a temporary folder. The benchmark changes one claim per save.
//
// Console lines go to standard output, the figures to standard error:
// TESSALY_SCALE_DATA=/tmp/p2500 ./build/bench_scale > /dev/null
#include "assistant/agent.h"
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "widgets/database_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>

namespace {

struct Practice {
    QTemporaryDir seeded, config, reference;
    QString folder;
    std::unique_ptr<Database> db;
    std::unique_ptr<Settings> settings;

    Practice() {
        folder = QString::fromLocal8Bit(qgetenv("TESSALY_SCALE_DATA"));
        if (folder.isEmpty()) {
            folder = seeded.path();
            SeedOptions options;
            options.patients = 250;
            options.claims_per_patient = 4;
            SeedResult result = seed_practice(folder, options);
            if (!result.written) std::cerr << "seeding failed: " << result.written.error.toStdString() << "\n";
        }
        db = std::make_unique<Database>(folder);
        settings = std::make_unique<Settings>(config.path());
    }
};

Practice& practice() {
    static Practice p;
    return p;
}

void finish_events() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// A save of one claim (untimed), then the question a biller asks next.
void BM_first_question_after_a_save(benchmark::State& state) {
    Database& db = *practice().db;
    CMS1500Agent agent(&db, practice().settings.get(), practice().reference.path());
    agent.process_message(QStringLiteral("how many claims"));
    const QString claim_id = ClaimView(db.records.front()).id();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db.update_record(claim_id, {{QStringLiteral("name"), QStringLiteral("Changed %1").arg(++round)}});
        if (!db.last_write()) state.SkipWithError("the save failed");
        state.ResumeTiming();
        benchmark::DoNotOptimize(agent.process_message(QStringLiteral("how many claims")));
    }
    state.counters["claims"] = double(db.records.size());
}
BENCHMARK(BM_first_question_after_a_save)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_same_question_again(benchmark::State& state) {
    Database& db = *practice().db;
    CMS1500Agent agent(&db, practice().settings.get(), practice().reference.path());
    agent.process_message(QStringLiteral("how many claims"));
    for (auto _ : state) benchmark::DoNotOptimize(agent.process_message(QStringLiteral("how many claims")));
}
BENCHMARK(BM_same_question_again)->Unit(benchmark::kMillisecond)->Iterations(5);

// The patient search as a name is typed, one rebuild of the browser per letter
// (a large practice waits for a pause in typing; each rebuild is timed here). The
// first search after the start also reads every claim's boxes for the index,
// timed apart in BM_first_search.
void search_for(DatabaseView& view, const QString& text) {
    {
        QSignalBlocker quiet(view.patient_search);
        view.patient_search->setText(text);
    }
    view.refresh();
    finish_events();
}

DatabaseView& browser() {
    static DatabaseView* view = [] {
        auto* made = new DatabaseView(*practice().db, *practice().settings);
        made->resize(1400, 900);
        made->show();
        made->refresh();
        finish_events();
        return made;
    }();
    return *view;
}

void BM_first_search(benchmark::State& state) {
    for (auto _ : state) search_for(browser(), QStringLiteral("s"));
    state.counters["patients"] = double(practice().db->templates.size());
}
BENCHMARK(BM_first_search)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_search_keystroke(benchmark::State& state) {
    const QString texts[] = {QStringLiteral("s"), QStringLiteral("sm"), QStringLiteral("smi"), QStringLiteral("smit"),
                             QStringLiteral("smith")};
    search_for(browser(), QString());
    size_t i = 0;
    for (auto _ : state) search_for(browser(), texts[i++ % 5]);
    state.counters["patients"] = double(practice().db->templates.size());
}
BENCHMARK(BM_search_keystroke)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
