/*
 * Works out what the records browser shows: cell texts, claim numbers, orders, search results and
 * the field list of a new patient. A box column id is first turned into the keys it may be stored
 * under, and cell_text tries those against the claim's values until one holds something.
 * claim_row_texts does this for a whole row, claim_cell_text for a single cell. Tables and
 * patterns are built on first use and kept, so references into them stay valid for the whole run.
 * Sorting and filtering work on copies and leave the caller's lists alone.
 */
#include "ui_logic/records_browser_rules.h"
#include "billing/stored_records.h"

#include "billing/claim_keys.h"
#include "form/cms1500_fields.h"
#include "store/database.h"
#include "platform/console.h"
#include "form/pdf_document.h"
#include "util/money.h"
#include "util/values.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <algorithm>

// The order of these rows is the order of the texts that claim_row_texts returns, so a row added
// or moved here shifts the cells of the table.
static const BoxColumn BOX_COLUMNS[] = {
#include "ui_logic/records_browser_columns.inc"
};

// Other keys a column's value may be stored under. Their order matters, because cell_text takes
// the first one that holds a value.
struct BoxAlternatives {
    const char* id;
    std::initializer_list<const char*> keys;
};

static const BoxAlternatives BOX_ALTERNATIVES[] = {
#include "ui_logic/records_browser_alternatives.inc"
};

namespace {

// A box 24 column: the values of the claim's service lines, joined.
struct LineColumn {
    const char* column_id;
    const char* line_key;  // %1: the line number
    bool money;
};
const LineColumn LINE_COLUMNS[] = {
#include "ui_logic/records_browser_lines.inc"
};

// The pointer refers to the static table, so ColumnKeys can keep it. Null means that the column
// does not belong to the service lines.
const LineColumn* line_column(const QString& column_id) {
    for (const LineColumn& column : LINE_COLUMNS)
        if (column_id == QLatin1String(column.column_id)) return &column;
    return nullptr;
}

// The non-empty values of lines 1 to 6 joined by ", " (charges as money).
QString line_values(const JsonObject& data, const LineColumn& column) {
    QStringList values;
    for (int line = 1; line <= 6; ++line) {
        QString value = claim_keys::value(data, QString::fromLatin1(column.line_key).arg(line)).trimmed();
        if (value.isEmpty()) continue;
        // A charge that cannot be read as money is shown as it was entered.
        if (column.money)
            if (std::optional<Money> amount = Money::parse(value)) value = amount->format();
        values << value;
    }
    return values.join(QStringLiteral(", "));
}

}  // namespace

const std::vector<BoxColumn>& box_columns() {
    static const std::vector<BoxColumn> columns(std::begin(BOX_COLUMNS), std::end(BOX_COLUMNS));
    return columns;
}

// An unknown column gets a shared empty list, so the returned reference is valid either way.
const QStringList& box_alternatives(const QString& column_id) {
    static const QHash<QString, QStringList> table = [] {
        QHash<QString, QStringList> t;
        for (const BoxAlternatives& row : BOX_ALTERNATIVES) {
            QStringList keys;
            for (const char* key : row.keys) keys << QString::fromLatin1(key);
            t.insert(QString::fromLatin1(row.id), keys);
        }
        return t;
    }();
    static const QStringList none;
    auto found = table.find(column_id);
    return found == table.end() ? none : *found;
}

// Live field id of the shipped widget that the catalogue row `column_id` stands for,
// so columns whose short id differs from the form's words still find the form's value.
static QString catalogue_live_id(const QString& column_id) {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // When several widgets carry the same catalogue id, the first one in the form's list is
        // used; later ones do not replace it.
        for (const FormWidgetRow& row : shipped_form_widgets())
            if (row.catalogue_id && !t.contains(QString::fromLatin1(row.catalogue_id)))
                t.insert(QString::fromLatin1(row.catalogue_id), shipped_field_id(row));
        return t;
    }();
    // A column without a widget gives an empty text, which keys_for must not use as a key.
    return table.value(column_id);
}

