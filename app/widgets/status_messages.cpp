/*
 * Tells the user how an action ended, either as a passing line in the main window's status bar or
 * as a modal box for a saved file. The box offers to open the file's folder and falls back to a
 * plain warning when that fails.
 */
#include "widgets/status_messages.h"

#include "widgets/plain_text.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

// The walk starts at `from` itself and stops at the first main window, so a null `from` shows
// nothing.
void show_status_message(QWidget* from, const QString& text) {
    for (QWidget* widget = from; widget; widget = widget->parentWidget()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget)) {
            window->statusBar()->showMessage(text);
            return;
        }
    }
}

void show_saved_file_message(QWidget* parent, const QString& title, const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    QMessageBox box(QMessageBox::Information, title, QStringLiteral("Saved to %1").arg(native), QMessageBox::NoButton,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* open_folder = box.addButton(QStringLiteral("Open &Folder"), QMessageBox::ActionRole);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    // Escape or closing the box counts as OK, so only a press on Open Folder gets past the check
    // below.
    box.setEscapeButton(ok);
    box.exec();
    if (box.clickedButton() != open_folder) return;
    // Drops the file name: /home/a/claim.pdf opens /home/a.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        show_plain_message(parent, QMessageBox::Warning, title,
                           QStringLiteral("No file manager could open the folder %1.").arg(QDir::toNativeSeparators(folder)));
}
