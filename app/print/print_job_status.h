#pragma once
// What the print system did with a job: the printer's state and reasons and
// the job's own state, read from the local print spooler, and the verdict the
// user is shown ("sent", "waiting with a reason", "failed with a reason").
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

struct PrinterStatus {
    bool found = false;        // the spooler knows the printer
    bool accepting = true;     // takes new jobs
    bool stopped = false;      // disabled: jobs wait until it is started again
    QStringList reasons;       // printer-state-reasons other than "none"
    QString message;           // printer-state-message, may be empty
};

enum class JobState { Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

struct PrintJob {
    int id = 0;
    QString title;
    JobState state = JobState::Pending;
    QStringList reasons;       // job-state-reasons other than "none"
};

enum class PrintVerdict { Sent, Waiting, Failed };

struct PrintOutcome {
    PrintVerdict verdict = PrintVerdict::Failed;
    QString reason;            // plain words for the user; empty when sent
    int job_id = 0;
};

// The spooler's view of a printer; found is false when it is unknown or the
// spooler cannot be reached (message then says why).
PrinterStatus query_printer_status(const QString& printer);
// The highest job id the spooler lists for the printer, completed jobs included; 0 when none.
int newest_job_id(const QString& printer);
// The newest job of the printer with an id above `after_id` and this title.
std::optional<PrintJob> find_job(const QString& printer, int after_id, const QString& title);

// Plain words for the printer's reasons and message ("the printer is stopped
// (paused)", "out of paper"); empty when it has none.
QString printer_reason_text(const PrinterStatus& printer);
// Whether the spooler says the device does not answer: reasons such as
// connecting-to-device or offline-report, or a backend's message such as "The
// printer may not exist or is unavailable at this time".
bool printer_unreachable(const PrinterStatus& printer);
// Whether a printer can take a job now; a Failed outcome with the reason when not.
std::optional<PrintOutcome> refuses_jobs(const PrinterStatus& printer, const QString& printer_name);
// The verdict for a job (absent: no job was created) on a printer.
PrintOutcome judge_print_job(const std::optional<PrintJob>& job, const PrinterStatus& printer,
                             const QString& printer_name);
// Whether a verdict is final (no point waiting longer).
bool is_settled(const std::optional<PrintJob>& job, const PrinterStatus& printer);

// Follows the job sent to `printer` after `after_id` for up to `wait_ms`,
// calling `pause(ms)` between looks, and gives the verdict.
PrintOutcome follow_print_job(const QString& printer, int after_id, const QString& title, int wait_ms,
                              const std::function<void(int)>& pause);
