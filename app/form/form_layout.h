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
#include <utility>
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

// The id fragments of the Tab order, in form order.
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
// Digits of the year a date box holds: 4 for the MM DD CCYY boxes (3 and 11a), 2 for the others.
int date_year_digits(const QString& field_id);
// The text the calendar writes for a picked date: "MM", "DD" and "YY" or "CCYY" as the box says, spaced for the box.
QString calendar_date_text(const QString& field_id, const QDate& date);
// The date a field's text preselects in the calendar (MMDDYYYY once blanks, "/" and "-" are gone).
std::optional<QDate> calendar_preselection(const QString& field_text);

// --- typed input ---

// Either/or checkboxes: the name of the group whose boxes exclude each other
// (box 1, the sex boxes, box 6, the Yes/No pairs, box 25 SSN/EIN), or empty.
QString exclusive_checkbox_group(const QString& field_id);

// A date field (one that offers the calendar): its text is read as a date.
struct TypedDate {
    enum class State { Empty, Valid, Invalid };
    State state = State::Empty;
    QDate date;        // valid dates only
    QString text;      // the box's calendar spacing for a valid date, else the text as typed
};
// Reads a date typed in any common form: MMDDYY, MMDDYYYY, M/D/YY, MM/DD/YYYY
// (also with "-", "." or blanks between the parts, as the calendar writes it).
// A two-digit year is taken as the latest year not after `today` for a birth
// date, and as 20YY for any other date unless that is more than 20 years ahead.
TypedDate read_typed_date(const QString& field_id, const QString& text, const QDate& today);
// True for the dates of birth (boxes 3, 9B and 11A).
bool is_birth_date_field(const QString& field_id);
// The day the calendar opens on: the typed date; else, for a birth date, the
// typed year (a four-digit number) or 40 years back; else today.
QDate calendar_start_date(const QString& field_id, const QString& text, const QDate& today);

// Money cells: dollars take up to seven digits, cents up to two.
QString money_input_pattern(FieldWidgetKind kind);
// The cents cell of an amount's dollars cell and the other way round
// ("..._charges_dollars" <-> "..._charges_cents"); the id itself for any other field.
QString money_partner_field(const QString& field_id);
// Cents as stored: one typed digit becomes two ("5" -> "05"); anything else stays.
QString normalised_cents(const QString& text);

// Box 21's diagnosis inputs A to L (and the earlier layout's split cells).
bool is_diagnosis_field(const QString& field_id);
// The value a field starts with on a claim that holds none ("0" in box 21's ICD indicator).
QString default_field_value(const QString& field_id);

// The earlier box 21 layout: the cell that holds the part after the dot of the code whose first
// part is in `field_id` (row n "a" cell -> row n "b" cell); empty for any other field.
QString diagnosis_partner_field(const QString& field_id);
// A diagnosis code split over the two box 21 cells: "E11.9" -> ("E11", "9"), "I10" -> ("I10", "").
std::pair<QString, QString> split_diagnosis_code(const QString& code);
