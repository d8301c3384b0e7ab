/*
 * Wraps MuPDF for reading, rendering and drawing PDF pages. Impl borrows its thread's context, a
 * clone of one process-wide context, and errors MuPDF raises are caught and turned into error_ and
 * an empty or false result. A page made in memory collects its drawing as PDF operators in a
 * buffer, which the drawing methods append to and mark dirty. The reading methods and save call
 * flush first, so that the page's content stream holds what was drawn. Text in an embedded font
 * needs create_single_page, then embed_text_font.
 */
#include "form/pdf_document.h"

#include <QFile>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <mutex>

namespace {

// The locks MuPDF takes around what the contexts of all threads share (the
// resource store, fonts, allocations).
std::mutex shared_locks[FZ_LOCK_MAX];
// The lock number is an index into shared_locks; the user pointer goes unused because the array is
// static.
void lock_shared(void*, int lock) { shared_locks[lock].lock(); }
void unlock_shared(void*, int lock) { shared_locks[lock].unlock(); }

// The process's context, only ever cloned: each thread works in a clone of its own.
fz_context* process_context() {
    // The static initialiser runs once even when several threads arrive together. A null result is
    // kept too, so a failed creation is not tried again.
    static fz_context* ctx = [] {
        // MuPDF refuses to clone a context that has no locking functions, so thread_context
        // depends on these.
        fz_locks_context locks{nullptr, lock_shared, unlock_shared};
        fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
        // Without registered handlers fz_open_document recognises no file type.
        if (c) fz_register_document_handlers(c);
        return c;
    }();
    return ctx;
}

// This thread's context, dropped when the thread ends. A document is used only
// on the thread that opened it.
fz_context* thread_context() {
    struct Clone {
        fz_context* ctx = process_context() ? fz_clone_context(process_context()) : nullptr;
        ~Clone() {
            if (ctx) fz_drop_context(ctx);
        }
    };
    // Made at the thread's first call and shared by its later documents. A PdfDocument must be
    // gone before its thread ends, because Impl keeps the bare pointer.
    thread_local Clone clone;
    return clone.ctx;
}

// Copies the message at once, since the context reuses its storage for the next error.
QString caught_message(fz_context* ctx) { return QString::fromUtf8(fz_caught_message(ctx)); }

}  // namespace

struct PdfDocument::Impl {
    // Borrowed from the thread, so the destructor does not drop it. Null when no context could be
    // made; open and create_single_page check for that.
    fz_context* ctx = thread_context();
    fz_document* doc = nullptr;
    // A page made by create_single_page: its content operators, the content
    // stream they are written to before the page is read, and the page height
    // for turning top-left coordinates into PDF ones.
    fz_buffer* drawing = nullptr;
    pdf_obj* drawing_contents = nullptr;
    // Set after a successful append and cleared by flush.
    bool drawing_dirty = false;
    double drawing_height = 0;
    ~Impl() {
        // A null member was not created, so an Impl that opened nothing, or has no context, drops
        // nothing.
        if (drawing_contents) pdf_drop_obj(ctx, drawing_contents);
        if (drawing) fz_drop_buffer(ctx, drawing);
        if (doc) fz_drop_document(ctx, doc);
    }
    // Writes pending drawing into the page's content stream; false on failure.
    bool flush(QString* error) {
        // A document opened from a file has no drawing and passes straight through.
        if (!drawing_dirty || !doc) return true;
        fz_try(ctx) {
            // The buffer keeps all operators since the page was made and replaces the whole
            // stream, so drawing may go on after a read or a save.
            pdf_update_stream(ctx, pdf_document_from_fz_document(ctx, doc), drawing_contents, drawing, 0);
        }
        fz_catch(ctx) {
            *error = caught_message(ctx);
            return false;
        }
        // Reached on success alone: after a failure the drawing stays dirty and the next read or
        // save tries again.
        drawing_dirty = false;
        return true;
    }
};

PdfDocument::PdfDocument() : impl_(new Impl) {}
PdfDocument::~PdfDocument() = default;

