#include "store/backup.h"

#include "store/database.h"
#include "util/values.h"

#include <QDate>
#include <QDir>
#include <QSet>

QString default_backup_file_name(const QDate& date) {
    return QStringLiteral("BACKUP FILES - %1.json").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

QString default_backup_folder() {
    QDir home = QDir::home();
    QString documents = home.filePath(QStringLiteral("Documents"));
    return QDir(documents).exists() ? documents : home.absolutePath();
}

static StoreFileResult write_store_file(Database& db, const QString& path, bool with_date) {
    // The lists as the store holds them: a change whose write failed is still in
    // memory only, and the backup is where it must not be lost.
    StoreFileResult result;
    const JsonArray& templates = db.templates;
    const JsonArray& records = db.records;
    JsonObject content;
    if (with_date) content.set(QStringLiteral("backup_date"), iso_now());
    content.set(QStringLiteral("templates"), Json(templates));
    content.set(QStringLiteral("records"), Json(records));
    result.template_count = int(templates.size());
    result.record_count = int(records.size());
    result.write = write_file_atomically(path, write_json(Json(content), JsonAscii::Escape));
    return result;
}

StoreFileResult write_backup_file(Database& db, const QString& path) { return write_store_file(db, path, true); }
StoreFileResult write_export_file(Database& db, const QString& path) { return write_store_file(db, path, false); }

// Checks one list of the import file; fills `out` or says what is wrong.
static QString check_object_list(const Json& file, const QString& key, JsonArray& out) {
    if (!file.contains(key)) return QString();
    const Json& list = file[key];
    if (!list.is_array()) return QStringLiteral("'%1' is not a list").arg(key);
    int position = 0;
    for (const Json& item : list.array()) {
        ++position;
        if (!item.is_object()) return QStringLiteral("item %1 of '%2' is not an object").arg(position).arg(key);
        const Json& id = item["id"];
        if (!id.is_string() || id.to_string().isEmpty())
            return QStringLiteral("item %1 of '%2' has no text 'id'").arg(position).arg(key);
    }
    out = list.array();
    return QString();
}

ImportContent read_import_file(const QString& path) {
    ImportContent content;
    JsonParseResult parsed = read_json_file(path);
    if (!parsed.ok) {
        content.error = parsed.error;
        return content;
    }
    if (!parsed.value.is_object()) {
        content.error = QStringLiteral("the file does not hold a JSON object");
        return content;
    }
    content.error = check_object_list(parsed.value, QStringLiteral("templates"), content.templates);
    if (content.error.isEmpty()) content.error = check_object_list(parsed.value, QStringLiteral("records"), content.records);
    content.ok = content.error.isEmpty();
    if (!content.ok) content.templates.clear(), content.records.clear();
    return content;
}

// Appends the items whose id is not yet among `list` (nor added earlier); returns how many.
static int append_new(JsonArray& list, const JsonArray& incoming) {
    QSet<QString> known;
    for (const Json& item : list) known.insert(item["id"].to_string());
    int added = 0;
    for (const Json& item : incoming) {
        QString id = item["id"].to_string();
        if (known.contains(id)) continue;
        known.insert(id);
        list.push_back(item);
        ++added;
    }
    return added;
}

ImportResult merge_import(Database& db, const ImportContent& content) {
    ImportResult result;
    if (!content.ok) {
        result.error = content.error;
        return result;
    }
    // Merged into the lists the store holds, which are then written whole.
    const JsonArray old_templates = db.templates;
    const JsonArray old_records = db.records;

    JsonArray merged_templates = old_templates;
    JsonArray merged_records = old_records;
    result.imported_count = append_new(merged_templates, content.templates) + append_new(merged_records, content.records);

    WriteResult patients_written = db._save_json(db.templates_file, Json(merged_templates));
    if (!patients_written) {
        result.error = QStringLiteral("could not write %1: %2").arg(db.templates_file, patients_written.error);
        result.imported_count = 0;
        return result;
    }
    WriteResult claims_written = db._save_json(db.records_file, Json(merged_records));
    if (!claims_written) {
        // Put the patients file back so the store on disk stays as it was.
        db._save_json(db.templates_file, Json(old_templates));
        result.error = QStringLiteral("could not write %1: %2").arg(db.records_file, claims_written.error);
        result.imported_count = 0;
        return result;
    }
    db.templates = std::move(merged_templates);
    db.records = std::move(merged_records);
    result.ok = true;
    return result;
}
