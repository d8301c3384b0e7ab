// Fuzzes reading a backup or export file and merging it into a store.
#include "store/backup.h"
#include "store/database.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::ensure_application();
    QString folder = fuzz_support::fresh_folder();
    QString file = QDir(folder).filePath("import.json");
    fuzz_support::write(file, data, size);
    Database db(QDir(folder).filePath("store"));
    ImportContent content = read_import_file(file);
    if (!content.ok) {
        if (!db.get_records().empty() || !db.get_templates().empty()) __builtin_trap();  // nothing may change
        return 0;
    }
    merge_import(db, content);
    merge_import(db, content);  // a second import adds nothing new
    db.get_records();
    return 0;
}
