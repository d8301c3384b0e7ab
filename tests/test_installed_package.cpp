// The installed layout: the program run from an installed tree finds its
// read-only files in the bundle folder and keeps the user's data and settings
// in the user's folders.
#include "platform/paths.h"
#include "test_support.h"

#include <QtTest>

class TestInstalledPackage : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    QString bin, share;

    // Starts from the real environment, so PATH and library settings still reach the program, then
    // moves HOME and TMPDIR into the given folder. APPDATA and CMS1500_APP_NAME are removed so
    // that values set on the machine running the tests do not reach the program. The offscreen
    // platform lets the windowed program run without a display.
    QProcessEnvironment fresh_user(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("APPDATA");
        env.remove("CMS1500_APP_NAME");
        env.insert("TMPDIR", home);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

private slots:
    void initTestCase() {
        QString build = qEnvironmentVariable("TESSALY_TEST_BUILD");
        QVERIFY2(!build.isEmpty(), "TESSALY_TEST_BUILD names the build folder");
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so /usr becomes usr inside root and the
        // machine's own /usr is not written.
        env.insert("DESTDIR", root.path());
        install.setProcessEnvironment(env);
        // Stripped, as the package is.
        install.start("cmake", {"--install", build, "--prefix", "/usr", "--strip"});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
        bin = root.filePath("usr/bin");
        share = root.filePath("usr/share/tessaly");
    }

    void package_holds_programs_bundle_and_menu_entry() {
        for (const QString& file : {bin + "/tessaly", bin + "/tessaly-cli", share + "/assets/CMS1500_form.pdf",
                                    share + "/assets/app_icon_clean.png", share + "/styles/main.qss",
                                    share + "/data/icd10.db", share + "/data/hcpcs.db", share + "/data/cpt.db",
                                    root.filePath("usr/share/applications/tessaly.desktop"),
                                    root.filePath("usr/share/icons/hicolor/256x256/apps/tessaly.png")})
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QByteArray desktop = test_support::read_file(root.filePath("usr/share/applications/tessaly.desktop"));
        QVERIFY(desktop.contains("Exec=tessaly"));
        QVERIFY(desktop.contains("Icon=tessaly"));
    }

    // The code (MuPDF's built-in fonts included, most of its size) ships once, in
    // the shared library both programs use.
    void package_carries_the_code_once() {
        QVERIFY(QFileInfo::exists(root.filePath("usr/lib/tessaly/libtessaly_core.so")));
        for (const QString& program : {bin + "/tessaly", bin + "/tessaly-cli"})
            QVERIFY2(QFileInfo(program).size() < 5 * 1024 * 1024, qPrintable(program));
        qint64 installed = 0;
        QDirIterator files(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) installed += QFileInfo(files.next()).size();
        QVERIFY2(installed < 80 * 1024 * 1024, qPrintable(QString::number(installed)));
    }

    void installed_program_reads_its_bundle() {
        QTemporaryDir home;
        QProcess fields;
        fields.setProcessEnvironment(fresh_user(home.path()));
        fields.start(bin + "/tessaly-cli", {"fields"});
        QVERIFY(fields.waitForFinished(30000));
        QCOMPARE(fields.exitCode(), 0);
        QCOMPARE(fields.readAllStandardOutput().count('\n'), 220);  // one line per widget of the form, the payer address block left out
    }

    void assistant_answers_a_code_question_from_the_prebuilt_databases() {
        QTemporaryDir home;
        QDateTime before = QFileInfo(share + "/data/icd10.db").lastModified();
        QProcess ask;
        ask.setProcessEnvironment(fresh_user(home.path()));
        // The question mark stays attached to the code, so the program has to find E11.9 in a word
        // that ends in punctuation.
        ask.start(bin + "/tessaly-cli", {"ask", "What", "is", "E11.9?"});
        QVERIFY(ask.waitForFinished(60000));
        QCOMPARE(ask.exitCode(), 0);
        QString answer = QString::fromUtf8(ask.readAllStandardOutput());
        QVERIFY2(answer.contains("E11.9"), qPrintable(answer));
        // An unchanged modification time shows that the answer was found without rewriting the
        // installed database; the next check shows that no reference folder was made among the
        // user's data instead.
        QCOMPARE(QFileInfo(share + "/data/icd10.db").lastModified(), before);
        QVERIFY(!QFileInfo::exists(home.filePath("Tessaly/data_local/reference_data")));
    }

    void installed_program_keeps_user_data_in_the_home_folder() {
        QTemporaryDir home;
        QProcess program;
        program.setProcessEnvironment(fresh_user(home.path()));
        program.start(bin + "/tessaly", QStringList());
        QVERIFY(program.waitForStarted(10000));
        QString form_copy = home.filePath("Tessaly/data_local/pdfs/CMS1500_form.pdf");
        QElapsedTimer waited;
        waited.start();
        // Ends when the copy appears, after 20 seconds, or when the program stops, so an early
        // crash does not cost the full wait. qWait runs the event loop, which lets QProcess notice
        // that the program has ended.
        while (!QFileInfo::exists(form_copy) && waited.elapsed() < 20000 && program.state() == QProcess::Running)
            QTest::qWait(100);
        QTest::qWait(500);
        // Noted before kill, which would make it false. The half second before it gives a program
        // that copies the form and then fails time to exit.
        bool was_running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(5000);
        QVERIFY2(QFileInfo::exists(form_copy), program.readAllStandardOutput().right(2000).constData());
        QVERIFY(was_running);
        QVERIFY(QFileInfo(home.filePath(".quillet")).isDir());
        QVERIFY(!QFileInfo::exists(share + "/data_local"));
        QVERIFY(!QFileInfo::exists(root.filePath("usr/bin/data_local")));
    }

    // The guard belongs to the data folder: copies of two users run side by
    // side; a second start for the same user brings the running window to the
    // front and ends with exit code 0.
    void one_copy_per_data_folder_and_a_second_start_raises_it() {
        QTemporaryDir home_a, home_b, shared_temp;
        // Both users share the temporary folder, as on one machine.
        auto start = [&](QProcess& program, const QString& home) {
            QProcessEnvironment env = fresh_user(home);
            env.insert("TMPDIR", shared_temp.path());
            program.setProcessEnvironment(env);
            program.start(bin + "/tessaly", QStringList());
            return program.waitForStarted(10000);
        };
        // Collects output in seen across reads, because the text may arrive split in pieces and a
        // search of each piece alone could miss it.
        auto wait_for_output = [](QProcess& program, const QByteArray& text, QByteArray& seen) {
            QElapsedTimer waited;
            waited.start();
            while (!seen.contains(text) && waited.elapsed() < 20000 && program.state() == QProcess::Running) {
                program.waitForReadyRead(100);
                seen += program.readAllStandardOutput();
            }
            return seen.contains(text);
        };
        // Declared after the temporary folders and so destroyed before them: when a check fails
        // early, the QProcess destructor kills the programs first, and their folders are removed
        // afterwards.
        QProcess first, other_user;
        QVERIFY(start(first, home_a.path()));
        QVERIFY(start(other_user, home_b.path()));
        QByteArray first_output, other_output;
        for (const QTemporaryDir* home : {&home_a, &home_b}) {
            // Without this wait the second start could come before the first copy has its lock
            // file, and become the running copy itself.
            QString lock = home->filePath("Tessaly/data_local/tessaly.lock");
            QVERIFY2(QTest::qWaitFor([&] { return QFileInfo::exists(lock); }, 20000), qPrintable(lock));
        }

        QProcess second;
        QVERIFY(start(second, home_a.path()));
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        bool raised = wait_for_output(first, "brought this window to the front", first_output);
        other_output += other_user.readAllStandardOutput();
        bool both_running = first.state() == QProcess::Running && other_user.state() == QProcess::Running;
        for (QProcess* program : {&first, &other_user}) {
            program->kill();
            program->waitForFinished(5000);
        }
        QVERIFY2(raised, first_output.right(2000).constData());
        QVERIFY(both_running);
        // The two users share a temporary folder, so this would fail if the request to raise the
        // window went through a name common to both.
        QVERIFY(!other_output.contains("brought this window to the front"));
    }

    // Ended by the system while a question is open (the offer of a claim left
    // unsaved by an earlier run): the program closes by itself with exit code 0,
    // the draft stays for the next start, and that start gets the data folder.
    void termination_signal_closes_the_program_and_keeps_the_draft() {
        QTemporaryDir home;
        const QString data = home.filePath("Tessaly/data_local");
        const QString draft = data + "/unsaved_claim_draft.json";
        const QByteArray left_unsaved = "{\"patientId\":\"blank_form\",\"claimId\":\"\",\"savedAt\":\"2026-12-20T10:00:00\","
                                        "\"data\":{\"page1_0_5_patients_address_no_street\":\"9 Typed St\"}}";
        QVERIFY(test_support::write_file(draft, left_unsaved));
        auto start = [&](QProcess& program) {
            program.setProcessEnvironment(fresh_user(home.path()));
            program.setProcessChannelMode(QProcess::MergedChannels);
            program.start(bin + "/tessaly", QStringList());
            return program.waitForStarted(10000);
        };
        QProcess first;
        QVERIFY(start(first));
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        while (!output.contains("Offering the claim left unsaved") && waited.elapsed() < 30000 &&
               first.state() == QProcess::Running) {
            first.waitForReadyRead(100);
            output += first.readAll();
        }
        QVERIFY2(output.contains("Offering the claim left unsaved"), output.right(2000).constData());
        first.terminate();  // SIGTERM
        const bool ended = first.waitForFinished(15000);
        output += first.readAll();
        if (!ended) first.kill();
        QVERIFY2(ended, output.right(2000).constData());
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(output.contains("Closing on signal 15"));
        QCOMPARE(test_support::read_file(draft), left_unsaved);

        // The next start is not taken for a second copy: it offers the draft again.
        QProcess next;
        QVERIFY(start(next));
        QByteArray next_output;
        waited.restart();
        while (!next_output.contains("Offering the claim left unsaved") && waited.elapsed() < 30000 &&
               next.state() == QProcess::Running) {
            next.waitForReadyRead(100);
            next_output += next.readAll();
        }
        next.kill();
        next.waitForFinished(5000);
        QVERIFY2(next_output.contains("Offering the claim left unsaved"), next_output.right(2000).constData());
    }

    void reference_databases_fall_back_to_a_user_folder() {
        QTemporaryDir dir;
        // A one-byte file that is no database still makes the folder count as usable.
        test_support::write_file(dir.filePath("present/icd10.db"), "x");
        QCOMPARE(paths::usable_reference_folder(dir.filePath("present"), "icd10.db", dir.filePath("present")), dir.filePath("present"));
        QCOMPARE(paths::usable_reference_folder(dir.filePath("writable"), "icd10.db", dir.filePath("writable")), dir.filePath("writable"));
        // A folder named by the caller is used as given, even when it cannot be made.
        QCOMPARE(paths::usable_reference_folder("/proc/tessaly-given", "icd10.db", dir.filePath("bundle")), QString("/proc/tessaly-given"));
        // A folder that can never be created stands for the read-only bundle folder (root writes anywhere else).
        QString unusable = paths::usable_reference_folder("/proc/tessaly-bundle/data", "hcpcs.db", "/proc/tessaly-bundle/data");
        // The expected path comes from this process's own environment, since fresh_user changes
        // just what the child programs get.
        QCOMPARE(unusable, QDir(paths::DATA_LOCAL_DIR()).filePath("reference_data"));
    }
};

QTEST_GUILESS_MAIN(TestInstalledPackage)
#include "test_installed_package.moc"
