#include "print/print_layout.h"

#include "platform/console.h"
#include "form/form_layout.h"
#include "form/pdf_document.h"
#include "platform/settings.h"

#include <QPainter>
#include <QRegularExpression>


PrintLookup build_print_lookup(const std::vector<WidgetPlacement>& placements) {
    PrintLookup lookup;
    const std::map<QString, PrintPosition>& fallback = PDF_FIELD_MAP();
    for (const WidgetPlacement& placement : placements) {
        if (placement.scene_rect && placement.scene_rect->isValid()) {
            const QRectF& r = *placement.scene_rect;
            PrintPosition position;
            position.x = r.x() / SCENE_UNITS_PER_POINT;
            position.y = r.y() / SCENE_UNITS_PER_POINT;
            position.width = r.width() / SCENE_UNITS_PER_POINT;
            position.height = r.height() / SCENE_UNITS_PER_POINT;
            position.type = placement.checkable ? QStringLiteral("checkbox") : QStringLiteral("text_field");
            lookup[placement.field_id] = position;
            continue;
        }
        auto it = fallback.find(placement.field_id);
        if (it != fallback.end()) lookup[placement.field_id] = it->second;
    }
    console_line(QStringLiteral("  _build_lookup: %1/%2 widgets mapped from proxy scene positions")
                     .arg(lookup.size())
                     .arg(placements.size()));
    return lookup;
}

PrintValues choose_print_values(const PrintValues& widget_values, const PrintValues& form_data) {
    return widget_values.empty() ? form_data : widget_values;
}

PrintLookup with_fallback_positions(PrintLookup lookup, const PrintValues& values) {
    const std::map<QString, PrintPosition>& fallback = PDF_FIELD_MAP();
    for (const auto& entry : values) {
        if (lookup.count(entry.first)) continue;
        auto it = fallback.find(entry.first);
        if (it != fallback.end()) lookup[entry.first] = it->second;
    }
    return lookup;
}

QString print_text(const QString& value) {
    static const QRegularExpression blank_run(QStringLiteral("\\s{2,}"));
    QString text = value;
    text.replace(blank_run, QStringLiteral(" "));
    return text.trimmed();
}

int draw_text_layer(PdfDocument& page, const PrintValues& values, const PrintLookup& lookup, double x_offset,
                    double y_offset) {
    if (!page.create_single_page(QSizeF(LETTER_WIDTH_POINTS, LETTER_HEIGHT_POINTS))) return -1;
    if (!page.fill_rect(QRectF(0, 0, LETTER_WIDTH_POINTS, LETTER_HEIGHT_POINTS), Qt::white)) return -1;
    int count = 0;
    for (const auto& [field_id, value] : values) {
        if (value.isEmpty()) continue;
        auto it = lookup.find(field_id);
        if (it == lookup.end()) continue;
        const PrintPosition& position = it->second;
        double x = position.x + x_offset;
        double y = position.y + y_offset;
        double h = position.height > 0 ? position.height : 12;
        if (position.type == QLatin1String("checkbox")) {
            if (value != QLatin1String("X")) continue;
            if (!page.insert_text(QPointF(x + 2, y + h - 2), QStringLiteral("X"), 10, Qt::black)) return -1;
        } else {
            QString text = print_text(value);
            if (!text.isEmpty() && !page.insert_text(QPointF(x + 1, y + h - 2), text, 8, Qt::black)) return -1;
        }
        ++count;
    }
    return count;
}

TextLayer compose_text_layer(const PrintValues& values, const PrintLookup& lookup, double x_offset, double y_offset,
                             double zoom) {
    TextLayer layer;
    PdfDocument page;
    layer.count = draw_text_layer(page, values, lookup, x_offset, y_offset);
    if (layer.count >= 0) layer.image = page.render_page(0, float(zoom));
    if (layer.count < 0 || layer.image.isNull()) {
        layer.error = page.error().isEmpty() ? QStringLiteral("the text layer could not be rendered") : page.error();
        layer.image = QImage();
        layer.count = 0;
    }
    return layer;
}

QImage overlay_text_layer(const QImage& text_layer, const QImage& form_page, double form_opacity) {
    QImage out(text_layer.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!form_page.isNull()) {
        painter.setOpacity(form_opacity);
        painter.drawImage(out.rect(), form_page);
        painter.setOpacity(1.0);
    }
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.drawImage(0, 0, text_layer);
    painter.end();
    return out;
}

PrintOffsets stored_print_offsets(const Settings& settings) {
    auto read = [&settings](const char* key) {
        Json value = settings.get(QStringLiteral("print"), QString::fromLatin1(key), Json(0));
        qint64 number = value.is_number() ? qRound64(value.to_double()) : 0;
        return int(qBound<qint64>(-PRINT_OFFSET_LIMIT, number, PRINT_OFFSET_LIMIT));
    };
    return PrintOffsets{read("offset_x"), read("offset_y")};
}

bool store_print_offsets(Settings& settings, const PrintOffsets& offsets) {
    settings.set(QStringLiteral("print"), QStringLiteral("offset_x"), Json(offsets.x));
    settings.set(QStringLiteral("print"), QStringLiteral("offset_y"), Json(offsets.y));
    return settings.save();
}

QString proposed_pdf_name(const QString& name) {
    static const QRegularExpression not_in_file_names(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
    QString base = name.trimmed();
    if (base.isEmpty()) base = QStringLiteral("CMS1500_Claim");
    if (base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) base.chop(4);
    if (base.trimmed().isEmpty()) base = QStringLiteral("CMS1500_Claim");
    base.replace(not_in_file_names, QStringLiteral("_"));
    return base + QStringLiteral(".pdf");
}
