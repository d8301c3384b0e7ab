// Draws the program's window icon: a white claim-form sheet with red-ink rows
// on a dark-red rounded square, and a medical cross badge; written as a
// 256 x 256 PNG with transparency to assets/app_icon_clean.png.
//
// Usage: make_icon [OUTPUT.png]
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

const QColor DARK_RED(0x6B, 0x00, 0x00);
const QColor FORM_INK(0xC8, 0x10, 0x2E);

void draw_background(QPainter& p) {
    const QRectF square(8, 8, 240, 240);
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0.0, QColor(0x8B, 0x0A, 0x0A));
    fill.setColorAt(0.5, DARK_RED);
    fill.setColorAt(1.0, QColor(0x45, 0x00, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(square, 44, 44);
}

// The sheet with a folded top-right corner and a few rows of the form.
void draw_sheet(QPainter& p) {
    const double left = 58, top = 34, right = 182, bottom = 222, fold = 30;
    QPainterPath sheet;
    sheet.moveTo(left, top);
    sheet.lineTo(right - fold, top);
    sheet.lineTo(right, top + fold);
    sheet.lineTo(right, bottom);
    sheet.lineTo(left, bottom);
    sheet.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawPath(sheet.translated(4, 5));  // drop shadow
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(right - fold, top);
    corner.lineTo(right - fold, top + fold);
    corner.lineTo(right, top + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xE6, 0xD3, 0xD3));
    p.drawPath(corner);

    // Title bar and box rows in the form's red ink.
    p.setBrush(FORM_INK);
    p.drawRect(QRectF(left + 12, top + 14, 70, 7));
    p.setPen(QPen(FORM_INK, 2.2));
    p.setBrush(Qt::NoBrush);
    const double rows[] = {top + 40, top + 62, top + 84, top + 106, top + 128};
    for (double y : rows) p.drawLine(QPointF(left + 12, y), QPointF(right - 12, y));
    p.drawLine(QPointF(left + 66, top + 40), QPointF(left + 66, top + 106));
    // Check boxes in the first row, one ticked.
    p.setPen(QPen(FORM_INK, 2));
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(left + 14 + i * 17, top + 46, 10, 10));
    p.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(left + 16, top + 51);
    tick.lineTo(left + 19, top + 55);
    tick.lineTo(left + 26, top + 44);
    p.drawPath(tick);
    // Entered text, as dark strokes in a few boxes.
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(left + 74, top + 54), QPointF(right - 22, top + 54));
    p.drawLine(QPointF(left + 16, top + 76), QPointF(left + 54, top + 76));
    p.drawLine(QPointF(left + 74, top + 76), QPointF(right - 34, top + 76));
    p.drawLine(QPointF(left + 16, top + 98), QPointF(left + 48, top + 98));
    // Service-line shading near the foot of the sheet.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFB, 0xD9, 0xDD));
    p.drawRect(QRectF(left + 12, top + 136, right - left - 24, 8));
    p.drawRect(QRectF(left + 12, top + 156, right - left - 24, 8));
}

// A white round badge with a red cross, over the sheet's lower right corner.
void draw_cross_badge(QPainter& p) {
    const QPointF centre(186, 190);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 80));
    p.drawEllipse(centre + QPointF(2, 3), 44, 44);
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 44, 44);
    p.setBrush(DARK_RED);
    p.drawEllipse(centre, 37, 37);
    p.setBrush(Qt::white);
    const double arm = 11, reach = 25;
    p.drawRoundedRect(QRectF(centre.x() - arm, centre.y() - reach, 2 * arm, 2 * reach), 3, 3);
    p.drawRoundedRect(QRectF(centre.x() - reach, centre.y() - arm, 2 * reach, 2 * arm), 3, 3);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TESSALY_SOURCE_DIR "/assets/app_icon_clean.png");
    QImage icon(256, 256, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    draw_background(p);
    draw_sheet(p);
    draw_cross_badge(p);
    p.end();
    if (!icon.convertToFormat(QImage::Format_ARGB32).save(output, "PNG")) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s\n", qPrintable(output));
    return 0;
}
