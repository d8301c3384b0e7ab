/*
 * Shows a modal calendar and lets the caller read back the chosen day, and supplies the button
 * style and shadow that the dialog puts on its own two buttons. The constructor builds everything
 * and routes each way of closing to accept or reject. No date is stored apart from the calendar's
 * own selection.
 */
#include "widgets/date_picker_dialog.h"

#include "widgets/button_styles.h"

#include <QCalendarWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The extra declarations go into a second QPushButton rule after the base sheet. With equal
// selectors the later rule wins, so they override the base; pass declarations only, not selectors.
QString dark_red_button_style(const QString& extra) {
    return button_styles::dark_red() + QStringLiteral("QPushButton { %1 }").arg(extra);
}

// The button takes ownership of the effect and holds one at a time, so a second call replaces the
// first shadow. An offset of 2 shifts it 2 pixels right and 2 down.
void add_button_shadow(QPushButton* button, int blur, int offset) {
    auto* shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(blur);
    shadow->setOffset(offset, offset);
    shadow->setColor(QColor(0, 0, 0, 160));
    button->setGraphicsEffect(shadow);
}

DatePickerDialog::DatePickerDialog(std::optional<QDate> preselected, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Select Date"));
    setModal(true);
    setMinimumSize(350, 320);
    // The style sheet below selects the dialog by this name; change both together or the white
    // background is lost.
    setObjectName(QStringLiteral("datePickerDialog"));
    setStyleSheet(QStringLiteral(
        "QDialog#datePickerDialog { background: white; }"
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: #ffebee; }"
        "QCalendarWidget QToolButton { color: #8B0000; font-weight: bold; font-size: 14px; background: transparent; }"
        "QCalendarWidget QSpinBox { color: #8B0000; font-weight: bold; font-size: 14px; }"
        "QCalendarWidget QAbstractItemView:enabled { background: white; selection-background-color: #8B0000; selection-color: white; }"));

    calendar_ = new QCalendarWidget(this);
    calendar_->setGridVisible(true);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setSelectedDate(preselected.value_or(QDate::currentDate()));
    // Double click or Enter on a day picks it.
    connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    select_ = new QPushButton(QStringLiteral("Select"), this);
    for (QPushButton* b : {cancel_, select_}) {
        b->setStyleSheet(dark_red_button_style(QStringLiteral("font-weight: bold; padding: 8px 20px;")));
        add_button_shadow(b, 10, 2);
    }
    select_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(select_, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(select_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calendar_);
    layout->addLayout(buttons);
}

// Reads the calendar's current selection, which is there after Cancel too, so check the result of
// exec() first.
QDate DatePickerDialog::selected_date() const {
    return calendar_->selectedDate();
}
