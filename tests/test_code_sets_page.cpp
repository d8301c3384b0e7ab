// Form Setup's Code Sets page: the releases held, the out-of-date notice, and
// an import with its progress and its one-line result, refused files included.
#include "platform/settings.h"
#include "reference/code_sets.h"
#include "store/database.h"
#include "widgets/code_sets_page.h"
#include "widgets/form_setup_dialog.h"
#include "test_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString fixture(const QString& name) {
    return QDir(qEnvironmentVariable("TESSALY_TEST_SOURCE")).filePath("tests/fixtures/code_sets/" + name);
}

// Joins the first and third columns of each row, for example "ICD-10-CM FY2027 | Imported". Both
// cells must hold an item, as the pointers are used unchecked.
QStringList releases_shown(const CodeSetsPage& page) {
    QStringList rows;
    for (int i = 0; i < page.releases_table()->rowCount(); ++i)
        rows << page.releases_table()->item(i, 0)->text() + " | " + page.releases_table()->item(i, 2)->text();
    return rows;
}

}  // namespace

// The tests share one reference folder and Qt Test runs them in the order declared. The listing
// test has to come before the import test, which adds FY2027 to that folder.
class TestCodeSetsPage : public QObject {
    Q_OBJECT
    test_support::IsolatedHome home_;
    QTemporaryDir data_;

private slots:
    // Runs before the first test, so every page built here reads the temporary folder.
    void initTestCase() { code_sets::set_reference_folder(data_.filePath("reference")); }

    void lists_the_bundled_releases_and_says_when_they_are_old() {
        CodeSetsPage page;
        QCOMPARE(releases_shown(page), QStringList({"ICD-10-CM FY2026 | Bundled with the program",
                                                    "HCPCS January 2026 | Bundled with the program"}));
        // The expected text is worked out for today's date as well, so the test holds whether or
        // not the releases have gone out of date.
        QCOMPARE(page.notice_label()->text(), code_sets::out_of_date_notice(QDate::currentDate()));
        // The page is never shown, so isVisible() would be false throughout. isVisibleTo() tells
        // whether the label would appear with its page.
        QCOMPARE(page.notice_label()->isVisibleTo(&page), !page.notice_label()->text().isEmpty());
    }

    void imports_a_release_with_progress() {
        CodeSetsPage page;
        // Replaces the choice of a file, so the click goes straight to the import without waiting
        // for a user.
        page.choose_release_file = [](QWidget*) { return fixture("icd10cm-order-2027.txt"); };
        QSignalSpy finished(&page, &CodeSetsPage::import_finished);
        page.import_button()->click();
        // The import is still under way when click() returns. Its end arrives through the event
        // loop, which the spy's wait() runs.
        QVERIFY(page.importing());
        QVERIFY(!page.import_button()->isEnabled());
        QVERIFY(page.progress_bar()->isVisibleTo(&page));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(page.result_label()->text(), QString("ICD-10-CM FY2027: 13 billable codes of 18 imported"));
        QVERIFY(!page.progress_bar()->isVisibleTo(&page));
        QVERIFY(page.import_button()->isEnabled());
        QCOMPARE(releases_shown(page).first(), QString("ICD-10-CM FY2027 | Imported"));

        page.choose_release_file = [](QWidget*) { return fixture("not-a-release.zip"); };
        page.import_button()->click();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(page.result_label()->text().startsWith("Not imported: not-a-release.zip"));
        // Two bundled releases and the imported FY2027 make three; the refused file adds no row.
        QCOMPARE(releases_shown(page).size(), 3);
        // A picture of the page for whoever wants to look at it.
        if (!qEnvironmentVariable("TESSALY_SCREENSHOT_DIR").isEmpty()) {
            page.resize(900, 500);
            page.grab().save(QDir(qEnvironmentVariable("TESSALY_SCREENSHOT_DIR")).filePath("code_sets_page.png"));
        }
    }

    void form_setup_has_the_page() {
        Database db(data_.filePath("store"));
        Settings settings(data_.filePath("settings"));
        FormSetupDialog dialog(db, settings);
        bool found = false;
        // A tab counts when both its title and its widget type match.
        for (int i = 0; i < dialog.tabs()->count(); ++i)
            found = found || (dialog.tabs()->tabText(i) == "Code Sets" && qobject_cast<CodeSetsPage*>(dialog.tabs()->widget(i)));
        QVERIFY(found);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestCodeSetsPage)
#include "test_code_sets_page.moc"