bool PdfDocument::open(const QString& path) {
    fz_context* ctx = impl_->ctx;
    if (!ctx) { error_ = QStringLiteral("cannot create the PDF context"); return false; }
    if (!QFile::exists(path)) { error_ = QStringLiteral("no such file: %1").arg(path); return false; }
    // Built before fz_try: a MuPDF error leaves the block by longjmp, which would skip the
    // destructor of a C++ object made inside it.
    QByteArray name = QFile::encodeName(path);
    fz_try(ctx) { impl_->doc = fz_open_document(ctx, name.constData()); }
    fz_catch(ctx) {
        impl_->doc = nullptr;
        error_ = caught_message(ctx);
        return false;
    }
    return true;
}

// Zero stands for no document, a failed flush or a failed count; error_ is set in the last two
// cases.
int PdfDocument::page_count() {
    if (!impl_->doc) return 0;
    if (!impl_->flush(&error_)) return 0;
    fz_context* ctx = impl_->ctx;
    int count = 0;
    fz_try(ctx) { count = fz_count_pages(ctx, impl_->doc); }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        return 0;
    }
    return count;
}

QSizeF PdfDocument::page_size(int page_index) {
    if (!impl_->doc) return QSizeF();
    if (!impl_->flush(&error_)) return QSizeF();
    fz_context* ctx = impl_->ctx;
    fz_page* page = nullptr;
    fz_rect r = fz_empty_rect;
    // fz_var keeps the compiler from holding the pointer in a register, where a value assigned
    // inside fz_try could be lost when an error jumps out.
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, impl_->doc, page_index);
        r = fz_bound_page(ctx, page);
    }
    // Runs on success and on error alike; dropping a null page, when loading failed, does nothing.
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        return QSizeF();
    }
    return QSizeF(r.x1 - r.x0, r.y1 - r.y0);
}

namespace {

// What the widget list needs of one widget, read in C values only.
struct WidgetFacts {
    char* name = nullptr;  // the caller frees it with fz_free
    bool is_checkbox = false;
    fz_rect rect = fz_empty_rect;
};

// Collects plain C values so that no QString is alive when MuPDF jumps out on an error. On success
// the caller owns the name.
bool read_widget(fz_context* ctx, pdf_annot* widget, WidgetFacts* facts) {
    fz_try(ctx) {
        facts->name = pdf_field_name(ctx, pdf_annot_obj(ctx, widget));
        facts->is_checkbox = pdf_widget_type(ctx, widget) == PDF_WIDGET_TYPE_CHECKBOX;
        facts->rect = pdf_bound_widget(ctx, widget);
    }
    fz_catch(ctx) {
        // The name may already be allocated when a later call fails. It is cleared after freeing
        // so the caller holds no dangling pointer.
        fz_free(ctx, facts->name);
        facts->name = nullptr;
        return false;
    }
    return true;
}

// A separate function keeps fz_try away from the C++ objects in widgets(). On null the message is
// still in the context for the caller to read.
pdf_page* load_pdf_page(fz_context* ctx, pdf_document* pdf, int index) {
    pdf_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) { page = pdf_load_page(ctx, pdf, index); }
    fz_catch(ctx) { return nullptr; }
    return page;
}

}  // namespace

std::vector<PdfWidget> PdfDocument::widgets() {
    std::vector<PdfWidget> out;
    if (!impl_->doc) return out;
    if (!impl_->flush(&error_)) return out;
    fz_context* ctx = impl_->ctx;
    // Null for a document of another type MuPDF can open, which then yields an empty list.
    pdf_document* pdf = pdf_specifics(ctx, impl_->doc);
    if (!pdf) return out;
    int pages = page_count();
    for (int p = 0; p < pages; ++p) {
        pdf_page* page = load_pdf_page(ctx, pdf, p);
        if (!page) {
            // One unreadable page does not end the list, so error_ may be set although widgets of
            // other pages are returned.
            error_ = caught_message(ctx);
            continue;
        }
        for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w)) {
            WidgetFacts facts;
            if (!read_widget(ctx, w, &facts)) {
                error_ = caught_message(ctx);
                // Leaves this page's loop but still reaches the drop of the page below.
                break;
            }
            PdfWidget widget;
            // Copied into a QString before the C string is freed.
            widget.full_name = QString::fromUtf8(facts.name);
            fz_free(ctx, facts.name);
            widget.is_checkbox = facts.is_checkbox;
            // MuPDF gives two corners, QRectF wants a corner and a size: (100, 50) to (180, 65)
            // becomes x 100, y 50, width 80, height 15.
            widget.rect = QRectF(facts.rect.x0, facts.rect.y0, facts.rect.x1 - facts.rect.x0, facts.rect.y1 - facts.rect.y0);
            widget.page = p;
            out.push_back(widget);
        }
        // The widgets belong to the page, so it is dropped after the last of them is read.
        fz_drop_page(ctx, &page->super);
    }
    return out;
}

