/*
 * Drives the print dialog without a printer, a desktop or a user. Most tests build a small form
 * scene, hand its widgets to the dialog as a PrintTemplate and then look at the values, places,
 * preview or PDF that come out. One test goes the whole way from the form editor's own Print.
 * Message boxes and file dialogs block their caller, so each test sets up a ModalScript with the
 * answers before the call that opens them. Offsets and the last PDF folder pass between dialogs
 * through Settings, which some tests read again from disk.
 */
#include "store/database.h"
#include "form/pdf_document.h"
#include "print/print_layout.h"
#include "platform/settings.h"
#include "widgets/pdf_form_view.h"
#include "widgets/print_dialog.h"
#include "claim_fixture.h"
#include "test_support.h"

#include <QtTest>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsView>
#include <QLabel>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace {

// The save-file dialog and the desktop's opener replaced by answers the test sets.
class ScriptedPrintDialog : public PrintDialog {
public:
    using PrintDialog::PrintDialog;
    // Left empty, it stands for a cancelled file dialog, and saving then does nothing.
    QString answer_path;
    // Set even when the answer is a cancel, so a test can check the proposed path without writing
    // a PDF.
    QString proposed;
    // Set to false, it plays a desktop with no program to show the PDF.
    bool open_result = true;
    QStringList opened;

protected:
    QString choose_pdf_path(const QString& proposed_name) override {
        proposed = proposed_name;
        return answer_path;
    }
    // Records the path before answering, so an empty list proves that nothing was to be opened.
    bool open_with_default_application(const QString& filepath) override {
        opened << filepath;
        return open_result;
    }
};

// A small stand-in for the form scene: a page rectangle and two field widgets.
struct FormScene {
    // The scene uses 2.5 units to the point: 1530 x 1980 units are 612 x 792 points, a US Letter
    // page.
    QGraphicsScene scene{0, 0, 1530, 1980};
    QLineEdit* name = new QLineEdit(QStringLiteral("DOE, JANE"));
    QPushButton* sex_m = new QPushButton;
    // This edit is not added to the scene, so it has no place there and no owner; the destructor
    // has to delete it.
    QLineEdit* loose = new QLineEdit(QStringLiteral("NOT EMBEDDED"));
    std::map<QWidget*, QRectF> rects;
    FormScene() {
        scene.addRect(0, 0, 1530, 1980, QPen(Qt::lightGray), QBrush(Qt::white));
        name->setGeometry(0, 0, 497, 35);
        name->setFrame(false);
        // The proxy takes ownership of the widget and the scene owns the proxy, so name and sex_m
        // are deleted with the scene and must not be deleted by hand.
        QGraphicsProxyWidget* proxy = scene.addWidget(name);
        proxy->setPos(55, 320);
        rects[name] = QRectF(55, 320, 497, 35);
        sex_m->setCheckable(true);
        sex_m->setChecked(true);
        sex_m->setGeometry(0, 0, 25, 25);
        scene.addWidget(sex_m)->setPos(780, 327.5);
        rects[sex_m] = QRectF(780, 327.5, 25, 25);
    }
    ~FormScene() { delete loose; }
    // The template points at this scene and its widgets, and its scene_rect function captures
    // this. The FormScene must outlive the template and any dialog built from it, which is why the
    // tests declare the form first.
    PrintTemplate print_template() {
        PrintTemplate t;
        t._field_widgets = {{"page1_0_2_patient_s_name_last_first_middle_initial", name},
                            {"page1_0_3_patients_sex_m", sex_m},
                            {"page1_0_5_patients_city", loose}};
        t._scene = &scene;
        // A widget that is not in rects gets a null rectangle. That is how the loose edit is
        // reported as having no place in the scene.
        t.scene_rect = [this](QWidget* w) { return rects.count(w) ? rects[w] : QRectF(); };
        return t;
    }
};

}  // namespace

