/*
 * Derives a form field's widget, Tab position and input rules from fragments of its id.
 * form_widget_layouts drops the fields that is_skipped_field names, lays out the rest with
 * field_widget_layout, and appends the fixed header and service date widgets. Typed dates go
 * through read_typed_date, which rewrites them with calendar_date_text in the spacing of their
 * box. The shared state is constant tables built on first use, and today's date is passed in, so
 * results depend on the arguments alone.
 */
#include "form/form_layout.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

#include "form/tab_order_patterns.inc"

// The match is case-sensitive and the fragments are lower case, so callers pass an id that is
// already lower-cased.
bool contains(const QString& text, const char* fragment) {
    return text.contains(QLatin1String(fragment));
}

bool contains_any(const QString& text, std::initializer_list<const char*> fragments) {
    for (const char* f : fragments)
        if (contains(text, f)) return true;
    return false;
}

// Whole scene units of a length in points, cut (not rounded) like the widget sizes.
int scene_length(int points) {
    // A length of 13 points is 32.5 units and becomes 32.
    return int(points * SCENE_UNITS_PER_POINT);
}

bool is_service_to_date_of_first_lines(const QString& id) {
    return contains(id, "_24a_") && contains(id, "_to_") && contains_any(id, {"_24a_1_", "_24a_2_"});
}

// The first matching test wins. The type is tested before the id, so a checkbox stays one whatever
// its id says, and "cent" matches anywhere in an id, even inside a longer word, which matters when
// new ids are added.
FieldWidgetKind kind_of(const QString& id, const QString& type) {
    if (type == QLatin1String("checkbox")) return FieldWidgetKind::Checkbox;
    if (contains_any(id, {"dollar", "_charges_d"})) return FieldWidgetKind::MoneyDollars;
    if (contains_any(id, {"cent", "_charges_c"})) return FieldWidgetKind::MoneyCents;
    if (is_service_to_date_of_first_lines(id)) return FieldWidgetKind::ServiceDate;
    return FieldWidgetKind::Plain;
}

FieldTextAlignment plain_alignment(const QString& id) {
    // Columns a, f and j are left out, so their plain fields keep the default alignment unless
    // another test below applies.
    static const QRegularExpression box24_centred(QStringLiteral("_24[bcdeghi]_"));
    bool phone_area = contains_any(id, {"_5_", "_7_", "_33_"}) && contains(id, "phone") && contains(id, "area");
    bool qualifier = contains(id, "_qualifier") || contains(id, "_21_icd_ind");
    if (phone_area || contains(id, "_10_place") || box24_centred.match(id).hasMatch() || qualifier)
        return FieldTextAlignment::Centre;
    return FieldTextAlignment::Default;
}

bool plain_field_opens_calendar(const QString& id) {
    if (contains(id, "_3_") && contains(id, "birth")) return true;
    // The box number alone is not enough: "date" must also appear, so other inputs of the same box
    // do not open the calendar.
    return contains_any(id, {"_11a_", "_12_", "_14_", "_15_", "_16_", "_18_", "_31_"}) && contains(id, "date");
}

// Takes scene units directly, so unlike field_widget_layout nothing is scaled or cut here.
FieldWidgetLayout fixed_layout(const QString& id, FieldWidgetKind kind, double x, double y, double w, double h) {
    FieldWidgetLayout layout;
    layout.id = id;
    layout.kind = kind;
    layout.scene_rect = QRectF(x, y, w, h);
    layout.opens_calendar = kind == FieldWidgetKind::ServiceDate;
    return layout;
}

}  // namespace

bool is_skipped_field(const QString& field_id) {
    if (is_older_form_field(field_id)) return true;  // kept in the claim, no input on the 02/12 form
    QString id = field_id.toLower();
    if (contains_any(id, {"carrier", "mailing_address"})) return true;
    if (contains(id, "_24a_") && contains(id, "_from_")) return true;
    return contains(id, "_24a_") && contains(id, "_to_") && !contains_any(id, {"_24a_1_", "_24a_2_"});
}

