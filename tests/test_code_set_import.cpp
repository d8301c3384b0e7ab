// Loading official code set releases: the real CDC, CMS and HCPCS zips, small
// files of the same formats, the release each date of service is then judged
// by, a release replacing one of the same name, and files that are refused
// with nothing changed (also through tessaly-cli).
#include "reference/code_set_import.h"
#include "reference/code_sets.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixtures are found through the TESSALY_TEST_SOURCE environment variable. When it is unset the
// path is relative, so it resolves against the folder the test was started in.
QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("TESSALY_TEST_SOURCE")).filePath("tests/fixtures/code_sets/" + name);
}

// The official release files kept beside the repository (CI has them too).
QString release_zip(const QString& name) {
    // The path climbs out of the source folder with "..", so the shared folder must be a sibling
    // of the repository.
    return QDir(qEnvironmentVariable("TESSALY_TEST_SOURCE")).filePath("../shared/reference/releases/" + name);
}

// Hidden files are listed too, so a leftover dot file would break the counts and comparisons
// below. Sorting by name lets callers compare against a fixed list. Subfolders are not listed, and
// a missing folder gives an empty list.
QStringList files_in(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// import_code_set is handed its folder, while the code_sets lookups read the one last given to
// set_reference_folder, which all tests here share. A test that points the lookups at its own
// temporary folder therefore points them away again at its end, or the next test would be judged
// by its releases.
class TestCodeSetImport : public QObject {
    Q_OBJECT
    test_support::IsolatedHome home_;

private slots:
    void real_releases_data() {
        QTest::addColumn<QString>("zip");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        // The gap between the two counts is the codes that are not billable: 98,186 - 74,719 =
        // 23,467.
        QTest::newRow("CDC FY2026") << "icd10cm-Code Descriptions-2026.zip"
                                    << "ICD-10-CM FY2026: 74,719 billable codes of 98,186 imported" << "icd10cm-fy2026.tsv";
        QTest::newRow("CMS FY2025") << "cms_2025_dx.zip" << "ICD-10-CM FY2025: 74,260 billable codes of 97,584 imported"
                                    << "icd10cm-fy2025.tsv";
        // The stored name carries the month as a number, 2026-01, where an ICD-10-CM release
        // carries its fiscal year.
        QTest::newRow("HCPCS January 2026") << "january-2026-alpha-numeric-hcpcs-file.zip"
                                            << "HCPCS 2026 January: 8,623 codes and 383 modifiers imported"
                                            << "hcpcs-2026-01.tsv";
    }
    void real_releases() {
        QFETCH(QString, zip);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        const QString path = release_zip(zip);
        QVERIFY2(QFileInfo::exists(path), qPrintable("the release zip is missing: " + path +
                                                     " (the shared reference folder must sit beside the repository)"));
        QTemporaryDir data;
        const QString folder = code_sets::reference_folder_of(data.path());
        // Starting at -1 lets a first report of 0 pass, and an import that never reports fails the
        // check for 100 below.
        int last_progress = -1;
        const CodeSetImport result = import_code_set(path, folder, [&](int p) {
            // Progress may repeat a value but not go back. A failed QVERIFY returns from the
            // lambda, not from the test, so the import still runs to its end.
            QVERIFY(p >= last_progress);
            last_progress = p;
        });
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.message, message);
        QCOMPARE(last_progress, 100);
        QVERIFY(files_in(folder).contains(stored));
        QCOMPARE(files_in(folder).size(), 2);  // the code set file and its database
    }

    // An older release imported beside the bundled one judges the dates of its
    // own fiscal year; a code it lacks keeps the history's verdict.
    void imported_older_release_judges_its_year() {
        const QString path = release_zip("cms_2025_dx.zip");
        QVERIFY2(QFileInfo::exists(path), qPrintable("the release zip is missing: " + path));
        QTemporaryDir data;
        const QString folder = code_sets::reference_folder_of(data.path());
        QVERIFY(import_code_set(path, folder).ok);
        code_sets::set_reference_folder(folder);
        // A fiscal year runs from 1 October to 30 September: 15 September 2025 falls in FY2025,
        // and 3 November 2025, used below, in FY2026.
        const QDate fy2025(2025, 9, 15);
        QCOMPARE(code_sets::diagnosis_status("S30.1XXA", fy2025).release, QString("ICD-10-CM FY2025"));
        QCOMPARE(code_sets::diagnosis_verdict("S30.1XXA", fy2025).level, code_sets::Level::Valid);
        QCOMPARE(code_sets::diagnosis_verdict("E11.A", fy2025).level, code_sets::Level::Error);
        QCOMPARE(code_sets::diagnosis_status("E11.9", QDate(2025, 11, 3)).release, QString("ICD-10-CM FY2026"));
        // FY2026 stays in front although FY2025 was imported later, so the order follows the
        // release and not the time of import.
        QCOMPARE(code_sets::releases().front().name, QString("ICD-10-CM FY2026"));
        // The unnamed QTemporaryDir is destroyed at the end of this statement, so the lookups are
        // left pointing at a folder that no longer exists.
        code_sets::set_reference_folder(QTemporaryDir().path());
    }

    // A newer fiscal year (a small order file of the CDC's format) becomes the
    // release later dates are judged by; the same year imported again replaces it.
    void newer_release_from_its_order_file() {
        QTemporaryDir data;
        const QString folder = code_sets::reference_folder_of(data.path());
        // The fiscal year has to be in the file name: the same content named order.txt is refused
        // further down.
        const CodeSetImport result = import_code_set(fixture("icd10cm-order-2027.txt"), folder);
        QCOMPARE(result.message, QString("ICD-10-CM FY2027: 13 billable codes of 18 imported"));
        code_sets::set_reference_folder(folder);
        // FY2027 begins on 1 October 2026, so this date belongs to the release just imported.
        const QDate fy2027(2026, 11, 2);
        QCOMPARE(code_sets::newer_than_releases_warning(fy2027), QString());
        QCOMPARE(code_sets::diagnosis_verdict("E11.A", fy2027).level, code_sets::Level::Valid);
        QCOMPARE(code_sets::diagnosis_verdict("E11.65", fy2027).status.release, QString("ICD-10-CM FY2027"));
        // A code of FY2026 that the newer release no longer holds.
        code_sets::Verdict gone = code_sets::diagnosis_verdict("I10", fy2027);
        QCOMPARE(gone.level, code_sets::Level::Error);
        QVERIFY2(gone.message.contains("deleted from ICD-10-CM in FY2027"), qPrintable(gone.message));
        // The last day of FY2026 is still judged by the FY2026 release, where I10 is valid. The
        // deletion takes effect with the new fiscal year.
        QCOMPARE(code_sets::diagnosis_verdict("I10", QDate(2026, 9, 30)).level, code_sets::Level::Valid);
        // E11 is a heading and not billable, so the message offers the billable codes beneath it.
        QVERIFY(code_sets::diagnosis_verdict("E11", fy2027).message.contains("use E11.65, E11.9 or E11.A"));

        // Again, with one line fewer: the release is replaced, not doubled.
        QTemporaryDir scratch;
        QByteArray text = test_support::read_file(fixture("icd10cm-order-2027.txt"));
        // Cuts the text from the order number 98184 to the end, dropping the last entry. Both
        // counts fall by one, 13 to 12 and 18 to 17, so the dropped code was a billable one.
        text = text.left(text.lastIndexOf("98184"));
        QVERIFY(test_support::write_file(scratch.filePath("icd10cm-order-2027.txt"), text));
        QCOMPARE(import_code_set(scratch.filePath("icd10cm-order-2027.txt"), folder).message,
                 QString("ICD-10-CM FY2027: 12 billable codes of 17 imported"));
        QCOMPARE(files_in(folder), QStringList({"icd10cm-fy2027.db", "icd10cm-fy2027.tsv"}));
        // set_reference_folder is not called again after the second import, so the lookup has to
        // notice the replaced file by itself.
        QCOMPARE(code_sets::diagnosis_verdict("U07.1", fy2027).level, code_sets::Level::Error);
        code_sets::set_reference_folder(scratch.filePath("elsewhere"));
    }

    // A quarterly HCPCS file (named as CMS names it) becomes the release the
    // codes are judged by, with its modifiers.
    void quarterly_hcpcs_file() {
        QTemporaryDir data;
        const QString folder = code_sets::reference_folder_of(data.path());
        const CodeSetImport result = import_code_set(fixture("HCPC2026_APR_ANWEB_fixture.txt"), folder);
        QCOMPARE(result.message, QString("HCPCS 2026 April: 2 codes and 1 modifiers imported"));
        code_sets::set_reference_folder(folder);
        const QDate may(2026, 5, 4);
        QCOMPARE(code_sets::procedure_verdict("G2211", may).level, code_sets::Level::Valid);
        // The January release is not consulted for a date in May: once April is held, a code
        // missing from it is reported as missing.
        QCOMPARE(code_sets::procedure_verdict("E0601", may).message, QString("E0601 is not in the HCPCS April 2026 release."));
        QCOMPARE(code_sets::modifier_verdict("RT", may).level, code_sets::Level::Valid);
        // JG is in the January release but not in this one; LT, not in this one either, is known from the
        // modifier table.
        QCOMPARE(code_sets::modifier_verdict("JG", may).message,
                 QString("Modifier JG is not a CPT modifier and not in the HCPCS April 2026 release."));
        QCOMPARE(code_sets::modifier_verdict("LT", may).level, code_sets::Level::Valid);
        // January comes last, behind April, so the HCPCS releases too are listed newest first.
        QCOMPARE(code_sets::releases().back().name, QString("HCPCS 2026 January"));
        code_sets::set_reference_folder(data.filePath("elsewhere"));
    }

    void refused_files_change_nothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: the fixture of that name as it is
        QTest::addColumn<QString>("reason");
        const QByteArray order = test_support::read_file(fixture("icd10cm-order-2027.txt"));
        QByteArray broken = order;
        // The digit after the code is the billable flag. A 7 there spoils the third line alone,
        // which the expected reason names.
        broken.replace("00003 A001    1", "00003 A001    7");
        QByteArray hcpcs = test_support::read_file(fixture("HCPC2026_APR_ANWEB_fixture.txt"));
        QByteArray bad_date = hcpcs;
        // 20211399 has the eight digits of a date, but month 13 and day 99 do not exist, so
        // checking for digits would not be enough to refuse it.
        bad_date.replace("20210101", "20211399");
        QTest::newRow("zip without a release") << "not-a-release.zip" << QByteArray() << "holds neither an ICD-10-CM order file";
        // A ZIP archive keeps its directory at the end, so the first 120 bytes still begin like an
        // archive but cannot be opened as one.
        QTest::newRow("zip cut short") << "cut.zip" << test_support::read_file(fixture("not-a-release.zip")).left(120)
                                       << "is not a readable ZIP archive";
        QTest::newRow("some text") << "notes.txt" << QByteArray("Claims to send on Monday\n") << "is not an ICD-10-CM or HCPCS release";
        // The content is a single newline because an empty array would select a fixture instead.
        QTest::newRow("empty file") << "icd10cm-order-2028.txt" << QByteArray("\n") << "holds no codes";
        QTest::newRow("billable flag out of place") << "icd10cm-order-2027.txt" << broken << "line 3 is not an ICD-10-CM order file line";
        QTest::newRow("order file without its year") << "order.txt" << order << "its name does not say the fiscal year";
        QTest::newRow("HCPCS date that is no date") << "HCPC2026_APR_ANWEB_x.txt" << bad_date << "dates in columns 269-292";
        QTest::newRow("a PDF") << "report.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\n") << "is not an ICD-10-CM or HCPCS release";
        QTest::newRow("missing file") << "" << QByteArray() << "does not exist";
    }
    void refused_files_change_nothing() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir data, scratch;
        const QString folder = code_sets::reference_folder_of(data.path());
        // A good release goes in first, so there is something a refused import could damage.
        QVERIFY(import_code_set(fixture("HCPC2026_APR_ANWEB_fixture.txt"), folder).ok);
        const QStringList before = files_in(folder);
        // Comparing names alone would miss a rewrite in place. The row with the bad HCPCS date is
        // named for this same April release, so it would overwrite this very file.
        const QByteArray held = test_support::read_file(QDir(folder).filePath("hcpcs-2026-04.tsv"));
        // An empty name gives a path that is never written, empty content gives the fixture
        // itself, and other content is written to the scratch folder under the row's name, since
        // the name affects the outcome.
        QString path = name.isEmpty() ? scratch.filePath("gone.zip") : content.isEmpty() ? fixture(name) : scratch.filePath(name);
        if (!content.isEmpty()) QVERIFY(test_support::write_file(path, content));
        const CodeSetImport result = import_code_set(path, folder);
        QVERIFY(!result.ok);
        QVERIFY2(result.message.startsWith("Not imported: ") && result.message.contains(reason), qPrintable(result.message));
        QCOMPARE(files_in(folder), before);
        QCOMPARE(test_support::read_file(QDir(folder).filePath("hcpcs-2026-04.tsv")), held);
    }

    void command_line() {
        const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath("tessaly-cli");
        QVERIFY2(QFileInfo::exists(cli), "tessaly-cli is built beside the tests");
        QTemporaryDir data;
        QProcess process;
        // The command gets the data folder, and the release lands in its "reference" subfolder.
        process.start(cli, {"import-code-set", "--data", data.path(), fixture("icd10cm-order-2027.txt")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QString("ICD-10-CM FY2027: 13 billable codes of 18 imported\n"));
        QVERIFY(QFileInfo::exists(QDir(data.path()).filePath("reference/icd10cm-fy2027.db")));

        process.start(cli, {"import-code-set", "--data", data.path(), fixture("not-a-release.zip")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        // A refusal leaves standard output empty and puts its message on standard error with exit
        // code 1, so scripts can tell the two outcomes apart.
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("Not imported: not-a-release.zip is not an ICD-10-CM"));
        QCOMPARE(files_in(QDir(data.path()).filePath("reference")), QStringList({"icd10cm-fy2027.db", "icd10cm-fy2027.tsv"}));
    }
};

// No widgets are used, so a QCoreApplication is enough. It must exist before command_line asks for
// the application's folder.
QTEST_GUILESS_MAIN(TestCodeSetImport)
#include "test_code_set_import.moc"
