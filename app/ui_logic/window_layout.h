#pragma once
// The main window's remembered layout: its place and size, the splitter's
// sizes and whether the side panel is collapsed, kept in the settings under
// the `window` category between runs.
#include "util/json.h"

#include <QList>
#include <QRect>
#include <optional>

extern const char* const WINDOW_SETTINGS_CATEGORY;

struct WindowLayout {
    QRect geometry;               // the window's normal (not maximised) place and size
    bool maximized = true;
    QList<int> splitter_sizes;    // left, right; empty when not known
    bool panel_collapsed = false;
    int last_panel_width = 500;   // width the side panel returns to when expanded
};

// The settings entries (keys of the `window` category) for a layout.
JsonObject window_layout_entries(const WindowLayout& layout);
// The layout stored in a `window` category map; absent when it holds no usable size.
std::optional<WindowLayout> window_layout_from_entries(const Json& category);
// True when the top strip of the window (where its title bar is grabbed) lies
// on one of the screens enough to be seen and dragged.
bool window_placement_on_screen(const QRect& geometry, const QList<QRect>& screens);
