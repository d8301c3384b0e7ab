#include "platform/store_lock.h"

#include <QDir>
#include <QLockFile>

#include <atomic>

static std::atomic<int> default_wait{5000};

QString StoreWriteLock::file_name() { return QStringLiteral("store.lock"); }

void StoreWriteLock::set_default_wait_ms(int ms) { default_wait = ms; }

int StoreWriteLock::default_wait_ms() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TESSALY_STORE_WAIT_SECONDS", &ok);
    if (ok && seconds >= 0) return seconds * 1000;
    return default_wait;
}

StoreWriteLock::StoreWriteLock(const QString& data_dir)
    : path_(QDir(data_dir).filePath(file_name())), lock_(std::make_unique<QLockFile>(path_)) {
    // Stale time 0: the lock is taken over only when its owner no longer runs.
    lock_->setStaleLockTime(0);
}

StoreWriteLock::~StoreWriteLock() { release(); }

bool StoreWriteLock::acquire(int wait_ms, QString* error) {
    if (held_) return true;
    if (lock_->tryLock(wait_ms)) {
        held_ = true;
        return true;
    }
    if (!error) return false;
    qint64 pid = 0;
    QString host, program;
    if (lock_->error() == QLockFile::LockFailedError && lock_->getLockInfo(&pid, &host, &program)) {
        *error = QStringLiteral("another program is changing the practice's files (%1, process %2 on %3) and did not "
                                "finish within %4 s; nothing was changed, try again when it has finished")
                     .arg(program.isEmpty() ? QStringLiteral("unknown program") : program)
                     .arg(pid)
                     .arg(host.isEmpty() ? QStringLiteral("this computer") : host)
                     .arg((wait_ms + 999) / 1000);
    } else if (lock_->error() == QLockFile::LockFailedError) {
        *error = QStringLiteral("another program is changing the practice's files and did not finish within %1 s; "
                                "nothing was changed, try again when it has finished")
                     .arg((wait_ms + 999) / 1000);
    } else {
        *error = QStringLiteral("the practice's write lock %1 could not be made (%2); nothing was changed")
                     .arg(QDir::toNativeSeparators(path_),
                          lock_->error() == QLockFile::PermissionError ? QStringLiteral("no permission")
                                                                        : QStringLiteral("unknown error"));
    }
    return false;
}

void StoreWriteLock::release() {
    if (!held_) return;
    lock_->unlock();
    held_ = false;
}
