// What the biller is told after printing: the verdict for each state the
// spooler reports, and a real queue whose device does not answer (a printer
// switched off), which must never be told as printed.
#include "print/print_job_status.h"
#include "widgets/print_dialog.h"
#include "test_support.h"

#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLockFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QTcpServer>

#include <signal.h>

// The data table keeps each cell in a QVariant, so both enums must be registered as meta-types
// before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(JobState)
Q_DECLARE_METATYPE(PrintVerdict)

namespace {

const QString DEAD_QUEUE = QStringLiteral("TessalyUnreachable");
const QString PPD = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// Standard error is merged into the returned text, so a skip reason can quote what the tool
// complained about. The exit code is -1 when the program does not start, overruns 15 seconds or
// crashes, which keeps those cases apart from a normal exit with 0.
QString run(const QString& program, const QStringList& args, int* code = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    bool finished = process.waitForStarted(10000) && process.waitForFinished(15000);
    if (code) *code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

// Only this exact trimmed reply counts; an error message or empty output from lpstat reads as not
// running.
bool spooler_running() { return run("lpstat", {"-r"}) == QLatin1String("scheduler is running"); }

// A local port nothing listens on: connecting to it is refused at once, as a
// network printer that is switched off refuses (or never answers).
int closed_port() {
    // Listening without naming a port lets the system pick a free one. The number must be read
    // before close(), since a closed server reports port 0.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return 9;
    int port = server.serverPort();
    server.close();
    return port;
}

}  // namespace

class TestPrintJobStatus : public QObject {
    Q_OBJECT
    // The same lock as the other print queue test: one spooler user at a time.
    QLockFile lock_{QDir::temp().filePath(QStringLiteral("tessaly-print-queue-test.lock"))};
    test_support::IsolatedHome home_;
    // Stays null when a spooler was already running, so only a cupsd started here is ever stopped
    // here.
    QProcess* spooler_ = nullptr;
    // Set once lpadmin has accepted the queue; it decides both whether the test runs and whether
    // there is a queue to remove.
    bool queue_ready_ = false;
    QString skip_reason_;

public:
    ~TestPrintJobStatus() override { stop_spooler(); }

private slots:
    // The job state and the printer's signs are judged together: a sign of an unreachable device
    // turns Processing and Pending into Waiting, while Completed stays Sent and Aborted is Failed.
    void verdicts_data() {
        QTest::addColumn<JobState>("state");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<PrintVerdict>("verdict");
        QTest::addColumn<QString>("reason");
        const QString gone = "The printer may not exist or is unavailable at this time.";
        QTest::newRow("printed") << JobState::Completed << QStringList() << "" << false << PrintVerdict::Sent << "";
        QTest::newRow("printer taking it") << JobState::Processing << QStringList() << "Sending data to printer." << false
                                           << PrintVerdict::Sent << "";
        QTest::newRow("device gone, backend's message")
            << JobState::Processing << QStringList() << gone << false << PrintVerdict::Waiting
            << "the printer is not responding (" + gone + ")";
        // With no message to quote, the wording in parentheses comes from the state reason:
        // "connecting-to-device" is told as "connecting to the printer".
        QTest::newRow("still connecting at the end of the wait")
            << JobState::Processing << QStringList{"connecting-to-device"} << "" << false << PrintVerdict::Waiting
            << "the printer is not responding (connecting to the printer)";
        QTest::newRow("printer reports offline")
            << JobState::Processing << QStringList{"offline-report"} << "" << false << PrintVerdict::Waiting
            << "the printer is not responding (the printer is offline)";
        QTest::newRow("queued behind a job on a printer that does not answer")
            << JobState::Pending << QStringList() << gone << false << PrintVerdict::Waiting
            << "the printer is not responding (" + gone + ")";
        QTest::newRow("queued on a running printer") << JobState::Pending << QStringList() << "" << false
                                                     << PrintVerdict::Sent << "";
        QTest::newRow("printed although a warning remains")
            << JobState::Completed << QStringList{"offline-report"} << "" << false << PrintVerdict::Sent << "";
        QTest::newRow("aborted") << JobState::Aborted << QStringList() << "" << false << PrintVerdict::Failed
                                 << "job 7 was aborted by the print system";
    }
    void verdicts() {
        QFETCH(JobState, state);
        QFETCH(QStringList, reasons);
        QFETCH(QString, message);
        QFETCH(bool, stopped);
        QFETCH(PrintVerdict, verdict);
        QFETCH(QString, reason);
        PrinterStatus printer;
        printer.found = true;
        printer.reasons = reasons;
        printer.message = message;
        printer.stopped = stopped;
        // The id 7 given here is the one the "aborted" row expects in its text, so the two must
        // change together.
        PrintOutcome outcome = judge_print_job(PrintJob{7, "claim", state, {}}, printer, "Front Desk");
        QCOMPARE(outcome.verdict, verdict);
        QCOMPARE(outcome.reason, reason);
    }

