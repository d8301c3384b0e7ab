/*
 * Writes the practice's lists to a JSON file and merges such a file back into the store. Writing
 * copies the lists under the database's write lock, releases it, then streams the copies to disk.
 * Importing has two stages: read_import_file parses and checks a file without touching the
 * database, and merge_import takes that checked content and adds the items whose ids are new, so
 * stored items win over incoming ones. The merge holds the write lock until it returns, and
 * changes the lists in memory after the commit has succeeded. The remaining functions suggest a
 * name and folder for the file and turn the result structs into messages.
 */
#include "store/backup.h"

#include "store/database.h"
#include "billing/posting_rules.h"
#include "util/values.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>

// The year-first date makes the names sort by day: 5 March 2024 gives "BACKUP FILES -
// 2024-03-05.json". Two backups of one day get the same name.
QString default_backup_file_name(const QDate& date) {
    return QStringLiteral("BACKUP FILES - %1.json").arg(date.toString(QStringLiteral("yyyy-MM-dd")));
}

// Nothing is created here; without a Documents folder in the home folder the home folder itself is
// suggested.
QString default_backup_folder() {
    QDir home = QDir::home();
    QString documents = home.filePath(QStringLiteral("Documents"));
    return QDir(documents).exists() ? documents : home.absolutePath();
}

namespace {
// Tells `progress` about every hundredth of `total` steps and the last one.
class ProgressSteps {
public:
    // The stride is rounded up, so 250 steps give (250 + 99) / 100 = 3: reports come at 3, 6, ...
    // 249 and then at 250. The minimum of 1 keeps step() from dividing by zero when the total is
    // 0. The callback is held by reference and must outlive this object.
    ProgressSteps(const StoreFileProgress& progress, int total)
        : progress_(progress), total_(total), stride_(std::max(1, (total + 99) / 100)) {}
    // Reports 0 of the total before the first item, so a listener learns the total even when there
    // is nothing to step through.
    void start() { if (progress_) progress_(0, total_); }
    void step() {
        ++done_;
        if (progress_ && (done_ == total_ || done_ % stride_ == 0)) progress_(done_, total_);
    }

private:
    const StoreFileProgress& progress_;
    int total_;
    int stride_;
    int done_ = 0;
};
}  // namespace

// The text write_json makes of a member holding a list, one item at a time:
// `"key": [` and each item on its own line at depth 2, as in an object at depth 0.
static void write_list_member(const char* key, const JsonArray& items, JsonStreamWriter& out, ProgressSteps& steps) {
    // The head starts with a line break but no comma; the caller writes the comma between two
    // members. The key goes out unescaped, so it must need no JSON escaping.
    QByteArray head = QByteArray("\n  \"") + key + "\": ";
    if (items.empty()) {
        head += "[]";
        out.raw(head.constData(), size_t(head.size()));
        return;
    }
    head += '[';
    out.raw(head.constData(), size_t(head.size()));
    bool first = true;
    for (const Json& item : items) {
        // Once the writer has failed the rest of the list is pointless. The list stays unclosed
        // and the progress stops short of its total.
        if (!out.ok()) return;
        // The numbers are the byte lengths of the two separators: a line break and four blanks
        // make 5, the leading comma makes 6. They must change together with the texts.
        out.raw(first ? "\n    " : ",\n    ", first ? 5 : 6);
        first = false;
        out.value(item, 2);
        steps.step();
    }
    out.raw("\n  ]", 4);
}

