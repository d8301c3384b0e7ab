/*
 * Supplies the choices and ranges of the form setup controls, moves field defaults between the
 * settings and those controls, and turns custom code files into import records. Loading first puts
 * a fallback in place of a missing value and then fits the result to its list or range, so a
 * control gets something it can show. Saving and resetting change the settings object in memory
 * and leave writing it to the caller. read_code_file picks the JSON or the CSV reader, and both
 * report through CodeFileRead, where a failure sets `error` and leaves `ok` false.
 */
#include "ui_logic/form_setup_rules.h"

#include "util/csv_reader.h"
#include "platform/settings.h"
#include "util/values.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

const std::vector<PracticeField>& practice_fields() {
    static const std::vector<PracticeField> fields = {
        {"name", "Practice Name:"}, {"domain", "Domain/Website:"}, {"address", "Address:"},
        {"city", "City:"},          {"state", "State:"},           {"zip", "ZIP:"},
        {"phone", "Phone:"},        {"fax", "Fax:"},               {"email", "Email:"},
        {"npi", "NPI:"},            {"tax_id", "Tax ID:"},
    };
    return fields;
}

// The match is exact, letter case included. An empty list gives an empty text, because value(0)
// does not fail on a missing index.
QString ChoiceList::shown(const QString& stored) const {
    return choices.contains(stored) ? stored : choices.value(0);
}

// With the font size range of 6 to 72, a stored 3 is shown as 6 and a stored 100 as 72.
int NumberRange::shown(int stored) const { return qBound(minimum, stored, maximum); }

const ChoiceList& font_choices() {
    static const ChoiceList list{{"Arial", "Times New Roman", "Courier New", "Verdana", "Georgia"}};
    return list;
}
const ChoiceList& number_align_choices() {
    static const ChoiceList list{{"Left", "Right", "Center"}};
    return list;
}
const ChoiceList& date_format_choices() {
    static const ChoiceList list{{"MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD", "MMM DD, YYYY"}};
    return list;
}
const ChoiceList& check_style_choices() {
    static const ChoiceList list{{QString::fromUtf8("Checkmark (\u2713)"), QString::fromUtf8("X mark (\u2717)"),
                                  QString::fromUtf8("Filled (\u25CF)")}};
    return list;
}
const ChoiceList& print_font_choices() {
    static const ChoiceList list{{QStringLiteral("Fixed pitch, 10 per inch (Liberation Mono)"),
                                  QStringLiteral("Proportional (DejaVu Sans)")}};
    return list;
}
const NumberRange& font_size_range() { static const NumberRange r{6, 72}; return r; }
const NumberRange& decimals_range() { static const NumberRange r{0, 10}; return r; }
const NumberRange& check_size_range() { static const NumberRange r{10, 30}; return r; }

// A stored whole number: a JSON number (rounded), or a text that reads as one.
static int stored_int(const Json& value, int fallback) {
    double number = 0.0;
    if (value.is_number()) {
        number = value.to_double();
    } else if (value.is_string()) {
        bool ok = false;
        number = value.to_string().trimmed().toDouble(&ok);
        if (!ok) return fallback;
    } else {
        return fallback;
    }
    // A text such as "nan" can read as a number, and converting NaN to int is undefined, so NaN
    // and infinity take the fallback.
    if (!std::isfinite(number)) return fallback;
    // The bounds are applied before the conversion because a double outside the range of int
    // cannot be converted safely to one. Halves round away from zero: 12.5 becomes 13. A huge
    // value becomes INT_MAX, which the control's own range then pulls down to its maximum.
    return int(qBound(double(INT_MIN), std::round(number), double(INT_MAX)));
}

static QString stored_text(const Json& value, const QString& fallback) {
    // Only null takes the fallback. Other values are kept as text, and for the list controls
    // ChoiceList::shown then deals with those it does not know.
    return value.is_null() ? fallback : value.display_text();
}

// "right" -> "Right", as the list shows it.
static QString capitalized(const QString& text) {
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1).toLower();
}