    // Signs of a device that does not answer settle the verdict at once, except
    // "connecting", which a healthy printer shows for a moment too.
    void unreachable_signs_settle_early_except_connecting() {
        PrinterStatus printer;
        printer.found = true;
        const std::optional<PrintJob> job = PrintJob{3, "claim", JobState::Processing, {}};
        QVERIFY(!is_settled(job, printer));
        printer.reasons = QStringList{"connecting-to-device"};
        QVERIFY(printer_unreachable(printer));
        QVERIFY(!is_settled(job, printer));
        // Clearing the reasons leaves the message as the only sign, proving that it settles the
        // verdict by itself.
        printer.reasons.clear();
        printer.message = "The printer is not responding.";
        QVERIFY(is_settled(job, printer));
    }

    void a_queue_whose_device_does_not_answer_is_told_as_waiting() {
        prepare_dead_queue();
        // QSKIP returns from the function it stands in, so it has to be used here; the preparation
        // only records the reason.
        if (!queue_ready_) QSKIP(qPrintable(skip_reason_));
        PrintDialog dialog(nullptr, {{"page1_0_1a_insureds_id", "W123"}}, PrintTemplate(), "tessaly_unreachable_job");
        dialog.printer_combo->setCurrentText(DEAD_QUEUE);
        // Stops the test here if the queue was not selectable, so the page cannot go to another
        // printer.
        QCOMPARE(dialog.printer_combo->currentText(), DEAD_QUEUE);
        test_support::ModalScript script;
        // The answer is set up before printing starts, because the message box appears inside the
        // call below.
        script.click("OK");
        dialog._do_print_text();
        // Cancelled before the checks, since a failing check returns at once and would leave the
        // job queued.
        run("cancel", {"-a", DEAD_QUEUE});
        QCOMPARE(script.log().size(), 1);
        const QString told = script.log()[0];
        // The comparison ends at the opening parenthesis, leaving the detail inside it free to
        // vary.
        QVERIFY2(told.startsWith("Print Job Waiting | The page was sent to " + DEAD_QUEUE + " but has not printed:\n"
                                 "the printer is not responding ("),
                 qPrintable(told));
        QVERIFY2(!told.contains("Sent to"), qPrintable(told));
        QVERIFY(dialog.result() != int(QDialog::Accepted));
    }

    // The queue is removed while the spooler still runs, as lpadmin needs it, and the lock is
    // released last so that another run cannot start in the middle.
    void cleanupTestCase() {
        if (queue_ready_) {
            run("cancel", {"-a", DEAD_QUEUE});
            run("lpadmin", {"-x", DEAD_QUEUE});
        }
        stop_spooler();
        lock_.unlock();
    }

private:
    void prepare_dead_queue() {
        // Zero means that age alone never makes the lock stale, so a slow run does not lose it to
        // a waiting one.
        lock_.setStaleLockTime(0);
        const QString cupsd = QStandardPaths::findExecutable("cupsd", {"/usr/sbin", "/usr/bin", "/sbin"});
        if (!lock_.tryLock(120000)) return skip("another run holds the print spooler");
        if (cupsd.isEmpty()) return skip("cupsd is not installed (Debian package cups)");
        if (!QFileInfo::exists(PPD)) return skip("the PDF printer driver is not installed (printer-driver-cups-pdf)");
        if (!spooler_running()) {
            spooler_ = new QProcess(this);
            // With -f cupsd stays in the foreground, so the process id held here remains the
            // daemon's own for stop_spooler().
            spooler_->start(cupsd, {"-f"});
            if (!spooler_->waitForStarted(5000)) return skip("the print spooler could not start");
            // A started process may not accept requests yet, so lpstat is polled for up to 15
            // seconds.
            QElapsedTimer waited;
            waited.start();
            while (!spooler_running() && waited.elapsed() < 15000) QTest::qWait(200);
            if (!spooler_running()) return skip("the print spooler did not come up");
        }
        int code = -1;
        const QString uri = QStringLiteral("socket://127.0.0.1:%1").arg(closed_port());
        // Placed after -p, the -E option enables the queue and lets it accept jobs; before it, the
        // same option would ask for encryption.
        QString out = run("lpadmin", {"-p", DEAD_QUEUE, "-v", uri, "-E", "-P", PPD}, &code);
        if (code != 0) return skip("cannot add the print queue: " + out);
        // Set before the wait below, so cleanup removes the queue even if Qt never lists it.
        queue_ready_ = true;
        QElapsedTimer waited;
        waited.start();
        while (!QPrinterInfo::availablePrinterNames().contains(DEAD_QUEUE) && waited.elapsed() < 10000) QTest::qWait(200);
    }
    void skip(const QString& why) { skip_reason_ = why; }

    // Returns early when nothing was started or the process has ended, so cleanupTestCase() and
    // the destructor can both call it. SIGTERM gets ten seconds to work before SIGKILL.
    void stop_spooler() {
        if (!spooler_ || spooler_->state() == QProcess::NotRunning) return;
        ::kill(pid_t(spooler_->processId()), SIGTERM);
        if (!spooler_->waitForFinished(10000)) {
            ::kill(pid_t(spooler_->processId()), SIGKILL);
            spooler_->waitForFinished(2000);
        }
    }
};

int main(int argc, char** argv) {
    // Widgets need the application object, so it is created before the test and outlives it.
    QApplication app(argc, argv);
    TestPrintJobStatus test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_job_status.moc"
