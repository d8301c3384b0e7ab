#pragma once
// The data folder's write lock, store.lock: every program that changes the
// practice's stored files (the window and each command) holds it for the whole
// read-change-write, so no writer saves a list another one changed meanwhile.
// Only a dead owner frees it: a long import is never taken over by a waiter.
// It is separate from the single-instance guard (tessaly.lock).
#include <QString>
#include <memory>

class QLockFile;

class StoreWriteLock {
public:
    explicit StoreWriteLock(const QString& data_dir);
    ~StoreWriteLock();
    StoreWriteLock(const StoreWriteLock&) = delete;
    StoreWriteLock& operator=(const StoreWriteLock&) = delete;

    // Waits up to `wait_ms` for the lock. False with `error` naming the holder
    // (program, process and computer) when it stays taken or cannot be made.
    bool acquire(int wait_ms, QString* error);
    void release();
    bool held() const { return held_; }
    QString path() const { return path_; }

    // The lock file's name in the data folder.
    static QString file_name();
    // How long a writer of this process waits: 5 s unless set (the commands set
    // 30 s); TESSALY_STORE_WAIT_SECONDS, when set, overrides both.
    static void set_default_wait_ms(int ms);
    static int default_wait_ms();

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
    bool held_ = false;
};