FieldDefaults load_field_defaults(const Settings& settings) {
    // One category stands for each group that save_field_defaults writes: text_field also for
    // labels and multiline fields, checkbox also for radio buttons.
    JsonObject text = settings.get_field_settings(QStringLiteral("text_field"));
    JsonObject number = settings.get_field_settings(QStringLiteral("number"));
    JsonObject date = settings.get_field_settings(QStringLiteral("date"));
    JsonObject checkbox = settings.get_field_settings(QStringLiteral("checkbox"));

    FieldDefaults d;
    d.font_family = font_choices().shown(stored_text(text.value("font_family"), QStringLiteral("Arial")));
    d.font_size = font_size_range().shown(stored_int(text.value("font_size"), 12));
    // The colour has no list to be fitted to, so whatever text is stored is passed on as it is.
    d.font_color = stored_text(text.value("font_color"), QStringLiteral("#000000"));
    d.bold = text.value("bold").truthy();
    d.italic = text.value("italic").truthy();
    d.decimals = decimals_range().shown(stored_int(number.value("decimals"), 2));
    // The alignment is stored in lower case but listed with a capital. Without capitalized(), a
    // stored "right" would not be found in the list and would be shown as its first choice,
    // "Left".
    d.number_align = number_align_choices().shown(capitalized(stored_text(number.value("align"), QStringLiteral("right"))));
    d.date_format = date_format_choices().shown(stored_text(date.value("format"), QStringLiteral("MM/DD/YYYY")));
    d.check_size = check_size_range().shown(stored_int(checkbox.value("size"), 16));
    return d;
}

void save_field_defaults(Settings& settings, const FieldDefaults& d) {
    // The same font, size and colour overwrite those of three categories, so a different look
    // stored for text_label or multiline is lost on saving. Bold and italic below go to text_field
    // alone.
    for (const char* category : {"text_field", "text_label", "multiline"}) {
        settings.set(QLatin1String(category), QStringLiteral("font_family"), d.font_family);
        settings.set(QLatin1String(category), QStringLiteral("font_size"), d.font_size);
        settings.set(QLatin1String(category), QStringLiteral("font_color"), d.font_color);
    }
    settings.set(QStringLiteral("text_field"), QStringLiteral("bold"), d.bold);
    settings.set(QStringLiteral("text_field"), QStringLiteral("italic"), d.italic);
    settings.set(QStringLiteral("number"), QStringLiteral("decimals"), d.decimals);
    // Lower case is the stored form; load_field_defaults turns it back into the listed form.
    settings.set(QStringLiteral("number"), QStringLiteral("align"), d.number_align.toLower());
    settings.set(QStringLiteral("date"), QStringLiteral("format"), d.date_format);
    // Dates print on the form's grid; the earlier padding setting has no use left.
    settings.category(QStringLiteral("print")).remove(QStringLiteral("date_padding"));
    settings.set(QStringLiteral("checkbox"), QStringLiteral("size"), d.check_size);
    settings.set(QStringLiteral("radio"), QStringLiteral("size"), d.check_size);
}

void reset_field_look(Settings& settings) {
    // The built-in categories other than these two describe how a field type looks.
    static const QStringList NOT_FIELD_LOOK = {QStringLiteral("app"), QStringLiteral("practice")};
    // The loop runs over the built-in categories, not the stored ones, so a category that has no
    // built-in defaults is not replaced.
    for (const auto& [name, value] : Settings::built_in_defaults()) {
        if (NOT_FIELD_LOOK.contains(name) || !value.is_object()) continue;
        // The whole category is replaced, so keys in it that the built-in defaults do not have
        // disappear as well.
        settings.category(name) = value.object();
    }
    settings.category(QStringLiteral("print")).remove(QStringLiteral("date_padding"));
}

const std::vector<CodeTab>& code_tabs() {
    static const std::vector<CodeTab> tabs = {
        {"CPT Codes", "CPT"}, {"HCPCS Codes", "HCPCS"}, {"ICD-10 Codes", "ICD10"}};
    return tabs;
}

QString fee_cell_text(const Json& fee) {
    double amount = fee.to_double(0.0);
    // A fee stored as text is read like a typed cell, so "$1,200.5" is shown as "$1200.50".
    if (fee.is_string()) amount = fee_from_cell_text(fee.to_string());
    // Only an exact 0 leaves the cell empty; 0.004 is still shown, as "$0.00".
    if (amount == 0.0) return QString();
    return QStringLiteral("$") + QString::number(amount, 'f', 2);
}

