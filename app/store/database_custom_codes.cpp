// The practice's own code library, kept in custom_codes.json.
#include "store/database.h"

#include "util/values.h"

#include <QSet>

#include <algorithm>
#include <stdexcept>

void Database::_load_custom_codes() {
    custom_codes = load_list(custom_codes_file);
}

// Passes on both the single changes and the whole list, so callers must edit `custom_codes` before
// calling and undo that edit themselves if the result is a failure.
WriteResult Database::save_custom_codes(const std::vector<RecordChange>& changes) {
    return commit(changes, {{custom_codes_file, Json(custom_codes), Json(), true}});
}

// An empty `code_type` matches every entry; otherwise case is ignored, so "cpt" finds "CPT".
static bool same_type(const Json& code, const QString& code_type) {
    return code_type.isEmpty() || code["type"].display_text().compare(code_type, Qt::CaseInsensitive) == 0;
}

std::vector<Json> Database::get_custom_codes(const QString& code_type) const {
    std::vector<Json> out;
    for (const Json& code : custom_codes)
        if (same_type(code, code_type)) out.push_back(code);
    return out;
}

// A new library entry with a fresh id and both time stamps set to now.
static Json new_custom_code(const QString& code, const QString& description, const QString& code_type,
                            const QString& category, double fee) {
    QString now = iso_now();
    JsonObject entry;
    entry.set(QStringLiteral("id"), random_uuid_text());
    // The import builds its duplicate keys from trimmed, upper-case codes, so " d0120 " has to be
    // stored as "D0120" to be recognised later.
    entry.set(QStringLiteral("code"), code.trimmed().toUpper());
    entry.set(QStringLiteral("description"), description.trimmed());
    entry.set(QStringLiteral("type"), code_type.toUpper());
    entry.set(QStringLiteral("category"), category.trimmed());
    entry.set(QStringLiteral("fee"), fee);
    entry.set(QStringLiteral("createdAt"), now);
    entry.set(QStringLiteral("updatedAt"), now);
    return Json(entry);
}

// The entry is returned even when the lock or the write failed, so the return value does not prove
// that it was stored.
Json Database::add_custom_code(const QString& code, const QString& description, const QString& code_type,
                               const QString& category, double fee) {
    wait_until_loaded();
    Json entry = new_custom_code(code, description, code_type, category, fee);
    WriteScope scope(*this);
    if (!scope) {
        remember(scope.result());
        return entry;
    }
    // Must come after the lock and before the edit: the save writes the whole list, and a stale
    // one would overwrite newer entries in the file.
    refresh_if_changed(custom_codes_file, custom_codes);
    custom_codes.push_back(entry);
    if (!save_custom_codes({put(RecordKind::CustomCode, entry)})) custom_codes.pop_back();  // last_write() says why
    return entry;
}

// Gives the entry as it stands afterwards: changed if the save worked, unchanged if the lock or
// the save failed. No value means that no entry has this id.
std::optional<Json> Database::update_custom_code(const QString& code_id, const JsonObject& changes) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) {
        remember(scope.result());
        for (const Json& code : custom_codes)
            if (code["id"].to_string() == code_id) return code;
        return std::nullopt;
    }
    refresh_if_changed(custom_codes_file, custom_codes);
    for (Json& code : custom_codes) {
        if (code["id"].to_string() != code_id) continue;
        // `object_mut` edits the entry inside the list itself, so this copy is what a failed save
        // is rolled back to.
        const Json before = code;
        JsonObject& entry = code.object_mut();
        // Only the five names below are taken over. Others, such as `id` or `createdAt`, are
        // ignored, so a caller cannot change an entry's identity. Code and type get the same
        // normal form as in a new entry.
        for (const auto& change : changes) {
            const QString& name = change.first;
            if (name == QLatin1String("code")) entry.set(name, change.second.display_text().trimmed().toUpper());
            else if (name == QLatin1String("type")) entry.set(name, change.second.display_text().toUpper());
            else if (name == QLatin1String("description") || name == QLatin1String("category") || name == QLatin1String("fee"))
                entry.set(name, change.second);
        }
        entry.set(QStringLiteral("updatedAt"), iso_now());
        if (!save_custom_codes({put(RecordKind::CustomCode, code)})) code = before;
        return code;
    }
    return std::nullopt;
}

// True only when the removal was stored; an unknown id, a refused lock and a failed save all give
// false.
bool Database::delete_custom_code(const QString& code_id) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) {
        remember(scope.result());
        return false;
    }
    refresh_if_changed(custom_codes_file, custom_codes);
    for (auto it = custom_codes.begin(); it != custom_codes.end(); ++it) {
        if ((*it)["id"].to_string() != code_id) continue;
        Json removed = *it;
        // Erasing invalidates the iterator, so the place is kept as an index. If the third entry
        // cannot be removed on disk, it goes back in at index 2 and the order is unchanged.
        size_t position = size_t(it - custom_codes.begin());
        custom_codes.erase(it);
        if (save_custom_codes({removal(RecordKind::CustomCode, code_id)})) return true;
        custom_codes.insert(custom_codes.begin() + long(position), removed);
        return false;
    }
    return false;
}

// Finds the text anywhere in the code or the description, ignoring case: "d01" matches "D0120". An
// empty query matches every entry of the wanted type.
std::vector<Json> Database::search_custom_codes(const QString& query, const QString& code_type) const {
    QString needle = query.toLower();
    std::vector<Json> out;
    for (const Json& code : custom_codes) {
        if (!same_type(code, code_type)) continue;
        if (code["code"].display_text().toLower().contains(needle) ||
            code["description"].display_text().toLower().contains(needle))
            out.push_back(code);
    }
    return out;
}

