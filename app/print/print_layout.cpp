/*
 * Turns the claim's field values into a text layer for a preprinted form, and draws the alignment
 * sheet used to adjust its position. Values and a lookup of positions go into lay_out_values,
 * which settles text, size and place; draw_text_layer puts the result on a PDF page and
 * compose_text_layer renders that page to an image. print_shortenings uses the same layout, so the
 * question put to the user agrees with what is drawn. Fields known to the text grid ignore the
 * lookup, while the others print in the box the lookup gives them. Coordinates are in points from
 * the top left of the page, and the user's offsets are added only when drawing.
 */
#include "print/print_layout.h"

#include "platform/console.h"
#include "form/cms1500_fields.h"
#include "util/money.h"
#include "form/form_layout.h"
#include "form/pdf_document.h"
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>

namespace {

// Text sizes on paper, in points.
constexpr double TEXT_POINTS = 8;
// Used for marks outside the grid; marks in the grid take the size of the grid text.
constexpr double MARK_POINTS = 10;
// Money never shrinks below this to fit its box.
constexpr double SMALLEST_MONEY_POINTS = 5;
// A text edit keeps its text this many scene pixels from its edges; the money
// fields add 2 more on their divider side.
constexpr double LINE_EDIT_MARGIN_PX = 2;
constexpr double MONEY_PADDING_PX = 2;
// Converts the screen margins to paper, so amounts keep the same distance from the divider as on
// screen. At 2.5 scene units per point, 4 pixels become 1.6 points.
constexpr double MONEY_INSET_POINTS = (LINE_EDIT_MARGIN_PX + MONEY_PADDING_PX) / SCENE_UNITS_PER_POINT;
// Nothing starts closer than this to the left rule of the form's own box.
constexpr double RULE_CLEARANCE_POINTS = 0.5;

// Fixed-pitch fonts metric-compatible with Courier (0.6 em advance), in order of preference.
const char* const FIXED_PITCH_FONT_FILES[] = {
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};
// At 12 points a Courier-width font advances 7.2 points: 10 characters per inch.
constexpr double GRID_TEXT_POINTS = 12;
// From the top of a grid line to the baseline of its text.
constexpr double GRID_BASELINE = 9.5;

// Installed TrueType fonts that cover accented Latin, Greek and Cyrillic, in order of preference.
const char* const PRINT_FONT_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
    "/Library/Fonts/Arial Unicode.ttf",
    "C:/Windows/Fonts/arial.ttf",
};

// The left edge of the form's own box for a field (its rectangle in the form PDF), if known.
std::optional<double> box_rule(const QString& field_id) {
    const std::map<QString, PrintPosition>& boxes = PDF_FIELD_MAP();
    auto it = boxes.find(field_id);
    if (it == boxes.end()) return std::nullopt;
    return it->second.x;
}

// Moves x to the right only. With the rule at 100, an x of 99.8 becomes 100.5, while 103 stays; a
// field without a known box keeps its x.
double clear_of_rule(const QString& field_id, double x) {
    std::optional<double> rule = box_rule(field_id);
    return rule ? std::max(x, *rule + RULE_CLEARANCE_POINTS) : x;
}

}  // namespace


// Prefers where the widget stands on screen, then the field's box in the form PDF. A field with
// neither gets no entry, and lay_out_values leaves it out unless the grid places it. If an id
// occurs twice, the later placement with a position wins.
PrintLookup build_print_lookup(const std::vector<WidgetPlacement>& placements) {
    PrintLookup lookup;
    const std::map<QString, PrintPosition>& fallback = PDF_FIELD_MAP();
    for (const WidgetPlacement& placement : placements) {
        // QRectF::isValid needs a width and height above zero, so a widget that has no extent yet
        // uses the form's box instead.
        if (placement.scene_rect && placement.scene_rect->isValid()) {
            const QRectF& r = *placement.scene_rect;
            PrintPosition position;
            // The division turns scene units into points: at 2.5 units per point, a widget at x
            // 250 lies 100 points from the left edge.
            position.x = r.x() / SCENE_UNITS_PER_POINT;
            position.y = r.y() / SCENE_UNITS_PER_POINT;
            position.width = r.width() / SCENE_UNITS_PER_POINT;
            position.height = r.height() / SCENE_UNITS_PER_POINT;
            // The type decides the drawing later: a "checkbox" prints only as a mark, and anything
            // else as text.
            position.type = placement.checkable ? QStringLiteral("checkbox") : QStringLiteral("text_field");
            lookup[placement.field_id] = position;
            continue;
        }
        auto it = fallback.find(placement.field_id);
        if (it != fallback.end()) lookup[placement.field_id] = it->second;
    }
    console_line(QStringLiteral("  _build_lookup: %1/%2 widgets mapped from proxy scene positions")
                     .arg(lookup.size())
                     .arg(placements.size()));
    return lookup;
}

