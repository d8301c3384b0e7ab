/*
 * Follows a job through the local CUPS spooler and turns what it sees into a verdict with a reason
 * in plain words. follow_print_job drives the rest: each round it looks up the job with find_job
 * and the printer with query_printer_status, asks is_settled whether to stop, and finally hands
 * the last pair to judge_print_job. The judging functions work only on the structs they are given
 * and make no spooler calls. Spooler failures are not thrown: they come back as a status that is
 * not found, an absent job or an empty list of reasons.
 */
#include "print/print_job_status.h"

#include <QThread>
#include <cups/cups.h>

namespace {

// printer-state-reasons keywords in plain words; others are shown as the keyword with blanks.
struct ReasonWords {
    // Compared after without_severity, so an entry is written without its -error, -warning or
    // -report ending.
    const char* keyword;
    const char* words;
};
const ReasonWords REASON_WORDS[] = {
    {"paused", "the printer is stopped (paused)"},
    {"media-empty", "out of paper"},
    {"media-needed", "paper is needed"},
    {"media-jam", "paper jam"},
    {"toner-empty", "out of toner"},
    {"marker-supply-empty", "out of ink or toner"},
    {"door-open", "a door is open"},
    {"cover-open", "the cover is open"},
    {"offline", "the printer is offline"},
    {"shutdown", "the printer is switched off"},
    {"connecting-to-device", "connecting to the printer"},
    {"cups-missing-filter", "the printer's driver is missing"},
    {"job-hold-until-specified", "the job is held until it is released"},
    {"job-canceled-by-user", "the job was cancelled"},
    {"job-stopped", "the job was stopped"},
    {"printer-stopped", "the printer is stopped"},
};

// Signs that the printer itself does not answer: printer-state-reasons keywords
// (without their -report/-warning/-error ending) and pieces of the messages the
// spooler's backends set while they cannot reach the device.
const char* const UNREACHABLE_REASONS[] = {"connecting-to-device", "offline", "shutdown", "timed-out", "timeout"};
// These are searched for in the lower-cased message, so an entry with a capital letter would never
// match.
const char* const UNREACHABLE_MESSAGES[] = {
    "may not exist", "unavailable", "unreachable", "not responding", "unable to locate", "unable to connect",
    "not currently connected", "waiting for printer to become available", "network host", "no route to host",
    "connection refused",
};

// Each ending is tried once, in this order: "media-empty-warning" becomes "media-empty", and a
// keyword without such an ending comes back unchanged.
QString without_severity(QString keyword) {
    for (const char* suffix : {"-error", "-warning", "-report"})
        if (keyword.endsWith(QLatin1String(suffix))) keyword.chop(int(qstrlen(suffix)));
    return keyword;
}

// The severity is dropped before the table is searched, so "media-jam-error" gives "paper jam". A
// keyword outside the table, such as "spool-area-full", gives "spool area full".
QString reason_words(QString keyword) {
    keyword = without_severity(keyword);
    for (const ReasonWords& r : REASON_WORDS)
        if (keyword == QLatin1String(r.keyword)) return QString::fromLatin1(r.words);
    return QString(keyword).replace(QLatin1Char('-'), QLatin1Char(' '));
}

// A null attribute, which ippFindAttribute returns when the response lacks it, gives an empty
// list. The keyword "none" means that there is no reason, so it must not reach the user as one.
QStringList real_reasons(ipp_attribute_t* attribute) {
    QStringList reasons;
    for (int i = 0; attribute && i < ippGetCount(attribute); ++i) {
        QString reason = QString::fromUtf8(ippGetString(attribute, i, nullptr));
        if (!reason.isEmpty() && reason != QLatin1String("none")) reasons << reason;
    }
    return reasons;
}

// The cases name the CUPS states one by one; a number outside them falls through to Pending, which
// keeps the job watched instead of declaring it finished or failed.
JobState job_state_of(ipp_jstate_t state) {
    switch (state) {
    case IPP_JSTATE_PENDING: return JobState::Pending;
    case IPP_JSTATE_HELD: return JobState::Held;
    case IPP_JSTATE_PROCESSING: return JobState::Processing;
    case IPP_JSTATE_STOPPED: return JobState::Stopped;
    case IPP_JSTATE_CANCELED: return JobState::Canceled;
    case IPP_JSTATE_ABORTED: return JobState::Aborted;
    case IPP_JSTATE_COMPLETED: return JobState::Completed;
    }
    return JobState::Pending;
}

// Asks for one job's reasons by its number, since the job list that find_job reads does not carry
// them. A failed request leads to an empty list, because ippFindAttribute accepts a null response.
QStringList job_reasons(int job_id) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/jobs/%d", job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // cupsDoRequest frees the request, so only the response is deleted here. Deleting the request
    // too would free it twice.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QStringList reasons = real_reasons(ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD));
    ippDelete(response);
    return reasons;
}

}  // namespace

