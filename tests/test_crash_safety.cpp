// Stored files survive being killed mid-write and running out of space: each
// file is always either the old whole file or the new whole file.
#include "billing/stored_records.h"
#include "platform/store_lock.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "test_support.h"

#include <QtTest>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static const char* CHILD_DATA_VARIABLE = "TESSALY_CRASH_CHILD_DATA";
static const char* CHILD_WORK_VARIABLE = "TESSALY_CRASH_CHILD_WORK";

// Child mode: save claims (and now and then a patient) as fast as possible until killed.
static int run_saving_child(const QString& data_dir) {
    Database db(data_dir);
    if (!db.get_template("template_crash")) {
        Json owner(JsonObject{{"id", "template_crash"}, {"name", "Crash, Owner"}});
        db.add_template(owner);
    }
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

// Child mode: patients come and go with their claims: each round adds a patient
// with two claims, and every third round deletes the oldest patient.
static int run_patient_churn_child(const QString& data_dir) {
    Database db(data_dir);
    for (int i = 0;; ++i) {
        Json patient(JsonObject{{"name", QStringLiteral("Churn, Patient %1").arg(i)}});
        db.add_template(patient);
        for (int c = 0; c < 2; ++c) {
            Json claim(JsonObject{{"templateId", patient["id"]}, {"name", QStringLiteral("Claim %1-%2").arg(i).arg(c)},
                                  {"data", Json(JsonObject{{"x", QString(300, QLatin1Char('c'))}})}});
            db.add_record(claim);
        }
        if (i % 3 == 2 && !db.templates.empty()) db.delete_template(PatientView(db.templates.front()).id());
    }
}

// Child mode: seed a small practice over and over, each time with other patients.
static int run_seeding_child(const QString& data_dir) {
    SeedOptions options;
    options.patients = 30;
    options.claims_per_patient = 3;
    for (quint32 round = 1;; ++round) {
        options.seed = round;
        seed_practice(data_dir, options);
    }
}

// Child mode: take the folder's write lock and keep it until killed.
static int run_lock_holding_child(const QString& data_dir) {
    StoreWriteLock lock(data_dir);
    if (!lock.acquire(5000, nullptr)) return 1;
    fputs("held\n", stdout);
    fflush(stdout);
    for (;;) QThread::sleep(1);
}

static int run_child(const QString& data_dir, const QByteArray& work) {
    if (work == "hold") return run_lock_holding_child(data_dir);
    if (work == "churn") return run_patient_churn_child(data_dir);
    if (work == "seed") return run_seeding_child(data_dir);
    return run_saving_child(data_dir);
}

// Starts a child doing `work` on the folder and kills it after a random moment.
static bool kill_child_at_random(const QString& data_dir, const QString& work, std::mt19937& rng, int max_wait_us) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(CHILD_DATA_VARIABLE, data_dir);
    env.insert(CHILD_WORK_VARIABLE, work);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForStarted(5000)) return false;
    QThread::usleep(2000 + rng() % unsigned(max_wait_us));
    ::kill(pid_t(child.processId()), SIGKILL);
    return child.waitForFinished(5000);
}

