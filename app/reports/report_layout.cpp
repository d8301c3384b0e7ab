/*
 * Turns a story of paragraphs, spacers, tables and images into a PDF in memory and writes it to
 * the output path in one atomic step. The build runs the story through a layout object that keeps
 * a cursor going down the page, starts pages as room runs out and draws as it goes. With footers
 * on, the story is laid out twice, because the total must be known before page one is drawn. Table
 * style commands are recorded first and resolved into a look per cell at layout time. The finished
 * bytes are patched before they are saved.
 */
#include "reports/report_layout.h"

#include "platform/atomic_file.h"

#include <QBuffer>
#include <QTextBoundaryFinder>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace report {

namespace {

// Both families are chosen by report_font() from the Helvetica and Courier style names that the
// rest of the code uses.
const QString SANS_FAMILY = QStringLiteral("Liberation Sans");
const QString MONO_FAMILY = QStringLiteral("Liberation Mono");

// Makes sure the report families are known to Qt even where fontconfig does not
// list them (a bare offscreen session); the files come with fonts-liberation.
void ensure_report_fonts() {
    // A function-local static runs the lambda once per process, so later calls cost next to
    // nothing. The font database needs a running QGuiApplication, so the first call must come
    // after that exists.
    static const bool ready = [] {
        // An installed family ends the work here, and the font files are not loaded a second time.
        if (QFontDatabase().families().contains(SANS_FAMILY)) return true;
        const char* files[] = {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                               "LiberationSans-BoldItalic.ttf", "LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf"};
        for (const char* file : files)
            QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/liberation/") +
                                              QString::fromLatin1(file));
        return true;
    }();
    (void)ready;
}

// Maps a style's font name to the one used for its bold runs. A name that already holds "Bold"
// comes back unchanged, the slanted Helvetica keeps its slant, and a name outside the listed cases
// becomes Helvetica-Bold.
QString bold_variant(const QString& font_name) {
    if (font_name.contains(QLatin1String("Bold"))) return font_name;
    if (font_name == QLatin1String("Helvetica-Oblique")) return QStringLiteral("Helvetica-BoldOblique");
    if (font_name.startsWith(QLatin1String("Courier"))) return QStringLiteral("Courier-Bold");
    return QStringLiteral("Helvetica-Bold");
}

// Negative indexes count from the end: with 5 rows, -1 gives 4 and -2 gives 3. The result can
// still lie outside the table; Layout::resolve() clamps it.
int resolve_index(int index, int count) { return index < 0 ? count + index : index; }

constexpr double FRAME_PADDING = 6.0;  // inside the margins, on every side
// Slack in points for comparing sums of widths or heights with a limit, so that rounding in the
// last digits does not push out a word or row that fits exactly.
constexpr double EPSILON = 1e-6;

}  // namespace

