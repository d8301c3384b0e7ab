/*
 * Opens a PDF, counts its pages and renders the first into an image, either at once or ahead
 * through a map of futures keyed by path and zoom. A start stores a future and a take removes it,
 * both under one mutex. Each render makes its own PdfDocument, so threads share the map but no
 * document.
 */
#include "form/page_picture.h"

#include "form/pdf_document.h"

#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace {

using RenderKey = std::pair<QString, float>;

std::mutex renders_mutex;
std::map<RenderKey, std::future<PagePicture>>& renders_ahead() {
    static auto* renders = new std::map<RenderKey, std::future<PagePicture>>;  // never freed: a render may outlive exit
    return *renders;
}

}  // namespace

PagePicture render_first_page(const QString& pdf_path, float zoom) {
    PagePicture picture;
    PdfDocument doc;
    picture.opened = doc.open(pdf_path);
    if (!picture.opened) {
        picture.error = doc.error();
        return picture;
    }
    picture.pages = doc.page_count();
    if (picture.pages < 1) return picture;
    // Converted here, not on the window's thread: the screen's pixmaps are RGB32.
    picture.image = doc.render_page(0, zoom).convertToFormat(QImage::Format_RGB32);
    if (picture.image.isNull()) picture.error = doc.error();
    return picture;
}

void render_first_page_ahead(const QString& pdf_path, float zoom) {
    std::lock_guard<std::mutex> lock(renders_mutex);
    std::future<PagePicture>& render = renders_ahead()[{pdf_path, zoom}];
    // An entry just made by operator[] holds an invalid future; a valid one means a render is
    // already waiting.
    if (!render.valid()) render = std::async(std::launch::async, render_first_page, pdf_path, zoom);
}

PagePicture take_first_page(const QString& pdf_path, float zoom) {
    std::future<PagePicture> render;
    {
        std::lock_guard<std::mutex> lock(renders_mutex);
        auto found = renders_ahead().find({pdf_path, zoom});
        if (found != renders_ahead().end()) {
            // Moved out under the lock but waited for after it is released, so a slow render does
            // not block other callers.
            render = std::move(found->second);
            renders_ahead().erase(found);
        }
    }
    return render.valid() ? render.get() : render_first_page(pdf_path, zoom);
}
