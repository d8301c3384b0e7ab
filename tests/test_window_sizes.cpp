// The main window at the screen sizes billers use: no button covers another,
// the claim line keeps "• modified" however long the name, the form opens at
// Fit Width, and the side panel starts at a quarter and can be narrowed to it.
// Set TESSALY_SCREENSHOT_DIR to a folder to also get pictures of each size.
#include "platform/settings.h"
#include "store/database.h"
#include "widgets/billing_panel.h"
#include "widgets/claim_title_label.h"
#include "widgets/database_view.h"
#include "widgets/main_window.h"
#include "widgets/pdf_form_view.h"
#include "test_support.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>

namespace {

// These names serve both as keys in the claim's data and as keys of the form's field widgets, so
// they must match the form's field names exactly.
const QString BOX_2 = QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial");
const QString BOX_5 = QStringLiteral("page1_0_5_patients_address_no_street");

// Visible buttons outside scrolled lists, in window coordinates.
std::vector<std::pair<QPushButton*, QRect>> window_buttons(QWidget* window) {
    std::vector<std::pair<QPushButton*, QRect>> found;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(window) || button->width() <= 0) continue;
        bool scrolled = false;
        // Checks each ancestor up to the window, since a button usually sits several widgets below
        // its scroll area.
        for (QWidget* up = button->parentWidget(); up && up != window; up = up->parentWidget())
            if (qobject_cast<QAbstractScrollArea*>(up)) scrolled = true;
        if (scrolled) continue;
        found.emplace_back(button, QRect(button->mapTo(window, QPoint(0, 0)), button->size()));
    }
    return found;
}

// Returns the texts of the first overlapping pair, or an empty string when there is none. Two
// buttons without text still give " / ", so a hit is never mistaken for none. Buttons that merely
// sit edge to edge do not intersect.
QString overlaps(QWidget* window) {
    const auto buttons = window_buttons(window);
    for (size_t a = 0; a < buttons.size(); ++a)
        for (size_t b = a + 1; b < buttons.size(); ++b)
            if (buttons[a].second.intersects(buttons[b].second))
                return buttons[a].first->text() + " / " + buttons[b].first->text();
    return QString();
}

}  // namespace