class TestPrintDialog : public QObject {
    Q_OBJECT
    test_support::IsolatedHome home_;
    // Shared by the slots that store settings, so what one of them saves is still there for the
    // slots after it.
    QTemporaryDir settings_dir_;

private slots:
    void opens_with_layout_and_claim_name() {
        FormScene form;
        Settings settings(settings_dir_.path());
        PrintDialog unnamed(nullptr, {}, form.print_template(), QString(), &settings);
        QCOMPARE(unnamed.windowTitle(), QString("Print / Save CMS-1500"));
        QCOMPARE(unnamed.name_edit->text(), QString("CMS1500_Claim"));
        QCOMPARE(unnamed.printer_combo->count(), 0);  // no print system reachable in this test
        for (QSpinBox* spin : {unnamed.offset_x_spin, unnamed.offset_y_spin}) {
            QCOMPARE(spin->minimum(), -300);
            QCOMPARE(spin->maximum(), 300);
            QCOMPARE(spin->suffix(), QString(" pts"));
            // One step past each limit: the box holds 301 at 300 and -999 at -300 instead of
            // refusing the value or keeping the old one.
            spin->setValue(301);
            QCOMPARE(spin->value(), 300);
            spin->setValue(-999);
            QCOMPARE(spin->value(), -300);
        }
        PrintDialog named(nullptr, {}, form.print_template(), "Doe Jane - Visit 2", &settings);
        QCOMPARE(named.name_edit->text(), QString("Doe Jane - Visit 2"));
    }

    void values_and_lookup_come_from_the_widgets() {
        FormScene form;
        // The extra blanks must come through unchanged: the dialog reads the text as typed and
        // does not tidy it.
        form.name->setText("  DOE,   JANE  ");
        // The form data holds a value as well, and it must not appear among the print values,
        // since widgets take its place once they are handed over.
        PrintDialog dialog(nullptr, {{"other", "FROM FORM DATA"}}, form.print_template(), QString());
        PrintValues expected{{"page1_0_2_patient_s_name_last_first_middle_initial", "  DOE,   JANE  "},
                             {"page1_0_3_patients_sex_m", "X"},
                             {"page1_0_5_patients_city", "NOT EMBEDDED"}};
        QCOMPARE(dialog.print_values(), expected);
        const PrintLookup& lookup = dialog.print_lookup();
        // Scene units become points by dividing by 2.5: 55 / 2.5 is 22 and 320 / 2.5 is 128.
        QCOMPARE(lookup.at("page1_0_2_patient_s_name_last_first_middle_initial").x, 22.0);
        QCOMPARE(lookup.at("page1_0_2_patient_s_name_last_first_middle_initial").y, 128.0);
        QCOMPARE(lookup.at("page1_0_3_patients_sex_m").type, QString("checkbox"));
        // A widget without an embedding takes its place from the fallback map.
        QCOMPARE(lookup.at("page1_0_5_patients_city").y, 176.0);

        // A button that cannot be checked reads as an empty string, not as X. Index 1 is sex_m
        // because the values keep the order of _field_widgets.
        form.sex_m->setCheckable(false);
        QCOMPARE(PrintDialog::_read_widgets(form.print_template())[1].second, QString());
    }

    void form_data_is_printed_when_no_widgets_are_handed_over() {
        PrintTemplate none;
        // The boolean true stands for a ticked box and must print as X, just as a checked button
        // does.
        PrintDialog dialog(nullptr, {{"page1_0_1a_insureds_id", "XYZ"}, {"page1_0_1_medicare", true}}, none, QString());
        PrintValues expected{{"page1_0_1a_insureds_id", "XYZ"}, {"page1_0_1_medicare", "X"}};
        QCOMPARE(dialog.print_values(), expected);
        // Without widgets the values are placed by the fallback map.
        QCOMPARE(dialog.print_lookup().size(), size_t(2));
        QCOMPARE(dialog.print_lookup().at("page1_0_1a_insureds_id").x, 374.0);
    }

    void printing_without_a_printer_warns_and_stays_open() {
        FormScene form;
        ScriptedPrintDialog dialog(nullptr, {}, form.print_template(), QString());
        dialog.show();
        // An offset typed before the failure, to show below that the failed print does not reset
        // it.
        dialog.offset_x_spin->setValue(12);
        test_support::ModalScript script;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The icon has to be read before OK is clicked, because the box is gone once it closes.
        script.then([&icon](QWidget* modal) {
            icon = qobject_cast<QMessageBox*>(modal)->icon();
            test_support::ModalScript::click_button(modal, "OK");
        });
        dialog._do_print_text();
        QCOMPARE(script.log(), QStringList({"Error | Could not start print job."}));
        QCOMPARE(icon, QMessageBox::Warning);
        QVERIFY(dialog.isVisible());
        // The result is still 0 and the dialog still visible, so the user can try again or save a
        // PDF instead.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.offset_x_spin->value(), 12);
    }

