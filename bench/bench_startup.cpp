// Start-up figures of the installed program: process start to the blank form
// painted, and to the records browser filled with 500 patients (10,000 claims),
// side by side with a minimal Qt window that starts, paints once and quits.
#include "store/practice_seed.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

// Installs the built program into a temporary root and prepares two home folders, one left empty
// and one holding the practice. ok turns true only when both the install and the seeding
// succeeded, and the benchmarks test it before they start the program.
struct InstalledProgram {
    QTemporaryDir root;
    QTemporaryDir empty_home;
    QTemporaryDir practice_home;
    QString program;
    bool ok = false;

    InstalledProgram() {
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR is put in front of the prefix, so with --prefix /usr the files land under
        // root/usr and the system's own /usr is not written to.
        env.insert("DESTDIR", root.path());
        install.setProcessEnvironment(env);
        install.start("cmake", {"--install", TESSALY_BUILD_DIR, "--prefix", "/usr"});
        install.waitForFinished(-1);
        program = root.filePath("usr/bin/tessaly");
        SeedOptions options;
        options.patients = 500;
        options.claims_per_patient = 20;
        // The practice of 500 x 20 = 10,000 claims is seeded only if the install exited with 0,
        // because && stops at the first failure.
        ok = install.exitCode() == 0 &&
             seed_practice(QDir(practice_home.path()).filePath("Tessaly/data_local"), options).written.ok;
    }
};

// Installing and seeding happen once, on the first call, and the result is shared. Each benchmark
// calls this before its loop, and manual timing keeps the set-up out of the figures.
InstalledProgram& installed() {
    static InstalledProgram program;
    return program;
}

// Returns the wall time in seconds from just before the process starts until it has exited, so the
// program's shutdown is included. The program must end by itself, because the wait has no limit.
double run_once(const QString& program, const QStringList& args, const QString& home, const QString& quit_after) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("TMPDIR", home);  // its own single-instance lock, apart from any running copy
    env.remove("APPDATA");
    env.insert("TESSALY_QUIT_AFTER", quit_after);
    p.setProcessEnvironment(env);
    // Sending the output to the null device leaves no pipe for this process to drain while it
    // waits.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // Started after the environment is prepared, so only launching and running the program are
    // timed.
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e9;
}

void BM_anchor_minimal_qt_window(benchmark::State& state) {
    // The anchor starts this same executable again; main answers the --minimal-window argument
    // with the small window.
    QString self = QCoreApplication::applicationFilePath();
    for (auto _ : state) state.SetIterationTime(run_once(self, {"--minimal-window"}, QDir::tempPath(), QString()));
}
BENCHMARK(BM_anchor_minimal_qt_window)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_start_to_form_shown(benchmark::State& state) {
    if (!installed().ok) { state.SkipWithError("install failed"); return; }
    for (auto _ : state)
        state.SetIterationTime(run_once(installed().program, {}, installed().empty_home.path(), "form"));
}
BENCHMARK(BM_start_to_form_shown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_start_to_form_shown_10000_claims(benchmark::State& state) {
    if (!installed().ok) { state.SkipWithError("install failed"); return; }
    for (auto _ : state)
        state.SetIterationTime(run_once(installed().program, {}, installed().practice_home.path(), "form"));
}
BENCHMARK(BM_start_to_form_shown_10000_claims)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Includes the fixed 300 ms wait before the first fill, which keeps the window responsive at start.
void BM_start_to_browser_filled_500_patients(benchmark::State& state) {
    if (!installed().ok) { state.SkipWithError("install failed"); return; }
    for (auto _ : state)
        state.SetIterationTime(run_once(installed().program, {}, installed().practice_home.path(), "browser"));
}
BENCHMARK(BM_start_to_browser_filled_500_patients)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Ends the program after its first paint. The zero timer posts the quit to the event loop, so the
// paint event finishes before the application stops.
class QuitAfterPaint : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }
};

}  // namespace

int main(int argc, char** argv) {
    // Checked before the benchmark library sees the arguments, so a copy started as the anchor
    // shows its window and never runs the benchmarks itself.
    if (argc > 1 && QByteArray(argv[1]) == "--minimal-window") {
        QApplication app(argc, argv);
        QuitAfterPaint window;
        window.resize(800, 600);
        window.show();
        return app.exec();
    }
    // Also reaches the timed programs: run_once copies this process's environment, so the anchor
    // and the installed program use the same platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
