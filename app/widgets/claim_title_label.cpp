/*
 * Paints the claim line itself rather than leaving it to QLabel, so the text is shortened afresh
 * for the width at each paint while text() keeps the full line.
 */
#include "widgets/claim_title_label.h"

#include "ui_logic/claim_editor.h"

#include <QPainter>
#include <QStyle>

ClaimTitleLabel::ClaimTitleLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString ClaimTitleLabel::shown_text(int width) const {
    const QFontMetrics metrics(font());
    QString line = text();
    QString mark;
    if (line.endsWith(CLAIM_MODIFIED_MARK)) {
        mark = CLAIM_MODIFIED_MARK;
        line.chop(mark.size());
    }
    if (metrics.horizontalAdvance(line + mark) <= width) return line + mark;
    // The mark's width is set aside first: at 200 pixels with a 60-pixel mark, the line gets 140.
    // The floor of 0 covers widths below the mark's.
    return metrics.elidedText(line, Qt::ElideMiddle, std::max(0, width - metrics.horizontalAdvance(mark))) + mark;
}

void ClaimTitleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, shown_text(area.width()));
}
