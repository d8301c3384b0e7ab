/*
 * Replaces whole files by way of a temporary file next to the target, and moves unreadable files
 * out of the way. The byte overload feeds the producer overload, which writes, sets permissions,
 * flushes to disk and only then renames. A return before the rename leaves the old file untouched,
 * puts the reason in result.error and lets `temp` delete its file.
 */
#include "platform/atomic_file.h"

#include "util/os_calls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

WriteResult write_file_atomically(const QString& path, const QByteArray& bytes) {
    // Capturing by reference is enough, since the producer runs before this call returns.
    return write_file_atomically(path, [&bytes](const ByteSink& sink) { return sink(bytes.constData(), size_t(bytes.size())); });
}

WriteResult write_file_atomically(const QString& path, const std::function<bool(const ByteSink& sink)>& produce) {
    WriteResult result;
    QFileInfo info(path);
    QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        // mkpath also fails when a plain file already has the folder's name, so that case gets its
        // own message.
        QString why = QFileInfo(folder).exists() ? QStringLiteral("it is not a folder")
                                                 : QStringLiteral("permission denied or no such parent folder");
        result.error = QStringLiteral("cannot create folder %1: %2").arg(folder, why);
        return result;
    }
    // Keep a symlinked data file a symlink: write next to its target.
    QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    // "{target}.tmp-XXXXXX": the name the store's start-up clean-up looks for.
    QTemporaryFile temp(target + QStringLiteral(".tmp-XXXXXX"));
    temp.setAutoRemove(true);
    if (!temp.open()) {
        result.error = QStringLiteral("cannot create temporary file in %1: %2").arg(folder, temp.errorString());
        return result;
    }
    QString temp_path = temp.fileName();
    QString write_error;
    // The first error sticks: later pieces are refused even if `produce` ignores the false it was
    // given.
    ByteSink sink = [&temp, &write_error](const char* data, size_t size) {
        if (!write_error.isEmpty()) return false;
        while (size > 0) {
            // A write may take only part of the piece: if 4 of 10 bytes are accepted, the loop
            // goes on with the remaining 6. Zero progress counts as an error, so the loop cannot
            // spin.
            qint64 n = temp.write(data, qint64(size));
            if (n <= 0) {
                write_error = temp.errorString();
                return false;
            }
            data += n;
            size -= size_t(n);
        }
        return true;
    };
    bool produced = produce(sink);
    // Empties Qt's own buffer into the system; flush_to_disk works on the raw handle and would not
    // see those bytes.
    if (write_error.isEmpty() && !temp.flush()) write_error = temp.errorString();
    // Checked before `produced`, because a failed sink normally makes the producer return false
    // too, and the write error says more.
    if (!write_error.isEmpty()) {
        result.error = QStringLiteral("cannot write %1: %2").arg(target, write_error);
        return result;
    }
    if (!produced) {
        result.error = QStringLiteral("cannot produce the content of %1").arg(target);
        return result;
    }
    // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
    QFile::Permissions permissions = QFile::exists(target)
        ? QFile::permissions(target)
        : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    // QTemporaryFile creates its file for the owner alone, so without this step the replaced file
    // would lose its access rights.
    temp.setPermissions(permissions);
    QString system_error;
    // The content has to be on the disk before the rename, or a power loss could leave the
    // target's name on an incomplete file.
    if (!os_calls::flush_to_disk(temp.handle(), &system_error)) {
        result.error = QStringLiteral("cannot write %1 to the disk: %2").arg(target, system_error);
        return result;
    }
    temp.close();
    if (!os_calls::replace_file(temp_path, target, &system_error)) {
        result.error = QStringLiteral("cannot replace %1: %2").arg(target, system_error);
        return result;  // the temporary file is removed with `temp`
    }
    temp.setAutoRemove(false);  // it now is the target
    os_calls::sync_folder(QFileInfo(target).absolutePath());
    result.ok = true;
    return result;
}

QString set_aside_unreadable_file(const QString& path) {
    QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString candidate = base;
    // A second file set aside within the same second gets "-1" after the stamp, the next one "-2".
    for (int n = 1; QFileInfo::exists(candidate); ++n) candidate = base + QStringLiteral("-%1").arg(n);
    if (!os_calls::replace_file(path, candidate, nullptr)) return QString();
    return candidate;
}
