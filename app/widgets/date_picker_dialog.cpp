#include "date_picker_dialog.h"

#include <QCalendarWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

QString dark_red_button_style(const QString& extra) {
    return QStringLiteral(
               "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000, stop:1 #8B0000);"
               " color: white; border: 1px solid black; border-radius: 5px; %1 }"
               "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000, stop:1 #9B0000); }"
               "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000, stop:1 #7B0000); }")
        .arg(extra);
}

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

QDate DatePickerDialog::selected_date() const {
    return calendar_->selectedDate();
}
