#pragma once
// Start-up rules that need no window: the display name, the hand-over files,
// the single-instance guard and the failure files.
#include <QString>

// The placeholder a packaged launcher carries until packaging fills in the name.
extern const char* const LAUNCHER_NAME_PLACEHOLDER;

// _get_app_name: the launcher's name, CMS1500_APP_NAME, the temp-folder file, "Tessaly".
QString _get_app_name(const QString& launcher_name);

// Writes cms1500_appname.txt and app_display_title.txt to the temp folder, then
// the home folder; failed writes are skipped. Sets CMS1500_APP_NAME and APP_DISPLAY_NAME.
void hand_over_display_name(const QString& display_name);

// "Global\" + name with blanks as underscores + "_inst".
QString single_instance_mutex_name(const QString& display_name);

// Holds the single-instance guard for the life of the process. On Windows a
// named mutex; elsewhere an exclusive lock on a file in the temp folder named
// like the mutex, so two copies never write the same data files.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& display_name);
    ~SingleInstanceGuard();
    bool another_instance_runs() const { return another_runs_; }
    QString lock_path() const { return lock_path_; }

private:
    bool another_runs_ = false;
    int fd_ = -1;
    QString lock_path_;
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
