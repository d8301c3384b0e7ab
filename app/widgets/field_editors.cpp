#include "widgets/field_editors.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVariant>
#include <cmath>

namespace {

// A text field of the form; date fields hand their clicks on after the usual
// handling (so the cursor is placed first).
class TextFieldEditor : public QLineEdit, public FieldEditor {
public:
    explicit TextFieldEditor(QWidget* parent) : QLineEdit(parent) {}
    std::function<void(QMouseEvent*, QLineEdit*)> on_date_click;

    QString value() const override { return text(); }
    void set_value(const QString& value) override { setText(value); }
    void show_text(const QString& text) override { setText(text); }
    QWidget* widget() override { return this; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        QLineEdit::mousePressEvent(event);
        if (on_date_click) on_date_click(event, this);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLineEdit::mouseDoubleClickEvent(event);
        if (on_date_click) on_date_click(event, this);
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
        setText(isChecked() ? QStringLiteral("X") : QString());
    }
    void show_text(const QString& text) override { setText(text); }
    bool is_checkbox() const override { return true; }
    QWidget* widget() override { return this; }
};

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
    box->setFixedSize(int(layout.scene_rect.width()), int(layout.scene_rect.height()));
    return box;
}

FieldEditor* make_text_field(const FieldWidgetLayout& layout, const QString& value, QWidget* host,
                             const FieldEditorHooks& hooks) {
    auto* edit = new TextFieldEditor(host);
    edit->setFrame(false);
    edit->setText(value);
    if (layout.kind == FieldWidgetKind::MoneyDollars) edit->setProperty("moneyPart", QStringLiteral("dollars"));
    if (layout.kind == FieldWidgetKind::MoneyCents) edit->setProperty("moneyPart", QStringLiteral("cents"));
    if (layout.alignment != FieldTextAlignment::Default) edit->setAlignment(qt_alignment(layout.alignment));
    if (layout.opens_calendar) {
        edit->setCursor(Qt::PointingHandCursor);
        edit->on_date_click = hooks.date_click;
    }
    if (!layout.completer.isEmpty() && hooks.add_completer) hooks.add_completer(edit, layout.completer);
    return edit;
}

}  // namespace

QString FieldEditor::field_id() const { return widget()->property("field_id").toString(); }

void FieldEditor::focus(Qt::FocusReason reason) { widget()->setFocus(reason); }

FieldEditor* field_editor(QWidget* widget) { return dynamic_cast<FieldEditor*>(widget); }

std::optional<QString> field_widget_value(QWidget* widget) {
    if (!widget) return std::nullopt;
    if (FieldEditor* editor = field_editor(widget)) return editor->value();
    // Checkable or not, a button's checked state is its value.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked() ? QStringLiteral("X") : QString();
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
        auto changed = [editor, notify = hooks.value_changed] { notify(editor); };
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QObject::connect(edit, &QLineEdit::textChanged, edit, changed);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QObject::connect(button, &QAbstractButton::toggled, button, changed);
    }
    return editor;
}
