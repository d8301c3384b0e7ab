// The practice's counters (the 837P interchange control number): kept with the
// practice, not per user, so every workstation and command takes its own value.
#include "store/database.h"

#include "store/row_store.h"

#include <QDir>

static QString counters_path(const QString& data_dir) { return QDir(data_dir).filePath(QStringLiteral("counters.json")); }

// Gives the stored counters without taking the write lock. A store problem comes back through
// `error` with an empty object; a counters file that holds something other than an object gives an
// empty result too.
JsonObject Database::practice_numbers(QString* error) {
    if (!store_problem_.isEmpty()) {
        if (error) *error = store_problem_;
        return JsonObject();
    }
    if (sql_) return sql_->numbers(error);
    const Json counters = _load_json(counters_path(data_dir), Json(JsonObject()));
    JsonObject out;
    if (!counters.is_object()) return out;
    // Members that are not integers are left out, so callers get only usable numbers.
    for (const auto& member : counters.object())
        if (member.second.is_int()) out.set(member.first, member.second);
    return out;
}

// Counters only go up here: with 120 stored, a wanted 100 changes nothing and a wanted 150 is
// written. Values below 1 or not integers are dropped first, and if none remain the call succeeds
// without taking the lock.
WriteResult Database::raise_practice_numbers(const JsonObject& next) {
    JsonObject wanted;
    for (const auto& member : next)
        if (member.second.is_int() && member.second.to_int() >= 1) wanted.set(member.first, member.second);
    if (wanted.empty()) return WriteResult{true, QString()};
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    if (sql_) return remember(sql_->raise_numbers(wanted));
    const QString path = counters_path(data_dir);
    // Read only once the lock is held, so the comparison and the write below work on the same
    // state.
    Json counters = _load_json(path, Json(JsonObject()));
    if (!counters.is_object()) counters = Json(JsonObject());
    bool raised = false;
    for (const auto& member : wanted) {
        const Json& stored = counters[member.first];
        if (stored.is_int() && stored.to_int() >= member.second.to_int()) continue;
        counters.set(member.first, member.second);
        raised = true;
    }
    if (!raised) return WriteResult{true, QString()};
    return remember(_save_json(path, counters));
}

// Hands out the current number and stores its successor under one lock, so two callers cannot take
// the same value.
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
    const QString path = counters_path(data_dir);
    Json counters = _load_json(path, Json(JsonObject()));
    if (!counters.is_object()) counters = Json(JsonObject());
    const Json& stored = counters[key];
    const qint64 number = stored.is_null() ? start : stored.to_int(start);
    // The range check covers `start` as well as stored values: with `largest` 999, both 0 and 1000
    // become 1.
    const qint64 taken = number < 1 || number > largest ? 1 : number;
    counters.set(key, Json(following_number(taken, largest)));
    WriteResult written = _save_json(path, counters);
    remember(written);
    // Without a stored successor the next call would give this number again, so none is handed
    // out.
    if (!written) return std::nullopt;
    return taken;
}