// With `with_date` set this writes a full backup: date, patients, claims, postings, custom codes
// and counters. Without it, just the patients and claims go out. The lists are copied inside the
// inner block so that the lock is already released during the slow file writing.
static StoreFileResult write_store_file(Database& db, const QString& path, bool with_date, const StoreFileProgress& progress) {
    StoreFileResult result;
    db.wait_until_loaded();
    JsonArray templates, records, postings, custom_codes;
    {
        // One consistent picture of the practice: read under the write lock, with
        // what other programs wrote brought in. The lists as the store holds them
        // otherwise: a change whose write failed is still in memory only, and the
        // backup is where it must not be lost.
        Database::WriteScope scope(db);
        // Without the lock nothing is read or written: the caller gets the reason in result.write
        // and counts of zero.
        if (!scope) {
            result.write = scope.result();
            return result;
        }
        db.refresh_changed_lists();
        templates = db.templates;
        records = db.records;
        if (with_date) {
            for (Json& posting : db.get_all_postings()) postings.push_back(std::move(posting));
            custom_codes = db.custom_codes;
            QString error;
            result.counters = db.practice_numbers(&error);
            // Unreadable counters stop the backup before the file is touched. A file without them
            // would look complete, yet a restore from it could not bring the control numbers back.
            if (!error.isEmpty()) {
                result.write = WriteResult{false, QStringLiteral("the practice's counters cannot be read: %1").arg(error)};
                return result;
            }
        }
    }
    // The counts are set before the file is written and stay set if that fails, so result.write
    // must be looked at first. In an export the last two are 0, which keeps them out of the
    // summaries.
    result.template_count = int(templates.size());
    result.record_count = int(records.size());
    result.posting_count = int(postings.size());
    result.custom_code_count = int(custom_codes.size());
    ProgressSteps steps(progress, result.template_count + result.record_count + result.posting_count + result.custom_code_count);
    steps.start();
    // Written piece by piece so the progress can follow; the bytes are those of
    // write_json of {backup_date, templates, records, postings, custom_codes}.
    QByteArray opening = "{";
    // The date is encoded by write_json to get its quotes and escapes. The comma can be fixed here
    // because the templates member follows in both kinds of file.
    if (with_date) opening += "\n  \"backup_date\": " + write_json(Json(iso_now()), JsonAscii::Escape) + ',';
    // One writer for the whole file: its buffer and encoded keys serve every record.
    result.write = write_file_atomically(path, [&](const ByteSink& sink) {
        JsonStreamWriter out(JsonAscii::Escape, true, sink);
        out.raw(opening.constData(), size_t(opening.size()));
        write_list_member("templates", templates, out, steps);
        out.raw(",", 1);
        write_list_member("records", records, out, steps);
        if (with_date) {
            out.raw(",", 1);
            write_list_member("postings", postings, out, steps);
            out.raw(",", 1);
            write_list_member("custom_codes", custom_codes, out, steps);
            // An array rather than a pointer, so that sizeof gives the length; the 1 taken off is
            // the closing null character. The counters are not among the progress steps, which
            // have reached their total by now.
            static const char COUNTERS[] = ",\n  \"counters\": ";
            out.raw(COUNTERS, sizeof COUNTERS - 1);
            // Depth 1, because this value belongs directly to the outer object, while list items
            // sit one level deeper at 2.
            out.value(Json(result.counters), 1);
        }
        out.raw("\n}", 2);
        return out.finish();
    });
    return result;
}

StoreFileResult write_backup_file(Database& db, const QString& path, const StoreFileProgress& progress) {
    return write_store_file(db, path, true, progress);
}
// Leaves out postings, custom codes and counters. read_import_file still accepts the result, since
// those members may be missing.
StoreFileResult write_export_file(Database& db, const QString& path, const StoreFileProgress& progress) {
    return write_store_file(db, path, false, progress);
}

// The members an imported object may carry and the kind of value each must hold
// (when present); an object that breaks one would show wrongly or not at all.
struct MemberRule { const char* key; Json::Type type; const char* kind; };
// Members not named in a rule table are let through unchecked, so a new member needs a rule here
// only if a wrong type would do harm.
static const MemberRule PATIENT_RULES[] = {
    {"name", Json::Type::String, "text"},
    {"pdfPath", Json::Type::String, "text"},
    {"fields", Json::Type::Array, "a list"},
    {"createdAt", Json::Type::String, "text"},
    {"updatedAt", Json::Type::String, "text"},
};
// The template's id is checked under both spellings, since a claim may carry either one.
static const MemberRule CLAIM_RULES[] = {
    {"name", Json::Type::String, "text"},
    {"templateId", Json::Type::String, "text"},
    {"template_id", Json::Type::String, "text"},
    {"data", Json::Type::Object, "a set of form values"},
    {"createdAt", Json::Type::String, "text"},
    {"updatedAt", Json::Type::String, "text"},
};
static const MemberRule CUSTOM_CODE_RULES[] = {
    {"code", Json::Type::String, "text"},
    {"type", Json::Type::String, "text"},
    {"description", Json::Type::String, "text"},
    {"category", Json::Type::String, "text"},
};

