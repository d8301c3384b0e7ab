// Fuzzes the assistant with arbitrary messages over a small fixture practice.
#include "assistant/agent.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "platform/settings.h"
#include "fuzz_support.h"

#include <exception>

// The static locals are built on the first input and kept, so later inputs meet the conversation
// and data that earlier ones left in the same agent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    static QString root = fuzz_support::scratch().filePath("practice");
    // Runs once, before the store below is built over the same data_local folder. The initialisers
    // depend on this order: a store built first would be set up before the six patients and their
    // claims were written.
    static bool seeded = [] {
        SeedOptions options;
        options.patients = 6;
        options.claims_per_patient = 3;
        options.postings = true;
        qputenv("HOME", fuzz_support::scratch().path().toUtf8());
        return seed_practice(QDir(root).filePath("data_local"), options).written.ok;
    }();
    (void)seeded;
    static Database db(QDir(root).filePath("data_local"));
    static Settings settings(QDir(root).filePath("settings"));
    static CMS1500Agent agent(&db, &settings, QDir(root).filePath("data"));
    QString message = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    try {
        agent.process_message(message);
    } catch (const std::exception&) {
        // a handler's failure reaches the side panel, which shows it
    }
    return 0;
}
