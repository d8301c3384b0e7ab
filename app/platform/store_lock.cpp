/*
 * Guards the practice's files with an operating system lock that writers wait for by polling.
 * acquire() tries the lock with growing pauses until it is taken, cannot be made or the time is
 * up; once it has the lock it leaves a note in the file. A waiter that gives up reads that note to
 * name the holder in its error. held_ records whether this object has the lock, and release(),
 * also run by the destructor, acts only on that.
 */
#include "platform/store_lock.h"

#include "util/os_calls.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <atomic>

static std::atomic<int> default_wait{5000};

QString StoreWriteLock::file_name() { return QStringLiteral("store.lock"); }

void StoreWriteLock::set_default_wait_ms(int ms) { default_wait = ms; }

// The environment value is in whole seconds: 3 gives 3000 ms, and 0 makes acquire() try just once.
// A negative or non-numeric value is ignored.
int StoreWriteLock::default_wait_ms() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("TESSALY_STORE_WAIT_SECONDS", &ok);
    if (ok && seconds >= 0) return seconds * 1000;
    return default_wait;
}

// path_ is declared before lock_ in the class, so it is ready when the lock is built from it.
StoreWriteLock::StoreWriteLock(const QString& data_dir)
    : path_(QDir(data_dir).filePath(file_name())), lock_(std::make_unique<os_calls::FileLock>(path_)) {}

StoreWriteLock::~StoreWriteLock() { release(); }

// The holder's note: process id, program and computer, one a line.
static QByteArray holder_note() {
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty()) program = QStringLiteral("unknown program");
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

// The note of the lock's present holder; empty when it has none yet (it was
// taken a moment ago) or the file cannot be read.
static QString holder_named(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    // A complete note splits into four parts, the last one empty after the final newline. One
    // caught half written, such as a lone process id, has fewer than three and counts as no note.
    if (!ok || pid <= 0 || lines.size() < 3) return QString();
    const QString program = QString::fromUtf8(lines.value(1)).trimmed();
    const QString host = QString::fromUtf8(lines.value(2)).trimmed();
    return QStringLiteral("%1, process %2 on %3")
        .arg(program.isEmpty() ? QStringLiteral("unknown program") : program)
        .arg(pid)
        .arg(host.isEmpty() ? QStringLiteral("this computer") : host);
}

bool StoreWriteLock::acquire(int wait_ms, QString* error) {
    // Holds are not counted: a nested acquire() succeeds at once, but the first release() frees
    // the lock for both.
    if (held_) return true;
    QElapsedTimer waited;
    waited.start();
    QString reason;
    int pause_ms = 5;
    for (;;) {
        const os_calls::FileLock::Attempt attempt = lock_->try_lock(&reason);
        if (attempt == os_calls::FileLock::Attempt::Taken) {
            held_ = true;
            // The note only serves a waiter's message: a lock without it still holds.
            lock_->write_note(holder_note());
            return true;
        }
        if (attempt == os_calls::FileLock::Attempt::Failed) {
            if (error)
                *error = QStringLiteral("the practice's write lock %1 could not be made (%2); nothing was changed")
                             .arg(QDir::toNativeSeparators(path_), reason);
            return false;
        }
        // The time is checked after an attempt, so a wait of 0 still tries once. Pauses run 5, 10,
        // 20, 40, 80, then 100 ms, cut to the time left.
        const qint64 left = qint64(wait_ms) - waited.elapsed();
        if (left <= 0) break;
        QThread::msleep(ulong(std::min<qint64>(pause_ms, left)));
        pause_ms = std::min(pause_ms * 2, 100);
    }
    if (!error) return false;
    const QString holder = holder_named(path_);
    // Rounded up, so a wait of 1500 ms is reported as 2 s and a short one not as 0 s.
    const int seconds = (wait_ms + 999) / 1000;
    if (!holder.isEmpty())
        *error = QStringLiteral("another program is changing the practice's files (%1) and did not finish within %2 s; "
                                "nothing was changed, try again when it has finished")
                     .arg(holder)
                     .arg(seconds);
    else
        *error = QStringLiteral("another program is changing the practice's files and did not finish within %1 s; "
                                "nothing was changed, try again when it has finished")
                     .arg(seconds);
    return false;
}

bool StoreWriteLock::held_elsewhere() {
    if (held_) return false;
    // A lock file that cannot be made is held by no one.
    if (lock_->try_lock(nullptr) != os_calls::FileLock::Attempt::Busy) {
        lock_->unlock();
        return false;
    }
    return true;
}

void StoreWriteLock::release() {
    if (!held_) return;
    lock_->unlock();
    held_ = false;
}
