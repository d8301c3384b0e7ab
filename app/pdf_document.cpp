/*
 * Opens a document through MuPDF, from a path or from bytes, and answers questions about it: page
 * count and size, form widgets, rendered images and plain text. The handles live in Impl and share
 * one process-wide context. MuPDF reports errors by jumping out of the fz_try block, so each catch
 * stores the message in error_ and the method returns false or falls back to an empty or partial
 * result. Until an open succeeds, the queries return empty values without touching MuPDF.
 */
#include "pdf_document.h"

#include <QFile>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace {

// One context for the process; the program runs on one thread.
fz_context* shared_context() {
    // The lambda runs on the first call only. If creation fails, null is kept for the rest of the
    // process, and both open methods report that.
    static fz_context* ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (c) fz_register_document_handlers(c);
        return c;
    }();
    return ctx;
}

QString caught_message(fz_context* ctx) { return QString::fromUtf8(fz_caught_message(ctx)); }

}  // namespace

struct PdfDocument::Impl {
    fz_context* ctx = shared_context();
    fz_document* doc = nullptr;
    fz_buffer* buffer = nullptr;
    fz_stream* stream = nullptr;
    // Each drop gives back this object's own reference. The context is shared, so it is not
    // dropped here.
    ~Impl() {
        if (doc) fz_drop_document(ctx, doc);
        if (stream) fz_drop_stream(ctx, stream);
        if (buffer) fz_drop_buffer(ctx, buffer);
    }
};

PdfDocument::PdfDocument() : impl_(new Impl) {}
PdfDocument::~PdfDocument() = default;

bool PdfDocument::is_open() const { return impl_->doc != nullptr; }

bool PdfDocument::open(const QString& path) {
    fz_context* ctx = impl_->ctx;
    if (!ctx) { error_ = QStringLiteral("cannot create the PDF context"); return false; }
    if (!QFile::exists(path)) { error_ = QStringLiteral("no such file: %1").arg(path); return false; }
    // The array must outlive the call, because constData() points into it.
    QByteArray name = QFile::encodeName(path);
    fz_try(ctx) { impl_->doc = fz_open_document(ctx, name.constData()); }
    fz_catch(ctx) {
        // A null doc is what is_open() and the queries test, so a failed open must leave it null.
        impl_->doc = nullptr;
        error_ = caught_message(ctx);
        return false;
    }
    return true;
}

bool PdfDocument::open_bytes(const QByteArray& bytes) {
    fz_context* ctx = impl_->ctx;
    if (!ctx) { error_ = QStringLiteral("cannot create the PDF context"); return false; }
    fz_try(ctx) {
        // The bytes are copied, so the caller may release its array after this call. Buffer and
        // stream are stored in Impl as soon as they exist; when a later step throws, the
        // destructor still frees them.
        impl_->buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                       size_t(bytes.size()));
        impl_->stream = fz_open_buffer(ctx, impl_->buffer);
        // A stream has no file name to tell the format from, hence the explicit MIME type.
        impl_->doc = fz_open_document_with_stream(ctx, "application/pdf", impl_->stream);
    }
    fz_catch(ctx) {
        impl_->doc = nullptr;
        error_ = caught_message(ctx);
        return false;
    }
    return true;
}

int PdfDocument::page_count() {
    if (!impl_->doc) return 0;
    fz_context* ctx = impl_->ctx;
    int count = 0;
    fz_try(ctx) { count = fz_count_pages(ctx, impl_->doc); }
    // A count of 0 on failure makes the loop in widgets() run over no pages.
    fz_catch(ctx) { error_ = caught_message(ctx); count = 0; }
    return count;
}

QSizeF PdfDocument::page_size(int page_index) {
    if (!impl_->doc) return QSizeF();
    fz_context* ctx = impl_->ctx;
    fz_page* page = nullptr;
    QSizeF size;
    // Without fz_var the compiler may keep `page` in a register, and after a jump the clean-up
    // could see an old value.
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, impl_->doc, page_index);
        fz_rect r = fz_bound_page(ctx, page);
        // Units are points, 72 to the inch: bounds from (0, 0) to (612, 792) give a size of 612 x
        // 792.
        size = QSizeF(r.x1 - r.x0, r.y1 - r.y0);
    }
    // Runs on success and on failure, before the catch. Dropping null is allowed, so a failed load
    // needs no special case.
    fz_always(ctx) { fz_drop_page(ctx, page); }
    fz_catch(ctx) { error_ = caught_message(ctx); size = QSizeF(); }
    return size;
}

