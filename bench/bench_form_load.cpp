// Opening a stored claim in the form editor on the shipped form, with the page
// picture and the field list already cached (every load after the first).
//
// Console lines of the form editor go to standard output, the figures to
// standard error: ./build/bench_form_load > /dev/null
#include "form/cms1500_fields.h"
#include "store/database.h"
#include "platform/settings.h"
#include "widgets/pdf_form_view.h"

#include <QApplication>
#include <QGraphicsView>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>

namespace {

struct Fixture {
    QTemporaryDir data;
    QTemporaryDir config;
    Database db{data.path()};
    Settings settings{config.path()};
    PDFFormView view{db, settings};
    Json patient;
    Json claim;

    Fixture() {
        JsonObject p;
        p.set("name", "Doe, Jane");
        p.set("pdfPath", "CMS1500_form.pdf");
        p.set("fields", Json(JsonArray()));
        patient = Json(p);
        db.add_template(patient);
        // A claim with a value in every box, as a biller's full claim would have.
        JsonObject data;
        for (const FormWidgetRow& row : shipped_form_widgets())
            data.set(shipped_field_id(row), row.kind == FieldKind::Checkbox ? "X" : "Sample 123");
        JsonObject c;
        c.set("name", "Doe, Jane");
        c.set("templateId", patient["id"].to_string());
        c.set("data", Json(data));
        claim = Json(c);
        db.add_record(claim);
        view.resize(1400, 900);
        view.show();
        view.load_form(patient, claim);  // fills the page and field caches
    }
};

Fixture* fixture = nullptr;

void BM_load_form_cached_page(benchmark::State& state) {
    for (auto _ : state) {
        fixture->view.load_form(fixture->patient, fixture->claim);
        benchmark::DoNotOptimize(fixture->view.field_widgets().size());
    }
    state.counters["widgets"] = double(fixture->view.field_widgets().size());
}
BENCHMARK(BM_load_form_cached_page)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same load followed by the first paint of the view, so that the cost of
// polishing and drawing the new widgets is counted too.
void BM_load_form_and_first_paint(benchmark::State& state) {
    for (auto _ : state) {
        fixture->view.load_form(fixture->patient, fixture->claim);
        QPixmap shown = fixture->view.canvas()->viewport()->grab();
        benchmark::DoNotOptimize(shown.width());
    }
}
BENCHMARK(BM_load_form_and_first_paint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture f;
    fixture = &f;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fixture = nullptr;
    return 0;
}
