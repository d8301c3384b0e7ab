/*
 * Gives Windows and POSIX system calls the same function shapes, with the branch chosen at compile
 * time. flush_to_disk(), replace_file() and sync_folder() fit together as a lasting save: flush
 * the new file, rename it over the old one, then sync the folder that holds the name. file_stamp()
 * lets a caller notice a changed file, and advise_huge_pages() is a hint whose failure goes
 * unreported.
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
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace os_calls {

// strerror() answers in the locale's own encoding, hence the local 8-bit conversion.
static QString errno_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

#if defined(Q_OS_WIN)

static QString last_error_text() {
    wchar_t* text = nullptr;
    // Fetched before any other system call, which could replace the code.
    DWORD code = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("system error %1").arg(code);
    // The system allocated this buffer, so it is freed here; after a failed lookup it is still
    // null, which LocalFree() accepts.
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
    // Without the replace flag the move fails when the target exists; write-through makes the call
    // wait until the move is on the disk.
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (error) *error = last_error_text();
    return false;
}

void sync_folder(const QString&) {}

std::optional<FileStamp> file_stamp(const QString& path) {
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    // Access 0 asks for attributes alone, full sharing leaves other users of the file undisturbed,
    // and the backup flag is what lets a folder be opened too.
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

#else

bool flush_to_disk(int fd, QString* error) {
    if (::fsync(fd) == 0) return true;
    if (error) *error = errno_text(errno);
    return false;
}

bool replace_file(const QString& from, const QString& to, QString* error) {
    // rename() swaps the name in one step but works within a single file system; across two it
    // fails and the reason is passed on.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) return true;
    if (error) *error = errno_text(errno);
    return false;
}

void sync_folder(const QString& folder) {
    // fsync() needs a descriptor, so the folder itself is opened. A folder that cannot be opened
    // is skipped without a report.
    int dir_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return;
    ::fsync(dir_fd);
    ::close(dir_fd);
}

std::optional<FileStamp> file_stamp(const QString& path) {
    struct stat st;
    // stat() follows symbolic links, so the stamp describes the file a link points to.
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
    // The start is rounded up and the end down to 2 MB: 6 MB starting at 3 MB gives the range 4 to
    // 8 MB. A block without a whole page leaves end at or below begin, and no call is made.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

#endif

}  // namespace os_calls