std::vector<PdfWidget> PdfDocument::widgets() {
    std::vector<PdfWidget> out;
    if (!impl_->doc) return out;
    fz_context* ctx = impl_->ctx;
    // Null when the document is not a PDF, which open() can produce because all of MuPDF's
    // document handlers are registered.
    pdf_document* pdf = pdf_specifics(ctx, impl_->doc);
    if (!pdf) return out;
    int pages = page_count();
    for (int p = 0; p < pages; ++p) {
        pdf_page* page = nullptr;
        fz_var(page);
        // One try block per page: an error skips the rest of that page, keeps the widgets found so
        // far and goes on with the next page. error_ then holds the message of the last page that
        // failed.
        fz_try(ctx) {
            page = pdf_load_page(ctx, pdf, p);
            for (pdf_annot* w = pdf_first_widget(ctx, page); w; w = pdf_next_widget(ctx, w)) {
                PdfWidget widget;
                char* name = pdf_field_name(ctx, pdf_annot_obj(ctx, w));
                widget.full_name = QString::fromUtf8(name);
                // The name comes from MuPDF's allocator, so it is released with fz_free once the
                // QString holds a copy.
                fz_free(ctx, name);
                widget.is_checkbox = pdf_widget_type(ctx, w) == PDF_WIDGET_TYPE_CHECKBOX;
                fz_rect r = pdf_bound_widget(ctx, w);
                // Corners become origin and size: (100, 50) to (180, 70) is stored as 100, 50, 80,
                // 20.
                widget.rect = QRectF(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
                widget.page = p;
                out.push_back(widget);
            }
        }
        fz_always(ctx) { fz_drop_page(ctx, reinterpret_cast<fz_page*>(page)); }
        fz_catch(ctx) { error_ = caught_message(ctx); }
    }
    return out;
}

QImage PdfDocument::render_page(int page_index, float zoom) {
    if (!impl_->doc) return QImage();
    fz_context* ctx = impl_->ctx;
    fz_pixmap* pix = nullptr;
    QImage image;
    fz_var(pix);
    fz_try(ctx) {
        // Zoom 1 gives one pixel per point, so a 612 x 792 page at zoom 2 becomes 1224 x 1584. The
        // final 0 asks for no alpha channel, which leaves the three bytes per pixel that
        // Format_RGB888 expects.
        pix = fz_new_pixmap_from_page_number(ctx, impl_->doc, page_index, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
        int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
        int stride = int(fz_pixmap_stride(ctx, pix));
        // This QImage only borrows the pixmap's memory; copy() takes the pixels over before the
        // pixmap is dropped. The stride is passed because QImage would otherwise assume rows
        // aligned to four bytes.
        image = QImage(fz_pixmap_samples(ctx, pix), w, h, stride, QImage::Format_RGB888).copy();
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, pix); }
    fz_catch(ctx) { error_ = caught_message(ctx); image = QImage(); }
    return image;
}

QString PdfDocument::page_text(int page_index) {
    if (!impl_->doc) return QString();
    fz_context* ctx = impl_->ctx;
    fz_stext_page* text = nullptr;
    fz_buffer* buf = nullptr;
    QString out;
    fz_var(text);
    fz_var(buf);
    fz_try(ctx) {
        text = fz_new_stext_page_from_page_number(ctx, impl_->doc, page_index, nullptr);
        buf = fz_new_buffer_from_stext_page(ctx, text);
        unsigned char* data = nullptr;
        // `data` points into the buffer, so the string has to be built before fz_always drops it.
        size_t len = fz_buffer_storage(ctx, buf, &data);
        out = QString::fromUtf8(reinterpret_cast<const char*>(data), int(len));
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, buf);
        fz_drop_stext_page(ctx, text);
    }
    fz_catch(ctx) { error_ = caught_message(ctx); out.clear(); }
    return out;
}
