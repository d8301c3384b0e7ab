// Prints the text layer through a real print queue (a PDF printer of the local
// spooler) and checks the page that comes out: US Letter, the text at its place.
#include "form/pdf_document.h"
#include "util/values.h"
#include "widgets/print_dialog.h"
#include "test_support.h"

#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLockFile>
#include <QPrinterInfo>
#include <QProcess>
#include <QSpinBox>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The tests print to the queue of this name and also stop, restart and cancel jobs on it. If it
// already exists it is used as it stands and left in place at the end.
const QString QUEUE = QStringLiteral("TestPDF");
const QString PPD = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// The code stays -1 when the program did not start, timed out or crashed, so 0 is the one value
// that means success. The output then holds the reason for a failed start or a time-out, otherwise
// what the program wrote.
struct Run {
    int code = -1;
    QString output;
};

// Runs a command to its end and returns its trimmed output, with the error stream merged in so
// that failure messages can quote it. The time limit applies once to the start and once more to
// the finish.
Run run(const QString& program, const QStringList& args, int timeout_ms = 15000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    Run result;
    if (!process.waitForStarted(timeout_ms)) {
        result.output = process.errorString();
        return result;
    }
    // After the kill a short wait lets the process end before the QProcess object is destroyed.
    // Whatever it had written until then is dropped in favour of the words "timed out".
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        result.output = QStringLiteral("timed out");
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result;
}

// Goes by the text of the answer and not by the exit code, so a missing or hanging lpstat also
// counts as no spooler.
bool spooler_running() { return run(QStringLiteral("lpstat"), {QStringLiteral("-r")}).output == QLatin1String("scheduler is running"); }

// The PDF printer writes into the submitting user's own home folder (its
// passwd entry, not $HOME), in the folder its configuration names.
QString pdf_output_dir() {
    // getpwuid returns null for a user without a passwd entry; /root is taken as the home folder
    // then.
    const passwd* user = getpwuid(getuid());
    return QDir(QString::fromLocal8Bit(user ? user->pw_dir : "/root")).filePath(QStringLiteral("PDF"));
}

