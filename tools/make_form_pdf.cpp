// Writes the fillable CMS-1500 claim form PDF (one US Letter page) from the
// shipped widget table: every widget of the table becomes a form field with its
// exact rectangle, kind and name, and the page shows the red-ink form around
// them. The output is deterministic (no dates, no document ids).
//
// Usage: make_form_pdf [OUTPUT.pdf]   (default: assets/CMS1500_form.pdf of the project)
//
// Grid lines of box 24 come from the widget rectangles; the other rules and
// captions are tables below. Before writing, the tool checks that no rule runs
// through a widget and that no caption covers a widget or crosses a rule, so a
// change to either table cannot silently put print under a caption.
#include "form/cms1500_fields.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// US Letter in points, 72 to the inch. Layout code measures y downwards from the top of the page,
// while PDF measures it upwards, so the drawing methods emit PAGE_HEIGHT - y. The MediaBox in
// build_pdf spells out 612 and 792 again and has to change along with these.
const double PAGE_WIDTH = 612, PAGE_HEIGHT = 792;

// Form frame and the two column lines of the upper form (points, top-left origin).
const double LEFT = 16, RIGHT = 588, TOP = 95, BOTTOM = 756;
// Left column line only. The right one has no constant: it follows the widgets of box 24 and is
// taken from ServiceGrid::column_right[9].
const double MID_LEFT = 226;

// Drop-out red of the printed form, and the pale tint of its shaded areas.
const char* const INK = "0.784 0.063 0.180";
// Both colours are operand strings, three RGB parts from 0 to 1, pasted in front of the PDF
// operators rg (fill) or RG (stroke).
const char* const TINT = "0.992 0.878 0.886";

// Character widths (1/1000 em) of the base-14 Helvetica fonts, codes 32 to 126.
const short HELVETICA_WIDTHS[95] = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
};
// Both tables are indexed by character code minus 32: 'A' is code 65, entry 33, so 667 in the
// regular face and 722 in the bold one. They must describe the fonts that build_pdf names, because
// centring, line breaks and the layout check rest on these numbers while the viewer sets the
// glyphs with the font's own widths.
const short HELVETICA_BOLD_WIDTHS[95] = {
    278, 333, 474, 556, 556, 889, 722, 278, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,
    278, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
};

// Selects the width table in text_width and the font resource in the content stream: F1 for
// Regular, F2 for Bold, as named in the page's resources in build_pdf.
enum class Face { Regular, Bold };
enum class Align { Left, Center, Right };

// Adds up the widths in 1/1000 em and scales by the font size. "NPI" in the regular face is 722 +
// 667 + 278 = 1667, which at size 4.5 gives about 7.5 points. Kerning plays no part, as the text
// is shown with plain Tj.
double text_width(const QByteArray& text, Face face, double size) {
    const short* widths = face == Face::Bold ? HELVETICA_BOLD_WIDTHS : HELVETICA_WIDTHS;
    double total = 0;
    for (char c : text) {
        int code = static_cast<unsigned char>(c);
        // Codes outside the tables count as 556, the width of a digit in both faces, so the index
        // stays within 0 to 94.
        total += (code >= 32 && code <= 126) ? widths[code - 32] : 556;
    }
    return total * size / 1000.0;
}

// Formats an operand for the content stream: fixed notation, since PDF numbers have no exponent
// form, with a decimal point whatever the locale, and at most three decimals. 0.5 goes through
// "0.500" to "0.5", and 612 through "612.000" to "612".
QByteArray number(double value) {
    double rounded = std::round(value * 1000.0) / 1000.0;
    // Rounding can leave a negative zero: -0.0002 becomes -0.0. That compares equal to 0, so the
    // assignment swaps it for plain zero.
    if (rounded == 0) rounded = 0;  // no "-0"
    QByteArray text = QByteArray::number(rounded, 'f', 3);
    while (text.endsWith('0')) text.chop(1);
    // The point ends the loop above, so zeros of the integer part survive: "100.000" shrinks to
    // "100." and then to "100".
    if (text.endsWith('.')) text.chop(1);
    return text;
}

