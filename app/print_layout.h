#pragma once
// Text-only printing: where each value of the claim goes on the page and the
// one page image (the text layer) that is sent to the printer as a unit.
#include "cms1500_fields.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class PdfDocument;

// Field id -> text, in the form's widget order.
using PrintValues = std::vector<std::pair<QString, QString>>;
// Field id -> place on the page in points.
using PrintLookup = std::map<QString, PrintPosition>;

// The form scene shows the page at 2.5 scene units per point.
constexpr double SCENE_UNITS_PER_POINT = 2.5;
// US Letter in points, and the text layer's resolution (288 dots per inch).
constexpr double LETTER_WIDTH_POINTS = 612;
constexpr double LETTER_HEIGHT_POINTS = 792;
constexpr double TEXT_LAYER_PIXELS_PER_POINT = 4;

// Where one input widget of the form sits, as the print lookup reads it.
struct WidgetPlacement {
    QString field_id;
    std::optional<QRectF> scene_rect;  // absent: no embedding, or its geometry could not be read
    bool checkable = false;
};

// _build_lookup: scene rectangles / 2.5, else the fallback map's entry, else no
// position. Prints the "_build_lookup: matched/total" console line.
PrintLookup build_print_lookup(const std::vector<WidgetPlacement>& placements);

// The values read from the widgets, or the form data when the widgets gave none
// (widgets whose values are all empty still count as the source).
PrintValues choose_print_values(const PrintValues& widget_values, const PrintValues& form_data);

// A text value as printed: runs of two or more blanks made one, blanks at both ends removed.
QString print_text(const QString& value);

struct TextLayer {
    QImage image;     // 2448 x 3168 RGB, null on failure
    int count = 0;    // checkboxes and text values drawn
    QString error;    // why composing failed; empty when it worked
};

// Draws the text layer on a new one-page US Letter document held by `page`
// (white page, "X" marks at 10 pt, texts at 8 pt, Helvetica), shifted by the
// offsets in points. Gives the count, or -1 with page.error() on failure.
int draw_text_layer(PdfDocument& page, const PrintValues& values, const PrintLookup& lookup, double x_offset,
                    double y_offset);
// draw_text_layer, then the page rendered at 4 pixels per point.
TextLayer compose_text_layer(const PrintValues& values, const PrintLookup& lookup, double x_offset, double y_offset);
