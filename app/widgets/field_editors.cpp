/*
 * Builds the input widgets of the claim form and moves values in and out of them through the
 * FieldEditor interface. make_field_editor picks a checkable button or a line edit by the layout's
 * kind, fills it with the given value and only then connects the change hook, so the first fill is
 * not reported as a change. A line edit tidies its text when the focus leaves it and then calls
 * the `left` hook. The `field_id` property ties a widget to its field, and both the date check and
 * the grouping of either/or checkboxes read it, so it has to be set before they run.
 */
#include "widgets/field_editors.h"
#include "ui_logic/claim_editor.h"
#include "widgets/box_capacity.h"

#include <QAbstractButton>
#include <QAction>
#include <QDate>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariant>
#include <cmath>
#include <map>

namespace {

// The small calendar picture of a date field's button.
QIcon calendar_icon() {
    QPixmap picture(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared first; the margin around the drawn
    // page stays see-through.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QColor(0x6B, 0x00, 0x00));
    painter.setBrush(Qt::white);
    painter.drawRect(1, 2, 13, 12);
    painter.fillRect(1, 2, 14, 4, QColor(0x8B, 0x00, 0x00));
    // Six day marks of 2 by 2 pixels: x starts at 3, 7 and 11, y at 8 and 11, which keeps them
    // inside the outline.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) painter.fillRect(3 + col * 4, 8 + row * 3, 2, 2, QColor(0x55, 0x55, 0x55));
    return QIcon(picture);
}

// A text field of the form. A date field reads what was typed when it is left
// (normalised to the box's spacing, or marked when it is no date), and opens
// the calendar from its small button (shown while it has the focus), F4 or a
// double click. Money cells take digits only.
class TextFieldEditor : public QLineEdit, public FieldEditor {
public:
    explicit TextFieldEditor(QWidget* parent) : QLineEdit(parent) {}
    // Decides the money handling in normalise and keyPressEvent.
    FieldWidgetKind kind = FieldWidgetKind::Plain;
    bool is_date = false;
    // The three hooks may be empty; each is tested before it is called.
    std::function<void(QLineEdit*)> open_calendar;
    std::function<void(FieldEditor*)> on_left;
    std::function<void(FieldEditor*)> on_money_point;
    // Stays null unless make_date_field has run, which is why the focus handlers test it.
    QAction* calendar_action = nullptr;

    QString value() const override { return text(); }
    void set_value(const QString& value) override {
        {
            ProgramValue whole(this);  // a stored value is never cut to the box
            setText(value);
        }
        // Marking here as well as on leaving shows an unreadable stored date as soon as the form
        // is filled; the stored text itself is not changed.
        mark_date();
    }
    void show_text(const QString& text) override { set_value(text); }
    QWidget* widget() override { return this; }

    // Has to run before the first set_value: until is_date is true, mark_date returns at once and
    // a bad opening value would go unmarked.
    void make_date_field() {
        is_date = true;
        setCursor(Qt::IBeamCursor);
        calendar_action = addAction(calendar_icon(), QLineEdit::TrailingPosition);
        calendar_action->setToolTip(QStringLiteral("Open the calendar (F4)"));
        calendar_action->setVisible(false);
        connect(calendar_action, &QAction::triggered, this, [this] { request_calendar(); });
    }

    // Normalises the typed text: a date to its box spacing, one cents digit to two.
    void normalise() {
        if (is_date) {
            TypedDate typed = read_typed_date(field_id(), text(), QDate::currentDate());
            // Only a valid date in another spelling is rewritten. An unreadable one stays as typed
            // for the user to correct, and skipping equal text keeps the cursor and undo history,
            // which setText would reset.
            if (typed.state == TypedDate::State::Valid && typed.text != text()) setText(typed.text);
        } else if (kind == FieldWidgetKind::MoneyCents) {
            // Reached by a "." in the dollars cell, one digit is tenths ("3.5" is $3.50), else cents ("5" is $0.05).
            const bool after_point = property("centsAfterPoint").toBool();
            // The flag counts for one leaving only. Cleared here, it cannot turn a "5" typed later
            // straight into the cents cell into 50.
            setProperty("centsAfterPoint", false);
            // After a point "3" becomes "30"; "05" already has two characters and takes the
            // ordinary path.
            QString cents = after_point && text().size() == 1 && text().at(0).isDigit() ? text() + QLatin1Char('0')
                                                                                          : normalised_cents(text());
            if (cents != text()) setText(cents);
        }
        mark_date();
    }

    // A date that cannot be read gets a red frame and says why in its tool tip.
    void mark_date() {
        if (!is_date) return;
        TypedDate typed = read_typed_date(field_id(), text(), QDate::currentDate());
        bool invalid = typed.state == TypedDate::State::Invalid;
        // A property that was never set reads as false, so a new field with a good date also stops
        // here and is not restyled for nothing.
        if (property("invalidDate").toBool() == invalid) return;
        setProperty("invalidDate", invalid);
        setToolTip(invalid ? QStringLiteral("\"%1\" is not a date. Type it as MMDDYY, MM/DD/YYYY or M/D/YY, "
                                            "or press F4 for the calendar.")
                                 .arg(text().trimmed())
                           : QString());
        // Qt does not evaluate style sheet rules on a property again when the property changes;
        // taking the style off and putting it back does that.
        style()->unpolish(this);
        style()->polish(this);
        update();
    }

protected:
    void request_calendar() {
        if (open_calendar) open_calendar(this);
        // The hook gets the bare line edit and may write to it without set_value, so the mark is
        // worked out again once it returns.
        mark_date();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Only F4 with no modifier counts, so Alt+F4 is not taken for the calendar.
        if (is_date && event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier) {
            request_calendar();
            return;
        }
        // The dollars cell holds whole dollars: a decimal point moves on to the cents cell.
        if (kind == FieldWidgetKind::MoneyDollars && event->text() == QLatin1String(".") && on_money_point) {
            // The point is used up here and never enters the text; with no hook it goes on to the
            // line edit and its validator.
            on_money_point(this);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        if (is_date) request_calendar();
    }
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (calendar_action) calendar_action->setVisible(true);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (calendar_action) calendar_action->setVisible(false);
        // A completer's popup takes the focus for a moment; the field is not left then.
        if (event->reason() == Qt::PopupFocusReason) return;
        // Rewriting the text emits textChanged, so the value_changed hook hears of it before
        // `left` runs.
        normalise();
        if (on_left) on_left(this);
    }
};

// A checkbox field: a checkable button showing "X" while checked.
class CheckboxFieldEditor : public QPushButton, public FieldEditor {
public:
    explicit CheckboxFieldEditor(QWidget* parent) : QPushButton(parent) {
        setCheckable(true);
        connect(this, &QPushButton::toggled, this, [this](bool on) { setText(on ? QStringLiteral("X") : QString()); });
    }

    QString value() const override { return isChecked() ? QStringLiteral("X") : QString(); }
    void set_value(const QString& value) override {
        setChecked(!value.isEmpty());
        // `toggled` fires only when the state changes. Without this line a text put in by
        // show_text would remain when the new value leaves the box checked or unchecked as before.
        setText(isChecked() ? QStringLiteral("X") : QString());
    }
    void show_text(const QString& text) override { setText(text); }
    bool is_checkbox() const override { return true; }
    QWidget* widget() override { return this; }
};

// Gives the text of the `fieldKind` property; both money cells share one word. With no default
// case a compiler can warn about a kind that was left out, and the last return covers a value
// outside the enum.
const char* kind_property(FieldWidgetKind kind) {
    switch (kind) {
    case FieldWidgetKind::Checkbox: return "checkbox";
    case FieldWidgetKind::MoneyDollars:
    case FieldWidgetKind::MoneyCents: return "money";
    case FieldWidgetKind::ServiceDate: return "service_date";
    case FieldWidgetKind::Plain: return "plain";
    }
    return "plain";
}

// make_text_field does not call this for Default, so such an edit keeps the alignment it was made
// with.
Qt::Alignment qt_alignment(FieldTextAlignment alignment) {
    switch (alignment) {
    case FieldTextAlignment::Centre: return Qt::AlignCenter;
    case FieldTextAlignment::RightCentre: return Qt::AlignRight | Qt::AlignVCenter;
    case FieldTextAlignment::LeftCentre: return Qt::AlignLeft | Qt::AlignVCenter;
    case FieldTextAlignment::Default: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The whole-pixel place of a field on the host widget.
QRect host_geometry(const QRectF& scene_rect) {
    // Place and size are cut separately: x 10.7 with width 20.6 gives 10 and 20. floor differs
    // from a plain cast below zero, where -0.5 becomes -1 and not 0.
    return QRect(int(std::floor(scene_rect.x())), int(std::floor(scene_rect.y())), int(scene_rect.width()),
                 int(scene_rect.height()));
}

FieldEditor* make_checkbox(const FieldWidgetLayout& layout, const QString& value, QWidget* host) {
    auto* box = new CheckboxFieldEditor(host);
    box->set_value(value);
    QFont font = host->font();
    font.setPixelSize(layout.checkbox_font_px);
    font.setBold(true);
    box->setFont(font);
    // The same cut to whole pixels as in host_geometry, so the later setGeometry moves the box
    // without asking for another size.
    box->setFixedSize(int(layout.scene_rect.width()), int(layout.scene_rect.height()));
    return box;
}

FieldEditor* make_text_field(const FieldWidgetLayout& layout, const QString& value, QWidget* host,
                             const FieldEditorHooks& hooks) {
    auto* edit = new TextFieldEditor(host);
    edit->kind = layout.kind;
    edit->setFrame(false);
    // Set here although make_field_editor sets it again, because set_value below already looks the
    // date up by its field id.
    edit->setProperty("field_id", layout.id);
    if (layout.kind == FieldWidgetKind::MoneyDollars) edit->setProperty("moneyPart", QStringLiteral("dollars"));
    if (layout.kind == FieldWidgetKind::MoneyCents) edit->setProperty("moneyPart", QStringLiteral("cents"));
    const QString money = money_input_pattern(layout.kind);
    // A cell gets either the money pattern or a limit from its box width, not both. The validator
    // is a child of the edit and goes with it.
    if (!money.isEmpty()) edit->setValidator(new QRegularExpressionValidator(QRegularExpression(money), edit));
    else limit_to_box(edit, box_capacity(layout.scene_rect.width() / SCENE_UNITS_PER_POINT));
    if (layout.alignment != FieldTextAlignment::Default) edit->setAlignment(qt_alignment(layout.alignment));
    if (layout.opens_calendar) {
        edit->make_date_field();
        edit->open_calendar = hooks.open_calendar;
    }
    edit->on_left = hooks.left;
    edit->on_money_point = hooks.money_point;
    edit->set_value(value);
    // Attached after the fill, so whatever the hook connects does not see the opening value
    // arrive.
    if (!layout.completer.isEmpty() && hooks.add_completer) hooks.add_completer(edit, layout.completer);
    return edit;
}

}  // namespace

// Empty when the property was not set.
QString FieldEditor::field_id() const { return widget()->property("field_id").toString(); }

void FieldEditor::focus(Qt::FocusReason reason) { widget()->setFocus(reason); }

// A cast across to the interface the editor classes inherit beside their Qt class; a null pointer
// gives null.
FieldEditor* field_editor(QWidget* widget) { return dynamic_cast<FieldEditor*>(widget); }

std::optional<QString> field_widget_value(QWidget* widget) {
    if (!widget) return std::nullopt;
    if (FieldEditor* editor = field_editor(widget)) return editor->value();
    // Checkable or not, a button's checked state is its value.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked() ? QStringLiteral("X") : QString();
    // Validity tells whether the property exists, so an empty text is returned as a value and not
    // as absent.
    QVariant text = widget->property("text");
    if (text.isValid()) return text.toString();
    return std::nullopt;
}

FieldEditor* make_field_editor(const FieldWidgetLayout& layout, const QString& value, QWidget* host,
                               const FieldEditorHooks& hooks) {
    FieldEditor* editor = layout.kind == FieldWidgetKind::Checkbox ? make_checkbox(layout, value, host)
                                                                    : make_text_field(layout, value, host, hooks);
    QWidget* widget = editor->widget();
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setProperty("fieldKind", QString::fromLatin1(kind_property(layout.kind)));
    widget->setProperty("field_id", layout.id);
    widget->setGeometry(host_geometry(layout.scene_rect));
    if (hooks.value_changed) {
        // The bare pointer is good for as long as the connection: the widget is the connection's
        // context, and it is the same object as the editor.
        auto changed = [editor, notify = hooks.value_changed] { notify(editor); };
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QObject::connect(edit, &QLineEdit::textChanged, edit, changed);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QObject::connect(button, &QAbstractButton::toggled, button, changed);
    }
    return editor;
}

void link_exclusive_checkboxes(const std::vector<FieldEditor*>& fields) {
    std::map<QString, std::vector<QAbstractButton*>> groups;
    for (FieldEditor* field : fields) {
        if (!field->is_checkbox()) continue;
        QString group = exclusive_checkbox_group(field->field_id());
        // A box outside any group is left alone and can be checked beside others.
        if (auto* button = qobject_cast<QAbstractButton*>(field->widget()); button && !group.isEmpty())
            groups[group].push_back(button);
    }
    for (const auto& [name, buttons] : groups) {
        for (QAbstractButton* button : buttons) {
            // Each handler holds its own copy of the group's plain pointers, so the boxes of a
            // group must live equally long.
            QObject::connect(button, &QAbstractButton::toggled, button, [button, members = buttons](bool on) {
                // Ends the chain: checking B unchecks A, whose own `toggled` signal comes back
                // here with false. It also lets a group have no box checked.
                if (!on) return;
                for (QAbstractButton* other : members)
                    if (other != button && other->isChecked()) other->setChecked(false);
            });
        }
    }
}
