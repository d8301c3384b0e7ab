// The shipped CMS-1500 form PDF, the field-id and label rules, and the built-in catalogue.
#include "form/cms1500_fields.h"
#include "form/page_picture.h"
#include "form/pdf_document.h"
#include "test_support.h"

#include <QProcess>
#include <QSet>
#include <QtTest>

#include <thread>

namespace {

// The path is joined at compile time from the TESSALY_SOURCE_DIR macro and a literal, so the asset
// is read from the source tree whatever the working directory is.
QString shipped_pdf() { return QStringLiteral(TESSALY_SOURCE_DIR "/assets/CMS1500_form.pdf"); }

// These are the two type strings a FieldDefinition carries. Any kind other than Checkbox comes out
// as text_field.
QString kind_name(FieldKind kind) { return kind == FieldKind::Checkbox ? "checkbox" : "text_field"; }

// The limits leave room for ink blended with the paper: a pixel of 200, 40, 60 passes, while white
// fails on green and blue and black fails on red.
bool is_dark_red(QRgb pixel) { return qRed(pixel) > 120 && qGreen(pixel) < 120 && qBlue(pixel) < 140; }

}  // namespace

// The widget table from shipped_form_widgets() is the yardstick here: the fields read from the PDF
// and the built-in catalogue are both compared with it, row by row and in its order. Qt Test runs
// each private slot as a test of its own and feeds a slot from the one of the same name ending in
// _data, once for each row. A failed QCOMPARE or QVERIFY leaves the slot at once, so the checks on
// sizes placed before a loop also guard the indexing inside it.
class TestFormPdf : public QObject {
    Q_OBJECT
private slots:
    void shipped_form_yields_the_widget_table_in_order() {
        // The extraction leaves out the payer address widgets, the ones whose suffix starts with
        // 34_mailing_address. The expected list drops the same rows but keeps the table order, so
        // entry i of both lists must be the same widget: 224 rows less 4 gives 220.
        std::vector<FieldDefinition> fields = extract_fields_from_pdf_path(shipped_pdf());
        std::vector<const FormWidgetRow*> expected;
        for (const FormWidgetRow& row : shipped_form_widgets())
            if (!QByteArray(row.id_suffix).startsWith("34_mailing_address")) expected.push_back(&row);
        QCOMPARE(shipped_form_widgets().size(), size_t(224));
        QCOMPARE(fields.size(), size_t(220));
        QCOMPARE(fields.size(), expected.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const FormWidgetRow& row = *expected[i];
            const FieldDefinition& f = fields[i];
            QCOMPARE(f.id, shipped_field_id(row));
            // The raw name is the full path inside the PDF, with the groups and the final index
            // still on it; the id checked just before has gone through the shortening rule.
            QCOMPARE(f.raw_name, "topmostSubform[0].Page1[0]." + shipped_widget_name(row) + "[0]");
            QCOMPARE(f.type, kind_name(row.kind));
            QCOMPARE(QList<int>({f.x, f.y, f.width, f.height}), QList<int>({row.x, row.y, row.width, row.height}));
            QCOMPARE(f.page, 0);
            // Fields read from the PDF bring no display name and no settings of their own, unlike
            // the catalogue rows tested further down.
            QVERIFY(!f.has_name && !f.has_settings);
        }
    }

    void shipped_form_keeps_the_payer_address_widgets() {
        PdfDocument doc;
        QVERIFY2(doc.open(shipped_pdf()), qPrintable(doc.error()));
        // The document itself reports all 224 widgets, so the payer address ones are dropped by
        // the field extraction and not by the PDF reader.
        std::vector<PdfWidget> widgets = doc.widgets();
        QCOMPARE(widgets.size(), size_t(224));
        QCOMPARE(field_id_from_name(widgets.front().full_name), QString("page1_0_34_mailing_address_1"));
        QCOMPARE(widgets.front().rect, QRectF(368, 8, 199, 15));
        QVERIFY(!widgets.front().is_checkbox);
    }