FieldWidgetLayout field_widget_layout(const FieldDefinition& field) {
    // The lower-cased copy serves matching only; the layout keeps the id as spelled in the field,
    // so it still equals the field's own id.
    const QString id = field.id.toLower();
    FieldWidgetLayout layout;
    layout.id = field.id;
    layout.kind = kind_of(id, field.type.isEmpty() ? QStringLiteral("text_field") : field.type);
    // The corner keeps its fraction while width and height are cut to whole units.
    double x = field.x * SCENE_UNITS_PER_POINT;
    double y = field.y * SCENE_UNITS_PER_POINT;
    int width = scene_length(field.width);
    int height = scene_length(field.height);

    switch (layout.kind) {
    case FieldWidgetKind::Checkbox:
        // The font takes 70 percent of the box height, but at least 8 pixels: a height of 25 units
        // gives 17, a height of 10 gives 8.
        layout.checkbox_font_px = std::max(8, int(0.7 * height));
        break;
    case FieldWidgetKind::MoneyDollars:
        layout.alignment = FieldTextAlignment::RightCentre;
        break;
    case FieldWidgetKind::MoneyCents:
        layout.alignment = FieldTextAlignment::LeftCentre;
        break;
    case FieldWidgetKind::ServiceDate:
        // Widening by 20 and moving left by 10 adds the same amount on each side, so the centre
        // stays in place.
        width += 20;
        x -= 10;
        layout.opens_calendar = true;
        break;
    case FieldWidgetKind::Plain:
        // The left edge stays, so these date boxes grow to the right only.
        if (contains(id, "_18_") && contains(id, "date")) width += 25;
        else if (contains(id, "_16_") && contains(id, "date")) width += 15;
        if (contains(id, "_24d_") && contains(id, "cpt_hcpcs")) layout.completer = QStringLiteral("CPT");
        else if (is_diagnosis_field(id))
            layout.completer = QStringLiteral("ICD10");
        layout.alignment = plain_alignment(id);
        layout.opens_calendar = plain_field_opens_calendar(id);
        if (contains(id, "_3_") && contains(id, "birth")) y += 2;
        break;
    }
    layout.scene_rect = QRectF(x, y, width, height);
    return layout;
}

FieldDefinition field_record_for_layout(const Json& record) {
    FieldDefinition field = FieldDefinition::from_json(record);
    // Presence of the key is tested, not its value, so an explicit width or height of 0 is not
    // replaced by the default.
    if (!record.contains(QStringLiteral("width"))) field.width = 100;
    if (!record.contains(QStringLiteral("height"))) field.height = 20;
    return field;
}

const std::vector<FieldWidgetLayout>& carrier_header_layouts() {
    static const std::vector<FieldWidgetLayout> headers = [] {
        // Each id pairs with the top at the same index, and the loop below runs to 4; a further
        // header needs all three changed. Tops lie 35 units apart for boxes 30 high, which leaves
        // a gap of 5.
        static const char* const ids[] = {"page1_0_header_carrier_name", "page1_0_header_carrier_address",
                                          "page1_0_header_carrier_city_state_zip", "page1_0_header_carrier_id"};
        static const int tops[] = {40, 75, 110, 145};
        std::vector<FieldWidgetLayout> list;
        for (int i = 0; i < 4; ++i)
            list.push_back(fixed_layout(QString::fromLatin1(ids[i]), FieldWidgetKind::Plain, 935, tops[i], 525, 30));
        return list;
    }();
    return headers;
}

const std::vector<FieldWidgetLayout>& service_date_layouts() {
    static const std::vector<FieldWidgetLayout> dates = [] {
        struct Slot { bool from; int line; };
        static const Slot order[] = {{true, 3}, {true, 4}, {false, 3}, {false, 4}, {false, 5},
                                     {false, 6}, {true, 2}, {true, 5}, {true, 1}, {true, 6}};
        static const int line_tops[] = {1345, 1405, 1465, 1525, 1585, 1645};
        std::vector<FieldWidgetLayout> list;
        for (const Slot& s : order) {
            QString id = QStringLiteral("page1_0_24a_%1_dates_of_service_%2_mm_dd_yy")
                             .arg(s.line)
                             .arg(s.from ? QStringLiteral("from") : QStringLiteral("to"));
            list.push_back(fixed_layout(id, FieldWidgetKind::ServiceDate, s.from ? 37 : 194, line_tops[s.line - 1], 170, 29));
        }
        return list;
    }();
    return dates;
}

std::vector<FieldWidgetLayout> form_widget_layouts(const std::vector<FieldDefinition>& fields) {
    std::vector<FieldWidgetLayout> list;
    // The 14 extra places are the four header fields and the ten service dates.
    list.reserve(fields.size() + 14);
    for (const FieldDefinition& field : fields)
        if (!is_skipped_field(field.id)) list.push_back(field_widget_layout(field));
    // The fixed widgets are added after the filter, which must not see them: is_skipped_field
    // would reject the ids of the service dates.
    list.insert(list.end(), carrier_header_layouts().begin(), carrier_header_layouts().end());
    list.insert(list.end(), service_date_layouts().begin(), service_date_layouts().end());
    return list;
}

