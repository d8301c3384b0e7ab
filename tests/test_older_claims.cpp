// A claims file written with the form's earlier layout (four split diagnoses,
// boxes 8, 9b, 9c, 11b employer and 30 filled), printed and exported by the
// 02/12 program: nothing it holds is lost, diagnoses A to D land in their
// 02/12 slots, and the reserved boxes neither print nor go out.
#include "billing/claim_keys.h"
#include "edi/claim_837.h"
#include "edi/edi_settings.h"
#include "print/print_layout.h"
#include "test_support.h"
#include "ui_logic/records_browser_rules.h"

#include <QProcess>
#include <QtTest>

namespace {

const QString FIXTURE = QStringLiteral(TESSALY_SOURCE_DIR "/tests/data/older_form");
const QString CLAIM_ID = QStringLiteral("record_179f7da2d55d");

QRect ink_box(const QImage& image, const QRect& region) {
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
}

// The region of a grid cell in pixels at 4 per point.
QRect cell(int line, int column, int chars) {
    return QRect(int((grid_x(column) - 0.4) * 4), int(grid_top(line) * 4), int((chars * 7.2 + 0.4) * 4), 12 * 4);
}

Json fixture_claim() {
    QFile file(FIXTURE + "/claims.json");
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parse_json(file.readAll()).value.array().front();
}

}  // namespace

class TestOlderClaims : public QObject {
    Q_OBJECT
    QTemporaryDir data_;

private slots:
    void initTestCase() {
        QVERIFY(data_.isValid());
        for (const char* name : {"claims.json", "patients.json"})
            QVERIFY(QFile::copy(FIXTURE + "/" + name, data_.filePath(name)));
        QDir(data_.path()).mkpath("pdfs");
        QVERIFY(QFile::copy(QStringLiteral(TESSALY_SOURCE_DIR "/assets/CMS1500_form.pdf"), data_.filePath("pdfs/CMS1500_form.pdf")));
    }

    void prints_a_to_d_in_their_slots_and_nothing_in_reserved_boxes() {
        const QString png = data_.filePath("layer.png");
        QProcess cli;
        cli.start(QCoreApplication::applicationDirPath() + "/tessaly-cli", {"print-layer", "--data", data_.path(), CLAIM_ID, png});
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QImage page(png);
        QCOMPARE(page.size(), QSize(2448, 3168));
        // A to D on line 38 at columns 3, 16, 29 and 42, printed without the dot.
        const struct { int column; int chars; } places[] = {{3, 4}, {16, 3}, {29, 5}, {42, 6}};
        for (const auto& slot : places) {
            const QRect ink = ink_box(page, cell(38, slot.column, slot.chars));
            QVERIFY2(!ink.isNull(), qPrintable(QString("nothing at column %1").arg(slot.column)));
            QVERIFY(ink.left() / 4.0 - grid_x(slot.column) <= 2);
        }
        // Lines 39 and 40 of box 21 stay empty, and so do the old places of B and D.
        QVERIFY(ink_box(page, QRect(22 * 4, int(grid_top(39) * 4), 340 * 4, 24 * 4)).isNull());
        // The ICD indicator "0" of a claim that never had one.
        QVERIFY(!ink_box(page, cell(37, 42, 1)).isNull());
        // Reserved boxes: 8 (middle column, y 168 to 217), 9b and 9c (left, y 265.5 to 312), 30 (518.5 to 588, y 671 to 694.5).
        QVERIFY(ink_box(page, QRect(227 * 4, 169 * 4, 140 * 4, 47 * 4)).isNull());
        QVERIFY(ink_box(page, QRect(17 * 4, 266 * 4, 208 * 4, 45 * 4)).isNull());
        QVERIFY(ink_box(page, QRect(519 * 4, 672 * 4, 68 * 4, 22 * 4)).isNull());
        // 11b held the employer's name on the older form: the Other Claim ID stays empty.
        QVERIFY(ink_box(page, QRect(375 * 4, int(grid_top(22) * 4), 210 * 4, 12 * 4)).isNull());
        // 33b: qualifier ZZ at column 63, the taxonomy right after it.
        QVERIFY(!ink_box(page, cell(61, 63, 12)).isNull());
        // Printing wrote nothing: the stored file is as it was.
        QCOMPARE(test_support::read_file(data_.filePath("claims.json")), test_support::read_file(FIXTURE + "/claims.json"));
    }

