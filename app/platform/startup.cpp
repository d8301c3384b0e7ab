#include "platform/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const char* const LAUNCHER_NAME_PLACEHOLDER = "__APP_NAME__";

QString home_folder() {
    QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

QString temp_folder() {
    QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp);
}

QString _get_app_name(const QString& launcher_name) {
    if (launcher_name != QLatin1String(LAUNCHER_NAME_PLACEHOLDER) && !launcher_name.trimmed().isEmpty())
        return launcher_name.trimmed();
    QString from_env = QString::fromLocal8Bit(qgetenv("CMS1500_APP_NAME")).trimmed();
    if (!from_env.isEmpty()) return from_env;
    QFile file(QDir(temp_folder()).filePath(QStringLiteral("cms1500_appname.txt")));
    if (file.open(QIODevice::ReadOnly)) {
        QString from_file = QString::fromUtf8(file.readAll()).trimmed();
        if (!from_file.isEmpty()) return from_file;
    }
    return QStringLiteral("Tessaly");
}

static void write_text_quietly(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.commit();
}

void hand_over_display_name(const QString& display_name) {
    for (const QString& folder : {temp_folder(), home_folder()}) {
        write_text_quietly(QDir(folder).filePath(QStringLiteral("cms1500_appname.txt")), display_name);
        write_text_quietly(QDir(folder).filePath(QStringLiteral("app_display_title.txt")), display_name);
    }
    qputenv("CMS1500_APP_NAME", display_name.toUtf8());
    qputenv("APP_DISPLAY_NAME", display_name.toUtf8());
}

QString single_instance_mutex_name(const QString& display_name) {
    QString name = display_name;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return QStringLiteral("Global\\") + name + QStringLiteral("_inst");
}

SingleInstanceGuard::SingleInstanceGuard(const QString& display_name) {
    QString name = single_instance_mutex_name(display_name).mid(int(qstrlen("Global\\")));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    lock_path_ = QDir(temp_folder()).filePath(name + QStringLiteral(".lock"));
    fd_ = ::open(QFile::encodeName(lock_path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;  // no guard possible; let the program run
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        another_runs_ = true;
        ::close(fd_);
        fd_ = -1;
    }
}

SingleInstanceGuard::~SingleInstanceGuard() {
    if (fd_ >= 0) ::close(fd_);
}

QString failure_file_path(const QString& file_name) { return QDir(home_folder()).filePath(file_name); }

QString application_failure_message(const QString& message) {
    return QStringLiteral("Error: %1\n\nLog: %2").arg(message, failure_file_path(QStringLiteral("cms1500_crash.txt")));
}

QString write_failure_file(const QString& file_name, const QString& text) {
    QString path = failure_file_path(file_name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    if (file.write(text.toUtf8()) < 0) return QString();
    return path;
}
