/*
 * Keeps a process-wide list of stored files that could not be used as they were, and words the
 * messages about them. The two reporting functions at the end first secure the original bytes, by
 * renaming or copying, then print a console line and record a notice. record() appends it and runs
 * the callback, after which a window can fetch what is new with take_unshown(). The list, the
 * count of shown notices and the callback share one mutex.
 */
#include "platform/stored_file_notices.h"

#include "platform/atomic_file.h"
#include "platform/console.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {
// Notices may be recorded by a loader thread while the window takes them.
struct Registry {
    QMutex mutex;
    std::vector<StoredFileNotice> notices;
    // The number of notices already handed out by take_unshown(), counted from the front; it must
    // not exceed the size of the list.
    size_t shown = 0;
    std::function<void()> on_record;
};
Registry& registry() {
    // Built on first use, which C++ makes safe when several threads arrive together.
    static Registry r;
    return r;
}
}  // namespace

QString StoredFileNotice::message_text() const {
    QString name = QFileInfo(file).fileName();
    QString text;
    if (kind == Kind::Unavailable) {
        text = QStringLiteral("The practice could not be opened: %1.").arg(reason);
    } else if (kind == Kind::SetAside) {
        text = kept_as.isEmpty()
                   ? QStringLiteral("The file %1 could not be read (%2), and it could not be renamed aside either; "
                                    "it is still in %3.")
                         .arg(name, reason, QDir::toNativeSeparators(QFileInfo(file).absolutePath()))
                   : QStringLiteral("The file %1 could not be read (%2). It was kept unchanged as %3.")
                         .arg(name, reason, QDir::toNativeSeparators(kept_as));
    } else {
        text = QStringLiteral("The file %1 was read with repairs (%2).").arg(name, reason);
        if (!kept_as.isEmpty())
            text += QStringLiteral(" The original was kept unchanged as %1.").arg(QDir::toNativeSeparators(kept_as));
    }
    if (!consequence.isEmpty()) text += QLatin1Char(' ') + consequence;
    return text;
}

namespace stored_file_notices {

void record(const StoredFileNotice& notice) {
    Registry& r = registry();
    // The callback is copied under the lock but called after it is released, so it may itself call
    // take_unshown(); the mutex is not recursive and would deadlock otherwise.
    std::function<void()> on_record;
    {
        QMutexLocker lock(&r.mutex);
        r.notices.push_back(notice);
        on_record = r.on_record;
    }
    if (on_record) on_record();
}

std::vector<StoredFileNotice> all() {
    QMutexLocker lock(&registry().mutex);
    return registry().notices;
}

std::vector<StoredFileNotice> take_unshown() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // With five notices and shown at 3, this returns the last two and moves shown to 5. Notices
    // stay in the list, so all() and in_folder() still find them.
    std::vector<StoredFileNotice> out(r.notices.begin() + long(r.shown), r.notices.end());
    r.shown = r.notices.size();
    return out;
}

std::vector<StoredFileNotice> in_folder(const QString& folder) {
    // Both sides are made absolute and cleaned before comparing, so a relative folder or a
    // trailing slash still matches. Files in subfolders do not.
    QString wanted = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::vector<StoredFileNotice> out;
    for (const StoredFileNotice& n : all())
        if (QDir::cleanPath(QFileInfo(n.file).absolutePath()) == wanted) out.push_back(n);
    return out;
}

void clear() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.notices.clear();
    // Reset together with the list, else take_unshown() would start past its end.
    r.shown = 0;
}

// A record() that has already copied the old callback may still run it after this returns.
void set_on_record(std::function<void()> on_record) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.on_record = std::move(on_record);
}

}  // namespace stored_file_notices

QString set_aside_and_report(const QString& path, const QString& reason, const QString& consequence) {
    QString aside = set_aside_unreadable_file(path);
    if (!aside.isEmpty()) console_line(QStringLiteral("The unreadable file was kept as %1").arg(aside));
    else console_line(QStringLiteral("The unreadable file %1 could not be renamed aside").arg(path));
    // Recorded even when the rename failed; the empty kept_as then makes message_text() say the
    // file is still in its folder.
    stored_file_notices::record({StoredFileNotice::Kind::SetAside, path, aside, reason, consequence});
    return aside;
}

QString keep_original_and_report(const QString& path, const QString& repairs, const QString& consequence) {
    QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString base = path + QStringLiteral(".original-") + stamp;
    QString copy = base;
    // Two copies within the same second need different names: the plain stamp first, then "-1",
    // "-2" and so on. QFile::copy does not overwrite an existing file.
    for (int n = 1; QFileInfo::exists(copy); ++n) copy = base + QStringLiteral("-%1").arg(n);
    // An empty path marks a failed copy, and both the console line and the notice then leave out
    // the kept original.
    if (!QFile::copy(path, copy)) copy.clear();
    console_line(QStringLiteral("Read %1 with repairs: %2%3")
                     .arg(path, repairs, copy.isEmpty() ? QString() : QStringLiteral("; the original was kept as ") + copy));
    stored_file_notices::record({StoredFileNotice::Kind::Repaired, path, copy, repairs, consequence});
    return copy;
}