    void page_renders_at_two_and_a_half_to_1530_by_1980() {
        PdfDocument doc;
        QVERIFY(doc.open(shipped_pdf()));
        QCOMPARE(doc.page_count(), 1);
        QCOMPARE(doc.page_size(0), QSizeF(612, 792));
        // The scale multiplies the page size in points: 612 * 2.5 = 1530 and 792 * 2.5 = 1980.
        // Widget coordinates are turned into pixels with the same factor below.
        QImage page = doc.render_page(0, 2.5f);
        QCOMPARE(page.size(), QSize(1530, 1980));
        // Check-box squares are printed in red ink exactly round their widgets,
        // and the inside of a text widget is left white for the entry.
        const FormWidgetRow& medicare = shipped_form_widgets()[4];
        // The row is fetched by position, so this makes sure that index 4 is still the Medicare
        // box before its pixels are judged.
        QCOMPARE(QByteArray(medicare.id_suffix), QByteArray("1_medicare"));
        bool red_edge = false;
        // The printed line may fall one pixel above or below the rounded edge, so three pixel rows
        // are tried and one dark red hit is enough. Going 5 points along the edge keeps the probe
        // away from the corner.
        for (int dy = -1; dy <= 1; ++dy)
            red_edge |= is_dark_red(page.pixel(int((medicare.x + 5) * 2.5), int(medicare.y * 2.5) + dy));
        QVERIFY(red_edge);
        // Five points in from both edges is inside the square, where no ink may show.
        QCOMPARE(QColor(page.pixel(int((medicare.x + 5) * 2.5), int((medicare.y + 5) * 2.5))), QColor(Qt::white));
        QCOMPARE(QColor(page.pixel(int(480 * 2.5), int(112 * 2.5))), QColor(Qt::white));  // box 1a entry area
    }

    // The window renders the page on a worker while it builds itself: pictures
    // made on several threads at once, and one rendered ahead, are the page
    // rendered on this thread; a file that is not there says why.
    void page_rendered_on_other_threads_is_the_same_picture() {
        // This picture, made on the test's own thread, is the reference for all the comparisons
        // that follow.
        const PagePicture here = render_first_page(shipped_pdf(), 2.5f);
        QVERIFY2(here.opened && here.pages == 1, qPrintable(here.error));
        QCOMPARE(here.image.size(), QSize(1530, 1980));
        QCOMPARE(here.image.format(), QImage::Format_RGB32);

        // The vector has its full size before a thread starts, so each thread writes to its own
        // element and nothing moves in memory meanwhile. That is why no lock is needed around the
        // results.
        std::vector<PagePicture> pictures(4);
        std::vector<std::thread> renders;
        // The index is captured by value because the loop goes on changing it while the threads
        // run; the vector is captured by reference so that the results arrive here.
        for (size_t i = 0; i < pictures.size(); ++i)
            renders.emplace_back([&pictures, i] { pictures[i] = render_first_page(shipped_pdf(), 2.5f); });
        // The pictures may be read only after the joins. A std::thread destroyed while still
        // joinable ends the program, so no check that could leave the slot stands between starting
        // and joining.
        for (std::thread& render : renders) render.join();
        for (const PagePicture& picture : pictures) QVERIFY(picture.image == here.image);

        // Path and scale are the same in the call that renders ahead and in the calls that take
        // the picture.
        render_first_page_ahead(shipped_pdf(), 2.5f);
        QVERIFY(take_first_page(shipped_pdf(), 2.5f).image == here.image);
        QVERIFY(take_first_page(shipped_pdf(), 2.5f).image == here.image);  // taken once, then rendered anew

        // Nothing was rendered ahead for this path, and the failure comes back inside the result:
        // not opened, a null image and a readable reason.
        const PagePicture missing = take_first_page(QStringLiteral("/no/such/form.pdf"), 2.5f);
        QVERIFY(!missing.opened && missing.image.isNull());
        QVERIFY2(missing.error.contains("no such file"), qPrintable(missing.error));
    }

    void page_reads_as_the_claim_form_data() {
        QTest::addColumn<QString>("caption");
        // Each caption also serves as the row name, so a failure shows which one is absent. The
        // captions hold the typographic apostrophe U+2019, which takes several bytes in a narrow
        // string, hence the conversion with fromUtf8.
        for (const char* caption :
             {"HEALTH INSURANCE CLAIM FORM", "APPROVED BY NATIONAL UNIFORM CLAIM COMMITTEE (NUCC) 02/12", "PICA",
              "1a. INSURED\u2019S I.D. NUMBER", "2. PATIENT\u2019S NAME (Last Name, First Name, Middle Initial)",
              "17. NAME OF REFERRING PROVIDER OR OTHER SOURCE", "DATE(S) OF SERVICE", "PLACE OF", "EMG",
              "CPT/HCPCS", "MODIFIER", "DIAGNOSIS", "$ CHARGES", "RENDERING", "33. BILLING PROVIDER INFO & PH #",
              "PLEASE PRINT OR TYPE", "APPROVED OMB-0938-1197 FORM 1500 (02-12)",
              "NUCC Instruction Manual available at: www.nucc.org"})
            QTest::newRow(caption) << QString::fromUtf8(caption);
    }
    void page_reads_as_the_claim_form() {
        QFETCH(QString, caption);
        // The slot runs once for each of the 18 captions, but the static variable is filled on the
        // first run only, so the PDF is opened and read a single time.
        static QString text = [] {
            PdfDocument doc;
            doc.open(shipped_pdf());
            return doc.page_text(0);
        }();
        QVERIFY2(text.contains(caption), qPrintable(caption));
    }