const std::vector<QString>& tab_order_patterns() {
    static const std::vector<QString> patterns = [] {
        std::vector<QString> list;
        for (const char* f : TAB_FRAGMENTS_BEFORE_BOX_24) list.push_back(QString::fromLatin1(f));
        // An entry's index is its Tab rank, so expanding all fragments for one line before the
        // next makes Tab run along a service line before it moves down.
        for (int line = 1; line <= 6; ++line)
            for (const char* f : TAB_FRAGMENTS_SERVICE_LINE)
                list.push_back(QString::fromLatin1(f).replace(QLatin1String("{n}"), QString::number(line)));
        for (const char* f : TAB_FRAGMENTS_AFTER_BOX_24) list.push_back(QString::fromLatin1(f));
        return list;
    }();
    return patterns;
}

int tab_order_position(const QString& field_id) {
    const QString id = field_id.toLower();
    const std::vector<QString>& patterns = tab_order_patterns();
    int best = 9999;
    int best_length = -1;
    for (int i = 0; i < int(patterns.size()); ++i) {
        const QString& fragment = patterns[size_t(i)];
        // Length decides before rank: an id holding a 5-character and a 12-character fragment
        // takes the rank of the longer one, even if the shorter comes first. The strict comparison
        // keeps the earlier fragment on a tie.
        if (fragment.size() > best_length && id.contains(fragment)) {
            best = i;
            best_length = fragment.size();
        }
    }
    return best;
}

std::vector<int> tab_order(const std::vector<QString>& field_ids) {
    std::vector<std::pair<int, int>> keyed;  // (position, index)
    keyed.reserve(field_ids.size());
    for (int i = 0; i < int(field_ids.size()); ++i) keyed.emplace_back(tab_order_position(field_ids[size_t(i)]), i);
    // Fields of equal rank, including those without a fragment, are ordered by id. Ids "b", "a",
    // "c" with ranks 9999, 3, 9999 give the indexes 1, 0, 2.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return field_ids[size_t(a.second)] < field_ids[size_t(b.second)];
    });
    std::vector<int> order;
    order.reserve(keyed.size());
    for (const auto& k : keyed) order.push_back(k.second);
    return order;
}

bool is_diagnosis_field(const QString& field_id) {
    const QString id = field_id.toLower();
    // The partner test adds the earlier layout's "a" cells, such as "_21_1a_"; it does not
    // recognise the "b" cells.
    return contains_any(id, {"_21_diagnosis_", "_21_dx_"}) || !diagnosis_partner_field(id).isEmpty();
}

QString default_field_value(const QString& field_id) {
    // Box 21's indicator: "0" for ICD-10-CM, the code set of every claim since October 2015.
    return contains(field_id.toLower(), "_21_icd_ind") ? QStringLiteral("0") : QString();
}

int date_year_digits(const QString& field_id) {
    const QString id = field_id.toLower();
    // The condition covers both tests before the choice is made, so box 9B's birth date also gets
    // four digits without "ccyy" in its id.
    return contains(id, "ccyy") || is_birth_date_field(id) ? 4 : 2;
}

DateSpacing calendar_date_spacing(const QString& field_id) {
    struct Rule { std::initializer_list<const char*> all_of; DateSpacing spacing; };
    // Every fragment of a rule must occur in the id, and the first rule that applies wins, so a
    // narrower rule has to stand before a broader one.
    static const Rule rules[] = {
        {{"_3_", "birth"}, {2, 6, 7}},
        {{"_9b_", "date"}, {2, 5, 7}},
        {{"_11a_", "date"}, {2, 5, 8}},
        {{"_14_"}, {0, 6, 7}},
        {{"_15_"}, {0, 6, 7}},
        {{"_16_"}, {1, 5, 8}},
        {{"_18_"}, {1, 5, 8}},
        {{"_12_", "date"}, {0, 1, 1}},  // the signature dates have no dividers: "03 24 26"
        {{"_31_", "date"}, {0, 1, 1}},
    };
    const QString id = field_id.toLower();
    for (const Rule& rule : rules) {
        bool applies = std::all_of(rule.all_of.begin(), rule.all_of.end(), [&](const char* f) { return contains(id, f); });
        if (applies) return rule.spacing;
    }
    return {3, 5, 5};  // box 24A and every other date
}

