// The reference code databases over the whole bundled releases (98,847
// ICD-10-CM rows, 8,623 HCPCS codes). Goals: a code lookup and a description
// search under 20 ms each; a verdict on a date of service well under that.
//
//   ./build/bench_code_databases
#include "reference/code_sets.h"
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The build prints its console lines; keep them out of the benchmark report.
class QuietStdout {
public:
    // Redirects the file descriptor rather than a stream, so output is caught whichever library
    // prints it. The flush comes first, since text still buffered from earlier would otherwise end
    // up in /dev/null.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~QuietStdout() {
        // Flushes while descriptor 1 still points to /dev/null, so lines buffered during the quiet
        // spell do not appear once it is restored.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    // A duplicate of the original standard output, owned by this object until the destructor puts
    // it back and closes it.
    int saved_ = -1;
};

// Building the three files from the bundled code set files (once per installation at most).
void BM_BuildBundledFiles(benchmark::State& state) {
    QTemporaryDir root;
    QuietStdout quiet;
    int run = 0;
    for (auto _ : state) {
        QDir folder(root.filePath(QString::number(run++)));
        ICD10Database icd10(folder.filePath("icd10.db"));
        HCPCSDatabase hcpcs(folder.filePath("hcpcs.db"));
        CPTDatabase cpt(folder.filePath("cpt.db"));
        benchmark::DoNotOptimize(cpt.db_path());
    }
}
BENCHMARK(BM_BuildBundledFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

// "pneumonia" and "fracture" are one-word queries, whose unspecified title is looked for
// first among every title holding the word (thousands for "fracture").
const char* const QUERIES[] = {"E11", "broken leg", "diabetes", "mi", "type 2 diabetes with hyperglycemia",
                               "chronic obstructive pulmonary disease with acute exacerbation", "pneumonia",
                               "fracture"};

const QString& reference_folder() {
    static QTemporaryDir root;
    static const QString path = root.path();
    return path;
}

void BM_ICD10Search(benchmark::State& state) {
    ICD10Database db(reference_folder());
    QString query = QString::fromLatin1(QUERIES[state.range(0)]);
    state.SetLabel(QUERIES[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(db.search(query, 10));
}
BENCHMARK(BM_ICD10Search)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_HCPCSSearch(benchmark::State& state) {
    HCPCSDatabase db(reference_folder());
    for (auto _ : state) benchmark::DoNotOptimize(db.search(QStringLiteral("injection insulin"), 10));
}
BENCHMARK(BM_HCPCSSearch)->Unit(benchmark::kMillisecond);

void BM_CodeLookup(benchmark::State& state) {
    ICD10Database icd10(reference_folder());
    HCPCSDatabase hcpcs(reference_folder());
    for (auto _ : state) {
        benchmark::DoNotOptimize(icd10.get_code(QStringLiteral("m79.a11")));
        benchmark::DoNotOptimize(hcpcs.get_code(QStringLiteral("G2211")));
    }
}
BENCHMARK(BM_CodeLookup)->Unit(benchmark::kMicrosecond);

void BM_VerdictOnDateOfService(benchmark::State& state) {
    code_sets::set_reference_folder(reference_folder());
    const QDate date(2025, 11, 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(code_sets::diagnosis_verdict(QStringLiteral("S30.1XXA"), date));
        benchmark::DoNotOptimize(code_sets::diagnosis_verdict(QStringLiteral("E11"), date));
        benchmark::DoNotOptimize(code_sets::procedure_verdict(QStringLiteral("C5271"), date));
    }
}
BENCHMARK(BM_VerdictOnDateOfService)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