QImage PdfDocument::render_page(int page_index, float zoom) {
    if (!impl_->doc) return QImage();
    if (!impl_->flush(&error_)) return QImage();
    fz_context* ctx = impl_->ctx;
    fz_pixmap* pix = nullptr;
    fz_var(pix);
    fz_try(ctx) {
        // At zoom 2 a page of 595 by 842 points becomes 1190 by 1684 pixels. The final 0 asks for
        // no alpha, which gives the three bytes per pixel that Format_RGB888 expects.
        pix = fz_new_pixmap_from_page_number(ctx, impl_->doc, page_index, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
    }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        return QImage();
    }
    int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    int stride = int(fz_pixmap_stride(ctx, pix));
    // The stride is passed because QImage otherwise assumes rows padded to four bytes: 3 pixels
    // take 9 bytes, not 12. The copy is needed because the first QImage merely points at the
    // samples, which are freed next.
    QImage image = QImage(fz_pixmap_samples(ctx, pix), w, h, stride, QImage::Format_RGB888).copy();
    fz_drop_pixmap(ctx, pix);
    return image;
}

QString PdfDocument::page_text(int page_index) {
    if (!impl_->doc) return QString();
    if (!impl_->flush(&error_)) return QString();
    fz_context* ctx = impl_->ctx;
    fz_stext_page* text = nullptr;
    fz_buffer* buf = nullptr;
    fz_var(text);
    fz_var(buf);
    fz_try(ctx) {
        text = fz_new_stext_page_from_page_number(ctx, impl_->doc, page_index, nullptr);
        buf = fz_new_buffer_from_stext_page(ctx, text);
    }
    fz_always(ctx) { fz_drop_stext_page(ctx, text); }
    fz_catch(ctx) {
        // Not in fz_always, because on success the buffer is still to be read below.
        fz_drop_buffer(ctx, buf);
        error_ = caught_message(ctx);
        return QString();
    }
    unsigned char* data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    // Copies the bytes out; data points into the buffer and is invalid once that is dropped.
    QString out = QString::fromUtf8(reinterpret_cast<const char*>(data), int(len));
    fz_drop_buffer(ctx, buf);
    return out;
}

std::vector<PdfDocument::TextLine> PdfDocument::text_lines(int page_index) {
    std::vector<TextLine> out;
    if (!impl_->doc) return out;
    if (!impl_->flush(&error_)) return out;
    fz_context* ctx = impl_->ctx;
    fz_stext_page* text = nullptr;
    fz_var(text);
    fz_try(ctx) { text = fz_new_stext_page_from_page_number(ctx, impl_->doc, page_index, nullptr); }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        return out;
    }
    // The text page is plain C data; walking it calls nothing that can throw.
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        // The block's contents are a union, and u.t is valid for text blocks alone.
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            TextLine entry;
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                uint code = uint(ch->c);
                // Converted by code point, so one above U+FFFF becomes a proper surrogate pair.
                entry.text += QString::fromUcs4(&code, 1);
            }
            entry.box = QRectF(line->bbox.x0, line->bbox.y0, line->bbox.x1 - line->bbox.x0, line->bbox.y1 - line->bbox.y0);
            // A line without characters keeps the default origin and a size of 0. Otherwise the
            // first character's size stands for the whole line.
            if (line->first_char) {
                entry.origin = QPointF(line->first_char->origin.x, line->first_char->origin.y);
                entry.size = line->first_char->size;
            }
            out.push_back(entry);
        }
    }
    fz_drop_stext_page(ctx, text);
    return out;
}

