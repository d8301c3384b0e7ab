// Fuzzes importing custom codes from a JSON list.
#include "store/database.h"
#include "fuzz_support.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    JsonParseResult parsed = parse_json(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (!parsed.ok) return 0;
    QString folder = fuzz_support::fresh_folder();
    Database db(folder);
    JsonArray codes = parsed.value.is_array() ? parsed.value.array() : parsed.value["codes"].array();
    try {
        db.import_custom_codes(codes);
    } catch (const std::invalid_argument&) {
        // a fee that is not a number stops the import; earlier codes stay
    }
    db.export_custom_codes();
    db.search_custom_codes(QStringLiteral("x"), QStringLiteral("cpt"));
    return 0;
}
