/*
 * Runs the report generator through Qt Test. Most tests write a PDF into a temporary folder, open
 * it again and check the text or the pixels of its pages; a few call the header, code list, file
 * name and layout functions directly. The helpers at the top build claims as JSON, so the expected
 * text follows from known input. A slot ending in _data fills a table, and the slot of the same
 * name without the ending then runs once per row. The output folder is shared, but no test reads a
 * file that another one wrote.
 */
#include "form/pdf_document.h"
#include "platform/settings.h"
#include "reports/report_generator.h"
#include "test_support.h"

#include <QtTest>
#include <stdexcept>

// Lets JsonObject be a column type for QTest::addColumn and QFETCH, which header_block needs. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(JsonObject)

namespace {

const QString LIVE = "page1_0_";
// The ids end in a row number and a half: 1a and 1b are the two halves of the first code, 2a the
// first half of the second. Values "E11" and "9" in 1a and 1b are expected back as "E11.9".
const QString LIVE_DX_1A = LIVE + "21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a";
const QString LIVE_DX_1B = LIVE + "21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b";
const QString LIVE_DX_2A = LIVE + "21_2a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_2a";

QString cpt_id(int line) { return LIVE + QString("24d_%1_procedures_services_or_supplies_cpt_hcpcs").arg(line); }

// The creation time is fixed, so a report must show 03/14/2026 for each claim made here. The
// "data" key is present even when the map is empty, which is why the "no data" rows further down
// build their JSON by hand.
Json claim(const QString& name, const JsonObject& data = {}) {
    return Json(JsonObject{{"name", name}, {"createdAt", "2026-03-14T10:15:00"}, {"data", Json(data)}});
}

// Numbers start at 1 and are padded to two digits, as in "Claim 07". Up to 99 claims, no name is
// then the beginning of another, so a search for "Recent 51" can't hit a longer number.
std::vector<Json> numbered_claims(const QString& stem, int count) {
    std::vector<Json> claims;
    for (int i = 1; i <= count; ++i)
        claims.push_back(claim(QString("%1 %2").arg(stem).arg(i, 2, 10, QLatin1Char('0')), {{"_21_dx_a", "E11.9"}, {cpt_id(1), "99213"}}));
    return claims;
}

// Gives one string per page. A file that can't be opened gives an empty list, and joining that
// gives an empty text, so a check that some text is absent means something only beside a check for
// text that is present.
QStringList pages_of(const QString& path) {
    PdfDocument pdf;
    if (!pdf.open(path)) return {};
    QStringList pages;
    for (int i = 0; i < pdf.page_count(); ++i) pages << pdf.page_text(i);
    return pages;
}

// Builds the header into a story without drawing a PDF. Flowables that aren't paragraphs are
// skipped, so the expected lists hold the lines of text only.
QStringList header_texts(const ReportGenerator& generator) {
    report::Story story;
    generator._build_header(story);
    QStringList texts;
    for (const report::Flowable& f : story)
        if (auto p = std::get_if<report::Paragraph>(&f)) texts << p->plain_text();
    return texts;
}

// Mean colour of a rectangle of a rendered page (one pixel per point).
QColor mean_colour(const QImage& page, const QRect& area) {
    // The area must hold at least one pixel, because n divides the sums, and must lie inside the
    // image. QRect's bottom() and right() are inclusive, so the loops use <= and a 24 by 24 area
    // adds up 576 pixels.
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QRgb px = page.pixel(x, y);
            r += qRed(px);
            g += qGreen(px);
            b += qBlue(px);
            ++n;
        }
    // Integer division drops the fraction, so a mean of exactly white requires white in every
    // pixel: one slightly darker pixel already pulls a channel down to 254. The comparisons with
    // Qt::white below rely on this.
    return QColor(int(r / n), int(g / n), int(b / n));
}

const QRect SMALL_LOGO(506, 10, 24, 24);   // 7.0 in from the left, 0.1 to 0.5 in from the top
// Covers x 280 to 329 and so shares no pixel with SMALL_LOGO at 506 to 529. Sampling both shows
// which of the two decorations was drawn.
const QRect BANNER_MIDDLE(280, 30, 50, 25);

}  // namespace

// One object serves all the slots, so its members live through the whole run. A new test needs its
// own output file name, or it may read or replace a file of another test.
class TestReports : public QObject {
    Q_OBJECT
    test_support::IsolatedHome home_;
    QTemporaryDir out_;