// A caller cannot tell an unreadable text from a fee of 0, since both give 0.0.
double fee_from_cell_text(const QString& text) { return parse_money(text).value_or(0.0); }

bool code_row_matches(const QString& search, const QString& code, const QString& description,
                      const QString& category) {
    // An empty search is contained in any text, so it keeps each row visible. The search is not
    // trimmed: a space typed before or after a word has to occur in the row too.
    QString needle = search.toLower();
    return code.toLower().contains(needle) || description.toLower().contains(needle) ||
           category.toLower().contains(needle);
}

QString export_file_name(const QString& code_type) {
    return QStringLiteral("custom_") + code_type.toLower() + QStringLiteral("_codes.json");
}

CodeFileRead code_records_from_json(const QByteArray& bytes) {
    CodeFileRead read;
    QString text;
    if (!decode_utf8_text(bytes, &text)) {
        read.error = QStringLiteral("the file is not UTF-8 text");
        return read;
    }
    JsonParseResult parsed = parse_json(text.toUtf8());
    if (!parsed.ok) {
        read.error = parsed.error;
        return read;
    }
    // From here on the file counts as read, whatever its shape. An object without a `codes` list,
    // or a bare number, gives ok with no records and no error.
    read.ok = true;
    if (parsed.value.is_array()) {
        read.records = parsed.value.array();
    } else if (parsed.value.is_object()) {
        const Json& codes = parsed.value["codes"];
        if (codes.is_array()) read.records = codes.array();
    }
    return read;
}

// The cell of the first of the named columns that the file has; `fallback` when it has none.
static Json csv_cell(const CsvRecord& row, const char* lower, const char* capital, const Json& fallback) {
    // What counts is whether the column exists, not whether the cell is filled: a blank "type"
    // cell stays blank and does not become current_type. When a file has both spellings, the
    // lower-case column is used.
    if (row.has_column(QLatin1String(lower))) return row.value(QLatin1String(lower));
    if (row.has_column(QLatin1String(capital))) return row.value(QLatin1String(capital));
    return fallback;
}

CodeFileRead code_records_from_csv(const QByteArray& bytes, const QString& current_type) {
    CodeFileRead read;
    CsvRecords csv = parse_csv_records(bytes);
    if (!csv.ok) {
        read.error = csv.error;
        return read;
    }
    read.ok = true;
    for (size_t i = 0; i < csv.rows.size(); ++i) {
        CsvRecord row = csv.record(i);
        JsonObject record;
        record.set(QStringLiteral("code"), csv_cell(row, "code", "Code", QString()));
        record.set(QStringLiteral("description"), csv_cell(row, "description", "Description", QString()));
        record.set(QStringLiteral("type"), csv_cell(row, "type", "Type", current_type));
        record.set(QStringLiteral("category"), csv_cell(row, "category", "Category", QString()));
        // A fee from the file is passed on as the cell gives it, without being parsed; only a file
        // without a fee column gets the number 0.0.
        record.set(QStringLiteral("fee"), csv_cell(row, "fee", "Fee", Json(0.0)));
        read.records.push_back(Json(record));
    }
    return read;
}

CodeFileRead read_code_file(const QString& path, const QString& current_type) {
    QString suffix = QFileInfo(path).suffix().toLower();
    bool is_json = suffix == QLatin1String("json");
    bool is_csv = suffix == QLatin1String("csv");
    // An unknown ending is refused before the file is opened. It is no error: the result is ok
    // with an empty list, so even a missing file of that kind reports nothing.
    if (!is_json && !is_csv) {
        CodeFileRead none;
        none.ok = true;
        return none;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CodeFileRead failed;
        failed.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return failed;
    }
    QByteArray bytes = file.readAll();
    return is_json ? code_records_from_json(bytes) : code_records_from_csv(bytes, current_type);
}

QString import_summary(int record_count, int added) {
    // Whatever was not added is reported as a duplicate: 4 records with 3 added give "(1
    // duplicates skipped)". `added` must not exceed record_count, or the number turns negative.
    return QStringLiteral("Imported %1 new codes.\n(%2 duplicates skipped)").arg(added).arg(record_count - added);
}