// `rules` may be null when `rule_count` is 0, as for the postings. Messages form the plural by
// adding an "s" to `singular`.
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
    // A missing list is no error: `out` stays as it was, and the import goes on without that kind
    // of item.
    if (!file.contains(key)) return QString();
    const Json& list = file[key];
    if (!list.is_array()) return QStringLiteral("the %1s in the file (\"%2\") are not a list").arg(what, key);
    int position = 0;
    for (const Json& item : list.array()) {
        ++position;
        if (!item.is_object()) return QStringLiteral("%1 %2 in the file is not a %1 object").arg(what).arg(position);
        const Json& id = item["id"];
        // append_new tells items apart by id alone. If empty ids were let in, the first such item
        // would be added and the others dropped as its duplicates.
        if (!id.is_string() || id.to_string().isEmpty())
            return QStringLiteral("%1 %2 in the file has no text \"id\"").arg(what).arg(position);
        for (size_t r = 0; r < kind.rule_count; ++r) {
            const MemberRule& rule = kind.rules[r];
            const Json* value = item.object().find(QString::fromLatin1(rule.key));
            // A missing member and an explicit null both pass. The id, key and kind go into the
            // message in a single arg call, so an id that itself contains "%4" is shown as it is
            // and not filled in.
            if (value && !value->is_null() && value->type() != rule.type)
                return QStringLiteral("%1 %2 in the file (id %3) has a \"%4\" that is not %5")
                    .arg(what).arg(position).arg(id.to_string(), QString::fromLatin1(rule.key), QString::fromLatin1(rule.kind));
        }
    }
    // Reached only when every item has passed, so on an error `out` is left untouched.
    out = list.array();
    return QString();
}

// A backup's postings: each must be one the program would store now, or the
// payment reports built on it would fail.
static QString check_postings(const Json& file, JsonArray& out) {
    // Collected in a local list first, so that `out` receives the postings only after the posting
    // rules have passed them too. The list check has no member rules here and looks just at the
    // object form and the id.
    JsonArray postings;
    static const ListKind POSTING_LIST{"postings", "posting", nullptr, 0};
    QString error = check_object_list(file, POSTING_LIST, postings);
    if (!error.isEmpty()) return error;
    int position = 0;
    for (const Json& posting : postings) {
        ++position;
        // An empty text means the posting can be stored; the first one with a problem ends the
        // check and is named by its place, counted from 1, and its id.
        QString problem = posting_rules::posting_problem(posting);
        if (!problem.isEmpty())
            return QStringLiteral("posting %1 in the file (id %2) cannot be stored: %3")
                .arg(position).arg(posting["id"].to_string(), problem);
    }
    out = std::move(postings);
    return QString();
}

// A backup's counters: whole numbers of at least 1 under their keys.
static QString check_counters(const Json& file, JsonObject& out) {
    // Files without counters, such as exports, leave `out` empty, and merge_import then restores
    // none.
    if (!file.contains(QStringLiteral("counters"))) return QString();
    const Json& counters = file[QStringLiteral("counters")];
    if (!counters.is_object()) return QStringLiteral("the counters in the file (\"counters\") are not a set of numbers");
    // One bad counter refuses the whole set: 0 or -3 fails just as a text does.
    for (const auto& member : counters.object())
        if (!member.second.is_int() || member.second.to_int() < 1)
            return QStringLiteral("the counter \"%1\" in the file is not a whole number of at least 1").arg(member.first);
    out = counters.object();
    return QString();
}

// std::size takes the rule count from the table itself, so adding a rule needs no change here.
static const ListKind PATIENT_LIST{"templates", "patient", PATIENT_RULES, std::size(PATIENT_RULES)};
static const ListKind CLAIM_LIST{"records", "claim", CLAIM_RULES, std::size(CLAIM_RULES)};
static const ListKind CUSTOM_CODE_LIST{"custom_codes", "custom code", CUSTOM_CODE_RULES, std::size(CUSTOM_CODE_RULES)};