// Builds a PDF literal string. Parentheses and backslashes get a backslash in front, because a
// bare closing parenthesis could end the string early. Other bytes pass through as they are.
QByteArray pdf_string(const QByteArray& text) {
    QByteArray out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// A rectangle in page coordinates with y downwards: (x0, y0) is the top left corner and (x1, y1)
// the bottom right one. The tests below expect x0 <= x1 and y0 <= y1.
struct Area {
    double x0, y0, x1, y1;
    // Strict comparisons, so areas that merely share an edge do not overlap: one ending at x = 10
    // and one starting at 10 give 10 < 10, which is false.
    bool overlaps(const Area& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// A straight rule, horizontal or vertical.
struct Rule {
    // Equal x values make the rule vertical; anything else is treated as horizontal by
    // layout_is_sound, so a slanted rule would be judged wrongly. The two ends may come in either
    // order.
    double x0, y0, x1, y1;
    // Used for drawing only. The layout check treats a rule as a line without thickness.
    double width;
    bool dashed;
};

// The page's drawing operators plus what the layout checks need to know.
class PageContent {
public:
    // Besides writing the operators, this records the rule for layout_is_sound. A straight line
    // drawn by any other route would escape that check.
    void rule(double x0, double y0, double x1, double y1, double width = 0.5, bool dashed = false) {
        rules_.push_back({x0, y0, x1, y1, width, dashed});
        // Line width and dash pattern stay in force in the graphics state until changed, so each
        // rule sets both. Without the empty pattern, a solid rule after a dashed one would come
        // out dashed.
        ops_ += number(width) + " w " + (dashed ? "[1.2 1] 0 d " : "[] 0 d ");
        ops_ += number(x0) + " " + number(PAGE_HEIGHT - y0) + " m " + number(x1) + " " + number(PAGE_HEIGHT - y1) +
                " l S\n";
    }
    void hline(double y, double x0, double x1, double width = 0.5, bool dashed = false) { rule(x0, y, x1, y, width, dashed); }
    void vline(double x, double y0, double y1, double width = 0.5, bool dashed = false) { rule(x, y0, x, y1, width, dashed); }

    // The re operator wants the lower left corner and a size, hence y1, the bottom edge here, is
    // the one that gets flipped. The outline is not recorded as rules, so the layout check does
    // not see it.
    void frame(double x0, double y0, double x1, double y1, double width) {
        ops_ += number(width) + " w [] 0 d " + number(x0) + " " + number(PAGE_HEIGHT - y1) + " " + number(x1 - x0) + " " +
                number(y1 - y0) + " re S\n";
    }
    // The fill colour is put back to the ink at the end, because text and triangles rely on it and
    // do not set a colour themselves. The fill hides whatever was drawn there before, so tints
    // have to come first.
    void tint(double x0, double y0, double x1, double y1) {
        ops_ += QByteArray(TINT) + " rg " + number(x0) + " " + number(PAGE_HEIGHT - y1) + " " + number(x1 - x0) + " " +
                number(y1 - y0) + " re f " + INK + " rg\n";
    }
    // Outlines any rectangle, not just an equal-sided one. Like frame(), it leaves no entry in
    // rules_, so an outline lying exactly on a widget's edge is no matter for the layout check.
    void square(const Area& a) {
        ops_ += "0.6 w [] 0 d " + number(a.x0) + " " + number(PAGE_HEIGHT - a.y1) + " " + number(a.x1 - a.x0) + " " +
                number(a.y1 - a.y0) + " re S\n";
    }
    // The path needs no closing operator, as f closes an open subpath before filling it.
    void triangle(double x0, double y0, double x1, double y1, double x2, double y2) {
        ops_ += number(x0) + " " + number(PAGE_HEIGHT - y0) + " m " + number(x1) + " " + number(PAGE_HEIGHT - y1) + " l " +
                number(x2) + " " + number(PAGE_HEIGHT - y2) + " l f\n";
    }

    // Text on a baseline; x is the left end, the centre or the right end by `align`.
    Area text(double x, double baseline, double size, const QByteArray& text, Face face = Face::Regular,
              Align align = Align::Left) {
        // The stream knows no alignment, so the left end has to be worked out from the width
        // tables. A text 20 points wide at x = 100 starts at 100, 90 or 80 for Left, Center or
        // Right.
        double width = text_width(text, face, size);
        double left = align == Align::Left ? x : align == Align::Center ? x - width / 2 : x - width;
        // The matrix 1 0 0 1 x y places the text at an absolute position, so each text block
        // stands by itself and does not depend on the one before.
        ops_ += "BT /" + QByteArray(face == Face::Bold ? "F2 " : "F1 ") + number(size) + " Tf 1 0 0 1 " + number(left) +
                " " + number(PAGE_HEIGHT - baseline) + " Tm " + pdf_string(text) + " Tj ET\n";
        // An estimate of the inked box: 0.75 of the size above the baseline and 0.22 below. Size
        // 5.5 on baseline 125.5 gives 121.375 to 126.71, clear of a rule at 120. The layout check
        // works with this box, so these factors decide how close print may come to rules and
        // widgets.
        Area area{left, baseline - 0.75 * size, left + width, baseline + 0.22 * size};
        texts_.push_back({area, text});
        return area;
    }
    // Text turned a quarter to the right, read from top to bottom, centred on (x, y_center).
    void text_down(double x, double y_center, double size, const QByteArray& text, Face face) {
        double width = text_width(text, face, size);
        // The matrix 0 -1 1 0 makes the text advance down the page with the tops of the letters to
        // the right. x is therefore the baseline, and the start lies half the text width above
        // y_center. The text is not added to texts_, so the layout check passes over it.
        ops_ += "BT /" + QByteArray(face == Face::Bold ? "F2 " : "F1 ") + number(size) + " Tf 0 -1 1 0 " + number(x) + " " +
                number(PAGE_HEIGHT - (y_center - width / 2)) + " Tm " + pdf_string(text) + " Tj ET\n";
    }

    // Words set into lines no wider than `width`, first baseline given; returns the last baseline.
    double paragraph(double x, double baseline, double width, double size, double leading, const QByteArray& text,
                     Face face = Face::Regular) {
        QByteArray line;
        // Two spaces in a row yield an empty word, which adds one more space to the line. The
        // double gap after a heading is thus kept unless a line break falls there.
        for (const QByteArray& word : text.split(' ')) {
            QByteArray trial = line.isEmpty() ? word : line + " " + word;
            // The test for an empty line lets a word wider than the whole width stand on a line of
            // its own and overhang, instead of emitting an empty line before it.
            if (!line.isEmpty() && text_width(trial, face, size) > width) {
                // The parameter text hides the method of the same name, hence this->.
                this->text(x, baseline, size, line, face);
                baseline += leading;
                line = word;
            } else {
                line = trial;
            }
        }
        // The loop sets a line when the next word no longer fits, so the last one is still pending
        // here. An empty text leaves nothing to set.
        if (!line.isEmpty()) this->text(x, baseline, size, line, face);
        return baseline;
    }

    // The box estimated by text() together with the string, which the layout check needs to name
    // the caption in its messages.
    struct Text { Area area; QByteArray text; };
    const std::vector<Rule>& rules() const { return rules_; }
    const std::vector<Text>& texts() const { return texts_; }
    // Wraps the collected operators in q and Q and sets both colours to the ink once at the start;
    // tint() counts on that being the current fill. Butt caps (0 J) make rules end exactly at
    // their coordinates. Returns a copy, so call it after all drawing is done.
    QByteArray bytes() const { return QByteArray("q ") + INK + " RG " + INK + " rg 0 J 0 j\n" + ops_ + "Q\n"; }

private:
    // Operators in drawing order, which is also the stacking order: later ones paint over earlier
    // ones.
    QByteArray ops_;
    std::vector<Rule> rules_;
    std::vector<Text> texts_;
};

// ---------------------------------------------------------------------------
// Widgets by id suffix.

const FormWidgetRow& widget(const char* suffix) {
    // Built on the first call and kept for the rest of the run. It holds pointers to the rows, so
    // it depends on shipped_form_widgets() handing out a table that stays in place.
    static const std::map<QByteArray, const FormWidgetRow*> by_suffix = [] {
        std::map<QByteArray, const FormWidgetRow*> m;
        // If two rows shared a suffix, the later one would replace the earlier one here.
        for (const FormWidgetRow& row : shipped_form_widgets()) m[row.id_suffix] = &row;
        return m;
    }();
    auto it = by_suffix.find(suffix);
    if (it == by_suffix.end()) {
        std::fprintf(stderr, "make_form_pdf: no widget %s in the widget table\n", suffix);
        // A missing widget ends the program at once, so callers can use the returned reference
        // without a test. Lookups happen while the grid and the page are built, before main opens
        // the output file, so an existing PDF stays as it was. Status 2 tells this case from the
        // failures that return 1.
        std::exit(2);
    }
    return *it->second;
}

// Turns position and size into two corners, with y still counted from the top of the page. The
// flipped form for the PDF comes from rect_array.
Area area_of(const FormWidgetRow& row) { return {double(row.x), double(row.y), double(row.x + row.width), double(row.y + row.height)}; }

QByteArray line_suffix(const char* pattern, int line) {
    return QByteArray(pattern).replace("{n}", QByteArray::number(line));
}
// The built name is a temporary that lives until the lookup is over; the returned reference points
// at the table row and not into that name.
const FormWidgetRow& line_widget(const char* pattern, int line) { return widget(line_suffix(pattern, line).constData()); }

// ---------------------------------------------------------------------------
// Box 24: the service lines, their columns and the rows, all from the widgets.

const int SERVICE_LINES = 6;

// Lower-row columns of a service line, left to right, with the kind of rule that
// closes each column on its right.
enum class Close { Column, Minor, Dashed, None };
// Position in the table is the column's identity. COLUMN_HEADINGS, draw_service_lines and
// draw_form all refer to columns by index, so inserting or moving an entry means adjusting the
// numbers there.
struct ServiceColumn { const char* pattern; Close close; };
// Indexes by box letter: A is 0 and 1, B 2, C 3, D 4 to 8, E 9, F 10 and 11, G 12, H 13, I 14, J
// 15. The last column has no closing rule of its own because the form's frame closes it.
const ServiceColumn SERVICE_COLUMNS[] = {
    {"24a_{n}_dates_of_service_from_mm_dd_yy", Close::Minor},
    {"24a_{n}_dates_of_service_to_mm_dd_yy", Close::Column},
    {"24b_{n}_place_of_service", Close::Column},
    {"24c_{n}_emg", Close::Column},
    {"24d_{n}_procedures_services_or_supplies_cpt_hcpcs", Close::Minor},
    {"24d_{n}_procedures_services_or_supplies_modifier_box1", Close::Dashed},
    {"24d_{n}_procedures_services_or_supplies_modifier_box2", Close::Dashed},
    {"24d_{n}_procedures_services_or_supplies_modifier_box3", Close::Dashed},
    {"24d_{n}_procedures_services_or_supplies_modifier_box4", Close::Column},
    {"24e_{n}_diagnosis_pointer", Close::Column},
    {"24f_{n}_charges_dollars", Close::Dashed},
    {"24f_{n}_charges_cents", Close::Column},
    {"24g_{n}_days_or_units", Close::Column},
    {"24h_{n}_epsdt_family_plan", Close::Column},
    {"24i_{n}_id_qual", Close::Column},
    {"24j_{n}_provider_id_rendering_npi", Close::None},
};
const size_t COLUMN_COUNT = sizeof SERVICE_COLUMNS / sizeof SERVICE_COLUMNS[0];

// Geometry of box 24, filled by service_grid() from the widget rectangles and then only read by
// the drawing code. Indexes count from 0, while the line numbers in widget names count from 1.
struct ServiceGrid {
    std::vector<double> column_right;  // x of the rule right of each column (last: frame)
    // The same height as the row rule at 503 in ROW_RULES, which draws the top of the heading row;
    // the two have to move together.
    double header_top = 503;
    double line_top[SERVICE_LINES + 1];  // top of each line; [6] is the bottom of line 6
    double shade_bottom[SERVICE_LINES];  // end of the shaded upper half of each line
};

// Works in two passes: first the column rules from the horizontal extent of the widgets, then the
// line boundaries from their vertical extent. Deriving both keeps the printed grid in step with
// the widgets when the table changes.
ServiceGrid service_grid() {
    ServiceGrid grid;
    // A column rule lies midway between the rightmost widget of a column and the
    // leftmost widget of the next one, over all six lines.
    for (size_t c = 0; c + 1 < COLUMN_COUNT; ++c) {
        // Starting values that lose against any widget on the page: 0 for the maximum, the page
        // width for the minimum.
        double right = 0, next_left = PAGE_WIDTH;
        for (int n = 1; n <= SERVICE_LINES; ++n) {
            const FormWidgetRow& a = line_widget(SERVICE_COLUMNS[c].pattern, n);
            const FormWidgetRow& b = line_widget(SERVICE_COLUMNS[c + 1].pattern, n);
            right = std::max(right, double(a.x + a.width));
            next_left = std::min(next_left, double(b.x));
            if (c + 2 == COLUMN_COUNT) {  // column J also holds the upper id widget
                const FormWidgetRow& upper = line_widget("24j_{n}_provider_id_rendering", n);
                next_left = std::min(next_left, double(upper.x));
            }
        }
        // With a column ending at 100 and the next one starting at 104, the rule falls at 102.
        grid.column_right.push_back((right + next_left) / 2);
    }
    // Gives the last column a right edge too, so column_right has one entry per column and a
    // heading over J can be centred like the others.
    grid.column_right.push_back(RIGHT);
    // A line starts with its shaded upper row (the service_line widget) and ends
    // midway between its lowest widget and the next line.
    for (int n = 1; n <= SERVICE_LINES; ++n) {
        const FormWidgetRow& upper = line_widget("service_line_{n}", n);
        double lower_bottom = 0;
        for (const ServiceColumn& column : SERVICE_COLUMNS) {
            const FormWidgetRow& w = line_widget(column.pattern, n);
            if (QByteArray(column.pattern).startsWith("24i") || QByteArray(column.pattern).startsWith("24j")) continue;
            lower_bottom = std::max(lower_bottom, double(w.y + w.height));
        }
        grid.shade_bottom[n - 1] = upper.y + upper.height;
        if (n == 1) grid.line_top[0] = upper.y;
        if (n < SERVICE_LINES) {
            const FormWidgetRow& next = line_widget("service_line_{n}", n + 1);
            // One value serves as the bottom of line n and the top of line n + 1. A lowest widget
            // edge at 530 and a next shaded widget at 532 put the boundary at 531, so the shading
            // begins slightly above the widget.
            grid.line_top[n] = (lower_bottom + next.y) / 2;
        } else {
            // After the last line there is no neighbour to share a gap with, so the boundary sits
            // one point under the lowest widget.
            grid.line_top[n] = lower_bottom + 1;
        }
    }
    return grid;
}

// Column headings of box 24, bottom-aligned in the heading row: the first column
// index a heading spans, the last, and its lines from top to bottom.
struct ColumnHeading { size_t first, last; std::vector<const char*> lines; };
// Two entries, {0, 1} and {4, 8}, stand above the sub-headings of the same columns.
// draw_service_lines recognises them by exactly these index pairs, so a change of span here needs
// the same change there.
const ColumnHeading COLUMN_HEADINGS[] = {
    {0, 1, {"24.  A.", "DATE(S) OF SERVICE"}},
    {0, 0, {"From", "MM     DD     YY"}},
    {1, 1, {"To", "MM     DD     YY"}},
    {2, 2, {"B.", "PLACE OF", "SERVICE"}},
    {3, 3, {"C.", "EMG"}},
    {4, 8, {"D. PROCEDURES, SERVICES, OR SUPPLIES", "(Explain Unusual Circumstances)"}},
    {4, 4, {"CPT/HCPCS"}},
    {5, 8, {"MODIFIER"}},
    {9, 9, {"E.", "DIAGNOSIS", "POINTER"}},
    {10, 11, {"F.", "$ CHARGES"}},
    {12, 12, {"G.", "DAYS", "OR", "UNITS"}},
    {13, 13, {"H.", "EPSDT", "Family", "Plan"}},
    {14, 14, {"I.", "ID.", "QUAL."}},
    {15, 15, {"J.", "RENDERING", "PROVIDER ID. #"}},
};

// Draws box 24 entirely from the grid: shading, rules of the heading row, headings, then the six
// lines. Rules and texts go through PageContent, so the layout check covers them like the rest of
// the form.
void draw_service_lines(PageContent& page, const ServiceGrid& grid) {
    const double heading_bottom = grid.line_top[0];
    // Column 0 starts at the frame; any other column starts at the closing rule of its left
    // neighbour.
    auto column_left = [&](size_t c) { return c == 0 ? LEFT : grid.column_right[c - 1]; };

    // Shaded upper halves first, so the rules lie on top.
    for (int n = 0; n < SERVICE_LINES; ++n) page.tint(LEFT, grid.line_top[n], RIGHT, grid.shade_bottom[n]);

    // Heading row: the column rules of the grid, the sub-column rules of A and D low down.
    for (size_t c = 0; c + 1 < COLUMN_COUNT; ++c) {
        double x = grid.column_right[c];
        // Full column rules cross the whole heading row. The rule between From and To is just tall
        // enough for two sub-heading lines, and the one between CPT/HCPCS and MODIFIER for a
        // single line. The other minor and dashed rules are left out here, since a heading spans
        // across them.
        if (SERVICE_COLUMNS[c].close == Close::Column) page.vline(x, grid.header_top, heading_bottom);
        else if (c == 0) page.vline(x, heading_bottom - 10.2, heading_bottom);
        else if (c == 4) page.vline(x, heading_bottom - 5.5, heading_bottom);
    }
    // Headings stand on the heading row's bottom; those of A and D stand above
    // their sub-headings (From / To, CPT/HCPCS / MODIFIER).
    const double size = 4.3, leading = 5.2;
    for (const ColumnHeading& h : COLUMN_HEADINGS) {
        double left = column_left(h.first), right = grid.column_right[h.last];
        bool over_sub_headings = (h.first == 0 && h.last == 1) || (h.first == 4 && h.last == 8);
        // Number of sub-heading lines to clear: two under A (From or To, then MM DD YY), one under
        // D. It is applied only when over_sub_headings is true.
        double sub_lines = h.first == 0 ? 2 : 1;
        // Counts back from the last line, which sits 1.8 above the bottom. Box G with four lines
        // starts at 1.8 + 3 * 5.2 = 17.4 above it. The list of lines must not be empty, because
        // the unsigned size minus 1 would wrap round.
        double baseline = heading_bottom - 1.8 - leading * (h.lines.size() - 1);
        // For A this adds 2 * 5.2: its two lines stand 17.4 and 12.2 above the bottom, over the
        // From and To lines at 7.0 and 1.8.
        if (over_sub_headings) baseline -= leading * sub_lines;
        for (const char* line : h.lines) {
            // The box number "24.  A." goes to the left edge while the other lines are centred.
            // Comparing pointers is enough, as line is taken from the same vector.
            if (h.first == 0 && h.last == 1 && line == h.lines.front()) page.text(left + 1.5, baseline, size, line);
            else page.text((left + right) / 2, baseline, size, line, Face::Regular, Align::Center);
            baseline += leading;
        }
    }

    // Each line: rules between lines, column rules in the lower half (I and J run
    // through the whole line), the line number in the margin.
    for (int n = 0; n < SERVICE_LINES; ++n) {
        // The bottom of a line is the top entry of the next one, which is why line_top holds one
        // value more than there are lines.
        double top = grid.line_top[n], shade = grid.shade_bottom[n], bottom = grid.line_top[n + 1];
        page.hline(top, LEFT, RIGHT);
        for (size_t c = 0; c + 1 < COLUMN_COUNT; ++c) {
            double x = grid.column_right[c];
            bool through = c >= 13;  // right of H: I and J span the shaded half too
            double from = through ? top : shade;
            switch (SERVICE_COLUMNS[c].close) {
                case Close::Column: page.vline(x, from, bottom); break;
                case Close::Minor: page.vline(x, from, bottom, 0.35); break;
                case Close::Dashed: page.vline(x, from, bottom, 0.35, true); break;
                case Close::None: break;
            }
        }
        // Runs from the I | J rule to the frame, so the dashes separate the upper id from the NPI
        // in column J alone.
        page.hline(shade, grid.column_right[14], RIGHT, 0.35, true);
        // Centred in column I, between the rules right of H and right of I, in the unshaded half
        // of the line.
        page.text((grid.column_right[13] + grid.column_right[14]) / 2, bottom - 3.2, 4.5, "NPI", Face::Regular, Align::Center);
        // Adding 3 to the middle brings capitals and digits of size 8.5 roughly to the centre of
        // the line. The loop counts from 0, so the printed number is n + 1.
        page.text(LEFT - 5, (top + bottom) / 2 + 3, 8.5, QByteArray::number(n + 1), Face::Bold, Align::Center);
    }
}

// ---------------------------------------------------------------------------
// The upper and lower form: rules, captions and labels as tables.

// Full-width rules at the top of each row of boxes; the middle column of boxes 8
// and 10 runs over several rows, so those rules skip it.
struct RowRule { double y; bool skip_middle; };
// draw_form picks out the values 382 and 503 by comparison to draw them heavier. If one of them
// changes here, that comparison must change as well, or the rule falls back to the normal width.
const RowRule ROW_RULES[] = {
    {120, false}, {144, false}, {168, false}, {192, true}, {217, false}, {240, true}, {265.5, true},
    {289, true}, {312, false}, {336, false}, {382, false}, {408.5, false}, {432, false}, {455, false},
    {503, false}, {671, false}, {694.5, false},
};

// Every other rule: x0, y0, x1, y1, width, dashed.
const Rule RULES[] = {
    // Column lines of the upper form.
    {MID_LEFT, TOP + 25, MID_LEFT, 336, 0.5, false},
    {MID_LEFT, 382, MID_LEFT, 408.5, 0.5, false},
    // Box 5 and 7: city | state, zip | telephone.
    {196, 168, 196, 192, 0.35, false}, {541, 168, 541, 192, 0.35, false},
    {112, 192, 112, 217, 0.35, false}, {465, 192, 465, 217, 0.35, false},
    // Box 17: name | 17a/17b, the two halves, qualifier | id.
    {210, 408.5, 210, 432, 0.5, false}, {210, 420, 0, 420, 0.35, false}, {241.5, 408.5, 241.5, 432, 0.35, false},
    // Box 11b: qualifier | Other Claim ID.
    {392, 273, 392, 286, 0.35, true},
    // Box 20: yes/no | charges, dollars | cents.
    {446.5, 432, 446.5, 455, 0.35, false}, {508, 439, 508, 455, 0.35, true},
    // Box 22 | 23, code | original reference.
    {0, 480.5, RIGHT, 480.5, 0.5, false}, {451, 462, 451, 480.5, 0.35, false},
    // Boxes 25 to 30.
    {167, 671, 167, 694.5, 0.5, false}, {281, 671, 281, 694.5, 0.5, false}, {452, 671, 452, 694.5, 0.5, false},
    {518.5, 671, 518.5, 694.5, 0.5, false},
    {428.5, 683, 428.5, 694.5, 0.35, true}, {500.5, 683, 500.5, 694.5, 0.35, true},
    // Boxes 31 to 33 and the a/b id rows of 32 and 33.
    {176, 694.5, 176, BOTTOM, 0.5, false},
    {176, 741.5, RIGHT, 741.5, 0.35, false}, {259.5, 741.5, 259.5, BOTTOM, 0.35, false},
    {454.5, 741.5, 454.5, BOTTOM, 0.35, false},
    // Qualifier | id of 32b and 33b.
    {280.5, 743, 280.5, 754, 0.35, true}, {478.5, 742, 478.5, 754, 0.35, true},
};

// Captions at fixed places: x, baseline, size, face, alignment, text.
struct Caption { double x, baseline, size; Face face; Align align; const char* text; };
// Captions mostly start 2 points right of their column line, such as 18 for the frame at 16 and
// 228 for the line at 226. The right column's captions begin at a fixed 370 although its line
// follows the widgets of box 24; if that line moved into them, layout_is_sound would report the
// crossing.
const Caption CAPTIONS[] = {
    // Box 1 and 1a.
    {18, 100.5, 5, Face::Regular, Align::Left, "1.  MEDICARE"},
    {67, 100.5, 5, Face::Regular, Align::Left, "MEDICAID"},
    {117, 100.5, 5, Face::Regular, Align::Left, "TRICARE"},
    {182, 100.5, 5, Face::Regular, Align::Left, "CHAMPVA"},
    {232, 100.5, 5, Face::Regular, Align::Left, "GROUP HEALTH PLAN"},
    {290, 100.5, 5, Face::Regular, Align::Left, "FECA BLK LUNG"},
    {333, 100.5, 5, Face::Regular, Align::Left, "OTHER"},
    {370, 100.5, 5.5, Face::Regular, Align::Left, "1a. INSURED'S I.D. NUMBER"},
    {586, 100.5, 5, Face::Regular, Align::Right, "(For Program in Item 1)"},
    // Row of boxes 2 to 4.
    {18, 125.5, 5.5, Face::Regular, Align::Left, "2. PATIENT'S NAME (Last Name, First Name, Middle Initial)"},
    {228, 125.5, 5.5, Face::Regular, Align::Left, "3. PATIENT'S BIRTH DATE"},
    {335, 125.5, 5.5, Face::Regular, Align::Center, "SEX"},
    {370, 125.5, 5.5, Face::Regular, Align::Left, "4. INSURED'S NAME (Last Name, First Name, Middle Initial)"},
    // Boxes 5 to 7.
    {18, 149.5, 5.5, Face::Regular, Align::Left, "5. PATIENT'S ADDRESS (No., Street)"},
    {228, 149.5, 5.5, Face::Regular, Align::Left, "6. PATIENT RELATIONSHIP TO INSURED"},
    {370, 149.5, 5.5, Face::Regular, Align::Left, "7. INSURED'S ADDRESS (No., Street)"},
    {18, 173.5, 5.5, Face::Regular, Align::Left, "CITY"},
    {198, 173.5, 5.5, Face::Regular, Align::Left, "STATE"},
    {228, 173.5, 5.5, Face::Regular, Align::Left, "8. RESERVED FOR NUCC USE"},
    {370, 173.5, 5.5, Face::Regular, Align::Left, "CITY"},
    {543, 173.5, 5.5, Face::Regular, Align::Left, "STATE"},
    {18, 197.5, 5.5, Face::Regular, Align::Left, "ZIP CODE"},
    {114, 197.5, 5.5, Face::Regular, Align::Left, "TELEPHONE (Include Area Code)"},
    {370, 197.5, 5.5, Face::Regular, Align::Left, "ZIP CODE"},
    {467, 197.5, 5.5, Face::Regular, Align::Left, "TELEPHONE (Include Area Code)"},
    // Boxes 9 to 11.
    {18, 222.5, 5.5, Face::Regular, Align::Left, "9. OTHER INSURED'S NAME (Last Name, First Name, Middle Initial)"},
    {228, 222.5, 5.5, Face::Regular, Align::Left, "10. IS PATIENT'S CONDITION RELATED TO:"},
    {370, 222.5, 5.5, Face::Regular, Align::Left, "11. INSURED'S POLICY GROUP OR FECA NUMBER"},
    {18, 245.5, 5.5, Face::Regular, Align::Left, "a. OTHER INSURED'S POLICY OR GROUP NUMBER"},
    {228, 245.5, 5.5, Face::Regular, Align::Left, "a. EMPLOYMENT? (Current or Previous)"},
    {370, 245.5, 5.5, Face::Regular, Align::Left, "a. INSURED'S DATE OF BIRTH"},
    {525, 245.5, 5.5, Face::Regular, Align::Center, "SEX"},
    {18, 270.3, 5, Face::Regular, Align::Left, "b. RESERVED FOR NUCC USE"},
    {228, 270.3, 5, Face::Regular, Align::Left, "b. AUTO ACCIDENT?"},
    {342, 270.3, 5, Face::Regular, Align::Center, "PLACE (State)"},
    {370, 270.3, 5, Face::Regular, Align::Left, "b. OTHER CLAIM ID (Designated by NUCC)"},
    {18, 293.8, 5, Face::Regular, Align::Left, "c. RESERVED FOR NUCC USE"},
    {228, 293.8, 5, Face::Regular, Align::Left, "c. OTHER ACCIDENT?"},
    {370, 293.8, 5, Face::Regular, Align::Left, "c. INSURANCE PLAN NAME OR PROGRAM NAME"},
    {18, 317, 5.5, Face::Regular, Align::Left, "d. INSURANCE PLAN NAME OR PROGRAM NAME"},
    {228, 317, 5.5, Face::Regular, Align::Left, "10d. CLAIM CODES (Designated by NUCC)"},
    {370, 317, 5.5, Face::Regular, Align::Left, "d. IS THERE ANOTHER HEALTH BENEFIT PLAN?"},
    {446, 330.5, 5, Face::Bold, Align::Left, "If yes, complete items 9, 9a, and 9d."},
    // Boxes 12 and 13.
    {192, 342.5, 6, Face::Bold, Align::Center, "READ BACK OF FORM BEFORE COMPLETING & SIGNING THIS FORM."},
    // Boxes 14 to 16.
    {18, 387, 5.5, Face::Regular, Align::Left, "14. DATE OF CURRENT ILLNESS, INJURY, or PREGNANCY (LMP)"},
    {100, 405, 5, Face::Regular, Align::Left, "QUAL."},
    {228, 387, 5.5, Face::Regular, Align::Left, "15. OTHER DATE"},
    {238, 395.6, 4.5, Face::Regular, Align::Left, "QUAL."},
    {370, 387, 5.5, Face::Regular, Align::Left, "16. DATES PATIENT UNABLE TO WORK IN CURRENT OCCUPATION"},
    // Boxes 17 and 18.
    {18, 413.3, 5, Face::Regular, Align::Left, "17. NAME OF REFERRING PROVIDER OR OTHER SOURCE"},
    {211.5, 417.5, 5, Face::Regular, Align::Left, "17a."},
    {211.5, 429.5, 5, Face::Regular, Align::Left, "17b."},
    {233.75, 429.5, 5, Face::Regular, Align::Center, "NPI"},
    {370, 413.3, 5, Face::Regular, Align::Left, "18. HOSPITALIZATION DATES RELATED TO CURRENT SERVICES"},
    // Boxes 19 and 20.
    {18, 437, 5.5, Face::Regular, Align::Left, "19. ADDITIONAL CLAIM INFORMATION (Designated by NUCC)"},
    {370, 437, 5.5, Face::Regular, Align::Left, "20. OUTSIDE LAB?"},
    {449, 437, 5.5, Face::Regular, Align::Left, "$ CHARGES"},
    // Boxes 21 to 23.
    {18, 460, 5.5, Face::Regular, Align::Left,
     "21. DIAGNOSIS OR NATURE OF ILLNESS OR INJURY  Relate A-L to service line below (24E)"},
    {370, 460, 5.5, Face::Regular, Align::Left, "22. RESUBMISSION CODE"},
    {453, 460, 5.5, Face::Regular, Align::Left, "ORIGINAL REF. NO."},
    {370, 485.8, 5, Face::Regular, Align::Left, "23. PRIOR AUTHORIZATION NUMBER"},
    // Boxes 25 to 30.
    {18, 676, 5.5, Face::Regular, Align::Left, "25. FEDERAL TAX I.D. NUMBER"},
    {169, 676, 5.5, Face::Regular, Align::Left, "26. PATIENT'S ACCOUNT NO."},
    {283, 676, 5, Face::Regular, Align::Left, "27. ACCEPT ASSIGNMENT?"},
    {283, 681, 4, Face::Regular, Align::Left, "(For govt. claims, see back)"},
    {370, 676, 5.5, Face::Regular, Align::Left, "28. TOTAL CHARGE"},
    {454, 676, 5.5, Face::Regular, Align::Left, "29. AMOUNT PAID"},
    {520.5, 676, 5.5, Face::Regular, Align::Left, "30. Rsvd for NUCC Use"},
    {369.5, 691, 5.5, Face::Regular, Align::Left, "$"},
    {453.5, 691, 5.5, Face::Regular, Align::Left, "$"},
    // Boxes 32 and 33.
    {178, 699.5, 5.5, Face::Regular, Align::Left, "32. SERVICE FACILITY LOCATION INFORMATION"},
    {370, 699.5, 5.5, Face::Regular, Align::Left, "33. BILLING PROVIDER INFO & PH #"},
    {177.5, 750.5, 5, Face::Regular, Align::Left, "a."},
    {260.5, 750.5, 5, Face::Regular, Align::Left, "b."},
    {370, 750.5, 5, Face::Regular, Align::Left, "a."},
    {455.5, 750.5, 5, Face::Regular, Align::Left, "b."},
};

// Labels placed against a widget: to its left (ending just before it), to its
// right, or centred above it.
enum class Side { Left, Right, Above };
// The label's position is computed from the widget's rectangle when drawing, so it moves along
// when the table moves the widget.
struct WidgetLabel { const char* widget; Side side; double size; const char* text; };
// The ids are lookup keys and must match the widget table letter for letter, including spellings
// such as "parient" and "hospitalizaion". A key that matches no row ends the program in widget().
const WidgetLabel WIDGET_LABELS[] = {
    {"1_medicare", Side::Right, 4.5, "(Medicare#)"},
    {"1_medicaid", Side::Right, 4.5, "(Medicaid#)"},
    {"1_tricare_champus", Side::Right, 4.5, "(ID#/DoD#)"},
    {"1_champva", Side::Right, 4.5, "(Member ID#)"},
    {"1_group_health_plan", Side::Right, 4.5, "(ID#)"},
    {"1_feca_blk_lung", Side::Right, 4.5, "(ID#)"},
    {"1_other", Side::Right, 4.5, "(ID#)"},
    {"3_patients_sex_m", Side::Left, 5.5, "M"},
    {"3_patients_sex_f", Side::Left, 5.5, "F"},
    {"6_patient_relationship_to_insured_self", Side::Left, 5.5, "Self"},
    {"6_patient_relationship_to_insured_spouse", Side::Left, 5.5, "Spouse"},
    {"6_patient_relationship_to_insured_child", Side::Left, 5.5, "Child"},
    {"6_patient_relationship_to_insured_other", Side::Left, 5.5, "Other"},
    {"10a_employment_yes", Side::Right, 5.5, "YES"},
    {"10a_employment_no", Side::Right, 5.5, "NO"},
    {"10b_auto_accident_yes", Side::Right, 5.5, "YES"},
    {"10b_auto_accident_no", Side::Right, 5.5, "NO"},
    {"10c_other_accident_yes", Side::Right, 5.5, "YES"},
    {"10c_other_accident_no", Side::Right, 5.5, "NO"},
    {"11a_insureds_sex_m_2", Side::Left, 5.5, "M"},
    {"11a_insureds_sex_f_2", Side::Left, 5.5, "F"},
    {"11d_is_there_another_health_benefit_plan_yes_4", Side::Right, 5.5, "YES"},
    {"11d_is_there_another_health_benefit_plan_no_4", Side::Right, 5.5, "NO"},
    {"12_patients_or_authorized_persons_signature_i_authorize_signed", Side::Left, 5.5, "SIGNED"},
    {"12_patients_or_authorized_persons_signature_i_authorize_date", Side::Left, 5.5, "DATE"},
    {"13_insureds_or_authorized_persons_signature_i_authorize", Side::Left, 5.5, "SIGNED"},
    {"16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy", Side::Left, 5, "FROM"},
    {"16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy", Side::Left, 5, "TO"},
    {"18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy", Side::Left, 5, "FROM"},
    {"18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy", Side::Left, 5, "TO"},
    {"20_outside_lab_yes_5", Side::Right, 5.5, "YES"},
    {"20_outside_lab_no_5", Side::Right, 5.5, "NO"},
    {"21_icd_indicator", Side::Left, 5, "ICD Ind."},
    {"21_diagnosis_a", Side::Left, 5.5, "A."},
    {"21_diagnosis_b", Side::Left, 5.5, "B."},
    {"21_diagnosis_c", Side::Left, 5.5, "C."},
    {"21_diagnosis_d", Side::Left, 5.5, "D."},
    {"21_diagnosis_e", Side::Left, 5.5, "E."},
    {"21_diagnosis_f", Side::Left, 5.5, "F."},
    {"21_diagnosis_g", Side::Left, 5.5, "G."},
    {"21_diagnosis_h", Side::Left, 5.5, "H."},
    {"21_diagnosis_i", Side::Left, 5.5, "I."},
    {"21_diagnosis_j", Side::Left, 5.5, "J."},
    {"21_diagnosis_k", Side::Left, 5.5, "K."},
    {"21_diagnosis_l", Side::Left, 5.5, "L."},
    {"25_ssn_checkbox", Side::Above, 5, "SSN"},
    {"25_ein_checkbox", Side::Above, 5, "EIN"},
    {"27_accept_assignment_for_govt_claims_see_back_yes", Side::Right, 5.5, "YES"},
    {"27_accept_assignment_for_govt_claims_see_back_no", Side::Right, 5.5, "NO"},
};

// Date widgets with "MM DD YY" over their three parts.
const char* const DATE_WIDGETS[] = {
    "3_patients_birth_date_mm_dd_ccyy",
    "11a_insureds_date_of_birth_mm_dd_ccyy",
    "14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy",
    "15_if_patient_has_had_same_or_similar_illness_give_first_date_mm_dd_yy",
    "16_dates_parient_unable_to_work_in_current_occupation_from_mm_dd_yy",
    "16_dates_parient_unable_to_work_in_current_occupation_to_mm_dd_yy",
    "18_hospitalizaion_dates_related_to_current_services_from_mm_dd_yy",
    "18_hospitalizaion_dates_related_to_current_services_to_mm_dd_yy",
};

// Parentheses round the area codes of boxes 5, 7 and 33.
const char* const AREA_CODES[] = {
    "5_patients_phone_area_code",
    "7_insureds_phone_area_code",
    "33_billing_provider_phone_area_code",
};

// Paragraphs set by words: x, first baseline, width, size, leading, text.
struct Paragraph { double x, baseline, width, size, leading; const char* text; };
// Adjacent literals are joined into one string, so the space at the end of a piece is needed to
// keep two words apart. Line breaks on the page come from the width alone.
const Paragraph PARAGRAPHS[] = {
    {18, 350, 346, 5.5, 5.8,
     "12. PATIENT'S OR AUTHORIZED PERSON'S SIGNATURE  I authorize the release of any medical or other information "
     "necessary to process this claim. I also request payment of government benefits either to myself or to the party "
     "who accepts assignment below."},
    {370, 342.5, 216, 5.5, 5.8,
     "13. INSURED'S OR AUTHORIZED PERSON'S SIGNATURE  I authorize payment of medical benefits to the undersigned "
     "physician or supplier for services described below."},
    {18, 700, 156, 5, 5.4,
     "31. SIGNATURE OF PHYSICIAN OR SUPPLIER INCLUDING DEGREES OR CREDENTIALS (I certify that the statements on the "
     "reverse apply to this bill and are made a part thereof.)"},
};

// Texts turned along the right margin, with arrows to the ends of the span they name.
struct SideText { double top, bottom; const char* text; };
// The second and third span meet at 382, the heavier rule. draw_side_text pulls both ends in by 2
// points, so the arrow tips stop at 380 and 384 and stay apart.
const SideText SIDE_TEXTS[] = {
    {6, TOP - 2, "CARRIER"},
    {TOP, 382, "PATIENT AND INSURED INFORMATION"},
    {382, BOTTOM, "PHYSICIAN OR SUPPLIER INFORMATION"},
};

// Sets the text in the middle of its span, with a line and an arrowhead on either side. For
// CARRIER, spanning 6 to 93, the middle is 49.5 and half the text about 14.8, so the lines run
// from 11 to 31.7 and from 67.3 to 88.
void draw_side_text(PageContent& page, const SideText& side) {
    const double x = 594.5, size = 6.5;
    double middle = (side.top + side.bottom) / 2;
    double half = text_width(side.text, Face::Bold, size) / 2;
    // text_down takes x as the baseline, with the letters reaching to the right of it. Shifting by
    // about half the height of a capital centres them on the arrow line.
    page.text_down(x - size * 0.36, middle, size, side.text, Face::Bold);
    double top_end = side.top + 2, bottom_end = side.bottom - 2;
    // Leaves 3 points free before and after the text. The span has to be at least 16 points longer
    // than the text, otherwise these lines turn back on themselves.
    page.vline(x, top_end + 3, middle - half - 3, 0.5);
    page.vline(x, middle + half + 3, bottom_end - 3, 0.5);
    // The head is 4 points long while the line starts 3 points from the tip, so the two overlap by
    // a point and show no gap.
    page.triangle(x, top_end, x - 1.8, top_end + 4, x + 1.8, top_end + 4);
    page.triangle(x, bottom_end, x - 1.8, bottom_end - 4, x + 1.8, bottom_end - 4);
}

// Places three kinds of print against widgets: single labels, MM DD YY over the dates, and the
// parentheses of the area codes. The small gaps matter, because layout_is_sound rejects a text
// whose box overlaps a widget.
void draw_widget_labels(PageContent& page) {
    for (const WidgetLabel& label : WIDGET_LABELS) {
        const FormWidgetRow& w = widget(label.widget);
        // Lowers the baseline from the widget's middle by about half a capital's height, so label
        // and widget look level: 1.98 points for size 5.5.
        double baseline = w.y + w.height / 2.0 + label.size * 0.36;
        switch (label.side) {
            case Side::Left: page.text(w.x - 1.6, baseline, label.size, label.text, Face::Regular, Align::Right); break;
            case Side::Right: page.text(w.x + w.width + 1.6, baseline, label.size, label.text); break;
            case Side::Above:
                // The box of a text reaches 0.22 of its size below the baseline, 1.1 points at
                // size 5. With the baseline 1.2 above the widget, it clears the edge by 0.1; a
                // larger size needs a larger gap.
                page.text(w.x + w.width / 2.0, w.y - 1.2, label.size, label.text, Face::Regular, Align::Center);
                break;
        }
    }
    for (const char* id : DATE_WIDGETS) {
        const FormWidgetRow& w = widget(id);
        const char* parts[] = {"MM", "DD", "YY"};
        // Centres the parts at 1/6, 3/6 and 5/6 of the width: over a widget 60 points wide at 10,
        // 30 and 50. At size 4 the text box reaches 0.88 below its baseline, just less than the
        // 1.0 left above the widget.
        for (int i = 0; i < 3; ++i)
            page.text(w.x + w.width * (2 * i + 1) / 6.0, w.y - 1.0, 4, parts[i], Face::Regular, Align::Center);
    }
    for (const char* id : AREA_CODES) {
        const FormWidgetRow& w = widget(id);
        double baseline = w.y + w.height - 2.5;
        page.text(w.x - 0.6, baseline, 8, "(", Face::Regular, Align::Right);
        page.text(w.x + w.width + 0.4, baseline, 8, ")");
    }
}

// The printed box takes its outline straight from the field's rectangle, so print and clickable
// area coincide without a second table.
void draw_check_boxes(PageContent& page) {
    for (const FormWidgetRow& row : shipped_form_widgets())
        if (row.kind == FieldKind::Checkbox) page.square(area_of(row));
}

// Print above the frame: everything here ends before TOP, and the two PICA squares are 7 by 7
// points, mirrored at the left and right ends.
void draw_title(PageContent& page) {
    page.text(LEFT + 2, 40, 22, "1500", Face::Bold);
    page.text(LEFT + 2, 76, 13, "HEALTH INSURANCE CLAIM FORM", Face::Bold);
    page.text(LEFT + 2, 84, 5.5, "APPROVED BY NATIONAL UNIFORM CLAIM COMMITTEE (NUCC) 02/12");
    page.square({LEFT + 2, 86.5, LEFT + 9, 93.5});
    page.text(LEFT + 11, 93, 6, "PICA", Face::Bold);
    page.square({RIGHT - 9, 86.5, RIGHT - 2, 93.5});
    page.text(RIGHT - 11, 93, 6, "PICA", Face::Bold, Align::Right);
}

// All three texts share one baseline, 10 points below the frame. The middle one is centred 20
// points right of the page's centre, between a left-aligned and a right-aligned neighbour.
void draw_footer(PageContent& page) {
    page.text(LEFT, 766, 6, "NUCC Instruction Manual available at: www.nucc.org");
    page.text(PAGE_WIDTH / 2 + 20, 766, 7, "PLEASE PRINT OR TYPE", Face::Bold, Align::Center);
    page.text(RIGHT, 766, 6, "APPROVED OMB-0938-1197 FORM 1500 (02-12)", Face::Bold, Align::Right);
}

// Puts the whole page together, and the order counts: tints go first because they would cover
// anything already drawn, then rules and boxes, then the print.
void draw_form(PageContent& page, const ServiceGrid& grid) {
    // Shaded id areas of boxes 17a, 32b and 33b (box 24's shades come with its lines).
    page.tint(210, 408.5, 367.5, 420);
    // These corners repeat coordinates from RULES (259.5, 454.5 and 741.5), so a rule moved there
    // leaves its shade behind unless it is moved here too.
    page.tint(259.5, 741.5, 367.5, BOTTOM);
    page.tint(454.5, 741.5, RIGHT, BOTTOM);

    draw_title(page);
    page.frame(LEFT, TOP, RIGHT, BOTTOM, 1.0);
    const double mid_right = grid.column_right[9];  // the E | F rule carries the right column up the form
    for (const RowRule& r : ROW_RULES) {
        if (r.skip_middle) {
            page.hline(r.y, LEFT, MID_LEFT);
            page.hline(r.y, mid_right, RIGHT);
        } else {
            // The exact comparison of doubles works because r.y comes unchanged from the same
            // literals in ROW_RULES.
            page.hline(r.y, LEFT, RIGHT, r.y == 382 || r.y == 503 ? 0.8 : 0.5);
        }
    }
    // The right column line is drawn in two pieces, above and below box 24. In between,
    // draw_service_lines draws it as the rule that closes column E.
    page.vline(mid_right, TOP, grid.header_top);
    page.vline(mid_right, grid.line_top[SERVICE_LINES], BOTTOM);
    // {210, 420, 0, 420} thus runs from 210 to the right column line, and {0, 480.5, RIGHT, 480.5}
    // from that line to the frame. The table cannot express a real x of 0.
    for (const Rule& r : RULES) {
        // A zero end stands for "to the right column line" (or "from" it).
        double x0 = r.x0 == 0 ? mid_right : r.x0, x1 = r.x1 == 0 ? mid_right : r.x1;
        page.rule(x0, r.y0, x1, r.y1, r.width, r.dashed);
    }
    draw_service_lines(page, grid);
    draw_check_boxes(page);
    for (const Caption& c : CAPTIONS) page.text(c.x, c.baseline, c.size, c.text, c.face, c.align);
    for (const Paragraph& p : PARAGRAPHS) page.paragraph(p.x, p.baseline, p.width, p.size, p.leading, p.text);
    draw_widget_labels(page);
    for (const char* label : {"SIGNED", "DATE"}) {
        // Wrapping the label in a QByteArray compares characters; two const char pointers would be
        // compared by address.
        const FormWidgetRow& w = widget(QByteArray(label) == "SIGNED" ? "31_signature_of_physician_or_supplier" : "31_date");
        // These captions stand under their widgets. With the baseline 6 points down, a box of size
        // 4.5 starts about 2.6 below the widget's edge.
        page.text(w.x + 1, w.y + w.height + 6, 4.5, label);
    }
    for (const SideText& side : SIDE_TEXTS) draw_side_text(page, side);
    draw_footer(page);
}

// No rule may run through a widget (rules may touch a widget's edge, within half
// a point), no caption may cover a widget, and no caption may cross a rule.
bool layout_is_sound(const PageContent& page) {
    const double touch = 0.5;
    // Cleared on a finding without leaving the loops, so one run reports all conflicts and not
    // merely the first.
    bool sound = true;
    // A rule crosses an area when it lies strictly between two opposite sides and its length
    // reaches into the area. Vertical rules are found by exact equality, which holds because vline
    // passes the same x twice.
    auto crosses = [](const Rule& r, const Area& a) {
        if (r.x0 == r.x1)
            return r.x0 > a.x0 && r.x0 < a.x1 && std::min(r.y0, r.y1) < a.y1 && std::max(r.y0, r.y1) > a.y0;
        return r.y0 > a.y0 && r.y0 < a.y1 && std::min(r.x0, r.x1) < a.x1 && std::max(r.x0, r.x1) > a.x0;
    };
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        Area w = area_of(row);
        // A widget from 100 to 120 is tested as 100.5 to 119.5: a rule at 100.3 passes as
        // touching, one at 101 is reported.
        Area inner{w.x0 + touch, w.y0 + touch, w.x1 - touch, w.y1 - touch};
        for (const Rule& r : page.rules()) {
            if (crosses(r, inner)) {
                std::fprintf(stderr, "rule %.2f,%.2f-%.2f,%.2f runs through widget %s\n", r.x0, r.y0, r.x1, r.y1, row.id_suffix);
                sound = false;
            }
        }
        for (const PageContent::Text& t : page.texts()) {
            // Uses the full rectangle, without the half-point allowance that rules get.
            if (t.area.overlaps(w)) {
                std::fprintf(stderr, "caption \"%s\" covers widget %s\n", t.text.constData(), row.id_suffix);
                sound = false;
            }
        }
    }
    // No tolerance here either. The check knows just what rule() and text() recorded, so the
    // frame, tints, squares and turned margin texts are left out, and captions are not compared
    // with one another.
    for (const PageContent::Text& t : page.texts()) {
        for (const Rule& r : page.rules()) {
            if (crosses(r, t.area)) {
                std::fprintf(stderr, "caption \"%s\" crosses the rule %.2f,%.2f-%.2f,%.2f\n", t.text.constData(), r.x0, r.y0,
                             r.x1, r.y1);
                sound = false;
            }
        }
    }
    return sound;
}

// ---------------------------------------------------------------------------
// PDF objects.

class PdfFile {
public:
    // Hands out an object number before the content is known. Objects that refer to each other
    // need this: a field names its page, and the page lists its fields. Numbers start at 1, as
    // object 0 is reserved in PDF, so object n sits at index n - 1.
    int reserve() {
        objects_.push_back(QByteArray());
        return int(objects_.size());
    }
    // The id must come from reserve() or add(), since it is used as an index without a test. A
    // reserved object that is not set before bytes() is written with an empty body.
    void set(int id, const QByteArray& body) { objects_[size_t(id - 1)] = body; }
    int add(const QByteArray& body) {
        int id = reserve();
        set(id, body);
        return id;
    }
    // The length covers the data alone. The line break in front of endstream is not part of it,
    // which PDF allows.
    int add_stream(const QByteArray& dictionary_entries, const QByteArray& data) {
        return add("<< " + dictionary_entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
                   "\nendstream");
    }
    // Writes header, objects, cross-reference table and trailer in one pass, noting positions on
    // the way. All offsets are byte counts from the start of the file, so nothing may be inserted
    // in front afterwards.
    QByteArray bytes(int root, int info) const {
        // The comment with four bytes above 127 is the usual PDF sign that the file holds binary
        // data. With it the header is 15 bytes long, so object 1 starts at offset 15.
        QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
        std::vector<int> offsets;
        for (size_t i = 0; i < objects_.size(); ++i) {
            // Taken before the object is appended, so the offset points at the first digit of its
            // "n 0 obj" line.
            offsets.push_back(out.size());
            out += QByteArray::number(int(i + 1)) + " 0 obj\n" + objects_[i] + "\nendobj\n";
        }
        int xref = out.size();
        // The count includes entry 0, the head of the list of free objects, so it is one more than
        // the number of objects; /Size below follows the same rule.
        out += "xref\n0 " + QByteArray::number(int(objects_.size() + 1)) + "\n0000000000 65535 f \n";
        // Entries must be exactly 20 bytes long, because readers compute their position: ten
        // digits, a space, five digits, a space, n, a space and the line feed. The space before
        // the line feed is part of that count.
        for (int offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(int(objects_.size() + 1)) + " /Root " + ref(root) + " /Info " +
               ref(info) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        return out;
    }
    // Generation 0 fits all objects here, as bytes() writes each of them as "n 0 obj".
    static QByteArray ref(int id) { return QByteArray::number(id) + " 0 R"; }

private:
    std::vector<QByteArray> objects_;
};

// A PDF rectangle lists the lower left and then the upper right corner, with y upwards. A widget
// at y = 100 with height 12 gets 792 - 100 - 12 = 680 as its lower and 692 as its upper edge.
QByteArray rect_array(const FormWidgetRow& row) {
    return "[" + number(row.x) + " " + number(PAGE_HEIGHT - row.y - row.height) + " " + number(row.x + row.width) + " " +
           number(PAGE_HEIGHT - row.y) + "]";
}

// Builds the file around the finished page content: fonts, one field per widget row, then the
// objects that tie them together. Numbers follow the order of the calls and the widget table, so
// equal input gives equal bytes.
QByteArray build_pdf(const QByteArray& page_content) {
    PdfFile pdf;
    const int catalog = pdf.reserve(), pages = pdf.reserve(), page = pdf.reserve(), acroform = pdf.reserve();
    const int subform = pdf.reserve(), page_group = pdf.reserve();
    // The standard fonts are named but not embedded. This one serves twice: as F1 for the page's
    // print and as Helv for the text fields.
    const int helvetica = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int helvetica_bold = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    const int zapf = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    const int content = pdf.add_stream("", page_content);

    // Appearances: an empty one per text widget size, and the two states of a check box.
    std::map<std::pair<int, int>, int> empty_text;
    // Keyed by width and height, so widgets of equal size share their appearance streams instead
    // of each adding its own. The pair holds the object numbers of the on and off states, in that
    // order.
    std::map<std::pair<int, int>, std::pair<int, int>> check_states;
    QByteArray zapf_resources = "/Resources << /Font << /ZaDb " + PdfFile::ref(zapf) + " >> >>";
    // An appearance has its own coordinates, with the origin at the widget's lower left corner, so
    // a stream can be reused wherever a widget of that size stands.
    auto bbox = [](int w, int h) { return "/Type /XObject /Subtype /Form /BBox [0 0 " + number(w) + " " + number(h) + "]"; };

    QByteArray fields, annots;
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        const std::pair<int, int> size(row.width, row.height);
        // This is the partial name. PDF joins the names of the parents with dots, so the full one
        // is topmostSubform[0].Page1[0]. followed by this, the form that a program filling the
        // fields has to use.
        QByteArray name = pdf_string((shipped_widget_name(row) + QStringLiteral("[0]")).toLatin1());
        // One dictionary is both the form field (/T, /FT, /Parent) and its widget on the page
        // (/Rect, /P). That is why the same object number goes into fields as well as annots. Flag
        // value 4 makes the field print.
        QByteArray common = "/Type /Annot /Subtype /Widget /Parent " + PdfFile::ref(page_group) + " /P " + PdfFile::ref(page) +
                            " /T " + name + " /Rect " + rect_array(row) + " /F 4";
        int id;
        if (row.kind == FieldKind::Checkbox) {
            if (!check_states.count(size)) {
                // The mark takes 80 percent of the shorter side and is centred with its
                // approximate width and height in em. In a 10 by 10 box the size is 8 and the
                // start is (10 - 6.768) / 2 = 1.616 across and (10 - 5.6) / 2 = 2.2 up.
                double glyph = std::min(row.width, row.height) * 0.8;
                QByteArray mark = "q 0 g BT /ZaDb " + number(glyph) + " Tf " + number((row.width - glyph * 0.846) / 2) + " " +
                                  number((row.height - glyph * 0.7) / 2) + " Td (4) Tj ET Q";
                // In ZapfDingbats the character 4 is a check mark. The stream carries its own font
                // resource because /ZaDb is not among the page's fonts.
                int on = pdf.add_stream(bbox(row.width, row.height) + " " + zapf_resources, mark);
                int off = pdf.add_stream(bbox(row.width, row.height), "");
                check_states[size] = {on, off};
            }
            auto states = check_states[size];
            // Boxes start unchecked, with the value /V and the shown state /AS both at /Off. The
            // state that checks them is named /Yes, and both entries have to agree when a box is
            // filled. The pressed look (/D) reuses the normal streams.
            id = pdf.add("<< " + common + " /FT /Btn /V /Off /AS /Off /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> /AP << /N << /Yes " +
                         PdfFile::ref(states.first) + " /Off " + PdfFile::ref(states.second) + " >> /D << /Yes " +
                         PdfFile::ref(states.first) + " /Off " + PdfFile::ref(states.second) + " >> >> >>");
        } else {
            // The /Tx BMC and EMC pair marks the place where a viewer puts the field's text; here
            // it is empty, as the fields have no value yet.
            if (!empty_text.count(size)) empty_text[size] = pdf.add_stream(bbox(row.width, row.height), "/Tx BMC\nEMC");
            // Font size 0 lets the viewer choose a size that fits the field.
            id = pdf.add("<< " + common + " /FT /Tx /DA (/Helv 0 Tf 0 g) /AP << /N " + PdfFile::ref(empty_text[size]) + " >> >>");
        }
        fields += PdfFile::ref(id) + " ";
        annots += PdfFile::ref(id) + " ";
    }
    // Drops the space after the last reference; with an empty table there is nothing to drop and
    // chop does no harm.
    fields.chop(1);
    annots.chop(1);

    // From here on the reserved objects get their content, now that the field numbers are known.
    // The two name levels exist for the fields' full names and have no widgets of their own.
    pdf.set(subform, "<< /T (topmostSubform[0]) /Kids [" + PdfFile::ref(page_group) + "] >>");
    pdf.set(page_group, "<< /T (Page1[0]) /Parent " + PdfFile::ref(subform) + " /Kids [" + fields + "] >>");
    // The default resources must hold the font names used in the /DA entries, Helv and ZaDb, or a
    // viewer could not resolve them when it sets a value.
    pdf.set(acroform, "<< /Fields [" + PdfFile::ref(subform) + "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv " +
                          PdfFile::ref(helvetica) + " /ZaDb " + PdfFile::ref(zapf) + " >> >> >>");
    // F1 and F2 are the names that PageContent writes into its text operators, so they have to
    // match there. The fields in annots are listed here to appear on the page and under page_group
    // to belong to the form.
    pdf.set(page, "<< /Type /Page /Parent " + PdfFile::ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                      PdfFile::ref(content) + " /Resources << /Font << /F1 " + PdfFile::ref(helvetica) + " /F2 " +
                      PdfFile::ref(helvetica_bold) + " >> >> /Annots [" + annots + "] >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + PdfFile::ref(page) + "] /Count 1 >>");
    pdf.set(catalog, "<< /Type /Catalog /Pages " + PdfFile::ref(pages) + " /AcroForm " + PdfFile::ref(acroform) + " >>");
    // The parentheses are escaped by hand, because this literal does not pass through pdf_string.
    // No creation date is given, which keeps repeated runs identical.
    int info = pdf.add("<< /Title (CMS-1500 Health Insurance Claim Form \\(02/12\\)) /Producer (Tessaly make_form_pdf) >>");
    return pdf.bytes(catalog, info);
}

}  // namespace

// Runs grid, drawing, layout check, PDF assembly and writing in that order, so the file is not
// opened until everything before it has succeeded. Returns 0 on success and 1 for a layout
// conflict or a write error; a missing widget exits with 2 from widget().
int main(int argc, char** argv) {
    QString output = argc > 1 ? QString::fromLocal8Bit(argv[1])
                              : QStringLiteral(TESSALY_SOURCE_DIR "/assets/CMS1500_form.pdf");
    ServiceGrid grid = service_grid();
    PageContent page;
    draw_form(page, grid);
    if (!layout_is_sound(page)) {
        std::fprintf(stderr, "make_form_pdf: the layout does not fit the widgets; nothing written\n");
        return 1;
    }
    QByteArray bytes = build_pdf(page.bytes());
    // The result is not looked at here: if the directory could not be made, opening the file fails
    // next and is reported there.
    QDir().mkpath(QFileInfo(output).absolutePath());
    QFile file(output);
    // Opening for writing empties an existing file. The count and the flush both matter, since
    // QFile buffers: without the flush, a full disk could go unnoticed until the file is closed,
    // after success was reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "make_form_pdf: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s: %d widgets, %d bytes\n", qPrintable(output), int(shipped_form_widgets().size()), int(bytes.size()));
    return 0;
}
