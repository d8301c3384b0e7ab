/*
 * Checks how claim form values become text on a 612 by 792 point page: where a value lands, how it
 * is rewritten, and when it is cut or left out. The tests pair values with positions by id, then
 * read the result back either as text lines of a PdfDocument, in points, or as dark pixels of a
 * composed image, at 4 pixels per point. Positions count from the top left, with y growing
 * downward. With an empty lookup the places come from the print grid instead, which the tests
 * reach through grid_x and grid_top. No state passes from one test to another.
 */
#include "store/database.h"
#include "form/pdf_document.h"
#include "print/print_layout.h"
#include "platform/settings.h"

#include "claim_fixture.h"
#include "test_support.h"

#include <QtTest>
#include <QProcess>

// QTest::addColumn and QFETCH carry table cells by their meta type, so a PrintPosition column
// needs this declaration. It has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(PrintPosition)

namespace {

// Position and size are in points, with x and y at the top left corner of the box, not at the text
// baseline. The type string decides which placement rule applies.
PrintPosition text_at(double x, double y, double w, double h) { return PrintPosition{x, y, w, h, "text_field"}; }
PrintPosition box_at(double x, double y) { return PrintPosition{x, y, 10, 10, "checkbox"}; }

// The proportional font in mixed case: the Form Setup choice for fields placed by their widgets.
PrintStyle present_style() {
    // Both switches are set explicitly, because calls that pass no style print in capitals on the
    // fixed grid, and the rows using this helper expect the text as typed.
    PrintStyle style;
    style.fixed_pitch = false;
    style.plain_capitals = false;
    return style;
}

// Lines of the composed page, read back from the document.
std::vector<PdfDocument::TextLine> drawn(const PrintValues& values, const PrintLookup& lookup, double xo, double yo,
                                         int* count, const PrintStyle& style = present_style()) {
    // The count goes out separately from the lines because the two can differ: a value made of
    // blanks is counted but gives no line to read back.
    PdfDocument page;
    *count = draw_text_layer(page, values, lookup, xo, yo, style);
    return page.text_lines(0);
}

// Builds a full widget id from its suffix, so "21_icd_indicator" becomes
// "page1_0_21_icd_indicator". The suffix is read as Latin-1, which suits plain ASCII ids.
QString live(const char* suffix) { return QStringLiteral("page1_0_") + QLatin1String(suffix); }

// The bounding box of the dark pixels of an image region.
QRect ink_box(const QImage& image, const QRect& region) {
    // Starts as a null rectangle, and uniting it with the first dark pixel yields just that pixel.
    // A region without ink therefore comes back null, which the tests use as their sign for blank
    // paper. The region is not clipped here, so callers must keep it inside the image.
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    // The right and bottom edges of a QRect are the last pixels inside it, so bottom() is the
    // lowest inked row itself. On text without descenders that row lies next to the baseline.
    return box;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name without that ending then runs once per row, so the column names
// and types in the two must match.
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
        // A text field starts 1 point in from the left of its box, with its baseline 2 points
        // above the bottom: 19 + 1 = 20 and 538 + 12 - 2 = 548.
        QTest::newRow("12-point field at y 538") << text_at(19, 538, 59, 12) << "99213" << 0.0 << 0.0 << "99213" << QPointF(20, 548) << 8.0;
        // Leading blanks go and inner runs shrink to one blank, so padding typed to line up with a
        // form on screen does not shift the print.
        QTest::newRow("blanks collapsed") << text_at(19, 538, 59, 12) << "  03      24      2026" << 0.0 << 0.0 << "03 24 2026" << QPointF(20, 548) << 8.0;
        // Offsets are added after the placement in the box: 20 + 10 = 30 and 548 - 5 = 543. A
        // negative y offset moves the text up.
        QTest::newRow("offsets move right and up") << text_at(19, 538, 59, 12) << "99213" << 10.0 << -5.0 << "99213" << QPointF(30, 543) << 8.0;
        QTest::newRow("fractional position") << text_at(14.8, 538, 68, 11.6) << "A" << 0.0 << 0.0 << "A" << QPointF(15.8, 547.6) << 8.0;
        // A height of 0 is replaced by 12 before the baseline is worked out: 100 + 12 - 2 = 110.
        // Without that the text would sit above its box.
        QTest::newRow("no height counts 12") << text_at(100, 100, 50, 0) << "B" << 0.0 << 0.0 << "B" << QPointF(101, 110) << 8.0;
        // A checkbox follows its own rule: 2 points in from the left, baseline 8 below the top,
        // and size 10 instead of 8. Here that is 312 + 2 = 314 and 131 + 8 = 139.
        QTest::newRow("checked box") << box_at(312, 131) << "X" << 0.0 << 0.0 << "X" << QPointF(314, 139) << 10.0;
        QTest::newRow("checked box with offsets") << box_at(312, 131) << "X" << -300.0 << 300.0 << "X" << QPointF(14, 439) << 10.0;
        // The box is only 22 points wide, yet the whole text is expected: with an explicit
        // position and this style, the width does not cut the value.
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
        // The id "f" has no meaning of its own. It only has to be the same in both lists, since
        // that is how a value finds its position.
        auto lines = drawn({{"f", value}}, {{"f", position}}, xo, yo, &count);
        QCOMPARE(count, 1);
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(lines[0].text, text);
        // Coordinates such as 15.8 have no exact binary form and pass through the document before
        // they are read back, so they are compared within a hundredth of a point.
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
        // Without separators the digit count decides the split: eight digits are cut 2, 2 and 4,
        // six digits 2, 2 and 2. The year keeps the length it was typed with.
        QTest::newRow("no separators, long year") << "02041956" << "02|04|1956";
        QTest::newRow("no separators, short year") << "032426" << "03|24|26";
        QTest::newRow("not a date") << "last week" << "";
        // A month and day alone are refused as a whole; no year is filled in for them.
        QTest::newRow("two parts") << "03/24" << "";
    }
    void date_parts_as_typed() {
        QFETCH(QString, typed);
        QFETCH(QString, parts);
        auto split = date_parts(typed);
        // A refused date leaves a null QString, which Qt compares equal to the empty text in the
        // table.
        QString joined = split ? QStringList({(*split)[0], (*split)[1], (*split)[2]}).join("|") : QString();
        QCOMPARE(joined, parts);
    }

