#include "platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

WriteResult write_file_atomically(const QString& path, const QByteArray& bytes) {
    return write_file_atomically(path, [&bytes](const ByteSink& sink) { return sink(bytes.constData(), size_t(bytes.size())); });
}

WriteResult write_file_atomically(const QString& path, const std::function<bool(const ByteSink& sink)>& produce) {
    WriteResult result;
    QFileInfo info(path);
    QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("cannot create folder %1: %2").arg(folder, errno_text());
        return result;
    }
    // Keep a symlinked data file a symlink: write next to its target.
    QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    QByteArray temp_template = QFile::encodeName(target + QStringLiteral(".tmp-XXXXXX"));
    int fd = mkstemp(temp_template.data());
    if (fd < 0) {
        result.error = QStringLiteral("cannot create temporary file in %1: %2").arg(folder, errno_text());
        return result;
    }
    QString temp_path = QFile::decodeName(temp_template);
    auto fail = [&](const QString& what) {
        result.error = what + QStringLiteral(": ") + errno_text();
        ::close(fd);
        ::unlink(temp_template.constData());
        return result;
    };
    int write_errno = 0;
    ByteSink sink = [fd, &write_errno](const char* data, size_t left) {
        while (left > 0) {
            ssize_t n = ::write(fd, data, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                write_errno = errno;
                return false;
            }
            data += n;
            left -= size_t(n);
        }
        return true;
    };
    bool produced = produce(sink);
    if (write_errno != 0) {
        errno = write_errno;
        return fail(QStringLiteral("cannot write %1").arg(target));
    }
    if (!produced) {
        errno = EIO;
        return fail(QStringLiteral("cannot produce the content of %1").arg(target));
    }
    // Keep the permissions of the file being replaced.
    struct stat old_stat;
    if (::stat(QFile::encodeName(target).constData(), &old_stat) == 0) ::fchmod(fd, old_stat.st_mode & 07777);
    else ::fchmod(fd, 0644);
    if (::fsync(fd) != 0) return fail(QStringLiteral("cannot write %1 to the disk").arg(target));
    if (::close(fd) != 0) {
        result.error = QStringLiteral("cannot write %1 to the disk: %2").arg(target, errno_text());
        ::unlink(temp_template.constData());
        return result;
    }
    if (::rename(temp_template.constData(), QFile::encodeName(target).constData()) != 0) {
        result.error = QStringLiteral("cannot replace %1: %2").arg(target, errno_text());
        ::unlink(temp_template.constData());
        return result;
    }
    int dir_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    result.ok = true;
    return result;
}

QString set_aside_unreadable_file(const QString& path) {
    QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString candidate = base;
    for (int n = 1; QFileInfo::exists(candidate); ++n) candidate = base + QStringLiteral("-%1").arg(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(candidate).constData()) != 0) return QString();
    return candidate;
}
