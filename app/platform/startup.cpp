/*
 * Settles what a start must know before there is a window: the display name, whether another copy
 * works on the data folder, and where failure texts go. The guard tries the folder's lock; a start
 * that finds it busy can call ask_running_instance_to_raise, which reaches the holder's
 * RaiseRequestServer over a local socket. Both ends derive the socket name from the folder and
 * exchange one line each way. The server must be made only by the lock's holder, because it first
 * removes a socket of that name.
 */
#include "platform/startup.h"

#include "util/os_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

const char* const LAUNCHER_NAME_PLACEHOLDER = "__APP_NAME__";

QString home_folder() {
    QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

QString temp_folder() {
    QByteArray tmp = qgetenv("TMPDIR");
    return tmp.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(tmp);
}

// The first source that is not blank after trimming wins. A launcher name still equal to the
// placeholder counts as no name.
QString _get_app_name(const QString& launcher_name) {
    if (launcher_name != QLatin1String(LAUNCHER_NAME_PLACEHOLDER) && !launcher_name.trimmed().isEmpty())
        return launcher_name.trimmed();
    QString from_env = QString::fromLocal8Bit(qgetenv("CMS1500_APP_NAME")).trimmed();
    if (!from_env.isEmpty()) return from_env;
    // This is the file hand_over_display_name writes, so a name handed over earlier is found even
    // by a process that did not inherit the environment variable.
    QFile file(QDir(temp_folder()).filePath(QStringLiteral("cms1500_appname.txt")));
    if (file.open(QIODevice::ReadOnly)) {
        QString from_file = QString::fromUtf8(file.readAll()).trimmed();
        if (!from_file.isEmpty()) return from_file;
    }
    return QStringLiteral("Tessaly");
}

// QSaveFile replaces the target only in commit(), so a reader finds the old text or the new one,
// not half of it.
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

// On return lock_ is set only when this copy holds the lock, and it must live as long as the
// guard. When the folder cannot be made, lock_path_ stays empty as well.
SingleInstanceGuard::SingleInstanceGuard(const QString& data_folder) {
    if (!QDir().mkpath(data_folder)) return;  // no guard possible; let the program run
    lock_path_ = QDir(data_folder).filePath(QStringLiteral("tessaly.lock"));
    lock_ = std::make_unique<os_calls::FileLock>(lock_path_);
    QString reason;
    const os_calls::FileLock::Attempt attempt = lock_->try_lock(&reason);
    if (attempt == os_calls::FileLock::Attempt::Taken) {
        // The note tells a person who holds the folder; the lock holds without it.
        QString program = QCoreApplication::applicationName();
        if (program.isEmpty()) program = QStringLiteral("tessaly");
        lock_->write_note(QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program.toUtf8() + '\n' +
                          QSysInfo::machineHostName().toUtf8() + '\n');
        return;
    }
    // Busy: another running copy holds it. Failed (say a read-only folder): run unguarded.
    another_runs_ = attempt == os_calls::FileLock::Attempt::Busy;
    lock_.reset();
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

// Both sides must reach the same name however the folder was spelled, hence the canonical path;
// that is empty for a folder that does not exist, so the absolute path stands in. The name has a
// fixed length: 8 characters of prefix plus 32 hex digits.
QString instance_server_name(const QString& data_folder) {
    QFileInfo folder(data_folder);
    QString canonical = folder.canonicalFilePath();
    if (canonical.isEmpty()) canonical = folder.absoluteFilePath();
    QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tessaly-") + QString::fromLatin1(hash.left(32));
}

static const QByteArray RAISE_MESSAGE = QByteArrayLiteral("raise\n");
static const QByteArray RAISE_ANSWER = QByteArrayLiteral("raised\n");

bool ask_running_instance_to_raise(const QString& data_folder, int wait_ms) {
    QString name = instance_server_name(data_folder);
    QElapsedTimer waited;
    waited.start();
    // The body runs at least once, even with a wait of 0. Only a failed connection is retried;
    // once connected, the outcome of that one exchange is final.
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write(RAISE_MESSAGE);
            if (!socket.waitForBytesWritten(1000)) return false;
            QByteArray answer;
            // The answer may arrive in pieces, so reading goes on to the newline. The floor of 100
            // ms leaves a late connection time to be answered (with 3000 ms allowed and 2950 gone,
            // 100 instead of 50) and keeps the timeout from reaching -1, which Qt takes as no
            // limit.
            while (!answer.endsWith('\n') && socket.waitForReadyRead(std::max(100, wait_ms - int(waited.elapsed()))))
                answer += socket.readAll();
            return answer == RAISE_ANSWER;
        }
        QThread::msleep(100);
    } while (waited.elapsed() < wait_ms);
    return false;
}

RaiseRequestServer::RaiseRequestServer(const QString& data_folder, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    // Only this user's later starts may talk to this copy.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QString name = instance_server_name(data_folder);
    // This copy holds the data folder's lock, so a socket of that name is a
    // left-over of a copy that ended without closing it.
    QLocalServer::removeServer(name);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            // Bytes that came in before readyRead was connected raise no further signal by
            // themselves, so they are handled here.
            if (socket->bytesAvailable() > 0) answer(socket);
        }
    });
}

bool RaiseRequestServer::is_listening() const { return server_->isListening(); }

void RaiseRequestServer::answer(QLocalSocket* socket) {
    // An incomplete line stays in the socket's buffer and is looked at again on the next
    // readyRead; more than 64 bytes without a newline end the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > 64) socket->abort();  // not one of ours
        return;
    }
    if (socket->readLine(64) != RAISE_MESSAGE) {
        socket->abort();
        return;
    }
    // The answer goes out before the signal, so slow work in a connected slot does not use up the
    // other start's waiting time.
    socket->write(RAISE_ANSWER);
    socket->flush();
    emit raise_requested();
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
