// The scrub checks the claim the user sees: from the Database page the
// selected claim (or a request to pick one), a report that names the claim,
// and a click on a finding that puts the caret in its box.
#include "billing/claim_keys.h"
#include "platform/settings.h"
#include "store/database.h"
#include "widgets/database_view.h"
#include "widgets/main_window.h"
#include "widgets/pdf_form_view.h"
#include "widgets/scrub_report.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

using test_support::ModalScript;

namespace {

// The temporary folders stand above db and settings because members are built in declaration order
// and both initialisers read a folder's path. Destruction runs the other way, so the folders
// outlast the store that writes into them.
struct Practice {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    Database db{data.path()};
    Settings settings{settings_dir.path()};
    QString patient_id;
    QStringList claim_ids;  // Visit 1 is clean; Visit 2's total is not the sum of its lines

    // add_template and add_record put the new id into the Json they are given, so each id is read
    // back only after its call.
    Practice() {
        Json patient(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
        db.add_template(patient);
        patient_id = patient["id"].to_string();
        JsonObject wrong_total = claim_fixture::filled_claim();
        wrong_total.set(claim_fixture::live("28_total_charges_dollars"), "999");
        for (const JsonObject& data : {claim_fixture::filled_claim(), wrong_total}) {
            // The list is still empty for the first claim, giving "Visit 1", and holds one id for
            // the second, giving "Visit 2". claim_ids[1] is therefore the claim whose total is
            // 999.
            Json claim(JsonObject{{"name", QString("Visit %1").arg(claim_ids.size() + 1)}, {"templateId", patient_id},
                                  {"data", Json(data)}});
            db.add_record(claim);
            claim_ids << claim["id"].to_string();
        }
    }
};

// The report's window title, status and the claim it names, then closes it (or runs `inside` on it).
struct ReportSeen {
    QString title, status, claim;
};

// Only queues a step, so it must be called before the click that opens the report: that click does
// not return until the modal window is closed. `seen` is held by reference and must outlive the
// click, while `inside` is copied because its default is a temporary.
void read_report(ModalScript& script, ReportSeen& seen, const std::function<void(ScrubReportWindow*)>& inside = {}) {
    script.then([&seen, inside](QWidget* modal) {
        // Some other modal window leaves `seen` empty, so the caller's comparisons fail instead of
        // a null pointer being used.
        auto* report = qobject_cast<ScrubReportWindow*>(modal);
        if (report) {
            seen = {report->windowTitle(), report->status_label->text(),
                    report->claim_label ? report->claim_label->text() : QString()};
            if (inside) inside(report);
        }
        // `inside` may already have closed the window; if it has not, closing it here lets the
        // blocked click return.
        if (modal->isVisible()) modal->close();
    });
}

QWidget* field_widget(PDFFormView* view, const QString& id) {
    for (const auto& [field_id, widget] : view->field_widgets())
        if (field_id == id) return widget;
    return nullptr;
}

}  // namespace

class TestScrubGui : public QObject {
    Q_OBJECT
private slots:
    void database_page_scrubs_the_selected_claim() {
        Practice p;
        MainWindow window(p.db, p.settings, QStringLiteral("Tessaly Test"));
        window.resize(1400, 900);
        window.show();
        window.show_database_view();
        // The patient is marked as expanded before the refresh, so that the rebuilt list contains
        // the claims table looked up next.
        window.database_view->expanded_templates.insert(p.patient_id);
        window.database_view->refresh();
        ClaimsTable* table = window.database_view->findChild<ClaimsTable*>();
        QVERIFY(table);
        int row = table->row_of_record(p.claim_ids[1]);
        QVERIFY(row >= 0);
        table->actual_table->selectRow(row);

        ModalScript script;
        ReportSeen seen;
        read_report(script, seen, [](ScrubReportWindow* report) {
            // A picture is saved only when the variable is set, and its value is the target
            // folder.
            if (qEnvironmentVariableIsSet("TESSALY_SHOTS"))
                report->grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/scrub_of_a_claim.png");
        });
        window.scrub_button->click();
        // The title is a fixed heading followed by the same text as the claim label. The visit
        // date comes from the fixture's claim.
        QCOMPARE(seen.title, QString("Claim Scrubbing Results — DOE, JANE A — Visit 2 — 03/02/26"));
        QCOMPARE(seen.claim, QString("DOE, JANE A — Visit 2 — 03/02/26"));
        QCOMPARE(seen.status, QString("❌ CLAIM FAILED VALIDATION"));
        // The claim checked is the one now open in the form, not the blank editor.
        QCOMPARE(window.stacked_views->currentWidget(), static_cast<QWidget*>(window.pdf_form_view));
        QCOMPARE((*window.pdf_form_view->current_record())["id"].to_string(), p.claim_ids[1]);

        // Scrubbed again from the form page: the same claim, by its name.
        ReportSeen again;
        read_report(script, again);
        window.scrub_button->click();
        QCOMPARE(again.claim, seen.claim);
    }

    void database_page_without_a_claim_asks_for_one() {
        Practice p;
        MainWindow window(p.db, p.settings, QStringLiteral("Tessaly Test"));
        window.show();
        window.show_database_view();
        ModalScript script;
        // No row is selected although the practice has two claims. The answer is queued before the
        // click, and the log then holds the box as "title | text".
        script.click("OK");
        window.scrub_button->click();
        QCOMPARE(script.log(), QStringList({"Scrub Claim | Select a claim in the list (or open one) to scrub it."}));
        QCOMPARE(window.stacked_views->currentWidget(), static_cast<QWidget*>(window.database_view));
    }

    void clicking_a_finding_puts_the_caret_in_its_box() {
        Practice p;
        MainWindow window(p.db, p.settings, QStringLiteral("Tessaly Test"));
        window.resize(1400, 900);
        window.show();
        // Opens the claim straight in the form, so the scrub needs no selection on the Database
        // page.
        window.open_claim(*p.db.get_record(p.claim_ids[1]));
        ModalScript script;
        ReportSeen seen;
        QString clicked_key;
        read_report(script, seen, [&clicked_key](ScrubReportWindow* report) {
            for (QFrame* box : report->findChildren<QFrame*>("finding")) {
                if (!box->findChild<QLabel*>()->text().contains("Box 28")) continue;
                // Connected before the simulated click, because the signal arrives during that
                // click and the key would otherwise be missed.
                QObject::connect(report, &ScrubReportWindow::finding_chosen,
                                 [&clicked_key](const QString& key) { clicked_key = key; });
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
            }
        });
        window.scrub_button->click();
        QCOMPARE(clicked_key, QString("_28_total_charges"));
        // The finding carries a billing key, which live_id turns into the id of the box on the
        // form.
        QWidget* dollars = field_widget(window.pdf_form_view, claim_keys::live_id("_28_total_charges"));
        QVERIFY(dollars);
        // Asks the window for its focus widget instead of calling hasFocus(), which also needs the
        // window to be active and may fail on a test display.
        QCOMPARE(dollars->window()->focusWidget(), dollars);
    }
};

QTEST_MAIN(TestScrubGui)
#include "test_scrub_gui.moc"