// Claims in claims.json whose owner is not in patients.json, as "claim -> owner".
static QStringList claims_without_their_patient(const QString& data_dir) {
    const Json patient_list = read_json_file(QDir(data_dir).filePath("patients.json")).value;
    const Json claim_list = read_json_file(QDir(data_dir).filePath("claims.json")).value;
    QSet<QString> patients;
    for (const Json& p : patient_list.array()) patients.insert(PatientView(p).id());
    QStringList orphans;
    for (const Json& c : claim_list.array())
        if (!patients.contains(ClaimView(c).owner_id())) orphans << ClaimView(c).id() + " -> " + ClaimView(c).owner_id();
    return orphans;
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
            QVERIFY(kill_child_at_random(dir.path(), QStringLiteral("claims"), rng, 25000));

            bool claims_ok = false, patients_ok = false;
            int claims = list_size(dir.filePath("claims.json"), &claims_ok);
            int patients = list_size(dir.filePath("patients.json"), &patients_ok);
            QVERIFY2(claims_ok, qPrintable(QStringLiteral("claims.json unreadable after kill %1").arg(kill)));
            QVERIFY2(patients_ok, qPrintable(QStringLiteral("patients.json unreadable after kill %1").arg(kill)));
            QVERIFY(claims >= last_claims);
            QVERIFY(patients >= last_patients);
            QVERIFY(QDir(dir.path()).entryList({"*.unreadable-*"}).isEmpty());
            QCOMPARE(claims_without_their_patient(dir.path()), QStringList());
            last_claims = claims;
            last_patients = patients;
        }
        QVERIFY(last_claims > 0);
        Database reopened(dir.path());
        QVERIFY(QDir(dir.path()).entryList({"*.tmp-*"}).isEmpty());  // killed writes leave nothing behind
        QCOMPARE(int(reopened.get_records().size()), last_claims);
    }

    // Whatever a crash leaves of the write lock, the next writer gets it at once:
    // a lock file without its note (killed between making and writing it), one
    // naming a process that runs (an earlier pid reused), or the lock of a holder
    // killed while it held it.
    void a_crashed_writer_never_leaves_the_practice_locked_data() {
        QTest::addColumn<QString>("left");
        QTest::newRow("empty lock file") << "empty";
        QTest::newRow("note naming a running process") << "live";
        QTest::newRow("unreadable note") << "garbage";
        QTest::newRow("holder killed while holding") << "killed";
    }
    void a_crashed_writer_never_leaves_the_practice_locked() {
        QFETCH(QString, left);
        QTemporaryDir dir;
        const QString lock_file = QDir(dir.path()).filePath(StoreWriteLock::file_name());
        if (left == "empty") QVERIFY(test_support::write_file(lock_file, QByteArray()));
        if (left == "live")
            QVERIFY(test_support::write_file(lock_file, QByteArray::number(QCoreApplication::applicationPid()) + "\ntessaly\n\n"));
        if (left == "garbage") QVERIFY(test_support::write_file(lock_file, QByteArray("\xff\x00zz", 4)));
        if (left == "killed") {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(CHILD_DATA_VARIABLE, dir.path());
            env.insert(CHILD_WORK_VARIABLE, "hold");
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), QStringList());
            QVERIFY(child.waitForReadyRead(10000));
            StoreWriteLock waiting(dir.path());
            QString error;
            QVERIFY(!waiting.acquire(0, &error));  // held while the holder runs, and named
            QVERIFY2(error.contains(QStringLiteral("process %1").arg(child.processId())), qPrintable(error));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(5000));
        }
        Database db(dir.path());
        qputenv("TESSALY_STORE_WAIT_SECONDS", "0");
        Json patient(JsonObject{{"name", "After, Crash"}});
        const bool saved = db.add_template(patient).ok;
        qunsetenv("TESSALY_STORE_WAIT_SECONDS");
        QVERIFY2(saved, qPrintable(db.last_write().error));
        QVERIFY(QFileInfo::exists(lock_file));  // kept in place for the next writer
    }

    // Changes that touch both files (deleting a patient with its claims, seeding a
    // practice) are ordered so that a kill between the writes never strands a claim.
    void killed_during_two_file_changes_never_leaves_a_claim_without_its_patient_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<int>("kills");
        QTest::addColumn<int>("max_wait_us");
        QTest::newRow("patients added and deleted") << "churn" << 120 << 40000;
        QTest::newRow("practice seeded over and over") << "seed" << 120 << 150000;
    }
    void killed_during_two_file_changes_never_leaves_a_claim_without_its_patient() {
        QFETCH(QString, work);
        QFETCH(int, kills);
        QFETCH(int, max_wait_us);
        QTemporaryDir dir;
        std::mt19937 rng(20261221);
        int rounds_with_claims = 0;
        for (int kill = 0; kill < kills; ++kill) {
            QVERIFY(kill_child_at_random(dir.path(), work, rng, max_wait_us));
            QStringList orphans = claims_without_their_patient(dir.path());
            QVERIFY2(orphans.isEmpty(), qPrintable(QStringLiteral("after kill %1: %2").arg(kill).arg(orphans.join(", "))));
            if (!read_json_file(dir.filePath("claims.json")).value.array().empty()) ++rounds_with_claims;
        }
        QVERIFY(rounds_with_claims > kills / 2);  // the kills came while there was something to strand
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
    if (!child_data.isEmpty()) return run_child(QString::fromLocal8Bit(child_data), qgetenv(CHILD_WORK_VARIABLE));
    QCoreApplication app(argc, argv);
    TestCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_crash_safety.moc"
