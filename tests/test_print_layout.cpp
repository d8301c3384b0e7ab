/*
 * Tests how claim values are placed as text on the printed page, from the pure helpers up to the
 * command-line tool. Small cases feed values and positions in points through the drawing call and
 * read the lines back from the resulting document, so they check coordinates exactly. Image cases
 * render the layer and look for dark pixels, which also catches text cut off or drawn in the wrong
 * place. The last stage stores a claim in a temporary data folder and runs the separate program on
 * it, checking exit codes, output and the picture written.
 */
#include "store/database.h"
#include "form/pdf_document.h"
#include "print/print_layout.h"

#include "claim_fixture.h"
#include "test_support.h"

#include <QtTest>
#include <QProcess>

// Lets a PrintPosition be held in a QVariant, which the test-table columns need. The macro has to
// stand outside any namespace and before the first use as a column type.
Q_DECLARE_METATYPE(PrintPosition)

namespace {

// The type string picks the placement rule, so these two helpers cover both: "text_field" and
// "checkbox" values get different insets and font sizes.
PrintPosition text_at(double x, double y, double w, double h) { return PrintPosition{x, y, w, h, "text_field"}; }
PrintPosition box_at(double x, double y) { return PrintPosition{x, y, 10, 10, "checkbox"}; }

// Lines of the composed page, read back from the document.
std::vector<PdfDocument::TextLine> drawn(const PrintValues& values, const PrintLookup& lookup, double xo, double yo,
                                         int* count) {
    // A fresh document for each call, so page 0 holds nothing but the lines of this layer. The
    // count is handed back separately because it can differ from the number of lines drawn.
    PdfDocument page;
    *count = draw_text_layer(page, values, lookup, xo, yo);
    return page.text_lines(0);
}

// The bounding box of the dark pixels of an image region.
QRect ink_box(const QImage& image, const QRect& region) {
    // A null rectangle united with a pixel gives just that pixel, so the result stays null exactly
    // when no pixel is dark. Callers use isNull() as the test for blank paper. The region must lie
    // inside the image.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name without the ending. The class has no fields, so no test depends on what another left
// behind.
class TestPrintLayout : public QObject {
    Q_OBJECT
private slots:
    void placement_of_one_value_data() {
        QTest::addColumn<PrintPosition>("position");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("xo");
        QTest::addColumn<double>("yo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QPointF>("baseline");
        QTest::addColumn<double>("size");
        // Text starts 1 point right of the field's left edge, with its baseline 2 points above the
        // bottom edge: x = 19 + 1 = 20 and y = 538 + 12 - 2 = 548. Y grows downwards, so a
        // negative yo moves text up.
        QTest::newRow("12-point field at y 538") << text_at(19, 538, 59, 12) << "99213" << 0.0 << 0.0 << "99213" << QPointF(20, 548) << 8.0;
        QTest::newRow("blanks collapsed") << text_at(19, 538, 59, 12) << "  03      24      2026" << 0.0 << 0.0 << "03 24 2026" << QPointF(20, 548) << 8.0;
        QTest::newRow("offsets move right and up") << text_at(19, 538, 59, 12) << "99213" << 10.0 << -5.0 << "99213" << QPointF(30, 543) << 8.0;
        QTest::newRow("fractional position") << text_at(14.8, 538, 68, 11.6) << "A" << 0.0 << 0.0 << "A" << QPointF(15.8, 547.6) << 8.0;
        // A height of 0 is replaced by 12 before the baseline is worked out: 100 + 12 - 2 = 110.
        // Without that the text would sit above its field.
        QTest::newRow("no height counts 12") << text_at(100, 100, 50, 0) << "B" << 0.0 << 0.0 << "B" << QPointF(101, 110) << 8.0;
        // A check mark is inset 2 points instead of 1 and set at size 10 instead of 8: 312 + 2 =
        // 314, and 131 + 10 - 2 = 139.
        QTest::newRow("checked box") << box_at(312, 131) << "X" << 0.0 << 0.0 << "X" << QPointF(314, 139) << 10.0;
        QTest::newRow("checked box with offsets") << box_at(312, 131) << "X" << -300.0 << 300.0 << "X" << QPointF(14, 439) << 10.0;
        // The field is only 22 points wide, yet the text is neither shortened nor set smaller;
        // width does not limit what is drawn.
        QTest::newRow("text past the box edge") << text_at(198, 175, 22, 15) << "ILLINOIS STATE" << 0.0 << 0.0 << "ILLINOIS STATE" << QPointF(199, 188) << 8.0;
        QTest::newRow("Vietnamese as typed") << text_at(22, 128, 199, 14) << "NGUYỄN, THỊ" << 0.0 << 0.0 << "NGUYỄN, THỊ" << QPointF(23, 140) << 8.0;
        QTest::newRow("Polish as typed") << text_at(22, 128, 199, 14) << "Łódź Żółć" << 0.0 << 0.0 << "Łódź Żółć" << QPointF(23, 140) << 8.0;
    }
    void placement_of_one_value() {
        QFETCH(PrintPosition, position);
        QFETCH(QString, value);
        QFETCH(double, xo);
        QFETCH(double, yo);
        QFETCH(QString, text);
        QFETCH(QPointF, baseline);
        QFETCH(double, size);
        int count = 0;
        auto lines = drawn({{"f", value}}, {{"f", position}}, xo, yo, &count);
        QCOMPARE(count, 1);
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(lines[0].text, text);
        // Compared with a tolerance because the origin is computed in floating point and read back
        // from the document, as with 538 + 11.6 - 2 = 547.6.
        QVERIFY2(qAbs(lines[0].origin.x() - baseline.x()) < 0.01 && qAbs(lines[0].origin.y() - baseline.y()) < 0.01,
                 qPrintable(QString("origin %1,%2").arg(lines[0].origin.x()).arg(lines[0].origin.y())));
        QCOMPARE(lines[0].size, size);
    }

    // Typed dates split into month, day and year however they were written; anything else stays one text.
    void date_parts_as_typed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("parts");  // joined by "|", empty when not a date
        QTest::newRow("calendar blanks") << "   03     24     26" << "03|24|26";
        QTest::newRow("slashes") << "02/04/1956" << "02|04|1956";
        // With no separators the first two pairs of digits are month and day and the rest is the
        // year, so both eight and six digits work.
        QTest::newRow("no separators, long year") << "02041956" << "02|04|1956";
        QTest::newRow("no separators, short year") << "032426" << "03|24|26";
        QTest::newRow("not a date") << "last week" << "";
        QTest::newRow("two parts") << "03/24" << "";
    }
    void date_parts_as_typed() {
        QFETCH(QString, typed);
        QFETCH(QString, parts);
        auto split = date_parts(typed);
        // When there is no split the joined text is a null string, which compares equal to the
        // empty string in the table.
        QString joined = split ? QStringList({(*split)[0], (*split)[1], (*split)[2]}).join("|") : QString();
        QCOMPARE(joined, parts);
    }

    void plain_capitals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("printed");
        QTest::newRow("Vietnamese") << "Nguyễn Thị" << "NGUYEN THI";
        // Ł has no Unicode decomposition into L plus a mark, so stripping accents alone would
        // leave it unchanged; it needs a mapping of its own. The ß in the next row shows that the
        // result can be longer than the input.
        QTest::newRow("Polish stroke letters") << "Łódź" << "LODZ";
        QTest::newRow("German and Danish") << "Straße Søren" << "STRASSE SOREN";
        QTest::newRow("digits kept") << "12 Main St." << "12 MAIN ST.";
    }
    void plain_capitals() {
        QFETCH(QString, typed);
        QFETCH(QString, printed);
        // The leading :: is required: inside the class the plain name means this test slot, which
        // hides the function under test.
        QCOMPARE(::plain_capitals(typed), printed);
    }

    // The capitals option changes only what it is asked to, and characters the font lacks are named.
    void capitals_option_and_missing_characters() {
        PdfDocument page;
        PrintStyle capitals;
        capitals.plain_capitals = true;
        QString missing;
        // A value with a character the font lacks still counts as printed; the character is
        // reported through the last argument. Only the first six letters are compared next,
        // leaving open what is drawn in its place.
        QCOMPARE(draw_text_layer(page, {{"name", "Nguyễn 李"}}, {{"name", text_at(22, 128, 199, 14)}}, 0, 0, capitals, &missing), 1);
        QCOMPARE(page.text_lines(0).at(0).text.left(6), QString("NGUYEN"));
        QCOMPARE(missing, QString("李"));
    }

    void what_is_left_out_and_what_counts() {
        PrintLookup lookup{{"box_on", box_at(18, 108)}, {"box_off", box_at(67, 107)}, {"box_yes", box_at(117, 108)},
                           {"name", text_at(22, 128, 199, 14)}, {"blank", text_at(22, 152, 199, 15)},
                           {"empty", text_at(22, 176, 172, 15)}};
        // Of the seven values, the two empty ones, the box holding "Yes" instead of "X" and the
        // one without a position are not counted. The blank value is counted but yields no line,
        // hence a count of 3 with two texts.
        PrintValues values{{"box_on", "X"}, {"box_off", ""}, {"box_yes", "Yes"}, {"name", "DOE, JANE"},
                           {"blank", "    "}, {"empty", ""}, {"no_position", "LOST"}};
        int count = 0;
        auto lines = drawn(values, lookup, 0, 0, &count);
        QCOMPARE(count, 3);  // the X, the name and the value made of blanks
        QStringList texts;
        for (const auto& line : lines) texts << line.text;
        // Sorted so that the test does not depend on drawing order.
        texts.sort();
        QCOMPARE(texts, QStringList({"DOE, JANE", "X"}));
    }

    void text_layer_image_has_the_text_at_its_place() {
        PrintLookup lookup{{"cpt", text_at(191, 538, 50, 12)}, {"edge", text_at(600, 700, 50, 12)}};
        TextLayer layer = compose_text_layer({{"cpt", "99213"}, {"edge", "WWWWWWWW"}}, lookup, 0, 0);
        QVERIFY2(layer.error.isEmpty(), qPrintable(layer.error));
        QCOMPARE(layer.count, 2);
        // Four pixels to the point: a page of 612 by 792 points gives 2448 by 3168. The factors of
        // 4 below convert points to pixels.
        QCOMPARE(layer.image.size(), QSize(2448, 3168));
        // The ink search ignores alpha, so a transparent black background would look like ink
        // everywhere; the layer has to be opaque.
        QVERIFY(!layer.image.hasAlphaChannel());
        // Digits 8 points high end on the baseline at 548 points (pixel row 2192), starting near x 192 points.
        QRect ink = ink_box(layer.image, QRect(191 * 4, 530 * 4, 50 * 4, 22 * 4));
        QVERIFY(!ink.isNull());
        QVERIFY2(qAbs(ink.bottom() - 2192) <= 2, qPrintable(QString::number(ink.bottom())));
        QVERIFY2(ink.left() >= 192 * 4 && ink.left() <= 193 * 4 + 4, qPrintable(QString::number(ink.left())));
        QVERIFY2(ink.top() >= 541 * 4 && ink.top() <= 543 * 4, qPrintable(QString::number(ink.top())));
        // Text that runs past the right edge is cut off by the page; the rest stays white.
        QVERIFY(!ink_box(layer.image, QRect(601 * 4, 700 * 4, 11 * 4 - 1, 12 * 4)).isNull());
        // Both values lie below row 2000 (the higher field starts at 538 * 4 = 2152), so
        // everything above must be blank.
        QVERIFY(ink_box(layer.image, QRect(0, 0, 2448, 2000)).isNull());
    }

    void lookup_from_scene_positions_with_fallback() {
        std::vector<WidgetPlacement> placements{
            {"page1_0_1a_insureds_id", QRectF(935, 260, 525, 37), false},
            {"page1_0_3_patients_sex_m", QRectF(780, 327.5, 25, 25), true},
            {"page1_0_5_patients_city", std::nullopt, false},
            {"page1_0_header_carrier_name", std::nullopt, false},
        };
        // Scene units become points by a factor of 0.4, for example 935 * 0.4 = 374 and 37 * 0.4 =
        // 14.8. The flag chooses checkbox or text field. A widget with no rectangle takes a
        // built-in position, as the city does, and is left out if there is none, as with the
        // carrier header.
        PrintLookup lookup = build_print_lookup(placements);
        QCOMPARE(int(lookup.size()), 3);
        const PrintPosition& id = lookup.at("page1_0_1a_insureds_id");
        QCOMPARE(id.x, 374.0);
        QCOMPARE(id.y, 104.0);
        QCOMPARE(id.width, 210.0);
        QCOMPARE(id.height, 14.8);
        QCOMPARE(id.type, QString("text_field"));
        QCOMPARE(lookup.at("page1_0_3_patients_sex_m").type, QString("checkbox"));
        QCOMPARE(lookup.at("page1_0_3_patients_sex_m").y, 131.0);
        const PrintPosition& city = lookup.at("page1_0_5_patients_city");
        QCOMPARE(QRectF(city.x, city.y, city.width, city.height), QRectF(22, 176, 172, 15));
        QVERIFY(!lookup.count("page1_0_header_carrier_name"));
    }

    void cli_print_layer_places_values_as_the_editor_does() {
        test_support::IsolatedHome home;
        QTemporaryDir data_dir;
        QString claim_id;
        {
            // The inner block closes the database before the other program opens the same folder.
            // The ids are read from the objects after they are added, since the claim refers to
            // its template by id.
            Database db(data_dir.path());
            Json patient(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
            db.add_template(patient);
            JsonObject data{{claim_fixture::live("24d_1_procedures_services_or_supplies_cpt_hcpcs"), "99213"},
                            {claim_fixture::live("3_patients_sex_f"), "X"},
                            {claim_fixture::live("3_patients_sex_m"), ""},
                            {"page1_0_header_carrier_name", "PRAIRIE HEALTH"}};
            Json claim(JsonObject{{"name", "Visit"}, {"templateId", patient["id"]}, {"data", Json(data)}});
            QVERIFY(db.add_record(claim).ok);
            claim_id = claim["id"].to_string();
        }
        // The program is looked for beside the test executable, so both must be built into the
        // same directory.
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        const QString png = QDir(data_dir.path()).filePath("layer.png");
        QProcess process;
        process.start(cli, {"print-layer", "--data", data_dir.path(), claim_id, png, "--x", "10", "--y", "-5"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // The output is the number of values printed: the procedure code, the marked box and the
        // carrier name. The empty box does not count.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QString("3\n"));
        QImage image(png);
        QCOMPARE(image.size(), QSize(2448, 3168));
        // The code of line 1 (191, 538, 12 high) moved 10 right and 5 up.
        QRect code = ink_box(image, QRect(195 * 4, 530 * 4, 60 * 4, 20 * 4));
        QVERIFY(!code.isNull());
        QVERIFY2(qAbs(code.bottom() - 543 * 4) <= 2, qPrintable(QString::number(code.bottom())));
        // The carrier header line the editor adds of its own (x 374, y 16 points).
        QVERIFY(!ink_box(image, QRect(380 * 4, 15 * 4, 100 * 4, 16 * 4)).isNull());

        // An offset of 400 is refused with exit code 2, distinct from the 1 given below for a
        // missing folder. The process object can be started again because the previous run has
        // finished.
        process.start(cli, {"print-layer", "--data", data_dir.path(), claim_id, png, "--x", "400"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 2);

        // A mistyped folder is reported and not created.
        const QString missing = QDir(data_dir.path()).filePath("no_such_folder");
        process.start(cli, {"print-layer", "--data", missing, claim_id, png});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("No data folder at " + missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    void form_data_used_only_when_widgets_give_nothing() {
        PrintValues form{{"a", "1"}};
        QCOMPARE(choose_print_values({}, form), form);
        // The choice depends on whether the widgets supplied any entry, not on its content. A
        // field the user emptied therefore stays empty instead of being refilled from the form
        // data.
        PrintValues blanks{{"b", ""}};
        QCOMPARE(choose_print_values(blanks, form), blanks);
    }
};

// Creates a QCoreApplication without a GUI, which applicationDirPath() needs; the image tests
// therefore have to render without a window system.
QTEST_GUILESS_MAIN(TestPrintLayout)
#include "test_print_layout.moc"