QString calendar_date_text(const QString& field_id, const QDate& date) {
    DateSpacing s = calendar_date_spacing(field_id);
    auto two_digits = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // For box 3 the spacing 2, 6, 7 and a four-digit year make 23 characters. read_typed_date
    // treats each run of blanks as one separator, so it can split this text again.
    return QString(s.before_month, QLatin1Char(' ')) + two_digits(date.month()) +
           QString(s.month_day, QLatin1Char(' ')) + two_digits(date.day()) +
           QString(s.day_year, QLatin1Char(' ')) +
           (date_year_digits(field_id) == 4 ? QString::number(date.year()) : two_digits(date.year() % 100));
}

std::optional<QDate> calendar_preselection(const QString& field_text) {
    QString digits = field_text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char('/')).remove(QLatin1Char('-'));
    // Parts must be zero-padded and the year full: "03/24/2026" leaves eight digits, while
    // "3/4/2026" leaves six and preselects nothing. Characters after the eighth are ignored.
    if (digits.size() < 8) return std::nullopt;
    bool month_ok = false, day_ok = false, year_ok = false;
    int month = digits.mid(0, 2).toInt(&month_ok);
    int day = digits.mid(2, 2).toInt(&day_ok);
    int year = digits.mid(4, 4).toInt(&year_ok);
    if (!month_ok || !day_ok || !year_ok) return std::nullopt;
    QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return date;
}

// --- typed input ---

QString exclusive_checkbox_group(const QString& field_id) {
    struct Group { const char* name; std::initializer_list<const char*> members; };
    static const Group groups[] = {
        {"1", {"_1_medicare", "_1_medicaid", "_1_tricare", "_1_champva", "_1_group_health", "_1_feca", "_1_other"}},
        {"3_sex", {"_3_patients_sex_m", "_3_patients_sex_f"}},
        {"6", {"_6_patient_relationship_to_insured_"}},
        {"10a", {"_10a_employment_yes", "_10a_employment_no"}},
        {"10b", {"_10b_auto_accident_yes", "_10b_auto_accident_no"}},
        {"10c", {"_10c_other_accident_yes", "_10c_other_accident_no"}},
        {"11a_sex", {"_11a_insureds_sex_m", "_11a_insureds_sex_f"}},
        {"11d", {"_11d_is_there_another_health_benefit_plan_yes", "_11d_is_there_another_health_benefit_plan_no"}},
        {"20", {"_20_outside_lab_yes", "_20_outside_lab_no"}},
        {"25", {"_25_ssn_checkbox", "_25_ein_checkbox"}},
        {"27", {"_27_accept_assignment_for_govt_claims_see_back_yes", "_27_accept_assignment_for_govt_claims_see_back_no"}},
    };
    const QString id = field_id.toLower();
    // An empty result means the box excludes no other, so two ids that both give an empty name
    // must not be treated as one group.
    for (const Group& group : groups)
        if (contains_any(id, group.members)) return QString::fromLatin1(group.name);
    return QString();
}

// This test decides three things: the four-digit year, the century given to a two-digit year, and
// where the calendar opens when no full date was typed.
bool is_birth_date_field(const QString& field_id) {
    const QString id = field_id.toLower();
    if (contains(id, "_3_") && contains(id, "birth")) return true;
    return contains_any(id, {"_9b_", "_11a_"}) && contains(id, "date");
}

TypedDate read_typed_date(const QString& field_id, const QString& text, const QDate& today) {
    TypedDate result;
    result.text = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return result;
    // From here every early return reports Invalid with the text as typed; only a date that passes
    // all checks changes both.
    result.state = TypedDate::State::Invalid;
    static const QRegularExpression allowed(QStringLiteral("^[0-9 /.\\-]+$"));
    // This comes before the split, which would take letters for separators and read "3a4b26" as
    // 3/4/26.
    if (!allowed.match(trimmed).hasMatch()) return result;
    const QStringList parts = trimmed.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    QString month, day, year;
    if (parts.size() == 3) {
        month = parts[0];
        day = parts[1];
        year = parts[2];
        // The order is month, day, year; "2026-03-24" fails here because its first part has four
        // digits.
        if (month.size() > 2 || day.size() > 2 || (year.size() != 2 && year.size() != 4)) return result;
    } else if (parts.size() == 1 && (parts[0].size() == 6 || parts[0].size() == 8)) {
        // Without separators the positions decide: "032426" gives 03, 24 and 26, and eight digits
        // leave a four-digit year.
        month = parts[0].mid(0, 2);
        day = parts[0].mid(2, 2);
        year = parts[0].mid(4);
    } else {
        return result;
    }
    int full_year = year.toInt();
    if (year.size() == 2) {
        // With today in 2026, a birth year "85" becomes 2085, lies past 2026 and drops to 1985.
        // For other dates the limit is 2046, so "46" stays 2046 and "47" becomes 1947. Only years
        // are compared, and four-digit years are left alone.
        const int this_century = today.year() / 100 * 100;
        full_year += this_century;
        int latest = is_birth_date_field(field_id) ? today.year() : today.year() + 20;
        if (full_year > latest) full_year -= 100;
    }
    QDate date(full_year, month.toInt(), day.toInt());
    // Impossible days such as 02/30 are caught here, since the checks above look only at
    // characters and lengths.
    if (!date.isValid()) return result;
    result.state = TypedDate::State::Valid;
    result.date = date;
    result.text = calendar_date_text(field_id, date);
    return result;
}

