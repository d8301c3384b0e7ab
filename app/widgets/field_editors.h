#pragma once
// The input widgets of the claim form. Every kind implements FieldEditor, the
// one place where a field widget's value is read and written, so saving, the
// draft, the unsaved check, printing and the scrub all see the same values.
#include "form/form_layout.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QMouseEvent;
class QWidget;

class FieldEditor {
public:
    virtual ~FieldEditor() = default;
    // The field id the widget edits (its `field_id` property).
    QString field_id() const;
    // The form data value: a checkbox gives "X" when checked and "" when not;
    // a text edit gives its text as shown, not trimmed.
    virtual QString value() const = 0;
    // Puts a form data value in: a checkbox is checked by any non-empty value.
    virtual void set_value(const QString& value) = 0;
    // Shows a text in the field. A checkbox shows it but keeps its checked
    // state, so its value does not change.
    virtual void show_text(const QString& text) = 0;
    virtual bool is_checkbox() const { return false; }
    virtual QWidget* widget() = 0;
    const QWidget* widget() const { return const_cast<FieldEditor*>(this)->widget(); }
    void focus(Qt::FocusReason reason = Qt::OtherFocusReason);
};

// The editor behind a field widget; null for any other widget.
FieldEditor* field_editor(QWidget* widget);

// The value a widget handed over as a field holds: a field editor's value; for
// another button its checked state as "X" or ""; else its `text` property.
// Absent for a widget with none of these (or a null one).
std::optional<QString> field_widget_value(QWidget* widget);

// What the form view adds to the widgets the factory makes.
struct FieldEditorHooks {
    // A date field asks for the calendar (its small button, F4 or a double click).
    std::function<void(QLineEdit*)> open_calendar;
    // A text field was left (after a date or cents cell has been normalised).
    std::function<void(FieldEditor*)> left;
    // Attaches the code completer of that type ("CPT", "ICD10") to a text edit.
    std::function<void(QLineEdit*, const QString& code_type)> add_completer;
    // A "." typed in a dollars cell: the amount goes on in its cents cell.
    std::function<void(FieldEditor*)> money_point;
    // Told whenever a field's value changes (typed, picked or set).
    std::function<void(FieldEditor*)> value_changed;
};

// Either/or checkboxes: checking one box of a group unchecks the others of its
// group; a checked box is cleared by clicking it again.
void link_exclusive_checkboxes(const std::vector<FieldEditor*>& fields);

// Makes the input widget for one field of the form as a child of `host`, at the
// field's whole-pixel place, holding `value` (a checkbox is checked by any
// non-empty value). The widget belongs to `host`.
FieldEditor* make_field_editor(const FieldWidgetLayout& layout, const QString& value, QWidget* host,
                               const FieldEditorHooks& hooks);
