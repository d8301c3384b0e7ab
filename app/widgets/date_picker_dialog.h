#pragma once
// The "Select Date" calendar of the form's date fields, and the program's dark
// red button look that the form editor's buttons share.
#include <QDate>
#include <QDialog>
#include <optional>

class QCalendarWidget;
class QPushButton;

// Style sheet of the dark red gradient buttons; `extra` is appended inside the QPushButton rule.
QString dark_red_button_style(const QString& extra = QString());
// Drop shadow in black at alpha 160.
void add_button_shadow(QPushButton* button, int blur, int offset);

class DatePickerDialog : public QDialog {
public:
    // Opens on `preselected` when given, else on today.
    explicit DatePickerDialog(std::optional<QDate> preselected, QWidget* parent = nullptr);
    QDate selected_date() const;
    QCalendarWidget* calendar() const { return calendar_; }
    QPushButton* select_button() const { return select_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    QCalendarWidget* calendar_;
    QPushButton* select_;
    QPushButton* cancel_;
};
