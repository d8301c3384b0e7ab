#pragma once
// A small colour chooser: palette swatches, a picker window with the theme and
// standard colours, a hexadecimal entry and the toolkit's full colour dialog,
// and a button that shows the current colour and opens the picker.
#include <QDialog>
#include <QPushButton>
#include <QStringList>

class QLineEdit;

// The fixed palette: six rows of ten theme colours, one row of ten standard colours.
const std::vector<QStringList>& theme_color_rows();
const QStringList& standard_colors();

// A 20 by 20 swatch that reports its colour when clicked.
class ColorButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorButton(const QString& color, QWidget* parent = nullptr);
    QString color() const { return color_; }

signals:
    void clicked_color(const QString& color);

private:
    QString color_;
};

// The modal "Select Color" window.
class ColorPickerDialog : public QDialog {
    Q_OBJECT
public:
    explicit ColorPickerDialog(const QString& current_color = QStringLiteral("#000000"), QWidget* parent = nullptr);
    // The custom box's text when it is not empty, otherwise the selected colour.
    QString get_color() const;

    QLineEdit* custom_edit() const { return custom_edit_; }
    QPushButton* pick_button() const { return pick_button_; }

private:
    void select_color(const QString& color);
    void _pick_custom();

    QString selected_color_;
    QLineEdit* custom_edit_ = nullptr;
    QPushButton* pick_button_ = nullptr;
};

// A 30 by 25 button filled with the current colour; a click opens the picker.
class ColorPickerButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorPickerButton(const QString& color = QStringLiteral("#000000"), QWidget* parent = nullptr);
    QString get_color() const { return color_; }
    // Sets the colour and repaints, without a signal.
    void set_color(const QString& color);

signals:
    void color_changed(const QString& color);

private:
    void _choose_color();
    void update_style();

    QString color_;
};
