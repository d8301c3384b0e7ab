/*
 * Keeps the preferences in memory as the built-in defaults overlaid with settings.json. The
 * constructor fixes the file path and calls load(); set() and category() then change memory only,
 * until save() writes the whole map through write_file_atomically. A file that cannot be used is
 * set aside and reported, and the defaults stay in force.
 */
#include "platform/settings.h"

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/stored_file_notices.h"

#include <QDir>
#include <QFileInfo>

static const char SETTINGS_DEFAULTS_JSON[] =
#include "platform/settings_defaults.inc"
    ;

const JsonObject& Settings::built_in_defaults() {
    // Parsed on first use and then shared. The embedded text must be a JSON object.
    static const JsonObject defaults = parse_json(QByteArray(SETTINGS_DEFAULTS_JSON)).value.object();
    return defaults;
}

QString Settings::default_settings_dir() {
#ifdef Q_OS_WIN
    QByteArray appdata = qgetenv("APPDATA");
    if (appdata.isEmpty()) return QDir::current().absoluteFilePath(QStringLiteral("Quillet"));
    return QString::fromLocal8Bit(appdata) + QStringLiteral("/Quillet");
#else
    QByteArray home = qgetenv("HOME");
    QString home_dir = home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
    return home_dir + QStringLiteral("/.quillet");
#endif
}

Settings::Settings(const QString& settings_dir)
    : settings_dir_(settings_dir.isEmpty() ? default_settings_dir() : settings_dir) {
    // A failure is not reported here; save() tries the folder again and passes on the reason.
    QDir().mkpath(settings_dir_);
    settings_file_ = QDir(settings_dir_).filePath(QStringLiteral("settings.json"));
    load();
}

void Settings::load() {
    settings_ = built_in_defaults();  // Json containers are copy-on-write: the defaults never change
    // No file is the normal first start: the defaults stand and no notice is made.
    if (!QFileInfo::exists(settings_file_)) return;
    JsonParseResult parsed = read_json_file(settings_file_);
    // An empty `problem` means the file is usable. A file holding [1, 2] parses well but still
    // ends up with the second message.
    QString problem = !parsed.ok ? parsed.error
                      : !parsed.value.is_object() ? QStringLiteral("the file does not hold a JSON object")
                                                  : QString();
    if (!problem.isEmpty()) {
        console_line(QStringLiteral("Error loading settings: %1").arg(problem));
        // Renamed aside before the defaults are used, so that the next save cannot destroy it.
        set_aside_and_report(settings_file_, problem,
                             QStringLiteral("Practice data, field defaults and print offsets are at their defaults "
                                            "until the settings are entered again or the kept copy is restored."));
        return;
    }
    if (!parsed.repairs.isEmpty()) keep_original_and_report(settings_file_, parsed.repairs, QString());
    // Categories are merged key by key, so defaults missing from the file survive: {"a": {"x": 1,
    // "y": 2}} overlaid with {"a": {"x": 5}} gives x = 5, y = 2. The merge stops at that level; an
    // object stored under a key is replaced whole.
    for (const auto& entry : parsed.value.object()) {
        Json* current = settings_.find(entry.first);
        if (current && current->is_object() && entry.second.is_object()) {
            JsonObject& merged = current->object_mut();
            for (const auto& kv : entry.second.object()) merged.set(kv.first, kv.second);
        } else {
            // Categories without a default, or not an object on either side, are taken from the
            // file as they are.
            settings_.set(entry.first, entry.second);
        }
    }
}

bool Settings::has_category(const QString& category) const { return settings_.contains(category); }

Json Settings::get(const QString& category, const QString& key, const Json& fallback) const {
    const Json* cat = settings_.find(category);
    if (!cat) return fallback;
    if (key.isEmpty()) return *cat;
    if (!cat->is_object()) return fallback;
    const Json* value = cat->object().find(key);
    // The fallback covers missing keys only; a stored null is returned as null.
    return value ? *value : fallback;
}

void Settings::set(const QString& category, const QString& key, const Json& value) {
    Json& cat = settings_[category];
    // A category holding anything but an object is replaced by an empty one, and its old value is
    // lost.
    if (!cat.is_object()) cat = Json(JsonObject());
    cat.object_mut().set(key, value);
}

JsonObject& Settings::category(const QString& name) {
    Json& cat = settings_[name];
    if (!cat.is_object()) cat = Json(JsonObject());
    // The reference points into settings_, so it must not be kept across reset_to_defaults(),
    // which replaces the whole map.
    return cat.object_mut();
}

JsonObject Settings::get_field_settings(const QString& field_type) const {
    // A category found here is returned without adding defaults, because load() has already merged
    // them.
    if (const Json* cat = settings_.find(field_type)) return cat->object();
    if (const Json* def = built_in_defaults().find(field_type)) return def->object();
    return JsonObject();
}

std::optional<StoredFileNotice> Settings::set_aside_notice() const {
    std::optional<StoredFileNotice> last;
    // The notice list is shared by all stored files, hence the test on kind and path. With several
    // matches the last in the list wins.
    for (const StoredFileNotice& n : stored_file_notices::all())
        if (n.kind == StoredFileNotice::Kind::SetAside && n.file == settings_file_) last = n;
    return last;
}

bool Settings::save() {
    WriteResult written = write_file_atomically(settings_file_, write_json(Json(settings_), JsonAscii::Escape));
    if (!written) {
        last_error_ = written.error;
        console_line(QStringLiteral("Error saving settings: %1").arg(written.error));
        return false;
    }
    // Cleared on success, so last_error() describes the latest save only.
    last_error_.clear();
    return true;
}

void Settings::reset_to_defaults() {
    settings_ = built_in_defaults();
    // Overwrites the stored file at once; a failure shows only in last_error() and on the console.
    save();
}