// A fee from an import map: a number, or a text that reads as one.
static double import_fee(const Json& fee) {
    // No fee counts as 0, but a text must read as a number: " 45.50 " gives 45.5, while "$45" or a
    // blank text throws.
    if (fee.is_null()) return 0.0;
    if (fee.is_number()) return fee.to_double();
    if (fee.is_string()) {
        bool ok = false;
        double value = fee.to_string().trimmed().toDouble(&ok);
        if (ok) return value;
    }
    throw std::invalid_argument(QStringLiteral("could not convert fee to a number: '%1'")
                                    .arg(fee.display_text()).toStdString());
}

// The code kinds the library's tabs show.
static const char* const KNOWN_CODE_TYPES[] = {"CPT", "HCPCS", "ICD10"};

// The comparison is exact, so the type must already be upper-case, as `import_type` returns it.
static bool known_code_type(const QString& type) {
    for (const char* known : KNOWN_CODE_TYPES)
        if (type == QLatin1String(known)) return true;
    return false;
}

// The type an import map asks for: its `type` upper-cased, "CPT" when absent.
static QString import_type(const Json& item) {
    return item.contains(QStringLiteral("type")) ? item["type"].display_text().toUpper() : QStringLiteral("CPT");
}

// Entries lacking either member are skipped by the import without an error. Only their presence is
// tested, not their content.
static bool importable(const Json& item) {
    return item.contains(QStringLiteral("code")) && item.contains(QStringLiteral("description"));
}

// Works in two passes: the first refuses unknown types before the lock is taken, the second merges
// the new codes into a copy. Returns how many were added; failures are thrown, not returned.
int Database::import_custom_codes(const JsonArray& codes, const std::function<void(int done, int total)>& progress) {
    wait_until_loaded();
    const int total = int(codes.size());
    // Limits the progress calls: 1000 entries report every 10th, 50 entries report each one. The
    // minimum of 1 keeps the modulo below from dividing by zero.
    const int step = std::max(1, total / 100);
    auto report = [&](int done) {
        if (progress && (done % step == 0 || done == total)) progress(done, total);
    };
    // A code of a kind no tab shows would be stored out of sight: refused before anything changes.
    int position = 0;
    for (const Json& item : codes) {
        ++position;
        if (!importable(item) || known_code_type(import_type(item))) continue;
        throw std::invalid_argument(QStringLiteral("code '%1' (entry %2) has the type '%3'; only CPT, HCPCS and ICD10 "
                                                   "codes can be imported. Nothing was imported.")
                                        .arg(item["code"].display_text().trimmed().toUpper())
                                        .arg(position)
                                        .arg(item["type"].display_text())
                                        .toStdString());
    }
    WriteScope scope(*this);
    if (!scope)
        throw std::runtime_error(QStringLiteral("%1. Nothing was imported.").arg(scope.result().error).toStdString());
    refresh_if_changed(custom_codes_file, custom_codes);
    // Merged into a copy that is written once; the library changes only when that write succeeded.
    JsonArray merged = custom_codes;
    // Keys are type, newline, code, so the same code under two types counts as two entries.
    QSet<QString> present;
    for (const Json& existing : merged)
        present.insert(existing["type"].display_text() + QLatin1Char('\n') + existing["code"].display_text());
    int added = 0;
    auto store = [&]() {
        if (added == 0) return;
        std::vector<RecordChange> added_codes;
        // New codes sit at the end of `merged`: with 12 entries and 3 added, indices 9 to 11 are
        // sent as changes.
        for (size_t i = merged.size() - size_t(added); i < merged.size(); ++i) added_codes.push_back(put(RecordKind::CustomCode, merged[i]));
        WriteResult written = commit(added_codes, {{custom_codes_file, Json(merged), Json(), true}});
        if (!written)
            throw std::runtime_error(QStringLiteral("could not write %1: %2. Nothing was imported.")
                                         .arg(custom_codes_file, written.error).toStdString());
        custom_codes = merged;
    };
    position = 0;
    for (const Json& item : codes) {
        // Counts entries looked at, skipped ones included, and reaches the total before the final
        // write below.
        report(++position);
        if (!importable(item)) continue;
        QString code = item["code"].display_text().trimmed().toUpper();
        QString type = import_type(item);
        QString key = type + QLatin1Char('\n') + code;
        // The entry already present wins and keeps its description and fee. As keys are added
        // along the way, a repeat within the import is skipped too, and its fee is never read.
        if (present.contains(key)) continue;
        double fee = 0.0;
        try {
            fee = import_fee(item["fee"]);
        } catch (const std::invalid_argument&) {
            store();  // the codes before the bad fee are kept, as the message says
            throw;
        }
        merged.push_back(new_custom_code(code, item["description"].display_text(), type, item["category"].display_text(), fee));
        present.insert(key);
        ++added;
    }
    // Reached when no fee was bad; with nothing added it returns without writing.
    store();
    return added;
}

// Leaves out the id and time stamps, which belong to this library. The members written are those
// the import reads, and the import gives each new entry its own id and stamps.
JsonArray Database::export_custom_codes(const QString& code_type) const {
    JsonArray out;
    for (const Json& code : custom_codes) {
        if (!same_type(code, code_type)) continue;
        JsonObject entry;
        entry.set(QStringLiteral("code"), code["code"]);
        entry.set(QStringLiteral("description"), code["description"]);
        entry.set(QStringLiteral("type"), code["type"]);
        entry.set(QStringLiteral("category"), code["category"]);
        // A missing or null fee is exported as 0, the same value the import gives it.
        entry.set(QStringLiteral("fee"), code.contains(QStringLiteral("fee")) && !code["fee"].is_null() ? code["fee"] : Json(0.0));
        out.push_back(Json(entry));
    }
    return out;
}
