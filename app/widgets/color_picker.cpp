/*
 * Offers colours as swatches, a text box and the full colour dialog, and gives the result back as
 * text. A swatch click or a colour from the full dialog goes through select_color(), which sets
 * the stored colour and the text box together. get_color() reads the box first, so a typed entry
 * wins over the last swatch. ColorPickerButton runs the picker modally, takes over its colour on
 * OK and then announces it.
 */
#include "widgets/color_picker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Built on the first call and handed out by reference after that. The position in the list is also
// the position in the picker's grid: entry 4 of row 0, "#4472C4", lands in grid row 0, column 4.
const std::vector<QStringList>& theme_color_rows() {
    static const std::vector<QStringList> rows = {
        {"#FFFFFF", "#000000", "#E7E6E6", "#44546A", "#4472C4", "#ED7D31", "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47"},
        {"#F2F2F2", "#808080", "#D0CECE", "#D6DCE5", "#D9E2F3", "#FCE4D6", "#EDEDED", "#FFF2CC", "#DEEAF6", "#E2EFDA"},
        {"#D9D9D9", "#595959", "#AEAAAA", "#ADB9CA", "#B4C6E7", "#F8CBAD", "#DBDBDB", "#FFE699", "#BDD7EE", "#C5E0B4"},
        {"#BFBFBF", "#404040", "#757171", "#8497B0", "#8FAADC", "#F4B183", "#C0C0C0", "#FFD966", "#9DC3E6", "#A9D18E"},
        {"#A6A6A6", "#262626", "#3A3838", "#323F4F", "#2F5496", "#C65911", "#7B7B7B", "#BF9000", "#2E75B6", "#548235"},
        {"#808080", "#0D0D0D", "#171616", "#222A35", "#1F3864", "#833C0C", "#525252", "#806000", "#1E4E79", "#375623"},
    };
    return rows;
}

const QStringList& standard_colors() {
    static const QStringList colors = {"#C00000", "#FF0000", "#FFC000", "#FFFF00", "#92D050",
                                       "#00B050", "#00B0F0", "#0070C0", "#002060", "#7030A0"};
    return colors;
}

ColorButton::ColorButton(const QString& color, QWidget* parent) : QPushButton(parent), color_(color) {
    setFixedSize(20, 20);
    setToolTip(color);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #999; }"
                                 "QPushButton:hover { border: 1px solid #333; }")
                      .arg(color));
    connect(this, &QPushButton::clicked, this, [this] { emit clicked_color(color_); });
}

// The label has no parent here; the dialog becomes its owner when the label is added to the
// dialog's layout.
static QLabel* bold_label(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// An empty colour becomes black. Other text is taken as it is, without a check, and also fills the
// custom box at the start.
ColorPickerDialog::ColorPickerDialog(const QString& current_color, QWidget* parent)
    : QDialog(parent), selected_color_(current_color.isEmpty() ? QStringLiteral("#000000") : current_color) {
    setWindowTitle(QStringLiteral("Select Color"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto connect_swatch = [this](ColorButton* swatch) {
        connect(swatch, &ColorButton::clicked_color, this, &ColorPickerDialog::select_color);
    };

    layout->addWidget(bold_label(QStringLiteral("Theme Colors")));
    auto* theme_grid = new QGridLayout;
    theme_grid->setSpacing(2);
    for (int row = 0; row < int(theme_color_rows().size()); ++row) {
        const QStringList& colors = theme_color_rows()[row];
        for (int column = 0; column < colors.size(); ++column) {
            // The swatch has no parent until addLayout() below hangs the grid into the dialog's
            // layout, which makes the dialog its owner.
            auto* swatch = new ColorButton(colors[column]);
            connect_swatch(swatch);
            theme_grid->addWidget(swatch, row, column);
        }
    }
    layout->addLayout(theme_grid);

    layout->addWidget(bold_label(QStringLiteral("Standard Colors")));
    auto* standard_row = new QHBoxLayout;
    standard_row->setSpacing(2);
    for (const QString& color : standard_colors()) {
        auto* swatch = new ColorButton(color);
        connect_swatch(swatch);
        standard_row->addWidget(swatch);
    }
    standard_row->addStretch();
    layout->addLayout(standard_row);

    auto* custom_row = new QHBoxLayout;
    custom_row->addWidget(new QLabel(QStringLiteral("Custom:")));
    custom_edit_ = new QLineEdit(selected_color_);
    custom_edit_->setMaximumWidth(80);
    custom_row->addWidget(custom_edit_);
    pick_button_ = new QPushButton(QStringLiteral("Pick..."));
    connect(pick_button_, &QPushButton::clicked, this, &ColorPickerDialog::_pick_custom);
    custom_row->addWidget(pick_button_);
    custom_row->addStretch();
    layout->addLayout(custom_row);

    auto* button_row = new QHBoxLayout;
    button_row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    // As the default button, OK also answers Return pressed in the custom box.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    button_row->addWidget(ok);
    button_row->addWidget(cancel);
    layout->addLayout(button_row);
}

// Both places must change together: get_color() prefers the box, so older text left there would
// hide the new choice.
void ColorPickerDialog::select_color(const QString& color) {
    selected_color_ = color;
    custom_edit_->setText(color);
}

void ColorPickerDialog::_pick_custom() {
    QColor chosen = QColorDialog::getColor(QColor(selected_color_), this, QStringLiteral("Select Color"),
                                           QColorDialog::DontUseNativeDialog);
    // A cancelled colour dialog returns an invalid colour, and the earlier choice then stays.
    // name() gives the "#rrggbb" form, without an alpha part.
    if (chosen.isValid()) select_color(chosen.name());
}

// The typed text is returned unchecked. With "#FF0000" selected, a box holding "red" gives "red"
// and an emptied box gives "#FF0000".
QString ColorPickerDialog::get_color() const {
    QString typed = custom_edit_->text();
    return typed.isEmpty() ? selected_color_ : typed;
}

ColorPickerButton::ColorPickerButton(const QString& color, QWidget* parent)
    : QPushButton(parent), color_(color.isEmpty() ? QStringLiteral("#000000") : color) {
    setFixedSize(30, 25);
    setCursor(Qt::PointingHandCursor);
    update_style();
    connect(this, &QPushButton::clicked, this, &ColorPickerButton::_choose_color);
}

void ColorPickerButton::set_color(const QString& color) {
    color_ = color;
    update_style();
}

// The tooltip shows the text even when it is no valid colour; the button then has just its border
// and no fill of its own.
void ColorPickerButton::update_style() {
    setToolTip(color_);
    // Only a text the toolkit reads as a colour goes into the style sheet, so a
    // typed or stored text can never change more than the background.
    QString background = QColor::isValidColor(color_) ? QStringLiteral("background-color: %1; ").arg(color_) : QString();
    setStyleSheet(QStringLiteral("QPushButton { %1border: 1px solid #999; }").arg(background));
}

// Cancel leaves the colour alone and sends no signal. OK emits color_changed even when the same
// colour was picked again, so receivers must cope with an unchanged value.
void ColorPickerButton::_choose_color() {
    ColorPickerDialog picker(color_, window());
    if (picker.exec() != QDialog::Accepted) return;
    color_ = picker.get_color();
    update_style();
    emit color_changed(color_);
}
