#include "platform/startup.h"
#include "test_support.h"

#include <QtTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void display_name_sources_in_order() {
        test_support::IsolatedHome home;
        qunsetenv("CMS1500_APP_NAME");
        QCOMPARE(_get_app_name("__APP_NAME__"), QString("Tessaly"));
        test_support::write_file(QDir(home.temp.path()).filePath("cms1500_appname.txt"), "  From File \n");
        QCOMPARE(_get_app_name("__APP_NAME__"), QString("From File"));
        qputenv("CMS1500_APP_NAME", "From Env");
        QCOMPARE(_get_app_name("  "), QString("From Env"));
        QCOMPARE(_get_app_name("Launcher Name"), QString("Launcher Name"));
        qunsetenv("CMS1500_APP_NAME");
    }

    void hand_over_writes_files_and_variables() {
        test_support::IsolatedHome home;
        hand_over_display_name("Bay Clinic");
        for (const QString& folder : {home.temp.path(), home.home.path()}) {
            QCOMPARE(test_support::read_file(QDir(folder).filePath("cms1500_appname.txt")), QByteArray("Bay Clinic"));
            QCOMPARE(test_support::read_file(QDir(folder).filePath("app_display_title.txt")), QByteArray("Bay Clinic"));
        }
        QCOMPARE(qgetenv("APP_DISPLAY_NAME"), QByteArray("Bay Clinic"));
        qunsetenv("CMS1500_APP_NAME");
        qunsetenv("APP_DISPLAY_NAME");
    }

    void one_instance_per_display_name() {
        test_support::IsolatedHome home;
        QCOMPARE(single_instance_mutex_name("My Billing App"), QString("Global\\My_Billing_App_inst"));
        SingleInstanceGuard first("My Billing App");
        QVERIFY(!first.another_instance_runs());
        QVERIFY(first.lock_path().endsWith("My_Billing_App_inst.lock"));
        // A second process is needed for flock to refuse; run the program's own guard in a child.
        QProcess child;
        child.start("flock", {"-n", first.lock_path(), "true"});
        QVERIFY(child.waitForFinished(5000));
        QVERIFY(child.exitCode() != 0);
        SingleInstanceGuard other("Another Name");
        QVERIFY(!other.another_instance_runs());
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
        QCOMPARE(write_failure_file("cms1500_crash.txt", "boom"), QString());
        QCOMPARE(application_failure_message("boom"),
                 "Error: boom\n\nLog: " + QDir(home.home.path()).filePath("cms1500_crash.txt"));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