// Takes one source whole and never mixes the two. Widget values win as soon as they have a single
// entry, even one with an empty text.
PrintValues choose_print_values(const PrintValues& widget_values, const PrintValues& form_data) {
    return widget_values.empty() ? form_data : widget_values;
}

// Adds the form's own box for fields that have a value but no position. Positions already in the
// lookup are never replaced, and the caller's lookup stays as it is because a copy is changed.
PrintLookup with_fallback_positions(PrintLookup lookup, const PrintValues& values) {
    const std::map<QString, PrintPosition>& fallback = PDF_FIELD_MAP();
    for (const auto& entry : values) {
        if (lookup.count(entry.first)) continue;
        auto it = fallback.find(entry.first);
        if (it != fallback.end()) lookup[entry.first] = it->second;
    }
    return lookup;
}

// Runs of two or more whitespace characters, line breaks included, become one blank: "MAIN ST
// APT 4 " prints as "MAIN ST APT 4". A lone whitespace character inside the text stays as it is.
QString print_text(const QString& value) {
    static const QRegularExpression blank_run(QStringLiteral("\\s{2,}"));
    QString text = value;
    text.replace(blank_run, QStringLiteral(" "));
    return text.trimmed();
}

// Asks the screen layout what kind of cell the field is, so paper and screen treat it alike. Only
// draw_text_value uses this, for fields outside the grid.
PrintCell print_cell_of(const QString& field_id) {
    const QString id = field_id.toLower();
    // The service dates are recognized by their id before the screen layout is asked.
    if (id.contains(QLatin1String("_24a_")) && id.contains(QLatin1String("dates_of_service"))) return PrintCell::Date;
    FieldDefinition field;
    // A bare text field with this id is enough for the question; nothing else of the definition is
    // set.
    field.id = field_id;
    field.type = QStringLiteral("text_field");
    FieldWidgetLayout layout = field_widget_layout(field);
    switch (layout.kind) {
    case FieldWidgetKind::MoneyDollars: return PrintCell::MoneyDollars;
    case FieldWidgetKind::MoneyCents: return PrintCell::MoneyCents;
    default: break;
    }
    return layout.opens_calendar ? PrintCell::Date : PrintCell::Text;
}

// Splits a date into month, day and year as typed, without checking that they form a real date.
// "1/2/2000" gives 1, 2 and 2000; a value that does not make exactly three parts gives nothing,
// and the caller prints it as plain text.
std::optional<std::array<QString, 3>> date_parts(const QString& value) {
    static const QRegularExpression separators(QStringLiteral("[\\s/.\\-]+"));
    static const QRegularExpression digits_only(QStringLiteral("^\\d+$"));
    QStringList parts = value.trimmed().split(separators, Qt::SkipEmptyParts);
    // Handles dates typed without separators: "010299" gives 01, 02 and 99, and "01022000" gives
    // 01, 02 and 2000. Other lengths are not split, because the borders between the parts would be
    // unclear.
    if (parts.size() == 1 && digits_only.match(parts[0]).hasMatch() && (parts[0].size() == 6 || parts[0].size() == 8))
        parts = QStringList{parts[0].left(2), parts[0].mid(2, 2), parts[0].mid(4)};
    if (parts.size() != 3) return std::nullopt;
    return std::array<QString, 3>{parts[0], parts[1], parts[2]};
}

QFont default_screen_font() {
    // The form shows its fields in Arial 12 unless the form setup says otherwise:
    // 12 points at 2.5 scene units per point, over the 1.5 the form view divides by.
    QFont font(QStringLiteral("Arial"));
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Courier"), QStringLiteral("monospace")});
    // Comes to 20 pixels with the numbers above. Pixels are set instead of points so that the size
    // does not depend on the screen's resolution.
    font.setPixelSize(int(12 * SCENE_UNITS_PER_POINT / 1.5));
    return font;
}

// Measures where month, day and year begin in the on-screen text, so that the printed parts land
// on the same spots. The results are in points from the left edge of the field.
std::array<double, 3> screen_date_part_offsets(const QString& field_id, const QFont& screen_font) {
    const DateSpacing s = calendar_date_spacing(field_id);
    // The date is only a sample: what counts is the width of the characters before each part,
    // including the gaps that calendar_date_text puts in.
    const QString text = calendar_date_text(field_id, QDate(2000, 1, 1));
    // Positions in the sample text, with two characters each for month and day. Gaps of 1, 2 and 3
    // would put the parts at 1, 5 and 10. They must match the way calendar_date_text builds its
    // text, or the widths are taken at the wrong characters.
    const int starts[3] = {s.before_month, s.before_month + 2 + s.month_day, s.before_month + 4 + s.month_day + s.day_year};
    QFontMetricsF metrics(screen_font);
    std::array<double, 3> offsets{};
    for (int i = 0; i < 3; ++i)
        offsets[size_t(i)] = (LINE_EDIT_MARGIN_PX + metrics.horizontalAdvance(text.left(starts[i]))) / SCENE_UNITS_PER_POINT;
    return offsets;
}

