/*
 * Writes the whole store to one JSON file and merges such a file back in. Both writers share one
 * routine that streams the patient and claim lists piece by piece into an atomic file write,
 * reporting progress as items go out. Import runs in two stages: the file is first read and
 * checked into an ImportContent without touching the store, then the merge adds unknown ids to
 * copies of the lists, saves both store files and only then replaces the lists in memory. The
 * remaining functions turn the results into sentences for the user.
 */
#include "store/backup.h"

#include "store/database.h"
#include "util/values.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>

// The year-month-day order makes the names sort by date. An invalid date formats as empty text,
// giving "BACKUP FILES - .json".
QString default_backup_file_name(const QDate& date) {
    return QStringLiteral("BACKUP FILES - %1.json").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

// The existence test is for a directory, so a plain file called Documents also leads to the home
// folder.
QString default_backup_folder() {
    QDir home = QDir::home();
    QString documents = home.filePath(QStringLiteral("Documents"));
    return QDir(documents).exists() ? documents : home.absolutePath();
}

namespace {
// Tells `progress` about every hundredth of `total` steps and the last one.
class ProgressSteps {
public:
    // The stride rounds up, which keeps the calls to about a hundred: 250 steps give (250 + 99) /
    // 100 = 3, so reports come at 3, 6, ... 249 and finally 250. Below 101 steps it is 1. The
    // lower bound of 1 keeps an empty store from making the stride, a divisor in step(), zero.
    ProgressSteps(const StoreFileProgress& progress, int total)
        : progress_(progress), total_(total), stride_(std::max(1, (total + 99) / 100)) {}
    void start() { if (progress_) progress_(0, total_); }
    void step() {
        ++done_;
        if (progress_ && (done_ == total_ || done_ % stride_ == 0)) progress_(done_, total_);
    }

private:
    // Held by reference, so the callback must outlive this object. An empty callback is allowed
    // and simply reports nothing.
    const StoreFileProgress& progress_;
    int total_;
    int stride_;
    int done_ = 0;
};
}  // namespace

// The text write_json makes of a member holding a list, one item at a time:
// `"key": [` and each item on its own line at depth 2, as in an object at depth 0.
static bool write_list_member(const char* key, const JsonArray& items, const ByteSink& sink, ProgressSteps& steps) {
    // The key goes in unescaped, so it must be plain text without quotes or backslashes.
    QByteArray head = QByteArray("\n  \"") + key + "\": ";
    // An empty list is written as [] on the key's own line, with no steps to count.
    if (items.empty()) return sink(head.constData(), size_t(head.size())) && sink("[]", 2);
    head += '[';
    if (!sink(head.constData(), size_t(head.size()))) return false;
    bool first = true;
    for (const Json& item : items) {
        // The comma belongs to the separator before an item, so none trails after the last one.
        // The lengths passed below, 5 and 6, count the line break, four blanks and the optional
        // comma, and must change along with these strings.
        const char* separator = first ? "\n    " : ",\n    ";
        if (!sink(separator, first ? 5 : 6)) return false;
        first = false;
        if (!write_json_to(item, JsonAscii::Escape, true, sink, 2)) return false;
        steps.step();
    }
    return sink("\n  ]", 4);
}

// The counts are set before the write starts, so they are filled in even when it fails; only
// result.write tells whether the file was made.
static StoreFileResult write_store_file(Database& db, const QString& path, bool with_date, const StoreFileProgress& progress) {
    // The lists as the store holds them: a change whose write failed is still in
    // memory only, and the backup is where it must not be lost.
    StoreFileResult result;
    // Must come before the lists are read, or the counts and the file could be taken from a store
    // still being loaded.
    db.wait_until_loaded();
    const JsonArray& templates = db.templates;
    const JsonArray& records = db.records;
    result.template_count = int(templates.size());
    result.record_count = int(records.size());
    ProgressSteps steps(progress, result.template_count + result.record_count);
    steps.start();
    // Written piece by piece so the progress can follow; the bytes are those of
    // write_json of {backup_date, templates, records}.
    QByteArray opening = "{";
    if (with_date) opening += "\n  \"backup_date\": " + write_json(Json(iso_now()), JsonAscii::Escape) + ',';
    // The chain of && stops at the first piece the sink refuses and hands that false back to the
    // atomic writer. The comma between the two lists is written here because write_list_member
    // adds none.
    result.write = write_file_atomically(path, [&](const ByteSink& sink) {
        return sink(opening.constData(), size_t(opening.size())) && write_list_member("templates", templates, sink, steps) &&
               sink(",", 1) && write_list_member("records", records, sink, steps) && sink("\n}", 2);
    });
    return result;
}

StoreFileResult write_backup_file(Database& db, const QString& path, const StoreFileProgress& progress) {
    return write_store_file(db, path, true, progress);
}
StoreFileResult write_export_file(Database& db, const QString& path, const StoreFileProgress& progress) {
    return write_store_file(db, path, false, progress);
}

// The members an imported object may carry and the kind of value each must hold
// (when present); an object that breaks one would show wrongly or not at all.
struct MemberRule { const char* key; Json::Type type; const char* kind; };
static const MemberRule PATIENT_RULES[] = {
    {"name", Json::Type::String, "text"},
    {"pdfPath", Json::Type::String, "text"},
    {"fields", Json::Type::Array, "a list"},
    {"createdAt", Json::Type::String, "text"},
    {"updatedAt", Json::Type::String, "text"},
};
// Either spelling of the template link is accepted and neither is required; a rule only limits the
// type of a member that is there.
static const MemberRule CLAIM_RULES[] = {
    {"name", Json::Type::String, "text"},
    {"templateId", Json::Type::String, "text"},
    {"template_id", Json::Type::String, "text"},
    {"data", Json::Type::Object, "a set of form values"},
    {"createdAt", Json::Type::String, "text"},
    {"updatedAt", Json::Type::String, "text"},
};

// The singular gets a plain "s" in one message, so it has to be a word whose plural is formed that
// way.
struct ListKind {
    const char* key;       // in the file
    const char* singular;  // in messages
    const MemberRule* rules;
    size_t rule_count;
};

// Checks one list of the import file; fills `out` or says what is wrong, in the user's words.
static QString check_object_list(const Json& file, const ListKind& kind, JsonArray& out) {
    const QString key = QString::fromLatin1(kind.key);
    const QString what = QString::fromLatin1(kind.singular);
    if (!file.contains(key)) return QString();
    const Json& list = file[key];
    if (!list.is_array()) return QStringLiteral("the %1s in the file (\"%2\") are not a list").arg(what, key);
    // Counted from 1 for the messages: the third bad entry is reported as "patient 3".
    int position = 0;
    for (const Json& item : list.array()) {
        ++position;
        if (!item.is_object()) return QStringLiteral("%1 %2 in the file is not a %1 object").arg(what).arg(position);
        const Json& id = item["id"];
        if (!id.is_string() || id.to_string().isEmpty())
            return QStringLiteral("%1 %2 in the file has no text \"id\"").arg(what).arg(position);
        for (size_t r = 0; r < kind.rule_count; ++r) {
            const MemberRule& rule = kind.rules[r];
            // Null counts as absent. Members without a rule are not looked at and are imported as
            // they stand.
            const Json* value = item.object().find(QString::fromLatin1(rule.key));
            if (value && !value->is_null() && value->type() != rule.type)
                return QStringLiteral("%1 %2 in the file (id %3) has a \"%4\" that is not %5")
                    .arg(what).arg(position).arg(id.to_string(), QString::fromLatin1(rule.key), QString::fromLatin1(rule.kind));
        }
    }
    out = list.array();
    return QString();
}

// std::size takes the count from the table itself, so a rule added there is applied without
// another edit.
static const ListKind PATIENT_LIST{"templates", "patient", PATIENT_RULES, std::size(PATIENT_RULES)};
static const ListKind CLAIM_LIST{"records", "claim", CLAIM_RULES, std::size(CLAIM_RULES)};

ImportContent read_import_file(const QString& path) {
    ImportContent content;
    JsonParseResult parsed = read_json_file(path);
    if (!parsed.ok) {
        content.error = QStringLiteral("the file is not a readable backup or export (%1)").arg(parsed.error);
        return content;
    }
    content.repairs = parsed.repairs;
    if (!parsed.value.is_object() ||
        (!parsed.value.contains(QStringLiteral("templates")) && !parsed.value.contains(QStringLiteral("records")))) {
        content.error = QStringLiteral("the file holds neither patients nor claims (no \"templates\" or \"records\" "
                                       "list); it is not a backup or export of this program");
        return content;
    }
    // The claims are checked only if the patients passed, so the user sees the first problem
    // found.
    content.error = check_object_list(parsed.value, PATIENT_LIST, content.templates);
    if (content.error.isEmpty()) content.error = check_object_list(parsed.value, CLAIM_LIST, content.records);
    content.ok = content.error.isEmpty();
    // The patients may already be filled in when a claim fails; clearing both keeps a refused file
    // from leaving half its content behind.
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

// Does not itself ask about set-aside files; import_refusal_for_set_aside answers that and has to
// be consulted beforehand.
ImportResult merge_import(Database& db, const ImportContent& content, const StoreFileProgress& progress) {
    ImportResult result;
    if (!content.ok) {
        result.error = content.error;
        return result;
    }
    // Merged into the lists the store holds, which are then written whole.
    ProgressSteps steps(progress, 3);
    steps.start();
    db.wait_until_loaded();
    const JsonArray old_templates = db.templates;
    const JsonArray old_records = db.records;

    // The merge works on copies, so every early return below leaves the lists in memory untouched.
    JsonArray merged_templates = old_templates;
    JsonArray merged_records = old_records;
    result.patients_added = append_new(merged_templates, content.templates);
    result.claims_added = append_new(merged_records, content.records);
    // Covers stored ids and repeats within the file: three incoming patients, one already stored
    // and two sharing a new id, give 1 added and 2 skipped.
    result.patients_skipped = int(content.templates.size()) - result.patients_added;
    result.claims_skipped = int(content.records.size()) - result.claims_added;
    result.imported_count = result.patients_added + result.claims_added;
    steps.step();
    if (result.imported_count == 0) {
        result.ok = true;  // nothing new: both files stay as they are
        // Counts the two writes that are not needed, so the progress still ends at 3 of 3.
        steps.step(), steps.step();
        return result;
    }

    WriteResult patients_written = db._save_json(db.templates_file, Json(merged_templates));
    if (!patients_written) {
        result.error = QStringLiteral("could not write %1: %2").arg(db.templates_file, patients_written.error);
        // Starts from a fresh result so the added and skipped counts return to zero, since nothing
        // was imported.
        result = ImportResult{false, result.error};
        return result;
    }
    steps.step();
    WriteResult claims_written = db._save_json(db.records_file, Json(merged_records));
    if (!claims_written) {
        // Put the patients file back so the store on disk stays as it was.
        WriteResult restored = db._save_json(db.templates_file, Json(old_templates));
        QString error = QStringLiteral("could not write %1: %2").arg(db.records_file, claims_written.error);
        if (!restored)
            error += QStringLiteral("; the patients file could not be put back either (%1), so it holds the imported "
                                    "patients without their claims").arg(restored.error);
        result = ImportResult{false, error};
        return result;
    }
    // Memory follows only after both files are written. The saves above were given copies of the
    // merged lists, so these are still whole and can be moved.
    db.templates = std::move(merged_templates);
    db.records = std::move(merged_records);
    steps.step();
    result.ok = true;
    return result;
}

// "1 patient", "2 claims".
static QString count_of(int n, const char* singular) {
    // Only exactly 1 is singular, so zero reads "0 claims".
    return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromLatin1(singular)).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// Words the success text without looking at result.write, so the caller must have checked it.
QString backup_summary_text(const StoreFileResult& result, const QString& path) {
    QFileInfo info(path);
    return QStringLiteral("Database backup saved successfully!\n\nFile: %1\nLocation: %2\n\nItems backed up:\n  • %3\n  • %4")
        .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()), count_of(result.template_count, "patient"),
             count_of(result.record_count, "claim"));
}