ImportContent read_import_file(const QString& path) {
    ImportContent content;
    // Read piece by piece with the claims' large texts packed when the file is in
    // the layout backups are written in, so a restore holds about a quarter of it.
    JsonParseResult parsed = read_json_file(path, JsonRead::KeepLargeObjectsAsText);
    if (!parsed.ok) {
        content.error = QStringLiteral("the file is not a readable backup or export (%1)").arg(parsed.error);
        return content;
    }
    // Kept before the checks below, so the repairs are known whether or not the content is
    // accepted.
    content.repairs = parsed.repairs;
    // One of the two lists is enough, so a file with claims alone can be imported.
    if (!parsed.value.is_object() ||
        (!parsed.value.contains(QStringLiteral("templates")) && !parsed.value.contains(QStringLiteral("records")))) {
        content.error = QStringLiteral("the file holds neither patients nor claims (no \"templates\" or \"records\" "
                                       "list); it is not a backup or export of this program");
        return content;
    }
    // Each check runs only while no earlier one has failed, so the error shown is the first one
    // found, in the order patients, claims, postings, custom codes, counters.
    content.error = check_object_list(parsed.value, PATIENT_LIST, content.templates);
    if (content.error.isEmpty()) content.error = check_object_list(parsed.value, CLAIM_LIST, content.records);
    if (content.error.isEmpty()) content.error = check_postings(parsed.value, content.postings);
    if (content.error.isEmpty()) content.error = check_object_list(parsed.value, CUSTOM_CODE_LIST, content.custom_codes);
    if (content.error.isEmpty()) content.error = check_counters(parsed.value, content.counters);
    content.ok = content.error.isEmpty();
    // Lists that passed before a later one failed are emptied, so refused content carries no
    // items. The counters need no clearing: their check comes last and fills them only on success.
    if (!content.ok) content.templates.clear(), content.records.clear(), content.postings.clear(), content.custom_codes.clear();
    return content;
}

