/*
 * Loads and saves the custom_codes array; a file holding anything else loads as empty.
 */
#include "database.h"

void Database::_load_custom_codes() {
    Json loaded = _load_json(custom_codes_file, Json(JsonArray()));
    custom_codes = loaded.is_array() ? loaded.array() : JsonArray();
}

WriteResult Database::save_custom_codes() { return _save_json(custom_codes_file, Json(custom_codes)); }
