#pragma once
// The few operating-system calls Qt has no portable form for: flushing a file
// to the disk, replacing a file in one step, syncing a folder, a file's change
// stamp, a lock the system frees with its holder, the system's requests to
// end the program and memory advice. POSIX and Windows branches live in os_calls.cpp.
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>

namespace os_calls {

// Writes a file's data to the disk; false with the system's reason on failure.
// `fd` is the descriptor QFileDevice::handle() gives.
bool flush_to_disk(int fd, QString* error);

// Renames `from` over `to` in one step (an existing `to` is replaced); false
// with the system's reason on failure.
bool replace_file(const QString& from, const QString& to, QString* error);

// Makes a rename inside `folder` durable (POSIX); nothing where the system
// makes renames durable by itself.
void sync_folder(const QString& folder);

// What tells a changed file from an unchanged one without reading it.
struct FileStamp {
    qint64 size = -1;
    qint64 mtime_ns = 0;
    quint64 inode = 0;  // file identity; 0 where the system has none to offer
    bool operator==(const FileStamp& o) const { return size == o.size && mtime_ns == o.mtime_ns && inode == o.inode; }
};
std::optional<FileStamp> file_stamp(const QString& path);

// An exclusive advisory lock on a whole file, freed by the system when its
// holder ends however it ends (killed included), so it can never outlive its
// owner. Two locks on one file conflict in one process too. The file itself is
// left in place: removing it would let two writers lock different files.
class FileLock {
public:
    explicit FileLock(const QString& path) : path_(path) {}
    ~FileLock() { unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Attempt { Taken, Busy, Failed };
    // One try, without waiting; Failed with the system's reason in `error`
    // when the file cannot be made or opened.
    Attempt try_lock(QString* error);
    void unlock();
    bool locked() const { return handle_ != -1; }
    // Replaces the file's text while the lock is held (the holder's note).
    bool write_note(const QByteArray& text);

private:
    QString path_;
    qintptr handle_ = -1;
};

// Catches the system's requests to end the program (SIGTERM, and SIGHUP when
// the session ends) and makes them readable on a descriptor, the read end of a
// non-blocking pipe holding one byte, the signal's number, per request. Each
// signal is caught once: a second one ends the process as usual. A signal the
// program was started to ignore stays ignored. Set up on the first call; later
// calls return the same descriptor; -1 where the system has no such signals
// or the pipe cannot be made.
int termination_request_fd();
// The next request waiting on that descriptor: the signal's number, 0 when none.
int next_termination_request();

// Asks for huge pages for the whole 2 MB pages inside [start, start + bytes);
// a hint only, ignored where the system has no such advice.
void advise_huge_pages(void* start, size_t bytes);

}  // namespace os_calls
