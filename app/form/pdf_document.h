#pragma once
// The one home of MuPDF: a context per thread, opening documents, reading form
// widgets, rendering pages and reading text back. No other file calls fz_try.
// A PdfDocument is used on the thread that made it; others may make their own.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct PdfWidget {
    QString full_name;     // fully qualified field name
    bool is_checkbox = false;
    QRectF rect;           // points, origin top-left of the page
    int page = 0;
};

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Opens a file; false with error() on failure.
    bool open(const QString& path);
    QString error() const { return error_; }

    int page_count();
    // Page size in points (width, height); empty on failure.
    QSizeF page_size(int page);
    // Every form widget of every page, in document order.
    std::vector<PdfWidget> widgets();
    // Renders a page as RGB without alpha at `zoom` pixels per point; null image on failure.
    QImage render_page(int page, float zoom);
    // The plain text of a page.
    QString page_text(int page);

    // Each text line of a page with its box and the baseline origin of its
    // first character (points, origin top-left).
    struct TextLine {
        QString text;
        QRectF box;
        QPointF origin;
        double size = 0;
    };
    std::vector<TextLine> text_lines(int page);

    // Drawing on a new page: create_single_page starts a new document held in
    // memory with one blank page of `size` points, replacing whatever was open;
    // fill_rect and insert_text draw on that page (points, origin top-left).
    // Each gives false with error() on failure.
    bool create_single_page(const QSizeF& size);
    bool fill_rect(const QRectF& rect, const QColor& color);
    // Helvetica text whose baseline starts at `baseline`; characters outside
    // Windows-1252 are drawn as "?".
    bool insert_text(const QPointF& baseline, const QString& text, double font_size, const QColor& color);
    // Writes the open PDF document to a file; false with error() on failure.
    bool save(const QString& path);

    // --- Text in an embedded TrueType font, and stroked lines ---
    // Embeds a TrueType font file into the page made by create_single_page, for
    // insert_font_text; the file is read once per process. False with error().
    bool embed_text_font(const QString& font_file);
    // Text in the embedded font whose baseline starts at `baseline` (points,
    // origin top-left). Characters the font lacks draw as its missing glyph.
    bool insert_font_text(const QPointF& baseline, const QString& text, double font_size, const QColor& color);
    // Width in points of `text` in the embedded font; 0 when none is embedded.
    double font_text_width(const QString& text, double font_size) const;
    // The characters of `text` the embedded font has no glyph for (blanks aside).
    QString missing_characters(const QString& text) const;
    // A straight line `width` points wide on the page made by create_single_page.
    bool stroke_line(const QPointF& from, const QPointF& to, double width, const QColor& color);

private:
    void* text_font_ = nullptr;  // the fz_font of embed_text_font, cached for the process
    struct Impl;
    std::unique_ptr<Impl> impl_;
    QString error_;
};