// Gives capitals without accents. Each accented letter is split into its base letter and marks,
// and the marks are dropped: "é" becomes "E". The result can be longer than the input, since "ß"
// becomes "SS", so the length has to be checked afterwards, as lay_out_values does.
QString plain_capitals(const QString& text) {
    // Letters whose mark is part of the letter itself, so decomposing leaves them whole.
    static const std::pair<QChar, const char*> whole_letters[] = {
        {QChar(0x0141), "L"}, {QChar(0x0142), "L"}, {QChar(0x0110), "D"}, {QChar(0x0111), "D"}, {QChar(0x00D8), "O"},
        {QChar(0x00F8), "O"}, {QChar(0x00DF), "SS"}, {QChar(0x00C6), "AE"}, {QChar(0x00E6), "AE"}, {QChar(0x0152), "OE"},
        {QChar(0x0153), "OE"}, {QChar(0x0131), "I"}, {QChar(0x0126), "H"}, {QChar(0x0127), "H"}, {QChar(0x00DE), "TH"},
        {QChar(0x00FE), "TH"}, {QChar(0x00D0), "D"}, {QChar(0x00F0), "D"},
    };
    QString out;
    out.reserve(text.size());
    for (QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing || c.category() == QChar::Mark_Enclosing) continue;
        // Searched before toUpper, which works on one character and so cannot turn "ß" into two
        // letters.
        auto it = std::find_if(std::begin(whole_letters), std::end(whole_letters), [c](const auto& l) { return l.first == c; });
        if (it != std::end(whole_letters)) out += QLatin1String(it->second);
        else out += c.toUpper();
    }
    return out;
}

// Returns the first file in the list that exists, or an empty string when none does, which
// start_print_page treats as a missing font. The disk is looked at on each call, so a font
// installed meanwhile is found.
QString print_font_file() {
    for (const char* file : PRINT_FONT_FILES)
        if (QFileInfo::exists(QString::fromUtf8(file))) return QString::fromUtf8(file);
    return QString();
}

// The order matters, since the first existing file wins. The grid relies on a 0.6 em advance: 12
// points times 0.6 gives the 7.2 points of one column.
QString fixed_pitch_font_file() {
    for (const char* file : FIXED_PITCH_FONT_FILES)
        if (QFileInfo::exists(QString::fromUtf8(file))) return QString::fromUtf8(file);
    return QString();
}

// Anything stored other than "proportional" means fixed pitch, so a missing or unknown value gives
// the default. The screen font is not among the stored settings.
PrintStyle stored_print_style(const Settings& settings) {
    PrintStyle style;
    style.fixed_pitch =
        settings.get(QStringLiteral("print"), QStringLiteral("text_font"), Json("fixed")).display_text() != QLatin1String("proportional");
    style.plain_capitals = settings.get(QStringLiteral("print"), QStringLiteral("capitals"), Json(true)).truthy();
    return style;
}

// Changes the settings object without calling save(), unlike store_print_offsets. The words
// written here must stay the ones stored_print_style compares with.
void set_print_style(Settings& settings, const PrintStyle& style) {
    settings.set(QStringLiteral("print"), QStringLiteral("text_font"), style.fixed_pitch ? "fixed" : "proportional");
    settings.set(QStringLiteral("print"), QStringLiteral("capitals"), style.plain_capitals);
}

// --- the 02/12 text grid ---

namespace {

// One field with a fixed place. The rows included below are initialized by position, so the order
// of these members must follow the columns of that list.
struct GridRow {
    const char* id_suffix;
    int line, column, max_chars;
    GridCell cell;
    const char* box;
};
const GridRow GRID_ROWS[] = {
#include "print/print_grid.inc"
};
// One field of a service line, entered once for all six lines. "{n}" in the pattern stands for the
// line number, and `row` counts grid lines from the start of that service line.
struct GridLineRow {
    const char* pattern;
    int row, column, max_chars;
    GridCell cell;
    const char* box;
};
const GridLineRow GRID_LINE_ROWS[] = {
#include "print/print_grid_lines.inc"
};

// Built at the first call and kept until the program ends, so the reference stays valid. The
// service line entries are added last and would replace a single entry with the same id.
const std::map<QString, GridPlace>& grid_places() {
    static const std::map<QString, GridPlace> places = [] {
        std::map<QString, GridPlace> m;
        for (const GridRow& r : GRID_ROWS)
            m[QStringLiteral("page1_0_") + QLatin1String(r.id_suffix)] =
                GridPlace{r.line, r.column, r.max_chars, r.cell, QString::fromUtf8(r.box)};
        // Each pattern is expanded to six fields, one for each service line.
        for (int n = 1; n <= 6; ++n)
            for (const GridLineRow& r : GRID_LINE_ROWS) {
                QString id = QStringLiteral("page1_0_") + QString::fromLatin1(r.pattern).replace(QLatin1String("{n}"), QString::number(n));
                m[id] = GridPlace{2 * n + 41 + r.row, r.column, r.max_chars, r.cell,
                                  QStringLiteral("%1, line %2").arg(QString::fromUtf8(r.box)).arg(n)};
            }
        return m;
    }();
    return places;
}

}  // namespace

