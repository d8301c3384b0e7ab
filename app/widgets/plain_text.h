#pragma once
// Text that came from the user or a stored file (names, claim names, codes,
// error reasons) is shown as plain text: never read as markup, so a name like
// "<b>Doe</b>" shows its brackets and an "<img>" in it loads nothing.
#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

// Sets the label's text as plain text.
void set_plain_text(QLabel* label, const QString& text);
// A new label showing `text` as plain text.
QLabel* plain_label(const QString& text, QWidget* parent = nullptr);

// A modal message box whose text and informative text are plain text; returns
// the button pressed. Use in place of QMessageBox::information/warning/critical/question.
QMessageBox::StandardButton show_plain_message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                               const QString& informative_text = QString());

// Gives every button of the box an Alt letter ("&Save", "&Discard", "&Cancel"):
// the first letter of its text not taken by another button; buttons that already
// have one keep it.
void give_button_mnemonics(QMessageBox& box);
