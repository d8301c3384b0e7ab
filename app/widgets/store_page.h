#pragma once
// Form Setup's Store page: which engine keeps the practice, how many records it
// holds, and moving it to another engine with a progress bar.
#include "store/store_record.h"

#include <QWidget>
#include <functional>

class Database;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Settings;

class StorePage : public QWidget {
    Q_OBJECT
public:
    StorePage(Database& db, Settings& settings, QWidget* parent = nullptr);
    // Shows the engine and the counts as they are now.
    void show_description();
    // The suggestion to move a large practice to SQLite, when it is due and not
    // made before (it is made once); empty otherwise.
    QString take_sqlite_suggestion();
    // Asks, then moves the practice to the other engine and opens it there.
    void move_practice();
    // The same to the PostgreSQL database named in the address field.
    void move_to_postgresql();

    // Asked before the move; the tests answer it.
    std::function<bool(QWidget*, const QString& question)> confirm;
    QPushButton* move_button() const { return move_button_; }
    QPushButton* postgresql_button() const { return postgresql_button_; }
    QLineEdit* postgresql_address() const { return postgresql_address_; }
    QLabel* description_label() const { return description_; }
    QLabel* result_label() const { return result_; }
    QProgressBar* progress_bar() const { return progress_; }

private:
    Database& db_;
    Settings& settings_;
    QLabel* description_;
    QLabel* result_;
    QProgressBar* progress_;
    QPushButton* move_button_;
    QLineEdit* postgresql_address_;
    QPushButton* postgresql_button_;
    void move_to(const StoreRecord& to);
};
