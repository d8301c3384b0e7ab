/*
 * Turns folder events, PostgreSQL notifications and a one-second poll into one check that emits
 * changed_outside. Folder events and notifications only start the settle timer, whose timeout runs
 * the check; the poll runs it directly. The poll also opens the listener again when it has no
 * usable socket.
 */
#include "store/store_events.h"

#include "store/database.h"
#include "store/pg_store.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

StoreEvents::StoreEvents(Database& db, QObject* parent)
    : QObject(parent), db_(db), watcher_(new QFileSystemWatcher(this)), poll_(new QTimer(this)), settle_(new QTimer(this)) {
    if (db_.engine() == StoreRecord::Engine::JsonFiles) watcher_->addPath(db_.data_dir);
    // start() on a running timer begins its 100 ms again, so a burst of renames leads to one check
    // after the last of them.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_->start(); });
    settle_->setSingleShot(true);
    settle_->setInterval(100);
    connect(settle_, &QTimer::timeout, this, &StoreEvents::check);
    poll_->setInterval(1000);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (db_.engine() == StoreRecord::Engine::PostgreSql && (!listener_ || listener_->socket() < 0)) listen();
        check();
    });
    poll_->start();
    if (db_.engine() == StoreRecord::Engine::PostgreSql) listen();
}

StoreEvents::~StoreEvents() = default;

void StoreEvents::listen() {
    // The notifier goes before the listener is replaced, because it watches a socket the old
    // listener owns.
    delete notifier_;
    notifier_ = nullptr;
    QString error;
    listener_ = PgListener::open(db_.store_record(), &error);
    if (!listener_ || listener_->socket() < 0) return;
    notifier_ = new QSocketNotifier(listener_->socket(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        if (listener_ && listener_->take_notifications()) settle_->start();
    });
}

void StoreEvents::check() {
    // Not while the store is still being read, nor in the middle of its own write.
    if (!db_.loaded()) return;
    if (db_.changed_outside()) emit changed_outside();
}
