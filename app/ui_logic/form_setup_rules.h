#pragma once
// The rules of the form setup dialog that need no window: which settings the
// field defaults come from and go to, how stored values outside the choices
// are shown, how the code tables show fees and filter rows, and how custom
// code files are read for import.
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <vector>

class Settings;

// --- practice data ---

struct PracticeField {
    const char* key;    // key in the `practice` settings category
    const char* label;  // row label on the Practice Info tab
};
// The practice keys in the order of the Practice Info tab.
const std::vector<PracticeField>& practice_fields();

// --- field defaults ---

// A list control of the Field Defaults tab: its choices in display order.
struct ChoiceList {
    QStringList choices;
    // The stored text when it is a choice, else the first choice.
    QString shown(const QString& stored) const;
};
// A number control: its bounds.
struct NumberRange {
    int minimum;
    int maximum;
    // The stored value pulled to the nearest bound.
    int shown(int stored) const;
};

const ChoiceList& font_choices();
const ChoiceList& number_align_choices();   // "Left", "Right", "Center"
const ChoiceList& date_format_choices();
const ChoiceList& check_style_choices();    // shown only, never loaded or saved
// The text layer's fonts: the 10-per-inch fixed-pitch font of the form's grid, or the proportional one.
const ChoiceList& print_font_choices();
const NumberRange& font_size_range();       // 6..72
const NumberRange& decimals_range();        // 0..10
const NumberRange& check_size_range();      // 10..30

// What the Field Defaults tab shows, already fitted to its controls.
struct FieldDefaults {
    QString font_family;
    int font_size = 12;
    QString font_color;
    bool bold = false;
    bool italic = false;
    int decimals = 2;
    QString number_align;  // as shown: "Left", "Right" or "Center"
    QString date_format;
    int check_size = 16;
};

// Reads the field defaults from the settings: missing keys take the tab's
// defaults, texts outside a list its first choice, numbers outside a range
// the nearest bound. A number stored as text counts when it reads as one.
FieldDefaults load_field_defaults(const Settings& settings);
// Writes the field defaults into the settings (memory only; the caller saves).
// The font, size and colour go to text_field, text_label and multiline; the
// size of check boxes to checkbox and radio; the alignment in lower case.
void save_field_defaults(Settings& settings, const FieldDefaults& defaults);
// Puts the look of every field type back to the built-in defaults (memory only;
// the caller saves); the earlier "date_padding" key of printed dates goes
// (dates print on the form's grid). Practice data, the
// print calibration, the window layout, the remembered folders and every other
// setting stay as they are.
void reset_field_look(Settings& settings);

// --- code tables ---

struct CodeTab {
    const char* title;      // tab text
    const char* code_type;  // type stored with the codes
};
// "CPT Codes", "HCPCS Codes", "ICD-10 Codes" in tab order.
const std::vector<CodeTab>& code_tabs();

// A fee as the table shows it: "$" and two decimals, empty for 0 (or no fee).
QString fee_cell_text(const Json& fee);
// A fee read back from a table cell: "$" and "," dropped; 0 when empty or unreadable.
double fee_from_cell_text(const QString& text);
// True when a row stays visible for the search text: the text (lower case)
// occurs in the code, description or category (lower case).
bool code_row_matches(const QString& search, const QString& code, const QString& description,
                      const QString& category);
// The file name proposed for an export: "custom_icd10_codes.json".
QString export_file_name(const QString& code_type);

// --- import files ---

struct CodeFileRead {
    bool ok = false;
    QString error;      // why the file could not be read; empty when ok
    JsonArray records;  // import maps, possibly empty
};
// Reads a custom code file by its name's ending (any letter case):
// ".json" a list of records, or an object whose `codes` member is a list;
// ".csv" a header row naming the columns (code/Code, description/Description,
// type/Type, category/Category, fee/Fee) and one record per further row, the
// type defaulting to `current_type` and the fee to 0 when its column is
// missing; any other ending gives no records.
CodeFileRead read_code_file(const QString& path, const QString& current_type);
CodeFileRead code_records_from_json(const QByteArray& bytes);
CodeFileRead code_records_from_csv(const QByteArray& bytes, const QString& current_type);

// "Imported 3 new codes.\n(1 duplicates skipped)"
QString import_summary(int record_count, int added);