// No result means that the grid does not know the field, and that it prints at its lookup position
// instead.
std::optional<GridPlace> grid_place(const QString& field_id) {
    auto it = grid_places().find(field_id);
    if (it == grid_places().end()) return std::nullopt;
    return it->second;
}

// Columns count from 1 and are 7.2 points wide, so column 1 starts at 22 and column 11 at 94
// points.
double grid_x(int column) { return 22.0 + (column - 1) * 7.2; }
double grid_top(int line) { return 21.5 + (line - 1) * 12.0; }

// These fields are dropped before the layout, so they neither print nor appear in the question
// about shortened values.
bool never_printed(const QString& field_id) { return is_older_form_field(field_id); }

// Decides what each value prints and where, without drawing. The text is first shaped by the kind
// of cell, then cut to its room. Each result keeps the full value beside the printed one, so
// print_shortenings can show both. `width` must measure with the font that is drawn later, or the
// fit would be judged wrongly.
std::vector<PrintedValue> lay_out_values(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style,
                                         const TextWidth& width, const QDate& today) {
    // Lets a money cell find its other half by id, whatever the order of the values.
    std::map<QString, QString> by_id;
    for (const auto& [id, value] : values) by_id[id] = value;
    const double size = style.fixed_pitch ? GRID_TEXT_POINTS : TEXT_POINTS;
    std::vector<PrintedValue> out;
    for (const auto& [field_id, value] : values) {
        if (value.isEmpty() || never_printed(field_id)) continue;
        PrintedValue printed;
        printed.field_id = field_id;
        printed.full = value;
        const std::optional<GridPlace> place = grid_place(field_id);
        if (!place) {
            // Fields the grid does not place (the payer block, other forms) print where the lookup puts them.
            auto it = lookup.find(field_id);
            // Without a grid place or a lookup entry there is nowhere to print. draw_text_layer
            // relies on this check when it reads the lookup.
            if (it == lookup.end()) continue;
            printed.box = field_id;
            printed.mark = it->second.type == QLatin1String("checkbox");
            // Only an exact "X" marks a box; any other value in it prints nothing.
            if (printed.mark && value != QLatin1String("X")) continue;
            printed.text = printed.mark ? QStringLiteral("X") : value;
            printed.size = printed.mark ? MARK_POINTS : TEXT_POINTS;
            printed.baseline = QPointF(it->second.x, it->second.y);  // drawn by draw_text_value
            out.push_back(printed);
            continue;
        }
        printed.box = place->box;
        printed.size = size;
        const double room = place->max_chars * 7.2;
        // In fixed pitch, counting characters is enough. Proportional text is measured against the
        // same room, where 10 characters allow 72 points, and the small allowance keeps rounding
        // from rejecting text that just fits.
        auto fits = [&](const QString& text) {
            return style.fixed_pitch ? text.size() <= place->max_chars : width(text, size) <= room + 0.01;
        };
        // Drops characters from the end until the text fits, then the blank that may be left
        // there. With 10 characters of room, "NORTHSIDE CLINIC" becomes "NORTHSIDE".
        auto cut = [&](QString text) {
            while (!text.isEmpty() && !fits(text)) text.chop(1);
            return text.trimmed();
        };
        auto capitals = [&](const QString& text) { return style.plain_capitals ? plain_capitals(text) : text; };
        double x = grid_x(place->column);
        QString text;
        switch (place->cell) {
        case GridCell::Mark:
            // Continues with the next value, not just past the switch, so an unmarked box adds no
            // entry at all.
            if (value != QLatin1String("X")) continue;
            text = QStringLiteral("X");
            printed.mark = true;
            break;
        case GridCell::DateYY:
        case GridCell::DateCCYY: {
            // A date that can be read is printed anew in the form's order, whatever way it was
            // typed: 5 March 2024 gives "03 05 24" or "03 05 2024", depending on the cell.
            const TypedDate date = read_typed_date(field_id, value, today);
            if (date.state == TypedDate::State::Valid) {
                const QString year = place->cell == GridCell::DateCCYY ? date.date.toString(QStringLiteral("yyyy"))
                                                                       : date.date.toString(QStringLiteral("yy"));
                text = date.date.toString(QStringLiteral("MM dd ")) + year;
            } else {
                // An entry that is not a valid date is printed as typed rather than dropped, and
                // may be cut to its room below.
                text = capitals(print_text(value));
            }
            break;
        }
        case GridCell::Dollars:
        case GridCell::Cents: {
            const bool dollars = place->cell == GridCell::Dollars;
            // Dollars and cents are separate fields, but each is worked out from the whole amount,
            // so the two cells agree. A missing half is read as an empty text.
            const QString partner_id = money_partner_field(field_id);
            const QString partner = by_id.count(partner_id) ? by_id[partner_id] : QString();
            const std::optional<Money> amount =
                dollars ? Money::from_cells(value, partner) : Money::from_cells(partner, value);
            if (amount) {
                // The sign is taken off first, because division and remainder would otherwise
                // carry it into both cells. For -1205 cents the cells print "-12" and "05".
                const qint64 magnitude = amount->cents() < 0 ? -amount->cents() : amount->cents();
                text = dollars ? QStringLiteral("%1%2").arg(amount->is_negative() ? QStringLiteral("-") : QString()).arg(magnitude / 100)
                               : QStringLiteral("%1").arg(int(magnitude % 100), 2, 10, QLatin1Char('0'));
            } else {
                // Cells that do not form an amount print as typed.
                text = print_text(value);
            }
            if (dollars) {
                // Right-aligned so that the last digit ends where the cents column starts.
                const double right = grid_x(place->column + place->max_chars);
                // Clearing the text also makes it pass the general length check below, which would
                // otherwise cut it. The flag stays set, so the value still shows up in the
                // question to the user.
                if (!fits(text)) {
                    // Cutting digits off an amount would print a different amount: nothing prints.
                    printed.shortened = true;
                    text.clear();
                }
                // In fixed pitch whole columns are counted: "125" in a cell of 6 characters
                // starting at column 50 begins at column 53. Proportional text is placed by its
                // measured width.
                x = style.fixed_pitch ? grid_x(place->column + place->max_chars - int(text.size())) : right - width(text, size);
            }
            break;
        }
        case GridCell::Diagnosis:
            // The form takes codes without point or blanks, so "e11.9" prints as "E119". Capitals
            // are used here even when the style does not ask for them.
            text = capitals(value.trimmed()).remove(QLatin1Char('.')).remove(QLatin1Char(' ')).toUpper();
            break;
        case GridCell::Digits: {
            static const QRegularExpression not_digit(QStringLiteral("[^0-9]"));
            // Keeps just the digits, so "12-34" prints as "1234". A value without any digit prints
            // as text instead of vanishing.
            text = value;
            text.remove(not_digit);
            if (text.isEmpty()) text = capitals(print_text(value));
            break;
        }
        case GridCell::Text:
            text = capitals(print_text(value));
            break;
        }
        // Checked after the shaping above, since removing characters can make a value fit and
        // spelling out letters can make it too long.
        if (!fits(text)) {
            text = cut(text);
            printed.shortened = true;
        }
        printed.text = text;
        printed.baseline = QPointF(x, grid_top(place->line) + GRID_BASELINE);
        // A text that became empty is left out unless it was shortened; such an entry must stay
        // for print_shortenings.
        if (!text.isEmpty() || printed.shortened) out.push_back(printed);
    }
    return out;
}

