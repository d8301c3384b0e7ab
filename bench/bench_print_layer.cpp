// The text layer of a claim with every box filled: composing it on a new PDF
// page and rendering that page at 4 pixels per point (2448 x 3168), beside
// `mutool draw` of the same page at the same resolution.
//
//   ./build/bench_print_layer --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "form/pdf_document.h"
#include "print/print_layout.h"
#include "claim_fixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The input of the text layer, converted to strings once so that the timed loops measure composing
// and not JSON access.
struct Layer {
    PrintValues values;
    PrintLookup lookup = PDF_FIELD_MAP();
    Layer() {
        for (const auto& member : claim_fixture::every_field_filled())
            values.emplace_back(member.first, member.second.to_string());
    }
};

// The static is built on the first call and then shared read-only. Callers fetch it before their
// loop, which keeps that first build out of the timing.
const Layer& full_claim() {
    static const Layer layer;
    return layer;
}

void BM_ComposeAndRenderTextLayer(benchmark::State& state) {
    const Layer& layer = full_claim();
    int count = 0;
    for (auto _ : state) {
        TextLayer composed = compose_text_layer(layer.values, layer.lookup, 0, 0);
        // A page of 612 x 792 points at 4 pixels per point gives 2448 x 3168. An image of another
        // size, such as a null one after a failed render, marks the run as an error.
        if (composed.image.size() != QSize(2448, 3168)) state.SkipWithError("the text layer did not render");
        count = composed.count;
        // constBits() reads the pixels without detaching the image, so no deep copy slips into the
        // timing.
        benchmark::DoNotOptimize(composed.image.constBits());
    }
    state.counters["fields"] = count;
}
BENCHMARK(BM_ComposeAndRenderTextLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ComposeTextLayerOnly(benchmark::State& state) {
    const Layer& layer = full_claim();
    for (auto _ : state) {
        // A new document on each pass keeps text from piling up on one page. Its construction and
        // destruction are part of the figure.
        PdfDocument page;
        benchmark::DoNotOptimize(draw_text_layer(page, layer.values, layer.lookup, 0, 0));
    }
}
BENCHMARK(BM_ComposeTextLayerOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Anchor: the whole `mutool draw -r 288` process over the same page saved to a file.
void BM_MutoolDrawTextLayer(benchmark::State& state) {
    QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed (Debian package mupdf-tools)");
        return;
    }
    QTemporaryDir dir;
    const Layer& layer = full_claim();
    PdfDocument page;
    QString pdf = dir.filePath(QStringLiteral("layer.pdf"));
    // A negative count means the drawing failed. The save is tried only after a successful draw,
    // and it runs once, outside the timed loop.
    if (draw_text_layer(page, layer.values, layer.lookup, 0, 0) < 0 || !page.save(pdf)) {
        state.SkipWithError("the text layer could not be saved");
        return;
    }
    // 288 dpi over 72 points per inch is 4 pixels per point, the scale the composed layer is
    // checked against.
    QStringList args{QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("288"),
                     QStringLiteral("-o"), dir.filePath(QStringLiteral("layer.pnm")), pdf};
    for (auto _ : state) {
        QProcess process;
        process.start(mutool, args);
        // waitForFinished also returns false when the process could not start, so a failed start
        // and a run over 30 seconds end in the same error.
        if (!process.waitForFinished(30000) || process.exitCode() != 0) state.SkipWithError("mutool draw failed");
    }
}
// The work happens in a child process, whose CPU time is not counted for this one, so wall time
// has to drive the measurement.
BENCHMARK(BM_MutoolDrawTextLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
