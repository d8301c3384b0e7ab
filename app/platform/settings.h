#pragma once
// The user's preferences: one two-level map (category, key) kept in settings.json.
#include "platform/stored_file_notices.h"
#include "util/json.h"

#include <optional>

class Settings {
public:
    // Folder absent: the per-user settings folder.
    explicit Settings(const QString& settings_dir = QString());

    static QString default_settings_dir();
    static const JsonObject& built_in_defaults();

    // Whole category map when key is empty; `fallback` when the category or key is missing.
    Json get(const QString& category, const QString& key = QString(), const Json& fallback = Json()) const;
    bool has_category(const QString& category) const;
    void set(const QString& category, const QString& key, const Json& value);
    // The live category map for a field type, else the built-in default map, else empty.
    JsonObject get_field_settings(const QString& field_type) const;
    // Live access to a category map (created empty when missing).
    JsonObject& category(const QString& category);

    bool save();
    void reset_to_defaults();

    const JsonObject& all() const { return settings_; }
    QString file_path() const { return settings_file_; }
    QString last_error() const { return last_error_; }
    // Present when settings.json could not be read at start and was renamed aside.
    std::optional<StoredFileNotice> set_aside_notice() const;

private:
    void load();

    QString settings_dir_;
    QString settings_file_;
    JsonObject settings_;
    QString last_error_;
};