// Builds the Qt font for a PDF-style name: a name starting with "Courier" gives the mono family,
// others the sans family, and weight and slant are read from words inside the name. Measuring and
// drawing both go through here, which keeps measured widths true to what is painted.
QFont report_font(const QString& font_name, double size) {
    ensure_report_fonts();
    // Families tried, in order, for characters the report font does not have.
    static const bool substitutes_set = [] {
        const QStringList fallbacks{QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans"),
                                    QStringLiteral("Noto Sans Symbols"), QStringLiteral("Noto Sans Symbols2")};
        // Substitutions are global to the process, so they are registered once; doing it per call
        // would repeat the work for each font built.
        QFont::insertSubstitutions(SANS_FAMILY, fallbacks);
        QFont::insertSubstitutions(MONO_FAMILY, QStringList{QStringLiteral("DejaVu Sans Mono")} + fallbacks);
        return true;
    }();
    (void)substitutes_set;
    QFont font(font_name.startsWith(QLatin1String("Courier")) ? MONO_FAMILY : SANS_FAMILY);
    font.setBold(font_name.contains(QLatin1String("Bold")));
    font.setItalic(font_name.contains(QLatin1String("Oblique")) || font_name.contains(QLatin1String("Italic")));
    font.setPointSizeF(size);
    // Hinting would snap glyph shapes and advances to a pixel grid, which at one unit per point
    // would distort the spacing.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Splits text at grapheme boundaries, so a base letter with its combining marks, or a surrogate
// pair, stays in one string. lay_out() relies on this when it has to break a word that is too
// wide.
QStringList whole_characters(const QString& text) {
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    // toNextBoundary() gives -1 once the end is passed, which ends the loop; an empty text
    // therefore yields an empty list.
    while (finder.toNextBoundary() > 0) {
        characters << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return characters;
}

// Keeps at most count whole characters, counted as graphemes rather than as UTF-16 units. A count
// of zero or less gives an empty string, and a text with fewer characters comes back unchanged.
QString clip_text(const QString& text, int count) {
    if (count <= 0) return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int seen = 0; seen < count; ++seen)
        if (finder.toNextBoundary() < 0) return text;
    return text.left(finder.position());
}

// --- styles ---

StyleSheet StyleSheet::sample() {
    // Styles are added parent first, since derive() looks its parent up in the sheet and copies it
    // as it stands at that moment.
    StyleSheet sheet;
    ParagraphStyle normal;
    normal.name = QStringLiteral("Normal");
    sheet.add(normal);

    ParagraphStyle body = sheet.derive(QStringLiteral("Normal"), QStringLiteral("BodyText"));
    body.space_before = 6;
    sheet.add(body);

    // Derived from BodyText rather than Normal, so it takes over the space_before of 6 set above.
    ParagraphStyle italic = sheet.derive(QStringLiteral("BodyText"), QStringLiteral("Italic"));
    italic.font_name = QStringLiteral("Helvetica-Oblique");
    sheet.add(italic);

    ParagraphStyle title = sheet.derive(QStringLiteral("Normal"), QStringLiteral("Title"));
    title.font_name = QStringLiteral("Helvetica-Bold");
    title.font_size = 18;
    title.leading = 22;
    title.alignment = Align::Center;
    title.space_after = 6;
    sheet.add(title);

    struct Heading { const char* name; const char* font; double size, leading, before, after; };
    static const Heading headings[] = {
        {"Heading1", "Helvetica-Bold", 18, 22, 0, 6},
        {"Heading2", "Helvetica-Bold", 14, 18, 12, 6},
        {"Heading3", "Helvetica-BoldOblique", 12, 14.4, 12, 6},
        {"Heading4", "Helvetica-BoldOblique", 10, 12, 10, 4},
    };
    for (const Heading& h : headings) {
        ParagraphStyle style = sheet.derive(QStringLiteral("Normal"), QString::fromLatin1(h.name));
        style.font_name = QString::fromLatin1(h.font);
        style.font_size = h.size;
        style.leading = h.leading;
        style.space_before = h.before;
        style.space_after = h.after;
        // A heading moves to the next page together with the start of what follows, so it is not
        // left alone at a page's foot.
        style.keep_with_next = true;
        sheet.add(style);
    }

    ParagraphStyle code = sheet.derive(QStringLiteral("Normal"), QStringLiteral("Code"));
    code.font_name = QStringLiteral("Courier");
    code.font_size = 8;
    code.leading = 8.8;
    sheet.add(code);
    return sheet;
}

// Returns a renamed copy that is not yet in the sheet; the caller changes it and then calls add().
// Later changes to the parent do not reach it. An unknown parent throws from operator[].
ParagraphStyle StyleSheet::derive(const QString& parent, const QString& name) const {
    ParagraphStyle style = (*this)[parent];
    style.name = name;
    return style;
}

// A style with a name already in the sheet replaces the earlier one.
void StyleSheet::add(const ParagraphStyle& style) { styles_[style.name] = style; }

// Throws std::out_of_range for an unknown name instead of making a default style, so a misspelt
// name fails at once.
const ParagraphStyle& StyleSheet::operator[](const QString& name) const {
    auto found = styles_.find(name);
    if (found == styles_.end()) throw std::out_of_range("no paragraph style named " + name.toStdString());
    return found->second;
}

// --- paragraphs ---

Paragraph::Paragraph(const QString& text, const ParagraphStyle& style) : runs_{TextRun{text, false}}, style_(style) {}

Paragraph::Paragraph(std::vector<TextRun> runs, const ParagraphStyle& style) : runs_(std::move(runs)), style_(style) {}

// Joins the runs with nothing between them, so spaces at run borders must be in the run texts;
// which parts were bold is lost.
QString Paragraph::plain_text() const {
    QString text;
    for (const TextRun& run : runs_) text += run.text;
    return text;
}

// --- table style commands ---

TableStyle& TableStyle::push(Command c) {
    // Commands are kept in call order, and Layout::looks_for() replays them in that order, so a
    // later command overrides an earlier one where their ranges overlap. Returning the object lets
    // calls be chained.
    commands_.push_back(std::move(c));
    return *this;
}

TableStyle& TableStyle::background(CellRange r, const QColor& c) {
    Command cmd{Kind::Background, r};
    cmd.color = c;
    return push(cmd);
}
// The colours are dealt out in turn, starting with the first one at the first row of the range.
TableStyle& TableStyle::row_backgrounds(CellRange r, std::vector<QColor> colors) {
    Command cmd{Kind::RowBackgrounds, r};
    cmd.colors = std::move(colors);
    return push(cmd);
}
TableStyle& TableStyle::text_color(CellRange r, const QColor& c) {
    Command cmd{Kind::TextColor, r};
    cmd.color = c;
    return push(cmd);
}
TableStyle& TableStyle::font(CellRange r, const QString& name, double size) {
    Command cmd{Kind::Font, r};
    cmd.font_name = name;
    cmd.number = size;
    return push(cmd);
}
TableStyle& TableStyle::font_name(CellRange r, const QString& name) {
    Command cmd{Kind::Font, r};
    cmd.font_name = name;
    // A size that is not positive tells looks_for() to change the family and leave the cell's size
    // and leading as they are.
    cmd.number = -1;
    return push(cmd);
}
// Also resets the leading to 1.2 times the size when applied, so a leading() meant for the same
// cells has to come after this call.
TableStyle& TableStyle::font_size(CellRange r, double size) {
    Command cmd{Kind::FontSize, r};
    cmd.number = size;
    return push(cmd);
}
TableStyle& TableStyle::leading(CellRange r, double value) {
    Command cmd{Kind::Leading, r};
    cmd.number = value;
    return push(cmd);
}
TableStyle& TableStyle::align(CellRange r, Align a) {
    Command cmd{Kind::Align, r};
    cmd.align = a;
    return push(cmd);
}
TableStyle& TableStyle::valign(CellRange r, VAlign a) {
    Command cmd{Kind::VAlign, r};
    cmd.valign = a;
    return push(cmd);
}
// The four paddings differ just in their kind, and the amount travels in the shared number field.
static TableStyle::Command padding_command(TableStyle::Kind kind, CellRange r, double pt) {
    TableStyle::Command cmd{kind, r};
    cmd.number = pt;
    return cmd;
}
TableStyle& TableStyle::top_padding(CellRange r, double pt) { return push(padding_command(Kind::TopPadding, r, pt)); }
TableStyle& TableStyle::bottom_padding(CellRange r, double pt) { return push(padding_command(Kind::BottomPadding, r, pt)); }
TableStyle& TableStyle::left_padding(CellRange r, double pt) { return push(padding_command(Kind::LeftPadding, r, pt)); }
TableStyle& TableStyle::right_padding(CellRange r, double pt) { return push(padding_command(Kind::RightPadding, r, pt)); }
// Outlines each cell of the range, while box() draws one frame round the whole range. For both,
// number holds the line width.
TableStyle& TableStyle::grid(CellRange r, double width, const QColor& c) {
    Command cmd{Kind::Grid, r};
    cmd.number = width;
    cmd.color = c;
    return push(cmd);
}
TableStyle& TableStyle::box(CellRange r, double width, const QColor& c) {
    Command cmd{Kind::Box, r};
    cmd.number = width;
    cmd.color = c;
    return push(cmd);
}

// --- document ---

ReportDocument::ReportDocument(const QString& path) : output_path(path) {}

namespace {

// A stretch of text in one font, painted with a single drawText call. A line gets a new fragment
// where the font changes.
struct Fragment {
    QString text;
    QString font_name;
    double x = 0;      // from the line's start
    double width = 0;
};

// One laid-out line; width runs from its start to the end of the last fragment and is what
// alignment is worked out from. A line without fragments is a blank one that still takes up a full
// leading.
struct Line {
    std::vector<Fragment> fragments;
    double width = 0;
};

// The values a cell has when no style command touches it. The background starts as an invalid
// colour, which means that nothing is filled.
struct CellLook {
    QString font_name = QStringLiteral("Helvetica");
    double font_size = 10;
    double leading = 12;
    QColor text_color = Qt::black;
    Align align = Align::Left;
    VAlign valign = VAlign::Bottom;
    double top = 3, bottom = 3, left = 6, right = 6;
    QColor background;
};

// Zero-based indexes with both ends included. A start beyond its end stands for an empty range,
// and loops over it do nothing.
struct ResolvedRange {
    int col0, row0, col1, row1;
};

// A grid or box command with its range resolved once per table, because draw_table_part() needs it
// again on each page the table reaches.
struct TableLine {
    bool box;
    ResolvedRange range;
    double width;
    QColor color;
};

}  // namespace

// Holds the state of one run over a story. Coordinates are in points with y growing downward from
// the page's top edge. The place_ methods decide on page breaks and move y_; the draw_ methods
// paint at positions they are given, except draw_paragraph_part(), which also advances y_.
class Layout {
public:
    Layout(ReportDocument& doc, QPdfWriter& writer, QPainter& painter,
           const ReportDocument::PageCallback& first, const ReportDocument::PageCallback& later)
        : doc_(doc), writer_(writer), painter_(painter), on_first_(first), on_later_(later) {
        // The text area is worked out once, so it is the same on all pages of the run.
        frame_left_ = doc.left_margin + FRAME_PADDING;
        frame_width_ = doc.frame_width() - 2 * FRAME_PADDING;
        frame_top_ = doc.top_margin + FRAME_PADDING;
        frame_bottom_ = doc.page_height - doc.bottom_margin - FRAME_PADDING;
    }

    void run(const Story& story) {
        // The first page is opened before looking at the story, so an empty story still gives a
        // one-page document.
        start_page();
        for (size_t i = 0; i < story.size(); ++i) {
            const Flowable* next = i + 1 < story.size() ? &story[i + 1] : nullptr;
            // Asked for before the item is placed, because the item has to decide on a page break
            // while it can still leave room for its follower. Images take no account of it.
            const double reserve = reserve_after(story, i);
            if (auto p = std::get_if<Paragraph>(&story[i])) place_paragraph(*p, next, reserve);
            else if (auto s = std::get_if<Spacer>(&story[i])) place_spacer(*s, reserve);
            else if (auto t = std::get_if<Table>(&story[i])) place_table(*t, reserve);
            else if (auto im = std::get_if<Image>(&story[i])) place_image(*im);
        }
        finish_page();
    }

private:
    // --- fonts and measuring ---

    const QFontMetricsF& metrics(const QString& font_name, double size) {
        QString key = font_name + QLatin1Char('@') + QString::number(size);
        auto found = metrics_.find(key);
        if (found == metrics_.end())
            found = metrics_.emplace(key, QFontMetricsF(report_font(font_name, size), &writer_)).first;
        return found->second;
    }

    // Widths are kept per font and text for the whole report: a long table repeats
    // the same dates, codes and amounts on every page, and shaping is the dear part.
    double text_width(const QString& text, const QString& font_name, double size) {
        // Each font and size has its own table of texts. A hit returns before the metrics are
        // looked up at all.
        QHash<QString, double>& known = widths_[std::make_pair(font_name, size)];
        auto found = known.constFind(text);
        if (found != known.constEnd()) return *found;
        const double width = metrics(font_name, size).horizontalAdvance(text);
        known.insert(text, width);
        return width;
    }

    // Sets the font again when the key differs from the last one set here. Whoever changes the
    // painter's font by another route must clear painter_font_key_, or the next text is drawn in
    // the wrong font.
    void use_font(const QString& font_name, double size, const QColor& color) {
        QString key = font_name + QLatin1Char('@') + QString::number(size);
        if (key != painter_font_key_) {
            painter_.setFont(report_font(font_name, size));
            painter_font_key_ = key;
        }
        // The pen is compared with the painter itself, not with a cached value, because table
        // lines set pens directly.
        if (painter_.pen().color() != color || painter_.pen().style() != Qt::SolidLine) painter_.setPen(QPen(color));
    }

    // --- pages ---

    void start_page() {
        // The number goes up before the callback is chosen and run, so page 1 gets the first-page
        // callback and the document handed over already carries the current number.
        ++doc_.page_number_;
        painter_font_key_.clear();
        y_ = frame_top_;
        at_top_ = true;
        // Space left by the previous item belongs to the old page; keeping it would shrink a gap
        // on this one.
        pending_after_ = 0;
        const ReportDocument::PageCallback& callback = doc_.page_number_ == 1 ? on_first_ : on_later_;
        if (callback) {
            // Saving and restoring keeps the callback's pen, font, transform and clipping from
            // leaking into the story.
            painter_.save();
            callback(painter_, doc_);
            painter_.restore();
        }
        painter_font_key_.clear();
    }

    // Ends the page being drawn: its footer goes in last.
    void finish_page() {
        // During the counting run page_count_ is 0, so no footer is drawn with a total that is not
        // yet known.
        if (doc_.page_footer && doc_.page_count_ > 0) draw_footer();
    }

    // "Page N of M" centred in the bottom margin.
    void draw_footer() {
        const QString text = QStringLiteral("Page %1 of %2").arg(doc_.page_number_).arg(doc_.page_count_);
        const QString font = QStringLiteral("Helvetica");
        use_font(font, 8, QColor(0x66, 0x66, 0x66));
        const double width = text_width(text, font, 8);
        // The text is centred on the full page width, not on the frame, and its baseline sits a
        // quarter inch above the page's lower edge.
        painter_.drawText(QPointF((doc_.page_width - width) / 2, doc_.page_height - 0.25 * INCH), text);
        painter_font_key_.clear();
    }

    // The footer has to be drawn before newPage(), since afterwards the painter works on the fresh
    // page. start_page() then resets the cursor and the flags.
    void new_page() {
        finish_page();
        if (!writer_.newPage()) throw std::runtime_error("the PDF writer could not start a new page");
        start_page();
    }

    // Can be negative, because a paragraph's space_after is added to y_ without checking the
    // page's foot. Callers that turn it into a count or a gap clamp it at zero.
    double room() const { return frame_bottom_ - y_; }

    // --- paragraphs ---

    std::vector<Line> lay_out(const Paragraph& paragraph, double max_width) {
        const ParagraphStyle& style = paragraph.style();
        const double size = style.font_size;
        const double space = text_width(QStringLiteral(" "), style.font_name, size);

        struct Piece { QString text; QString font; };
        // A word is a stretch without white space and may hold pieces in several fonts. A line
        // feed is stored as a word of its own with hard_break set and no pieces.
        struct Word { std::vector<Piece> pieces; bool hard_break = false; };
        std::vector<Word> words;
        Word current;
        auto end_word = [&] {
            if (!current.pieces.empty()) words.push_back(std::move(current));
            current = Word();
        };
        // The current word is not ended between runs, so a plain "un" followed by a bold "able"
        // stays one word with two pieces and is not split at the font change.
        for (const TextRun& run : paragraph.runs()) {
            QString font = run.bold ? bold_variant(style.font_name) : style.font_name;
            for (QChar ch : run.text) {
                if (ch == QLatin1Char('\n')) {
                    // The word before the line feed must be stored first, or the break would come
                    // ahead of it.
                    end_word();
                    Word brk;
                    brk.hard_break = true;
                    words.push_back(brk);
                } else if (ch.isSpace()) {
                    // A row of spaces collapses to a single gap, since ending an empty word adds
                    // nothing.
                    end_word();
                } else {
                    if (current.pieces.empty() || current.pieces.back().font != font) current.pieces.push_back({QString(), font});
                    current.pieces.back().text += ch;
                }
            }
        }
        end_word();

        std::vector<Line> lines;
        Line line;
        bool line_open = false;
        auto close_line = [&] {
            lines.push_back(std::move(line));
            line = Line();
            line_open = false;
        };
        // Adds text to the open line. In the same font it is joined to the last fragment, and the
        // whole is measured again, because shaping and kerning can make a joined text differ in
        // width from the sum of its parts. In another font a new fragment starts, and a space
        // before it exists as an offset in x rather than as a character.
        auto append_piece = [&](const QString& text, const QString& font, bool with_space) {
            double x = line.width + (with_space ? space : 0);
            if (!line.fragments.empty() && line.fragments.back().font_name == font) {
                Fragment& last = line.fragments.back();
                last.text += (with_space ? QStringLiteral(" ") : QString()) + text;
                last.width = text_width(last.text, font, size);
                line.width = last.x + last.width;
            } else {
                double w = text_width(text, font, size);
                line.fragments.push_back(Fragment{text, font, x, w});
                line.width = x + w;
            }
            line_open = true;
        };

        for (const Word& word : words) {
            if (word.hard_break) {
                // Closing even an empty line makes blank lines: "a\n\nb" gives three lines. A line
                // feed at the very end closes its own line and adds no further one.
                close_line();
                continue;
            }
            double w = 0;
            for (const Piece& piece : word.pieces) w += text_width(piece.text, piece.font, size);
            // A line that has just been opened takes no leading space.
            bool space_needed = line_open && !line.fragments.empty();
            if (space_needed && line.width + space + w > max_width + EPSILON) {
                close_line();
                space_needed = false;
            }
            if (w > max_width + EPSILON) {
                // A word wider than the line is broken between whole characters.
                for (const Piece& piece : word.pieces) {
                    // The check above has already closed a line in use, so the long word starts on
                    // a fresh one. With a width of 10 and characters of 4, "abcde" becomes "ab",
                    // "cd" and "e".
                    for (const QString& ch : whole_characters(piece.text)) {
                        double cw = text_width(ch, piece.font, size);
                        // The break needs a fragment on the line, so each line takes at least one
                        // character even when the width is tiny or negative, and no empty lines
                        // pile up.
                        if (line_open && !line.fragments.empty() && line.width + (space_needed ? space : 0) + cw > max_width + EPSILON) {
                            close_line();
                            space_needed = false;
                        }
                        append_piece(ch, piece.font, space_needed);
                        space_needed = false;
                    }
                }
                continue;
            }
            bool first_piece = true;
            for (const Piece& piece : word.pieces) {
                // The space goes before the word's first piece; later pieces join on without a
                // gap.
                append_piece(piece.text, piece.font, space_needed && first_piece);
                first_piece = false;
            }
        }
        // Stores the last line. A paragraph without any visible text or line feed ends up with no
        // lines at all.
        if (line_open || !line.fragments.empty()) close_line();
        return lines;
    }

    // Draws lines from up to but not including to, with top as the upper edge of the first one
    // drawn.
    void draw_lines(const std::vector<Line>& lines, size_t from, size_t to, const ParagraphStyle& style,
                    double left, double top, double width) {
        for (size_t i = from; i < to; ++i) {
            const Line& line = lines[i];
            double offset = 0;
            if (style.alignment == Align::Center) offset = (width - line.width) / 2;
            else if (style.alignment == Align::Right) offset = width - line.width;
            // Counted from the first line drawn, so a paragraph continued on a new page starts at
            // its top. With top 100, leading 12 and size 10 the baselines are 110 and 122.
            double baseline = top + double(i - from) * style.leading + style.font_size;
            for (const Fragment& f : line.fragments) {
                use_font(f.font_name, style.font_size, style.text_color);
                painter_.drawText(QPointF(left + offset + f.x, baseline), f.text);
            }
        }
    }

    // The room flowable i must leave below it on its page: the first line of a
    // keep_with_previous paragraph that follows it (past a shrinking spacer).
    double reserve_after(const Story& story, size_t i) {
        size_t j = i + 1;
        if (j < story.size()) {
            const Spacer* gap = std::get_if<Spacer>(&story[j]);
            // A spacer that shrinks can give up its height, so it is stepped over and adds nothing
            // to the reserve. A fixed spacer is not stepped over, and the result is then 0.
            if (gap && gap->shrinks) ++j;
        }
        if (j >= story.size()) return 0;
        const Paragraph* p = std::get_if<Paragraph>(&story[j]);
        return p && p->style().keep_with_previous ? min_height(&story[j]) : 0;
    }

    // The least height an item needs to make a start on a page. For a paragraph that is its space
    // before and one line, for an image its full height, and a spacer or a missing item counts as
    // 0.
    double min_height(const Flowable* flowable) {
        if (!flowable) return 0;
        if (auto p = std::get_if<Paragraph>(flowable)) return p->style().space_before + p->style().leading;
        if (auto t = std::get_if<Table>(flowable)) {
            // The repeated header rows plus one body row, as place_table() does not leave a header
            // alone at a page's foot. row_heights() cuts the number down when the table is
            // shorter.
            size_t needed = size_t(std::max(t->repeat_rows, 0)) + 1;
            double h = 0;
            for (double row : row_heights(*t, looks_for(*t), needed)) h += row;
            return h;
        }
        if (auto im = std::get_if<Image>(flowable)) return im->height;
        return 0;
    }

    // Decides first whether the paragraph should start on a new page, then draws it in as many
    // parts as the pages demand.
    void place_paragraph(const Paragraph& paragraph, const Flowable* next, double reserve) {
        const ParagraphStyle& style = paragraph.style();
        std::vector<Line> lines = lay_out(paragraph, frame_width_);
        const double height = double(lines.size()) * style.leading;
        // Touching spaces overlap instead of adding up: the larger one counts. After a space_after
        // of 6, a space_before of 12 adds just 6 more, and one of 4 adds nothing. At a page's top
        // the space before is dropped.
        double gap = at_top_ ? 0 : std::max(0.0, style.space_before - pending_after_);

        // At the top there is nothing to gain from another page; breaking here would leave an
        // empty one.
        if (!at_top_) {
            double needed = gap + (lines.empty() ? 0 : style.leading);
            // Asks for the whole paragraph plus the start of the next item, so both go over
            // together.
            if (style.keep_with_next) needed = gap + height + style.space_after + min_height(next);
            // A short paragraph goes over with the line that must not stand alone.
            else if (reserve > 0 && height + reserve < frame_bottom_ - frame_top_) needed = gap + height + style.space_after + reserve;
            if (needed > room() + EPSILON) {
                new_page();
                gap = 0;
            }
        }
        y_ += gap;

        size_t from = 0;
        while (from < lines.size()) {
            // The number of whole lines that fit: 50 points of room at a leading of 12 gives 4.
            size_t fit = size_t(std::max(0.0, std::floor((room() + EPSILON) / style.leading)));
            if (fit == 0 && at_top_) fit = 1;  // taller than a page: draw a line anyway
            if (fit == 0) {
                new_page();
                // Goes round again to count the lines on the new page, where at_top_ makes sure at
                // least one is drawn and the loop moves on.
                continue;
            }
            size_t to = std::min(lines.size(), from + fit);
            draw_paragraph_part(lines, from, to, style);
            from = to;
            if (from < lines.size()) new_page();
        }
        // An empty paragraph draws nothing but still counts as content, so the next paragraph
        // keeps its space before.
        if (lines.empty()) at_top_ = false;
        y_ += style.space_after;
        // The space is already part of y_; it is remembered so that the next paragraph can
        // subtract it from its own space_before.
        pending_after_ = style.space_after;
    }

    void draw_paragraph_part(const std::vector<Line>& lines, size_t from, size_t to, const ParagraphStyle& style) {
        const double h = double(to - from) * style.leading;
        if (style.background.isValid()) {
            double pad = style.border_padding;
            // The fill reaches beyond the text on all four sides by the padding, but y_ moves by
            // the text height alone, so the padding takes no room of its own. It is painted first
            // so that the text lies on top.
            painter_.fillRect(QRectF(frame_left_ - pad, y_ - pad, frame_width_ + 2 * pad, h + 2 * pad), style.background);
        }
        draw_lines(lines, from, to, style, frame_left_, y_, frame_width_);
        y_ += h;
        at_top_ = false;
    }

    // --- spacers and images ---

    void place_spacer(const Spacer& spacer, double reserve) {
        if (spacer.shrinks) {
            // Gives way to what must follow: with height 20, room 30 and a reserve of 18 the gap
            // becomes 12. It bottoms out at 0 and does not start a page.
            y_ += std::max(0.0, std::min(spacer.height, room() - reserve));
            pending_after_ = 0;
            return;
        }
        if (spacer.height > room() + EPSILON) {
            // A gap at a page's foot is not carried over to the next page.
            new_page();
            return;
        }
        // at_top_ is left as it was, so a paragraph after a spacer at the page's top still drops
        // its space before.
        y_ += spacer.height;
        pending_after_ = 0;
    }

    // Left edge of a block of the given width inside the frame; tables and images share it.
    double x_for(Align align, double width) const {
        if (align == Align::Left) return frame_left_;
        if (align == Align::Right) return frame_left_ + frame_width_ - width;
        return frame_left_ + (frame_width_ - width) / 2;
    }

    void place_image(const Image& image) {
        // Images are not split. One that is too tall for the room moves to a new page, and at a
        // page's top it is drawn whatever its height.
        if (image.height > room() + EPSILON && !at_top_) new_page();
        if (!image.image.isNull())
            painter_.drawImage(QRectF(x_for(image.h_align, image.width), y_, image.width, image.height), image.image);
        // A null image draws nothing but still takes up its stated height.
        y_ += image.height;
        at_top_ = false;
        pending_after_ = 0;
    }

    // --- tables ---

    ResolvedRange resolve(const CellRange& r, int cols, int rows) const {
        ResolvedRange out{resolve_index(r.col0, cols), resolve_index(r.row0, rows), resolve_index(r.col1, cols),
                          resolve_index(r.row1, rows)};
        out.col0 = std::max(out.col0, 0);
        out.row0 = std::max(out.row0, 0);
        out.col1 = std::min(out.col1, cols - 1);
        out.row1 = std::min(out.row1, rows - 1);
        return out;
    }

    // Rows may differ in length, so the widest row or the list of widths decides, whichever is
    // larger. Columns without a stated width count as 0 wide.
    static int column_count(const Table& t) {
        int cols = int(t.column_widths.size());
        for (const auto& row : t.rows) cols = std::max(cols, int(row.size()));
        return cols;
    }

    std::vector<std::vector<CellLook>> looks_for(const Table& t) {
        const int rows = int(t.rows.size()), cols = column_count(t);
        // The grid has a look for each row and column, even where a short row has no cell, so a
        // background can fill those places too.
        std::vector<std::vector<CellLook>> looks(size_t(rows), std::vector<CellLook>(size_t(cols), CellLook{}));
        using Kind = TableStyle::Kind;
        for (const TableStyle::Command& c : t.style.commands()) {
            // Lines are not a property of one cell; place_table() collects these two kinds
            // separately.
            if (c.kind == Kind::Grid || c.kind == Kind::Box) continue;
            ResolvedRange r = resolve(c.range, cols, rows);
            for (int row = r.row0; row <= r.row1; ++row) {
                for (int col = r.col0; col <= r.col1; ++col) {
                    CellLook& look = looks[size_t(row)][size_t(col)];
                    switch (c.kind) {
                    case Kind::Background: look.background = c.color; break;
                    case Kind::RowBackgrounds:
                        // Counted from the range's first row in the whole table, so stripes carry
                        // on unbroken over a page break. With two colours and a range from row 1,
                        // rows 1 and 3 get the first colour and row 2 the second.
                        if (!c.colors.empty()) look.background = c.colors[size_t(row - r.row0) % c.colors.size()];
                        break;
                    case Kind::TextColor: look.text_color = c.color; break;
                    case Kind::Font:
                        look.font_name = c.font_name;
                        if (c.number > 0) {
                            look.font_size = c.number;
                            look.leading = 1.2 * c.number;
                        }
                        break;
                    // A size of 8 brings a leading of 9.6 with it, replacing any leading set by an
                    // earlier command.
                    case Kind::FontSize: look.font_size = c.number; look.leading = 1.2 * c.number; break;
                    case Kind::Leading: look.leading = c.number; break;
                    case Kind::Align: look.align = c.align; break;
                    case Kind::VAlign: look.valign = c.valign; break;
                    case Kind::TopPadding: look.top = c.number; break;
                    case Kind::BottomPadding: look.bottom = c.number; break;
                    case Kind::LeftPadding: look.left = c.number; break;
                    case Kind::RightPadding: look.right = c.number; break;
                    default: break;
                    }
                }
            }
        }
        return looks;
    }

    double column_width(const Table& t, int col) const {
        return col < int(t.column_widths.size()) ? t.column_widths[size_t(col)] : 0.0;
    }

    // Heights of the first `limit` rows (all rows by default).
    std::vector<double> row_heights(const Table& t, const std::vector<std::vector<CellLook>>& looks,
                                    size_t limit = size_t(-1)) {
        // A row is as high as its tallest cell with that cell's own padding. Two text lines at a
        // leading of 9.6 with 3 points above and below need 25.2.
        std::vector<double> heights;
        const size_t count = std::min(limit, t.rows.size());
        heights.reserve(count);
        for (size_t row = 0; row < count; ++row) {
            double h = 0;
            for (size_t col = 0; col < t.rows[row].size(); ++col) {
                const Cell& cell = t.rows[row][col];
                const CellLook& look = looks[row][col];
                double content;
                if (cell.paragraph) {
                    // The inner width must match the one in draw_cell(); otherwise the paragraph
                    // would break into a different number of lines than the row has room for.
                    double inner = column_width(t, int(col)) - look.left - look.right;
                    content = double(lay_out(*cell.paragraph, inner).size()) * cell.paragraph->style().leading;
                } else {
                    // Plain text does not wrap, so its height follows from the line feeds alone.
                    // An empty cell still counts as one line.
                    content = double(cell.text.count(QLatin1Char('\n')) + 1) * look.leading;
                }
                h = std::max(h, content + look.top + look.bottom);
            }
            heights.push_back(h);
        }
        return heights;
    }

    // Splits the table between rows, one part per page. Each pass gathers the row indexes that
    // fit, checks them against the header and reserve rules, and draws them.
    void place_table(const Table& t, double reserve) {
        const int rows = int(t.rows.size()), cols = column_count(t);
        if (rows == 0) return;
        const auto looks = looks_for(t);
        const std::vector<double> heights = row_heights(t, looks);
        std::vector<TableLine> lines;
        for (const TableStyle::Command& c : t.style.commands())
            if (c.kind == TableStyle::Kind::Grid || c.kind == TableStyle::Kind::Box)
                lines.push_back({c.kind == TableStyle::Kind::Box, resolve(c.range, cols, rows), c.number, c.color});

        double total_width = 0;
        for (int col = 0; col < cols; ++col) total_width += column_width(t, col);
        const double x0 = x_for(t.h_align, total_width);
        // Clamped so that a negative count means no header and a large one does not reach beyond
        // the table.
        const int repeat = std::min(std::max(t.repeat_rows, 0), rows);

        int next = 0;
        bool first_part = true;
        while (next < rows) {
            std::vector<int> part;
            double h = 0;
            // The first part meets the header rows in the normal course from row 0; later parts
            // need them put in front.
            if (!first_part)
                for (int r = 0; r < repeat; ++r) {
                    part.push_back(r);
                    h += heights[size_t(r)];
                }
            int body_rows = 0;
            while (next < rows && h + heights[size_t(next)] <= room() + EPSILON) {
                part.push_back(next);
                h += heights[size_t(next)];
                // Header rows are not counted, so 0 means that nothing but header has been placed
                // so far.
                if (next >= repeat) ++body_rows;
                ++next;
            }
            // The table's last row leaves room for a line that must not stand alone;
            // when it cannot, that row goes over to the next page with it.
            if (next == rows && reserve > 0 && body_rows > 0 && h + reserve > room() + EPSILON && !(at_top_ && body_rows == 1)) {
                // If this was the one body row, the header is left alone and the branch below
                // moves the whole start over. At a page's top with a single body row the row
                // stays, because moving it would gain nothing and could go on forever.
                part.pop_back();
                h -= heights[size_t(rows - 1)];
                --next;
                --body_rows;
            }
            // Rows are still waiting, yet no body row fitted. When the table consists of header
            // rows alone, next has reached the end and they are drawn as they are.
            bool only_header = body_rows == 0 && next < rows;
            if (only_header) {
                if (!at_top_) {
                    // Not even one row under the header fits here: start the table afresh on the next page.
                    next = first_part ? 0 : next;
                    new_page();
                    continue;
                }
                // A row taller than a whole page: draw it anyway rather than loop.
                part.push_back(next);
                h += heights[size_t(next)];
                ++next;
            }
            draw_table_part(t, looks, heights, lines, part, x0);
            y_ += h;
            at_top_ = false;
            first_part = false;
            if (next < rows) new_page();
        }
        // A table leaves no space after itself, so a following paragraph gets its full
        // space_before.
        pending_after_ = 0;
    }

    void draw_table_part(const Table& t, const std::vector<std::vector<CellLook>>& looks, const std::vector<double>& heights,
                         const std::vector<TableLine>& lines, const std::vector<int>& part, double x0) {
        const int cols = column_count(t);
        // Column and row edges, one more than there are cells, so entry i + 1 is the far side of
        // cell i. row_y is indexed by the position within this part, not by the table's row
        // number.
        std::vector<double> col_x(size_t(cols) + 1, x0);
        for (int c = 0; c < cols; ++c) col_x[size_t(c) + 1] = col_x[size_t(c)] + column_width(t, c);
        std::vector<double> row_y(part.size() + 1, y_);
        for (size_t i = 0; i < part.size(); ++i) row_y[i + 1] = row_y[i] + heights[size_t(part[i])];

        // Backgrounds, then contents, then lines, in three separate passes: filling a cell after
        // its neighbour was drawn could cover text or half of a shared line.
        for (size_t i = 0; i < part.size(); ++i) {
            const auto& look_row = looks[size_t(part[i])];
            for (int c = 0; c < cols; ++c)
                if (look_row[size_t(c)].background.isValid())
                    painter_.fillRect(QRectF(col_x[size_t(c)], row_y[i], col_x[size_t(c) + 1] - col_x[size_t(c)],
                                             row_y[i + 1] - row_y[i]),
                                      look_row[size_t(c)].background);
        }

        for (size_t i = 0; i < part.size(); ++i) {
            const int row = part[i];
            for (size_t c = 0; c < t.rows[size_t(row)].size(); ++c)
                draw_cell(t.rows[size_t(row)][c], looks[size_t(row)][c], col_x[c], row_y[i], col_x[c + 1] - col_x[c],
                          row_y[i + 1] - row_y[i]);
        }

        for (const TableLine& line : lines) {
            QPen pen(line.color, line.width);
            pen.setCapStyle(Qt::SquareCap);
            painter_.setPen(pen);
            painter_.setBrush(Qt::NoBrush);
            if (line.box) {
                // Finds the stretch of the box's rows that lies on this page. A box over a split
                // table is therefore closed at the top and bottom of each part, and skipped where
                // the part holds none of its rows.
                int first = -1, last = -1;
                for (size_t i = 0; i < part.size(); ++i) {
                    if (part[i] < line.range.row0 || part[i] > line.range.row1) continue;
                    if (first < 0) first = int(i);
                    last = int(i);
                }
                if (first < 0 || line.range.col0 > line.range.col1) continue;
                painter_.drawRect(QRectF(QPointF(col_x[size_t(line.range.col0)], row_y[size_t(first)]),
                                         QPointF(col_x[size_t(line.range.col1) + 1], row_y[size_t(last) + 1])));
                continue;
            }
            for (size_t i = 0; i < part.size(); ++i) {
                if (part[i] < line.range.row0 || part[i] > line.range.row1) continue;
                for (int c = line.range.col0; c <= line.range.col1; ++c)
                    painter_.drawRect(QRectF(QPointF(col_x[size_t(c)], row_y[i]), QPointF(col_x[size_t(c) + 1], row_y[i + 1])));
            }
        }
        painter_.setPen(QPen(Qt::black));
    }

    void draw_cell(const Cell& cell, const CellLook& look, double x, double y, double w, double h) {
        if (cell.paragraph) {
            const ParagraphStyle& style = cell.paragraph->style();
            // A paragraph cell takes its alignment, font and colour from its own style; the look
            // supplies padding and vertical position.
            double inner = w - look.left - look.right;
            std::vector<Line> lines = lay_out(*cell.paragraph, inner);
            double content = double(lines.size()) * style.leading;
            double top = y + look.top;
            if (look.valign == VAlign::Bottom) top = y + h - look.bottom - content;
            else if (look.valign == VAlign::Middle) top = y + (h + look.top - look.bottom - content) / 2;
            draw_lines(lines, 0, lines.size(), style, x + look.left, top, inner);
            return;
        }
        const QStringList text_lines = cell.text.split(QLatin1Char('\n'));
        const double n = double(text_lines.size());
        // All three cases give the baseline of the first line, and later lines follow by the
        // leading. In a row just high enough, such as 18 with paddings of 3, leading 12 and size
        // 10, each of them gives 13 below the top.
        double first_baseline;
        if (look.valign == VAlign::Top) first_baseline = y + look.top + look.font_size;
        else if (look.valign == VAlign::Middle)
            first_baseline = y + h - ((look.bottom + h - look.top + n * look.leading) / 2 - look.font_size);
        else first_baseline = y + h - look.bottom - n * look.leading + look.font_size;
        use_font(look.font_name, look.font_size, look.text_color);
        for (int i = 0; i < text_lines.size(); ++i) {
            const QString& text = text_lines[i];
            // A blank line draws nothing, but its index still counts, so the lines below keep
            // their places.
            if (text.isEmpty()) continue;
            double tw = text_width(text, look.font_name, look.font_size);
            double tx = x + look.left;
            // Centred between the paddings, not in the bare cell: with width 100, left 10, right 2
            // and text 40 wide, the text starts at 34.
            if (look.align == Align::Center) tx = x + (w + look.left - look.right) / 2 - tw / 2;
            else if (look.align == Align::Right) tx = x + w - look.right - tw;
            const QPointF at(tx, first_baseline + i * look.leading);
            if (tw <= w - look.left - look.right + EPSILON) {
                painter_.drawText(at, text);
                continue;
            }
            // Plain cells never wrap; a text wider than its column stops at the cell's edge.
            painter_.save();
            // The clip is the full cell, padding included. It is set inside the save and restore
            // pair so that it does not cut off the next cell; the font was chosen before the save
            // and is therefore still the right one afterwards.
            painter_.setClipRect(QRectF(x, y, w, h));
            painter_.drawText(at, text);
            painter_.restore();
        }
    }

    ReportDocument& doc_;
    QPdfWriter& writer_;
    QPainter& painter_;
    // The callbacks are held by reference and must outlive the run.
    const ReportDocument::PageCallback& on_first_;
    const ReportDocument::PageCallback& on_later_;
    // Filled by metrics(), which returns references into it; a std::map keeps them valid while new
    // entries are added.
    std::map<QString, QFontMetricsF> metrics_;
    std::map<std::pair<QString, double>, QHash<QString, double>> widths_;
    // Name and size of the font last set by use_font(); empty means unknown and forces the next
    // call to set it.
    QString painter_font_key_;
    double frame_left_ = 0, frame_width_ = 0, frame_top_ = 0, frame_bottom_ = 0;
    double y_ = 0;
    // True until something has been placed on the page. It suppresses the space before a paragraph
    // and stops an item that is too tall from asking for one new page after another.
    bool at_top_ = true;
    // The space_after that the last paragraph has already added to y_, or 0 when another kind of
    // item came last.
    double pending_after_ = 0;
};

namespace {

// The PDF writer names each glyph of the text layer by the lowest code point its
// font maps to that glyph. CJK fonts share a glyph between an ideograph and its
// radical or compatibility twin (山 U+5C71 and ⼭ U+2F2D), so a name would copy
// out of the report as the twin. Each twin in the text-layer maps is put back as
// the ideograph it stands for; the map keeps its length, so the file stays whole.
ushort ideograph_for(ushort code) {
    // Other characters are returned as they are, because compatibility normalisation would also
    // change signs that are meant to stay.
    const bool twin = (code >= 0x2E80 && code <= 0x2FDF) || (code >= 0xF900 && code <= 0xFAFF);
    if (!twin) return code;
    const QString unified = QString(QChar(code)).normalized(QString::NormalizationForm_KC);
    // Some code points have no single-unit counterpart, and a longer result would not fit the four
    // digits to be replaced, so these are kept.
    return unified.size() == 1 ? unified[0].unicode() : code;
}

// Rewrites one "<XXXX>" target in place when it is a twin.
void restore_target(QByteArray& pdf, int at) {
    bool ok = false;
    // at points to the opening bracket, so the four hex digits begin one byte further on.
    const ushort code = ushort(QByteArray(pdf.constData() + at + 1, 4).toUInt(&ok, 16));
    if (!ok) return;
    const ushort unified = ideograph_for(code);
    if (unified == code) return;
    // Padding to exactly four digits keeps the byte count, which the offsets and stream lengths
    // recorded in the PDF depend on.
    const QByteArray hex = QByteArray::number(unified, 16).toUpper().rightJustified(4, '0');
    std::copy(hex.constBegin(), hex.constEnd(), pdf.begin() + at + 1);
}

// Walks through each character map in the finished PDF, line by line, and patches the targets
// where they stand. The flags tell which kind of section the current line belongs to.
void restore_ideographs(QByteArray& pdf) {
    static const QRegularExpression token(QStringLiteral("<[0-9A-Fa-f]{4}>"));
    int from = 0;
    while ((from = pdf.indexOf("begincmap", from)) >= 0) {
        const int end = pdf.indexOf("endcmap", from);
        // A map without an end marker stops the search, and the bytes after it stay untouched.
        if (end < 0) return;
        // Targets are the third token of a bfrange line (or every token of its
        // array) and the second of a bfchar line; sources and code space are left.
        bool in_range = false, in_char = false;
        for (int line_start = from; line_start < end;) {
            int line_end = pdf.indexOf('\n', line_start);
            // The last line of a map is cut at the end marker, so the scan does not run into the
            // data behind it.
            if (line_end < 0 || line_end > end) line_end = end;
            // Latin-1 turns each byte into one character, so a match position in the line is also
            // a byte offset in the PDF.
            const QString line = QString::fromLatin1(pdf.constData() + line_start, line_end - line_start);
            if (line.endsWith(QLatin1String("beginbfrange"))) in_range = true;
            else if (line.startsWith(QLatin1String("endbfrange"))) in_range = false;
            else if (line.endsWith(QLatin1String("beginbfchar"))) in_char = true;
            else if (line.startsWith(QLatin1String("endbfchar"))) in_char = false;
            else if (in_range || in_char) {
                const int array = line.indexOf(QLatin1Char('['));
                int index = 0;
                auto it = token.globalMatch(line);
                while (it.hasNext()) {
                    const QRegularExpressionMatch m = it.next();
                    // In "<0003> <0005> <2F2D>" inside a bfrange section the token with index 2 is
                    // the target; in a bfchar line it is index 1. With an array, the tokens after
                    // the bracket are targets whatever their index.
                    const bool target = array >= 0 ? m.capturedStart() > array : (in_range ? index == 2 : index == 1);
                    if (target) restore_target(pdf, line_start + m.capturedStart());
                    ++index;
                }
            }
            line_start = line_end + 1;
        }
        from = end;
    }
}

}  // namespace

// Lays out the story, patches the text layer and saves the file. Failures in layout or writing are
// thrown as exceptions.
void ReportDocument::build(const Story& story, const PageCallback& on_first_page, const PageCallback& on_later_pages) {
    ensure_report_fonts();
    // A total left from an earlier build would make the counting run draw footers, so it is
    // cleared first.
    page_count_ = 0;
    if (page_footer) {
        // A first run over the story counts the pages for the footers.
        draw_pdf(story, PageCallback(), PageCallback());
        // The last page number of the counting run is the total. That run gets empty callbacks, so
        // whatever the caller's callbacks do happens in the final run alone, and its bytes are
        // thrown away.
        page_count_ = page_number_;
    }
    QByteArray bytes = draw_pdf(story, on_first_page, on_later_pages);
    // Done on the complete bytes before saving, so the file on disk does not exist in an unpatched
    // state.
    restore_ideographs(bytes);
    WriteResult written = write_file_atomically(output_path, bytes);
    if (!written)
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(output_path, written.error).toStdString());
}

QByteArray ReportDocument::draw_pdf(const Story& story, const PageCallback& on_first_page,
                                    const PageCallback& on_later_pages) {
    // Both runs count from zero; start_page() raises the number to 1 for the first page.
    page_number_ = 0;
    QByteArray bytes;
    {
        // The inner block makes the painter, writer and buffer go away before bytes is returned,
        // in the reverse of the order they were made.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);  // one device unit is one point
        // The writer's own margins are zero, so the origin is the corner of the page; Layout
        // applies the document's margins itself.
        writer.setPageLayout(QPageLayout(QPageSize(QSizeF(page_width, page_height), QPageSize::Point),
                                         QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Tessaly"));
        QPainter painter;
        if (!painter.begin(&writer)) throw std::runtime_error("the PDF writer could not be started");
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        Layout layout(*this, writer, painter, on_first_page, on_later_pages);
        try {
            layout.run(story);
        } catch (...) {
            // Ends painting while the writer and buffer still exist, then passes the error on to
            // the caller.
            painter.end();
            throw;
        }
        // Ending the painter completes the PDF, so a failure here means the bytes are not a usable
        // document.
        if (!painter.end()) throw std::runtime_error("the PDF writer could not finish the document");
    }
    return bytes;
}

}  // namespace report