    // Only builds the path; nothing is created until a report is written there.
    QString out(const QString& name) { return out_.filePath(name); }

private slots:
    void header_block_data() {
        QTest::addColumn<JsonObject>("practice");
        QTest::addColumn<QStringList>("expected");
        // Without a name the title falls back to "Medical Practice", and parts that are missing
        // leave neither an empty line nor a stray separator.
        QTest::newRow("empty map") << JsonObject() << QStringList{"Medical Practice"};
        QTest::newRow("city and zip only") << JsonObject{{"city", "Miami"}, {"zip", "33101"}}
                                           << QStringList{"Medical Practice", "Miami, 33101"};
        QTest::newRow("fax only") << JsonObject{{"fax", "(305) 555-1235"}} << QStringList{"Medical Practice", "Fax: (305) 555-1235"};
        // A zip given as a JSON number is printed like text. The null email counts as missing, so
        // no contact line appears.
        QTest::newRow("address and a number zip") << JsonObject{{"address", "1 Main St"}, {"zip", 33101}, {"email", Json()}}
                                                  << QStringList{"Medical Practice", "1 Main St | 33101"};
        // Fixes the order of the lines: name, domain, address, contact. Street and city group are
        // parted by a bar, the city's own parts by commas. The npi is passed in but expected on no
        // line.
        QTest::newRow("everything") << JsonObject{{"name", "Bayview Clinic"}, {"domain", "bayview.example"}, {"address", "1 Main St"},
                                                  {"city", "Miami"}, {"state", "FL"}, {"zip", "33101"}, {"phone", "555-1"},
                                                  {"fax", "555-2"}, {"email", "b@bayview.example"}, {"npi", "1234567890"}}
                                    << QStringList{"Bayview Clinic", "bayview.example", "1 Main St | Miami, FL, 33101",
                                                   "Phone: 555-1 | Fax: 555-2 | Email: b@bayview.example"};
    }
    void header_block() {
        QFETCH(JsonObject, practice);
        QFETCH(QStringList, expected);
        // Compares the whole list, so an extra or misplaced line fails as well as a missing one.
        QCOMPARE(header_texts(ReportGenerator(practice)), expected);
    }

    void generation_lines() {
        // The flag decides whether the time is added. Seconds are dropped, and day and hour are
        // padded to two digits on a 12-hour clock: 9:05:30 becomes "09:05 AM" and 21:30 becomes
        // "09:30 PM".
        QDateTime morning(QDate(2026, 12, 5), QTime(9, 5, 30));
        QCOMPARE(ReportGenerator::generation_line(morning, false), QString("Generated: December 05, 2026"));
        QCOMPARE(ReportGenerator::generation_line(morning, true), QString("Generated: December 05, 2026 at 09:05 AM"));
        QCOMPARE(ReportGenerator::generation_line(QDateTime(QDate(2026, 7, 1), QTime(21, 30)), true),
                 QString("Generated: July 01, 2026 at 09:30 PM"));
    }

    void diagnosis_list_data() {
        QTest::addColumn<Json>("claim");
        QTest::addColumn<QString>("expected");
        // Values are trimmed and listed once: the second "E11.9" is dropped and " I10 " becomes
        // "I10".
        QTest::newRow("repeats listed once") << claim("a", {{"_21_dx_a", "E11.9"}, {"_21_dx_b", "E11.9"}, {"_21_dx_c", " I10 "}})
                                            << "E11.9, I10";
        // Eight different codes, R1 to R8, of which the list keeps the first six.
        JsonObject eight;
        for (int i = 1; i <= 8; ++i) eight.set(QString("dx_%1").arg(i), QString("R%1").arg(i));
        QTest::newRow("first six of eight") << claim("b", eight) << "R1, R2, R3, R4, R5, R6";
        // The point is put in only when there is a second half: "E11" and "9" give "E11.9", while
        // "I10" has no partner and stays as it is.
        QTest::newRow("form halves joined") << claim("c", {{LIVE_DX_1A, "E11"}, {LIVE_DX_1B, "9"}, {LIVE_DX_2A, "I10"}})
                                            << "E11.9, I10";
        // The same joining for the other style of id, where the second half of "_21_dx_a" is under
        // "_21_dx_a2".
        QTest::newRow("catalogue halves joined") << claim("c2", {{"_21_dx_a", "E11"}, {"_21_dx_a2", "65"}, {"_21_dx_b", "I10"}})
                                                 << "E11.65, I10";
        // These two keys contain "diagnosis" or "dx" but hold pointer letters. Matching on those
        // words alone would put "A" and "AB" into the list.
        QTest::newRow("pointers are not diagnoses")
            << claim("c3", {{LIVE_DX_1A, "E11"}, {LIVE_DX_1B, "9"}, {LIVE + "24e_1_diagnosis_pointer", "A"},
                            {"_24_2_e_dx_pointer", "AB"}})
            << "E11.9";
        // The id fits neither half of the usual pairs, yet its value must still be listed rather
        // than lost.
        QTest::newRow("unknown box 21 id kept") << claim("d", {{LIVE + "21_9z_other", "Z00.0"}}) << "Z00.0";
        // Data without any diagnosis gives the same "N/A" as a claim that has no data at all.
        QTest::newRow("nothing") << claim("e", {{"_24_1_d_cpt", "99213"}}) << "N/A";
        QTest::newRow("no data") << Json(JsonObject{{"name", "f"}}) << "N/A";
    }
    void diagnosis_list() {
        // The fetched variable hides the claim() helper inside this slot, so the helper can't be
        // called here.
        QFETCH(Json, claim);
        QFETCH(QString, expected);
        QCOMPARE(ReportGenerator()._extract_diagnoses(claim), expected);
    }