// Fills the status from one spooler request. An attribute that the response lacks leaves the
// default of its field, so a printer counts as accepting and not stopped unless the spooler says
// otherwise.
PrinterStatus query_printer_status(const QString& printer) {
    PrinterStatus status;
    const QByteArray name = printer.toUtf8();
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    // HTTP_URI_CODING_ALL percent-encodes characters in the printer name that a URI cannot hold as
    // they are. Port 0 leaves the port out of the URI.
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                         "printer-is-accepting-jobs"};
    // The 4 is the length of `wanted` and must change with it; a larger number would read past the
    // end of the array.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    // Statuses up to IPP_STATUS_OK_CONFLICTING count as success. For others `found` stays false
    // and the message holds the spooler's error text, which refuses_jobs later shows in
    // parentheses.
    if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        status.message = QString::fromUtf8(cupsLastErrorString());
        ippDelete(response);
        return status;
    }
    status.found = true;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        status.accepting = ippGetBoolean(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        status.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    status.reasons = real_reasons(ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD));
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        status.message = QString::fromUtf8(ippGetString(a, 0, nullptr)).trimmed();
    ippDelete(response);
    return status;
}

// Taken before a job is sent, the result serves as `after_id` for find_job, so that older jobs
// with the same title are not mistaken for the new one. The 0 argument asks for the jobs of all
// users.
int newest_job_id(const QString& printer) {
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    // cupsGetJobs2 gives a negative count on failure; the loop is then skipped and the result is
    // 0, as for a printer without jobs.
    for (int i = 0; i < count; ++i) newest = qMax(newest, jobs[i].id);
    cupsFreeJobs(count, jobs);
    return newest;
}

// Matches the exact title among jobs with an id strictly above `after_id`. With `after_id` 41 and
// jobs 40, 42 and 43 of the same title, job 43 is returned.
std::optional<PrintJob> find_job(const QString& printer, int after_id, const QString& title) {
    cups_job_t* jobs = nullptr;
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    std::optional<PrintJob> found;
    for (int i = 0; i < count; ++i) {
        if (jobs[i].id <= after_id || QString::fromUtf8(jobs[i].title) != title) continue;
        // Keeps the highest id whatever order the spooler lists the jobs in.
        if (found && found->id > jobs[i].id) continue;
        // Id and state are copied out here, because the array is freed before the result is used.
        found = PrintJob{jobs[i].id, title, job_state_of(jobs[i].state), {}};
    }
    cupsFreeJobs(count, jobs);
    // The outcome of a completed or processing job never quotes job reasons, so the second request
    // is spared for them.
    if (found && found->state != JobState::Completed && found->state != JobState::Processing)
        found->reasons = job_reasons(found->id);
    return found;
}

// Joins the reasons first and the message last. A message that repeats a phrase apart from upper
// and lower case is left out: "media-empty-error" with the message "Out of paper" gives just "out
// of paper".
QString printer_reason_text(const PrinterStatus& printer) {
    QStringList words;
    for (const QString& reason : printer.reasons) words << reason_words(reason);
    // Gives a stopped printer without any reason at least "the printer is stopped", so the user is
    // not left with an empty explanation.
    if (printer.stopped && words.isEmpty()) words << reason_words(QStringLiteral("printer-stopped"));
    // The administrator's own message (for example the one given when the printer was stopped).
    if (!printer.message.isEmpty() && !words.contains(printer.message, Qt::CaseInsensitive)) words << printer.message;
    return words.join(QStringLiteral("; "));
}

namespace {

// `while_connecting`: a backend still connecting counts too (a healthy printer
// shows that for a moment, so it only counts once the wait is over).
bool unreachable_signs(const PrinterStatus& printer, bool while_connecting) {
    for (const QString& reason : printer.reasons)
        for (const char* sign : UNREACHABLE_REASONS)
            if (without_severity(reason) == QLatin1String(sign) &&
                (while_connecting || reason != QLatin1String("connecting-to-device")))
                return true;
    // The backends' messages are free text, so pieces are searched for regardless of case and
    // position.
    const QString message = printer.message.toLower();
    for (const char* sign : UNREACHABLE_MESSAGES)
        if (message.contains(QLatin1String(sign))) return true;
    return false;
}

}  // namespace

// Passes true because judge_print_job asks this once the watching is over, when a connection still
// being set up counts as no answer; is_settled passes false during the wait.
bool printer_unreachable(const PrinterStatus& printer) { return unreachable_signs(printer, true); }

// A stopped printer that still accepts jobs is not refused here: the job can be queued, and
// judge_print_job reports it as waiting.
std::optional<PrintOutcome> refuses_jobs(const PrinterStatus& printer, const QString& printer_name) {
    // Must come before the test of `accepting`, which is true by default and would let an unknown
    // printer through.
    if (!printer.found) {
        QString why = printer.message.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(printer.message);
        return PrintOutcome{PrintVerdict::Failed,
                            QStringLiteral("the print system does not know the printer %1%2").arg(printer_name, why), 0};
    }
    if (printer.accepting) return std::nullopt;
    QString reason = printer_reason_text(printer);
    return PrintOutcome{PrintVerdict::Failed,
                        QStringLiteral("%1 is not accepting jobs%2")
                            .arg(printer_name, reason.isEmpty() ? QString() : QStringLiteral(": ") + reason),
                        0};
}

