// Everyday use: the patient search over 500 patients and 10,000 claims (the
// matching rule alone, and one keystroke's rebuild of the browser), and the
// unsaved-edits check and draft write of a full form.
//
// Console lines go to standard output, the figures to standard error:
// ./build/bench_everyday > /dev/null
#include "store/database.h"
#include "store/form_draft.h"
#include "widgets/main_window.h"
#include "store/practice_seed.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "widgets/database_view.h"
#include "widgets/pdf_form_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>

namespace {

void seed(const QTemporaryDir& dir, int patients, int claims_per_patient) {
    SeedOptions options;
    options.patients = patients;
    options.claims_per_patient = claims_per_patient;
    SeedResult seeded = seed_practice(dir.path(), options);
    if (!seeded.written) std::cerr << "seeding failed: " << seeded.written.error.toStdString() << "\n";
}

void finish_events() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// The matching rule: names, and box 26 and box 1a of every claim.
void BM_filter_500_patients_10000_claims(benchmark::State& state) {
    QTemporaryDir data;
    seed(data, 500, 20);
    Database db(data.path());
    std::vector<Json> patients = db.get_templates();
    std::vector<Json> claims = db.get_records();
    for (auto _ : state) benchmark::DoNotOptimize(filter_patients(patients, claims, QStringLiteral("ann")).size());
    state.counters["matches"] = double(filter_patients(patients, claims, QStringLiteral("ann")).size());
}
BENCHMARK(BM_filter_500_patients_10000_claims)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// One keystroke in the search box: the text changes and the browser is rebuilt from the store.
void BM_search_keystroke_500_patients_10000_claims(benchmark::State& state) {
    QTemporaryDir data, config;
    seed(data, 500, 20);
    Database db(data.path());
    Settings settings(config.path());
    DatabaseView view(db, settings);
    view.resize(1400, 900);
    view.show();
    finish_events();
    const QString texts[] = {QStringLiteral("s"), QStringLiteral("sm")};
    int i = 0;
    for (auto _ : state) {
        view.patient_search->setText(texts[i++ % 2]);
        finish_events();
    }
    state.counters["shown"] = double(view.patient_widgets().size());
}
BENCHMARK(BM_search_keystroke_500_patients_10000_claims)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The check run before the form is replaced, over the 225 widgets of the form.
void BM_unsaved_check_full_form(benchmark::State& state) {
    QTemporaryDir data, config;
    Database db(data.path());
    Settings settings(config.path());
    MainWindow window(db, settings, QStringLiteral("Tessaly"));
    for (auto _ : state) benchmark::DoNotOptimize(window.pdf_form_view->has_unsaved_changes());
    state.counters["widgets"] = double(window.pdf_form_view->field_widgets().size());
}
BENCHMARK(BM_unsaved_check_full_form)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// One draft write of a full form (atomic: temporary file, flush, rename).
void BM_draft_write_full_form(benchmark::State& state) {
    QTemporaryDir data, config;
    Database db(data.path());
    Settings settings(config.path());
    MainWindow window(db, settings, QStringLiteral("Tessaly"));
    FormDraft draft;
    draft.patient_id = QStringLiteral("blank_cms1500");
    draft.data = window.pdf_form_view->_get_form_data();
    const QString path = form_draft_path(data.path());
    for (auto _ : state) benchmark::DoNotOptimize(write_form_draft(path, draft).ok);
}
BENCHMARK(BM_draft_write_full_form)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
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
