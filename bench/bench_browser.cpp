// The records browser: a rebuild with 500 patients and one open patient of 200
// claims (goal under 150 ms), and program start until the browser is filled
// with 500 patients and 10,000 claims on disk.
//
// Console lines go to standard output, the figures to standard error:
// ./build/bench_browser > /dev/null
#include "store/database.h"
#include "widgets/main_window.h"
#include "store/practice_seed.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "util/values.h"
#include "widgets/database_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>

namespace {

// Seeds a practice, then gives the first patient `open_claims` claims in all.
QString seed(const QTemporaryDir& dir, int patients, int claims_per_patient, int open_claims) {
    SeedOptions options;
    options.patients = patients;
    options.claims_per_patient = claims_per_patient;
    SeedResult seeded = seed_practice(dir.path(), options);
    if (!seeded.written) std::cerr << "seeding failed: " << seeded.written.error.toStdString() << "\n";
    Database db(dir.path());
    // The first patient the store returns becomes the open one; its id is handed back so that
    // callers can expand it or fetch its claims.
    QString open_id = db.get_templates().front()["id"].to_string();
    std::vector<Json> claims = db.get_records();
    std::vector<Json> own = db.get_records(open_id);
    JsonArray all(claims.begin(), claims.end());
    // Counting starts at the claims the patient already has: with 1 of its own and open_claims at
    // 200, i runs from 1 to 199 and adds 199 copies. If it already has enough, nothing is added.
    for (int i = int(own.size()); i < open_claims; ++i) {
        // The index wraps round when there are fewer claims than copies wanted: with 10 claims in
        // the store, i = 25 copies claims[5].
        Json copy = claims[size_t(i) % claims.size()];
        // Each copy needs an id of its own to remain a separate record; the other fields, apart
        // from templateId, stay those of the source claim.
        copy.set("id", QStringLiteral("record_") + random_hex12());
        copy.set("templateId", open_id);
        all.push_back(copy);
    }
    // Writes the original claims and the copies in one go; the benchmarks then open their own
    // Database on the same folder.
    db._save_json(db.records_file, Json(all));
    return open_id;
}

// processEvents() does not deliver deferred deletions, so they are sent explicitly, and first.
// Otherwise widgets released with deleteLater() would pile up from one pass to the next.
void finish_events() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void BM_refresh_500_patients_one_open_with_200_claims(benchmark::State& state) {
    QTemporaryDir data, config;
    QString open_id = seed(data, 500, 1, 200);
    Database db(data.path());
    Settings settings(config.path());
    DatabaseView view(db, settings);
    view.resize(1400, 900);
    view.show();
    // Must come before refresh(), so that the first fill already sees the patient as expanded.
    // That fill and its events are done before timing starts, so the timed passes rebuild a view
    // that is already filled.
    view.expanded_templates.insert(open_id);
    view.refresh();
    finish_events();
    double t_refresh = 0, t_delete = 0, t_events = 0;
    for (auto _ : state) {
        // One timer is restarted after each stage, so the three sums split a pass into rebuilding,
        // deleting old widgets and handling the remaining events.
        QElapsedTimer t; t.start();
        view.refresh();
        t_refresh += t.nsecsElapsed(); t.restart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        t_delete += t.nsecsElapsed(); t.restart();
        QApplication::processEvents();
        t_events += t.nsecsElapsed();
    }
    // The sums are in nanoseconds: 5e9 over 100 passes gives 5e9 / 1e6 / 100 = 50 ms per pass.
    state.counters["refresh_ms"] = t_refresh / 1e6 / state.iterations();
    state.counters["delete_ms"] = t_delete / 1e6 / state.iterations();
    state.counters["events_ms"] = t_events / 1e6 / state.iterations();
    state.counters["shown"] = double(view.patient_widgets().size());
    // Reads 0 when no section is open or it has no table, which shows that the run did not measure
    // an open patient.
    state.counters["rows"] = double(view.open_section() && view.open_section()->records_table
                                        ? view.open_section()->records_table->actual_table->rowCount()
                                        : 0);
}
BENCHMARK(BM_refresh_500_patients_one_open_with_200_claims)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_refresh_500_patients_all_collapsed(benchmark::State& state) {
    QTemporaryDir data, config;
    seed(data, 500, 1, 1);
    Database db(data.path());
    Settings settings(config.path());
    DatabaseView view(db, settings);
    view.resize(1400, 900);
    view.show();
    for (auto _ : state) {
        view.refresh();
        finish_events();
    }
}
BENCHMARK(BM_refresh_500_patients_all_collapsed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The open patient's table alone: 200 rows of 121 cells, built and deleted.
void BM_claims_table_200_rows(benchmark::State& state) {
    QTemporaryDir data;
    QString open_id = seed(data, 10, 1, 200);
    Database db(data.path());
    // Fetched and ordered outside the loop, so the figure covers only the table's construction and
    // destruction.
    std::vector<Json> claims = order_claims_for_table(db.get_records(open_id));
    for (auto _ : state) {
        ClaimsTable table(claims, QString(), QString());
        benchmark::DoNotOptimize(table.actual_table->rowCount());
    }
}
BENCHMARK(BM_claims_table_200_rows)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_claim_row_texts(benchmark::State& state) {
    QTemporaryDir data;
    QString open_id = seed(data, 10, 1, 200);
    Database db(data.path());
    std::vector<Json> claims = db.get_records(open_id);
    // One pass covers the whole list, so the figure is for all the patient's claims together, not
    // for one row.
    for (auto _ : state)
        for (const Json& claim : claims) benchmark::DoNotOptimize(claim_row_texts(claim).size());
}
BENCHMARK(BM_claim_row_texts)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// From the store's construction (reading both files) to the browser filled on screen.
void BM_start_to_browser_filled_500_patients_10000_claims(benchmark::State& state) {
    QTemporaryDir data, config;
    // 500 patients with 20 claims each make the 10,000; asking for 20 open claims adds no copies
    // to a patient who already has 20.
    seed(data, 500, 20, 20);
    for (auto _ : state) {
        // Store, settings and window are built anew in each pass, so no loaded data carries over
        // in these objects.
        Database db(data.path());
        Settings settings(config.path());
        MainWindow window(db, settings, QStringLiteral("Tessaly"));
        window.show();
        finish_events();                    // the window on screen with the blank form
        window.database_view->refresh();    // the fill that start-up schedules
        finish_events();
        benchmark::DoNotOptimize(window.database_view->patient_widgets().size());
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_start_to_browser_filled_500_patients_10000_claims)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when the platform is picked; a
    // value already in the environment wins, so the run can also use a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
