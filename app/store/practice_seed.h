#pragma once
// Synthetic practices for demos and benchmarks: patients and claims with
// realistic values in every box of the form, deterministic for a given seed.
#include "platform/atomic_file.h"

#include <QDateTime>
#include <QString>

struct SeedOptions {
    int patients = 20;
    int claims_per_patient = 3;
    quint32 seed = 1;
    bool postings = false;     // also write payments, adjustments, denials and collections
    double template_share = 0.05;  // share of claims saved as templates
};

struct SeedResult {
    WriteResult written;
    int patients = 0;
    int claims = 0;
    int postings = 0;
};

// Writes patients.json, claims.json (and postings.json) into the data folder,
// replacing what is there. Each file is written once, atomically. The dates
// (created, services, postings) lie before `now`.
SeedResult seed_practice(const QString& data_dir, const SeedOptions& options,
                         const QDateTime& now = QDateTime::currentDateTime());