QString backup_one_line_summary(const StoreFileResult& result, const QString& path) {
    return QStringLiteral("Backed up %1 and %2 to %3")
        .arg(count_of(result.template_count, "patient"), count_of(result.record_count, "claim"), path);
}

QString import_summary_text(const ImportResult& result) {
    QString text = QStringLiteral("Imported %1 and %2.")
                       .arg(count_of(result.patients_added, "patient"), count_of(result.claims_added, "claim"));
    // The sentence appears when either count is above zero and then names both, so one of them may
    // read 0.
    if (result.patients_skipped > 0 || result.claims_skipped > 0)
        text += QStringLiteral(" Skipped %1 and %2 already in the records.")
                    .arg(count_of(result.patients_skipped, "patient"), count_of(result.claims_skipped, "claim"));
    return text;
}

QString import_summary_text(const ImportResult& result, const ImportContent& content) {
    QString summary = import_summary_text(result);
    if (!content.repairs.isEmpty()) summary += QStringLiteral(" (The file was read with repairs: %1.)").arg(content.repairs);
    return summary;
}

// An empty text means the import may go ahead.
QString import_refusal_for_set_aside(const std::vector<StoredFileNotice>& set_aside) {
    if (set_aside.empty()) return QString();
    QStringList lines;
    for (const StoredFileNotice& notice : set_aside) lines << notice.message_text();
    lines << QStringLiteral("Import stopped, nothing imported: restore or repair the files above first");
    return lines.join(QLatin1Char('\n'));
}
