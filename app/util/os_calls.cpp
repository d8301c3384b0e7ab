/*
 * Wraps the system calls for durable file replacement, file stamps, memory advice, file locks and
 * termination requests, once for Windows and once for POSIX systems under the same names. For a
 * replacement to survive a power cut, the order is flush_to_disk() on the new file,
 * replace_file(), then sync_folder() on its folder. A FileLock holds its lock through the open
 * file in handle_, and write_note() works only while it is held. On POSIX, termination signals
 * become bytes in a pipe that ordinary code reads.
 */
#include "util/os_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace os_calls {

static QString errno_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

#if defined(Q_OS_WIN)

static QString last_error_text() {
    wchar_t* text = nullptr;
    DWORD code = GetLastError();
    // The system allocates the buffer, so LocalFree() releases it below; when no text is found the
    // pointer stays null and the code number is reported.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("system error %1").arg(code);
    LocalFree(text);
    return message;
}

bool flush_to_disk(int fd, QString* error) {
    if (_commit(fd) == 0) return true;
    if (error) *error = errno_text(errno);
    return false;
}

bool replace_file(const QString& from, const QString& to, QString* error) {
    std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    // Write-through makes the call wait until the move is on disk, which is why sync_folder() has
    // nothing to do here.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error) *error = last_error_text();
    return false;
}

void sync_folder(const QString&) {}

std::optional<FileStamp> file_stamp(const QString& path) {
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // No read or write access is requested and all sharing is allowed, so taking a stamp does not
    // disturb programs using the file; the backup flag lets a folder be opened too.
    HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return std::nullopt;
    FileStamp stamp;
    stamp.size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // FILETIME counts 100 ns steps.
    stamp.mtime_ns = ((qint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime) * 100;
    stamp.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return stamp;
}

void advise_huge_pages(void*, size_t) {}

// The locked byte lies far past the note so that readers of the note are never
// refused by the lock's region.
static const DWORD LOCK_OFFSET_HIGH = 0x40000000;

FileLock::Attempt FileLock::try_lock(QString* error) {
    if (locked()) return Attempt::Taken;
    std::wstring name = QDir::toNativeSeparators(path_).toStdWString();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = last_error_text();
        return Attempt::Failed;
    }
    OVERLAPPED at = {};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        handle_ = reinterpret_cast<qintptr>(file);
        return Attempt::Taken;
    }
    const DWORD code = GetLastError();
    // last_error_text() asks for the last error again, so it must run before CloseHandle(), which
    // may change it.
    QString reason = last_error_text();
    CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Attempt::Busy;
    if (error) *error = reason;
    return Attempt::Failed;
}

void FileLock::unlock() {
    if (!locked()) return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED at = {};
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    handle_ = -1;
}

bool FileLock::write_note(const QByteArray& text) {
    if (!locked()) return false;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    LARGE_INTEGER start = {};
    // The pointer is rewound first because SetEndOfFile() cuts at the pointer; without the cut a
    // shorter note would keep the tail of a longer one.
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return false;
    DWORD written = 0;
    return WriteFile(file, text.constData(), DWORD(text.size()), &written, nullptr) && written == DWORD(text.size());
}

int termination_request_fd() { return -1; }
int next_termination_request() { return 0; }

#else

bool flush_to_disk(int fd, QString* error) {
    if (::fsync(fd) == 0) return true;
    if (error) *error = errno_text(errno);
    return false;
}

bool replace_file(const QString& from, const QString& to, QString* error) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    if (error) *error = errno_text(errno);
    return false;
}

// A rename is recorded in the folder, so the folder itself is flushed. This is best effort:
// failures are not reported.
void sync_folder(const QString& folder) {
    int dir_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    ::fsync(dir_fd);
    ::close(dir_fd);
}

std::optional<FileStamp> file_stamp(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.size = st.st_size;
#if defined(Q_OS_DARWIN)
    stamp.mtime_ns = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    stamp.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    stamp.inode = quint64(st.st_ino);
    return stamp;
}

void advise_huge_pages(void* start, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const uintptr_t huge = uintptr_t(2) << 20;
    // Only whole 2 MB blocks inside the range are advised: 6 MB starting at 3 MB gives 4 MB to 8
    // MB, and a range holding no whole block gives nothing.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

FileLock::Attempt FileLock::try_lock(QString* error) {
    if (locked()) return Attempt::Taken;
    // The lock belongs to the open file, so close-on-exec keeps a started program from inheriting
    // it and holding the lock after this one ends.
    int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = errno_text(errno);
        return Attempt::Failed;
    }
#if defined(F_OFD_SETLK)
    // A lock of the open file itself (not of the process), which network file
    // systems honour as well.
    struct flock whole = {};
    // The zeroed l_len extends the lock to the end of the file however far it grows, and l_pid
    // must be zero for this kind of lock.
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int result = ::fcntl(fd, F_OFD_SETLK, &whole);
    const bool busy = result != 0 && (errno == EAGAIN || errno == EACCES);
#else
    const int result = ::flock(fd, LOCK_EX | LOCK_NB);
    const bool busy = result != 0 && errno == EWOULDBLOCK;
#endif
    if (result == 0) {
        handle_ = fd;
        return Attempt::Taken;
    }
    // Saved before close(), which may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (busy) return Attempt::Busy;
    if (error) *error = errno_text(code);
    return Attempt::Failed;
}

void FileLock::unlock() {
    if (!locked()) return;
    // Closing the file gives the lock back.
    ::close(int(handle_));
    handle_ = -1;
}

bool FileLock::write_note(const QByteArray& text) {
    if (!locked()) return false;
    const int fd = int(handle_);
    // Cutting first removes the tail of a longer note; if the write then fails, the note is left
    // empty or partial.
    if (::ftruncate(fd, 0) != 0) return false;
    return ::pwrite(fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size());
}

namespace {

int termination_pipe[2] = {-1, -1};

// Runs in signal context, so it only writes the signal number as one byte and restores errno for
// the interrupted code. The pipe does not block, so a full one drops the byte instead of hanging
// the program.
extern "C" void on_termination_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    (void)!::write(termination_pipe[1], &byte, 1);
    errno = saved_errno;
}

// The pipe is set up before the handlers are installed, since a handler may run at once and write
// to it.
int make_termination_pipe() {
    if (::pipe(termination_pipe) != 0) return -1;
    for (int fd : termination_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    for (int signal_number : {SIGTERM, SIGHUP}) {
        struct sigaction old_action = {};
        ::sigaction(signal_number, nullptr, &old_action);
        if (old_action.sa_handler == SIG_IGN) continue;  // started under nohup and the like
        struct sigaction action = {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        // The handler serves one signal of each kind; a second one takes the default action and
        // ends the process even if the first was not acted on.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
    return termination_pipe[0];
}

}  // namespace

int termination_request_fd() {
    // Made once, on the first call; a failure is kept as -1.
    static const int fd = make_termination_pipe();
    return fd;
}

int next_termination_request() {
    unsigned char byte = 0;
    // Gives 0 both when the pipe was not made and when nothing waits, so termination_request_fd()
    // has to come first. Each call takes one request, such as 15 for SIGTERM.
    if (termination_pipe[0] < 0 || ::read(termination_pipe[0], &byte, 1) != 1) return 0;
    return int(byte);
}

#endif

}  // namespace os_calls
