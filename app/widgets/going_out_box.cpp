/*
 * Puts a modal warning in front of the user and reduces the answer to one bool: only a click on
 * the go-on button gives true, while Cancel, Escape or closing the box gives false.
 */
#include "widgets/going_out_box.h"

#include <QMessageBox>
#include <QPushButton>

bool confirm_going_out(QWidget* parent, const std::optional<GoingOutQuestion>& question) {
    if (!question) return true;
    QMessageBox box(QMessageBox::Warning, question->title, question->text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);  // the findings quote what the user typed
    QPushButton* go_on = box.addButton(question->go_on, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == go_on;
}
