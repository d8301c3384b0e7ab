#pragma once
// Text-only printing: where each value of the claim goes on the page and the
// one page image (the text layer) that is sent to the printer as a unit.
#include "form/cms1500_fields.h"

#include <QDate>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <map>
#include <optional>
#include <array>
#include <functional>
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

// How a value is laid into its box on paper.
enum class PrintCell {
    Text,          // one text from the box's left edge
    Date,          // month, day and year each in its own cell, where the screen shows them
    MoneyDollars,  // right-aligned against the cents divider
    MoneyCents,    // from the cents divider
};
PrintCell print_cell_of(const QString& field_id);

// The month, day and year of a date as typed: with the calendar's blanks,
// with "/", "-" or "." between the parts, or as MMDDYY / MMDDYYYY without
// separators. Absent when the text is not three such parts.
std::optional<std::array<QString, 3>> date_parts(const QString& value);

// The font the form's text fields show their values in (scene pixels), when
// the widgets are not at hand: the form's default text font.
QFont default_screen_font();
// Where the screen shows the month, day and year of a date field: points from
// the widget's left edge to the start of each part of the text the calendar
// writes, in the widgets' font.
std::array<double, 3> screen_date_part_offsets(const QString& field_id, const QFont& screen_font);

// Text for payers whose reading machines need plain capitals: accents and
// marks taken off (Nguyễn -> NGUYEN, Łódź -> LODZ), letters made capitals.
QString plain_capitals(const QString& text);

// The proportional TrueType font the text layer can be drawn in (it covers
// Latin, Greek and Cyrillic with every accent); empty when none of the known
// files is installed.
QString print_font_file();
// The fixed-pitch font of the form's 10-characters-per-inch grid (a
// metric-compatible Courier); empty when none of the known files is installed.
QString fixed_pitch_font_file();

// Choices of one printing beyond the offsets.
struct PrintStyle {
    QFont screen_font = default_screen_font();  // places the parts of dates off the grid
    bool plain_capitals = true;                 // "Print in capitals, no accents" (mixed case when off)
    bool fixed_pitch = true;                    // 10 characters per inch; else the proportional font at 8 pt
};
// The style the settings ask for ("print": text_font "fixed" or "proportional", capitals).
PrintStyle stored_print_style(const Settings& settings);
// Keeps the style's font and capitals choices in the settings (not written to disk here).
void set_print_style(Settings& settings, const PrintStyle& style);

// --- the 02/12 text grid ---

// How a value is laid into its cell of the grid.
enum class GridCell {
    Text,       // from the cell's first column
    Mark,       // an "X" in a check box
    DateYY,     // MM DD YY from the date, however it was typed
    DateCCYY,   // MM DD CCYY
    Dollars,    // whole dollars, right-aligned against the cents
    Cents,      // two digits
    Diagnosis,  // the code without its decimal point
    Digits,     // digits only (telephone and tax numbers without hyphens)
};
struct GridPlace {
    int line = 0;       // 1-based, 6 lines per inch
    int column = 0;     // 1-based, 10 columns per inch
    int max_chars = 0;  // what the box holds
    GridCell cell = GridCell::Text;
    QString box;        // "5. Patient's Address", "24F. Charges, line 2"
};
// The grid place of a live field id; absent for ids the grid does not place
// (the payer block, fields of other forms) and for reserved and older boxes.
std::optional<GridPlace> grid_place(const QString& field_id);
// The left edge of a grid column and the top of a grid line, in points.
double grid_x(int column);
double grid_top(int line);
// True for a value that never prints: boxes 8, 9b, 9c and 30 (reserved on the
// 02/12 form) and the other fields of the earlier layout.
bool never_printed(const QString& field_id);

// One value as it prints.
struct PrintedValue {
    QString field_id;
    QString box;        // as the user reads it (the grid's name, else the id)
    QString full;       // the value as stored
    QString text;       // what prints (empty: nothing prints)
    QPointF baseline;   // points, before the offsets
    double size = 0;    // points
    bool mark = false;  // a check box "X"
    bool shortened = false;
};
// Measures a text in the print font at a size, in points.
using TextWidth = std::function<double(const QString& text, double size)>;
// Every non-empty value laid out: grid places for the form's own fields (the
// amount of a dollars cell read with its cents cell), the lookup's place for
// the others; values that never print and values without a place left out.
// A value longer than its box is cut to what the box holds (shortened); an
// amount that does not fit prints nothing and counts as shortened.
std::vector<PrintedValue> lay_out_values(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style,
                                         const TextWidth& width, const QDate& today = QDate::currentDate());

// lay_out_values measured in the style's print font; empty when the font cannot be loaded.
std::vector<PrintedValue> printed_values(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style);

// A value that prints shorter than it is.
struct Shortening {
    QString box;
    QString full;
    QString printed;  // empty: nothing prints
};
// The values that would be shortened on paper and in the PDF, in form order;
// empty when the print font cannot be loaded.
std::vector<Shortening> print_shortenings(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style);
// The question asked before printing such values: each box, its full value and what prints.
QString shortening_question(const std::vector<Shortening>& shortenings);

struct TextLayer {
    QImage image;     // 2448 x 3168 RGB, null on failure
    int count = 0;    // checkboxes and text values drawn
    QString error;    // why composing failed; empty when it worked
    QString missing;  // characters the print font lacks (printed as empty boxes)
};

// Draws the text layer on a new one-page US Letter document held by `page`
// (white page, the values as lay_out_values places them), shifted by the
// offsets in points. Gives the count, or -1 with page.error() on failure;
// `missing` (when given) receives the characters the font could not draw.
int draw_text_layer(PdfDocument& page, const PrintValues& values, const PrintLookup& lookup, double x_offset,
                    double y_offset, const PrintStyle& style = PrintStyle(), QString* missing = nullptr);
// draw_text_layer, then the page rendered at `zoom` pixels per point (4 for printing).
TextLayer compose_text_layer(const PrintValues& values, const PrintLookup& lookup, double x_offset, double y_offset,
                             double zoom = TEXT_LAYER_PIXELS_PER_POINT, const PrintStyle& style = PrintStyle());

// The boxes the alignment sheet marks, with their place on the form (points).
struct AlignmentBox {
    QString label;
    QRectF rect;
};
const std::vector<AlignmentBox>& alignment_boxes();
// Draws the alignment sheet on a new page held by `page`: each box's frame
// with crosshairs at its corners and its label, and a title line naming the
// offsets, all shifted by the offsets. False with page.error() on failure.
bool draw_alignment_sheet(PdfDocument& page, double x_offset, double y_offset);
// draw_alignment_sheet rendered at `zoom` pixels per point; count is the number of boxes.
TextLayer compose_alignment_sheet(double x_offset, double y_offset, double zoom = TEXT_LAYER_PIXELS_PER_POINT);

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
// Sets both keys and writes the settings file at once; false when the write
// failed, and then the settings hold the offsets they held before.
bool store_print_offsets(Settings& settings, const PrintOffsets& offsets);

// The file name "Save as PDF" proposes for the text of the name box: trimmed,
// "CMS1500_Claim" when empty, a ".pdf" ending (any case) dropped, characters
// that cannot stand in a file name made "_", then ".pdf".
QString proposed_pdf_name(const QString& name);