bool PdfDocument::create_single_page(const QSizeF& size) {
    // Drops the previous document and its drawing before the new page is made.
    impl_.reset(new Impl);
    error_.clear();
    fz_context* ctx = impl_->ctx;
    if (!ctx) { error_ = QStringLiteral("cannot create the PDF context"); return false; }
    pdf_document* pdf = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* page = nullptr;
    fz_font* font = nullptr;
    fz_rect mediabox = fz_make_rect(0, 0, float(size.width()), float(size.height()));
    fz_var(pdf);
    fz_var(resources);
    fz_var(page);
    fz_var(font);
    fz_try(ctx) {
        pdf = pdf_create_document(ctx);
        resources = pdf_new_dict(ctx, pdf, 1);
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        font = fz_new_base14_font(ctx, "Helvetica");
        // The dictionary takes over the font reference. The name Helv must match the one
        // insert_text writes in its operators.
        pdf_dict_puts_drop(ctx, fonts, "Helv", pdf_add_simple_font(ctx, pdf, font, PDF_SIMPLE_ENCODING_LATIN));
        impl_->drawing = fz_new_buffer(ctx, 8192);
        page = pdf_add_page(ctx, pdf, mediabox, 0, resources, nullptr);
        // Added apart from pdf_add_page so that its reference is kept, which flush needs to
        // replace the stream.
        impl_->drawing_contents = pdf_add_stream(ctx, pdf, impl_->drawing, nullptr, 0);
        pdf_dict_put(ctx, page, PDF_NAME(Contents), impl_->drawing_contents);
        // Position -1 appends, which makes this page 0 of the new document.
        pdf_insert_page(ctx, pdf, -1, page);
    }
    // The document holds its own references to these objects, so the local ones are released
    // whether or not the page was made.
    fz_always(ctx) {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
        fz_drop_font(ctx, font);
    }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        // impl_ takes ownership only after success, so here nothing else would drop the document.
        if (pdf) pdf_drop_document(ctx, pdf);
        // Leaves drawing null, so a later drawing call reports that there is no page.
        impl_.reset(new Impl);
        return false;
    }
    impl_->doc = &pdf->super;
    impl_->drawing_height = size.height();
    return true;
}

namespace {

QByteArray pdf_number(double value) { return QByteArray::number(value, 'f', 3); }

// Components run from 0 to 1, so pure red gives "1.000 0.000 0.000 rg", the operator that sets the
// fill colour.
QByteArray pdf_fill_colour(const QColor& color) {
    return pdf_number(color.redF()) + ' ' + pdf_number(color.greenF()) + ' ' + pdf_number(color.blueF()) + " rg";
}

}  // namespace

bool PdfDocument::fill_rect(const QRectF& rect, const QColor& color) {
    if (!impl_->drawing) { error_ = QStringLiteral("no page to draw on"); return false; }
    // PDF measures y upwards and "re" starts at the lower corner, so both y and the height are
    // subtracted: on a page 842 high, y 100 with height 20 gives 722. The q and Q pair keeps the
    // colour from affecting later operators.
    QByteArray ops = "q " + pdf_fill_colour(color) + ' ' + pdf_number(rect.x()) + ' ' +
                     pdf_number(impl_->drawing_height - rect.y() - rect.height()) + ' ' + pdf_number(rect.width()) + ' ' +
                     pdf_number(rect.height()) + " re f Q\n";
    fz_context* ctx = impl_->ctx;
    fz_try(ctx) { fz_append_data(ctx, impl_->drawing, ops.constData(), size_t(ops.size())); }
    fz_catch(ctx) { error_ = caught_message(ctx); return false; }
    impl_->drawing_dirty = true;
    return true;
}

