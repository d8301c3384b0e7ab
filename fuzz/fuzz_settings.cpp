// Fuzzes loading settings.json and reading every category back.
#include "platform/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    QString folder = fuzz_support::fresh_folder();
    fuzz_support::write(QDir(folder).filePath("settings.json"), data, size);
    Settings settings(folder);
    for (const auto& category : settings.all()) {
        settings.get_field_settings(category.first);
        settings.get(category.first, QStringLiteral("font_size"), Json(12));
    }
    settings.set(QStringLiteral("print"), QStringLiteral("date_padding"), Json(3));
    settings.save();
    Settings again(folder);
    if (again.all() != settings.all()) __builtin_trap();  // what is saved must read back the same
    return 0;
}
