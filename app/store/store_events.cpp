#include "store/store_events.h"

#include "store/database.h"

#include <QFileSystemWatcher>
#include <QTimer>

StoreEvents::StoreEvents(Database& db, QObject* parent)
    : QObject(parent), db_(db), watcher_(new QFileSystemWatcher(this)), poll_(new QTimer(this)), settle_(new QTimer(this)) {
    if (db_.engine() == StoreRecord::Engine::JsonFiles) watcher_->addPath(db_.data_dir);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_->start(); });
    settle_->setSingleShot(true);
    settle_->setInterval(100);
    connect(settle_, &QTimer::timeout, this, &StoreEvents::check);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, &StoreEvents::check);
    poll_->start();
}

void StoreEvents::check() {
    // Not while the store is still being read, nor in the middle of its own write.
    if (!db_.loaded()) return;
    if (db_.changed_outside()) emit changed_outside();
}
