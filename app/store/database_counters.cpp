// The practice's counters (the 837P interchange control number): kept with the
// practice, not per user, so every workstation and command takes its own value.
#include "store/database.h"

#include "store/row_store.h"

#include <QDir>

std::optional<qint64> Database::take_practice_number(const QString& key, qint64 start, qint64 largest) {
    WriteScope scope(*this);
    if (!scope) {
        remember(scope.result());
        return std::nullopt;
    }
    if (sql_) {
        QString error;
        std::optional<qint64> taken = sql_->take_number(key, start, largest, &error);
        remember(taken ? WriteResult{true, QString()}
                       : WriteResult{false, QStringLiteral("the practice's %1 could not be stored: %2").arg(key, error)});
        return taken;
    }
    const QString path = QDir(data_dir).filePath(QStringLiteral("counters.json"));
    Json counters = _load_json(path, Json(JsonObject()));
    if (!counters.is_object()) counters = Json(JsonObject());
    const Json& stored = counters[key];
    const qint64 number = stored.is_null() ? start : stored.to_int(start);
    const qint64 taken = number < 1 || number > largest ? 1 : number;
    counters.set(key, Json(following_number(taken, largest)));
    WriteResult written = _save_json(path, counters);
    remember(written);
    if (!written) return std::nullopt;
    return taken;
}
