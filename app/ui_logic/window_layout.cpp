/*
 * Turns a window layout into a flat settings map and back, and tells whether a remembered place
 * can still be reached. The two conversions share their key names, so a key changed in one must
 * change in the other. Reading gives nothing without a usable geometry, but replaces other bad
 * entries with the layout's defaults.
 */
#include "ui_logic/window_layout.h"

const char* const WINDOW_SETTINGS_CATEGORY = "window";

JsonObject window_layout_entries(const WindowLayout& layout) {
    JsonObject entries;
    entries.set(QStringLiteral("x"), layout.geometry.x());
    entries.set(QStringLiteral("y"), layout.geometry.y());
    entries.set(QStringLiteral("width"), layout.geometry.width());
    entries.set(QStringLiteral("height"), layout.geometry.height());
    entries.set(QStringLiteral("maximized"), layout.maximized);
    JsonArray sizes;
    for (int size : layout.splitter_sizes) sizes.push_back(Json(size));
    entries.set(QStringLiteral("splitter_sizes"), Json(sizes));
    entries.set(QStringLiteral("panel_collapsed"), layout.panel_collapsed);
    entries.set(QStringLiteral("last_panel_width"), layout.last_panel_width);
    return entries;
}

std::optional<WindowLayout> window_layout_from_entries(const Json& category) {
    if (!category.is_object()) return std::nullopt;
    auto whole = [&](const char* key) -> std::optional<int> {
        const Json& value = category[key];
        if (!value.is_number()) return std::nullopt;
        return int(value.to_int());
    };
    std::optional<int> x = whole("x"), y = whole("y"), width = whole("width"), height = whole("height");
    // The geometry is taken whole or not at all. Negative x or y is allowed, as a screen left of
    // or above the main one has such coordinates.
    if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
    WindowLayout layout;
    layout.geometry = QRect(*x, *y, *width, *height);
    layout.maximized = category["maximized"].to_bool(true);
    const Json& sizes = category["splitter_sizes"];
    if (sizes.is_array() && sizes.array().size() == 2) {
        QList<int> read;
        for (const Json& size : sizes.array())
            if (size.is_number() && size.to_int() >= 0) read << int(size.to_int());
        // [300, 0] is accepted, while [0, 0] or a pair with a negative size leaves the list empty.
        if (read.size() == 2 && read[0] + read[1] > 0) layout.splitter_sizes = read;
    }
    layout.panel_collapsed = category["panel_collapsed"].to_bool(false);
    if (std::optional<int> panel = whole("last_panel_width"); panel && *panel > 80) layout.last_panel_width = *panel;
    return layout;
}

bool window_placement_on_screen(const QRect& geometry, const QList<QRect>& screens) {
    if (!geometry.isValid()) return false;
    const QRect title_strip(geometry.x(), geometry.y(), geometry.width(), 40);
    for (const QRect& screen : screens) {
        QRect seen = title_strip.intersected(screen);
        // The strip must show on one screen alone: at x 1850 on a screen spanning 0 to 1920 only
        // 70 pixels remain, too few to count.
        if (seen.width() >= 100 && seen.height() >= 20) return true;
    }
    return false;
}
