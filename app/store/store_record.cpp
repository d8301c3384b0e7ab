#include "store/store_record.h"

#include "util/json.h"

#include <QDir>
#include <QFileInfo>

QString store_record_path(const QString& data_dir) { return QDir(data_dir).filePath(QStringLiteral("store.json")); }

QString engine_display_name(StoreRecord::Engine engine) {
    return engine == StoreRecord::Engine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("JSON files");
}

bool read_store_record(const QString& data_dir, StoreRecord* record, QString* error) {
    *record = StoreRecord();
    const QString path = store_record_path(data_dir);
    if (!QFileInfo::exists(path)) return true;
    JsonParseResult parsed = read_json_file(path);
    if (!parsed.ok || !parsed.value.is_object()) {
        *error = QStringLiteral("the store record %1 cannot be read (%2)")
                     .arg(QDir::toNativeSeparators(path), parsed.ok ? QStringLiteral("it holds no object") : parsed.error);
        return false;
    }
    const QString engine = parsed.value[QStringLiteral("engine")].to_string();
    if (engine == QLatin1String("sqlite")) record->engine = StoreRecord::Engine::Sqlite;
    else if (engine == QLatin1String("json")) record->engine = StoreRecord::Engine::JsonFiles;
    else {
        *error = QStringLiteral("the store record %1 names the engine \"%2\", which this program does not know")
                     .arg(QDir::toNativeSeparators(path), engine);
        return false;
    }
    return true;
}

WriteResult write_store_record(const QString& data_dir, const StoreRecord& record) {
    JsonObject object;
    object.set(QStringLiteral("engine"), record.engine == StoreRecord::Engine::Sqlite ? QStringLiteral("sqlite") : QStringLiteral("json"));
    return write_file_atomically(store_record_path(data_dir), write_json(Json(object)));
}
