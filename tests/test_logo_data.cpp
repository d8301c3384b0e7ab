// The embedded logo decodes to the 200 x 200 colour JPEG that the header and reports draw.
#include "reports/logo_data.h"

#include <QImage>
#include <QtTest>

class TestLogoData : public QObject {
    Q_OBJECT
private slots:
    void logo_decodes_to_a_200_square_colour_jpeg() {
        QByteArray bytes = get_logo_bytes();
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));  // JPEG start-of-image marker
        QImage logo = QImage::fromData(bytes, "JPEG");
        QCOMPARE(logo.size(), QSize(200, 200));
        QVERIFY(!logo.isGrayscale());
        // Dark red square in the middle ground, white caduceus staff in the centre, white page corner.
        QColor square = logo.pixelColor(40, 150);
        QVERIFY2(square.red() > 60 && square.red() < 150 && square.green() < 40 && square.blue() < 40,
                 qPrintable(square.name()));
        QColor staff = logo.pixelColor(100, 60);
        QVERIFY2(staff.lightness() > 220, qPrintable(staff.name()));
        QVERIFY(logo.pixelColor(2, 2).lightness() > 240);
    }

    void base64_text_and_bytes_agree() {
        QCOMPARE(QByteArray::fromBase64(logo_base64().toLatin1()), get_logo_bytes());
        QVERIFY(logo_base64().size() > 1000);
    }
};

QTEST_GUILESS_MAIN(TestLogoData)
#include "test_logo_data.moc"
