#include "platform/startup.h"
#include "test_support.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void display_name_sources_in_order() {
        test_support::IsolatedHome home;
        // An inherited value would win over the file and the default and spoil the first two
        // checks.
        qunsetenv("CMS1500_APP_NAME");
        // The unfilled placeholder counts as no name, and with neither variable nor file the
        // built-in name is used.
        QCOMPARE(_get_app_name("__APP_NAME__"), QString("Tessaly"));
        test_support::write_file(QDir(home.temp.path()).filePath("cms1500_appname.txt"), "  From File \n");
        QCOMPARE(_get_app_name("__APP_NAME__"), QString("From File"));
        qputenv("CMS1500_APP_NAME", "From Env");
        // A blank argument also counts as no name. The file still exists, so this shows the
        // variable going before it; the next line shows a real argument going before both.
        QCOMPARE(_get_app_name("  "), QString("From Env"));
        QCOMPARE(_get_app_name("Launcher Name"), QString("Launcher Name"));
        qunsetenv("CMS1500_APP_NAME");
    }

    void hand_over_writes_files_and_variables() {
        test_support::IsolatedHome home;
        hand_over_display_name("Bay Clinic");
        // Both folders get both files, holding the bare name with no line end.
        for (const QString& folder : {home.temp.path(), home.home.path()}) {
            QCOMPARE(test_support::read_file(QDir(folder).filePath("cms1500_appname.txt")), QByteArray("Bay Clinic"));
            QCOMPARE(test_support::read_file(QDir(folder).filePath("app_display_title.txt")), QByteArray("Bay Clinic"));
        }
        QCOMPARE(qgetenv("APP_DISPLAY_NAME"), QByteArray("Bay Clinic"));
        qunsetenv("CMS1500_APP_NAME");
        qunsetenv("APP_DISPLAY_NAME");
    }

    void one_instance_per_data_folder() {
        QTemporaryDir root;
        QString mine = root.filePath("home_a/Tessaly/data_local"), theirs = root.filePath("home_b/Tessaly/data_local");
        // This guard has to stay alive through the test, since its lock is what makes the next one
        // refuse.
        SingleInstanceGuard first(mine);
        QVERIFY(!first.another_instance_runs());
        QCOMPARE(first.lock_path(), QDir(mine).filePath("tessaly.lock"));
        // The same folder, also under another spelling of its path, is refused.
        SingleInstanceGuard again(root.filePath("home_a/Tessaly/../Tessaly/data_local"));
        QVERIFY(again.another_instance_runs());
        SingleInstanceGuard other(theirs);
        QVERIFY(!other.another_instance_runs());
        // The name must differ between folders and stay the same for one folder however it is
        // spelled, or a raise request would reach the wrong copy or none.
        QVERIFY(instance_server_name(mine) != instance_server_name(theirs));
        QCOMPARE(instance_server_name(root.filePath("home_a/Tessaly/../Tessaly/data_local")), instance_server_name(mine));
    }

    void lock_left_by_a_copy_that_ended_is_taken_over_data() {
        QTest::addColumn<QByteArray>("left_over");
        // The owner named in the file is a process that has ended (a killed copy).
        QProcess ended;
        ended.start("sh", {"-c", "echo $$"});
        QVERIFY(ended.waitForFinished(5000));
        QTest::newRow("note of an ended copy")
            << ended.readAllStandardOutput().trimmed() + "\ntessaly\n" + QSysInfo::machineHostName().toUtf8() + "\n";
        // A copy that died between making the file and writing its note.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x00\xff not a lock note\n\n\n", 24);
        // A live process's id in the file does not make it the holder either.
        QTest::newRow("note naming a live process") << QByteArray::number(QCoreApplication::applicationPid() == 1 ? 2 : 1) + "\nx\nhost\n";
    }

    void lock_left_by_a_copy_that_ended_is_taken_over() {
        QFETCH(QByteArray, left_over);
        QTemporaryDir data;
        QVERIFY(test_support::write_file(data.filePath("tessaly.lock"), left_over));
        {
            SingleInstanceGuard guard(data.path());
            QVERIFY(!guard.another_instance_runs());
            QVERIFY(test_support::read_file(guard.lock_path()).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
            QVERIFY(SingleInstanceGuard(data.path()).another_instance_runs());
        }
        // Given back when the holder ends: the file stays, the next start gets the folder.
        QVERIFY(QFileInfo::exists(data.filePath("tessaly.lock")));
        QVERIFY(!SingleInstanceGuard(data.path()).another_instance_runs());
    }

    void later_start_asks_the_running_copy_to_raise_its_window() {
        QTemporaryDir data, elsewhere;
        RaiseRequestServer server(data.path());
        QVERIFY(server.is_listening());
        QSignalSpy raised(&server, &RaiseRequestServer::raise_requested);
        // -1 means no answer yet. It is atomic because the asking thread writes it while this
        // thread reads it.
        std::atomic<int> answer{-1};
        // The asking side blocks, as a second start does; the running copy answers from its event loop.
        std::thread later_start([&] { answer = ask_running_instance_to_raise(data.path(), 5000) ? 1 : 0; });
        // Waits by running the event loop, which the server needs to answer; joining first would
        // block both sides. The 10 seconds exceed the asker's 5, so a refusal arrives as 0 and not
        // as a timeout here.
        QTRY_VERIFY_WITH_TIMEOUT(answer != -1, 10000);
        later_start.join();
        QCOMPARE(answer.load(), 1);
        QCOMPARE(raised.count(), 1);
        // Nobody runs on another folder: the ask gives up after its wait.
        QVERIFY(!ask_running_instance_to_raise(elsewhere.path(), 300));
    }

    void failure_file_lands_in_home() {
        test_support::IsolatedHome home;
        QString path = write_failure_file("cms1500_crash.txt", "boom\n\ntrace");
        QCOMPARE(path, QDir(home.home.path()).filePath("cms1500_crash.txt"));
        QCOMPARE(test_support::read_file(path), QByteArray("boom\n\ntrace"));
        QCOMPARE(application_failure_message("no window"), "Error: no window\n\nLog: " + path);
    }

    void failure_box_names_the_crash_file_even_when_it_could_not_be_written() {
        test_support::IsolatedHome home;
        QVERIFY(QDir().mkpath(QDir(home.home.path()).filePath("cms1500_crash.txt")));  // a folder in its place
        // An empty path is how a failed write is reported. The message below still names the
        // intended file, so it does not depend on this result.
        QCOMPARE(write_failure_file("cms1500_crash.txt", "boom"), QString());
        QCOMPARE(application_failure_message("boom"),
                 "Error: boom\n\nLog: " + QDir(home.home.path()).filePath("cms1500_crash.txt"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
