// Fuzzes loading the store's files: claims, patients, postings and custom codes
// holding arbitrary bytes, then the reads, queries and receivables over them.
#include "store/database.h"
#include "fuzz_support.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    QString folder = fuzz_support::fresh_folder();
    for (const char* name : {"claims.json", "patients.json", "postings.json", "custom_codes.json"})
        fuzz_support::write(QDir(folder).filePath(name), data, size);
    Database db(folder);
    std::vector<Json> patients = db.get_templates();
    std::vector<Json> claims = db.get_records();
    for (const Json& p : patients) db.get_record_count(p["id"].to_string());
    db.query_by_icd10(QStringLiteral("E11.9"), 6);
    db.query_by_cpt(QStringLiteral("99213"));
    db.query_recent_claims(30);
    db.query_by_patient_name(QStringLiteral("doe"));
    db.get_claim_statistics();
    db.get_all_postings(QStringLiteral("payment"), 90);
    try {
        db.get_ar_aging_data();
    } catch (const std::runtime_error&) {
        // a posting whose amount is not a number is reported to the caller
    }
    db.get_days_in_ar();
    db.search_custom_codes(QStringLiteral("a"));
    Json claim(JsonObject{{"templateId", "template_x"}, {"name", "fuzz"}});
    db.add_record(claim);
    return 0;
}
