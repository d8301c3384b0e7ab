// Rendering page 0 of the shipped form at zoom 2.5 (1530 x 1980 pixels), as the
// form view does, against MuPDF's own command-line renderer on the same page at
// the same resolution (-r 180 = 2.5 x 72 dpi) as the anchor.
#include "form/pdf_document.h"

#include <QDir>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

const QString FORM_PDF = QStringLiteral(TESSALY_SOURCE_DIR "/assets/CMS1500_form.pdf");

// Open the document and render the page: what the form view pays on a cold load.
void BM_OpenAndRenderFormPage(benchmark::State& state) {
    for (auto _ : state) {
        PdfDocument doc;
        if (!doc.open(FORM_PDF)) {
            state.SkipWithError("cannot open the shipped form PDF");
            return;
        }
        QImage page = doc.render_page(0, 2.5f);
        if (page.size() != QSize(1530, 1980)) {
            state.SkipWithError("unexpected page size");
            return;
        }
        benchmark::DoNotOptimize(page.constBits());
    }
}
BENCHMARK(BM_OpenAndRenderFormPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Render only, the document kept open (a zoom change or a re-render).
void BM_RenderOpenFormPage(benchmark::State& state) {
    PdfDocument doc;
    if (!doc.open(FORM_PDF)) {
        state.SkipWithError("cannot open the shipped form PDF");
        return;
    }
    for (auto _ : state) {
        QImage page = doc.render_page(0, 2.5f);
        benchmark::DoNotOptimize(page.constBits());
    }
}
BENCHMARK(BM_RenderOpenFormPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: a whole `mutool draw` process rendering the same page to a PNM
// file (no compression, so the figure is the render, not an encoder).
void BM_MutoolDrawFormPage(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray command = "mutool draw -q -r 180 -o '" + QDir(dir.path()).filePath("page.pnm").toLocal8Bit() +
                               "' '" + FORM_PDF.toLocal8Bit() + "' 1 >/dev/null 2>&1";
    if (std::system("command -v mutool >/dev/null 2>&1") != 0) {
        state.SkipWithError("mutool is not installed (Debian mupdf-tools)");
        return;
    }
    for (auto _ : state) {
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("mutool draw failed");
            return;
        }
    }
}
BENCHMARK(BM_MutoolDrawFormPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