class TestWindowSizes : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the test below once per row; the column name must match the name given to
    // QFETCH.
    void layouts_work_at_each_size_data() {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1280x800") << QSize(1280, 800);
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("1600x1200") << QSize(1600, 1200);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }
    void layouts_work_at_each_size() {
        QFETCH(QSize, screen);
        test_support::IsolatedHome home;
        QTemporaryDir data, settings_dir;
        Database db(data.path());
        Settings settings(settings_dir.path());
        Json patient(JsonObject{{"name", "SMITH-WORTHINGTON, JOHNATHAN ALEXANDER"}, {"pdfPath", "CMS1500_form.pdf"},
                                {"fields", Json(JsonArray())}});
        QVERIFY(db.add_template(patient));
        // Comes after `add_template` because the patient literal has no id and the claim links to
        // the patient through `patient["id"]`. The overlong name puts pressure on the title line,
        // and box 5 is left empty to be typed into later.
        Json claim(JsonObject{{"templateId", patient["id"]},
                              {"name", "SMITH-WORTHINGTON, JOHNATHAN ALEXANDER — follow-up visit"},
                              {"data", Json(JsonObject{{BOX_2, "SMITH-WORTHINGTON, JOHNATHAN A"},
                                                       {"page1_0_24a_1_dates_of_service_from_mm_dd_yy", "   03     02     26"},
                                                       {"page1_0_28_total_charges_dollars", "170"},
                                                       {"page1_0_28_total_charges_cents", "50"}})}});
        QVERIFY(db.add_record(claim));

        // The window as a maximised one gets it: the screen less a title bar and a panel.
        const QSize window_size(screen.width(), screen.height() - 60);
        MainWindow window(db, settings, QStringLiteral("Tessaly"));
        // A window cannot be resized below its minimum size, so a larger minimum would make the
        // checks below run at the wrong size.
        QVERIFY(window.minimumSize().width() <= window_size.width() && window.minimumSize().height() <= window_size.height());
        window.setWindowState(Qt::WindowNoState);
        window.resize(window_size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window system may apply the size a little later, so this retries; the wait after it
        // lets pending layout work finish before anything is measured.
        QTRY_COMPARE(window.size(), window_size);
        QTest::qWait(50);

        // The side panel starts at a quarter of the window.
        const QList<int> sizes = window.splitter->sizes();
        const int total = sizes[0] + sizes[1];
        QVERIFY2(qAbs(sizes[1] - total / 4) <= 2, qPrintable(QString("panel %1 of %2").arg(sizes[1]).arg(total)));
        QVERIFY2(overlaps(&window).isEmpty(), qPrintable(overlaps(&window)));

        window.open_claim(claim);
        QCOMPARE(window.stacked_views->currentWidget(), static_cast<QWidget*>(window.pdf_form_view));
        QCOMPARE(window.pdf_form_view->zoom_fit(), PDFFormView::ZoomFit::Width);
        // Changes a field so that the claim has unsaved input, which is what makes the title add
        // its "modified" mark.
        for (const auto& entry : window.pdf_form_view->field_widgets())
            if (entry.first == BOX_5) qobject_cast<QLineEdit*>(entry.second)->setText("12 Typed Street");
        auto* title = qobject_cast<ClaimTitleLabel*>(window.pdf_form_view->claim_title_label());
        QVERIFY(title);
        // `shown_text` gives the text for a given width. Both its ending and its measured width
        // are checked: the mark must survive the shortening, and the result must really fit the
        // label.
        const QString shown = title->shown_text(title->contentsRect().width());
        QVERIFY2(shown.endsWith(QStringLiteral("\u2022 modified")), qPrintable(shown));
        QVERIFY2(QFontMetrics(title->font()).horizontalAdvance(shown) <= title->contentsRect().width(), qPrintable(shown));
        QVERIFY2(overlaps(&window).isEmpty(), qPrintable(overlaps(&window)));
        save_picture(window, screen, "form");

        window.resize(window_size);
        window.show_database_view();
        // Toggles only when no section is open, so one that is already open is left alone.
        if (!window.database_view->open_section()) window.database_view->_toggle_template(patient["id"].to_string());
        QVERIFY(window.database_view->open_section());
        QTest::qWait(50);
        QVERIFY2(overlaps(&window).isEmpty(), qPrintable(overlaps(&window)));
        save_picture(window, screen, "database");

        // The panel narrows below a quarter, and a width the biller chose stays when the window is resized.
        const int chosen = total / 5;
        window.splitter->setSizes({total - chosen, chosen});
        // `setSizes` does not emit `splitterMoved`, which Qt sends when the handle is dragged, so
        // the signal is emitted by hand to stand for the biller's drag.
        emit window.splitter->splitterMoved(total - chosen, 1);
        QVERIFY(qAbs(window.splitter->sizes()[1] - chosen) <= 2);
        // At 1240 wide, going back to a quarter would give about 310, far outside the 2 pixels
        // allowed around 256.
        window.resize(window_size - QSize(40, 0));
        QTest::qWait(50);
        QVERIFY2(qAbs(window.splitter->sizes()[1] - chosen) <= 2, qPrintable(QString::number(window.splitter->sizes()[1])));

        // Clears the draft and the modified state left by the typed address while the window still
        // exists, before it is destroyed at the end of the row.
        window.pdf_form_view->discard_draft();
        window.pdf_form_view->mark_saved_state();
    }

private:
    // Does nothing unless the variable is set, so normal runs skip the extra wait for painting.
    // Files are named after the screen size, not the smaller window, such as form_1280x800.png.
    // The folder must already exist, as saving does not create it.
    void save_picture(QWidget& window, const QSize& screen, const char* page) {
        const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QTest::qWait(300);
        window.grab().save(QDir(folder).filePath(QStringLiteral("%1_%2x%3.png").arg(page).arg(screen.width()).arg(screen.height())));
    }
};

QTEST_MAIN(TestWindowSizes)
#include "test_window_sizes.moc"