// Returns the smallest rectangle around the pixels darker than mid grey, in image pixels, or a
// null rectangle when there are none. The region is clipped to the image first, so pixel() is not
// asked for points outside it.
QRect ink_box(const QImage& image, const QRect& region) {
    QRect box;
    QRect clipped = region.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT
    // Declared before the isolated home, so that the lock lives in the machine's shared
    // temporary folder: test programs of several checkouts may run at once.
    QLockFile lock_{QDir::temp().filePath(QStringLiteral("tessaly-print-queue-test.lock"))};
    test_support::IsolatedHome home_;
    QProcess* spooler_ = nullptr;
    // Set only after lpadmin has succeeded, so that cleanup does not delete a queue that was there
    // before.
    bool added_queue_ = false;
    // Job title and file name pattern in one: the tests find their PDFs by this prefix, and
    // cleanup deletes by it. The random part keeps files of other runs out of both.
    QString title_ = QStringLiteral("tessaly_queue_") + random_hex12();
    QString out_dir_ = pdf_output_dir();
    // Taken at construction, before a job can create the folder, so cleanup knows whether the
    // folder may be removed.
    bool out_dir_existed_ = QFileInfo::exists(pdf_output_dir());

public:
    // Whatever ended the run, the spooler this test started does not outlive it.
    ~TestPrintQueue() override { stop_spooler(); }

private slots:
    // Sets up what the tests need in a fixed order: lock, programs, spooler, queue, Qt's printer
    // list. A missing or failing piece skips the run; only a queue that Qt does not list at the
    // end counts as a failure.
    void initTestCase() {
        // One run at a time starts, uses and stops the spooler; a crashed run's lock is
        // taken over (its process is gone).
        lock_.setStaleLockTime(0);
        // Waits up to two minutes for another run to finish. With a stale time of zero a lock does
        // not expire by age, so a slow run keeps it for as long as its process lives.
        if (!lock_.tryLock(120000)) QSKIP("another run of this test holds the print spooler");
        if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/bin", "/sbin"}).isEmpty())
            QSKIP("cupsd is not installed (Debian package cups), so there is no print queue to test against");
        if (!QFileInfo::exists(PPD))
            QSKIP("the PDF printer driver is not installed (Debian package printer-driver-cups-pdf)");
        // A spooler that already answers is used and left running: spooler_ stays null, and
        // stop_spooler() then does nothing.
        if (!spooler_running()) {
            spooler_ = new QProcess(this);
            spooler_->setProcessChannelMode(QProcess::MergedChannels);
            // With -f cupsd stays in the foreground. It thus remains the direct child of this
            // process, so state() tells when it dies and processId() is the process to signal.
            spooler_->start(QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/bin", "/sbin"}),
                            {QStringLiteral("-f")});
            if (!spooler_->waitForStarted(5000))
                QSKIP(qPrintable(QStringLiteral("the print spooler could not start: ") + spooler_->errorString()));
            // Asks again every 200 ms and gives up early if cupsd exits. qWait keeps the event
            // loop turning, which QProcess needs to notice that exit.
            QElapsedTimer waited;
            waited.start();
            while (!spooler_running() && spooler_->state() == QProcess::Running && waited.elapsed() < 15000) QTest::qWait(200);
            // The loop also ends on a dead process or on the time limit, so the answer is asked
            // for once more before going on.
            if (!spooler_running()) {
                QString why = QString::fromLocal8Bit(spooler_->readAll()).trimmed();
                stop_spooler();
                QSKIP(qPrintable(QStringLiteral("the print spooler did not come up: ") + (why.isEmpty() ? "no answer" : why)));
            }
        }
        // lpstat fails for a queue the spooler does not know, and only then is one added.
        if (run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QUEUE}).code != 0) {
            // The place of -E matters: after -p it enables the queue and lets it accept jobs,
            // while before it lpadmin would read it as a request for encryption.
            Run added = run(QStringLiteral("lpadmin"), {"-p", QUEUE, "-v", "cups-pdf:/", "-E", "-P", PPD});
            if (added.code != 0) QSKIP(qPrintable(QStringLiteral("cannot add the print queue: ") + added.output));
            added_queue_ = true;
        }
        // The spooler knowing the queue is not enough, since the dialog picks it by name; Qt gets
        // up to ten seconds to list it.
        QElapsedTimer waited;
        waited.start();
        while (!QPrinterInfo::availablePrinterNames().contains(QUEUE) && waited.elapsed() < 10000) QTest::qWait(200);
        QVERIFY2(QPrinterInfo::availablePrinterNames().contains(QUEUE), "the new queue is not listed to the program");
    }

    void text_layer_arrives_as_a_letter_page_with_the_text_in_place() {
        const QString& out_dir = out_dir_;
        const QString& title = title_;

        PrintTemplate no_widgets;
        JsonObject form_data{{"page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs", "99213"},
                             {"page1_0_3_patients_sex_m", "X"},
                             {"page1_0_1a_insureds_id", ""}};
        PrintDialog dialog(nullptr, form_data, no_widgets, title);
        dialog.printer_combo->setCurrentText(QUEUE);
        QCOMPARE(dialog.printer_combo->currentText(), QUEUE);
        dialog.offset_x_spin->setValue(10);
        dialog.offset_y_spin->setValue(-5);
        test_support::ModalScript script;
        script.click("OK");
        dialog._do_print_text();
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].startsWith("Sent to Printer | Sent to TestPDF: 2 fields as a single text layer."), qPrintable(script.log()[0]));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        QString printed = printed_file(title);
        if (printed.isEmpty()) {
            QString state = run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-o"), QStringLiteral("-p"), QUEUE}).output;
            QString files = QDir(out_dir).entryList(QDir::Files).join(", ");
            QFAIL(qPrintable("no PDF arrived in " + out_dir + " (files: " + files + ")\n" + state));
        }
        PdfDocument pdf;
        bool opened = pdf.open(printed);
        QImage page = opened ? pdf.render_page(0, 4) : QImage();
        QSizeF size = opened ? pdf.page_size(0) : QSizeF();

        QVERIFY2(opened, qPrintable(pdf.error()));
        QVERIFY2(qAbs(size.width() - 612) < 1 && qAbs(size.height() - 792) < 1,
                 qPrintable(QString("page %1 x %2").arg(size.width()).arg(size.height())));
        QCOMPARE(page.size(), QSize(2448, 3168));
        // "99213" on grid line 44 at column 25 (194.8 points, baseline 547), moved 10 right and 5 up.
        QRect code = ink_box(page, QRect(195 * 4, 530 * 4, 60 * 4, 20 * 4));
        QVERIFY2(!code.isNull(), "no text where the procedure code belongs");
        QVERIFY2(qAbs(code.bottom() / 4.0 - 542) < 2, qPrintable(QString("baseline at %1 pt").arg(code.bottom() / 4.0)));
        QVERIFY2(qAbs(code.left() / 4.0 - 204.8) < 2, qPrintable(QString("left edge at %1 pt").arg(code.left() / 4.0)));
        // The checked box: "X" on line 10 at column 42 (317.2 + 10), baseline 139 - 5.
        QRect mark = ink_box(page, QRect(318 * 4, 120 * 4, 20 * 4, 20 * 4));
        QVERIFY2(!mark.isNull(), "no X where the box 3 mark belongs");
        QVERIFY2(qAbs(mark.bottom() / 4.0 - 134) < 2, qPrintable(QString("X baseline at %1 pt").arg(mark.bottom() / 4.0)));
        // Nothing else on the page.
        QCOMPARE(ink_box(page, QRect(0, 0, 2448, 120 * 4)), QRect());
        QCOMPARE(ink_box(page, QRect(0, 560 * 4, 2448, 3168 - 560 * 4)), QRect());
    }

    // Each date part in its own third of the date box, money against the cents divider, on the page that comes out.
    void dates_and_money_land_in_their_cells() {
        const QString title = title_ + QStringLiteral("_cells");
        JsonObject form_data{{"page1_0_3_patients_birth_date_mm_dd_ccyy", "02 04 1956"},
                             {"page1_0_24a_1_dates_of_service_from_mm_dd_yy", "   03     24     26"},
                             {"page1_0_24a_1_dates_of_service_to_mm_dd_yy", "03/24/26"},
                             {"page1_0_24f_1_charges_dollars", "1250"},
                             {"page1_0_24f_1_charges_cents", "00"},
                             {"page1_0_28_total_charges_dollars", "98765"},
                             {"page1_0_28_total_charges_cents", "50"}};
        PrintDialog dialog(nullptr, form_data, PrintTemplate(), title);
        dialog.printer_combo->setCurrentText(QUEUE);
        test_support::ModalScript script;
        script.click("OK");
        dialog._do_print_text();
        QVERIFY2(script.log().value(0).startsWith("Sent to Printer |"), qPrintable(script.log().value(0)));
        QImage page = printed_page(title);
        QVERIFY2(!page.isNull(), "no page arrived");
        auto ink = [&page](double x, double y, double w, double h) {
            return ink_box(page, QRect(int(x * 4), int(y * 4), int(w * 4), int(h * 4)));
        };
        // Each part of a date starts at its grid column (month, day, year three columns apart), on the box's line.
        struct DatePart { const char* name; int line, column, chars; };
        const DatePart parts[] = {{"box 3 month", 10, 31, 2}, {"box 3 day", 10, 34, 2}, {"box 3 year", 10, 37, 4},
                                  {"24A from month", 44, 1, 2}, {"24A from year", 44, 7, 2},
                                  {"24A to month", 44, 10, 2}, {"24A to day", 44, 13, 2}, {"24A to year", 44, 16, 2}};
        for (const DatePart& d : parts) {
            const double x = grid_x(d.column), top = grid_top(d.line);
            QRect cell = ink(x - 0.4, top, d.chars * 7.2 + 0.4, 12);
            QVERIFY2(!cell.isNull(), d.name);
            QVERIFY2(cell.left() / 4.0 - x <= 2, qPrintable(QString("%1 starts at %2 pt").arg(d.name).arg(cell.left() / 4.0)));
            QVERIFY2(ink(x - 3.9, top, 3.5, 12).isNull(), qPrintable(QString("%1: ink left of its column").arg(d.name)));
        }
        // Money: the dollars end where the cents column starts, the cents from their column.
        struct Amount { const char* name; int line, dollars_end, cents_column; };
        for (const Amount& m : {Amount{"24F", 44, 55, 56}, Amount{"28", 56, 57, 58}}) {
            QRect dollars = ink(grid_x(m.dollars_end) - 40, grid_top(m.line), 40, 12);
            QRect cents = ink(grid_x(m.cents_column) - 0.4, grid_top(m.line), 2 * 7.2 + 0.4, 12);
            QVERIFY2(!dollars.isNull() && !cents.isNull(), m.name);
            const double right = (dollars.right() + 1) / 4.0;
            QVERIFY2(right <= grid_x(m.dollars_end) && right > grid_x(m.dollars_end) - 3,
                     qPrintable(QString("%1 dollars end at %2 pt").arg(m.name).arg(right)));
            QVERIFY2(cents.left() / 4.0 - grid_x(m.cents_column) <= 2,
                     qPrintable(QString("%1 cents start at %2").arg(m.name).arg(cents.left() / 4.0)));
        }
    }

    // A queue that refuses jobs, and a stopped one that holds them, are told as they are; never as printed.
    void refusing_and_stopped_queues_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("restart");
        QTest::addColumn<QString>("message");
        // cupsreject makes the queue turn new jobs away, whereas cupsdisable lets it take them but
        // hold them unprinted. The messages are compared as beginnings only.
        QTest::newRow("rejecting") << "cupsreject" << "cupsaccept" << "Print Error | Could not print:\nTestPDF is not accepting jobs";
        QTest::newRow("stopped") << "cupsdisable" << "cupsenable" << "Print Job Waiting | The page was sent to TestPDF but has not printed:\njob ";
    }
    void refusing_and_stopped_queues() {
        QFETCH(QString, stop);
        QFETCH(QString, restart);
        QFETCH(QString, message);
        Run stopped = run(stop, {QUEUE});
        QVERIFY2(stopped.code == 0, qPrintable(stopped.output));
        PrintDialog dialog(nullptr, {{"page1_0_1a_insureds_id", "W123"}}, PrintTemplate(), title_ + "_" + stop);
        dialog.printer_combo->setCurrentText(QUEUE);
        test_support::ModalScript script;
        script.click("OK");
        dialog._do_print_text();
        // Cancelling comes before the restart, or the held job would print after all. Both come
        // before the checks, because a failed check leaves the function at once and the queue
        // would stay stopped for the next row.
        run(QStringLiteral("cancel"), {QStringLiteral("-a"), QUEUE});
        run(restart, {QUEUE});
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].startsWith(message), qPrintable(script.log()[0]));
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        if (stop == QLatin1String("cupsdisable")) QVERIFY2(script.log()[0].contains("paused"), qPrintable(script.log()[0]));
    }

    // The order matters: lpadmin needs a running spooler to remove the queue, and the lock goes
    // last so that a waiting run does not meet a spooler that is just being stopped.
    void cleanupTestCase() {
        for (const QFileInfo& file : QDir(out_dir_).entryInfoList({title_ + "*.pdf"}, QDir::Files))
            QFile::remove(file.filePath());
        // rmdir removes only an empty folder, so files of other jobs keep it in place.
        if (!out_dir_existed_) QDir().rmdir(out_dir_);
        if (added_queue_) run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QUEUE});
        stop_spooler();
        lock_.unlock();
    }