QDate calendar_start_date(const QString& field_id, const QString& text, const QDate& today) {
    TypedDate typed = read_typed_date(field_id, text, today);
    if (typed.state == TypedDate::State::Valid) return typed.date;
    if (!is_birth_date_field(field_id)) return today;
    // A lone "1985" is no full date for read_typed_date, so it gets here and opens the calendar on
    // 1 January 1985. Years outside 1900 to 2099 do not match.
    static const QRegularExpression lone_year(QStringLiteral("^\\s*((?:19|20)\\d\\d)\\s*$"));
    QRegularExpressionMatch year = lone_year.match(text);
    if (year.hasMatch()) return QDate(year.captured(1).toInt(), 1, 1);
    return today.addYears(-40);
}

QString money_input_pattern(FieldWidgetKind kind) {
    // Zero digits are allowed so that a cell can be emptied; signs, points and commas do not
    // match.
    if (kind == FieldWidgetKind::MoneyDollars) return QStringLiteral("[0-9]{0,7}");
    if (kind == FieldWidgetKind::MoneyCents) return QStringLiteral("[0-9]{0,2}");
    return QString();
}

QString money_partner_field(const QString& field_id) {
    QString partner = field_id;
    // The counts 8 and 6 are the lengths of "_dollars" and "_cents". Only the ending is exchanged,
    // so applying the function twice gives the first id back.
    if (partner.endsWith(QLatin1String("_dollars"))) partner.replace(partner.size() - 8, 8, QStringLiteral("_cents"));
    else if (partner.endsWith(QLatin1String("_cents"))) partner.replace(partner.size() - 6, 6, QStringLiteral("_dollars"));
    return partner;
}

QString normalised_cents(const QString& text) {
    static const QRegularExpression one_digit(QStringLiteral("^[0-9]$"));
    // A lone "5" means five cents, not fifty; an empty cell stays empty.
    return one_digit.match(text).hasMatch() ? QStringLiteral("0") + text : text;
}

QString diagnosis_partner_field(const QString& field_id) {
    static const QRegularExpression left_cell(QStringLiteral("_21_([1-4])a_"));
    QRegularExpressionMatch match = left_cell.match(field_id.toLower());
    if (!match.hasMatch()) return QString();
    QString partner = field_id;
    // The match was made on the lower-cased copy but its position is applied to the original id,
    // which keeps the rest of the spelling. For row 1, "_21_1a_" becomes "_21_1b_", and a closing
    // "_by_line_1a" becomes "_by_line_1b" below.
    partner.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("_21_%1b_").arg(match.captured(1)));
    // The row's own last word names its line ("..._by_line_1a"), except row 4 whose both cells end in "4b".
    static const QRegularExpression line_end(QStringLiteral("_by_line_([1-4])a$"));
    QRegularExpressionMatch end = line_end.match(partner);
    if (end.hasMatch()) partner.replace(end.capturedStart(), end.capturedLength(), QStringLiteral("_by_line_%1b").arg(end.captured(1)));
    return partner;
}

std::pair<QString, QString> split_diagnosis_code(const QString& code) {
    const QString trimmed = code.trimmed();
    int dot = trimmed.indexOf(QLatin1Char('.'));
    // A code without a dot leaves the second cell empty. Otherwise the first dot splits and is
    // itself dropped, so "E11." also gives an empty second part.
    if (dot < 0) return {trimmed, QString()};
    return {trimmed.left(dot), trimmed.mid(dot + 1)};
}