    void saved_offsets_are_stored_and_reopened() {
        FormScene form;
        {
            // The inner block ends the first dialog and its Settings before the file is read
            // again, so the values checked afterwards come from disk and not from memory.
            Settings settings(settings_dir_.path());
            PrintDialog dialog(nullptr, {}, form.print_template(), QString(), &settings);
            dialog.offset_x_spin->setValue(-7);
            dialog.offset_y_spin->setValue(15);
            // The status label starts hidden, appears with the save and hides again as soon as an
            // offset changes, so it does not vouch for a value that was not saved.
            QVERIFY(dialog.settings_status_label->isHidden());
            dialog.findChild<QPushButton*>("saveSettingsButton")->click();
            QCOMPARE(dialog.offset_x_spin->value(), -7);
            // The user sees that the offsets were kept, until they change again.
            QVERIFY(!dialog.settings_status_label->isHidden());
            QCOMPARE(dialog.settings_status_label->text(), QString("✓ Offsets saved: X -7 pts, Y 15 pts"));
            dialog.offset_y_spin->setValue(16);
            QVERIFY(dialog.settings_status_label->isHidden());
            dialog.offset_y_spin->setValue(15);
        }
        Settings reread(settings_dir_.path());
        QCOMPARE(reread.get("print", "offset_x").to_int(), qint64(-7));
        QCOMPARE(reread.get("print", "offset_y").to_int(), qint64(15));
        PrintDialog reopened(nullptr, {}, form.print_template(), QString(), &reread);
        QCOMPARE(reopened.offset_x_spin->value(), -7);
        QCOMPARE(reopened.offset_y_spin->value(), 15);

        // A failed write is said, not shown as saved.
        {
            QTemporaryDir parent;
            const QString folder = QDir(parent.path()).filePath("settings");
            QVERIFY(QDir().mkpath(folder));
            // Settings is opened while the folder still exists and the folder is then replaced by
            // a file, so opening succeeds and the later write is what fails.
            Settings broken(folder);
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(test_support::write_file(folder, "in the way"));  // a file where the folder was
            PrintDialog dialog(nullptr, {}, form.print_template(), QString(), &broken);
            dialog.offset_x_spin->setValue(4);
            test_support::ModalScript script;
            // The answer is queued before the click, since the click does not return until the
            // error box has been closed.
            script.click("OK");
            dialog.findChild<QPushButton*>("saveSettingsButton")->click();
            QCOMPARE(script.log().size(), 1);
            QVERIFY2(script.log()[0].startsWith("Error | Could not save settings:\n"), qPrintable(script.log()[0]));
            QVERIFY(dialog.settings_status_label->isHidden());
            // The refused value is not left in memory for a later save (at exit) to write.
            QCOMPARE(broken.get("print", "offset_x", Json(0)).to_int(), qint64(0));
        }

        // With no settings store the button cannot pretend to save.
        PrintDialog storeless(nullptr, {}, form.print_template(), QString());
        QVERIFY(!storeless.findChild<QPushButton*>("saveSettingsButton")->isEnabled());

        // Out-of-range or malformed stored values open within the limits.
        reread.set("print", "offset_x", Json(999));
        reread.set("print", "offset_y", Json("left"));
        // 999 is held to the limit of 300, while the text "left" is no number and gives 0.
        PrintOffsets offsets = stored_print_offsets(reread);
        QCOMPARE(offsets.x, 300);
        QCOMPARE(offsets.y, 0);
    }

