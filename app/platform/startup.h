#pragma once
// Start-up rules that need no window: the display name, the hand-over files,
// the single-instance guard and the failure files.
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
namespace os_calls {
class FileLock;
}

// The placeholder a packaged launcher carries until packaging fills in the name.
extern const char* const LAUNCHER_NAME_PLACEHOLDER;

// _get_app_name: the launcher's name, CMS1500_APP_NAME, the temp-folder file, "Tessaly".
QString _get_app_name(const QString& launcher_name);

// Writes cms1500_appname.txt and app_display_title.txt to the temp folder, then
// the home folder; failed writes are skipped. Sets CMS1500_APP_NAME and APP_DISPLAY_NAME.
void hand_over_display_name(const QString& display_name);

// The single-instance guard of a data folder: one copy of the program per data
// folder, so two copies never write the same data files, while copies of other
// users (or with other data folders) run side by side. The lock is an advisory
// lock of the operating system on tessaly.lock in the data folder: the system
// frees it when its holder ends, however it ends, so whatever a dead copy left
// in the file (nothing, half a note, garbage) never blocks a later start. The
// holder writes its process, program and computer into the file.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& data_folder);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;
    // True only when another running copy holds the lock; a lock that cannot be
    // made at all (say a read-only folder) lets the program run.
    bool another_instance_runs() const { return another_runs_; }
    // The lock file (held only when this copy got the guard).
    QString lock_path() const { return lock_path_; }

private:
    std::unique_ptr<os_calls::FileLock> lock_;
    QString lock_path_;
    bool another_runs_ = false;
};

// The local-socket name on which the copy running on `data_folder` listens
// for a later start: derived from a hash of the folder's canonical path.
QString instance_server_name(const QString& data_folder);

// A later start's message to the copy running on `data_folder`: bring your
// window to the front. Retries until `wait_ms` have passed (the running copy
// may still be starting); true when the running copy acknowledged it.
bool ask_running_instance_to_raise(const QString& data_folder, int wait_ms);

// Listens, in the running copy, for the messages of later starts; each one
// emits raise_requested. Needs a running Qt event loop.
class RaiseRequestServer : public QObject {
    Q_OBJECT
public:
    explicit RaiseRequestServer(const QString& data_folder, QObject* parent = nullptr);
    bool is_listening() const;

signals:
    void raise_requested();

private:
    void answer(QLocalSocket* socket);
    QLocalServer* server_;
};

QString home_folder();
QString temp_folder();

// Where a failure file of that name goes: the home folder.
QString failure_file_path(const QString& file_name);
// Writes a failure text to a file in the home folder; returns its path, empty on failure.
QString write_failure_file(const QString& file_name, const QString& text);
// The text of the box shown when the application fails to start:
// "Error: {message}", a blank line, "Log: " and the crash file's path (written or not).
QString application_failure_message(const QString& message);
