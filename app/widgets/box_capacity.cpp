#include "widgets/box_capacity.h"

#include "ui_logic/claim_editor.h"
#include "widgets/status_messages.h"

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

namespace {

const char* const PROGRAM_VALUE = "tessaly_program_value";

class BoxCapacityValidator : public QValidator {
public:
    BoxCapacityValidator(int capacity, QLineEdit* edit) : QValidator(edit), capacity_(capacity), edit_(edit) {}

    State validate(QString& input, int& pos) const override {
        if (edit_->property(PROGRAM_VALUE).toBool()) return Acceptable;
        FittedText fitted = fit_to_box(input, capacity_);
        if (fitted.dropped == 0) return Acceptable;
        input = fitted.text;
        pos = std::min(pos, int(input.size()));
        // Told once the edit has taken the cut text.
        QPointer<QLineEdit> edit = edit_;
        // The count of what was dropped is not given: the edit itself may have cut a huge paste before.
        const QString text =
            QStringLiteral("This box takes %1 characters: the rest of what was typed or pasted was left out.").arg(capacity_);
        QTimer::singleShot(0, edit, [edit, text] {
            if (!edit) return;
            QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), text, edit);
            show_status_message(edit, text);
        });
        return Acceptable;
    }

private:
    int capacity_;
    QLineEdit* edit_;
};

}  // namespace

void limit_to_box(QLineEdit* edit, int capacity) {
    if (!edit || edit->validator()) return;  // a box with its own input rule (money) keeps it
    edit->setValidator(new BoxCapacityValidator(capacity, edit));
}

ProgramValue::ProgramValue(QLineEdit* edit) : edit_(edit) { edit_->setProperty(PROGRAM_VALUE, true); }

ProgramValue::~ProgramValue() { edit_->setProperty(PROGRAM_VALUE, false); }