private:
    // The PDF the queue wrote for a job of this title, once it is complete; empty after a minute without one.
    QString printed_file(const QString& title) {
        QString printed;
        QElapsedTimer waited;
        waited.start();
        while (printed.isEmpty() && waited.elapsed() < 60000) {
            // A file counts as complete when it is not empty and has not changed for more than
            // half a second; an earlier look could catch it half written.
            for (const QFileInfo& file : QDir(out_dir_).entryInfoList({title + "*.pdf"}, QDir::Files))
                if (file.size() > 0 && file.lastModified().msecsTo(QDateTime::currentDateTime()) > 500) printed = file.filePath();
            if (printed.isEmpty()) QTest::qWait(250);
        }
        return printed;
    }

    // The first page of the PDF the queue wrote for a job of this title, at 4 pixels per point.
    QImage printed_page(const QString& title) {
        QString printed = printed_file(title);
        PdfDocument pdf;
        // A file that did not arrive or does not open gives a null image, which the caller has to
        // check for.
        return !printed.isEmpty() && pdf.open(printed) ? pdf.render_page(0, 4) : QImage();
    }

    // Stops the spooler this test started, by its process id.
    void stop_spooler() {
        // Makes repeated calls harmless: cleanup and the destructor both end here, and a failed
        // start may have done so before them.
        if (!spooler_ || spooler_->state() == QProcess::NotRunning) return;
        ::kill(pid_t(spooler_->processId()), SIGTERM);
        // cupsd gets ten seconds to shut down in order after SIGTERM and is then killed outright.
        if (!spooler_->waitForFinished(10000)) {
            ::kill(pid_t(spooler_->processId()), SIGKILL);
            spooler_->waitForFinished(2000);
        }
    }
};

// The dialog needs a full QApplication. The test object is created after it and so is destroyed
// before it, while Qt can still serve its QProcess.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestPrintQueue test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_queue.moc"
