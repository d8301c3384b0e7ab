// The billing assistant: routed answers that need no store (goal: under 1 ms
// each), and a grouped report answer over 10,000 stored claims including its
// PDF (goal: under 1 s).
//
// Console lines go to standard output, the figures to standard error:
//   ./build/bench_agent > /dev/null
#include "assistant/agent.h"
#include "store/database.h"
#include "util/json.h"
#include "store/practice_seed.h"
#include "platform/settings.h"
#include "util/values.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

QTemporaryDir& home() {
    static QTemporaryDir dir;  // reports are written under $HOME/.tessaly/reports
    return dir;
}

QTemporaryDir& reference_dir() {
    static QTemporaryDir dir;
    return dir;
}

CMS1500Agent& agent_without_store() {
    static CMS1500Agent agent(nullptr, nullptr, reference_dir().path());
    return agent;
}

// 10,000 seeded claims, every one created within the last year so that each
// falls inside the grouped reports' period.
struct Practice {
    QTemporaryDir data;
    QTemporaryDir config;
    std::unique_ptr<Database> store;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<CMS1500Agent> agent;

    Practice() {
        SeedOptions options;
        options.patients = 2000;
        options.claims_per_patient = 5;
        options.template_share = 0.0;
        seed_practice(data.path(), options);
        QString claims_file = QDir(data.path()).filePath("claims.json");
        Json claims = read_json_file(claims_file).value;
        QDateTime now = QDateTime::currentDateTime();
        JsonArray& list = claims.array_mut();
        for (size_t i = 0; i < list.size(); ++i)
            list[i].set("createdAt", iso_local(now.addSecs(-qint64(i % 360) * 86400 - qint64(i % 7) * 3600)));
        write_file_atomically(claims_file, write_json(claims));
        store = std::make_unique<Database>(data.path());
        settings = std::make_unique<Settings>(config.path());
        agent = std::make_unique<CMS1500Agent>(store.get(), settings.get(), reference_dir().path());
    }
    QString claims_file() const { return QDir(data.path()).filePath("claims.json"); }
};

Practice& practice() {
    static Practice p;
    return p;
}

void routed_answer(benchmark::State& state, const QString& message) {
    CMS1500Agent& agent = agent_without_store();
    for (auto _ : state) {
        QString answer = agent._route_message(message.toLower().trimmed(), message);
        benchmark::DoNotOptimize(answer);
    }
}

void BM_routed_box_answer(benchmark::State& state) { routed_answer(state, "What goes in Box 21?"); }
void BM_routed_pos_answer(benchmark::State& state) { routed_answer(state, "What is POS 11?"); }
void BM_routed_modifier_answer(benchmark::State& state) { routed_answer(state, "When do I use modifier 25?"); }
void BM_routed_cpt_range_answer(benchmark::State& state) { routed_answer(state, "What is 99213?"); }
void BM_routed_general_answer(benchmark::State& state) { routed_answer(state, "signature"); }
void BM_routed_denial_answer(benchmark::State& state) { routed_answer(state, "What does denial code CO-16 mean?"); }

// The claims file read and parsed once, then answers from the unchanged file.
void BM_provider_report_answer_10000_claims(benchmark::State& state) {
    Practice& p = practice();
    for (auto _ : state) {
        QString answer = p.agent->process_message("charges by provider report");
        if (p.agent->last_report_path().isEmpty()) state.SkipWithError("no PDF written");
        benchmark::DoNotOptimize(answer);
    }
}

void BM_diagnosis_report_answer_10000_claims(benchmark::State& state) {
    Practice& p = practice();
    for (auto _ : state) {
        QString answer = p.agent->process_message("diagnosis report");
        if (p.agent->last_report_path().isEmpty()) state.SkipWithError("no PDF written");
        benchmark::DoNotOptimize(answer);
    }
}

// The same answer when the claims file changed since the last read (parsed afresh).
void BM_provider_report_answer_10000_claims_file_changed(benchmark::State& state) {
    Practice& p = practice();
    QByteArray file = QFile::encodeName(p.claims_file());
    for (auto _ : state) {
        state.PauseTiming();
        ::utime(file.constData(), nullptr);  // a new modification time: the store reads the file again
        state.ResumeTiming();
        QString answer = p.agent->process_message("charges by provider report");
        benchmark::DoNotOptimize(answer);
    }
}

}  // namespace

BENCHMARK(BM_routed_box_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_routed_pos_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_routed_modifier_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_routed_cpt_range_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_routed_general_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_routed_denial_answer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_provider_report_answer_10000_claims)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_diagnosis_report_answer_10000_claims)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_provider_report_answer_10000_claims_file_changed)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the reports paint text
    qputenv("HOME", home().path().toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