namespace {

QString missing_font_message(bool fixed_pitch) {
    return fixed_pitch ? QStringLiteral("the printing font (Liberation Mono, Debian package fonts-liberation) is not installed")
                       : QStringLiteral("the printing font (DejaVu Sans) is not installed");
}

// Starts a white US Letter page with the print font embedded.
bool start_print_page(PdfDocument& page, QString* error, bool fixed_pitch = false) {
    // The font is looked for before the page is touched, so a missing font leaves no error on the
    // page. Only this case fills `error`; for the other failures callers read page.error().
    const QString font_file = fixed_pitch ? fixed_pitch_font_file() : print_font_file();
    if (font_file.isEmpty()) {
        *error = missing_font_message(fixed_pitch);
        return false;
    }
    // The order is needed: the page must exist before it is filled, and the font must be embedded
    // before text is measured or drawn. The first failure stops the chain.
    return page.create_single_page(QSizeF(LETTER_WIDTH_POINTS, LETTER_HEIGHT_POINTS)) &&
           page.fill_rect(QRectF(0, 0, LETTER_WIDTH_POINTS, LETTER_HEIGHT_POINTS), Qt::white) &&
           page.embed_text_font(font_file);
}

// Draws one text value in its box; false on failure.
bool draw_text_value(PdfDocument& page, const QString& field_id, const QString& value, const PrintPosition& position,
                     double x_offset, double y_offset, const PrintStyle& style) {
    // Puts the baseline 2 points above the bottom of the box, taking 12 points for a box without a
    // height. A box at y 100 with height 14 gives 112, before the offset.
    const double baseline = position.y + (position.height > 0 ? position.height : 12) - 2 + y_offset;
    const double left = position.x + x_offset;
    const double rule_shift = x_offset;  // rules move with the layer
    // The rule is known only in unshifted coordinates, so the offset is taken off for the
    // comparison and put back afterwards. With offset 10 and a rule at 100, x 110.2 is compared as
    // 100.2, moved to 100.5 and drawn at 110.5.
    auto draw_at = [&](double x, const QString& text, double size) {
        return page.insert_font_text(QPointF(clear_of_rule(field_id, x - rule_shift) + rule_shift, baseline), text, size,
                                     Qt::black);
    };
    switch (print_cell_of(field_id)) {
    case PrintCell::Date:
        // Each part is drawn on its own at its place on screen. A value that cannot be split
        // leaves the switch and prints as ordinary text.
        if (auto parts = date_parts(value)) {
            const std::array<double, 3> offsets = screen_date_part_offsets(field_id, style.screen_font);
            for (size_t i = 0; i < 3; ++i)
                if (!draw_at(left + offsets[i], (*parts)[i], TEXT_POINTS)) return false;
            return true;
        }
        break;
    case PrintCell::MoneyDollars: {
        const QString text = value.trimmed();
        const double room = position.width - MONEY_INSET_POINTS - RULE_CLEARANCE_POINTS;
        const double natural = page.font_text_width(text, TEXT_POINTS);
        // Shrinks the amount in proportion, but not below the smallest size. A text 40 points wide
        // in 30 points of room prints at 8 * 30 / 40 = 6 points; in 20 points of room it would
        // need 4 and gets 5.
        const double size = natural > room && natural > 0 ? std::max(SMALLEST_MONEY_POINTS, TEXT_POINTS * room / natural)
                                                          : TEXT_POINTS;
        const double right = left + position.width - MONEY_INSET_POINTS;
        // Measured again at the chosen size, so that the last digit ends at the divider whatever
        // the size is.
        return draw_at(right - page.font_text_width(text, size), text, size);
    }
    case PrintCell::MoneyCents:
        return draw_at(left + MONEY_INSET_POINTS, value.trimmed(), TEXT_POINTS);
    case PrintCell::Text:
        break;
    }
    // Reached by text fields and by dates that could not be split.
    QString text = print_text(value);
    if (style.plain_capitals) text = plain_capitals(text);
    // An empty text counts as success, since false would make the caller give up the whole layer.
    return text.isEmpty() || draw_at(left + 1, text, TEXT_POINTS);
}

}  // namespace