    // The committed asset is what the generator writes today, byte for byte.
    void generator_reproduces_the_shipped_asset() {
        // The generator is looked for beside the test executable. If it was not built the test is
        // skipped, not failed.
        QString tool = QCoreApplication::applicationDirPath() + "/make_form_pdf";
        if (!QFileInfo::exists(tool)) QSKIP("make_form_pdf is not built next to the tests");
        QTemporaryDir dir;
        QString output = dir.filePath("form.pdf");
        QProcess process;
        process.start(tool, {output});
        // False comes back both when the tool did not start and when it needs more than 30
        // seconds, so the exit code is read only from a process that has ended.
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QByteArray written = test_support::read_file(output);
        // Two empty byte arrays would compare as equal, so the output must have content before the
        // comparison means anything.
        QVERIFY(!written.isEmpty());
        QVERIFY2(written == test_support::read_file(shipped_pdf()), "assets/CMS1500_form.pdf is stale: run make_form_pdf");
        // A creation date or a document ID could differ from run to run and would break the
        // byte-for-byte comparison.
        QVERIFY(!written.contains("/CreationDate") && !written.contains("/ID"));
    }

    // The rows fix the rule by example. Leading groups with an index go, except a Page group; a
    // final [0] goes; everything from ---- and a digit onward goes; what is left is lower-cased
    // and each run of other characters becomes one underscore. So
    // topmostSubform[0].Page1[0]._1_MEDICARE[0] becomes page1_0_1_medicare.
    void field_id_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("running index") << "topmostSubform[0].Page1[0]._1_MEDICARE----0-_1_MEDICARE[0]" << "page1_0_1_medicare";
        QTest::newRow("shipped name") << "topmostSubform[0].Page1[0]._1_MEDICARE[0]" << "page1_0_1_medicare";
        QTest::newRow("no groups") << "CarrierName" << "carriername";
        QTest::newRow("mixed case") << "topmostSubform[0].Page1[0]._6_PATIENT_RELATIONSHIP_TO_INSURED_Spouse[0]"
                                    << "page1_0_6_patient_relationship_to_insured_spouse";
        // This row and the next differ only behind the dashes and give the same id, so different
        // raw names can share one id.
        QTest::newRow("differs after ---- (1)") << "topmostSubform[0].Page1[0]._2_NAME----3-first[0]" << "page1_0_2_name";
        QTest::newRow("differs after ---- (2)") << "topmostSubform[0].Page1[0]._2_NAME----14-second[0]" << "page1_0_2_name";
        QTest::newRow("differs in punctuation") << "topmostSubform[0].Page1[0]._2_PATIENT'S NAME[0]"
                                                << "page1_0_2_patient_s_name";
        // Without a digit behind them the four dashes are ordinary punctuation and shrink to one
        // underscore.
        QTest::newRow("dashes without index stay") << "Form[0].A----B[0]" << "a_b";
        QTest::newRow("only the first index cut") << "A----1-B----2-C" << "a";
        QTest::newRow("several leading groups") << "form[0].sub_form[2].Page1[0].X" << "page1_0_x";
        // Only a final index of 0 is dropped; the 1 stays part of the id, which keeps it apart
        // from the id of Box[0].
        QTest::newRow("other final index kept") << "topmostSubform[0].Box[1]" << "box_1";
        QTest::newRow("underscores trimmed") << "__A__B__" << "a_b";
        QTest::newRow("empty") << "" << "";
    }
    void field_id_rule() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QCOMPARE(field_id_from_name(name), id);
    }

    // Labels keep their upper and lower case, and underscores turn into blanks. A page prefix is
    // removed only when the point or colon follows the number directly, so Page1. goes while
    // Page1[0]. stays.
    void display_label_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("shipped name keeps page prefix") << "topmostSubform[0].Page1[0]._1_MEDICARE[0]" << "Page1[0]. 1 MEDICARE";
        QTest::newRow("running index cut") << "topmostSubform[0].Page1[0]._1_MEDICARE----0-_1_MEDICARE[0]"
                                           << "Page1[0]. 1 MEDICARE";
        QTest::newRow("page prefix removed") << "Page1._2_PATIENT_NAME" << "2 PATIENT NAME";
        // The prefix goes in spite of its lower case, blank and colon. The point inside Box.5
        // vanishes without leaving a blank, while the underscore becomes one.
        QTest::newRow("page prefix any case with colon") << "page 2: Box.5_Name" << "Box5 Name";
        QTest::newRow("no groups") << "CarrierName" << "CarrierName";
        QTest::newRow("points and blanks trimmed") << "._A_." << "A";
    }
    void display_label_rule() {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(display_label_from_name(name), label);
    }

    // clean_name removes a leading page number and the outer blanks and leaves the rest as it is.
    // The number has to follow the word Page directly, so Pages 2 is kept whole, and a bracket
    // right after the number also keeps the prefix.
    void clean_name_rule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("page and point") << "Page 1. Smith, John" << "Smith, John";
        QTest::newRow("lower case, no blank") << "page2 Office visit" << "Office visit";
        QTest::newRow("bracket after number stays") << "Page1[0]. 1 MEDICARE" << "Page1[0]. 1 MEDICARE";
        QTest::newRow("word starting with Page stays") << "Pages 2" << "Pages 2";
        QTest::newRow("trimmed") << "  Smith, John  " << "Smith, John";
    }
    void clean_name_rule() {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(clean_name(name), cleaned);
    }

    void catalogue_has_116_rows_tied_to_the_live_widgets() {
        const std::vector<FieldDefinition>& rows = CMS1500_FIELDS();
        QCOMPARE(rows.size(), size_t(116));
        const char* carrier_ids[] = {"_header_carrier_name", "_header_carrier_address", "_header_carrier_city_state_zip",
                                     "_header_carrier_id"};
        const char* carrier_raw[] = {"CarrierName", "CarrierAddress", "CarrierCityStateZip", "CarrierID"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows[size_t(i)].id, QString(carrier_ids[i]));
            QCOMPARE(rows[size_t(i)].raw_name, QString(carrier_raw[i]));
            // The four carrier rows stand below each other at a step of 20 points: y is 20, 40, 60
            // and 80.
            QCOMPARE(QList<int>({rows[size_t(i)].x, rows[size_t(i)].y, rows[size_t(i)].width, rows[size_t(i)].height}),
                     QList<int>({374, 20 + 20 * i, 210, 15}));
        }
        QCOMPARE(rows[0].name, QString("Carrier Name"));
        // The other rows follow the widget table in order, with the same rectangle and kind,
        // and their raw names give the live id of that widget.
        size_t next = 4;
        // Two counters run side by side: next is the position in the catalogue, starting behind
        // the four carrier rows, and index is the running number inside the raw names, starting at
        // 0. Both advance only for widgets that have a catalogue id.
        int index = 0;
        for (const FormWidgetRow& w : shipped_form_widgets()) {
            if (!w.catalogue_id) continue;
            // A table with more catalogued widgets than the catalogue has rows fails here, before
            // the read past the end.
            QVERIFY(next < rows.size());
            const FieldDefinition& f = rows[next++];
            QCOMPARE(f.id, QString(w.catalogue_id));
            QCOMPARE(f.name, QString::fromUtf8(w.catalogue_label));
            QCOMPARE(f.type, kind_name(w.kind));
            QCOMPARE(QList<int>({f.x, f.y, f.width, f.height}), QList<int>({w.x, w.y, w.width, w.height}));
            QCOMPARE(f.page, 0);
            // The first catalogued widget must end in ----0-, its widget name and [0], the next
            // one in ----1- and so on. QVERIFY evaluates its condition once, so the increment is
            // counted once.
            QVERIFY(f.raw_name.endsWith(QStringLiteral("----%1-%2[0]").arg(index++).arg(shipped_widget_name(w))));
            // The id rule cuts the raw name at the dashes, which is what makes the catalogue's
            // longer name and the shipped PDF's name meet in one id.
            QCOMPARE(field_id_from_name(f.raw_name), shipped_field_id(w));
            QVERIFY(!f.id.startsWith("_9b") && !f.id.startsWith("_24") && !f.id.startsWith("_34"));
            QVERIFY2(!is_older_form_field(f.id) && !is_older_form_field(shipped_field_id(w)), qPrintable(f.id));
        }
        // Together with the check inside the loop this makes the match complete: no catalogue row
        // is left without a widget.
        QCOMPARE(next, rows.size());
    }

    void catalogue_settings_follow_kind_and_height() {
        // These three text fields are 13 high, which the height rule would give size 9, but the
        // catalogue sets them at 8.
        const QSet<QString> eight_at_thirteen = {"_4_insureds_name", "_5_patients_phone_area", "_5_patients_phone_number"};
        int checked_heights[3] = {0, 0, 0};
        for (const FieldDefinition& f : CMS1500_FIELDS()) {
            QVERIFY(f.has_settings);
            QCOMPARE(f.settings.value("font_family").to_string(), QString("Arial"));
            QCOMPARE(f.settings.value("font_color").to_string(), QString("#000000"));
            if (f.type == "checkbox") {
                QCOMPARE(f.settings.value("background").to_string(), QString("transparent"));
                QCOMPARE(f.settings.value("border_color").to_string(), QString("transparent"));
                QCOMPARE(f.settings.value("border_width").to_int(), qint64(0));
                // A check box carries no font size at all, so the key must be absent and not
                // merely zero.
                QVERIFY(!f.settings.contains("font_size"));
                continue;
            }
            QCOMPARE(f.settings.value("background").to_string(), QString("rgba(255, 255, 255, 180)"));
            QCOMPARE(f.settings.value("border_color").to_string(), QString("#AAAAAA"));
            QCOMPARE(f.settings.value("border_width").to_int(), qint64(1));
            // Heights up to 12 give size 8, 13 to 15 give 9, and 16 or more give 10.
            int expected = f.height <= 12 ? 8 : f.height <= 15 ? 9 : 10;
            if (eight_at_thirteen.contains(f.id)) {
                QCOMPARE(f.height, 13);
                expected = 8;
            }
            QCOMPARE(f.settings.value("font_size").to_int(), qint64(expected));
            // Sizes 8, 9 and 10 fall on counters 0, 1 and 2.
            ++checked_heights[expected - 8];
        }
        // Without this the loop would also pass if one of the three sizes did not occur in the
        // catalogue.
        QVERIFY(checked_heights[0] > 0 && checked_heights[1] > 0 && checked_heights[2] > 0);
    }

    // Box 21 of the 02/12 form: the ICD indicator on the caption line, then
    // diagnoses A to L in three rows of four, one input each; boxes 8, 9b, 9c
    // and 30 are reserved and have no input.
    void box_21_has_the_indicator_and_twelve_diagnoses() {
        std::map<QString, const FormWidgetRow*> by_suffix;
        for (const FormWidgetRow& w : shipped_form_widgets()) by_suffix[QString(w.id_suffix)] = &w;
        QVERIFY(by_suffix.count("21_icd_indicator"));
        QCOMPARE(QString(by_suffix["21_icd_indicator"]->catalogue_id), QString("_21_icd_indicator"));
        for (int i = 0; i < 12; ++i) {
            const QString letter(QChar('a' + i));
            // Looking up an absent key in the map inserts a null pointer, which the next line
            // catches before it is used.
            const FormWidgetRow* w = by_suffix["21_diagnosis_" + letter];
            QVERIFY2(w, qPrintable(letter));
            QCOMPARE(QString(w->catalogue_id), "_21_dx_" + letter);
            // The column is compared with the letter of the first row and the row with the letter
            // of the first column. For g, i is 6: its x must equal that of c (6 % 4 = 2) and its y
            // that of e (6 / 4 * 4 = 4). Both letters come no later than the current one, so their
            // pointers have already been checked.
            QCOMPARE(w->x, by_suffix[QStringLiteral("21_diagnosis_") + QChar('a' + i % 4)]->x);  // four columns
            QCOMPARE(w->y, by_suffix[QStringLiteral("21_diagnosis_") + QChar('a' + i / 4 * 4)]->y);  // three rows
        }
        for (const FormWidgetRow& w : shipped_form_widgets()) {
            const QString suffix(w.id_suffix);
            QVERIFY2(!suffix.startsWith("8_") && !suffix.startsWith("9b_") && !suffix.startsWith("9c_") &&
                         !suffix.startsWith("30_"),
                     qPrintable(suffix));
        }
        for (const char* qualifier : {"11b_qualifier", "14_qualifier", "15_qualifier", "17_qualifier", "32b_qualifier", "33b_qualifier"})
            QVERIFY2(by_suffix.count(qualifier), qualifier);
    }
};

// This main creates a QCoreApplication, which is enough for QImage, QProcess and
// applicationDirPath, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFormPdf)
#include "test_form_pdf.moc"