bool PdfDocument::insert_text(const QPointF& baseline, const QString& text, double font_size, const QColor& color) {
    if (!impl_->drawing) { error_ = QStringLiteral("no page to draw on"); return false; }
    // The font is WinAnsi-encoded: one byte per character, written as a hex string.
    QByteArray hex;
    hex.reserve(text.size() * 2);
    // Going by code points, a character outside the 16-bit range gives one question mark, not two.
    for (uint code : text.toUcs4()) {
        int byte = fz_windows_1252_from_unicode(int(code));
        if (byte < 0) byte = '?';
        // Padded to two digits, as the hex string is read in pairs: the euro sign is byte 80, and
        // a line feed becomes 0a. Hex also needs no escaping of brackets or backslashes.
        hex += QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    // Tm places the baseline absolutely, so texts do not depend on each other's position. There is
    // no q and Q here; the fill colour stays set, which is harmless while each drawing method sets
    // its own.
    QByteArray ops = "BT /Helv " + pdf_number(font_size) + " Tf " + pdf_fill_colour(color) + " 1 0 0 1 " +
                     pdf_number(baseline.x()) + ' ' + pdf_number(impl_->drawing_height - baseline.y()) + " Tm <" + hex +
                     "> Tj ET\n";
    fz_context* ctx = impl_->ctx;
    fz_try(ctx) { fz_append_data(ctx, impl_->drawing, ops.constData(), size_t(ops.size())); }
    fz_catch(ctx) { error_ = caught_message(ctx); return false; }
    impl_->drawing_dirty = true;
    return true;
}

bool PdfDocument::save(const QString& path) {
    if (!impl_->doc) { error_ = QStringLiteral("no document is open"); return false; }
    // Without this the file would lack whatever was drawn since the last flush.
    if (!impl_->flush(&error_)) return false;
    fz_context* ctx = impl_->ctx;
    pdf_document* pdf = pdf_specifics(ctx, impl_->doc);
    if (!pdf) { error_ = QStringLiteral("not a PDF document"); return false; }
    QByteArray name = QFile::encodeName(path);
    fz_try(ctx) { pdf_save_document(ctx, pdf, name.constData(), nullptr); }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        return false;
    }
    return true;
}

// --- Text in an embedded TrueType font, and stroked lines ---
//
// The font goes into the page's resources as a CID font (Identity-H, glyph ids
// as codes) so that every character the font has can be drawn, not only the
// 256 of a simple font; MuPDF adds the ToUnicode map that makes it searchable.

namespace {

// Shared by embed_text_font, which registers the font under this name, and insert_font_text, which
// selects it.
const char* const EMBEDDED_FONT_RESOURCE = "TxF";

// Fonts read from files, kept for the life of the process like the context.
fz_font* cached_font_file(fz_context* ctx, const QByteArray& path, QString* error) {
    // Keyed by path alone, so a file changed on disk is not read again. Failed loads are not
    // stored and may be retried. The pointers must stay valid because text_font_ keeps them
    // without a reference of its own.
    static std::vector<std::pair<QByteArray, fz_font*>> cache;
    for (const auto& entry : cache)
        if (entry.first == path) return entry.second;
    fz_font* font = nullptr;
    fz_var(font);
    fz_try(ctx) { font = fz_new_font_from_file(ctx, nullptr, path.constData(), 0, 0); }
    fz_catch(ctx) {
        *error = caught_message(ctx);
        return nullptr;
    }
    cache.emplace_back(path, font);
    return font;
}

}  // namespace

bool PdfDocument::embed_text_font(const QString& font_file) {
    // A document opened from a file has no drawing buffer and is turned away here.
    if (!impl_->drawing || !impl_->doc) { error_ = QStringLiteral("no page to draw on"); return false; }
    fz_context* ctx = impl_->ctx;
    const QByteArray path = QFile::encodeName(font_file);
    if (!QFile::exists(font_file)) { error_ = QStringLiteral("no such font file: %1").arg(font_file); return false; }
    fz_font* font = cached_font_file(ctx, path, &error_);
    if (!font) return false;
    pdf_document* pdf = pdf_document_from_fz_document(ctx, impl_->doc);
    bool ok = true;
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, pdf, 0);
        // The same font dictionary that create_single_page filled with Helv.
        pdf_obj* fonts = pdf_dict_get(ctx, pdf_dict_get(ctx, page, PDF_NAME(Resources)), PDF_NAME(Font));
        // Jumps to the fz_catch below, so this failure is reported like MuPDF's own.
        if (!fonts) fz_throw(ctx, FZ_ERROR_GENERIC, "the page has no font resources");
        pdf_dict_puts_drop(ctx, fonts, EMBEDDED_FONT_RESOURCE, pdf_add_cid_font(ctx, pdf, font));
    }
    fz_catch(ctx) {
        error_ = caught_message(ctx);
        ok = false;
    }
    // A failed call leaves the font that was set before.
    if (ok) text_font_ = font;
    return ok;
}