// Returns how many values were drawn, or -1 as soon as one step fails; the page may then be partly
// drawn and should not be used. Grid values go where the layout put them, and the others are
// placed by their box in the lookup.
int draw_text_layer(PdfDocument& page, const PrintValues& values, const PrintLookup& lookup, double x_offset,
                    double y_offset, const PrintStyle& style, QString* missing) {
    QString error;
    if (!start_print_page(page, &error, style.fixed_pitch)) return -1;
    // Measures with the font just embedded in this page, so the page must be started first.
    const TextWidth width = [&page](const QString& text, double size) { return page.font_text_width(text, size); };
    int count = 0;
    QString lacking;
    // Collects each character the font lacks once, in the order met, so that the user can be told
    // which ones will not appear.
    auto note_missing = [&](const QString& text) {
        for (QChar c : page.missing_characters(text))
            if (!lacking.contains(c)) lacking += c;
    };
    for (const PrintedValue& v : lay_out_values(values, lookup, style, width)) {
        if (!grid_place(v.field_id)) {
            // The entry is sure to exist, because lay_out_values drops values that have neither a
            // grid place nor a lookup entry.
            const PrintPosition& position = lookup.at(v.field_id);
            if (v.mark) {
                double h = position.height > 0 ? position.height : 12;
                QPointF at(position.x + x_offset + 2, position.y + y_offset + h - 2);
                if (!page.insert_font_text(at, QStringLiteral("X"), MARK_POINTS, Qt::black)) return -1;
            } else {
                // Takes the full value, because draw_text_value does the shaping for boxes outside
                // the grid itself.
                if (!draw_text_value(page, v.field_id, v.full, position, x_offset, y_offset, style)) return -1;
                note_missing(v.full);
            }
            ++count;
            continue;
        }
        // An amount too long for its box has an entry but no text; it is neither drawn nor
        // counted.
        if (v.text.isEmpty()) continue;
        if (!page.insert_font_text(v.baseline + QPointF(x_offset, y_offset), v.text, v.size, Qt::black)) return -1;
        note_missing(v.text);
        ++count;
    }
    // Set only when the whole layer was drawn; callers that do not need it may pass null.
    if (missing) *missing = lacking;
    return count;
}

// Runs the layout without drawing the values. The page serves only to measure text with the real
// font, and the list is empty when it cannot be started.
std::vector<PrintedValue> printed_values(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style) {
    PdfDocument page;
    QString error;
    if (!start_print_page(page, &error, style.fixed_pitch)) return {};
    const TextWidth width = [&page](const QString& text, double size) { return page.font_text_width(text, size); };
    return lay_out_values(values, lookup, style, width);
}

