// Importing a 1,000-claim 835 into a practice of 20,000 and of 200,000 claims,
// the whole `tessaly-cli import-835` process (read the store, index and match,
// store the postings), beside Python reading the same claims.json. The goal:
// the import costs no more than the Python read at either size.
//
// The practices are seeded into temporary folders on first use (200,000 claims
// are about 2.6 GB); TESSALY_REMIT_BENCH_DIR keeps them between runs.
#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "edi/claim_837.h"
#include "edi/x12.h"
#include "store/database.h"
#include "store/practice_seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>

namespace {

// What the two benchmarks share for one size: the seeded data folder, the 835 written beside it,
// and how many claims that 835 really pays, which can be below 1,000.
struct Practice {
    QString folder;
    QString remittance;  // the 835 file
    int claims_in_remittance = 0;
};

QString base_folder() {
    // Being static, the folder lasts until the program exits and is then removed with everything
    // seeded in it.
    static QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("TESSALY_REMIT_BENCH_DIR");
    return kept.isEmpty() ? temporary.path() : kept;
}

// An 835 paying 60% of each of the first 1,000 claims, the rest written off as CO-45.
QByteArray remittance_for(const std::vector<Json>& claims, int* count) {
    QStringList body;
    Money deposit;
    int n = 0;
    for (const Json& claim : claims) {
        if (ClaimView(claim).is_template() || n == 1000) continue;
        const claim_837::ClaimIdentity identity = claim_837::claim_identity(claim);
        // A claim without a total is neither paid nor counted, so the 1,000 are the first claims
        // that have one.
        if (!identity.total) continue;
        const Money billed = *identity.total;
        // Whole cents, rounded down: 12345 billed gives 7407 paid, and the CAS segment takes the
        // remaining 4938, so paid plus adjustment equals billed for every claim.
        const Money paid = Money::from_cents(billed.cents() * 6 / 10);
        // The first service line's date; where it cannot be read, the DTM segment falls back to 2
        // January 2026.
        const QString date = claim_keys::value(ClaimView(claim).data().object(), QStringLiteral("_24_1_a_dos_from"));
        body << QStringLiteral("CLP*%1*1*%2*%3*0**12*B%4").arg(identity.control, x12::amount(billed), x12::amount(paid)).arg(n)
             << QStringLiteral("CAS*CO*45*%1").arg(x12::amount(billed - paid))
             << QStringLiteral("NM1*QC*1*%1*%2").arg(identity.patient_last, identity.patient_first)
             << QStringLiteral("DTM*232*%1").arg(x12::date8(x12::read_form_date(date).value_or(QDate(2026, 1, 2))));
        deposit += paid;
        ++n;
    }
    *count = n;
    // Each prepend goes in front of the last, so the finished order is BPR, TRN, N1, LX and then
    // the claims. BPR needs the deposit summed over the whole loop.
    body.prepend(QStringLiteral("LX*1"));
    body.prepend(QStringLiteral("N1*PR*BENCH PAYER"));
    body.prepend(QStringLiteral("TRN*1*BENCH%1*1512345678").arg(claims.size()));
    body.prepend(QStringLiteral("BPR*I*%1*C*ACH*CCP*01*999999999*DA*123456*1512345678**01*999988880*DA*98765*20260315")
                     .arg(x12::amount(deposit)));
    // ISA elements have fixed widths, so the padding spaces must stay. The control numbers
    // 000000077, 77 and 0001 have to match those in IEA, GE and SE.
    QStringList out = {QStringLiteral("ISA*00*          *00*          *ZZ*PAYER          *ZZ*PFM001         *260315*1200*^*00501*000000077*0*T*:"),
                       QStringLiteral("GS*HP*PAYER*PFM001*20260315*1200*77*X*005010X221A1"), QStringLiteral("ST*835*0001")};
    // The SE count includes ST and SE themselves, hence the 2: 1,000 claims of four segments plus
    // the four prepended make 4004, written as 4006.
    out << body << QStringLiteral("SE*%1*0001").arg(body.size() + 2) << QStringLiteral("GE*1*77") << QStringLiteral("IEA*1*000000077");
    return (out.join(QLatin1Char('~')) + QLatin1Char('~')).toLatin1();
}

const Practice& practice(int claims) {
    // Both benchmarks ask for the same sizes, so each is prepared once per run. Map entries do not
    // move, which keeps the returned references valid as other sizes are added.
    static std::map<int, Practice> practices;
    auto found = practices.find(claims);
    if (found != practices.end()) return found->second;
    Practice p;
    p.folder = QDir(base_folder()).filePath(QStringLiteral("practice_%1").arg(claims));
    p.remittance = p.folder + QStringLiteral(".835");
    // Only the seeding is skipped for a kept folder; the 835 below is rewritten in each run, which
    // also fills in the claim count.
    if (!QFileInfo::exists(QDir(p.folder).filePath(QStringLiteral("claims.json")))) {
        SeedOptions options;
        options.patients = claims / 20;
        options.claims_per_patient = 20;
        options.seed = 7;
        if (!seed_practice(p.folder, options).written.ok) std::cerr << "seeding failed\n";
    }
    {
        // The scope closes the store and flushes the 835 to disk before another process reads
        // them.
        Database db(p.folder);
        QFile out(p.remittance);
        out.open(QIODevice::WriteOnly);
        out.write(remittance_for(db.get_records(), &p.claims_in_remittance));
    }
    return practices.emplace(claims, p).first->second;
}

// Seconds of one whole process.
double run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    // Read before the output is decoded, so the figure covers launch to exit only.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
    return seconds;
}

void BM_import_835_1000_claims(benchmark::State& state) {
    const Practice& p = practice(int(state.range(0)));
    const QString cli = QStringLiteral(TESSALY_BUILD_DIR "/tessaly-cli");
    for (auto _ : state) {
        // Each import must start without the postings of the previous iteration, or it would not
        // repeat the same work.
        QFile::remove(QDir(p.folder).filePath(QStringLiteral("postings.json")));
        QString output;
        state.SetIterationTime(run(cli, {QStringLiteral("import-835"), QStringLiteral("--data"), p.folder, p.remittance}, &output));
        // Success is recognised by this text in the command's output, so the two must change
        // together.
        if (!output.contains(QStringLiteral("postings stored"))) state.SkipWithError("the import failed");
    }
    QFile::remove(QDir(p.folder).filePath(QStringLiteral("postings.json")));
    state.counters["claims_in_835"] = p.claims_in_remittance;
}
// The work happens in a child process, so the reported time is the one handed to SetIterationTime.
BENCHMARK(BM_import_835_1000_claims)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_anchor_python_reads_claims_json(benchmark::State& state) {
    const Practice& p = practice(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(run(QStringLiteral("python3"),
                                   {QStringLiteral("-c"), QStringLiteral("import json,sys; json.load(open(sys.argv[1]))"),
                                    QDir(p.folder).filePath(QStringLiteral("claims.json"))}));
}
// Keep these sizes equal to the import's, since the figures are compared size by size.
BENCHMARK(BM_anchor_python_reads_claims_json)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
