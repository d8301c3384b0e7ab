/*
 * Shows text literally in labels and modal message boxes, and hands out Alt letters to a box's
 * buttons. The box gets its text, informative label and default button first, then the letters,
 * and only then runs, so the letters are there when it appears.
 */
#include "widgets/plain_text.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>

void set_plain_text(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text);
    return label;
}

QMessageBox::StandardButton show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button,
                                               const QString& informative_text) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (!informative_text.isEmpty()) {
        box.setInformativeText(informative_text);
        // The informative label does not follow the box's text format.
        if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
    }
    if (default_button != QMessageBox::NoButton) box.setDefaultButton(default_button);
    give_button_mnemonics(box);
    return QMessageBox::StandardButton(box.exec());
}

void give_button_mnemonics(QMessageBox& box) {
    const QList<QAbstractButton*> buttons = box.buttons();
    QSet<QChar> taken;
    // The letters already in use are gathered from the whole box before any is handed out, so an
    // earlier button cannot take the letter a later one brings with it.
    for (QAbstractButton* button : buttons) {
        const QString text = button->text();
        const int amp = text.indexOf(QLatin1Char('&'));
        if (amp >= 0 && amp + 1 < text.size()) taken.insert(text[amp + 1].toLower());
    }
    for (QAbstractButton* button : buttons) {
        const QString text = button->text();
        if (text.contains(QLatin1Char('&'))) continue;
        for (int i = 0; i < text.size(); ++i) {
            // With "Save", "Discard" and "Send" all unmarked, the first two take s and d, and
            // "Send" skips its s and becomes "S&end". A button whose letters are all taken stays
            // without one.
            if (!text[i].isLetterOrNumber() || taken.contains(text[i].toLower())) continue;
            taken.insert(text[i].toLower());
            button->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
            break;
        }
    }
}