// Goes through the same layout as the drawing, so each entry shows the exact text that would reach
// the paper. Values outside the grid are never reported, since the layout does not cut them.
std::vector<Shortening> print_shortenings(const PrintValues& values, const PrintLookup& lookup, const PrintStyle& style) {
    std::vector<Shortening> out;
    for (const PrintedValue& v : printed_values(values, lookup, style))
        if (v.shortened) out.push_back({v.box, v.full, v.text});
    return out;
}

// Expects at least one entry: the wording only distinguishes one value from several. An empty
// printed text stands for an amount that was left out whole.
QString shortening_question(const std::vector<Shortening>& shortenings) {
    QStringList lines;
    for (const Shortening& s : shortenings)
        lines << QStringLiteral("Box %1:\n    full value:  %2\n    prints:  %3")
                     .arg(s.box, s.full.trimmed(), s.printed.isEmpty() ? QStringLiteral("(nothing: too long for the box)") : s.printed);
    // The parts are filled in by one arg() call, so a "%1" inside a claim value is not mistaken
    // for a place to fill.
    return QStringLiteral("%1 too long for %2 on the form and would be shortened:\n\n%3\n\n"
                          "Shorten them on the claim first, or print them shortened?")
        .arg(shortenings.size() == 1 ? QStringLiteral("This value is") : QStringLiteral("These values are"),
             shortenings.size() == 1 ? QStringLiteral("its box") : QStringLiteral("their boxes"), lines.join(QStringLiteral("\n\n")));
}

namespace {

// Turns a drawn page into the result for the caller. A negative count means that the drawing
// failed; the image is then empty, the count 0 and `error` set, so callers can rely on `error`
// alone.
TextLayer rendered(PdfDocument& page, int count, double zoom) {
    TextLayer layer;
    layer.count = count;
    if (layer.count >= 0) layer.image = page.render_page(0, float(zoom));
    if (layer.count < 0 || layer.image.isNull()) {
        // The page's own message is preferred, with a general one when it has none.
        layer.error = page.error().isEmpty() ? QStringLiteral("the text layer could not be rendered") : page.error();
        layer.image = QImage();
        layer.count = 0;
    }
    return layer;
}

}  // namespace

TextLayer compose_text_layer(const PrintValues& values, const PrintLookup& lookup, double x_offset, double y_offset,
                             double zoom, const PrintStyle& style) {
    PdfDocument page;
    QString missing;
    int count = draw_text_layer(page, values, lookup, x_offset, y_offset, style, &missing);
    // Recognizes the missing font, for which the page holds no message; otherwise rendered() would
    // report only its general text.
    if (count < 0 && page.error().isEmpty() && (style.fixed_pitch ? fixed_pitch_font_file() : print_font_file()).isEmpty()) {
        TextLayer failed;
        failed.error = missing_font_message(style.fixed_pitch);
        return failed;
    }
    TextLayer layer = rendered(page, count, zoom);
    layer.missing = missing;
    return layer;
}

// Built once from the form's own boxes, so the frames show where the form expects its fields,
// independent of the screen. A field missing from the map is skipped, and a box with none of its
// fields known keeps a null rectangle.
const std::vector<AlignmentBox>& alignment_boxes() {
    static const std::vector<AlignmentBox> boxes = [] {
        const std::map<QString, PrintPosition>& form = PDF_FIELD_MAP();
        // Joins the rectangles of several fields into one frame, as for the three lines of box 33.
        auto rect_of = [&form](std::initializer_list<const char*> ids) {
            QRectF united;
            for (const char* id : ids) {
                auto it = form.find(QStringLiteral("page1_0_") + QLatin1String(id));
                if (it == form.end()) continue;
                QRectF r(it->second.x, it->second.y, it->second.width, it->second.height);
                united = united.isNull() ? r : united.united(r);
            }
            return united;
        };
        return std::vector<AlignmentBox>{
            {QStringLiteral("1a"), rect_of({"1a_insureds_id"})},
            {QStringLiteral("24A line 1"),
             rect_of({"24a_1_dates_of_service_from_mm_dd_yy", "24a_1_dates_of_service_to_mm_dd_yy"})},
            {QStringLiteral("33"), rect_of({"33_billing_provider_info_line1", "33_billing_provider_info_line2",
                                            "33_billing_provider_info_line3"})},
        };
    }();
    return boxes;
}