// Rewrites the date without any time zone shift: "2024-03-05T14:07:30" becomes "MAR-05-2024
// (02:07 PM)" and "2024-03-05" becomes "MAR-05-2024". The patterns are tied to the start only, so
// seconds and whatever follows them are ignored.
QString format_claim_date(const QString& iso_text) {
    if (iso_text.isEmpty()) return QStringLiteral("—");
    static const char* const MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    static const QRegularExpression date_time(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}))"));
    static const QRegularExpression date_only(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}))"));
    QRegularExpressionMatch m = date_time.match(iso_text);
    bool has_time = m.hasMatch();
    if (!has_time) m = date_only.match(iso_text);
    // Text of another shape is not rejected but cut to its first ten characters.
    if (!m.hasMatch()) return iso_text.left(10);
    int month = m.captured(2).toInt();
    // The month is the index into MONTHS, so it has to be checked before the lookup. The day is
    // passed through unchecked.
    if (month < 1 || month > 12) return iso_text.left(10);
    QString date = QStringLiteral("%1-%2-%3").arg(QLatin1String(MONTHS[month - 1]), m.captured(3), m.captured(1));
    if (!has_time) return date;
    int hour = m.captured(4).toInt();
    if (hour > 23) return iso_text.left(10);
    // Hours 0 and 12 both show as 12, told apart by AM and PM; 14 becomes 2.
    int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1  (%2:%3 %4)")
        .arg(date)
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(m.captured(5), hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

static QString strip_both_ends(const QString& text, const QString& chars) {
    // The `start < end` tests keep both scans inside the text, so a text made up only of the given
    // characters becomes empty.
    int start = 0, end = text.size();
    while (start < end && chars.contains(text[start])) ++start;
    while (end > start && chars.contains(text[end - 1])) --end;
    return text.mid(start, end - start);
}

QString clean_display_name(const QString& name) {
    const QString untitled = QStringLiteral("Untitled");
    if (name.isEmpty()) return untitled;
    static const QRegularExpression page_prefix(QStringLiteral(R"(^page\s*\d+(\[\d+\])?[.\s:_]*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression page_digits(QStringLiteral(R"(^page\d+\.?\s*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dot_before_digit(QStringLiteral(R"(\.(?=\d))"));
    QString cleaned = name;
    // "Page 1. Doe" and "page1[0].Doe" both become "Doe". The next pattern takes off a second
    // prefix that the first removal has brought to the front, as in "page1 page2 Doe".
    cleaned.remove(page_prefix);
    cleaned.remove(page_digits);
    // Only a dot directly before a digit goes, so "St.4" becomes "St4" while "J.R" keeps its dot.
    cleaned.remove(dot_before_digit);
    // Dots at the ends go too: "Doe, Jane A." is shown as "Doe, Jane A". A name with nothing left
    // is shown as "Untitled".
    cleaned = strip_both_ends(cleaned, QStringLiteral(". "));
    return cleaned.isEmpty() ? untitled : cleaned;
}

// Makes a readable label from a raw form field name in fixed steps: form path and page prefix off,
// index brackets off, separators to blanks, words capitalized. "topmostSubform[0].Patient_name[0]"
// becomes "Patient Name", and "_24_dates" becomes "24. Dates".
QString clean_field_name(const QString& label) {
    if (label.isEmpty()) return label;
    using RE = QRegularExpression;
    static const RE hierarchy(QStringLiteral(R"(^(?:[A-Za-z_]+\[\d+\]\.)+)"));
    static const RE page_index(QStringLiteral(R"(^[Pp]age\d+_\d+_)"));
    static const RE page_word(QStringLiteral(R"(^page\s*\d+[.\s:_]*)"), RE::CaseInsensitiveOption);
    static const RE page_dot(QStringLiteral(R"(^page\d+[._])"), RE::CaseInsensitiveOption);
    static const RE page_anywhere(QStringLiteral(R"(page\s*\d+[.\s:_]*)"), RE::CaseInsensitiveOption);
    static const RE dot_before_digit(QStringLiteral(R"(\.(?=\d))"));
    static const RE underscore_number(QStringLiteral(R"(^_(\d+)_)"));
    static const RE bracketed_number(QStringLiteral(R"(\[\d+\])"));
    static const RE hyphens(QStringLiteral("-+"));
    static const RE underscores(QStringLiteral("_+"));
    static const RE blanks(QStringLiteral(R"(\s+)"));

    QString text = label;
    text.remove(hierarchy);
    // This has to come before page_word, which would take only "page1_" from
    // "page1_0_insured_name" and leave a stray "0" at the front of the label.
    text.remove(page_index);
    text.remove(page_word);
    text.remove(page_dot);
    text.remove(page_anywhere);
    text.remove(dot_before_digit);
    text.replace(underscore_number, QStringLiteral("\\1. "));
    if (text.endsWith(QLatin1String("[0]"))) text.chop(3);
    text.remove(bracketed_number);
    // Hyphens become underscores before runs of underscores are collapsed, so a mixed run such as
    // "-_" also ends up as one separator.
    text.replace(hyphens, QStringLiteral("_"));
    text.replace(underscores, QStringLiteral("_"));
    text = strip_both_ends(text, QStringLiteral("_-."));
    text.replace(QLatin1Char('_'), QLatin1Char(' '));

    QStringList words = text.split(blanks, Qt::SkipEmptyParts);
    for (QString& word : words) {
        // Reading word[0] needs a non-empty word, which SkipEmptyParts guarantees. Words that
        // start with a digit, such as "24.", stay as they are.
        if (word[0].isDigit()) continue;
        // The rest of the word is lowered, so an abbreviation loses its capitals: "NPI" becomes
        // "Npi".
        word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    QString result = words.join(QLatin1Char(' '));
    // A label that was nothing but a prefix, such as "page1", is returned unchanged so that the
    // field does not lose its name.
    return result.isEmpty() ? label : result;
}

static QString without_leading_underscores(const QString& id) {
    int i = 0;
    while (i < id.size() && id[i] == QLatin1Char('_')) ++i;
    return id.mid(i);
}

static QString shown_value(const Json& value) {
    // A ticked box shows "X" as on the form, and an unticked one shows an empty cell instead of a
    // word for false.
    if (value.is_bool()) return value.to_bool() ? QStringLiteral("X") : QString();
    return value.display_text();
}

static const JsonObject& claim_values(const Json& claim) {
    const Json& data = ClaimView(claim).data();
    // An empty `data` object counts as missing, so such a claim is read from its `fields`. Callers
    // use the returned reference only while they hold the claim.
    if (data.is_object() && !data.object().empty()) return data.object();
    return claim["fields"].object();
}

// The keys a box column reads, in order: its own two, then its fallbacks.
struct ColumnKeys {
    QString id;
    QStringList own;        // the id and its "page1_0_" form
    QStringList fallbacks;  // alternatives, prefixed forms, the catalogue's live id
    bool money = false;
    const LineColumn* lines = nullptr;  // a box 24 column
    QChar diagnosis;                    // a box 21 diagnosis column: its letter (a to l)
};

// Prepares the lookup for one column. For "_28_total_dollars" the own keys are that id and
// "page1_0_28_total_dollars"; the fallbacks start with the listed alternatives and end with the
// form's live field id, if there is one.
static ColumnKeys keys_for(const QString& column_id) {
    ColumnKeys k;
    k.id = column_id;
    const QString bare = without_leading_underscores(column_id);
    k.own << column_id << QStringLiteral("page1_0_") + bare;
    k.fallbacks = box_alternatives(column_id);
    k.fallbacks << QStringLiteral("page1_0_") + bare << QStringLiteral("box_") + bare << QStringLiteral("box") + bare;
    QString live = catalogue_live_id(column_id);
    // An empty id would add an empty key to the search, so it is left out.
    if (!live.isEmpty()) k.fallbacks << live;
    static const QStringList money_columns = {QStringLiteral("_28_total_dollars"), QStringLiteral("_29_paid_dollars"),
                                              QStringLiteral("_30_balance_dollars")};
    k.money = money_columns.contains(column_id);
    k.lines = line_column(column_id);
    static const QRegularExpression diagnosis_column(QStringLiteral("^_21_dx_([a-l])$"));
    const QRegularExpressionMatch dx = diagnosis_column.match(column_id);
    // "_21_dx_c" gives the letter c. For other columns the character stays null, which is how
    // cell_text knows that they are no diagnosis.
    if (dx.hasMatch()) k.diagnosis = dx.captured(1).at(0);
    return k;
}

// One entry for each box column, in the order of box_columns(). The keys are built once because
// they depend on the columns and not on a claim.
static const std::vector<ColumnKeys>& all_column_keys() {
    static const std::vector<ColumnKeys> keys = [] {
        std::vector<ColumnKeys> k;
        for (const BoxColumn& c : box_columns()) k.push_back(keys_for(QString::fromLatin1(c.id)));
        return k;
    }();
    return keys;
}

// Finds the text of one cell. The lookup is a parameter so that a single cell can search the
// claim's values directly while a whole row uses an index; it returns null for a key that is
// absent.
template <typename Lookup>
static QString cell_text(const ColumnKeys& keys, const JsonObject& values, Lookup&& lookup) {
    // A diagnosis as the whole code, whichever layout of box 21 the claim was saved with.
    if (!keys.diagnosis.isNull()) {
        QString code = claim_keys::diagnosis(values, keys.diagnosis);
        if (!code.isEmpty()) return code;
    }
    QString text;
    const Json* own = lookup(keys.own[0]);
    // A key that is present but holds an empty value does not end the search, so a blank under the
    // column's own id does not hide a value stored under another key.
    if (!own || !own->truthy()) own = lookup(keys.own[1]);
    if (own && own->truthy()) {
        text = shown_value(*own);
    } else {
        for (const QString& key : keys.fallbacks) {
            const Json* value = lookup(key);
            if (value && value->truthy()) {
                text = shown_value(*value);
                break;
            }
        }
    }
    // Amounts are stored with or without the sign: "120.00" becomes "$120.00", and "$120.00" stays
    // as it is. An empty cell gets no sign.
    if (keys.money && !text.isEmpty() && !text.startsWith(QLatin1Char('$'))) text.prepend(QLatin1Char('$'));
    // The service lines are read only when no single value was found. This comes after the sign is
    // added because line_values formats its charges itself.
    if (text.isEmpty() && keys.lines) text = line_values(values, *keys.lines);
    return text;
}

QString claim_cell_text(const Json& claim, const QString& column_id) {
    const JsonObject& values = claim_values(claim);
    return cell_text(keys_for(column_id), values, [&](const QString& key) { return values.find(key); });
}

QStringList claim_row_texts(const Json& claim) {
    const JsonObject& values = claim_values(claim);
    // One pass over the values serves the lookups of all columns. The index holds pointers into
    // the claim's values, so it must not outlive this call.
    QHash<QString, const Json*> index;
    index.reserve(values.size());
    // When a key occurs twice, the first occurrence is used.
    for (const auto& member : values)
        if (!index.contains(member.first)) index.insert(member.first, &member.second);
    auto lookup = [&](const QString& key) { return index.value(key, nullptr); };
    QStringList texts;
    texts.reserve(int(all_column_keys().size()));
    for (const ColumnKeys& keys : all_column_keys()) texts << cell_text(keys, values, lookup);
    return texts;
}

ClaimMoneyCells claim_money_cells(const posting_rules::ClaimBalance* balance) {
    // Null stands for a balance that is not known. It shows as dashes, which keeps it apart from a
    // balance of zero.
    if (!balance) {
        const QString unknown = QStringLiteral("—");
        return {unknown, unknown, unknown, unknown};
    }
    return {balance->billed.format(), balance->paid.format(), balance->open().format(), posting_rules::claim_status(*balance)};
}

// A template shows no amounts, and its status cell says what it is.
ClaimMoneyCells template_money_cells() { return {QString(), QString(), QString(), QStringLiteral("Template")}; }

// Numbers the claims by creation while the result keeps the order of the input. If the claims
// given were created in March, February and January and the second does not count as a claim, the
// result is 2, 0, 1.
std::vector<int> claim_numbers(const std::vector<Json>& claims) {
    std::vector<size_t> real;
    for (size_t i = 0; i < claims.size(); ++i)
        if (ClaimView(claims[i]).counts_as_claim()) real.push_back(i);
    // The sort moves positions and not claims, so the numbers can be written back to where each
    // claim stands. Claims created at the same time keep their given order.
    std::stable_sort(real.begin(), real.end(), [&](size_t a, size_t b) {
        return ClaimView(claims[a]).created_at() < ClaimView(claims[b]).created_at();
    });
    // Zero stays for entries that do not count as claims, such as those filtered out above.
    std::vector<int> numbers(claims.size(), 0);
    for (size_t n = 0; n < real.size(); ++n) numbers[real[n]] = int(n) + 1;
    return numbers;
}

std::optional<double> cell_sort_number(const QString& text) { return parse_money(text); }

// Two amounts compare by value, so "$9.00" comes before "$10.00", which plain text order would
// reverse. If either side is not a number, both compare as text.
bool cell_sorts_before(const QString& left_text, const QString& right_text) {
    std::optional<double> left = cell_sort_number(left_text);
    std::optional<double> right = cell_sort_number(right_text);
    if (left && right) return *left < *right;
    return left_text < right_text;
}

QString claim_modified_text(const Json& claim) {
    return ClaimView(claim).last_changed();
}

std::vector<Json> order_claims_for_table(std::vector<Json> claims) {
    std::stable_sort(claims.begin(), claims.end(), [](const Json& a, const Json& b) {
        bool a_template = ClaimView(a).is_template(), b_template = ClaimView(b).is_template();
        // When just one of the two is a template, that one goes first.
        if (a_template != b_template) return a_template;
        // Within each group the claim changed longest ago comes first. The times compare as text,
        // which gives time order only while they are written in one sortable format.
        return claim_modified_text(a) < claim_modified_text(b);
    });
    return claims;
}

std::vector<Json> sort_patients(std::vector<Json> patients, PatientOrder order) {
    std::vector<std::pair<QString, Json>> keyed;
    keyed.reserve(patients.size());
    // The sort key is made once for each patient instead of in each comparison. It is the cleaned
    // name in lower case, so a page prefix or a capital does not affect the order. The patient is
    // moved only after its name has been read.
    for (Json& p : patients) keyed.emplace_back(clean_display_name(p[record_keys::NAME].display_text()).toLower(), std::move(p));
    std::stable_sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        // The reverse order swaps the operands instead of negating the result. Equal names then
        // still compare as equal, as the sort requires, and keep their given order.
        return order == PatientOrder::AtoZ ? a.first < b.first : b.first < a.first;
    });
    std::vector<Json> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed) sorted.push_back(std::move(k.second));
    return sorted;
}

QString claim_count_text(int count) {
    // The two leading blanks set the count off from a text it is appended to: 1 gives "  (1
    // claim)", while 0 and 3 take the plural.
    return QStringLiteral("  (%1 claim%2)").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

AccordionRange accordion_range(int patient_count, int open_index) {
    AccordionRange range;
    // An index outside the list, such as -1, leaves the range at its defaults.
    if (open_index < 0 || open_index >= patient_count) return range;
    range.open = open_index;
    // The range starts two patients before the open one, but not before the list does: open index
    // 5 starts at 3, open index 1 at 0.
    range.first = std::max(0, open_index - 2);
    return range;
}

JsonArray extract_patient_fields(const QString& pdf_path) {
    auto catalogue = [] {
        JsonArray fields;
        for (const FieldDefinition& f : CMS1500_FIELDS()) fields.push_back(f.to_json());
        return fields;
    };
    // Without a usable PDF the built-in field catalogue is returned, so a new patient still gets
    // fields.
    if (pdf_path.isEmpty() || !QFileInfo::exists(pdf_path)) return catalogue();
    PdfDocument doc;
    if (!doc.open(pdf_path)) {
        console_line(QStringLiteral("Error opening PDF: %1").arg(doc.error()));
        return catalogue();
    }
    // From here on the widgets of the PDF decide: a PDF that opens but has no widgets gives an
    // empty list, not the catalogue.
    JsonArray fields;
    for (const PdfWidget& w : doc.widgets()) {
        JsonObject f;
        f.set(QStringLiteral("id"), field_id_from_name(w.full_name));
        f.set(QStringLiteral("name"), display_label_from_name(w.full_name));
        f.set(QStringLiteral("raw_name"), w.full_name);
        f.set(QStringLiteral("type"), w.is_checkbox ? QStringLiteral("checkbox") : QStringLiteral("text_field"));
        // Positions and sizes become whole numbers with halves going to the even neighbour: 10.5
        // gives 10 and 11.5 gives 12.
        f.set(QStringLiteral("x"), round_half_even(w.rect.x()));
        f.set(QStringLiteral("y"), round_half_even(w.rect.y()));
        f.set(QStringLiteral("width"), round_half_even(w.rect.width()));
        f.set(QStringLiteral("height"), round_half_even(w.rect.height()));
        f.set(QStringLiteral("page"), w.page);
        fields.push_back(Json(f));
    }
    console_line(QStringLiteral("Extracted %1 fields from PDF").arg(fields.size()));
    return fields;
}

Json new_patient_object(const QString& name, const JsonArray& fields) {
    JsonObject patient;
    // The name is trimmed but not checked, so a blank one is stored as an empty name.
    patient.set(record_keys::NAME, name.trimmed());
    patient.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
    patient.set(QStringLiteral("fields"), Json(fields));
    patient.set(QStringLiteral("pageCount"), 2);
    return Json(patient);
}

bool claim_matches_patient_search(const Json& claim, const QString& search) {
    const QString wanted = search.trimmed();
    // A blank search matches each claim, even one that has no values to search.
    if (wanted.isEmpty()) return true;
    for (const QString& value : patient_search_values(claim))
        if (value.contains(wanted, Qt::CaseInsensitive)) return true;
    return false;
}

namespace {

// The patients whose name matches or whose id is among `by_claim`, in their order.
std::vector<Json> patients_matching(const std::vector<Json>& patients, const QSet<QString>& by_claim,
                                    const QString& wanted) {
    std::vector<Json> matching;
    for (const Json& patient : patients) {
        const QString name = patient[record_keys::NAME].display_text();
        // The stored and the cleaned name are both searched, because the user sees the cleaned
        // one: "St4" finds a patient stored as "St.4".
        if (name.contains(wanted, Qt::CaseInsensitive) || clean_display_name(name).contains(wanted, Qt::CaseInsensitive) ||
            by_claim.contains(PatientView(patient).id()))
            matching.push_back(patient);
    }
    return matching;
}

}  // namespace

std::vector<Json> filter_patients(const std::vector<Json>& patients, const std::vector<Json>& claims,
                                  const QString& search) {
    const QString wanted = search.trimmed();
    if (wanted.isEmpty()) return patients;
    QSet<QString> by_claim;
    // A match in a claim is noted under the id of the patient who owns it, so that patient is
    // found even when the name does not match.
    for (const Json& claim : claims)
        if (claim_matches_patient_search(claim, wanted)) by_claim.insert(Database::owner_id(claim));
    return patients_matching(patients, by_claim, wanted);
}

// Searches the prepared values in `index`, so the claims need not be read for their texts again.
// index.claims[i] must belong to claims[i], and the positions in claims_to_look_at must be valid
// in both lists.
PatientSearchResult filter_patients(const std::vector<Json>& patients, const JsonArray& claims, const ClaimIndex& index,
                                    const QString& search, const std::vector<size_t>* claims_to_look_at) {
    PatientSearchResult result;
    const QString wanted = search.trimmed();
    QSet<QString> by_claim;
    auto look_at = [&](size_t i) {
        for (const QString& value : index.claims[i].search_values) {
            if (!value.contains(wanted, Qt::CaseInsensitive)) continue;
            by_claim.insert(Database::owner_id(claims[i]));
            result.matching_claims.push_back(i);
            // One matching value is enough; leaving here keeps a claim from being listed twice.
            return;
        }
    };
    // A given list limits the search to those claims, and a null pointer means all of them.
    // Patients whose claims are left out can still be found by name.
    if (claims_to_look_at) {
        for (size_t i : *claims_to_look_at) look_at(i);
    } else {
        for (size_t i = 0; i < claims.size(); ++i) look_at(i);
    }
    // A blank search returns the patients unfiltered. The loop above has still run, and since an
    // empty text is contained in any value, matching_claims then holds each claim looked at that
    // has a search value.
    result.patients = wanted.isEmpty() ? patients : patients_matching(patients, by_claim, wanted);
    return result;
}
