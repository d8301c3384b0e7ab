// Draws the program's embedded logo (a white caduceus on a dark-red rounded
// square with a soft shadow) as a 200 x 200 JPEG and writes it as Base64 text
// into app/logo_data.inc, from which the program carries it.
//
// Usage: make_logo [OUTPUT.inc] [--jpeg FILE]
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const int SIZE = 200;
const QColor DARK_RED(0x6B, 0x00, 0x00);
const double CENTER_X = 100.0;

// Three passes of a separable box blur over the alpha channel of a shadow mask.
QImage blurred(const QImage& mask, int radius) {
    QImage image = mask.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    std::vector<int> alpha(size_t(w * h)), scratch(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) alpha[size_t(y * w + x)] = qAlpha(image.pixel(x, y));
    auto pass = [&](bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int line = 0; line < lines; ++line) {
            for (int i = 0; i < n; ++i) {
                int sum = 0, count = 0;
                for (int k = i - radius; k <= i + radius; ++k) {
                    if (k < 0 || k >= n) continue;
                    int index = horizontal ? line * w + k : k * w + line;
                    sum += alpha[size_t(index)];
                    ++count;
                }
                int index = horizontal ? line * w + i : i * w + line;
                scratch[size_t(index)] = sum / count;
            }
        }
        alpha.swap(scratch);
    };
    for (int round = 0; round < 3; ++round) {
        pass(true);
        pass(false);
    }
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.setPixel(x, y, qRgba(0, 0, 0, alpha[size_t(y * w + x)]));
    return out;
}

// The right wing; the left one is its mirror image about the staff.
QPainterPath right_wing() {
    QPainterPath wing;
    wing.moveTo(104, 60);
    wing.cubicTo(120, 44, 146, 30, 176, 30);  // leading edge up to the tip
    // Scalloped trailing edge: feather tips from the wing tip back to the staff.
    const QPointF tips[] = {{176, 30}, {170, 44}, {158, 56}, {142, 65}, {124, 72}, {105, 76}};
    for (size_t i = 0; i + 1 < sizeof tips / sizeof tips[0]; ++i) {
        QPointF a = tips[i], b = tips[i + 1];
        QPointF mid = (a + b) / 2;
        QPointF along = b - a;
        QPointF outward(along.y(), -along.x());  // points away from the wing body
        double length = std::hypot(outward.x(), outward.y());
        QPointF control = mid + outward / length * 6.0;
        wing.quadTo(control, b);
    }
    wing.closeSubpath();
    return wing;
}

QPainterPath mirrored(const QPainterPath& path) {
    QTransform mirror;
    mirror.translate(2 * CENTER_X, 0);
    mirror.scale(-1, 1);
    return mirror.map(path);
}

// Feather lines drawn in the square's colour over a wing.
QPainterPath right_wing_feathers() {
    QPainterPath lines;
    const QPointF roots[] = {{112, 62}, {114, 66}, {113, 70}};
    const QPointF ends[] = {{164, 42}, {150, 56}, {132, 66}};
    for (int i = 0; i < 3; ++i) {
        lines.moveTo(roots[i]);
        QPointF control = (roots[i] + ends[i]) / 2 + QPointF(0, -5);
        lines.quadTo(control, ends[i]);
    }
    return lines;
}

// Horizontal offset of a snake from the staff at height y; phase 0 or pi.
// The heads start apart at the top, the strands cross three times on the staff
// and the tails end close to it.
const double SNAKE_TOP = 86, SNAKE_BOTTOM = 160;
double snake_offset(double y, double phase) {
    double t = (y - SNAKE_TOP) / (SNAKE_BOTTOM - SNAKE_TOP);
    double amplitude = 20.0 * (1.0 - 0.6 * t);
    return amplitude * std::cos(phase + t * 1.5 * 2 * M_PI);
}

QPainterPath snake_path(double phase, double from_y, double to_y) {
    QPainterPath path;
    bool first = true;
    for (double y = from_y; y <= to_y + 0.01; y += 0.5) {
        QPointF p(CENTER_X + snake_offset(y, phase), y);
        if (first) path.moveTo(p); else path.lineTo(p);
        first = false;
    }
    return path;
}

