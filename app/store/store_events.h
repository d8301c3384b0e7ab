#pragma once
// Tells the window when another program changed the practice, so the open
// lists show it: on JSON files by watching the data folder (the files are
// renamed over, so the folder, not the files) with a check of the files'
// stamps every second as well; on SQLite by the database's data version. One
// signal per change, however many files it touched. On PostgreSQL it listens
// for the change notifications on a connection of its own (and still looks
// every second, so a lost connection misses nothing once it is back).
#include <QObject>
#include <memory>

class Database;
class PgListener;
class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

class StoreEvents : public QObject {
    Q_OBJECT
public:
    explicit StoreEvents(Database& db, QObject* parent = nullptr);
    ~StoreEvents() override;
    // Looks now (the timer and the folder watch call it too).
    void check();

signals:
    void changed_outside();

private:
    Database& db_;
    QFileSystemWatcher* watcher_;
    QTimer* poll_;
    QTimer* settle_;  // several files of one change give one signal
    void listen();
    std::unique_ptr<PgListener> listener_;
    QSocketNotifier* notifier_ = nullptr;
};