// Appends the items whose id is not yet among `list` (nor added earlier); returns how many.
static int append_new(JsonArray& list, const JsonArray& incoming) {
    // With A and B stored and B, C, C coming in, one item is added and 1 returned. New items go to
    // the end of the list in their incoming order; merge_import relies on this to find them again.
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

// Adds without changing what is stored: an incoming item with a known id is skipped even if its
// content differs. The new lists are worked out in full on copies, then committed together, then
// put into memory.
ImportResult merge_import(Database& db, const ImportContent& content, const StoreFileProgress& progress) {
    ImportResult result;
    if (!content.ok) {
        result.error = content.error;
        return result;
    }
    // The three steps are the merge, the write and the counters. The path with nothing to write
    // takes the last two at once, so it ends at 3 of 3 as well.
    ProgressSteps steps(progress, 3);
    steps.start();
    db.wait_until_loaded();
    // Merged, under the write lock, into the files as they now are (another
    // program may have written since this store read them).
    Database::WriteScope scope(db);
    if (!scope) {
        result.error = scope.result().error;
        return result;
    }
    db.refresh_changed_lists();
    // These copies must follow the refresh, because they serve both as the base of the merge and
    // as the old content handed to the commit.
    const JsonArray old_templates = db.templates;
    const JsonArray old_records = db.records;
    const JsonArray old_codes = db.custom_codes;
    JsonArray old_postings;
    // The stored postings are fetched only when the file brings some. Otherwise both posting lists
    // stay empty, nothing counts as added and the postings file is left out of the commit.
    if (!content.postings.empty())
        for (Json& posting : db.get_all_postings()) old_postings.push_back(std::move(posting));

    JsonArray merged_templates = old_templates;
    JsonArray merged_records = old_records;
    JsonArray merged_codes = old_codes;
    result.patients_added = append_new(merged_templates, content.templates);
    result.claims_added = append_new(merged_records, content.records);
    // Whatever was not added counts as skipped, including an id that occurs twice in the file: 10
    // incoming patients with 7 added make 3 skipped.
    result.patients_skipped = int(content.templates.size()) - result.patients_added;
    result.claims_skipped = int(content.records.size()) - result.claims_added;
    // A posting comes in only with its claim, stored or in the file.
    JsonArray postings_with_claim;
    QSet<QString> claim_ids;
    // Taken from the merged claims, so a posting whose claim arrives in this same import is
    // accepted. The claims therefore have to be merged before the postings are sorted out.
    for (const Json& claim : merged_records) claim_ids.insert(claim["id"].to_string());
    for (const Json& posting : content.postings) {
        if (claim_ids.contains(posting["claim_id"].to_string())) postings_with_claim.push_back(posting);
        else ++result.postings_without_claim;
    }
    JsonArray merged_postings = old_postings;
    result.postings_added = append_new(merged_postings, postings_with_claim);
    // Counted against the postings that have a claim, so those left out above are not reported a
    // second time as skipped.
    result.postings_skipped = int(postings_with_claim.size()) - result.postings_added;
    result.custom_codes_added = append_new(merged_codes, content.custom_codes);
    result.custom_codes_skipped = int(content.custom_codes.size()) - result.custom_codes_added;
    result.imported_count = result.patients_added + result.claims_added;
    steps.step();
    // A restore into an empty practice takes its counters too, after the records.
    const bool restore_counters = old_templates.empty() && old_records.empty() && !content.counters.empty();
    auto restore_the_counters = [&] {
        if (!restore_counters) return;
        // A failure here does not undo the import: result.ok can still be true, with the reason in
        // counters_error for the summary to show.
        WriteResult raised = db.raise_practice_numbers(content.counters);
        result.counters_restored = raised.ok;
        if (!raised) result.counters_error = raised.error;
    };
    // imported_count covers patients and claims only, so postings and custom codes are added in.
    // Counters are restored on this path too, as a file with empty lists may still carry them.
    if (result.imported_count + result.postings_added + result.custom_codes_added == 0) {
        result.ok = true;  // nothing new: the files stay as they are
        restore_the_counters();
        steps.step(), steps.step();
        return result;
    }

    std::vector<Database::ListWrite> writes;
    std::vector<RecordChange> changes;
    // Prepares one kind of item for the commit in two forms: the whole list before and after, and
    // a put for each added item. Kinds with nothing added are passed over, so their files are not
    // rewritten.
    auto add_write = [&](RecordKind kind, const QString& path, const JsonArray& merged, const JsonArray& old, int added) {
        if (added == 0) return;
        writes.push_back({path, Json(merged), Json(old), QFileInfo::exists(path)});
        // The added items are the tail of the merged list: with 12 items of which 3 are new, the
        // indices are 9, 10 and 11.
        for (size_t i = merged.size() - size_t(added); i < merged.size(); ++i) changes.push_back(Database::put(kind, merged[i]));
    };
    add_write(RecordKind::Patient, db.templates_file, merged_templates, old_templates, result.patients_added);
    add_write(RecordKind::Claim, db.records_file, merged_records, old_records, result.claims_added);
    add_write(RecordKind::Posting, db.postings_file, merged_postings, old_postings, result.postings_added);
    add_write(RecordKind::CustomCode, db.custom_codes_file, merged_codes, old_codes, result.custom_codes_added);
    // All kinds go into one commit call, so a single result decides about patients, claims,
    // postings and custom codes together.
    WriteResult written = db.commit(changes, writes);
    if (!written) {
        // A fresh result is returned because the old one already holds counts of items that were
        // not stored. The lists in memory have not been changed yet.
        ImportResult failed;
        failed.error = QStringLiteral("could not write the store: %1").arg(written.error);
        return failed;
    }
    steps.step();
    // The merged lists are given up here, which is possible only because add_write has already
    // copied what the commit needed.
    db.templates = std::move(merged_templates);
    db.records = std::move(merged_records);
    db.custom_codes = std::move(merged_codes);
    restore_the_counters();
    steps.step();
    result.ok = true;
    return result;
}

// "1 patient", "2 claims".
static QString count_of(int n, const char* singular) {
    // Zero takes the plural too: "0 claims". The word passed in must form its plural with a plain
    // "s".
    return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromLatin1(singular)).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// "2 patients and 3 claims", "2 patients, 3 claims and 1 posting": the postings and
// custom codes named only when there are some.
static QStringList counted_items(const StoreFileResult& result) {
    QStringList items{count_of(result.template_count, "patient"), count_of(result.record_count, "claim")};
    if (result.posting_count > 0) items << count_of(result.posting_count, "posting");
    if (result.custom_code_count > 0) items << count_of(result.custom_code_count, "custom code");
    return items;
}

static QString listed(QStringList items) {
    // The list must not be empty, as its last item is taken off first. counted_items supplies at
    // least patients and claims; a single item would come back without an "and".
    const QString last = items.takeLast();
    return items.isEmpty() ? last : items.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Announces success without looking at result.write, so it is meant for a result whose write
// succeeded. The one-line form below is the same in this.
QString backup_summary_text(const StoreFileResult& result, const QString& path) {
    QFileInfo info(path);
    QString text = QStringLiteral("Database backup saved successfully!\n\nFile: %1\nLocation: %2\n\nItems backed up:")
                       .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
    for (const QString& item : counted_items(result)) text += QStringLiteral("\n  • ") + item;
    return text;
}

QString backup_one_line_summary(const StoreFileResult& result, const QString& path) {
    return QStringLiteral("Backed up %1 to %2").arg(listed(counted_items(result)), path);
}

QString import_summary_text(const ImportResult& result) {
    QString text = QStringLiteral("Imported %1 and %2.")
                       .arg(count_of(result.patients_added, "patient"), count_of(result.claims_added, "claim"));
    // Both kinds are named as soon as one was skipped, so " Skipped 2 patients and 0 claims
    // already in the records." is possible.
    if (result.patients_skipped > 0 || result.claims_skipped > 0)
        text += QStringLiteral(" Skipped %1 and %2 already in the records.")
                    .arg(count_of(result.patients_skipped, "patient"), count_of(result.claims_skipped, "claim"));
    // Shown even when every posting was already stored: 0 added and 4 skipped read " Restored 0
    // postings of the payment history (4 already stored)."
    if (result.postings_added + result.postings_skipped > 0)
        text += QStringLiteral(" Restored %1 of the payment history%2.")
                    .arg(count_of(result.postings_added, "posting"),
                         result.postings_skipped > 0 ? QStringLiteral(" (%1 already stored)").arg(result.postings_skipped)
                                                     : QString());
    if (result.postings_without_claim > 0)
        text += QStringLiteral(" Left out %1 whose claim is neither in the records nor in the file.")
                    .arg(count_of(result.postings_without_claim, "posting"));
    if (result.custom_codes_added + result.custom_codes_skipped > 0)
        text += QStringLiteral(" Added %1%2.")
                    .arg(count_of(result.custom_codes_added, "custom code"),
                         result.custom_codes_skipped > 0 ? QStringLiteral(" (%1 already in the library)").arg(result.custom_codes_skipped)
                                                         : QString());
    if (result.counters_restored) text += QStringLiteral(" Restored the practice's counters (the next 837P control number).");
    if (!result.counters_error.isEmpty())
        text += QStringLiteral(" The practice's counters could not be restored (%1): the next 837P file may take a "
                               "control number this practice sent before.").arg(result.counters_error);
    return text;
}

// Adds what only the content knows, the repairs made while reading, so both arguments must come
// from the same import.
QString import_summary_text(const ImportResult& result, const ImportContent& content) {
    QString summary = import_summary_text(result);
    if (!content.repairs.isEmpty()) summary += QStringLiteral(" (The file was read with repairs: %1.)").arg(content.repairs);
    return summary;
}

// An empty text means no file was set aside and the import may go ahead. Otherwise there is one
// line for each notice, and the refusal comes last because it refers to the files above it.
QString import_refusal_for_set_aside(const std::vector<StoredFileNotice>& set_aside) {
    if (set_aside.empty()) return QString();
    QStringList lines;
    for (const StoredFileNotice& notice : set_aside) lines << notice.message_text();
    lines << QStringLiteral("Import stopped, nothing imported: restore or repair the files above first");
    return lines.join(QLatin1Char('\n'));
}