    void preview_follows_the_offsets() {
        FormScene form;
        PrintDialog dialog(nullptr, {}, form.print_template(), QString());
        // The leftmost dark pixel in the rows of points 100 to 160 (box 2).
        auto ink_left = [](const QImage& image) {
            // The page is 612 points wide, so width / 612 is the number of pixels to a point. An
            // image 918 pixels wide has a zoom of 1.5 and is searched in rows 150 to 239.
            double zoom = image.width() / 612.0;
            for (int x = 0; x < image.width(); ++x)
                for (int y = int(100 * zoom); y < int(160 * zoom); ++y)
                    if (qGray(image.pixel(x, y)) < 160) return x;
            // No ink at all gives -1, a column outside the image.
            return -1;
        };
        // Pictures for a person to look at, written when the variable names a folder. Nothing in
        // this block is checked, so a normal run skips it.
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) {
            PdfDocument form_pdf;
            PrintTemplate with_form = form.print_template();
            if (form_pdf.open(qEnvironmentVariable("TESSALY_TEST_SOURCE") + "/assets/CMS1500_form.pdf"))
                with_form.form_page = form_pdf.render_page(0, 2.5f);
            PrintDialog shown(nullptr, {}, with_form, "Doe Jane - Visit 2");
            shown.offset_x_spin->setValue(4);
            shown.show();
            shown.grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/print_dialog.png");
        }
        // The whole page is shown, at the size the preview area allows.
        QImage before = dialog.preview_image();
        double zoom = before.width() / 612.0;
        QVERIFY2(zoom >= 0.5 && zoom <= 2.0, qPrintable(QString::number(zoom)));
        // The height must follow from the same zoom as the width, within two pixels of rounding;
        // otherwise the page would look stretched or cut.
        QVERIFY2(qAbs(before.height() - 792 * zoom) <= 2, qPrintable(QString::number(before.height())));
        const QSize area = dialog.preview_label->contentsRect().size();
        QVERIFY(before.width() <= area.width() + 1 && before.height() <= area.height() + 1);
        // Together with the line before: the image fits inside the area and fills it in at least
        // one direction, so it is as large as the shape of the page allows.
        QVERIFY(before.width() >= area.width() - 1 || before.height() >= area.height() - 1);
        // The name (x 22 points) moves 10 points right with the offset.
        int left = ink_left(before);
        // The name's place is 22 points and its first ink is expected about one point further in,
        // at 23. At a zoom of 1.5 that is column 34 or so.
        QVERIFY2(qAbs(left - 23 * zoom) <= 2, qPrintable(QString("%1 at zoom %2").arg(left).arg(zoom)));
        dialog.offset_x_spin->setValue(10);
        // The offset is in points, so the picture must move by 10 times the zoom: at 1.5 the ink
        // goes 15 pixels to the right.
        QVERIFY2(qAbs(ink_left(dialog.preview_image()) - (left + 10 * zoom)) <= 1.5,
                 qPrintable(QString::number(ink_left(dialog.preview_image()))));
        // A larger dialog gives a larger picture of the page.
        dialog.show();
        // The dialog is shown and the events are processed because the layout gives the preview
        // its new size while events run, not inside resize().
        dialog.resize(dialog.width() + 200, dialog.height() + 300);
        QCoreApplication::processEvents();
        QVERIFY2(dialog.preview_image().width() > before.width(),
                 qPrintable(QString::number(dialog.preview_image().width())));
    }

    void proposed_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("plain") << "Doe Jane - Visit 2" << "Doe Jane - Visit 2.pdf";
        // The ending is replaced and not added to, so the name does not become "Claim 7.PDF.pdf".
        QTest::newRow("upper-case ending replaced") << "Claim 7.PDF" << "Claim 7.pdf";
        QTest::newRow("mixed-case ending") << "Claim 7.Pdf" << "Claim 7.pdf";
        QTest::newRow("empty") << "" << "CMS1500_Claim.pdf";
        QTest::newRow("blanks only") << "   " << "CMS1500_Claim.pdf";
        QTest::newRow("trimmed") << "  Visit  " << "Visit.pdf";
        // Once the ending is taken off nothing is left, so the default name steps in as it does
        // for an empty field.
        QTest::newRow("only the ending") << ".pdf" << "CMS1500_Claim.pdf";
        // Each slash and colon becomes an underscore and the blank stays, so a date in a claim
        // name cannot turn into folders.
        QTest::newRow("no path parts") << "Doe/Jane: 3/24" << "Doe_Jane_ 3_24.pdf";
    }
    void proposed_names() {
        QFETCH(QString, name);
        QFETCH(QString, proposed);
        QCOMPARE(proposed_pdf_name(name), proposed);
    }

    // The save-file dialog itself: title, proposed name, filter, and a PDF ending for a bare name.
    void save_file_dialog_gives_a_pdf_path() {
        // The using declaration makes the protected choose_pdf_path callable from the test, so the
        // real file dialog runs here and not the scripted answer.
        struct Chooser : PrintDialog {
            using PrintDialog::PrintDialog;
            using PrintDialog::choose_pdf_path;
        };
        FormScene form;
        Chooser dialog(nullptr, {}, form.print_template(), QString());
        const QString folder = home_.home.path();
        QString title, proposed, filter;
        // Builds the handler for one opening of the dialog. typed and accept are captured by value
        // because these parameters are gone when the handler runs; title, filter and proposed are
        // captured by reference and hold what the latest dialog showed.
        auto answer = [&](const QString& typed, bool accept) {
            return [&, typed, accept](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                QVERIFY(files);
                title = files->windowTitle();
                filter = files->nameFilters().join(";");
                QLineEdit* name = files->findChild<QLineEdit*>("fileNameEdit");
                QVERIFY(name);
                // Read before the typed text replaces it, or the test would see its own input as
                // the proposal.
                proposed = name->text();
                files->setDirectory(folder);
                name->setText(typed);
                if (accept) QTest::keyClick(name, Qt::Key_Return);
                else files->reject();
            };
        };
        test_support::ModalScript script;
        // One answer for each of the three calls below, used in this order.
        script.then(answer("claim seven", true)).then(answer("other.PDF", true)).then(answer("ignored", false));
        QCOMPARE(dialog.choose_pdf_path("Claim 7.pdf"), QDir(folder).filePath("claim seven.pdf"));
        QCOMPARE(title, QString("Save PDF"));
        QCOMPARE(proposed, QString("Claim 7.pdf"));
        QCOMPARE(filter, QString("PDF Files (*.pdf)"));
        // An ending already typed in capitals counts as a PDF ending and is kept as typed, while
        // the bare name before it got .pdf added.
        QCOMPARE(dialog.choose_pdf_path("Claim 7.pdf"), QDir(folder).filePath("other.PDF"));
        // A rejected dialog gives an empty string, the same sign of a cancel that answer_path uses
        // above.
        QCOMPARE(dialog.choose_pdf_path("Claim 7.pdf"), QString());
    }

    void save_as_pdf_cancel_and_failures() {
        FormScene form;
        ScriptedPrintDialog dialog(nullptr, {}, form.print_template(), QString());
        dialog.show();
        dialog.name_edit->setText("Claim 7.PDF");
        dialog._do_save_pdf();  // cancelled: nothing happens
        // Without a folder used before, the dialog starts in the home folder (no Documents folder here).
        QCOMPARE(dialog.proposed, QDir(QDir::homePath()).filePath("Claim 7.pdf"));
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.opened.isEmpty());

        PrintTemplate no_scene = form.print_template();
        // The widgets are still handed over, so the values could be read, but without a scene
        // there is no page to draw the PDF from.
        no_scene._scene = nullptr;
        ScriptedPrintDialog sceneless(nullptr, {}, no_scene, QString());
        sceneless.show();
        sceneless.answer_path = QDir(home_.home.path()).filePath("x.pdf");
        test_support::ModalScript script;
        script.click("OK");
        sceneless._do_save_pdf();
        QCOMPARE(script.log(), QStringList({"Error | Could not save PDF:\nScene not available.\nMake sure template['_scene'] is passed to PrintDialog."}));
        QVERIFY(sceneless.isVisible());

        ScriptedPrintDialog unwritable(nullptr, {}, form.print_template(), QString());
        unwritable.show();
        // None of these folders exist, so the write itself fails after a path has been chosen. The
        // dialog must stay open so that another place can be tried.
        unwritable.answer_path = QDir(home_.home.path()).filePath("no/such/folder/x.pdf");
        test_support::ModalScript second;
        second.click("OK");
        unwritable._do_save_pdf();
        QCOMPARE(second.log().size(), 1);
        QVERIFY2(second.log()[0].startsWith("Error | Could not save PDF:\n"), qPrintable(second.log()[0]));
        QVERIFY(unwritable.isVisible());
    }

    // The form editor's Print: its widgets, their scene places, the scene and the claim name reach the dialog.
    void form_editor_opens_the_dialog_with_its_widgets() {
        QTemporaryDir data_dir, config_dir;
        Database db(data_dir.path());
        Settings settings(config_dir.path());
        // Two different values, one of them negative, so that swapped axes or a lost sign would
        // show in the dialog.
        store_print_offsets(settings, PrintOffsets{3, -2});
        PDFFormView view(db, settings);
        Json patient = parse_json(R"({"id": "template_0000000000aa", "name": "DOE, JANE A", "pdfPath": "CMS1500_form.pdf", "fields": []})").value;
        JsonObject c;
        c.set("id", "record_0000000000bb");
        c.set("name", "DOE, JANE A - Visit 1");
        c.set("templateId", "template_0000000000aa");
        c.set("data", Json(claim_fixture::filled_claim()));
        view.load_form(patient, Json(c));
        // Guards the size comparisons further down, which would also hold for an empty form.
        QVERIFY(view.field_widgets().size() > 200);

        QString claim_name;
        int offset_x = 0, offset_y = 0;
        PrintLookup lookup;
        PrintValues values;
        QImage preview;
        bool saved_pdf = false;
        test_support::ModalScript script;
        // The dialog lives while this handler runs, so everything to be checked is copied out here
        // and compared after the Print call returns. A failed QVERIFY in the handler leaves the
        // handler and not the test function.
        script.then([&](QWidget* modal) {
            auto* dialog = qobject_cast<PrintDialog*>(modal);
            QVERIFY(dialog);
            claim_name = dialog->name_edit->text();
            offset_x = dialog->offset_x_spin->value();
            offset_y = dialog->offset_y_spin->value();
            lookup = dialog->print_lookup();
            values = dialog->print_values();
            preview = dialog->preview_image();
            if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) {
                dialog->grab().save(qEnvironmentVariable("TESSALY_SHOTS") + "/print_dialog_from_form.png");
                PdfDocument form_pdf;
                if (form_pdf.open(db.get_pdf_path("CMS1500_form.pdf")))
                    overlay_text_layer(compose_text_layer(values, lookup, 0, 0).image, form_pdf.render_page(0, 4))
                        .save(qEnvironmentVariable("TESSALY_SHOTS") + "/overlay_from_form.png");
            }
            QString error;
            // The PDF is drawn while the dialog is open and the file dialog is passed by. The
            // reject afterwards ends the modal loop, so _show_print_dialog can return.
            saved_pdf = dialog->_render_scene_to_pdf(QDir(data_dir.path()).filePath("form.pdf"), &error);
            dialog->reject();
        });
        view._show_print_dialog();
        QCOMPARE(script.log(), QStringList({"Print / Save CMS-1500"}));
        QCOMPARE(claim_name, QString("DOE, JANE A - Visit 1"));
        QCOMPARE(offset_x, 3);
        QCOMPARE(offset_y, -2);
        // Every widget of the form must have both a value and a place, empty boxes included.
        QCOMPARE(values.size(), view.field_widgets().size());
        QCOMPARE(lookup.size(), view.field_widgets().size());
        const QString name_id = "page1_0_2_patient_s_name_last_first_middle_initial";
        QWidget* name_widget = nullptr;
        for (const auto& [id, w] : view.field_widgets())
            if (id == name_id) name_widget = w;
        QRectF scene_rect = view.widget_scene_rect(name_widget);
        // The place in the dialog must be the widget's own scene rectangle brought to points, so a
        // widget moved in the form also moves on paper.
        QCOMPARE(lookup.at(name_id).x, scene_rect.x() / 2.5);
        QCOMPARE(lookup.at(name_id).y, scene_rect.y() / 2.5);
        QCOMPARE(lookup.at("page1_0_3_patients_sex_f").type, QString("checkbox"));
        QVERIFY(std::find(values.begin(), values.end(), std::make_pair(name_id, QString("DOE, JANE A"))) != values.end());
        QVERIFY(std::find(values.begin(), values.end(), std::make_pair(QString("page1_0_3_patients_sex_f"), QString("X"))) != values.end());
        QVERIFY(!preview.isNull());

        // Save as PDF of the editor's scene: the form page with the values in their boxes.
        QVERIFY(saved_pdf);
        PdfDocument pdf;
        QVERIFY(pdf.open(QDir(data_dir.path()).filePath("form.pdf")));
        QSizeF size = pdf.page_size(0);
        QVERIFY(qAbs(size.width() - 612) < 1 && qAbs(size.height() - 792) < 1);
        QImage page = pdf.render_page(0, 2);
        if (qEnvironmentVariableIsSet("TESSALY_SHOTS")) page.save(qEnvironmentVariable("TESSALY_SHOTS") + "/saved_form.png");
        // Counts dark pixels in a rectangle given in points. The page is drawn at two pixels to
        // the point, so the box 2 rectangle covers columns 44 to 441 and rows 260 to 283.
        auto dark_pixels = [&page](QRectF points) {
            int dark = 0;
            for (int y = int(points.top() * 2); y < int(points.bottom() * 2); ++y)
                for (int x = int(points.left() * 2); x < int(points.right() * 2); ++x)
                    if (qGray(page.pixel(x, y)) < 90) ++dark;
            return dark;
        };
        QVERIFY(dark_pixels(QRectF(22, 130, 199, 12)) > 40);   // box 2: the patient's name
        QVERIFY(dark_pixels(QRectF(377, 742, 71, 12)) > 40);   // box 33a: the billing NPI
        // Box 9 is the control: with no value there the count must be exactly 0, which shows that
        // the ink counted in the other two boxes is not part of the form itself.
        QCOMPARE(dark_pixels(QRectF(22, 224, 198, 14)), 0);    // box 9: empty
        // The widgets' values are kept as text, not as a picture.
        QVERIFY(pdf.page_text(0).contains("1093817462"));
    }

    // A PDF that cannot be written whole leaves the file that was there, says why and opens nothing.
    void save_as_pdf_on_a_full_disk_keeps_the_old_file() {
        FormScene form;
        QString path = QDir(home_.home.path()).filePath("kept.pdf");
        // The old content need not be a PDF; 2000 equal bytes are enough to see whether the file
        // was cut short or replaced.
        QByteArray old_pdf(2000, 'p');
        QVERIFY(test_support::write_file(path, old_pdf));
        ScriptedPrintDialog dialog(nullptr, {}, form.print_template(), "Doe Jane");
        dialog.show();
        dialog.answer_path = path;
        test_support::ModalScript script;
        script.click("OK");
        {
            // The disk counts as full just inside this block, so the checks after it read the
            // folder under normal conditions.
            test_support::FullDisk full;
            dialog._do_save_pdf();
        }
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].startsWith("Error | Could not save PDF:\n" + path + " could not be written: "),
                 qPrintable(script.log()[0]));
        QCOMPARE(test_support::read_file(path), old_pdf);
        QVERIFY(dialog.opened.isEmpty());
        QVERIFY(dialog.isVisible());
        // The listing must hold the old file and nothing else, so a half-written file under
        // another name would fail the test as well.
        QCOMPARE(QDir(home_.home.path()).entryList(QDir::Files), QStringList({"kept.pdf"}));  // no temporary left
    }

    // The PDF folder kept under its older key is where the next PDF starts; a saved PDF keeps its folder.
    void save_as_pdf_starts_in_the_folder_last_used() {
        FormScene form;
        QString older = QDir(home_.home.path()).filePath("older pdfs");
        QString newer = QDir(home_.home.path()).filePath("newer pdfs");
        QVERIFY(QDir().mkpath(older) && QDir().mkpath(newer));
        Settings settings(settings_dir_.path());
        // The folder is stored under the older key alone, and the first dialog must still start
        // there. The save then writes "folders", "pdf".
        settings.set("print", "last_pdf_folder", older);
        ScriptedPrintDialog dialog(nullptr, {}, form.print_template(), "Doe Jane", &settings);
        dialog.answer_path = QDir(newer).filePath("a.pdf");
        dialog._do_save_pdf();
        QCOMPARE(dialog.proposed, QDir(older).filePath("Doe Jane.pdf"));
        // A second Settings on the same folder reads the file again, which shows that the new
        // folder was written at the save and not just kept in memory.
        QCOMPARE(Settings(settings_dir_.path()).get("folders", "pdf").to_string(), newer);
        ScriptedPrintDialog next(nullptr, {}, form.print_template(), "Doe Jane", &settings);
        // next has no answer_path, so this save is cancelled. The proposed path is recorded all
        // the same and now starts in the newer folder, although the older key was set too.
        next._do_save_pdf();
        QCOMPARE(next.proposed, QDir(newer).filePath("Doe Jane.pdf"));
    }

    void save_as_pdf_writes_the_live_scene_and_opens_it() {
        FormScene form;
        ScriptedPrintDialog dialog(nullptr, {}, form.print_template(), "Doe Jane");
        dialog.show();
        // The text changes after the dialog was built, so a PDF made from values read at the start
        // would miss it.
        form.name->setText("DOE, JANE EDITED WITH A LONG TAIL");  // the PDF shows the scene as it is now
        QString path = QDir(home_.home.path()).filePath("Doe Jane.pdf");
        dialog.answer_path = path;
        // Too long for box 2 (28 characters): the same question as before printing; Cancel saves nothing.
        {
            test_support::ModalScript cancel;
            // Cancel at the length question must stop the save before anything is written or
            // opened, which the two checks at the end of this block confirm.
            cancel.click("Cancel");
            dialog._do_save_pdf();
            QCOMPARE(cancel.log().size(), 1);
            QVERIFY2(cancel.log()[0].startsWith("Values Too Long for Their Boxes | This value is too long for its box"),
                     qPrintable(cancel.log()[0]));
            QVERIFY(cancel.log()[0].contains("Box 2. Patient's Name:\n    full value:  DOE, JANE EDITED WITH A LONG TAIL\n"
                                             "    prints:  DOE, JANE EDITED WITH A LONG"));
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(dialog.opened.isEmpty());
        }
        test_support::ModalScript shorten;
        shorten.click("Save Shortened");
        // The same dialog saves again after the cancel, which shows that the refusal left it
        // usable.
        dialog._do_save_pdf();
        QCOMPARE(shorten.log().size(), 1);
        QCOMPARE(dialog.proposed, QDir(QDir::homePath()).filePath("Doe Jane.pdf"));
        QCOMPARE(dialog.opened, QStringList({path}));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        PdfDocument pdf;
        QVERIFY2(pdf.open(path), qPrintable(pdf.error()));
        // One form gives one page; a cut value must not run over onto a second.
        QCOMPARE(pdf.page_count(), 1);
        QSizeF size = pdf.page_size(0);
        QVERIFY(qAbs(size.width() - 612) < 1 && qAbs(size.height() - 792) < 1);
        // The name prints as it would on paper: cut at its box (frameless edit: ink is text).
        QImage page = pdf.render_page(0, 1);
        int rightmost = -1;
        for (int y = 129; y < 142; ++y)
            for (int x = 22; x < 220; ++x)
                if (qGray(page.pixel(x, y)) < 128) rightmost = qMax(rightmost, x);
        // The search stays inside the box, so this shows that the name fills a good part of it.
        // The cut itself is proved by the text checks that follow.
        QVERIFY2(rightmost > 100, qPrintable(QString::number(rightmost)));
        QVERIFY(pdf.page_text(0).contains("DOE, JANE EDITED WITH A LONG"));
        // The 28 characters end at LONG, so TAIL must be gone from the text of the PDF too and not
        // just hidden from view.
        QVERIFY(!pdf.page_text(0).contains("TAIL"));
        QCOMPARE(form.name->text(), QString("DOE, JANE EDITED WITH A LONG TAIL"));  // the claim keeps its value

        // Back to a name that fits, so the length question does not come up and the single OK
        // below meets the saved message.
        form.name->setText("DOE, JANE");
        ScriptedPrintDialog no_viewer(nullptr, {}, form.print_template(), "Doe Jane");
        no_viewer.show();
        no_viewer.answer_path = QDir(home_.home.path()).filePath("second.pdf");
        no_viewer.open_result = false;
        test_support::ModalScript script;
        script.click("OK");
        no_viewer._do_save_pdf();
        QCOMPARE(script.log().size(), 1);
        // Saved without a viewer to show it: information with the place, never an error.
        QCOMPARE(script.log()[0], "PDF Saved | Saved to " + QDir::toNativeSeparators(no_viewer.answer_path));
        // The PDF exists, so the dialog closes as accepted even though nothing could show it.
        QCOMPARE(no_viewer.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(no_viewer.answer_path).size() > 0);
    }
};

// Written out in place of QTEST_MAIN because the printer variable has to be set before the
// application exists and anything can ask for printers.
int main(int argc, char** argv) {
    // No print system: the printer list is empty, whatever the machine has.
    qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
    QApplication app(argc, argv);
    TestPrintDialog test;
    // qExec returns the number of failed tests, so the process ends with 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_dialog.moc"