void stroke_snake_piece(QPainter& p, const QPainterPath& piece, const QColor& gap) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gap, 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(piece);
    p.setPen(QPen(Qt::white, 6.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(piece);
}

// A head at the upper end of a snake, raised and turned towards the staff.
void draw_snake_head(QPainter& p, double phase, const QColor& gap) {
    double x = CENTER_X + snake_offset(SNAKE_TOP, phase);
    double side = x > CENTER_X ? 1 : -1;  // the side of the staff the head is on
    QPainterPath neck;
    neck.moveTo(x, SNAKE_TOP);
    neck.quadTo(x + side * 2, SNAKE_TOP - 8, x - side * 4, SNAKE_TOP - 12);
    stroke_snake_piece(p, neck, gap);
    p.save();
    p.translate(x - side * 6, SNAKE_TOP - 13);
    p.rotate(side * 20);
    p.setPen(QPen(gap, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 7, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(gap);
    p.drawEllipse(QPointF(-side * 2.2, -1.3), 1.3, 1.3);  // eye
    p.restore();
}

QImage draw_logo() {
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF square(16, 12, 168, 168);
    const double radius = 30;

    // Soft shadow below and slightly down from the square.
    QImage mask(SIZE, SIZE, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.setPen(Qt::NoPen);
        m.setBrush(QColor(0, 0, 0, 120));
        m.drawRoundedRect(square.translated(0, 6), radius, radius);
    }
    p.drawImage(0, 0, blurred(mask, 4));

    // The square: a vertical dark-red gradient with a faint highlight at the top.
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0.0, QColor(0x8B, 0x0A, 0x0A));
    fill.setColorAt(0.55, DARK_RED);
    fill.setColorAt(1.0, QColor(0x4A, 0x00, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(square, radius, radius);
    QRadialGradient glow(QPointF(100, 40), 110);
    glow.setColorAt(0.0, QColor(255, 255, 255, 40));
    glow.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setBrush(glow);
    p.drawRoundedRect(square, radius, radius);

    const QColor gap(0x5E, 0x00, 0x00);

    // Wings.
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawPath(right_wing());
    p.drawPath(mirrored(right_wing()));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(gap, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(right_wing_feathers());
    p.drawPath(mirrored(right_wing_feathers()));

    // Staff with its knob.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(CENTER_X - 3.5, 46, 7, 122), 3.5, 3.5);
    p.setPen(QPen(gap, 1.5));
    p.drawEllipse(QPointF(CENTER_X, 42), 8.5, 8.5);

    // Two snakes wound round the staff; at each crossing the upper strand alternates.
    const double phases[2] = {0.0, M_PI};
    for (double phase : phases) stroke_snake_piece(p, snake_path(phase, SNAKE_TOP, SNAKE_BOTTOM), gap);
    const double crossings[] = {1.0 / 6, 0.5, 5.0 / 6};
    for (int k = 0; k < 3; ++k) {
        double y = SNAKE_TOP + (SNAKE_BOTTOM - SNAKE_TOP) * crossings[k];
        stroke_snake_piece(p, snake_path(phases[k % 2], y - 7, y + 7), gap);
    }
    for (double phase : phases) draw_snake_head(p, phase, gap);
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray jpeg_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// The Base64 text as C string literals, 76 characters a line.
QByteArray base64_include(const QByteArray& jpeg) {
    QByteArray text = jpeg.toBase64();
    QByteArray out = "// Generated by tools/make_logo.cpp: the embedded logo, a 200 x 200 JPEG as Base64.\n";
    for (int i = 0; i < text.size(); i += 76) out += "\"" + text.mid(i, 76) + "\"\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    QString output = QStringLiteral(TESSALY_SOURCE_DIR "/app/logo_data.inc");
    QString jpeg_path;
    QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--jpeg") && i + 1 < args.size()) jpeg_path = args[++i];
        else output = args[i];
    }
    QByteArray jpeg = jpeg_bytes(draw_logo());
    if (jpeg.isEmpty()) {
        std::fprintf(stderr, "make_logo: the JPEG encoder is not available\n");
        return 1;
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(base64_include(jpeg)) < 0 || !file.flush()) {
        std::fprintf(stderr, "make_logo: cannot write %s\n", qPrintable(output));
        return 1;
    }
    file.close();
    if (!jpeg_path.isEmpty()) {
        QFile jpeg_file(jpeg_path);
        if (!jpeg_file.open(QIODevice::WriteOnly) || jpeg_file.write(jpeg) != jpeg.size()) {
            std::fprintf(stderr, "make_logo: cannot write %s\n", qPrintable(jpeg_path));
            return 1;
        }
    }
    std::printf("%s: %d JPEG bytes\n", qPrintable(output), int(jpeg.size()));
    return 0;
}
