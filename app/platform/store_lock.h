#pragma once
// The data folder's write lock, store.lock: every program that changes the
// practice's stored files (the window and each command) holds it for the whole
// read-change-write, so no writer saves a list another one changed meanwhile.
// It is an advisory lock of the operating system on a file that stays in the
// folder: the system frees it when its holder ends, a killed one too, so a
// crash never leaves the practice locked, while a long import is never taken
// over by a waiter. The holder writes its process, program and computer into
// the file for the message a waiter shows. It is separate from the
// single-instance guard (tessaly.lock).
#include <QString>
#include <memory>

namespace os_calls {
class FileLock;
}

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
    // Whether another lock (of this or another program) holds it right now.
    bool held_elsewhere();
    QString path() const { return path_; }

    // The lock file's name in the data folder.
    static QString file_name();
    // How long a writer of this process waits: 5 s unless set (the commands set
    // 30 s); TESSALY_STORE_WAIT_SECONDS, when set, overrides both.
    static void set_default_wait_ms(int ms);
    static int default_wait_ms();

private:
    QString path_;
    std::unique_ptr<os_calls::FileLock> lock_;
    bool held_ = false;
};
