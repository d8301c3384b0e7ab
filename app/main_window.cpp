/*
 * Shows the display name as the window's only content; closing saves the settings first, and the
 * close goes ahead whatever save() returns.
 */
#include "main_window.h"

#include "database.h"
#include "settings.h"

#include <QCloseEvent>
#include <QLabel>

MainWindow::MainWindow(Database& db_, Settings& settings_, const QString& display_name, QWidget* parent)
    : QMainWindow(parent), db(db_), settings(settings_) {
    setWindowTitle(display_name);
    setMinimumSize(1200, 800);
    setCentralWidget(new QLabel(display_name, this));
}

void MainWindow::refresh_records_browser() {}

void MainWindow::closeEvent(QCloseEvent* event) {
    settings.save();
    event->accept();
}
