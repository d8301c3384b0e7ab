// The colour picker: palette swatches, the custom box, "Pick...", and the button that opens it.
#include "test_support.h"
#include "widgets/color_picker.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using test_support::ModalScript;

namespace {
// Returns the first match, or nullptr when no swatch has that colour. Callers pass the result
// straight to mouseClick, so the colour asked for must be one the palette holds.
ColorButton* swatch(QWidget* picker, const QString& color) {
    for (ColorButton* button : picker->findChildren<ColorButton*>())
        if (button->color() == color) return button;
    return nullptr;
}
}  // namespace

// Qt Test runs each private slot as a separate test. The slots build their own widgets and share
// no fields, so they can run alone or in another order.
class TestColorPicker : public QObject {
    Q_OBJECT
private slots:
    void palette_has_six_theme_rows_and_ten_standard_colours() {
        QCOMPARE(theme_color_rows().size(), size_t(6));
        for (const QStringList& row : theme_color_rows()) QCOMPARE(row.size(), 10);
        QCOMPARE(theme_color_rows()[0][4], QString("#4472C4"));
        QCOMPARE(theme_color_rows()[5][9], QString("#375623"));
        QCOMPARE(standard_colors().size(), 10);
        QCOMPARE(standard_colors().first(), QString("#C00000"));
        ColorPickerDialog picker;
        // Six theme rows of 10 plus 10 standard colours make 6 * 10 + 10 = 70. Any other
        // ColorButton placed in the dialog would break this count.
        QCOMPARE(picker.findChildren<ColorButton*>().size(), 70);
        QCOMPARE(picker.windowTitle(), QString("Select Color"));
    }

    // Writes a picture of the picker when TESSALY_SCREENSHOT_DIR names a folder.
    void screenshot_of_the_picker() {
        const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
        // QSKIP leaves the function here, so an ordinary run writes no picture and is reported as
        // skipped, not failed.
        if (folder.isEmpty()) QSKIP("set TESSALY_SCREENSHOT_DIR to write pictures");
        ColorPickerDialog picker("#4472C4");
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // save() returns false when the folder does not exist, because it does not create one, and
        // the test then fails.
        QVERIFY(picker.grab().save(QDir(folder).filePath(QStringLiteral("color_picker.png"))));
    }

    void swatch_reports_its_colour() {
        ColorButton button("#ED7D31");
        QCOMPARE(button.size(), QSize(20, 20));
        QCOMPARE(button.toolTip(), QString("#ED7D31"));
        // A spy records only what is emitted after it is built, so it has to exist before the
        // click.
        QSignalSpy spy(&button, &ColorButton::clicked_color);
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("#ED7D31"));
    }

    void ok_at_once_returns_the_current_colour() {
        ColorPickerDialog picker("#123456");
        ModalScript script;
        // The click is queued before exec(), which blocks until the dialog closes; a line placed
        // after exec() would come too late to press OK.
        script.click("OK");
        QCOMPARE(picker.exec(), int(QDialog::Accepted));
        QCOMPARE(picker.get_color(), QString("#123456"));
        QCOMPARE(ColorPickerDialog().get_color(), QString("#000000"));
    }

    void swatch_then_ok_gives_the_palette_text() {
        ColorPickerDialog picker("#000000");
        ModalScript script;
        script.then([](QWidget* modal) {
            QTest::mouseClick(swatch(modal, "#4472C4"), Qt::LeftButton);
            ModalScript::click_button(modal, "OK");
        });
        QCOMPARE(picker.exec(), int(QDialog::Accepted));
        // The click has filled the custom box as well, with the palette's own upper-case spelling.
        QCOMPARE(picker.custom_edit()->text(), QString("#4472C4"));
        QCOMPARE(picker.get_color(), QString("#4472C4"));
    }

    void pick_gives_lower_case_digits_and_cancel_keeps_the_box() {
        ColorPickerDialog picker("#FFC000");
        QColor offered;
        {
            ModalScript script;
            // The step fills offered by reference, so offered is declared outside the block and
            // outlives the script.
            script.then([&offered](QWidget* modal) {
                auto* colors = qobject_cast<QColorDialog*>(modal);
                // Inside a lambda a failed QVERIFY returns from the lambda alone, so the checks
                // after the click still run.
                QVERIFY(colors);
                QCOMPARE(colors->windowTitle(), QString("Select Color"));
                QVERIFY(colors->testOption(QColorDialog::DontUseNativeDialog));
                offered = colors->currentColor();
                colors->setCurrentColor(QColor("#4472C4"));
                colors->accept();
            });
            picker.pick_button()->click();
            // Zero pending steps shows that the dialog really opened and the step was taken.
            QCOMPARE(script.pending(), 0);
        }
        QCOMPARE(offered, QColor("#FFC000"));
        // A QColor holds channel values and not spelling, so "#4472C4" goes in and "#4472c4" comes
        // out, unlike the text from a swatch click.
        QCOMPARE(picker.get_color(), QString("#4472c4"));
        {
            ModalScript script;
            script.then([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
            picker.pick_button()->click();
        }
        QCOMPARE(picker.get_color(), QString("#4472c4"));
    }

    void empty_box_gives_the_last_selected_colour() {
        ColorPickerDialog picker("#000000");
        QTest::mouseClick(swatch(&picker, "#70AD47"), Qt::LeftButton);
        picker.custom_edit()->clear();
        // The fallback is the swatch clicked last, not the "#000000" given to the constructor.
        QCOMPARE(picker.get_color(), QString("#70AD47"));
    }

    void button_takes_the_typed_text_on_ok_only() {
        ColorPickerButton button("#000000");
        QCOMPARE(button.size(), QSize(30, 25));
        QSignalSpy spy(&button, &ColorPickerButton::color_changed);

        {
            ModalScript script;
            script.then([](QWidget* modal) {
                modal->findChild<QLineEdit*>()->setText("red");
                ModalScript::click_button(modal, "Cancel");
            });
            button.click();
        }
        QCOMPARE(button.get_color(), QString("#000000"));
        QCOMPARE(spy.count(), 0);

        {
            ModalScript script;
            script.then([](QWidget* modal) {
                auto* box = modal->findChild<QLineEdit*>();
                // The second dialog starts from the button's own colour, so the "red" abandoned
                // with Cancel has left no trace.
                QCOMPARE(box->text(), QString("#000000"));
                box->clear();
                QTest::keyClicks(box, "red");
                ModalScript::click_button(modal, "OK");
            });
            button.click();
        }
        // The typed name is kept as it stands and is not turned into "#ff0000".
        QCOMPARE(button.get_color(), QString("red"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("red"));
        QVERIFY(button.styleSheet().contains("background-color: red"));
    }

    void set_color_repaints_without_a_signal() {
        ColorPickerButton button;
        QCOMPARE(button.get_color(), QString("#000000"));
        QSignalSpy spy(&button, &ColorPickerButton::color_changed);
        button.set_color("#C00000");
        QCOMPARE(button.get_color(), QString("#C00000"));
        QVERIFY(button.styleSheet().contains("#C00000"));
        // A text that is no colour never reaches the style sheet.
        button.set_color("red; border: 9px solid blue");
        // Pasted in whole, the part after the semicolon would be read as a second declaration and
        // draw a border.
        QVERIFY(!button.styleSheet().contains("9px"));
        // The count covers both set_color calls above, the valid colour and the rejected text.
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(TestColorPicker)
#include "test_color_picker.moc"
