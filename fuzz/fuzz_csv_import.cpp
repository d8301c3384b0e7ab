// Fuzzes reading custom codes from CSV text and importing them into a store.
#include "util/csv_reader.h"
#include "store/database.h"
#include "ui_logic/form_setup_rules.h"
#include "fuzz_support.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    CsvTable table = parse_csv(bytes);
    if (table.ok) {
        for (const QStringList& row : table.rows)
            for (const QString& cell : row)
                if (cell.isNull() && !cell.isEmpty()) __builtin_trap();
    }
    CodeFileRead read = code_records_from_csv(bytes, QStringLiteral("CPT"));
    if (!read.ok) return 0;
    Database db(fuzz_support::fresh_folder());
    try {
        db.import_custom_codes(read.records);
    } catch (const std::invalid_argument&) {
        // a fee that is not a number stops the import; earlier codes stay
    }
    return 0;
}
