/*
 * Derives the claim form's ids, labels, catalogue and print positions from two compiled-in tables,
 * one for the shipped form's widgets and one for the fields of the earlier layout. The same widget
 * goes by two ids: a live one starting with "page1_0_", used by the print map and by fields read
 * from a PDF, and a short catalogue one. strip_widget_name feeds both the id rule and the label
 * rule, so a change there moves both. The lookup tables are built on first use in function-local
 * statics and only read afterwards.
 */
#include "form/cms1500_fields.h"

#include "platform/console.h"
#include "form/pdf_document.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

// The included rows fill FormWidgetRow by position, so reordering that struct's members would put
// the values into the wrong ones.
static const FormWidgetRow SHIPPED_FORM_WIDGETS[] = {
#include "form/cms1500_widgets.inc"
};

static const OlderFormField OLDER_FORM_FIELDS[] = {
#include "form/older_form_fields.inc"
};

const std::vector<FormWidgetRow>& shipped_form_widgets() {
    static const std::vector<FormWidgetRow> rows(std::begin(SHIPPED_FORM_WIDGETS), std::end(SHIPPED_FORM_WIDGETS));
    return rows;
}

QString shipped_field_id(const FormWidgetRow& row) {
    // Has to give the same text as field_id_from_name does for the widget's PDF name, or fields
    // read from the PDF would miss their PDF_FIELD_MAP entry.
    return QStringLiteral("page1_0_") + QString::fromLatin1(row.id_suffix);
}

QString shipped_widget_name(const FormWidgetRow& row) {
    return QStringLiteral("_") + QString::fromLatin1(row.id_suffix).toUpper();
}

// nearbyint follows the current floating-point rounding mode, which by default sends halves to the
// even number: 2.5 gives 2 and 3.5 gives 4.
int round_half_even(double value) { return int(std::nearbyint(value)); }

// Name and settings are written only when their flags are set, so a record without a name stays
// apart from one whose name is empty after a round trip through from_json.
Json FieldDefinition::to_json() const {
    JsonObject o;
    o.set(QStringLiteral("id"), id);
    if (has_name) o.set(QStringLiteral("name"), name);
    o.set(QStringLiteral("raw_name"), raw_name);
    o.set(QStringLiteral("type"), type);
    o.set(QStringLiteral("x"), x);
    o.set(QStringLiteral("y"), y);
    o.set(QStringLiteral("width"), width);
    o.set(QStringLiteral("height"), height);
    o.set(QStringLiteral("page"), page);
    if (has_settings) o.set(QStringLiteral("settings"), Json(settings));
    return Json(o);
}

FieldDefinition FieldDefinition::from_json(const Json& record) {
    FieldDefinition f;
    f.id = record["id"].display_text();
    f.has_name = record.contains(QStringLiteral("name"));
    f.name = record["name"].display_text();
    f.raw_name = record["raw_name"].display_text();
    f.type = record["type"].to_string();
    // A record without a type counts as a text field.
    if (f.type.isEmpty()) f.type = QStringLiteral("text_field");
    // A missing coordinate reads as 0. lround sends halves away from zero, so a stored 2.5 becomes
    // 3 here, unlike in round_half_even.
    auto number = [&](const char* key) { return int(std::lround(record[key].to_double(0))); };
    f.x = number("x");
    f.y = number("y");
    f.width = number("width");
    f.height = number("height");
    f.page = number("page");
    f.has_settings = record["settings"].is_object();
    f.settings = record["settings"].object();
    return f;
}

// Steps 1 to 3 of the field-id rule, which the display-label rule shares.
static QString strip_widget_name(const QString& widget_name) {
    // The class before the bracket has no digits, so "topmostSubform[0]." is removed but
    // "Page1[0]." stays. That remainder becomes the "page1_0_" at the front of the live ids;
    // accepting digits here would change them all.
    static const QRegularExpression leading_groups(QStringLiteral(R"(^(?:[A-Za-z_]+\[\d+\]\.)+)"));
    // Only a final [0] is dropped. A name ending in [1] keeps its index, so field_id_from_name
    // gives it an id ending in "_1" instead of the id of the first.
    static const QRegularExpression final_index(QStringLiteral(R"(\[0\]$)"));
    static const QRegularExpression running_index(QStringLiteral(R"(----\d+-)"));
    QString name = widget_name;
    name.remove(leading_groups);
    name.remove(final_index);
    QRegularExpressionMatch m = running_index.match(name);
    // The name is repeated after the running number, so "_1_MEDICARE----0-_1_MEDICARE" is cut back
    // to its first copy.
    if (m.hasMatch()) name.truncate(m.capturedStart());
    return name;
}