    void procedure_list_data() {
        QTest::addColumn<Json>("claim");
        QTest::addColumn<QString>("expected");
        QTest::newRow("form box 24D ids") << claim("a", {{cpt_id(1), "99213"}, {cpt_id(2), "93000"}}) << "99213, 93000";
        // All four keys belong to the same service line, and the letter after the line number
        // names the column. Only column d holds a procedure, so the date, the pointer and the NPI
        // must stay out.
        QTest::newRow("column D only, not dates or pointers")
            << claim("b", {{"_24_1_a_dos_from", "03/24/26"}, {"_24_1_d_cpt", "99213"}, {"_24_1_e_dx_pointer", "A"},
                           {"_24_1_j_rendering_npi", "1234567893"}})
            << "99213";
        // A key with no column letter is accepted when it is named "proc".
        QTest::newRow("procedure key") << claim("c", {{"_24_1_proc", "J1234"}}) << "J1234";
        // Five procedures go in and the list stops after four.
        QTest::newRow("first four") << claim("d", {{"_24_1_d_cpt", "1"}, {"_24_2_d_cpt", "2"}, {"_24_3_d_cpt", "3"}, {"_24_4_d_cpt", "4"},
                                                   {"_24_5_d_cpt", "5"}})
                                    << "1, 2, 3, 4";
        QTest::newRow("no data") << Json(JsonObject{{"name", "e"}}) << "N/A";
    }
    void procedure_list() {
        QFETCH(Json, claim);
        QFETCH(QString, expected);
        QCOMPARE(ReportGenerator()._extract_procedures(claim), expected);
    }

    void empty_claims_report_has_every_fixed_part() {
        ReportGenerator generator(JsonObject{{"name", "Bayview Clinic"}});
        QString path = generator.generate_claims_report({}, "Recent Claims Report", "Claims from the last 30 days", out("empty.pdf"));
        // A path given by the caller is used and returned unchanged.
        QCOMPARE(path, out("empty.pdf"));
        QStringList pages = pages_of(path);
        QCOMPARE(pages.size(), 1);
        // Title, subtitle, count and closing line must appear even with no claims, together with a
        // message in place of the rows.
        for (const char* text : {"Bayview Clinic", "Recent Claims Report", "Claims from the last 30 days", "Generated: ",
                                 "Total Records: 0", "No records found matching the criteria.", "\u2014 End of Report \u2014"})
            QVERIFY2(pages[0].contains(QString::fromUtf8(text)), text);
        // The claims report prints the time with its date; the statistics report, tested below,
        // prints the date alone.
        QVERIFY(QRegularExpression("Generated: [A-Z][a-z]+ \\d\\d, \\d{4} at \\d\\d:\\d\\d [AP]M").match(pages[0]).hasMatch());
    }

