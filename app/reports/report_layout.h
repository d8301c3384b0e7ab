#pragma once
// A small PDF layout engine for the practice reports, drawn with QPainter onto
// QPdfWriter: a flowing story of paragraphs, spacers, tables and images on US
// Letter pages, with a drawing callback run on every page. Units are points
// (1/72 in). Text is always drawn exactly as given: paragraphs hold plain runs,
// bold or not, and nothing in a text is ever read as markup.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

class QPainter;

namespace report {

constexpr double INCH = 72.0;

enum class Align { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

// Font names follow the PDF base-font names the reports are written in
// ("Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
// "Courier"); Helvetica is drawn with the metric-compatible Liberation Sans.
struct ParagraphStyle {
    QString name;
    QString font_name = QStringLiteral("Helvetica");
    double font_size = 10;
    double leading = 12;
    Align alignment = Align::Left;
    QColor text_color = Qt::black;
    double space_before = 0;
    double space_after = 0;
    double border_padding = 0;  // around the text when a background is drawn
    QColor background;          // invalid: none
    bool keep_with_next = false;  // moved to the next page rather than left alone at a page's foot
    // Never alone at the top of a page: what comes before it leaves room for its
    // first line (the last table row moves over with it when there is none).
    bool keep_with_previous = false;
};

// A named set of paragraph styles.
class StyleSheet {
public:
    // The standard set: Normal and BodyText (Helvetica 10 pt on 12 pt), Italic,
    // Title, Heading1 to Heading4 and Code.
    static StyleSheet sample();
    // A copy of the named style under a new name, to be adjusted and added.
    ParagraphStyle derive(const QString& parent, const QString& name) const;
    void add(const ParagraphStyle& style);  // replaces a style of the same name
    bool contains(const QString& name) const { return styles_.count(name) > 0; }
    // Throws std::out_of_range for an unknown name.
    const ParagraphStyle& operator[](const QString& name) const;

private:
    std::map<QString, ParagraphStyle> styles_;
};

struct TextRun {
    QString text;
    bool bold = false;
};

// Flowing text that wraps at blanks. A line break in the text starts a new line.
class Paragraph {
public:
    Paragraph(const QString& text, const ParagraphStyle& style);
    Paragraph(std::vector<TextRun> runs, const ParagraphStyle& style);
    const std::vector<TextRun>& runs() const { return runs_; }
    const ParagraphStyle& style() const { return style_; }
    QString plain_text() const;

private:
    std::vector<TextRun> runs_;
    ParagraphStyle style_;
};

struct Spacer {
    double height = 0;
    bool shrinks = false;  // at a page's foot it takes only the room that is left
};

struct Image {
    QImage image;
    double width = 0;
    double height = 0;
    Align h_align = Align::Center;
};

// A table cell: plain text drawn on one line per line break and never wrapped,
// or a paragraph that wraps inside the column.
struct Cell {
    Cell(const QString& plain) : text(plain) {}
    Cell(const char* plain) : text(QString::fromUtf8(plain)) {}
    Cell(const Paragraph& p) : paragraph(std::make_shared<Paragraph>(p)) {}
    QString text;
    std::shared_ptr<const Paragraph> paragraph;
};

// A block of cells from (first column, first row) to (last column, last row);
// negative indices count from the end, -1 being the last.
struct CellRange {
    int col0 = 0, row0 = 0, col1 = -1, row1 = -1;
};
inline CellRange all_cells() { return {0, 0, -1, -1}; }
inline CellRange row_range(int row) { return {0, row, -1, row}; }
inline CellRange rows_from(int row) { return {0, row, -1, -1}; }
inline CellRange column_range(int col) { return {col, 0, col, -1}; }

// Style commands of a table, applied in the order given (a later one wins).
// Defaults for every cell: Helvetica 10 pt on 12 pt, black, left, bottom,
// padding 6 pt left and right and 3 pt above and below, no background, no lines.
class TableStyle {
public:
    enum class Kind { Background, RowBackgrounds, TextColor, Font, FontSize, Leading, Align, VAlign,
                      TopPadding, BottomPadding, LeftPadding, RightPadding, Grid, Box };
    struct Command {
        Command(Kind k, CellRange r) : kind(k), range(r) {}
        Kind kind;
        CellRange range;
        QColor color;
        std::vector<QColor> colors;
        QString font_name;
        double number = 0;
        report::Align align = report::Align::Left;
        report::VAlign valign = report::VAlign::Bottom;
    };

