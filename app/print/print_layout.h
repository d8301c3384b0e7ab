#pragma once
// Text-only printing: where each value of the claim goes on the page and the
// one page image (the text layer) that is sent to the printer as a unit.
#include "form/cms1500_fields.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class PdfDocument;
class Settings;

// Field id -> text, in the form's widget order.
using PrintValues = std::vector<std::pair<QString, QString>>;
// Field id -> place on the page in points.
using PrintLookup = std::map<QString, PrintPosition>;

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

// The lookup with a fallback-map position added for every printed id that has
// none (the values of a form data map handed over without its widgets).
PrintLookup with_fallback_positions(PrintLookup lookup, const PrintValues& values);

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
// draw_text_layer, then the page rendered at `zoom` pixels per point (4 for printing).
TextLayer compose_text_layer(const PrintValues& values, const PrintLookup& lookup, double x_offset, double y_offset,
                             double zoom = TEXT_LAYER_PIXELS_PER_POINT);

// The text layer laid over a faint picture of the form (both scaled to the
// layer's size): the picture at `form_opacity` over white, the text multiplied in.
// A null form picture gives the text layer on white.
QImage overlay_text_layer(const QImage& text_layer, const QImage& form_page, double form_opacity = 0.35);

// The offsets of text-only printing, kept in the settings ("print": offset_x,
// offset_y), whole points from -300 to 300.
constexpr int PRINT_OFFSET_LIMIT = 300;
struct PrintOffsets {
    int x = 0;
    int y = 0;
};
PrintOffsets stored_print_offsets(const Settings& settings);
// Sets both keys and writes the settings file at once; false when the write failed.
bool store_print_offsets(Settings& settings, const PrintOffsets& offsets);

// The file name "Save as PDF" proposes for the text of the name box: trimmed,
// "CMS1500_Claim" when empty, a ".pdf" ending (any case) dropped, characters
// that cannot stand in a file name made "_", then ".pdf".
QString proposed_pdf_name(const QString& name);