    void long_claims_report_repeats_its_header_row() {
        ReportGenerator generator;
        QString path = generator.generate_claims_report(numbered_claims("Claim", 60), "Recent Claims Report", {}, out("sixty.pdf"));
        QStringList pages = pages_of(path);
        // Three pages or more mean that the header row is also checked on a page that is neither
        // the first nor the last.
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (const QString& page : pages)
            for (const char* header : {"Claim Name", "Date Created", "Diagnosis Codes", "Procedures"}) QVERIFY(page.contains(header));
        QString all = pages.join('\n');
        for (int i = 1; i <= 60; ++i) QVERIFY(all.contains(QString("Claim %1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(all.contains("Total Records: 60"));
        QVERIFY(all.contains("03/14/2026"));
        QVERIFY(all.contains("E11.9") && all.contains("99213"));
        QVERIFY(pages.last().contains(QString::fromUtf8("\u2014 End of Report \u2014")));
        QVERIFY(!pages.first().contains(QString::fromUtf8("End of Report")));
    }

    void icd10_subtitle_names_the_period() {
        ReportGenerator generator;
        // The third argument is a number of months. Six adds "(Last 6 months)" to the subtitle;
        // zero, used below, means no limit and adds nothing.
        QString limited = pages_of(generator.generate_icd10_report("E11.9", {}, 6, out("icd6.pdf"))).join('\n');
        QVERIFY(limited.contains("ICD-10 Code Report"));
        QVERIFY(limited.contains("Claims containing ICD-10 code: E11.9 (Last 6 months)"));
        QString open = pages_of(generator.generate_icd10_report("E11.9", {}, 0, out("icd.pdf"))).join('\n');
        QVERIFY(open.contains("Claims containing ICD-10 code: E11.9"));
        QVERIFY(!open.contains("(Last"));
    }

    void statistics_report_lists_fifty_recent_claims() {
        ReportGenerator generator;
        // The 90-day count is left out on purpose: its row must still be printed, with 0 as the
        // value.
        JsonObject stats{{"total_claims", 120}, {"total_patients", 45}, {"claims_last_30_days", 12}};
        QString path = generator.generate_statistics_report(stats, numbered_claims("Recent", 80), out("stats.pdf"));
        QString all = pages_of(path).join('\n');
        for (const char* text : {"Claims Statistics Report", "Summary", "Metric", "Total Claims", "120", "Total Patients", "45",
                                 "Claims (Last 30 Days)", "Claims (Last 90 Days)", "Recent Claims", "Primary Diagnosis"})
            QVERIFY2(all.contains(text), text);
        QVERIFY(QRegularExpression("Claims \\(Last 90 Days\\)\\s+0\\b").match(all).hasMatch());
        // 80 claims were passed in, and the list must end after the fiftieth.
        QVERIFY(all.contains("Recent 50"));
        QVERIFY(!all.contains("Recent 51"));
        // The dot in the pattern doesn't match a line break, so " at " has to follow on the same
        // line as "Generated:" to fail this.
        QVERIFY(!QRegularExpression("Generated: .* at ").match(all).hasMatch());
    }

    void grouped_report_of_zeros_and_long_names() {
        ReportGenerator generator;
        // Long enough to break over lines in its column, so the check at the end folds line breaks
        // into single spaces before it searches.
        const QString long_name = QString("Bayview Family Medicine Group of Southern Florida");
        // With all charges at zero the shares have a zero total to divide by, and each must come
        // out as 0.0%.
        GroupedData groups{{long_name, 3, Money()}, {"Unknown Provider", 2, Money()}};
        QString all = pages_of(generator.generate_grouped_report(groups, "Charges by Provider", "Provider",
                                                                 "Breakdown of charges by billing provider", out("zero.pdf")))
                          .join('\n');
        QVERIFY(all.contains("Breakdown of charges by billing provider"));
        // The records of the groups are added up, 3 + 2 = 5, whereas the categories below count
        // the groups themselves. The white space after each number keeps 5 from matching 50.
        QVERIFY(QRegularExpression("Total Records\\s+5\\s").match(all).hasMatch());
        QVERIFY(QRegularExpression("Total Charges\\s+\\$0\\.00\\s").match(all).hasMatch());
        QVERIFY(QRegularExpression("Categories\\s+2\\s").match(all).hasMatch());
        QVERIFY(all.contains("Breakdown by Provider"));
        // One per group. Since "100.0%" also contains "0.0%", a count of two shows as well that no
        // total of 100.0% is printed when the charges are zero.
        QCOMPARE(all.count("0.0%"), 2);
        // The whole name wraps inside its column.
        QVERIFY(all.simplified().contains(long_name));
    }

    void grouped_report_shares_and_empty_list() {
        ReportGenerator generator;
        // The charges add up to 100000 cents, shown as $1,000.00, so the shares are 75000/100000 =
        // 75.0%, 25.0% and 0.0%.
        GroupedData groups{{"Office", 3, Money::from_cents(75000)}, {"Telehealth", 4, Money::from_cents(25000)}, {"Home", 1, Money()}};
        QString shares = pages_of(generator.generate_grouped_report(groups, "Charges by Place of Service", "Place of Service",
                                                                    {}, out("shares.pdf")))
                             .join('\n');
        QVERIFY(QRegularExpression("Total Charges\\s+\\$1,000\\.00\\s").match(shares).hasMatch());
        for (const char* text : {"75.0%", "25.0%", "0.0%", "$750.00", "% of Total"}) QVERIFY2(shares.contains(text), text);

        // Without groups the summary still prints its zeros and the table its header, but no share
        // of any kind.
        QString empty = pages_of(generator.generate_grouped_report({}, "Modifier Usage", "Modifier", {}, out("none.pdf"))).join('\n');
        QVERIFY(QRegularExpression("Categories\\s+0\\s").match(empty).hasMatch());
        QVERIFY(QRegularExpression("Total Charges\\s+\\$0\\.00\\s").match(empty).hasMatch());
        QVERIFY(empty.contains("% of Total"));
        QVERIFY(!empty.contains("0.0%"));
    }

    void texts_are_shown_as_typed() {
        // Tags and entities in user text must be printed, not interpreted: "<b>" may not turn on
        // bold, and "&amp;" must keep all five of its characters.
        const QString practice = "Smith & Sons <b>Care</b> &amp;";
        const QString name = "O'Brien <i>Pat</i> & Co";
        ReportGenerator generator(JsonObject{{"name", practice}, {"address", "<br/>Suite 2"}});
        QString all = pages_of(generator.generate_claims_report({claim(name, {{"_21_dx_a", "<E11.9>"}})}, "Tom & Jerry's <report>",
                                                                {}, out("typed.pdf")))
                          .join('\n');
        // Covers each place where user text enters the report: practice name, claim name, address,
        // code and title.
        for (const QString& text : {practice, name, QString("<br/>Suite 2"), QString("<E11.9>"), QString("Tom & Jerry's <report>")})
            QVERIFY2(all.contains(text), qPrintable(text));
    }

    void default_files_go_to_the_report_folder_with_safe_names() {
        ReportGenerator generator;
        const QString folder = QDir(QDir::homePath()).filePath(".tessaly/reports");
        QCOMPARE(ReportGenerator::default_report_dir(), folder);
        // Pairs the path a report was written to with the pattern its file name must match.
        struct Expected { QString path; QString pattern; };
        const QVector<Expected> made{
            {generator.generate_grouped_report({{"Current (0-30 days)", 1, Money::from_cents(1000)}}, "A/R Aging Report", "Aging Bucket"),
             "^a-r_aging_report_\\d{8}_\\d{6}\\.pdf$"},
            {generator.generate_grouped_report({}, "Odd: \"Name\" <*?|\\>", "X"), "^odd-_-name-_------_\\d{8}_\\d{6}\\.pdf$"},
            {generator.generate_claims_report({}, "Recent Claims Report"), "^report_\\d{8}_\\d{6}\\.pdf$"},
            {generator.generate_statistics_report({}), "^statistics_\\d{8}_\\d{6}\\.pdf$"},
        };
        for (const Expected& e : made) {
            QFileInfo info(e.path);
            QCOMPARE(info.absolutePath(), folder);
            QVERIFY2(QRegularExpression(e.pattern).match(info.fileName()).hasMatch(), qPrintable(info.fileName()));
            QVERIFY(info.isFile());
        }
    }

    void reports_made_in_the_same_second_never_overwrite_each_other() {
        ReportGenerator generator;
        const QDateTime when(QDate(2026, 12, 20), QTime(9, 30, 5));
        // This call only chooses a name. The file has to exist before the second call can find the
        // name taken, so the test writes it itself.
        QString first = ReportGenerator::default_output_path("statistics", when);
        // The folder may not exist yet, for instance when this test runs alone.
        QVERIFY(QDir().mkpath(QFileInfo(first).absolutePath()));
        QVERIFY(test_support::write_file(first, "%PDF-1.4"));
        QString second = ReportGenerator::default_output_path("statistics", when);
        QVERIFY(second != first);
        // The same name and second give the same base name, and the taken one is avoided by adding
        // "_2".
        QVERIFY(second.endsWith("statistics_20261220_093005_2.pdf"));
    }

    void page_decoration_on_every_page() {
        ReportGenerator generator;
        QVERIFY(!generator.logo.isNull());
        QTemporaryDir assets;
        // Points the generator at an empty folder, so the first report finds no banner image and
        // must draw the logo the generator already holds.
        generator.assets_dir = assets.path();
        const std::vector<Json> claims = numbered_claims("Claim", 30);

        PdfDocument plain;
        QVERIFY(plain.open(generator.generate_claims_report(claims, "Logo", {}, out("logo.pdf"))));
        QVERIFY(plain.page_count() >= 2);
        for (int page = 0; page < plain.page_count(); ++page) {
            // A scale of 1 gives one pixel per point, the unit in which the two sample areas are
            // given.
            QImage image = plain.render_page(page, 1.0f);
            QColor logo = mean_colour(image, SMALL_LOGO);
            // The area may include white paper around the logo, which lightens the mean. A lead of
            // red over green still shows there, where a comparison with one exact colour would not
            // hold.
            QVERIFY2(logo.red() > logo.green() + 40, qPrintable(logo.name()));
            QCOMPARE(mean_colour(image, BANNER_MIDDLE), QColor(Qt::white));
        }

        QImage banner(300, 100, QImage::Format_ARGB32);
        banner.fill(QColor(0, 60, 200));
        // The image must be saved under this name before the next report is made. The same
        // generator is used again, so it has to notice a banner that appeared after it was
        // constructed.
        QVERIFY(banner.save(QDir(assets.path()).filePath("header_logo.png")));
        PdfDocument branded;
        QVERIFY(branded.open(generator.generate_claims_report(claims, "Logo", {}, out("banner.pdf"))));
        for (int page = 0; page < branded.page_count(); ++page) {
            QImage image = branded.render_page(page, 1.0f);
            QColor middle = mean_colour(image, BANNER_MIDDLE);
            // The banner is filled with red 0 and blue 200; the limits leave room for blending and
            // scaling.
            QVERIFY2(middle.blue() > 150 && middle.red() < 60, qPrintable(middle.name()));
            // The banner takes the place of the small logo, so that corner must now be plain
            // white.
            QCOMPARE(mean_colour(image, SMALL_LOGO), QColor(Qt::white));
        }
    }

    // Whatever the length of a report, its last page holds more than the closing line.
    void closing_line_never_stands_alone_on_a_page() {
        ReportGenerator generator;
        // Takes away what a page can hold besides content: page number, closing line and site
        // name. Anything left over is a table row or other real content.
        auto body_of = [](QString page) {
            page.remove(QRegularExpression("Page \\d+ of \\d+"));
            page.remove(QString::fromUtf8("\u2014 End of Report \u2014"));
            page.remove(QRegularExpression("TessalyBill\\.com"));
            return page.simplified();
        };
        // Counts the reports that ran over one page. Without it the loop could pass on single
        // pages alone and never test a page break.
        int multi_page = 0;
        // Adding one row at a time moves the end of the table down step by step and across a page
        // break, where the closing line could be left alone. The output files are written anew
        // each round, after pages_of has read the earlier ones.
        for (int count = 20; count <= 70; ++count) {
            GroupedData rows;
            for (int i = 1; i <= count; ++i) rows.push_back({QString("Row %1").arg(i), 1, Money::from_cents(100)});
            const QStringList grouped = pages_of(generator.generate_grouped_report(rows, "Rows", "Row", {}, out("rows.pdf")));
            const QStringList claims = pages_of(generator.generate_claims_report(numbered_claims("Claim", count), "Claims", {}, out("claims.pdf")));
            for (const QStringList& pages : {grouped, claims}) {
                QVERIFY(!pages.isEmpty());
                QVERIFY2(pages.last().contains(QString::fromUtf8("\u2014 End of Report \u2014")), qPrintable(QString::number(count)));
                QVERIFY2(!body_of(pages.last()).isEmpty(), qPrintable(QString("%1 rows: the last page holds only the closing line").arg(count)));
                if (pages.size() > 1) ++multi_page;
            }
            // No row is lost or drawn twice when the last one moves over.
            QCOMPARE(grouped.join('\n').count(QRegularExpression("\\bRow \\d+\\b")), count);
        }
        QVERIFY(multi_page > 0);
    }

    // Long names wrap whole, the amounts say what they are, and the notes of a report are on it.
    void names_wrap_and_amounts_are_labelled() {
        ReportGenerator generator;
        const QString long_name = "Montgomery-Fitzwilliam, Alexandrina Bartholomea Q (2)";
        // Pages and line breaks are folded into single spaces, so the name is found whole wherever
        // it wraps.
        const QString claims = pages_of(generator.generate_claims_report({claim(long_name)}, "Claims", {}, out("long.pdf"))).join(' ').simplified();
        QVERIFY2(claims.contains(long_name), qPrintable(claims));
        ReportNotes notes;
        notes.scope = "Period: last 90 days · 2 payments counted";
        notes.after_table = QStringList{"Credit balances: 1 claim, $30.00 owed back"};
        // The labels passed here replace the default wording, so the sum reads "Total payments"
        // and "Total Charges" must not appear. The amount is 36450 cents, or $364.50.
        const QString grouped = pages_of(generator.generate_grouped_report({{"Aetna", 2, Money::from_cents(36450)}}, "Payment Report",
                                                                          "Payment Source", {}, out("labels.pdf"),
                                                                          GroupedLabels::postings("Payments", "Payments"), notes))
                                    .join('\n');
        QVERIFY(QRegularExpression("Total payments\\s+\\$364\\.50").match(grouped).hasMatch());
        QVERIFY(!grouped.contains("Total Charges"));
        QVERIFY(grouped.contains("Period: last 90 days"));
        QVERIFY(grouped.contains("Credit balances: 1 claim, $30.00 owed back"));
    }

    void every_page_is_numbered_and_repeats_its_table_header() {
        ReportGenerator generator;
        GroupedData many;
        // Each amount differs by a cent, so the total depends on every row: 90 x 1000 + (1 + 2 +
        // ... + 90) = 90000 + 4095 = 94095 cents, the $940.95 checked at the end.
        for (int i = 1; i <= 90; ++i) many.push_back({QString("Patient %1").arg(i), 1, Money::from_cents(1000 + i)});
        struct Case { QString path; QString header; };
        // Each case names a heading of its table, which must be on every page, the first included.
        // The statistics report must therefore start its claim list on page one, below the
        // summary.
        const Case cases[] = {
            {generator.generate_claims_report(numbered_claims("Claim", 60), "Claims", {}, out("n-claims.pdf")), "Claim Name"},
            {generator.generate_statistics_report({}, numbered_claims("Recent", 50), out("n-stats.pdf")), "Primary Diagnosis"},
            {generator.generate_grouped_report(many, "Patient Summary", "Patient", {}, out("n-grouped.pdf")), "% of Total"},
        };
        for (const Case& c : cases) {
            const QStringList pages = pages_of(c.path);
            QVERIFY2(pages.size() >= 2, qPrintable(c.path));
            for (int i = 0; i < pages.size(); ++i) {
                // The total in "Page 1 of 3" must equal the number of pages really in the file,
                // which is known only once the whole report is laid out.
                QVERIFY2(pages[i].contains(QString("Page %1 of %2").arg(i + 1).arg(pages.size())), qPrintable(c.path));
                QVERIFY2(pages[i].contains(c.header), qPrintable(QString("%1 page %2").arg(c.path).arg(i + 1)));
            }
        }
        // The grouped table closes with its totals: 90 rows of $10.01 to $10.90.
        const QString last = pages_of(cases[2].path).last();
        QVERIFY(QRegularExpression("Total\\s+90\\s+\\$940\\.95\\s+100\\.0%").match(last).hasMatch());
    }

    void receivables_labels_say_what_they_count() {
        ReportGenerator generator;
        // The same grouped report with the labels for unpaid balances: 2 is shown as open claims
        // and 12550 cents as an open balance of $125.50, with none of the default words left.
        const QString all = pages_of(generator.generate_grouped_report({{"Current (0-30 days)", 2, Money::from_cents(12550)}},
                                                                       "A/R Aging Report", "Aging Bucket", {}, out("ar.pdf"),
                                                                       GroupedLabels::open_balances()))
                                .join('\n');
        QVERIFY(QRegularExpression("Open Claims\\s+2\\s").match(all).hasMatch());
        QVERIFY(QRegularExpression("Open Balance\\s+\\$125\\.50\\s").match(all).hasMatch());
        QVERIFY(!all.contains("Total Records"));
        QVERIFY(!all.contains("Total Charges"));
    }

    void texts_beyond_latin_reach_the_page_whole() {
        const QString practice = QString::fromUtf8("Söderberg Ärztehaus");
        const QString cjk = QString::fromUtf8("山田太郎 王小明 張偉");
        QString emoji;
        // An emoji takes two UTF-16 units, so this text is 120 characters but 240 units long. A
        // cut counted in units would keep 25 emoji instead of 50.
        for (int i = 0; i < 120; ++i) emoji += QString::fromUtf8("😀");
        // The practice data go through the settings file, as typed in Form Setup.
        QTemporaryDir settings_dir;
        {
            Settings typed(settings_dir.path());
            typed.set("practice", "name", Json(practice));
            typed.set("practice", "city", Json(QString::fromUtf8("Malmö")));
            QVERIFY(typed.save());
        }
        // A second Settings object reads the file back, so the names have been through saving and
        // loading before they reach the report.
        ReportGenerator generator(Settings(settings_dir.path()).get("practice").object());
        const QString path = generator.generate_claims_report({claim(cjk), claim("Emoji", {{"_21_dx_a", emoji}})},
                                                              QString::fromUtf8("Résumé"), {}, out("unicode.pdf"));
        // Extracted as typed: no ideograph comes back as its radical twin (山 as ⼭).
        const QString all = pages_of(path).join('\n');
        for (const QString& text : {practice, QString::fromUtf8("Malmö"), cjk, QString::fromUtf8("Résumé")})
            QVERIFY2(all.contains(text), qPrintable(text));
        // The diagnosis column keeps its first 50 characters, each emoji whole and
        // wrapped between emoji. The PDF's text layer gives characters beyond the
        // basic plane back as U+FFFD, so a whole emoji reads as one, and half of
        // a split pair would read as one more.
        QCOMPARE(all.count(QString::fromUtf8("😀")) + all.count(QChar(0xFFFD)), 50);
        // The CJK name is drawn with a font that has it, not as empty boxes.
        const QByteArray pdf = test_support::read_file(path);
        // The raw bytes are searched because the extracted text doesn't tell which font drew it.
        QVERIFY(pdf.contains("CJK"));
    }

    void clipping_and_breaking_keep_characters_whole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "abcdef" << 3 << "abc";
        QTest::newRow("shorter than the cut") << "ab" << 5 << "ab";
        // Three emoji are six UTF-16 units; a cut after 2 must keep four of them, not two.
        QTest::newRow("surrogate pairs") << QString::fromUtf8("😀😀😀") << 2 << QString::fromUtf8("😀😀");
        // A letter and the combining accent after it count as one character, so a cut after 2
        // keeps both accented letters and drops the x.
        QTest::newRow("combining accent") << QString::fromUtf8("e\u0301e\u0301x") << 2 << QString::fromUtf8("e\u0301e\u0301");
        QTest::newRow("nothing") << "abc" << 0 << "";
    }
    void clipping_and_breaking_keep_characters_whole() {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(report::clip_text(text, count), expected);
        // Splitting into characters must lose nothing: the pieces joined again give the text back.
        QCOMPARE(report::whole_characters(text).join(QString()), text);
    }

    void layout_engine_flows_long_content() {
        report::StyleSheet styles = report::StyleSheet::sample();
        QStringList words;
        for (int i = 0; i < 3000; ++i) words << QString("w%1").arg(i);
        // Has no space to break at, so the layout must split the word itself.
        const QString long_word = QString("X").repeated(300);
        report::Story story;
        story.push_back(report::Paragraph({{"Bold start ", true}, {words.join(' '), false}}, styles["Normal"]));
        story.push_back(report::Paragraph(long_word, styles["Normal"]));
        report::Table tall;
        // The second row is a single cell with 2500 words, taller than a page, so it must be split
        // inside the row and not just moved to the next page.
        tall.rows = {{"Head"}, {report::Paragraph(words.mid(0, 2500).join(' '), styles["Normal"])}};
        tall.column_widths = {300};
        tall.repeat_rows = 1;
        story.push_back(tall);
        int callbacks = 0;
        report::ReportDocument document(out("flow.pdf"));
        // The callback runs once per page, with the page number already counted up, so the first
        // call sees 1. A failing QCOMPARE returns only from the lambda, but still marks the test
        // as failed.
        document.build(story, [&](QPainter&, const report::ReportDocument& d) { QCOMPARE(d.page_number(), ++callbacks); });
        QStringList pages = pages_of(out("flow.pdf"));
        QCOMPARE(pages.size(), document.page_number());
        QCOMPARE(callbacks, document.page_number());
        QVERIFY(pages.size() >= 3);
        QString all = pages.join('\n');
        QVERIFY(all.startsWith("Bold start w0 w1"));
        // The spaces on both sides keep w250 from matching inside w2500. From 2500 on, the words
        // are in the paragraph only, as the table stops at w2499.
        for (int i = 0; i < 3000; i += 250) QVERIFY2(all.contains(QString(" w%1 ").arg(i)), qPrintable(QString::number(i)));
        QCOMPARE(all.count('X'), 300);  // broken over lines, nothing lost
    }

    void unwritable_output_raises() {
        // A plain file stands where the path below needs a folder, so the PDF can't be created,
        // whatever rights the user running the tests has.
        QVERIFY(test_support::write_file(out("blocker"), "not a folder"));
        ReportGenerator generator;
        QVERIFY_EXCEPTION_THROWN(generator.generate_claims_report({}, "X", {}, out("blocker/report.pdf")), std::runtime_error);
    }
};

// Supplies main() with the application object that fonts and painting need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestReports)
#include "test_reports.moc"