    void plain_capitals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("printed");
        QTest::newRow("Vietnamese") << "Nguyễn Thị" << "NGUYEN THI";
        // The stroke in Ł is part of the letter in Unicode, not a separable accent, so removing
        // combining marks alone would leave it in place. The ø in the next row is the same case.
        QTest::newRow("Polish stroke letters") << "Łódź" << "LODZ";
        // The result can be longer than the input, since ß becomes SS: six letters turn into
        // seven. Any check against a box width has to use the converted text.
        QTest::newRow("German and Danish") << "Straße Søren" << "STRASSE SOREN";
        QTest::newRow("digits kept") << "12 Main St." << "12 MAIN ST.";
    }
    void plain_capitals() {
        QFETCH(QString, typed);
        QFETCH(QString, printed);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it.
        QCOMPARE(::plain_capitals(typed), printed);
    }

    // The capitals option changes only what it is asked to, and characters the font lacks are named.
    void capitals_option_and_missing_characters() {
        PdfDocument page;
        PrintStyle capitals = present_style();
        capitals.plain_capitals = true;
        QString missing;
        // The value still counts as one even though one of its characters cannot be drawn.
        QCOMPARE(draw_text_layer(page, {{"name", "Nguyễn 李"}}, {{"name", text_at(22, 128, 199, 14)}}, 0, 0, capitals, &missing), 1);
        // Only the first six characters are compared, so the test does not depend on what the
        // document holds in place of the missing character.
        QCOMPARE(page.text_lines(0).at(0).text.left(6), QString("NGUYEN"));
        QCOMPARE(missing, QString("李"));
    }

    void what_is_left_out_and_what_counts() {
        // Every id here has a position, so whatever stays off the page does so because of its
        // value. The opposite case is "no_position" below, which has a value but no place.
        PrintLookup lookup{{"box_on", box_at(18, 108)}, {"box_off", box_at(67, 107)}, {"box_yes", box_at(117, 108)},
                           {"name", text_at(22, 128, 199, 14)}, {"blank", text_at(22, 152, 199, 15)},
                           {"empty", text_at(22, 176, 172, 15)}};
        // A checkbox prints for "X" but not for "Yes", and empty values are skipped in boxes and
        // text fields alike.
        PrintValues values{{"box_on", "X"}, {"box_off", ""}, {"box_yes", "Yes"}, {"name", "DOE, JANE"},
                           {"blank", "    "}, {"empty", ""}, {"no_position", "LOST"}};
        int count = 0;
        auto lines = drawn(values, lookup, 0, 0, &count);
        QCOMPARE(count, 3);  // the X, the name and the value made of blanks
        QStringList texts;
        for (const auto& line : lines) texts << line.text;
        // Sorted so that the check does not depend on the order in which the document returns its
        // lines.
        texts.sort();
        QCOMPARE(texts, QStringList({"DOE, JANE", "X"}));
    }

    void text_layer_image_has_the_text_at_its_place() {
        // The second box starts at 600 points on a page 612 wide, so eight wide letters are bound
        // to run over the right edge.
        PrintLookup lookup{{"cpt", text_at(191, 538, 50, 12)}, {"edge", text_at(600, 700, 50, 12)}};
        TextLayer layer = compose_text_layer({{"cpt", "99213"}, {"edge", "WWWWWWWW"}}, lookup, 0, 0,
                                             TEXT_LAYER_PIXELS_PER_POINT, present_style());
        QVERIFY2(layer.error.isEmpty(), qPrintable(layer.error));
        QCOMPARE(layer.count, 2);
        // The page size in points times 4: 612 * 4 = 2448 and 792 * 4 = 3168.
        QCOMPARE(layer.image.size(), QSize(2448, 3168));
        // ink_box looks at gray values and ignores alpha, so a transparent black background would
        // be taken for ink. The image has to be opaque.
        QVERIFY(!layer.image.hasAlphaChannel());
        // Digits 8 points high end on the baseline at 548 points (pixel row 2192), starting near x 192 points.
        QRect ink = ink_box(layer.image, QRect(191 * 4, 530 * 4, 50 * 4, 22 * 4));
        QVERIFY(!ink.isNull());
        QVERIFY2(qAbs(ink.bottom() - 2192) <= 2, qPrintable(QString::number(ink.bottom())));
        QVERIFY2(ink.left() >= 192 * 4 && ink.left() <= 193 * 4 + 4, qPrintable(QString::number(ink.left())));
        QVERIFY2(ink.top() >= 541 * 4 && ink.top() <= 543 * 4, qPrintable(QString::number(ink.top())));
        // Text that runs past the right edge is cut off by the page; the rest stays white.
        QVERIFY(!ink_box(layer.image, QRect(601 * 4, 700 * 4, 11 * 4 - 1, 12 * 4)).isNull());
        // Both values stand below 500 points, which is pixel row 2000, so any ink above that row
        // is misplaced.
        QVERIFY(ink_box(layer.image, QRect(0, 0, 2448, 2000)).isNull());
    }

    void lookup_from_scene_positions_with_fallback() {
        // Scene units are 2.5 to the point: 935 / 2.5 = 374 and 327.5 / 2.5 = 131. The flag at the
        // end selects the checkbox type. The last two entries have no rectangle, so they depend on
        // a built-in position for their id.
        std::vector<WidgetPlacement> placements{
            {"page1_0_1a_insureds_id", QRectF(935, 260, 525, 37), false},
            {"page1_0_3_patients_sex_m", QRectF(780, 327.5, 25, 25), true},
            {"page1_0_5_patients_city", std::nullopt, false},
            {"page1_0_header_carrier_name", std::nullopt, false},
        };
        PrintLookup lookup = build_print_lookup(placements);
        // Three of the four remain: the city takes its built-in position, while the carrier name
        // has none and is dropped instead of landing at 0, 0.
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
            // The inner block destroys this Database before the command line program opens the
            // same folder. Only the claim id is carried out of it.
            Database db(data_dir.path());
            Json patient(JsonObject{{"name", "DOE, JANE A"}, {"pdfPath", "CMS1500_form.pdf"}});
            // The patient is built without an id, and the claim below reads one from the same
            // object, so this call has to come first. The claim's own id is read after add_record
            // in the same way.
            db.add_template(patient);
            JsonObject data{{claim_fixture::live("24d_1_procedures_services_or_supplies_cpt_hcpcs"), "99213"},
                            {claim_fixture::live("3_patients_sex_f"), "X"},
                            {claim_fixture::live("3_patients_sex_m"), ""},
                            {"page1_0_header_carrier_name", "PRAIRIE HEALTH"}};
            Json claim(JsonObject{{"name", "Visit"}, {"templateId", patient["id"]}, {"data", Json(data)}});
            QVERIFY(db.add_record(claim).ok);
            claim_id = claim["id"].to_string();
        }
        // The program is expected in the same folder as the test binary, so both have to be built
        // into one place.
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        const QString png = QDir(data_dir.path()).filePath("layer.png");
        QProcess process;
        process.start(cli, {"print-layer", "--data", data_dir.path(), claim_id, png, "--x", "10", "--y", "-5"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        // The output is the number of values printed: the procedure code, the X and the carrier
        // header. The empty sex box does not count.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QString("3\n"));
        QImage image(png);
        QCOMPARE(image.size(), QSize(2448, 3168));
        // The code of line 1 (grid line 44, column 25: 194.8 points, baseline 547) moved 10 right and 5 up.
        QRect code = ink_box(image, QRect(195 * 4, 530 * 4, 60 * 4, 20 * 4));
        QVERIFY(!code.isNull());
        QVERIFY2(qAbs(code.bottom() - 542 * 4) <= 3, qPrintable(QString::number(code.bottom())));
        // Column 25 lies at 22 + 24 * 7.2 = 194.8 points, and the offset of 10 makes 204.8. The
        // slack of 2 points allows for the blank space at the left of a digit.
        QVERIFY2(qAbs(code.left() / 4.0 - 204.8) <= 2, qPrintable(QString::number(code.left())));
        // The carrier header line the editor adds of its own (x 374, y 16 points).
        QVERIFY(!ink_box(image, QRect(380 * 4, 15 * 4, 100 * 4, 16 * 4)).isNull());

        // An x offset of 400 is refused with exit code 2, which sets it apart from the code 1 of a
        // missing folder below.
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

    // Every value prints at its 02/12 grid place: the first character within
    // 2 points of its column, the ink on the box's line, read off the pixels.
    void values_print_at_their_grid_places_data() {
        QTest::addColumn<QStringList>("values");  // id suffix=value pairs; the first is the one looked at
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("printed");
        QTest::newRow("21 ICD Ind.") << QStringList{"21_icd_indicator=0"} << 37 << 42 << "0";
        const char* codes[] = {"E11.9", "I10", "M54.50", "J45.909", "R05.9", "Z23", "S52.521A", "B34.9", "K21.9", "F32.A", "N39.0", "E78.5"};
        for (int i = 0; i < 12; ++i) {
            QString printed = QString(codes[i]).remove('.');
            QTest::newRow(qPrintable(QStringLiteral("21%1").arg(QChar('A' + i))))
                << QStringList{QStringLiteral("21_diagnosis_%1=%2").arg(QChar('a' + i)).arg(codes[i])} << 38 + i / 4
                << 3 + 13 * (i % 4) << printed;
        }
        QTest::newRow("14 qualifier") << QStringList{"14_qualifier=431"} << 32 << 16 << "431";
        // The year is shortened to the two digits this box takes, while the birth date rows below
        // want four, so "48" there becomes "1948".
        QTest::newRow("14 date from the typed date") << QStringList{"14_first_date_of_current_illness_symptom_or_injury_accident_or_pregnancy_lmp_mm_dd_yy=03132026"} << 32 << 2 << "03 13 26";
        QTest::newRow("15 qualifier") << QStringList{"15_qualifier=439"} << 32 << 31 << "439";
        QTest::newRow("17 qualifier") << QStringList{"17_qualifier=DN"} << 34 << 1 << "DN";
        // The name starts at column 4 because the two-character qualifier and a blank take columns
        // 1 to 3, even when no qualifier is given.
        QTest::newRow("17 name after its qualifier") << QStringList{"17_name_of_referring_provider_or_other_source=Smith, John A"} << 34 << 4 << "SMITH, JOHN A";
        QTest::newRow("17a id") << QStringList{"17a_non_npi_id_number=X12345"} << 33 << 33 << "X12345";
        QTest::newRow("17b NPI") << QStringList{"17b_name_of_referring_provider_or_other_source_npi=1234567893"} << 34 << 33 << "1234567893";
        QTest::newRow("11b qualifier") << QStringList{"11b_qualifier=Y4"} << 22 << 50 << "Y4";
        QTest::newRow("11b other claim id") << QStringList{"11b_other_claim_id=CLM778"} << 22 << 53 << "CLM778";
        QTest::newRow("32b qualifier") << QStringList{"32b_qualifier=G2"} << 61 << 36 << "G2";
        QTest::newRow("32b id") << QStringList{"32b_other_id_number=A1234"} << 61 << 38 << "A1234";
        QTest::newRow("33b qualifier") << QStringList{"33b_qualifier=ZZ"} << 61 << 63 << "ZZ";
        QTest::newRow("33b id") << QStringList{"33b_2_other_id_number=207Q00000X"} << 61 << 65 << "207Q00000X";
        QTest::newRow("24 supplemental line 2") << QStringList{"service_line_2=N412345678901 UN1"} << 45 << 1 << "N412345678901 UN1";
        QTest::newRow("24I qualifier line 1") << QStringList{"24i_1_id_qual=G2"} << 43 << 65 << "G2";
        QTest::newRow("24J shaded id line 6") << QStringList{"24j_6_provider_id_rendering=R12345"} << 53 << 68 << "R12345";
        QTest::newRow("3 birth date in CCYY") << QStringList{"3_patients_birth_date_mm_dd_ccyy=03/14/48"} << 10 << 31 << "03 14 1948";
        QTest::newRow("11a birth date typed with slashes") << QStringList{"11a_insureds_date_of_birth_mm_dd_ccyy=4/5/1970"} << 20 << 53 << "04 05 1970";
        QTest::newRow("24A imported date") << QStringList{"24a_3_dates_of_service_from_mm_dd_yy=04/05/2026"} << 48 << 1 << "04 05 26";
        // Cents typed into the dollars field win over the separate cents field: "125.50" with "00"
        // prints 125 and 50. The next row gives the same pair in reverse order and looks at the
        // cents.
        QTest::newRow("24F dollars typed with their cents") << QStringList{"24f_1_charges_dollars=125.50", "24f_1_charges_cents=00"} << 44 << 52 << "125";
        QTest::newRow("24F cents from that amount") << QStringList{"24f_1_charges_cents=00", "24f_1_charges_dollars=125.50"} << 44 << 56 << "50";
        // Dollars are set against the right end of their cell, so the start column depends on the
        // digits left after the comma goes: four digits ending before column 57 start at 53.
        QTest::newRow("28 dollars with a comma") << QStringList{"28_total_charges_dollars=1,220", "28_total_charges_cents="} << 56 << 53 << "1220";
        QTest::newRow("29 one cent digit") << QStringList{"29_amount_paid_charges_cents=5"} << 56 << 68 << "05";
        QTest::newRow("20 dollars right against the cents") << QStringList{"20_outside_lab_charges_dollars=45", "20_outside_lab_charges_cents=00"} << 36 << 66 << "45";
        QTest::newRow("box 1 check mark") << QStringList{"1_medicare=X"} << 8 << 1 << "X";
        QTest::newRow("phone without its hyphen") << QStringList{"5_patients_phone_number=555-0142"} << 16 << 19 << "5550142";
        // The cut leaves 28 characters from column 1. They end at 22 + 28 * 7.2 = 223.6 points,
        // just short of the next box at 226.
        QTest::newRow("address cut at its box") << QStringList{"5_patients_address_no_street=12345 NORTH WESTERN BOULEVARD APARTMENT 1200 BUILDING C"} << 12 << 1 << "12345 NORTH WESTERN BOULEVAR";
        QTest::newRow("31 signature") << QStringList{"31_signature_of_physician_or_supplier=R SMITH MD"} << 60 << 1 << "R SMITH MD";
    }
    void values_print_at_their_grid_places() {
        QFETCH(QStringList, values);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, printed);
        PrintValues print;
        // Splits at the first equals sign only, so a value may contain further ones. The pairs
        // keep the order of the row.
        for (const QString& pair : values) print.emplace_back(live(qPrintable(pair.section('=', 0, 0))), pair.section('=', 1));
        PdfDocument page;
        QVERIFY(draw_text_layer(page, print, {}, 0, 0) >= 1);
        // A text with blanks, such as "03 13 26", has to match a whole line, while a single word
        // may also be one part of a longer line.
        bool found = false;
        for (const auto& text_line : page.text_lines(0))
            // The dollars and cents of one amount read back as one line ("125 50").
            if (text_line.text == printed || text_line.text.split(' ').contains(printed)) found = true;
        QVERIFY2(found, qPrintable(printed));
        const TextLayer layer = compose_text_layer(print, {}, 0, 0);
        const double x = grid_x(column), top = grid_top(line);
        QCOMPARE(x, 22.0 + (column - 1) * 7.2);
        // The region begins 0.4 points left of the column to allow for soft glyph edges, and then
        // spans 7.2 points per expected character and 12 points of height.
        const QRect region(int((x - 0.4) * 4), int(top * 4), int((printed.size() * 7.2 + 0.4) * 4), 12 * 4);
        const QRect ink = ink_box(layer.image, region);
        QVERIFY2(!ink.isNull(), "no ink at the grid place");
        QVERIFY2(ink.left() / 4.0 - x <= 2.0, qPrintable(QString("first ink at %1 pt, column at %2").arg(ink.left() / 4.0).arg(x)));
        // A strip 3.5 points wide, about half a column, ending where the region above begins. Ink
        // in it would mean the text started too early.
        QVERIFY2(ink_box(layer.image, QRect(int((x - 3.9) * 4), region.top(), int(3.5 * 4), region.height())).isNull(),
                 "ink left of the column");
        // Nothing of it above or below its line.
        QVERIFY(ink_box(layer.image, QRect(region.left(), region.top() - 8 * 4, region.width(), 8 * 4 - 1)).isNull());
        // One pixel row next to the region is left out, here as in the check above it, so that a
        // soft edge on the boundary does not fail the test.
        QVERIFY(ink_box(layer.image, QRect(region.left(), region.bottom() + 2, region.width(), 8 * 4)).isNull());
    }

    // Boxes 8, 9b, 9c and 30 are reserved: values an older claim holds there leave no ink.
    void reserved_boxes_print_nothing() {
        PrintValues values{{live("8_patient_status_married"), "X"},
                           {live("9b_other_insureds_date_of_birth_mm_dd_ccyy"), "  11    03    1960"},
                           {live("9b_other_insureds_sex_m"), "X"},
                           {live("9c_employers_name_or_school_name"), "HARBOR SHIPPING CO"},
                           {live("11b_employer_name_or_school"), "BRICKELL DENTAL GROUP"},
                           {live("30_balance_due_charges_dollars"), "598"},
                           {live("30_balance_due_charges_cents"), "50"},
                           {live("21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a"), "E11"}};
        // Even where a lookup would place them (a form data map handed over whole).
        PrintLookup lookup = with_fallback_positions({}, values);
        // Every value is given a place, so it can only be missing from the page because of its id,
        // not for want of a position.
        for (const auto& v : values) lookup[v.first] = PrintPosition{30, 300, 100, 12, "text_field"};
        TextLayer layer = compose_text_layer(values, lookup, 0, 0);
        // Checked first because a failed layer with an empty image would also show no ink and pass
        // the last check.
        QVERIFY2(layer.error.isEmpty(), qPrintable(layer.error));
        QCOMPARE(layer.count, 0);
        QVERIFY(ink_box(layer.image, layer.image.rect()).isNull());
    }

    // A value longer than its box never prints over the next box; the same
    // rule lists it (box, full value, what prints) before printing or saving.
    void overflow_is_cut_at_the_box_and_listed() {
        const QString address = "12345 NORTH WESTERN BOULEVARD APARTMENT 1200 BUILDING C";
        // The shortenings are expected in the order of this list. The cents and the name fit their
        // boxes and must not appear among them.
        PrintValues values{{live("5_patients_address_no_street"), address},
                           {live("33_billing_provider_info_line1"), "BAYVIEW FAMILY MEDICINE AND PEDIATRICS OF SOUTH MIAMI"},
                           {live("24f_1_charges_dollars"), "1234567"},
                           {live("24f_1_charges_cents"), "00"},
                           {live("2_patient_s_name_last_first_middle_initial"), "DOE, JANE"}};
        TextLayer layer = compose_text_layer(values, {}, 0, 0);
        // Box 6 (right of box 5 from x 226) and the page right of box 33 stay white on their lines.
        QVERIFY(ink_box(layer.image, QRect(226 * 4, int(grid_top(12) * 4), 140 * 4, 12 * 4)).isNull());
        QVERIFY(ink_box(layer.image, QRect(int(grid_x(75) * 4), int(grid_top(58) * 4), 612 * 4 - int(grid_x(75) * 4), 12 * 4)).isNull());
        // An amount too large for 24F prints nothing rather than other digits.
        QVERIFY(ink_box(layer.image, QRect(int(grid_x(50) * 4), int(grid_top(44) * 4), int(5 * 7.2 * 4), 12 * 4)).isNull());
        const std::vector<Shortening> cut = print_shortenings(values, {}, PrintStyle());
        QCOMPARE(int(cut.size()), 3);
        QCOMPARE(cut[0].box, QString("5. Patient's Address"));
        QCOMPARE(cut[0].full, address);
        QCOMPARE(cut[0].printed, QString("12345 NORTH WESTERN BOULEVAR"));
        QCOMPARE(cut[1].box, QString("33. Billing Provider, line 1"));
        QCOMPARE(cut[2].box, QString("24F. Charges, line 1"));
        // An empty printed text means the amount is dropped as a whole. Cutting digits from
        // "1234567" would print a different, believable sum, whereas a cut address is still
        // recognizable.
        QCOMPARE(cut[2].printed, QString());
        const QString question = shortening_question(cut);
        QVERIFY(question.contains("Box 5. Patient's Address"));
        QVERIFY(question.contains(address));
        QVERIFY(question.contains("(nothing: too long for the box)"));
        // The proportional font is cut by its widths the same way.
        PrintStyle present = present_style();
        QVERIFY(!print_shortenings({{live("5_patients_address_no_street"), address}}, {}, present).empty());
        // The counterpart to the check above: a name that fits must not be listed, or the question
        // would come up for ordinary claims.
        QVERIFY(print_shortenings({{live("2_patient_s_name_last_first_middle_initial"), "DOE, JANE"}}, {}, present).empty());
    }

    void print_style_is_kept_in_the_settings() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        Settings settings(dir.path());
        // Nothing has been stored in this fresh folder yet, so these are the defaults: fixed pitch
        // and plain capitals.
        PrintStyle style = stored_print_style(settings);
        QVERIFY(style.fixed_pitch);
        QVERIFY(style.plain_capitals);
        // Both switches are turned away from their defaults, so a setting that was not stored
        // would read back as true and fail.
        style.fixed_pitch = false;
        style.plain_capitals = false;
        set_print_style(settings, style);
        QVERIFY(!stored_print_style(settings).fixed_pitch);
        QVERIFY(!stored_print_style(settings).plain_capitals);
    }

    void form_data_used_only_when_widgets_give_nothing() {
        PrintValues form{{"a", "1"}};
        QCOMPARE(choose_print_values({}, form), form);
        PrintValues blanks{{"b", ""}};
        // What counts is whether the widgets gave any entry, not whether it holds text. A field
        // that was emptied on screen therefore stays empty instead of bringing back the stored
        // form data.
        QCOMPARE(choose_print_values(blanks, form), blanks);
    }
};

// Creates a QCoreApplication and no GUI application, so composing and reading the images here has
// to work without a display. The application object is also what applicationDirPath needs to find
// the command line program.
QTEST_GUILESS_MAIN(TestPrintLayout)
#include "test_print_layout.moc"
