#pragma once
// The single top-level window. (Placeholder until the records browser and form editor land.)
#include <QMainWindow>

class Database;
class Settings;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Database& db, Settings& settings, const QString& display_name, QWidget* parent = nullptr);
    // The records browser's first fill, scheduled by start-up.
    void refresh_records_browser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Database& db;
    Settings& settings;
};