bool PdfDocument::insert_font_text(const QPointF& baseline, const QString& text, double font_size, const QColor& color) {
    if (!impl_->drawing) { error_ = QStringLiteral("no page to draw on"); return false; }
    if (!text_font_) { error_ = QStringLiteral("no font is embedded"); return false; }
    fz_context* ctx = impl_->ctx;
    fz_font* font = static_cast<fz_font*>(text_font_);
    QByteArray hex;
    hex.reserve(text.size() * 4);
    for (uint code : text.toUcs4())
        hex += QByteArray::number(fz_encode_character(ctx, font, int(code)), 16).rightJustified(4, '0');
    QByteArray ops = QByteArray("BT /") + EMBEDDED_FONT_RESOURCE + ' ' + pdf_number(font_size) + " Tf " +
                     pdf_fill_colour(color) + " 1 0 0 1 " + pdf_number(baseline.x()) + ' ' +
                     pdf_number(impl_->drawing_height - baseline.y()) + " Tm <" + hex + "> Tj ET\n";
    fz_try(ctx) { fz_append_data(ctx, impl_->drawing, ops.constData(), size_t(ops.size())); }
    fz_catch(ctx) { error_ = caught_message(ctx); return false; }
    impl_->drawing_dirty = true;
    return true;
}

double PdfDocument::font_text_width(const QString& text, double font_size) const {
    if (!text_font_) return 0;
    fz_context* ctx = impl_->ctx;
    fz_font* font = static_cast<fz_font*>(text_font_);
    double width = 0;
    // Advances are fractions of the font size and are summed without kerning, as Tj draws them:
    // 0.5 and 0.25 at size 12 give 9 points.
    for (uint code : text.toUcs4()) width += double(fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, int(code)), 0));
    return width * font_size;
}

QString PdfDocument::missing_characters(const QString& text) const {
    QString missing;
    // With no font nothing can be drawn, so the whole text comes back, repeats included.
    if (!text_font_) return text;
    fz_context* ctx = impl_->ctx;
    fz_font* font = static_cast<fz_font*>(text_font_);
    for (uint code : text.toUcs4()) {
        // Glyph 0 is the font's missing glyph.
        if (QChar::isSpace(code) || fz_encode_character(ctx, font, int(code)) != 0) continue;
        QString character = QString::fromUcs4(&code, 1);
        // Each character is listed once, in order of first appearance.
        if (!missing.contains(character)) missing += character;
    }
    return missing;
}

bool PdfDocument::stroke_line(const QPointF& from, const QPointF& to, double width, const QColor& color) {
    if (!impl_->drawing) { error_ = QStringLiteral("no page to draw on"); return false; }
    const double h = impl_->drawing_height;
    // RG sets the stroke colour, apart from the fill colour of rg. Both ends are flipped to PDF's
    // upward y, the width lies half on either side of the line, and Q restores width and colour.
    QByteArray ops = "q " + pdf_number(color.redF()) + ' ' + pdf_number(color.greenF()) + ' ' + pdf_number(color.blueF()) +
                     " RG " + pdf_number(width) + " w " + pdf_number(from.x()) + ' ' + pdf_number(h - from.y()) + " m " +
                     pdf_number(to.x()) + ' ' + pdf_number(h - to.y()) + " l S Q\n";
    fz_context* ctx = impl_->ctx;
    fz_try(ctx) { fz_append_data(ctx, impl_->drawing, ops.constData(), size_t(ops.size())); }
    fz_catch(ctx) { error_ = caught_message(ctx); return false; }
    impl_->drawing_dirty = true;
    return true;
}
