#pragma once
// The claim form editor's pure rules: where each field's input widget goes on
// the rendered page and what kind of widget it is, which fields are replaced by
// fixed ones, the keyboard (Tab) order over field ids, and the blank spacing the
// calendar writes into each date box. The form view and printing both read them.
#include "form/cms1500_fields.h"

#include <QDate>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

// The page is shown at 2.5 scene units per PDF point.
constexpr double SCENE_UNITS_PER_POINT = 2.5;

enum class FieldWidgetKind {
    Checkbox,       // checkable button showing "X"
    MoneyDollars,   // right-aligned text edit
    MoneyCents,     // left-aligned text edit
    ServiceDate,    // box 24A date, opens the calendar
    Plain,          // every other text edit
};

enum class FieldTextAlignment {
    Default,        // the text edit's own (left)
    Centre,
    RightCentre,    // right, vertically centred
    LeftCentre,     // left, vertically centred
};

struct FieldWidgetLayout {
    QString id;
    FieldWidgetKind kind = FieldWidgetKind::Plain;
    QRectF scene_rect;                  // scene units
    FieldTextAlignment alignment = FieldTextAlignment::Default;
    bool opens_calendar = false;        // pointing hand, date-click handling, double click opens the calendar
    QString completer;                  // "CPT", "ICD10" or empty
    int checkbox_font_px = 0;           // checkboxes only
};

// A field the form leaves out: the payer block (replaced by the carrier header
// fields) and the box 24A dates that the fixed service-date fields replace.
bool is_skipped_field(const QString& field_id);
// Kind, place, alignment and extras of a field's widget (the field must not be skipped).
FieldWidgetLayout field_widget_layout(const FieldDefinition& field);
// A stored field record read with the form's defaults: no x or y counts 0,
// no width 100, no height 20, no type "text_field".
FieldDefinition field_record_for_layout(const Json& record);

// The four carrier header fields, in order.
const std::vector<FieldWidgetLayout>& carrier_header_layouts();
// The ten fixed box 24A date fields, in their creation order.
const std::vector<FieldWidgetLayout>& service_date_layouts();
// Every widget of a form built from `fields`, in creation order: the field
// list's own widgets (skipped ones left out), the header fields, the 24A dates.
std::vector<FieldWidgetLayout> form_widget_layouts(const std::vector<FieldDefinition>& fields);

// The 225 id fragments of the Tab order, in form order.
const std::vector<QString>& tab_order_patterns();
// Position of the longest fragment the id contains (the earlier one on a tie); 9999 when none.
int tab_order_position(const QString& field_id);
// Indexes into `field_ids` in Tab order: sorted by (position, id), stable.
std::vector<int> tab_order(const std::vector<QString>& field_ids);

// Blanks the calendar writes before the month, between month and day, and between day and year.
struct DateSpacing {
    int before_month;
    int month_day;
    int day_year;
    bool operator==(const DateSpacing& o) const {
        return before_month == o.before_month && month_day == o.month_day && day_year == o.day_year;
    }
};
DateSpacing calendar_date_spacing(const QString& field_id);
// The text the calendar writes for a picked date: "MM", "DD", "YY" spaced for the box.
QString calendar_date_text(const QString& field_id, const QDate& date);
// The date a field's text preselects in the calendar (MMDDYYYY once blanks, "/" and "-" are gone).
std::optional<QDate> calendar_preselection(const QString& field_text);
