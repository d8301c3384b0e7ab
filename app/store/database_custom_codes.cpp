// The practice's own code library, kept in custom_codes.json.
#include "store/database.h"

#include "util/values.h"

#include <stdexcept>

void Database::_load_custom_codes() {
    custom_codes = load_list(custom_codes_file);
}

WriteResult Database::save_custom_codes() { return _save_json(custom_codes_file, Json(custom_codes)); }

static bool same_type(const Json& code, const QString& code_type) {
    return code_type.isEmpty() || code["type"].display_text().compare(code_type, Qt::CaseInsensitive) == 0;
}

std::vector<Json> Database::get_custom_codes(const QString& code_type) const {
    std::vector<Json> out;
    for (const Json& code : custom_codes)
        if (same_type(code, code_type)) out.push_back(code);
    return out;
}

Json Database::add_custom_code(const QString& code, const QString& description, const QString& code_type,
                               const QString& category, double fee) {
    QString now = iso_now();
    JsonObject entry;
    entry.set(QStringLiteral("id"), random_uuid_text());
    entry.set(QStringLiteral("code"), code.trimmed().toUpper());
    entry.set(QStringLiteral("description"), description.trimmed());
    entry.set(QStringLiteral("type"), code_type.toUpper());
    entry.set(QStringLiteral("category"), category.trimmed());
    entry.set(QStringLiteral("fee"), fee);
    entry.set(QStringLiteral("createdAt"), now);
    entry.set(QStringLiteral("updatedAt"), now);
    custom_codes.push_back(Json(entry));
    save_custom_codes();
    return custom_codes.back();
}

std::optional<Json> Database::update_custom_code(const QString& code_id, const JsonObject& changes) {
    for (Json& code : custom_codes) {
        if (code["id"].to_string() != code_id) continue;
        JsonObject& entry = code.object_mut();
        for (const auto& change : changes) {
            const QString& name = change.first;
            if (name == QLatin1String("code")) entry.set(name, change.second.display_text().trimmed().toUpper());
            else if (name == QLatin1String("type")) entry.set(name, change.second.display_text().toUpper());
            else if (name == QLatin1String("description") || name == QLatin1String("category") || name == QLatin1String("fee"))
                entry.set(name, change.second);
        }
        entry.set(QStringLiteral("updatedAt"), iso_now());
        save_custom_codes();
        return code;
    }
    return std::nullopt;
}

bool Database::delete_custom_code(const QString& code_id) {
    for (auto it = custom_codes.begin(); it != custom_codes.end(); ++it) {
        if ((*it)["id"].to_string() != code_id) continue;
        custom_codes.erase(it);
        save_custom_codes();
        return true;
    }
    return false;
}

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

int Database::import_custom_codes(const JsonArray& codes) {
    int added = 0;
    for (const Json& item : codes) {
        if (!item.contains(QStringLiteral("code")) || !item.contains(QStringLiteral("description"))) continue;
        QString code = item["code"].display_text().trimmed().toUpper();
        QString type = item.contains(QStringLiteral("type")) ? item["type"].display_text().toUpper() : QStringLiteral("CPT");
        bool duplicate = false;
        for (const Json& existing : custom_codes) {
            if (existing["code"].display_text() == code && existing["type"].display_text() == type) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) continue;
        double fee = import_fee(item["fee"]);
        add_custom_code(code, item["description"].display_text(), type, item["category"].display_text(), fee);
        ++added;
    }
    return added;
}

JsonArray Database::export_custom_codes(const QString& code_type) const {
    JsonArray out;
    for (const Json& code : custom_codes) {
        if (!same_type(code, code_type)) continue;
        JsonObject entry;
        entry.set(QStringLiteral("code"), code["code"]);
        entry.set(QStringLiteral("description"), code["description"]);
        entry.set(QStringLiteral("type"), code["type"]);
        entry.set(QStringLiteral("category"), code["category"]);
        entry.set(QStringLiteral("fee"), code.contains(QStringLiteral("fee")) && !code["fee"].is_null() ? code["fee"] : Json(0.0));
        out.push_back(Json(entry));
    }
    return out;
}
