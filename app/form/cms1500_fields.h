#pragma once
// The claim form's vocabulary: field definition records, the rule that turns a
// form widget's PDF name into a field id, the display-label and name-cleaning
// rules, the shipped form's widget table, the built-in catalogue and the
// fallback print map.
#include "util/json.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

enum class FieldKind { Text, Checkbox };

// One widget of the shipped form PDF (see cms1500_widgets.inc).
struct FormWidgetRow {
    const char* id_suffix;        // after "page1_0_"
    FieldKind kind;
    int x, y, width, height;      // points, top-left origin
    const char* catalogue_id;     // short id of the matching CMS1500_FIELDS row, or nullptr
    const char* catalogue_label;
};

// The 224 widgets of the shipped form, in document order.
const std::vector<FormWidgetRow>& shipped_form_widgets();
// The live field id of a shipped widget: "page1_0_" + suffix.
QString shipped_field_id(const FormWidgetRow& row);
// The widget's terminal name inside the form's "topmostSubform[0].Page1[0]." group,
// without the "[0]" index: "_" + upper-cased suffix ("_1_MEDICARE").
QString shipped_widget_name(const FormWidgetRow& row);

struct FieldDefinition {
    QString id;
    QString name;       // display label; empty when the record has none
    bool has_name = false;
    QString raw_name;
    QString type;       // "text_field" or "checkbox"
    int x = 0, y = 0, width = 0, height = 0;
    int page = 0;
    JsonObject settings;
    bool has_settings = false;

    Json to_json() const;
    static FieldDefinition from_json(const Json& record);
};

// Field-id rule: "topmostSubform[0].Page1[0]._1_MEDICARE----0-_1_MEDICARE[0]" -> "page1_0_1_medicare".
QString field_id_from_name(const QString& widget_name);
// Display-label rule: "topmostSubform[0].Page1[0]._1_MEDICARE[0]" -> "Page1[0]. 1 MEDICARE".
QString display_label_from_name(const QString& widget_name);
// _clean_name: drops a leading "Page 1." style prefix and trims.
QString clean_name(const QString& name);
// Rounds a PDF coordinate to a whole number, halves to the even number.
int round_half_even(double value);

// The built-in catalogue of 116 rows (4 carrier header rows, then box order).
const std::vector<FieldDefinition>& CMS1500_FIELDS();

// Print position in points; fractional values allowed.
struct PrintPosition {
    double x = 0, y = 0, width = 0, height = 0;
    QString type;  // "checkbox" or "text_field"
};
// _PDF_FIELD_MAP: live field id -> rectangle and kind, one entry per shipped widget (224).
const std::map<QString, PrintPosition>& PDF_FIELD_MAP();

// Reads the widgets of a resolved form PDF path into field records (no name, no
// settings), in PDF order, leaving out carrier and mailing-address widgets.
// Prints the console lines of a missing or unreadable file and then gives an empty list.
std::vector<FieldDefinition> extract_fields_from_pdf_path(const QString& pdf_path);

// --- the form's earlier layout ---

// A widget of the earlier layout that the 02/12 form no longer has (see older_form_fields.inc).
struct OlderFormField {
    const char* id_suffix;  // after "page1_0_"
    const char* box;        // "8. Patient Status"
};
const std::vector<OlderFormField>& older_form_fields();
// True for the live id of such a widget, and for the catalogue ids of the same
// boxes ("_8_single", "_9c_employer", "_11b_employer", "_30_balance_dollars", "_21_dx_a2" ...).
bool is_older_form_field(const QString& field_id);
// The live id of the earlier box 21 cell of row 1 to 4, half 'a' (code) or 'b' (after the dot).
QString older_diagnosis_cell(int row, char half);
// The boxes 8, 9b, 9c, 11b (employer) and 30 a claim's data holds values in,
// in box order, each once ("9c. Employer's Name or School Name"). The split box
// 21 cells are not listed: they are read as diagnoses A to D.
QStringList older_form_boxes(const JsonObject& data);
// What opening such a claim says; empty for a claim without such values.
QString older_form_notice(const JsonObject& data);
