#pragma once
// Telling the biller where they look: routine successes in the window's status
// bar (no box to click away after every save), and a saved file with the way to
// its folder.
#include <QString>

class QWidget;

// Shows `text` in the status bar of the main window that holds `from`; a
// widget outside such a window shows nothing.
void show_status_message(QWidget* from, const QString& text);

// "Saved to {path}" as information, with "Open Folder" (opens the file's folder
// in the file manager; says so when none could) and "OK".
void show_saved_file_message(QWidget* parent, const QString& title, const QString& path);