// Weighs the job's state against the printer's state. The checks run from the missing job over the
// silent device to the job's own state, and the first that applies decides.
PrintOutcome judge_print_job(const std::optional<PrintJob>& job, const PrinterStatus& printer,
                             const QString& printer_name) {
    if (!job) {
        // A printer that refuses jobs explains why none was created, so its reason is preferred to
        // the general text.
        if (auto refused = refuses_jobs(printer, printer_name)) return *refused;
        return PrintOutcome{PrintVerdict::Failed,
                            QStringLiteral("the print system did not create a job on %1").arg(printer_name), 0};
    }
    QStringList job_words;
    for (const QString& reason : job->reasons) job_words << reason_words(reason);
    // Appends the reasons after a colon, without blanks or repeats. For example, a stopped job 12
    // on a printer without paper reads "job 12 is stopped on Lab: the job was stopped; out of
    // paper".
    auto with = [](const QString& text, const QStringList& more) {
        QStringList all = more;
        all.removeAll(QString());
        all.removeDuplicates();
        return all.isEmpty() ? text : text + QStringLiteral(": ") + all.join(QStringLiteral("; "));
    };
    // A job the spooler keeps "processing" (or queued) while the device does not
    // answer has not printed: a switched-off network printer looks like this.
    const bool live = job->state == JobState::Processing || (job->state == JobState::Pending && !printer.stopped);
    // Must precede the switch, which would report these jobs as sent. The parentheses are never
    // empty, since an unreachable printer has at least a reason or a message.
    if (live && printer_unreachable(printer))
        return PrintOutcome{PrintVerdict::Waiting,
                            QStringLiteral("the printer is not responding (%1)").arg(printer_reason_text(printer)), job->id};
    switch (job->state) {
    case JobState::Completed:
    case JobState::Processing:
        return PrintOutcome{PrintVerdict::Sent, QString(), job->id};
    case JobState::Pending:
        if (!printer.stopped) return PrintOutcome{PrintVerdict::Sent, QString(), job->id};
        return PrintOutcome{PrintVerdict::Waiting,
                            with(QStringLiteral("job %1 is waiting on %2").arg(job->id).arg(printer_name),
                                 QStringList{printer_reason_text(printer)}),
                            job->id};
    case JobState::Held:
    case JobState::Stopped:
        return PrintOutcome{PrintVerdict::Waiting,
                            with(QStringLiteral("job %1 is %2 on %3")
                                     .arg(job->id)
                                     .arg(job->state == JobState::Held ? QStringLiteral("held") : QStringLiteral("stopped"))
                                     .arg(printer_name),
                                 job_words + QStringList{printer_reason_text(printer)}),
                            job->id};
    case JobState::Canceled:
    case JobState::Aborted:
        return PrintOutcome{PrintVerdict::Failed,
                            with(QStringLiteral("job %1 was %2 by the print system")
                                     .arg(job->id)
                                     .arg(job->state == JobState::Canceled ? QStringLiteral("cancelled")
                                                                           : QStringLiteral("aborted")),
                                 job_words + QStringList{printer_reason_text(printer)}),
                            job->id};
    }
    // Reached only by a state outside the enumeration; the default outcome is Failed with no
    // reason.
    return PrintOutcome{};
}

// Tells follow_print_job whether looking again could change the verdict. Held, stopped, cancelled,
// aborted and completed jobs are final at once.
bool is_settled(const std::optional<PrintJob>& job, const PrinterStatus& printer) {
    // The job may not be listed yet right after sending, so its absence is final only when the
    // wait runs out.
    if (!job) return false;
    switch (job->state) {
    // A printer that does not answer settles it (waiting); otherwise a queued or
    // printing job is watched to the end of the wait, since the backend only says
    // it cannot reach the device after it has tried.
    case JobState::Pending: return printer.stopped || unreachable_signs(printer, false);
    case JobState::Processing: return unreachable_signs(printer, false);
    default: return true;
    }
}

// Looks at least once, even with a wait of zero or less. Only the pauses count towards `wait_ms`,
// not the time the spooler takes to answer. With 500, looks happen at 0, 200, 400 and 600 ms of
// pauses.
PrintOutcome follow_print_job(const QString& printer, int after_id, const QString& title, int wait_ms,
                              const std::function<void(int)>& pause) {
    constexpr int STEP_MS = 200;
    std::optional<PrintJob> job;
    PrinterStatus status;
    for (int waited = 0;; waited += STEP_MS) {
        // Job and printer are read anew in each round, so the verdict rests on the latest look at
        // both.
        job = find_job(printer, after_id, title);
        status = query_printer_status(printer);
        if (is_settled(job, status) || waited >= wait_ms) break;
        // The caller's function can keep an event loop running meanwhile; without one the calling
        // thread is blocked.
        if (pause) pause(STEP_MS);
        else QThread::msleep(STEP_MS);
    }
    return judge_print_job(job, status, printer);
}