// Draws a frame with crosshairs at the corners for each known box, all moved by the offsets, so
// that holding the sheet over a form shows how far the printer is off. The first failing call ends
// the drawing with false.
bool draw_alignment_sheet(PdfDocument& page, double x_offset, double y_offset) {
    QString error;
    if (!start_print_page(page, &error)) return false;
    constexpr double ARM = 6;  // half length of a crosshair's arms, points
    constexpr double LINE = 0.5;
    const QPointF shift(x_offset, y_offset);
    const QString title = QStringLiteral("Tessaly alignment test sheet: X offset %1 pts, Y offset %2 pts. "
                                         "Hold it over a form; each frame should sit on its box.")
                              .arg(x_offset)
                              .arg(y_offset);
    if (!page.insert_font_text(QPointF(36, 24) + shift, title, TEXT_POINTS, Qt::black)) return false;
    for (const AlignmentBox& box : alignment_boxes()) {
        // A box that the form map does not know would otherwise be framed at the top left of the
        // page.
        if (box.rect.isNull()) continue;
        const QRectF r = box.rect.translated(shift);
        const QPointF corners[] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        for (int i = 0; i < 4; ++i) {
            const QPointF& c = corners[i];
            // The remainder closes the frame: corner 3 is joined to corner 0.
            if (!page.stroke_line(c, corners[(i + 1) % 4], LINE, Qt::black) ||
                !page.stroke_line(c - QPointF(ARM, 0), c + QPointF(ARM, 0), LINE, Qt::black) ||
                !page.stroke_line(c - QPointF(0, ARM), c + QPointF(0, ARM), LINE, Qt::black))
                return false;
        }
        // The label stands just outside the right edge, so that it does not hide the frame.
        if (!page.insert_font_text(QPointF(r.right() + 3, r.top() + 7), box.label, 6, Qt::black)) return false;
    }
    return true;
}

TextLayer compose_alignment_sheet(double x_offset, double y_offset, double zoom) {
    PdfDocument page;
    bool drawn = draw_alignment_sheet(page, x_offset, y_offset);
    // The page has no message of its own when the font was not found, so the text is supplied
    // here.
    if (!drawn && page.error().isEmpty()) {
        TextLayer failed;
        failed.error = QStringLiteral("the printing font (DejaVu Sans) is not installed");
        return failed;
    }
    // The count is the number of boxes in the table; -1 makes rendered() report the failure.
    return rendered(page, drawn ? int(alignment_boxes().size()) : -1, zoom);
}

// Shows the text over a faded picture of the form. The result has the size of the text layer, and
// the form page is stretched to it; without a form page the text stands on plain white.
QImage overlay_text_layer(const QImage& text_layer, const QImage& form_page, double form_opacity) {
    QImage out(text_layer.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!form_page.isNull()) {
        painter.setOpacity(form_opacity);
        painter.drawImage(out.rect(), form_page);
        painter.setOpacity(1.0);
    }
    // Multiplying keeps the form visible through the white of the text layer and leaves black text
    // black. Ordinary drawing would cover the form, since that layer is filled with white.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(0, 0, text_layer);
    painter.end();
    return out;
}

// Reads both offsets as whole points within the limits. A missing value or one that is not a
// number counts as 0.
PrintOffsets stored_print_offsets(const Settings& settings) {
    auto read = [&settings](const char* key) {
        Json value = settings.get(QStringLiteral("print"), QString::fromLatin1(key), Json(0));
        qint64 number = value.is_number() ? qRound64(value.to_double()) : 0;
        // Limited before the conversion to int, so that a huge stored number cannot overflow it.
        return int(qBound<qint64>(-PRINT_OFFSET_LIMIT, number, PRINT_OFFSET_LIMIT));
    };
    return PrintOffsets{read("offset_x"), read("offset_y")};
}

// Stores both offsets or neither. They are not limited here; stored_print_offsets does that when
// reading.
bool store_print_offsets(Settings& settings, const PrintOffsets& offsets) {
    // Kept for going back if saving fails. An offset that was never stored is remembered as 0.
    const Json old_x = settings.get(QStringLiteral("print"), QStringLiteral("offset_x"), Json(0));
    const Json old_y = settings.get(QStringLiteral("print"), QStringLiteral("offset_y"), Json(0));
    settings.set(QStringLiteral("print"), QStringLiteral("offset_x"), Json(offsets.x));
    settings.set(QStringLiteral("print"), QStringLiteral("offset_y"), Json(offsets.y));
    if (settings.save()) return true;
    // Not written: the offsets in memory go back too, so a later save (at exit) does not store them.
    settings.set(QStringLiteral("print"), QStringLiteral("offset_x"), old_x);
    settings.set(QStringLiteral("print"), QStringLiteral("offset_y"), old_y);
    return false;
}

// Makes a file name from free text: "claim: 1/2" gives "claim_ 1_2.pdf". An ending already typed,
// in capitals or not, is taken off first so that it does not appear twice.
QString proposed_pdf_name(const QString& name) {
    static const QRegularExpression not_in_file_names(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    QString base = name.trimmed();
    if (base.isEmpty()) base = QStringLiteral("CMS1500_Claim");
    if (base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) base.chop(4);
    // Tested again because a name of just ".pdf" is empty once the ending is gone.
    if (base.trimmed().isEmpty()) base = QStringLiteral("CMS1500_Claim");
    base.replace(not_in_file_names, QStringLiteral("_"));
    return base + QStringLiteral(".pdf");
}