    // The browser's diagnosis columns show whole codes, for the claim as stored
    // and for the same claim once saved with the 02/12 inputs.
    void browser_shows_whole_diagnoses() {
        Json older = fixture_claim();
        QVERIFY(older.is_object());
        Json upgraded = older;
        upgraded.set("data", Json(claim_keys::upgraded_form_data(older["data"].object())));
        const QStringList expected = {"E11.9", "I10", "M54.50", "J45.909", ""};
        const QStringList columns = {"_21_dx_a", "_21_dx_b", "_21_dx_c", "_21_dx_d", "_21_dx_e"};
        for (const Json& claim : {older, upgraded}) {
            const QStringList row = claim_row_texts(claim);
            for (int i = 0; i < columns.size(); ++i) {
                QCOMPARE(claim_cell_text(claim, columns[i]), expected[i]);
                int at = -1;
                for (size_t c = 0; c < box_columns().size(); ++c)
                    if (columns[i] == QLatin1String(box_columns()[c].id)) at = int(c);
                QVERIFY(at >= 0);
                QCOMPARE(row.value(at), expected[i]);
            }
        }
    }

    void exports_the_diagnoses_and_leaves_the_reserved_boxes_out() {
        Json claim = fixture_claim();
        QVERIFY(claim.is_object());
        // The older claim's five-digit ZIPs in 32 and 33 are what a biller completes before sending
        // (the 837P takes ZIP+4 there); nothing else of the stored claim is touched.
        JsonObject data = claim["data"].object();
        for (const char* line3 : {"page1_0_32_service_facility_location_information_line3",
                                  "page1_0_33_billing_provider_info_line3"})
            data.set(line3, QStringLiteral("MIAMI FL 33101-2244"));
        claim.set("data", Json(data));
        EdiSettings settings;
        settings.submitter_name = QStringLiteral("Bayview Family Medicine");
        settings.submitter_id = QStringLiteral("BFM001");
        settings.submitter_contact_phone = QStringLiteral("(305) 555-1234");
        settings.receiver_name = QStringLiteral("Clearing House");
        settings.receiver_id = QStringLiteral("CLEAR01");
        settings.payer_id = QStringLiteral("62308");
        const claim_837::Export exported =
            claim_837::write_interchange({claim}, settings, 7, QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
        QVERIFY2(exported.refused.empty() && exported.settings_problems.isEmpty(),
                 qPrintable(claim_837::refusal_text(exported) + exported.settings_problems.join("\n")));
        const QString x12 = QString::fromLatin1(exported.content);
        QVERIFY2(x12.contains("HI*ABK:E119*ABF:I10*ABF:M5450*ABF:J45909~"), qPrintable(x12));
        // The taxonomy the 837P reads for PRV is 33b's id without the qualifier the older cell held.
        QCOMPARE(claim_keys::value(claim["data"].object(), "_33b_id"), QString("207Q00000X"));
        QVERIFY2(x12.contains("PRV*BI*PXC*207Q00000X~"), qPrintable(x12));
        // Box 17's DN from the older qualifier cell; box 31's credential is never a middle name.
        QVERIFY2(x12.contains("NM1*DN*1*GOLDBERG*SAM"), qPrintable(x12));
        QVERIFY2(!x12.contains("*RAVI*MD"), qPrintable(x12));
        for (const char* older : {"HARBOR SHIPPING", "BRICKELL DENTAL", "19601103"})
            QVERIFY2(!x12.contains(QLatin1String(older)), older);
        // The amount the older cells held reads whole: 598.50 in the dollars cell, 00 in the cents.
        QVERIFY2(x12.contains("*598.5*"), qPrintable(x12));
    }
};

QTEST_GUILESS_MAIN(TestOlderClaims)
#include "test_older_claims.moc"
