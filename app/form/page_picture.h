#pragma once
// The picture of a form PDF's first page, as the form view shows it. The window
// starts rendering the blank form's page on a worker thread as it begins to
// build itself, and the form view takes the picture when it lays out the page,
// so the render and the building of the window overlap.
#include <QImage>
#include <QString>

struct PagePicture {
    bool opened = false;  // the file opened as a PDF
    int pages = 0;
    QImage image;         // RGB32; null when not opened, without pages, or when the render failed
    QString error;        // why it did not open or render
};

// Renders the first page at `zoom` pixels per point, on the calling thread.
PagePicture render_first_page(const QString& pdf_path, float zoom);

// Starts render_first_page on a worker thread (nothing when one for the same
// file and zoom is waiting to be taken).
void render_first_page_ahead(const QString& pdf_path, float zoom);
// The picture rendered ahead for that file and zoom (waiting for it to finish),
// else rendered now. A picture is taken once.
PagePicture take_first_page(const QString& pdf_path, float zoom);
