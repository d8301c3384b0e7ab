// Exporting 1,000 filled claims (two service lines each) into one 837P
// interchange, check included; the goal is under one second.
#include "claim_fixture.h"

#include "edi/claim_837.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

// Every claim carries the same filled form; only the record id, the name and the account number in
// box 26 differ.
static std::vector<Json> thousand_claims() {
    std::vector<Json> claims;
    JsonObject data = claim_fixture::filled_claim();
    data.set(claim_fixture::live("33a_npi"), QStringLiteral("1245319599"));
    data.set(claim_fixture::live("33_billing_provider_info_line3"), QStringLiteral("SPRINGFIELD IL 62704-1234"));
    for (int i = 0; i < 1000; ++i) {
        JsonObject claim;
        // The number is written in hexadecimal, padded with zeros to 12 places: 255 gives
        // record_0000000000ff.
        claim.set(QStringLiteral("id"), QStringLiteral("record_%1").arg(i, 12, 16, QLatin1Char('0')));
        claim.set(QStringLiteral("name"), QStringLiteral("Claim %1").arg(i));
        data.set(claim_fixture::live("26_patient_s_account_no"), QStringLiteral("ACCT-%1").arg(i));
        claim.set(QStringLiteral("data"), Json(data));
        claims.push_back(Json(std::move(claim)));
    }
    return claims;
}

static void BM_Export837_1000Claims(benchmark::State& state) {
    // Claims and settings are built ahead of the loop, so only the export itself is timed.
    std::vector<Json> claims = thousand_claims();
    EdiSettings settings;
    settings.submitter_name = QStringLiteral("Prairie Family Medicine");
    settings.submitter_id = QStringLiteral("PFM001");
    settings.receiver_name = QStringLiteral("Clearing House");
    settings.receiver_id = QStringLiteral("CLEAR01");
    settings.submitter_contact_phone = QStringLiteral("2175550100");
    settings.payers = {PayerEntry{QStringLiteral("PRAIRIE HEALTH PPO"), QStringLiteral("60054"), {}, {}, {}, {}}};
    for (auto _ : state) {
        claim_837::Export result = claim_837::write_interchange(claims, settings, 1);
        // A refused claim would make the export shorter and the figure look too good, so a run
        // that writes fewer than 1,000 is reported as an error.
        if (result.written_ids.size() != 1000) state.SkipWithError("claims were refused");
        benchmark::DoNotOptimize(result.content);
    }
}
// In milliseconds, the goal of one second reads as 1000.
BENCHMARK(BM_Export837_1000Claims)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of the arguments before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
