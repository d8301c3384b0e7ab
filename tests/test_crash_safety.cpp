// Stored files survive being killed mid-write and running out of space: each
// file is always either the old whole file or the new whole file.
#include "store/database.h"
#include "test_support.h"

#include <QtTest>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* CHILD_DATA_VARIABLE = "TESSALY_CRASH_CHILD_DATA";

// Child mode: save claims (and now and then a patient) as fast as possible until killed.
static int run_saving_child(const QString& data_dir) {
    Database db(data_dir);
    for (int i = 0;; ++i) {
        if (i % 7 == 0) {
            Json patient(JsonObject{{"name", QStringLiteral("Patient %1").arg(i)}});
            db.add_template(patient);
        }
        JsonObject data{{"page1_0_2_patient_s_name_last_first_middle_initial", QStringLiteral("Doe, Jane %1").arg(i)},
                        {"page1_0_19_reserved_for_local_use", QString(200, QLatin1Char('x'))}};
        Json claim(JsonObject{{"templateId", "template_crash"}, {"name", QStringLiteral("Claim %1").arg(i)}, {"data", Json(data)}});
        db.add_record(claim);
    }
}

static int list_size(const QString& path, bool* parsed) {
    if (!QFileInfo::exists(path)) { *parsed = true; return 0; }
    JsonParseResult r = read_json_file(path);
    *parsed = r.ok && r.value.is_array();
    return int(r.value.array().size());
}

class TestCrashSafety : public QObject {
    Q_OBJECT
private slots:
    void killed_while_saving_never_leaves_a_torn_file() {
        QTemporaryDir dir;
        std::mt19937 rng(20261220);
        int last_claims = 0, last_patients = 0;
        for (int kill = 0; kill < 200; ++kill) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(CHILD_DATA_VARIABLE, dir.path());
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.setStandardOutputFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForStarted(5000));
            QThread::usleep(2000 + rng() % 25000);
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(5000));

            bool claims_ok = false, patients_ok = false;
            int claims = list_size(dir.filePath("claims.json"), &claims_ok);
            int patients = list_size(dir.filePath("patients.json"), &patients_ok);
            QVERIFY2(claims_ok, qPrintable(QStringLiteral("claims.json unreadable after kill %1").arg(kill)));
            QVERIFY2(patients_ok, qPrintable(QStringLiteral("patients.json unreadable after kill %1").arg(kill)));
            QVERIFY(claims >= last_claims);
            QVERIFY(patients >= last_patients);
            QVERIFY(QDir(dir.path()).entryList({"*.unreadable-*"}).isEmpty());
            last_claims = claims;
            last_patients = patients;
        }
        QVERIFY(last_claims > 0);
        Database reopened(dir.path());
        QVERIFY(QDir(dir.path()).entryList({"*.tmp-*"}).isEmpty());  // killed writes leave nothing behind
        QCOMPARE(int(reopened.get_records().size()), last_claims);
    }

    void full_disk_fails_the_write_and_keeps_the_old_file() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json first(JsonObject{{"templateId", "template_x"}, {"name", "small"}});
        QVERIFY(db.add_record(first).ok);
        QByteArray before = test_support::read_file(dir.filePath("claims.json"));

        // A file-size limit makes every write past it fail as a full disk would, even for root.
        struct rlimit old_limit;
        getrlimit(RLIMIT_FSIZE, &old_limit);
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        Json big(JsonObject{{"templateId", "template_x"}, {"name", QString(20000, QLatin1Char('y'))}});
        WriteResult result = db.add_record(big);
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(test_support::read_file(dir.filePath("claims.json")), before);
        QVERIFY(QDir(dir.path()).entryList({"*.tmp-*"}).isEmpty());
        // The store keeps working once space is back.
        QVERIFY(db.add_record(first).ok);
    }

    void read_only_data_folder_fails_the_write_and_keeps_the_old_file() {
        if (geteuid() == 0) QSKIP("root writes into read-only folders; the full-disk case covers this for root");
        QTemporaryDir dir;
        Database db(dir.path());
        Json first(JsonObject{{"templateId", "template_x"}, {"name", "small"}});
        QVERIFY(db.add_record(first).ok);
        QByteArray before = test_support::read_file(dir.filePath("claims.json"));
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        WriteResult result = db.add_record(first);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!result.ok);
        QCOMPARE(test_support::read_file(dir.filePath("claims.json")), before);
    }
};

int main(int argc, char** argv) {
    QByteArray child_data = qgetenv(CHILD_DATA_VARIABLE);
    if (!child_data.isEmpty()) return run_saving_child(QString::fromLocal8Bit(child_data));
    QCoreApplication app(argc, argv);
    TestCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_crash_safety.moc"