    TableStyle& background(CellRange r, const QColor& c);
    // Cycles the colours over the rows of the range, starting at its first row.
    TableStyle& row_backgrounds(CellRange r, std::vector<QColor> colors);
    TableStyle& text_color(CellRange r, const QColor& c);
    // Font name and size; the leading becomes 1.2 times the size.
    TableStyle& font(CellRange r, const QString& font_name, double size);
    TableStyle& font_name(CellRange r, const QString& font_name);
    TableStyle& font_size(CellRange r, double size);
    TableStyle& leading(CellRange r, double leading);
    TableStyle& align(CellRange r, Align a);
    TableStyle& valign(CellRange r, VAlign a);
    TableStyle& top_padding(CellRange r, double pt);
    TableStyle& bottom_padding(CellRange r, double pt);
    TableStyle& left_padding(CellRange r, double pt);
    TableStyle& right_padding(CellRange r, double pt);
    // Lines around every cell of the range.
    TableStyle& grid(CellRange r, double width, const QColor& c);
    // A frame around the range as a whole (on each page the part of it that is there).
    TableStyle& box(CellRange r, double width, const QColor& c);

    const std::vector<Command>& commands() const { return commands_; }

private:
    TableStyle& push(Command c);
    std::vector<Command> commands_;
};

// A table laid out at fixed column widths. It breaks between rows; its first
// `repeat_rows` rows are drawn again at the top of every later page.
struct Table {
    std::vector<std::vector<Cell>> rows;
    std::vector<double> column_widths;
    int repeat_rows = 0;
    TableStyle style;
    Align h_align = Align::Center;
};

using Flowable = std::variant<Paragraph, Spacer, Table, Image>;
using Story = std::vector<Flowable>;

// One PDF file: page format, margins and the layout run.
class ReportDocument {
public:
    using PageCallback = std::function<void(QPainter& canvas, const ReportDocument& document)>;

    explicit ReportDocument(const QString& output_path);

    QString output_path;
    QString title;  // document information title
    double page_width = 8.5 * INCH;
    double page_height = 11.0 * INCH;
    double left_margin = 0.5 * INCH;
    double right_margin = 0.5 * INCH;
    double top_margin = 1.0 * INCH;
    double bottom_margin = 0.5 * INCH;

    double frame_width() const { return page_width - left_margin - right_margin; }
    // "Page N of M" at the foot of every page.
    bool page_footer = true;

    // The page being drawn while the story is built (1 = first); after the
    // build, the number of pages written.
    int page_number() const { return page_number_; }
    // The number of pages of the document, known while it is drawn (the story
    // is laid out once to count them, then drawn).
    int page_count() const { return page_count_; }

    // Lays the story out and writes the file (its folder is created when
    // missing; the old file is replaced only by a complete new one). The first
    // callback runs on page 1, the second on every later page; both draw in a
    // saved painter state. Throws std::runtime_error when the file cannot be written.
    void build(const Story& story, const PageCallback& on_first_page, const PageCallback& on_later_pages);
    void build(const Story& story, const PageCallback& on_every_page = PageCallback()) {
        build(story, on_every_page, on_every_page);
    }

private:
    friend class Layout;
    QByteArray draw_pdf(const Story& story, const PageCallback& on_first_page, const PageCallback& on_later_pages);
    int page_number_ = 0;
    int page_count_ = 0;
};

// The QFont for a PDF base-font name at a size in points. Characters the
// report font lacks (accented Latin beyond its set, CJK, symbols) are drawn
// from the installed Noto and DejaVu fonts.
QFont report_font(const QString& font_name, double size);

// The first `count` characters of a text, counting what a reader sees as one
// character (a surrogate pair, a letter with its combining accents) as one, so
// a cut never leaves half a character.
QString clip_text(const QString& text, int count);
// The text cut into whole characters, as clip_text counts them.
QStringList whole_characters(const QString& text);

}  // namespace report
