/*
 * Works out the program's folders from the executable's location, the environment and what exists
 * on disk. compute() fills one Folders record, folders() keeps it for the life of the process, and
 * the getters at the end return its fields. A change to HOME or APPDATA after the first getter
 * call therefore has no effect on them.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>


namespace paths {

namespace {

struct Folders {
    QString app_dir, bundle_dir, assets_dir, data_dir, data_local_dir, base_dir;
    bool installed = false;
};

QString executable_dir() {
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Where /proc does not exist the link target is empty, and the current folder stands in for
    // the executable's.
    QString target = exe.symLinkTarget();
    if (!target.isEmpty()) return QFileInfo(target).absolutePath();
    return QDir::currentPath();
}

QString home_dir() {
    QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

Folders compute() {
    Folders f;
    QString exe_dir = executable_dir();
    QString share = QDir(exe_dir).absoluteFilePath(QStringLiteral("../share/tessaly"));
    // Both tests must hold: the assets folder is there, and the executable's folder has no
    // CMakeCache.txt, which marks a build folder.
    f.installed = QFileInfo(share + QStringLiteral("/assets")).isDir() &&
                  !QFileInfo(exe_dir + QStringLiteral("/CMakeCache.txt")).exists();
    if (f.installed) {
        f.app_dir = exe_dir;
        // Removes the "..": "/opt/t/bin/../share/tessaly" becomes "/opt/t/share/tessaly".
        f.bundle_dir = QDir::cleanPath(share);
        f.base_dir = exe_dir;
#if defined(Q_OS_MACOS)
        QString user_root = home_dir() + QStringLiteral("/Library/Application Support");
#else
        QByteArray appdata = qgetenv("APPDATA");
        QString user_root = appdata.isEmpty() ? home_dir() : QString::fromLocal8Bit(appdata);
#endif
        f.data_local_dir = QDir::cleanPath(user_root + QStringLiteral("/Tessaly/data_local"));
    } else {
        f.app_dir = QDir::cleanPath(QStringLiteral(TESSALY_SOURCE_DIR));
        f.bundle_dir = f.app_dir;
        f.base_dir = f.app_dir;
        f.data_local_dir = f.app_dir + QStringLiteral("/data_local");
    }
    f.assets_dir = f.bundle_dir + QStringLiteral("/assets");
    f.data_dir = f.bundle_dir + QStringLiteral("/data");
    return f;
}

const Folders& folders() {
    static const Folders f = compute();
    return f;
}

}  // namespace

static bool folder_is_writable(const QString& folder) {
    // Asking has a side effect: a missing folder is created.
    if (!QDir().mkpath(folder)) return false;
    return QFileInfo(folder).isWritable();
}

QString usable_reference_folder(const QString& preferred, const QString& file_name, const QString& bundle_data_dir) {
    // Both sides are cleaned so that a trailing slash or a ".." does not make the same folder look
    // different.
    if (QDir::cleanPath(preferred) != QDir::cleanPath(bundle_data_dir)) return preferred;
    // Tested before writability, so a prebuilt file in a read-only folder is used and nothing gets
    // created.
    if (QFileInfo::exists(QDir(preferred).filePath(file_name))) return preferred;
    if (folder_is_writable(preferred)) return preferred;
    // Only the path is returned; this function does not create the folder.
    return QDir(DATA_LOCAL_DIR()).filePath(QStringLiteral("reference_data"));
}

QString APP_DIR() { return folders().app_dir; }
QString BUNDLE_DIR() { return folders().bundle_dir; }
QString ASSETS_DIR() { return folders().assets_dir; }
QString DATA_DIR() { return folders().data_dir; }
QString DATA_LOCAL_DIR() { return folders().data_local_dir; }
QString base_dir() { return folders().base_dir; }
QString bundle_dir() { return folders().bundle_dir; }

}  // namespace paths