QString field_id_from_name(const QString& widget_name) {
    static const QRegularExpression not_alnum(QStringLiteral("[^A-Za-z0-9]"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString id = strip_widget_name(widget_name);
    id.replace(not_alnum, QStringLiteral("_"));
    id = id.toLower();
    // Runs are collapsed after the replacement because that is what creates them:
    // "Page1[0]._1_MEDICARE" first becomes "page1_0___1_medicare" and only then
    // "page1_0_1_medicare".
    id.replace(underscores, QStringLiteral("_"));
    while (id.startsWith(QLatin1Char('_'))) id.remove(0, 1);
    while (id.endsWith(QLatin1Char('_'))) id.chop(1);
    return id;
}

// Treats chars as a set, not as a prefix or suffix. The start < end tests let a text made up
// wholly of such characters end as an empty string.
static QString strip_chars_both_ends(QString text, const QString& chars) {
    int start = 0, end = text.size();
    while (start < end && chars.contains(text[start])) ++start;
    while (end > start && chars.contains(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QString display_label_from_name(const QString& widget_name) {
    // Needs a separator right after the page number: "Page 1: Name" loses its prefix, while
    // "Page1[0]. 1 MEDICARE" keeps it because a bracket follows the digit.
    static const QRegularExpression page_prefix(QStringLiteral(R"(^page\s*\d+[.\s:_]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression point_before_digit(QStringLiteral(R"(\.(?=\d))"));
    QString label = strip_widget_name(widget_name);
    label.remove(page_prefix);
    label.remove(point_before_digit);
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return strip_chars_both_ends(label, QStringLiteral(". \t\n\r"));
}

QString clean_name(const QString& name) {
    if (name.isEmpty()) return name;
    // Narrower than the prefix in display_label_from_name: only points and white space may follow
    // the number, so "Page 1. Name" becomes "Name" but "Page 1: Name" is left as it is.
    static const QRegularExpression page_prefix(QStringLiteral(R"(^page\s*\d+[.\s]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString cleaned = name;
    cleaned.remove(page_prefix);
    return cleaned.trimmed();
}

// A checkbox returns early and gets no font_size; a text field gets one chosen from its height.
// short_id is the catalogue id, so a live id would miss the exceptions below.
static JsonObject catalogue_settings(FieldKind kind, int height, const QString& short_id) {
    JsonObject s;
    s.set(QStringLiteral("font_family"), "Arial");
    s.set(QStringLiteral("font_color"), "#000000");
    if (kind == FieldKind::Checkbox) {
        s.set(QStringLiteral("background"), "transparent");
        s.set(QStringLiteral("border_color"), "transparent");
        s.set(QStringLiteral("border_width"), 0);
        return s;
    }
    static const QStringList small_thirteen = {QStringLiteral("_4_insureds_name"), QStringLiteral("_5_patients_phone_area"),
                                               QStringLiteral("_5_patients_phone_number")};
    // Heights up to 12 give size 8, 13 to 15 give 9 and anything taller gives 10; the carrier
    // rows, 15 high, get 9.
    int font_size = height <= 12 ? 8 : height <= 15 ? 9 : 10;
    // These three take size 8 whatever their height, so this must come after the choice by height.
    if (small_thirteen.contains(short_id)) font_size = 8;
    s.set(QStringLiteral("background"), "rgba(255, 255, 255, 180)");
    s.set(QStringLiteral("border_color"), "#AAAAAA");
    s.set(QStringLiteral("border_width"), 1);
    s.set(QStringLiteral("font_size"), font_size);
    return s;
}

// Puts the carrier rows first and then the widget rows that have a catalogue id, in table order.
// Both kinds leave page at 0.
static std::vector<FieldDefinition> build_catalogue() {
    std::vector<FieldDefinition> fields;
    struct Carrier { const char* id; const char* label; const char* raw; int y; };
    static const Carrier carriers[] = {
        {"_header_carrier_name", "Carrier Name", "CarrierName", 20},
        {"_header_carrier_address", "Carrier Address", "CarrierAddress", 40},
        {"_header_carrier_city_state_zip", "Carrier City/State/ZIP", "CarrierCityStateZip", 60},
        {"_header_carrier_id", "Carrier ID", "CarrierID", 80},
    };
    for (const Carrier& c : carriers) {
        FieldDefinition f;
        f.id = QString::fromLatin1(c.id);
        f.name = QString::fromLatin1(c.label);
        f.has_name = true;
        f.raw_name = QString::fromLatin1(c.raw);
        f.type = QStringLiteral("text_field");
        // The carrier rows have no entry in the widget table, so their place is set here: 15 high
        // and 20 apart, which leaves 5 points between them. PDF_FIELD_MAP holds nothing for them.
        f.x = 374; f.y = c.y; f.width = 210; f.height = 15;
        f.settings = catalogue_settings(FieldKind::Text, 15, f.id);
        f.has_settings = true;
        fields.push_back(f);
    }
    int index = 0;
    for (const FormWidgetRow& row : shipped_form_widgets()) {
        // Skipped rows do not advance index, so the number in raw_name counts catalogue rows and
        // not the widget's place in the table.
        if (!row.catalogue_id) continue;
        FieldDefinition f;
        f.id = QString::fromLatin1(row.catalogue_id);
        f.name = QString::fromUtf8(row.catalogue_label);
        f.has_name = true;
        QString widget = shipped_widget_name(row);
        // Rebuilds a full PDF-style name in which %1 appears twice: "_1_MEDICARE" with index 0
        // gives "topmostSubform[0].Page1[0]._1_MEDICARE----0-_1_MEDICARE[0]". field_id_from_name
        // turns that into the live id, not into the short id stored in f.id.
        f.raw_name = QStringLiteral("topmostSubform[0].Page1[0].%1----%2-%1[0]").arg(widget).arg(index++);
        f.type = row.kind == FieldKind::Checkbox ? QStringLiteral("checkbox") : QStringLiteral("text_field");
        f.x = row.x; f.y = row.y; f.width = row.width; f.height = row.height;
        f.settings = catalogue_settings(row.kind, row.height, f.id);
        f.has_settings = true;
        fields.push_back(f);
    }
    return fields;
}

const std::vector<FieldDefinition>& CMS1500_FIELDS() {
    static const std::vector<FieldDefinition> catalogue = build_catalogue();
    return catalogue;
}

// Keyed by live id, so looking up a short catalogue id finds nothing. Widgets without a catalogue
// row are included too.
const std::map<QString, PrintPosition>& PDF_FIELD_MAP() {
    static const std::map<QString, PrintPosition> map = [] {
        std::map<QString, PrintPosition> m;
        for (const FormWidgetRow& row : shipped_form_widgets()) {
            PrintPosition p;
            p.x = row.x; p.y = row.y; p.width = row.width; p.height = row.height;
            p.type = row.kind == FieldKind::Checkbox ? QStringLiteral("checkbox") : QStringLiteral("text_field");
            m[shipped_field_id(row)] = p;
        }
        return m;
    }();
    return map;
}

// A missing file, an unreadable one and a PDF without usable widgets all give an empty list; only
// the console lines tell them apart.
std::vector<FieldDefinition> extract_fields_from_pdf_path(const QString& pdf_path) {
    std::vector<FieldDefinition> fields;
    if (!QFileInfo::exists(pdf_path)) {
        console_line(QStringLiteral("PDF not found for field extraction: %1").arg(pdf_path));
        return fields;
    }
    PdfDocument doc;
    if (!doc.open(pdf_path)) {
        console_line(QStringLiteral("Error opening PDF: %1").arg(doc.error()));
        return fields;
    }
    for (const PdfWidget& w : doc.widgets()) {
        QString id = field_id_from_name(w.full_name);
        // Tested on the finished id, which is already lower case with underscores, so the capitals
        // and punctuation of the PDF name do not matter.
        if (id.contains(QLatin1String("carrier")) || id.contains(QLatin1String("mailing_address"))) continue;
        FieldDefinition f;
        f.id = id;
        f.raw_name = w.full_name;
        f.type = w.is_checkbox ? QStringLiteral("checkbox") : QStringLiteral("text_field");
        // The edges are rounded one by one, so x plus width can differ by a point from the rounded
        // right edge: x 10.4 and width 20.4 give 10 and 20, while the edge at 30.8 would round to
        // 31.
        f.x = round_half_even(w.rect.x());
        f.y = round_half_even(w.rect.y());
        f.width = round_half_even(w.rect.width());
        f.height = round_half_even(w.rect.height());
        f.page = w.page;
        fields.push_back(f);
    }
    return fields;
}

// --- the form's earlier layout ---

const std::vector<OlderFormField>& older_form_fields() {
    static const std::vector<OlderFormField> rows(std::begin(OLDER_FORM_FIELDS), std::end(OLDER_FORM_FIELDS));
    return rows;
}

// Compares whole ids, case included. The set mixes live ids, made from the table, with the short
// catalogue ids listed by hand, so a new table row does not bring its short id along.
bool is_older_form_field(const QString& field_id) {
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (const OlderFormField& row : older_form_fields()) set.insert(QStringLiteral("page1_0_") + QLatin1String(row.id_suffix));
        // The catalogue rows of the same boxes, as patients made without the form PDF store them.
        for (const char* id : {"_8_single", "_8_married", "_8_other", "_8_employed", "_8_ft_student", "_8_pt_student",
                               "_9c_employer", "_11b_employer", "_30_balance_dollars", "_30_balance_cents", "_21_dx_a2",
                               "_21_dx_b2", "_21_dx_c2", "_21_dx_d2"})
            set.insert(QString::fromLatin1(id));
        return set;
    }();
    return ids.contains(field_id);
}

QString older_diagnosis_cell(int row, char half) {
    // Looked up once: the claim keys read these cells for every older claim.
    static const std::map<QString, QString> cells = [] {
        std::map<QString, QString> m;
        for (const OlderFormField& field : older_form_fields()) {
            const QString suffix = QString::fromLatin1(field.id_suffix);
            // The two characters after "21_" are the row and the half, so a suffix starting
            // "21_1a" is stored under "1a", the key the lookup below builds from row 1 and 'a'.
            if (suffix.startsWith(QLatin1String("21_"))) m[suffix.mid(3, 2)] = QStringLiteral("page1_0_") + suffix;
        }
        return m;
    }();
    auto it = cells.find(QStringLiteral("%1%2").arg(row).arg(QLatin1Char(half)));
    // A row or half that has no cell gives an empty string, which callers must not take for a
    // field id.
    return it == cells.end() ? QString() : it->second;
}

QStringList older_form_boxes(const JsonObject& data) {
    QStringList boxes;
    for (const OlderFormField& field : older_form_fields()) {
        const QString box = QString::fromUtf8(field.box);
        // The split diagnosis cells are reached through older_diagnosis_cell, so listing them here
        // would report them as values the form no longer has.
        if (box.startsWith(QLatin1String("21."))) continue;
        const Json* value = data.find(QStringLiteral("page1_0_") + QLatin1String(field.id_suffix));
        // Several widgets can share a box, so the contains test lists it once, at its first filled
        // widget in table order. A cell holding only blanks does not count as filled.
        if (value && value->truthy() && !value->display_text().trimmed().isEmpty() && !boxes.contains(box)) boxes << box;
    }
    return boxes;
}

QString older_form_notice(const JsonObject& data) {
    const QStringList boxes = older_form_boxes(data);
    if (boxes.isEmpty()) return QString();
    QStringList named;  // "8. Patient Status" -> "box 8 (Patient Status)"
    // section cuts at the first ". " only, so a box title that has another one inside keeps its
    // whole text.
    for (const QString& box : boxes)
        named << QStringLiteral("box %1 (%2)").arg(box.section(QStringLiteral(". "), 0, 0), box.section(QStringLiteral(". "), 1));
    return QStringLiteral("This claim was written on the older CMS-1500 form and holds values in %1. "
                          "The 02/12 form reserves or no longer has %2: the values stay saved with the claim, "
                          "but they are not shown, printed or sent.")
        .arg(named.join(QStringLiteral(", ")), boxes.size() == 1 ? QStringLiteral("that box") : QStringLiteral("these boxes"));
}
