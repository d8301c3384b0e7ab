// The assistant's answers over the stored claims and postings, and the PDF
// reports they write. Every claim value is read through the claim-key binding,
// so claims saved from the form and claims imported under the logical keys
// both give their real providers, payers, codes and charges.
#include "assistant/agent.h"
#include "billing/stored_records.h"

#include "assistant/agent_text.h"
#include "assistant/answer_texts.inc"
#include "assistant/practice_answers.h"
#include "assistant/practice_figures.h"
#include "assistant/report_names.h"
#include "billing/claim_index.h"
#include "billing/claim_keys.h"
#include "billing/posting_rules.h"
#include "store/database.h"
#include "reports/report_generator.h"
#include "platform/settings.h"
#include "util/values.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

using namespace agent_text;

QString error_text(const std::exception& error) { return QString::fromUtf8(error.what()); }

// Gives a reference, not a copy. The collectors hold it while they read line after line, so the
// claim must stay alive and unchanged for that long.
const JsonObject& data_of(const Json& claim) { return ClaimView(claim).data().object(); }

QString bound(const JsonObject& data, const QString& key) { return claim_keys::value(data, key); }

QString line_key(const char* pattern, int line) { return QString::fromLatin1(pattern).arg(line); }

using practice::person_name;

// The trimmed text is returned, not just tested, so names that differ only in outer spaces fall
// into one group. A value of blanks counts as missing and gives the fallback.
QString or_fallback(const QString& value, const char* fallback) {
    QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(fallback) : trimmed;
}

// Each claim's status word by claim id ("Open", "Sent", "Accepted", "Rejected: ...",
// "Denied", "Credit", "Paid"), from the store's balances; empty when they cannot be read.
QHash<QString, QString> claim_statuses(Database& database) {
    QHash<QString, QString> statuses;
    try {
        const QHash<QString, posting_rules::ClaimBalance> balances = database.claim_balances();
        for (auto it = balances.constBegin(); it != balances.constEnd(); ++it)
            statuses.insert(it.key(), posting_rules::claim_status(it.value()));
    } catch (const std::exception&) {
        // The list still answers; without balances it shows no status.
    }
    return statuses;
}

// One list line per claim: "{i}. **{name}** - {date} - {status}", ten at most, then the rest counted.
QStringList claim_list_lines(const std::vector<Json>& claims, const QHash<QString, QString>& statuses) {
    QStringList lines;
    for (size_t i = 0; i < claims.size() && i < 10; ++i) {
        // This is the name stored on the claim record itself, not the Box 2 fields.
        QString name = claims[i][record_keys::NAME].display_text();
        if (name.isEmpty()) name = QStringLiteral("Unnamed");
        // A claim id without an entry gives an empty string, which drops the " - status" ending
        // below. The list therefore reads the same whether one balance is missing or none could be
        // read.
        const QString status = statuses.value(ClaimView(claims[i]).id());
        // The number goes in first and the three texts in one arg call. That call replaces its
        // places in a single pass, so a patient name that happens to contain "%3" is not itself
        // filled in. Chained calls would do that.
        lines << QStringLiteral("%1. **%2** - %3%4")
                     .arg(i + 1)
                     .arg(shown(name.left(35)), shown(ClaimView(claims[i]).created_at().left(10)),
                          status.isEmpty() ? QString() : QStringLiteral(" - ") + shown(status));
    }
    // With 12 claims the loop shows ten and this adds a blank line and "... and 2 more."; with
    // exactly ten nothing is added.
    if (claims.size() > 10) lines << QString() << QStringLiteral("... and %1 more.").arg(claims.size() - 10);
    return lines;
}

// ---------------------------------------------------------------- groups

struct Group {
    QString label;
    QString order_key;  // time groups: sortable date text
    // What one count means depends on the collector: a claim in by_payer, a service line in
    // by_cpt, a filled code cell in by_diagnosis, a posting in postings_by.
    qint64 count = 0;
    // Holds charges for the claim reports and posting amounts for the postings reports, so both
    // can share sort_groups and as_rows.
    Money charges;
    // by_units alone adds to this; in the other groupings it stays zero.
    qint64 units = 0;
};

// Groups in the order they were first met.
class Groups {
public:
    // Finds the group for a label or appends an empty one. The reference points into the vector,
    // and a later call that adds a group may move the storage, so finish with one group before
    // asking for the next. The order key is stored when the label is first met and ignored after
    // that.
    Group& at(const QString& label, const QString& order_key = QString()) {
        auto found = index_.constFind(label);
        if (found != index_.constEnd()) return groups_[size_t(*found)];
        // The size is taken before the push, so it is the position the new group is about to get:
        // 0 for the first label, 1 for the second.
        index_.insert(label, int(groups_.size()));
        groups_.push_back(Group{label, order_key, 0, Money(), 0});
        return groups_.back();
    }
    // Sorting or erasing through this reference would leave index_ pointing at the wrong groups.
    // grouped_answer and postings_by copy the vector and sort the copy.
    std::vector<Group>& list() { return groups_; }

private:
    // Label to position in groups_. The vector keeps the order of first meeting, which the hash
    // alone would lose and which decides ties when sorting.
    QHash<QString, int> index_;
    std::vector<Group> groups_;
};

// LatestFirst compares order_key text; the other kinds compare a number from sort_value.
enum class SortBy { Charges, Count, Units, Average, LatestFirst };

// Turns a group into one number, so a single comparison serves four sort kinds. Money is compared
// in cents. The LatestFirst case only completes the switch, since sort_groups handles that kind
// before it gets here.
double sort_value(const Group& g, SortBy by) {
    switch (by) {
    case SortBy::Charges: return double(g.charges.cents());
    case SortBy::Count: return double(g.count);
    case SortBy::Units: return double(g.units);
    case SortBy::Average: return double(Money::average(g.charges, g.count).cents());
    case SortBy::LatestFirst: return 0.0;
    }
    return 0.0;
}

// Sorts largest or latest first. The sort is stable, so groups with equal values keep the order in
// which their labels were first met, and the same claims in the same order give the same report.
void sort_groups(std::vector<Group>& groups, SortBy by) {
    if (by == SortBy::LatestFirst) {
        // The keys put the year first with month and day padded to two digits, so plain text order
        // is date order. The labels would not do: by name, "April 2024" comes before "March 2024",
        // and "12/31" of one year sorts after "01/01" of the next.
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.order_key > b.order_key; });
        return;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [by](const Group& a, const Group& b) { return sort_value(a, by) > sort_value(b, by); });
}

// ---------------------------------------------------------------- what each grouped report counts

using Collect = void (*)(const Json& claim, Groups& groups);

// Text that cannot be read as money counts as zero, so one bad field does not stop a whole report.
Money charge_of(const QString& value) { return Money::parse(value).value_or(Money()); }

Money line_charge(const JsonObject& data, int line) { return charge_of(bound(data, line_key("box24f_%1_charges", line))); }

// Box 28 is used whenever it holds any text. The six service lines are added up only when it is
// empty: lines of 100.00 and 50.00 with no Box 28 give 150.00. Missing lines add zero.
Money total_charges_of(const JsonObject& data) {
    QString total = bound(data, QStringLiteral("box28_total_charge"));
    if (!total.isEmpty()) return charge_of(total);
    Money sum;
    for (int line = 1; line <= 6; ++line) sum += line_charge(data, line);
    return sum;
}

Money claim_total(const Json& claim) { return total_charges_of(data_of(claim)); }

// One claim adds one count and its whole total. The average charge report uses this collector too,
// and there the count is read as visits.
void by_provider(const Json& claim, Groups& groups) {
    Group& g = groups.at(or_fallback(bound(data_of(claim), QStringLiteral("box33_billing_provider_name")), "Unknown Provider"));
    g.count += 1;
    g.charges += claim_total(claim);
}

// Works per service line, not per claim: a claim with 99213 on two lines adds two uses and the
// charges of both lines. The amounts come from the lines, so the groups need not add up to the
// claims' Box 28 totals.
void by_cpt(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    for (int line = 1; line <= 6; ++line) {
        QString code = bound(data, line_key("box24d_%1_cpt_hcpcs", line));
        if (code.trimmed().isEmpty()) continue;
        Group& g = groups.at(code);
        g.count += 1;
        g.charges += line_charge(data, line);
    }
}

using practice::payer_of;

void by_payer(const Json& claim, Groups& groups) {
    Group& g = groups.at(payer_of(data_of(claim)));
    g.count += 1;
    g.charges += claim_total(claim);
}

// Splits the claim's total over its filled diagnosis cells, so that a claim with several codes is
// not charged in full to each of them. A code entered in two cells is counted twice and gets both
// shares.
void by_diagnosis(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    QStringList codes;
    int filled = 0;
    // The letters a to l give the keys of the twelve diagnosis cells, "box21_a_icd" to
    // "box21_l_icd".
    for (QChar letter : QStringLiteral("abcdefghijkl")) {
        QString code = bound(data, QStringLiteral("box21_%1_icd").arg(letter));
        if (code.isEmpty()) continue;
        ++filled;  // a value of blanks only still divides the charges
        if (!code.trimmed().isEmpty()) codes << code;
    }
    // Each filled cell takes an equal share in whole cents (the odd cents to the first ones).
    const Money total = claim_total(claim);
    // The divisor is the number of filled cells, not of usable codes. For a total of 90.00 with
    // two codes and a third cell of blanks, filled is 3, each code gets 30.00, and the remaining
    // 30.00 appears in no group.
    for (int i = 0; i < codes.size(); ++i) {
        Group& g = groups.at(codes[i]);
        g.count += 1;
        g.charges += Money::share(total, std::max(filled, 1), i);
    }
}

QString pos_name(const QString& code) {
    static const QHash<QString, QString> NAMES = {
        {"11", "Office"}, {"12", "Home"}, {"21", "Inpatient Hospital"}, {"22", "Outpatient Hospital"},
        {"23", "Emergency Room"}, {"24", "ASC"}, {"31", "Skilled Nursing"}, {"32", "Nursing Facility"},
        {"41", "Ambulance Land"}, {"42", "Ambulance Air"}, {"51", "Inpatient Psych"}, {"52", "Psych Facility"},
        {"53", "Community Mental Health"}, {"61", "Comp Inpatient Rehab"}, {"62", "Comp Outpatient Rehab"},
        {"65", "ESRD Facility"}, {"71", "State/Local Health"}, {"72", "Rural Health Clinic"},
        {"81", "Independent Lab"}, {"99", "Other"}};
    // A code that is not in the table still gets a group of its own under its number, so "13" is
    // listed as "POS 13" and its charges stay in the report.
    auto found = NAMES.constFind(code);
    return found != NAMES.constEnd() ? *found : QStringLiteral("POS ") + code;
}

// Counts service lines and their own charges, as by_cpt does, so a claim with lines at two places
// adds to both groups.
void by_pos(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    for (int line = 1; line <= 6; ++line) {
        QString code = bound(data, line_key("box24b_%1_pos", line));
        if (code.trimmed().isEmpty()) continue;
        Group& g = groups.at(pos_name(code));
        g.count += 1;
        g.charges += line_charge(data, line);
    }
}

// Serves both the patient summary and the top patients report. The name text is the key, so claims
// whose names read the same are added together, and claims without a name share "Unknown Patient".
void by_patient(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    QString name = person_name(data, QStringLiteral("box2_patient_last_name"), QStringLiteral("box2_patient_first_name"));
    Group& g = groups.at(name.isEmpty() ? QStringLiteral("Unknown Patient") : name);
    g.count += 1;
    g.charges += claim_total(claim);
}

// Empty when the stored text is not a readable time, and callers treat that differently: the
// month, week and day collectors skip the claim, within keeps it, and claims_of drops it unless
// the period covers all dates.
std::optional<QDateTime> created_at(const Json& claim) { return read_iso_datetime(ClaimView(claim).created_at()); }

void by_month(const Json& claim, Groups& groups) {
    std::optional<QDateTime> when = created_at(claim);
    // claims_of lets undated claims through when the period is all dates, so this check is needed.
    // Such a claim counts in the scope line but in no month, and the listed months can then add up
    // to less.
    if (!when) return;
    QDate day = when->date();
    // The C locale keeps month names in English whatever language the computer is set to. The
    // label is for reading; the "yyyy-MM" key passed below does the sorting.
    QString label = QLocale::c().monthName(day.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(day.year());
    Group& g = groups.at(label, day.toString(QStringLiteral("yyyy-MM")));
    g.count += 1;
    g.charges += claim_total(claim);
}

void by_referring(const Json& claim, Groups& groups) {
    QString name = person_name(data_of(claim), QStringLiteral("box17_referring_provider_last_name"),
                               QStringLiteral("box17_referring_provider_first_name"));
    Group& g = groups.at(name.isEmpty() ? QStringLiteral("No Referring Physician") : name);
    g.count += 1;
    g.charges += claim_total(claim);
}

void by_facility(const Json& claim, Groups& groups) {
    Group& g = groups.at(or_fallback(bound(data_of(claim), QStringLiteral("box32_service_facility_name")), "Unknown Facility"));
    g.count += 1;
    g.charges += claim_total(claim);
}

void by_modifier(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    for (int line = 1; line <= 6; ++line) {
        for (QChar m : QStringLiteral("abcd")) {
            QString modifier = bound(data, QStringLiteral("box24d_%1_modifier_%2").arg(line).arg(m));
            if (modifier.trimmed().isEmpty()) continue;
            Group& g = groups.at(modifier);
            g.count += 1;
            g.charges += line_charge(data, line);
        }
    }
}

void by_units(const Json& claim, Groups& groups) {
    const JsonObject& data = data_of(claim);
    for (int line = 1; line <= 6; ++line) {
        QString code = bound(data, line_key("box24d_%1_cpt_hcpcs", line));
        if (code.trimmed().isEmpty()) continue;
        Group& g = groups.at(code);
        g.count += 1;
        g.charges += line_charge(data, line);
        // An empty or unreadable units field counts as one unit, so a line with a procedure code
        // still shows up in the unit totals.
        g.units += CMS1500Agent::_parse_units(bound(data, line_key("box24g_%1_units", line)));
    }
}

void by_week(const Json& claim, Groups& groups) {
    std::optional<QDateTime> when = created_at(claim);
    if (!when) return;
    // Qt numbers the days from Monday as 1 to Sunday as 7. Wednesday the 15th is day 3, so two
    // days are taken off and the week starts on Monday the 13th; a Monday moves by zero days.
    QDate monday = when->date().addDays(-(when->date().dayOfWeek() - 1));
    Group& g = groups.at(QStringLiteral("Week of ") + monday.toString(QStringLiteral("MM/dd/yyyy")),
                         monday.toString(Qt::ISODate));
    g.count += 1;
    g.charges += claim_total(claim);
}

void by_day(const Json& claim, Groups& groups) {
    std::optional<QDateTime> when = created_at(claim);
    if (!when) return;
    QDate day = when->date();
    QString label = day.toString(QStringLiteral("MM/dd/yyyy")) + QStringLiteral(" (") +
                    QLocale::c().dayName(day.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(')');
    // The month-first label would mix up the years when sorted, so the ISO date is passed as the
    // order key.
    Group& g = groups.at(label, day.toString(Qt::ISODate));
    g.count += 1;
    g.charges += claim_total(claim);
}

// How a grouped report words its lines.
enum class Wording { Plain, PatientSummary, Numbered, Units, Average, Daily, Modifier };

// One row describes a whole report, and grouped_answer is the single function that runs it:
// collect fills the groups, sort orders them, wording picks the line form, and the texts go into
// the answer and the PDF. A new report needs a row here, an entry in GroupedIndex and a dispatch
// rule.
struct GroupedReport {
    const char* empty_name;  // "No claims found in the database to generate a {name} report."; null: the short text
    const char* error_name;  // "❌ Error generating {name} report: "
    // How far back to look when the message names no period; a period in the message replaces it.
    int days;
    Collect collect;
    SortBy sort;
    // The number of lines in the chat answer. The PDF gets all groups, except for the Numbered
    // wording, where this limit holds for both.
    int listed;
    Wording wording;
    const char* heading;
    // Used by the default wording in grouped_line. The Numbered, Units and Average lines carry
    // fixed words of their own.
    const char* noun;        // "claims", "uses", ... in "{count} {noun}, ${charges}"
    const char* title;
    const char* group_label;
    const char* description;
};

// The fifteen grouped reports, in the order of the dispatch rules 2 to 16.
const GroupedReport GROUPED_REPORTS[] = {
    {"provider", "provider", 365, by_provider, SortBy::Charges, 10, Wording::Plain, "**Report: Charges by Provider**",
     "claims", "Charges by Provider", "Provider", "Breakdown of charges by billing provider"},
    {"CPT", "CPT", 365, by_cpt, SortBy::Charges, 15, Wording::Plain, "**Report: Charges by CPT Code**",
     "uses", "Charges by CPT Code", "CPT Code", "Breakdown of charges by procedure code"},
    {"payer", "payer", 365, by_payer, SortBy::Charges, 10, Wording::Plain, "**Report: Charges by Payer**",
     "claims", "Charges by Payer", "Payer", "Breakdown of charges by insurance payer"},
    {"diagnosis", "diagnosis", 365, by_diagnosis, SortBy::Charges, 15, Wording::Plain, "**Report: Charges by Diagnosis**",
     "occurrences", "Charges by Diagnosis", "ICD-10 Code", "Breakdown of charges by diagnosis code"},
    {"POS", "POS", 365, by_pos, SortBy::Charges, 10, Wording::Plain, "**Report: Charges by Place of Service**",
     "services", "Charges by Place of Service", "Place of Service", "Breakdown of charges by service location"},
    {"referring physician", "referring physician", 365, by_referring, SortBy::Charges, 10, Wording::Plain,
     "**Report: Charges by Referring Physician**", "claims", "Charges by Referring Physician", "Referring Physician",
     "Breakdown of charges by referring provider"},
    {"facility", "facility", 365, by_facility, SortBy::Charges, 10, Wording::Plain, "**Report: Charges by Service Facility**",
     "claims", "Charges by Service Facility", "Facility", "Breakdown of charges by service facility location"},
    {"patient", "patient", 365, by_patient, SortBy::Charges, 10, Wording::PatientSummary, "**Report: Patient Summary**",
     "claims", "Patient Summary", "Patient", "Breakdown of claims and charges by patient"},
    {nullptr, "top patients", 365, by_patient, SortBy::Charges, 15, Wording::Numbered, "**Report: Top Patients by Charges**",
     "claims", "Top Patients by Charges", "Patient", "Ranked list of patients by total charges"},
    {"trends", "trends", 365, by_month, SortBy::LatestFirst, 12, Wording::Plain, "**Report: Monthly Trends**",
     "claims", "Monthly Trends", "Month", "Claims and charges by month"},
    {nullptr, "modifier", 365, by_modifier, SortBy::Count, 15, Wording::Modifier, "**Report: Modifier Usage**",
     "uses", "Modifier Usage", "Modifier", "Analysis of modifier usage across claims"},
    {nullptr, "units", 365, by_units, SortBy::Units, 15, Wording::Units, "**Report: Units of Service**",
     "claims", "Units of Service", "CPT Code", "Analysis of service units by procedure code"},
    {nullptr, "average charge", 365, by_provider, SortBy::Average, 10, Wording::Average, "**Report: Average Charge per Visit**",
     "visits", "Average Charge per Visit", "Provider", "Average charge per visit by provider"},
    {nullptr, "date range", 90, by_week, SortBy::LatestFirst, 12, Wording::Plain,
     "**Charges by Date Range Report (Last 90 Days)**", "claims", "Charges by Date Range", "Week",
     "Weekly breakdown of claims and charges"},
    {nullptr, "daily charges", 30, by_day, SortBy::LatestFirst, 14, Wording::Daily, "**Daily Charges Summary (Last 30 Days)**",
     "claims", "Daily Charges Summary", "Date", "Daily breakdown of claims and charges"},
};

// These values are positions in GROUPED_REPORTS, used by the dispatch rules as grouped<PAYER> and
// the like. PROVIDER is 0 and DAILY is 14. The two lists must be kept in the same order: moving a
// row in just one of them still compiles but answers with a different report.
enum GroupedIndex { PROVIDER, CPT, PAYER, DIAGNOSIS, POS, REFERRING, FACILITY, PATIENTS, TOP_PATIENTS, TRENDS,
                    MODIFIERS, UNITS, AVERAGE, WEEKLY, DAILY };

// ---------------------------------------------------------------- postings

using practice::Posting;

// Picks the field that a report groups by. Anything but the three names tested here gives the
// status, which is how the collections row's "status" key works; a misspelt key would also group
// by status without any error.
QString posting_text(const Posting& p, const char* key) {
    const std::string k(key);
    if (k == "source") return p.source;
    if (k == "denial_code") return p.denial_code;
    if (k == "adj_type") return p.adj_type;
    return p.status;
}

// Postings grouped by a text field, summed by amount, largest amount first.
std::vector<Group> postings_by(const std::vector<Posting>& postings, const char* key) {
    Groups groups;
    for (const Posting& posting : postings) {
        Group& g = groups.at(posting_text(posting, key));
        g.count += 1;
        // The posting's amount goes into the charges field, which is why sorting by Charges below
        // puts the largest amount first.
        g.charges += posting.amount;
    }
    std::vector<Group> list = groups.list();
    sort_groups(list, SortBy::Charges);
    return list;
}

// Adds the posted amounts or, with the flag set, the contractual adjustments of the same postings.
// The payments summary shows both sums from one list.
Money sum_of(const std::vector<Posting>& postings, bool contractual = false) {
    Money total;
    for (const Posting& posting : postings) total += contractual ? posting.contractual_adj : posting.amount;
    return total;
}

// Keeps the order of the groups and cuts only at the end, so row i always belongs to group i;
// grouped_answer relies on this when it replaces values afterwards. Units and the order key are
// not carried over.
GroupedData as_rows(const std::vector<Group>& groups, size_t limit = std::numeric_limits<size_t>::max()) {
    GroupedData rows;
    for (size_t i = 0; i < groups.size() && i < limit; ++i) rows.push_back({groups[i].label, groups[i].count, groups[i].charges});
    return rows;
}

using PostingsSummary = QStringList (*)(const std::vector<Posting>& postings);

// One row describes a postings report in the way GroupedReport does for claims, and
// postings_answer runs it. The type selects the postings, group_key is read by posting_text, and
// "{period}" in the two texts is replaced before they are shown.
struct PostingsReport {
    const char* type;
    int days;              // 0: no time limit
    const char* error_name;
    const char* empty_text;  // "{period}" stands for the period's words
    const char* heading;     // the same
    PostingsSummary summary;
    const char* by_heading;
    const char* group_key;
    const char* noun;
    size_t listed;         // lines shown; the PDF gets every group
    const char* title;
    const char* group_label;
    const char* description;
    const char* count_label;   // the PDF's count and amount, by what they are
    const char* amount_label;
};

QStringList payments_summary(const std::vector<Posting>& p) {
    return {QStringLiteral("**Total Payments:** ") + sum_of(p).format(),
            QStringLiteral("**Total Adjustments:** ") + sum_of(p, true).format(),
            QStringLiteral("**Payment Count:** %1").arg(p.size())};
}

// The denial count covers all the postings passed in; the appeals count covers those marked as to
// be appealed, so it is a part of the first number and not an addition to it.
QStringList denials_summary(const std::vector<Posting>& p) {
    qint64 appeals = 0;
    for (const Posting& posting : p)
        if (posting.will_appeal) ++appeals;
    return {QStringLiteral("**Total Denied Amount:** ") + sum_of(p).format(),
            QStringLiteral("**Denial Count:** %1").arg(p.size()), QStringLiteral("**Pending Appeals:** %1").arg(appeals)};
}

QStringList write_offs_summary(const std::vector<Posting>& p) {
    return {QStringLiteral("**Total Write-Offs:** ") + sum_of(p).format(),
            QStringLiteral("**Adjustment Count:** %1").arg(p.size())};
}

QStringList collections_summary(const std::vector<Posting>& p) {
    return {QStringLiteral("**Total in Collections:** ") + sum_of(p).format(),
            QStringLiteral("**Accounts in Collections:** %1").arg(p.size())};
}

// Means no limit. The loops that use it also stop at the number of groups, so it is never reached
// as an index.
const size_t ALL = std::numeric_limits<size_t>::max();

// The postings reports: payments, denials, write-offs and collections.
const PostingsReport POSTINGS_REPORTS[] = {
    {"payment", 90, "payment",
     "**Report: Payment**\n\nNo payments recorded for {period}.\n\n*Post payments with \"Post Payment\" (right-click a claim in the records browser), or import an 835 remittance.*",
     "**Payment Report ({period})**", payments_summary, "**By Payment Source:**", "source", "payments", ALL,
     "Payment Report", "Payment Source", "Payments received, by payment date", "Payments", "Payments"},
    {"denial", 90, "denial",
     "**Report: Denial**\n\nNo denials recorded for {period}.\n\n*Post denials with \"Post Payment\" (right-click a claim in the records browser), or import an 835 remittance.*",
     "**Denial Report ({period})**", denials_summary, "**By Denial Code:**", "denial_code", "denials", 10,
     "Denial Report", "Denial Code", "Claims denied, by denial date", "Denials", "Denied amount"},
    {"adjustment", 365, "write-off",
     "**Write-Off Report**\n\nNo write-offs recorded for {period}.\n\n*Post adjustments and write-offs with \"Post Payment\" (right-click a claim in the records browser).*",
     "**Write-Off Report ({period})**", write_offs_summary, "**By Write-Off Type:**", "adj_type", "adjustments", ALL,
     "Write-Off Report", "Write-Off Type", "Adjustments and write-offs, by adjustment date", "Adjustments", "Written off"},
    {"collection", 0, "collection",
     "**Collection Report**\n\nNo accounts in collections ({period}).\n\n*Post a collection with \"Post Payment\" (right-click a claim in the records browser) to track its status.*",
     "**Collection Report ({period})**", collections_summary, "**By Collection Status:**", "status", "accounts", ALL,
     "Collection Report", "Collection Status", "Accounts in collection status", "Accounts", "In collection"},
};

// Positions in POSTINGS_REPORTS, used through postings<DENIALS> and the like. Keep them in the
// order of the table's rows.
enum PostingsIndex { PAYMENTS, DENIALS, WRITE_OFFS, COLLECTIONS };

// ---------------------------------------------------------------- answers

struct DatabaseContext {
    // The agent and the database are both null when database_rule_name builds the context, so the
    // rule tests may read nothing but the message texts. The answer functions run with both set.
    CMS1500Agent* agent;
    Database* database;
    // The message in three forms: lower case for finding phrases, as typed for patient names and
    // five-digit codes, and upper case so that codes typed as "e11.9" or "j1100" match patterns
    // written with capitals.
    QString lowered;
    QString raw;
    QString upper;
    QString report_path;  // set when the answer wrote a PDF
    std::optional<QHash<QString, QString>> statuses_read;  // claim_statuses, read once per answer
    // Reads the balances on the first call and keeps them, so the list in the chat and the PDF
    // show the same statuses. An empty result after a failed read is kept as well and not tried
    // again during this answer. The reference is good for as long as the context lives.
    const QHash<QString, QString>& statuses() {
        if (!statuses_read) statuses_read = claim_statuses(*database);
        return *statuses_read;
    }
};

QString join(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// Writes a PDF; the path on success, else the error text in `error`.
bool write_pdf(DatabaseContext& ctx, const std::function<QString(ReportGenerator&)>& write, QString* error) {
    try {
        // Fetching the generator inside the try means that a failure while preparing it is
        // reported like a failed write. The path is kept in the context, from where
        // _handle_database_query passes it on.
        ctx.report_path = write(ctx.agent->_get_report_generator());
        return true;
    } catch (const std::exception& e) {
        // Without this, a path from an earlier write in the same answer would remain and be
        // offered as this report.
        ctx.report_path.clear();
        *error = error_text(e);
        return false;
    }
}

const char* const REPORT_WRITTEN = "\n\n**Report Generated!**\nOpen it with **View** or save a copy with **Download**, the buttons just below this answer.";

// The closing lines of an answer with a PDF: written, or why not.
QString report_lines(DatabaseContext& ctx, const std::function<QString(ReportGenerator&)>& write) {
    QString error;
    if (write_pdf(ctx, write, &error)) return QString::fromLatin1(REPORT_WRITTEN);
    // The figures above were already worked out, so a failed PDF adds a line to the answer and
    // does not replace it.
    return QStringLiteral("\n\nCould not generate PDF: ") + error;
}

// The claim lists say only when their PDF was written.
QString claim_list_report_lines(DatabaseContext& ctx, const std::function<QString(ReportGenerator&)>& write) {
    QString error;
    return write_pdf(ctx, write, &error) ? QString::fromLatin1(REPORT_WRITTEN) : QString();
}

// The period a claims search covers: the store's rolling window in months
// (0: none) and, for a calendar period ("this month", "last week", "this
// year"), the days that the found claims are held to.
struct Period {
    int months = 0;
    QDate since;   // null: the rolling window alone
    QDate until;   // null: up to now
    QString text;  // " (last 6 months)", " (this month)", empty
};

// Tries the most exact wording first: a counted window ("last 6 months"), then a named calendar
// period, then loose words. The first two return at once, so a later guess cannot override them.
// The flag lets a bare "year" or "month" narrow the search; the diagnosis search sets it, the
// other callers do not.
Period claims_period(const QString& m, bool year_and_month_words) {
    const QDate today = wall_clock_now().date();
    static const QRegularExpression last_months(QStringLiteral(R"(\b(?:last|past)\s+(\d{1,3})\s+months?\b)"));
    QRegularExpressionMatch rolling = last_months.match(m);
    if (rolling.hasMatch()) {
        // "last 0 months" becomes one month, because zero here means no time limit and would turn
        // a very narrow request into a search of all dates.
        const int months = std::max(1, rolling.captured(1).toInt());
        return {months, QDate(), QDate(), QStringLiteral(" (last %1 months)").arg(months)};
    }
    const practice::Period named = practice::period_in(m, today, 0);
    // A request for all dates is not returned here and goes on to the loose words below. For a
    // calendar period that began 45 days ago the window is 45 / 30 = 1, plus 2, so 3 months,
    // enough to contain the first day.
    if (named.named && !named.all) {
        // The store's window is a little wider than the calendar period, which the filter then holds.
        const int months = int(named.from.daysTo(today) / 30) + 2;
        return {months, named.from, named.to, QStringLiteral(" (%1)").arg(named.words)};
    }
    // The order matters because the short word is part of the longer ones: "month" is tested last,
    // or "12 months" would be read as one month.
    int months = 0;
    if (m.contains(QLatin1String("6 month"))) months = 6;
    else if (m.contains(QLatin1String("3 month"))) months = 3;
    else if (year_and_month_words && (m.contains(QLatin1String("12 month")) || m.contains(QLatin1String("year")))) months = 12;
    else if (year_and_month_words && m.contains(QLatin1String("month"))) months = 1;
    // Without a matching word the window is 0 and the text is empty, so the search covers all
    // dates and the answer names no period.
    return {months, QDate(), QDate(), months ? QStringLiteral(" (last %1 months)").arg(months) : QString()};
}

// The claims created within the period's calendar days; a claim without a
// readable creation time is kept, as the store's own periods keep it.
std::vector<Json> within(std::vector<Json> claims, const Period& period) {
    // With no start date the period is a rolling window, which the store has already applied
    // through the number of months, so nothing is left to filter.
    if (period.since.isNull()) return claims;
    claims.erase(std::remove_if(claims.begin(), claims.end(),
                                [&](const Json& claim) {
                                    std::optional<QDateTime> when = created_at(claim);
                                    return when && (when->date() < period.since ||
                                                    (period.until.isValid() && when->date() > period.until));
                                }),
                 claims.end());
    return claims;
}

QString statistics_answer(DatabaseContext& ctx) {
    try {
        JsonObject stats = ctx.database->get_claim_statistics();
        // The same 30-day list feeds the five lines shown in the answer and the PDF.
        std::vector<Json> recent = ctx.database->query_recent_claims(30);
        QStringList lines{QStringLiteral("**Claims Database Statistics**"), QString(), QStringLiteral("**Overview:**")};
        lines << QStringLiteral("- Total Claims: **%1**").arg(stats.value(QStringLiteral("total_claims")).to_int())
              << QStringLiteral("- Total Patients: **%1**").arg(stats.value(QStringLiteral("total_patients")).to_int())
              << QStringLiteral("- Claims (Last 30 Days): **%1**").arg(stats.value(QStringLiteral("claims_last_30_days")).to_int())
              << QStringLiteral("- Claims (Last 90 Days): **%1**").arg(stats.value(QStringLiteral("claims_last_90_days")).to_int());
        // "How many claims this month?" asks about the calendar month (or year).
        const Period calendar = claims_period(ctx.lowered, false);
        if (!calendar.since.isNull()) {
            // The first day itself must be inside the window: from the 1st to the 15th is 14 days
            // apart, so 15 days are asked for. The within filter then cuts the result to the exact
            // period.
            const int days = int(calendar.since.daysTo(wall_clock_now().date())) + 1;
            const size_t count = within(ctx.database->query_recent_claims(days), calendar).size();
            // Turns the period text into a label. From " (this month)" the first two characters
            // and the closing bracket are cut, leaving "this month", and the loop below
            // capitalises it to "This Month".
            QStringList words = calendar.text.mid(2).chopped(1).split(QLatin1Char(' '));
            for (QString& word : words) word[0] = word[0].toUpper();
            lines << QStringLiteral("- Claims (%1): **%2**").arg(words.join(QLatin1Char(' '))).arg(count);
        }
        if (!recent.empty()) {
            lines << QString() << QStringLiteral("**Recent Claims (Last 30 Days):**");
            for (size_t i = 0; i < recent.size() && i < 5; ++i) {
                QString name = recent[i][record_keys::NAME].display_text();
                if (name.isEmpty()) name = QStringLiteral("Unnamed");
                const QString status = ctx.statuses().value(ClaimView(recent[i]).id());
                lines << QStringLiteral("- %1 (%2)%3")
                             .arg(shown(name.left(30)), shown(ClaimView(recent[i]).created_at().left(10)),
                                  status.isEmpty() ? QString() : QStringLiteral(" - ") + shown(status));
            }
        }
        QString error;
        // Calls write_pdf directly and not report_lines, because this answer also prints the path
        // of the written file.
        if (write_pdf(ctx, [&](ReportGenerator& g) { return g.generate_statistics_report(stats, recent); }, &error))
            lines << QString() << QStringLiteral("**Report Generated!**") << QStringLiteral("Path: `%1`").arg(shown(ctx.report_path))
                  << QString() << QStringLiteral("Open it with **View** or save a copy with **Download**, the buttons just below this answer.");
        else
            lines << QString() << QStringLiteral("Could not generate PDF report: ") + error;
        return join(lines);
    } catch (const std::exception& e) {
        return utf8("❌ Error retrieving statistics: ") + error_text(e);
    }
}

// Writes one line of the chat answer. The index counts from zero and matters only to the Numbered
// wording, which shows it from 1. Labels come from claim data and go through shown, while the
// counts and amounts are put in as they are.
QString grouped_line(const GroupedReport& r, const Group& g, int index) {
    switch (r.wording) {
    case Wording::Numbered:
        return QStringLiteral("%1. **%2**: %3 claims, %4").arg(index + 1).arg(shown(g.label)).arg(g.count).arg(g.charges.format());
    case Wording::Units:
        // 7 units over 2 lines are shown as "avg 3.5 units". The count is held to at least 1 so
        // that the division cannot be by zero.
        return QStringLiteral("- **%1**: %2 total units, %3 claims, avg %4 units")
            .arg(shown(g.label)).arg(g.units).arg(g.count).arg(QString::number(double(g.units) / double(std::max<qint64>(g.count, 1)), 'f', 1));
    case Wording::Average:
        return QStringLiteral("- **%1**: %2 avg (%3 visits)").arg(shown(g.label), Money::average(g.charges, g.count).format()).arg(g.count);
    default:
        return QStringLiteral("- **%1**: %2 %3, %4").arg(shown(g.label)).arg(g.count).arg(QString::fromLatin1(r.noun), g.charges.format());
    }
}

// The claims of a period, newest first; every claim for all dates (those
// without a readable creation time last). Templates are patterns for claims,
// not claims, and are left out.
std::vector<Json> claims_of(Database& database, const practice::Period& period, const QDate& today) {
    // For a limited period the store is asked for a window that reaches back to the first day,
    // counted inclusively, and the filter below then holds the claims to the period. For all dates
    // the full records are taken and no date is tested.
    std::vector<Json> claims = period.all ? database.get_records() : database.query_recent_claims(int(period.from.daysTo(today)) + 1);
    claims.erase(std::remove_if(claims.begin(), claims.end(),
                                [&](const Json& claim) {
                                    if (!ClaimView(claim).counts_as_claim()) return true;
                                    if (period.all) return false;
                                    std::optional<QDateTime> when = created_at(claim);
                                    // A claim without a readable creation time cannot be placed in
                                    // a limited period, so it is left out there. The line above
                                    // has already kept it when the period is all dates.
                                    return !when || !period.holds(when->date());
                                }),
                 claims.end());
    if (period.all)
        std::stable_sort(claims.begin(), claims.end(), [](const Json& a, const Json& b) {
            // Compares the stored time text directly, largest first. An empty text is smaller than
            // any other, which puts claims without a time at the end.
            return ClaimView(a).created_at() > ClaimView(b).created_at();
        });
    return claims;
}

// The claims the store holds, templates left out.
qint64 stored_claims(const Database& database) {
    // Counts over the whole store whatever period was asked for. grouped_answer sets this number
    // beside the period's own count to say how much of the store a report covers.
    qint64 count = 0;
    for (const Json& claim : database.records)
        if (ClaimView(claim).counts_as_claim()) ++count;
    return count;
}

// The order of the steps is fixed: choose the period, fetch its claims, let the row's collector
// fill the groups, sort a copy, then build the text and the PDF rows from that same sorted list.
// Any exception on the way becomes the error text, so the caller always gets an answer to show.
QString grouped_answer(DatabaseContext& ctx, const GroupedReport& r) {
    try {
        const QDate today = wall_clock_now().date();
        const practice::Period period = practice::period_in(ctx.lowered, today, r.days);
        std::vector<Json> claims = claims_of(*ctx.database, period, today);
        const qint64 stored = stored_claims(*ctx.database);
        QString scope = practice::scope_line(period.label, qint64(claims.size()), QStringLiteral("claims"), stored);
        // The hint appears only when the message named no period and the report's default window
        // left claims out. Someone who asked for a certain period is not told to widen it.
        if (!period.named && qint64(claims.size()) < stored) scope += QStringLiteral(" - add \"all time\" to count every claim");
        if (claims.empty()) {
            // When the store holds claims but none fall in the period, the scope is added so that
            // the user can see why. For a store without claims there is nothing to explain and the
            // bracket is dropped.
            const QString why = stored ? QStringLiteral(" (%1)").arg(scope) : QString();
            if (!r.empty_name) return QStringLiteral("No claims found in the database%1.").arg(why);
            return QStringLiteral("No claims found in the database to generate a %1 report%2.").arg(QString::fromLatin1(r.empty_name), why);
        }
        Groups groups;
        for (const Json& claim : claims) r.collect(claim, groups);
        std::vector<Group> sorted = groups.list();
        sort_groups(sorted, r.sort);
        QString heading = QString::fromLatin1(r.heading);
        // Some headings in the table have their default window written in, such as "(Last 90
        // Days)". When the message names a period, that part is replaced by the period's own
        // words; headings without it are left unchanged.
        if (period.named) heading.replace(QRegularExpression(QStringLiteral(R"(\(Last \d+ Days\))")), QLatin1Char('(') + period.heading() + QLatin1Char(')'));
        // The claims exist but carry no modifiers, so the collector made no groups. The answer
        // ends here and no PDF is written for an empty table.
        if (r.wording == Wording::Modifier && sorted.empty()) return heading + QStringLiteral("\n\nNo modifiers found in claims data.");

        qint64 total_count = 0;
        Money total_charges;
        for (const Group& g : sorted) {
            total_count += g.count;
            total_charges += g.charges;
        }
        QStringList head{heading};
        if (r.wording == Wording::PatientSummary)
            head << QString() << QStringLiteral("**Total Patients:** %1").arg(sorted.size()) << QString()
                 << QStringLiteral("**Top Patients by Charges:**");
        if (r.wording == Wording::Average)
            head << QStringLiteral("**Overall Average:** %1 per visit").arg(Money::average(total_charges, std::max<qint64>(total_count, 1)).format())
                 << QStringLiteral("**Total Claims:** %1").arg(total_count)
                 << QStringLiteral("**Total Charges:** %1").arg(total_charges.format()) << QString()
                 << QStringLiteral("**By Provider:**");
        // The average is over the days that have claims, as there is one group per such day, and
        // not over the calendar: 900.00 spread over three days with claims gives 300.00, even in a
        // 30-day window.
        if (r.wording == Wording::Daily)
            head << QString() << QStringLiteral("**Daily Average:** %1").arg(Money::average(total_charges, qint64(std::max<size_t>(sorted.size(), 1))).format());

        QStringList lines;
        for (size_t i = 0; i < sorted.size() && i < size_t(r.listed); ++i) lines << grouped_line(r, sorted[i], int(i));
        // The 14 here repeats the number of lines listed in the daily row of GROUPED_REPORTS.
        // Change both together, or the count of further days will not fit the list above it.
        if (r.wording == Wording::Daily && sorted.size() > 14)
            lines << QString() << QStringLiteral("... and %1 more days").arg(sorted.size() - 14);

        // A ranked list is the same length in the PDF as in the chat; the other reports put all
        // their groups in the PDF even when the chat shows only the first ones.
        GroupedData rows = as_rows(sorted, r.wording == Wording::Numbered ? size_t(r.listed) : ALL);
        // Changes what the columns mean for two reports: Units shows units in place of the count,
        // and Average shows the average in place of the total. Rows and sorted groups share their
        // index because as_rows kept the order.
        for (size_t i = 0; i < rows.size(); ++i) {
            if (r.wording == Wording::Units) rows[i].count = sorted[i].units;
            if (r.wording == Wording::Average) rows[i].charges = Money::average(sorted[i].charges, sorted[i].count);
        }
        ReportNotes notes;
        notes.scope = scope;
        return join(head) + QStringLiteral("\n\n") + join(lines) + QStringLiteral("\n\n") + scope +
               report_lines(ctx, [&](ReportGenerator& g) {
                   return g.generate_grouped_report(rows, QString::fromLatin1(r.title), QString::fromLatin1(r.group_label),
                                                    QString::fromLatin1(r.description), QString(), GroupedLabels(), notes);
               });
    } catch (const std::exception& e) {
        return utf8("❌ Error generating %1 report: ").arg(QString::fromLatin1(r.error_name)) + error_text(e);
    }
}

// A question put to the practice figures, with the agent's report writer.
practice::Question practice_question(DatabaseContext& ctx) {
    // The writer holds the context by reference, so the question must not be used after the
    // context is gone; practice_answer uses it within one call. Going through report_lines means a
    // PDF written by the practice code also sets the context's report path.
    return practice::Question{*ctx.database, ctx.lowered, ctx.raw,
                              [&ctx](const std::function<QString(ReportGenerator&)>& write) { return report_lines(ctx, write); }};
}

QString practice_answer(DatabaseContext& ctx, const QString& kind) {
    practice::Question question = practice_question(ctx);
    return practice::answer(kind, question);
}

QString ar_aging_answer(DatabaseContext& ctx) { return practice_answer(ctx, QStringLiteral("ar aging")); }
QString days_in_ar_answer(DatabaseContext& ctx) { return practice_answer(ctx, QStringLiteral("days in ar")); }
// Works out the kind again from the same text that asks_practice_question tested, since a rule's
// test hands nothing but the context on to its answer.
QString practice_question_answer(DatabaseContext& ctx) { return practice_answer(ctx, practice::question_kind(ctx.lowered)); }

// Reads the ledger once and takes the postings, today's date and the list of what was left out
// from that one reading, so the figures, the period and the notes agree with each other. The row
// supplies the wording and the field to group by.
QString postings_answer(DatabaseContext& ctx, const PostingsReport& r) {
    try {
        const practice::Ledger ledger = practice::read_ledger(*ctx.database);
        const practice::Period period = practice::period_in(ctx.lowered, ledger.today, r.days);
        const std::vector<Posting> postings = practice::postings_of(ledger, QString::fromLatin1(r.type), period);
        const QString period_words = period.heading();
        QStringList left_out;
        for (const QString& line : ledger.left_out) left_out << QStringLiteral("- ") + shown(line);
        // The heading is added only when something was left out. Its leading line break sets it
        // apart from the text before it.
        if (!left_out.isEmpty()) left_out.prepend(utf8("\n⚠️ **Not counted:**"));
        // The left-out lines are shown here too, so that "none recorded" is not taken as complete
        // when some postings could not be counted.
        if (postings.empty()) return QString::fromUtf8(r.empty_text).replace(QStringLiteral("{period}"), period.label) +
                                     (left_out.isEmpty() ? QString() : QStringLiteral("\n") + join(left_out));
        std::vector<Group> groups = postings_by(postings, r.group_key);
        QStringList lines{QString::fromLatin1(r.heading).replace(QStringLiteral("{period}"), period_words), QString()};
        lines << r.summary(postings) << QString() << QString::fromLatin1(r.by_heading);
        for (size_t i = 0; i < groups.size() && i < r.listed; ++i)
            lines << QStringLiteral("- **%1:** %2 %3, %4")
                         .arg(shown(groups[i].label)).arg(groups[i].count).arg(QString::fromLatin1(r.noun), groups[i].charges.format());
        // The scope line and the left-out notes go into the answer and into the PDF, so a saved
        // report explains its figures without the chat.
        const QString scope = practice::scope_line(period.label, qint64(postings.size()), QString::fromLatin1(r.noun));
        lines << QString() << scope << left_out;
        ReportNotes notes;
        notes.scope = scope;
        for (const QString& line : ledger.left_out) notes.after_table << QStringLiteral("Not counted: ") + line;
        // All groups go to the PDF. The limit on listed lines, 10 for denials, holds for the chat
        // text above.
        GroupedData rows = as_rows(groups);
        return join(lines) + report_lines(ctx, [&](ReportGenerator& g) {
                   return g.generate_grouped_report(rows, QString::fromLatin1(r.title), QString::fromLatin1(r.group_label),
                                                    QString::fromLatin1(r.description), QString(),
                                                    GroupedLabels::postings(QString::fromLatin1(r.count_label), QString::fromLatin1(r.amount_label)),
                                                    notes);
               });
    } catch (const std::exception& e) {
        return utf8("❌ Error generating %1 report: ").arg(QString::fromLatin1(r.error_name)) + error_text(e);
    }
}

// "🔍 **{heading}**{period}", the count and the first ten claims with their status.
QStringList claim_list_answer(DatabaseContext& ctx, const QString& heading, const Period& period, const std::vector<Json>& claims) {
    // The number found is the full count, while claim_list_lines shows ten claims at most and says
    // how many more there are.
    QStringList lines{utf8("🔍 **%1**%2").arg(heading, period.text), QString(),
                      QStringLiteral("Found **%1** matching claims:").arg(claims.size()), QString()};
    lines << claim_list_lines(claims, ctx.statuses());
    return lines;
}

// Runs each claim search over the period the message names, into the list beside it; on a
// failed search gives false with the answer that says so.
bool search_claims(const Period& period, std::initializer_list<std::function<std::vector<Json>(int months)>> searches,
                   std::initializer_list<std::vector<Json>*> found, QString* error) {
    try {
        // Results are stored by position: the first search fills the first list, the second the
        // next. Both braces must hold the same number of entries, since the iterator moves on
        // without checking for the end. After a failure the lists may be partly filled, and the
        // callers return the error without using them.
        auto into = found.begin();
        for (const auto& search : searches) **into++ = within(search(period.months), period);
    } catch (const std::exception& e) {
        *error = utf8("❌ Error searching claims: ") + error_text(e);
        return false;
    }
    return true;
}

// The subtitle names the period as the answer does ("this year", "last 6 months", "all dates").
QString period_words(const Period& period) { return period.text.isEmpty() ? QStringLiteral(" (all dates)") : period.text; }

QString diagnosis_report_lines(DatabaseContext& ctx, const QString& code, const Period& period, const std::vector<Json>& claims) {
    // The ICD-10 report takes its period as a number of months, so it fits just the rolling
    // windows. A calendar period or a search over all dates goes to the general claims report,
    // whose subtitle can say so in words.
    if (period.since.isNull() && period.months)
        return claim_list_report_lines(ctx, [&](ReportGenerator& g) { return g.generate_icd10_report(code, claims, period.months, QString(), ctx.statuses()); });
    return claim_list_report_lines(ctx, [&](ReportGenerator& g) {
        return g.generate_claims_report(claims, QStringLiteral("ICD-10 Code Report"),
                                        QStringLiteral("Claims containing ICD-10 code: ") + code + period_words(period), QString(), ctx.statuses());
    });
}

QString procedure_report_lines(DatabaseContext& ctx, const QString& code, const Period& period, const std::vector<Json>& claims) {
    return claim_list_report_lines(ctx, [&](ReportGenerator& g) {
        return g.generate_claims_report(claims, QStringLiteral("Procedure Code Report: ") + code,
                                        QStringLiteral("Claims containing procedure code ") + code + period_words(period), QString(), ctx.statuses());
    });
}

QString diagnosis_claims_answer(DatabaseContext& ctx) {
    // A code typed without its point is searched and shown with it (E119 is E11.9).
    QString code = dotted_icd10(first_capture(icd10_word(), ctx.upper));
    if (code.isEmpty())
        return QStringLiteral("Please specify an ICD-10 code to search for.\n\n**Example queries:**\n"
                              "- \"Which patients have E11.9?\"\n"
                              "- \"Find claims with diagnosis S82.201A\"\n"
                              "- \"Show claims with ICD-10 J06.9 in last 6 months\"");
    const Period period = claims_period(ctx.lowered, true);
    std::vector<Json> claims;
    QString error;
    if (!search_claims(period, {[&](int months) { return ctx.database->query_by_icd10(code, months); }}, {&claims}, &error))
        return error;
    if (claims.empty()) return QStringLiteral("No claims found with ICD-10 code **%1**%2.").arg(code, period.text);
    return join(claim_list_answer(ctx, QStringLiteral("Claims with ICD-10: ") + code, period, claims)) +
           diagnosis_report_lines(ctx, code, period, claims);
}

QString procedure_claims_answer(DatabaseContext& ctx) {
    // Five-digit codes are looked for first, so a message with both kinds is searched by the
    // number. HCPCS codes begin with a letter and are therefore matched against the upper-case
    // text, which lets "e0601" be found.
    QString code = first_capture(five_digit_word(), ctx.raw);
    if (code.isEmpty()) code = first_capture(hcpcs_word(), ctx.upper);
    if (code.isEmpty())
        return QStringLiteral("Please specify a procedure code to search for.\n\n**Example queries:**\n"
                              "- \"Find claims with procedure 99213\"\n"
                              "- \"Which claims have HCPCS E0601?\"\n"
                              "- \"Show claims using code J1234\"");
    const Period period = claims_period(ctx.lowered, false);
    std::vector<Json> claims;
    QString error;
    if (!search_claims(period, {[&](int months) { return ctx.database->query_by_cpt(code, months); }}, {&claims}, &error))
        return error;
    if (claims.empty()) return QStringLiteral("No claims found with procedure code **%1**%2.").arg(code, period.text);
    return join(claim_list_answer(ctx, QStringLiteral("Claims with Procedure: ") + code, period, claims)) +
           procedure_report_lines(ctx, code, period, claims);
}

// A letter and four digits ("J1100") is an HCPCS code and also a diagnosis
// code without its point (J11.00): claims are searched for both, and the
// answer says which the code was found as.
const QRegularExpression& letter_four_digits_word() {
    static const QRegularExpression re(QStringLiteral(R"(\b([A-Z]\d{4})\b)"));
    return re;
}

// Runs both searches over the same period before it says anything, because the notes below depend
// on which of the two found claims. An empty result in both names both boxes, so the user sees
// that each reading was tried.
QString either_code_claims_answer(DatabaseContext& ctx) {
    const QString code = first_capture(letter_four_digits_word(), ctx.upper);
    const QString diagnosis = dotted_icd10(code);
    const Period period = claims_period(ctx.lowered, false);
    std::vector<Json> as_procedure, as_diagnosis;
    QString error;
    if (!search_claims(period,
                       {[&](int months) { return ctx.database->query_by_cpt(code, months); },
                        [&](int months) { return ctx.database->query_by_icd10(diagnosis, months); }},
                       {&as_procedure, &as_diagnosis}, &error))
        return error;
    if (as_procedure.empty() && as_diagnosis.empty())
        return QStringLiteral("No claims found with **%1** as a procedure code (Box 24D) or as diagnosis code **%2** (Box 21)%3.")
            .arg(code, diagnosis, period.text);
    QStringList lines;
    if (!as_procedure.empty()) {
        lines << claim_list_answer(ctx, QStringLiteral("Claims with Procedure: ") + code, period, as_procedure);
        // Added when only one reading matched, so that the user learns which kind of code it
        // turned out to be.
        if (as_diagnosis.empty())
            lines << QString() << QStringLiteral("Found as a procedure code (Box 24D); no claim has diagnosis code %1.").arg(diagnosis);
    }
    if (!as_diagnosis.empty()) {
        if (!lines.isEmpty()) lines << QString();
        lines << claim_list_answer(ctx, QStringLiteral("Claims with ICD-10: ") + diagnosis, period, as_diagnosis);
        if (as_procedure.empty())
            lines << QString() << QStringLiteral("Found as diagnosis code %1 (Box 21); no claim has procedure code %2.").arg(diagnosis, code);
    }
    // An answer has room for one report path, so one PDF is written. When both searches found
    // claims the chat shows both lists and the PDF holds the procedure claims.
    if (!as_procedure.empty()) return join(lines) + procedure_report_lines(ctx, code, period, as_procedure);
    return join(lines) + diagnosis_report_lines(ctx, diagnosis, period, as_diagnosis);
}

// The name a message asks claims for: after "patient named", "claims for" or
// "patient", without the word "patient", surrounding quotes or a closing mark.
// Apostrophes inside a name (O'Neil) belong to it.
QString asked_patient_name(const QString& raw) {
    // Tried in this order, and the first that leaves a name wins. "Show claims for patient John
    // Doe?" does not fit the first; the second captures "patient John Doe?", and the cleaning
    // below cuts it to "John Doe".
    static const QRegularExpression NAME_PATTERNS[] = {
        QRegularExpression(QStringLiteral(R"(patients?\s+named?\s+(.+))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(claims?\s+for\s+(.+))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(patient\s+([A-Z][\w'’-]*(?:\s+[A-Z][\w'’-]*)*))"), QRegularExpression::CaseInsensitiveOption),
    };
    static const QRegularExpression leading_patient(QStringLiteral(R"(^(?:the\s+)?patients?\b\s*(?:named?\b)?\s*)"),
                                                    QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression closing_marks(QStringLiteral(R"([\s?.!,;:]+$)"));
    for (const QRegularExpression& pattern : NAME_PATTERNS) {
        QRegularExpressionMatch match = pattern.match(raw);
        if (!match.hasMatch()) continue;
        QString name = match.captured(1).trimmed().remove(leading_patient).remove(closing_marks);
        // Quotes are taken off only as a pair around the whole name, so the apostrophe in O'Neil
        // stays. The length check keeps a lone quote mark from being taken as both ends.
        for (QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
            if (name.size() >= 2 && name.startsWith(quote) && name.endsWith(quote)) name = name.mid(1, name.size() - 2);
        name.remove(QLatin1Char('"'));
        // Closing marks are removed a second time because a quoted name can hide one: "Smith." in
        // double quotes ends in a quote at first, and the full stop is at the end only after the
        // quotes are gone.
        name = name.trimmed().remove(closing_marks);
        // A pattern that matched but left nothing does not end the search; the next one is still
        // tried.
        if (!name.isEmpty()) return name;
    }
    return QString();
}

// Whether every word of the asked name is in the claim's patient name, in
// any order ("Jane Doe" finds "Doe, Jane A").
bool names_patient(const Json& claim, const QStringList& words) {
    // Looks in the record's name and in both Box 2 names at once, so it does not matter which of
    // them is filled. The words must already be in lower case. They are found as parts of the
    // text, so "jan" also matches "Jane".
    const JsonObject& data = data_of(claim);
    const QString text = (claim[record_keys::NAME].display_text() + QLatin1Char(' ') +
                          bound(data, QStringLiteral("box2_patient_last_name")) + QLatin1Char(' ') +
                          bound(data, QStringLiteral("box2_patient_first_name")))
                             .toLower();
    for (const QString& word : words)
        if (!text.contains(word)) return false;
    return true;
}

QString patient_claims_answer(DatabaseContext& ctx) {
    const QString name = asked_patient_name(ctx.raw);
    if (name.isEmpty())
        return QStringLiteral("Please specify a patient name to search for.\n\n**Example queries:**\n"
                              "- \"Find claims for patient named Smith\"\n"
                              "- \"Show claims for John Doe\"\n"
                              "- \"List claims for Maria Garcia\"");
    // Splits at spaces and commas, so "Doe, Jane" and "Jane Doe" give the same two words.
    const QStringList words = name.toLower().split(QRegularExpression(QStringLiteral(R"([\s,]+)")), Qt::SkipEmptyParts);
    std::vector<Json> claims;
    try {
        if (words.size() <= 1) {
            claims = ctx.database->query_by_patient_name(name);
        } else {
            // The store finds one word; the claims are then held to all of them.
            QString longest = words.front();
            // The longest word is likely to match the fewest claims: for "Al Garcia" the store is
            // asked for "garcia", and names_patient then keeps the claims that also contain "al".
            for (const QString& word : words)
                if (word.size() > longest.size()) longest = word;
            for (const Json& claim : ctx.database->query_by_patient_name(longest))
                if (names_patient(claim, words)) claims.push_back(claim);
        }
    } catch (const std::exception& e) {
        return utf8("❌ Error searching claims: ") + error_text(e);
    }
    if (claims.empty()) return QStringLiteral("No claims found for patient matching **%1**.").arg(shown(name));
    // The default Period has an empty text, so the heading names no period; a patient search
    // covers all dates.
    return join(claim_list_answer(ctx, QStringLiteral("Claims for Patient: ") + shown(name), Period(), claims)) +
           claim_list_report_lines(ctx, [&](ReportGenerator& g) {
               return g.generate_claims_report(claims, QStringLiteral("Patient Claims Report"),
                                               QStringLiteral("Claims for patient: ") + name + QStringLiteral(" (all dates)"), QString(), ctx.statuses());
           });
}

QString recent_claims_answer(DatabaseContext& ctx) {
    const QString& m = ctx.lowered;
    // "this month" and "this year" are the calendar month and year.
    const Period calendar = claims_period(m, false);
    // A message that mentions a week is left to the rolling seven days below, even when it also
    // names a calendar period.
    if (!calendar.since.isNull() && !m.contains(QLatin1String("week"))) {
        const int days = int(calendar.since.daysTo(wall_clock_now().date())) + 1;
        std::vector<Json> claims;
        try {
            claims = within(ctx.database->query_recent_claims(days), calendar);
        } catch (const std::exception& e) {
            return utf8("❌ Error retrieving claims: ") + error_text(e);
        }
        const QString since = calendar.since.toString(QStringLiteral("MM/dd/yyyy"));
        if (claims.empty()) return QStringLiteral("No claims found since %1.").arg(since);
        QStringList lines{QStringLiteral("**Claims Since %1**%2").arg(since, calendar.text), QString(),
                          QStringLiteral("Found **%1** claims:").arg(claims.size()), QString()};
        lines << claim_list_lines(claims, ctx.statuses());
        return join(lines) + claim_list_report_lines(ctx, [&](ReportGenerator& g) {
                   return g.generate_claims_report(claims, QStringLiteral("Recent Claims Report"),
                                                   QStringLiteral("Claims since ") + since, QString(), ctx.statuses());
               });
    }
    // Without a recognised word the list covers 30 days. The tests run in order and the first
    // match decides, so a message with both "week" and "90" gets 7 days.
    int days = 30;
    if (m.contains(QLatin1String("week"))) days = 7;
    else if (m.contains(QLatin1String("90")) || m.contains(QLatin1String("3 month"))) days = 90;
    else if (m.contains(QLatin1String("6 month")) || m.contains(QLatin1String("180"))) days = 180;
    std::vector<Json> claims;
    try {
        claims = ctx.database->query_recent_claims(days);
    } catch (const std::exception& e) {
        return utf8("❌ Error retrieving claims: ") + error_text(e);
    }
    if (claims.empty()) return QStringLiteral("No claims found in the last %1 days.").arg(days);
    QStringList lines{QStringLiteral("**Recent Claims (Last %1 Days)**").arg(days), QString(),
                      QStringLiteral("Found **%1** claims:").arg(claims.size()), QString()};
    lines << claim_list_lines(claims, ctx.statuses());
    return join(lines) + claim_list_report_lines(ctx, [&](ReportGenerator& g) {
               return g.generate_claims_report(claims, QStringLiteral("Recent Claims Report"),
                                               QStringLiteral("Claims from the last %1 days").arg(days), QString(), ctx.statuses());
           });
}

// ---------------------------------------------------------------- the dispatch rules

template <int I> QString grouped(DatabaseContext& c) { return grouped_answer(c, GROUPED_REPORTS[I]); }
// Passing the index as a template argument turns a table row into a plain function that fits
// DatabaseRule's answer pointer, so the rules table needs no extra field for the row.
template <int I> QString postings(DatabaseContext& c) { return postings_answer(c, POSTINGS_REPORTS[I]); }
// The last line of the help text is its closing line. It is taken off, the list of reports is put
// in, and the closing goes back at the end, so an edit to that text must keep the closing as its
// last line.
QString query_help(DatabaseContext&) {
    QStringList lines = lines_text(DATABASE_QUERY_HELP_TEXT).split(QLatin1Char('\n'));
    const QString closing = lines.takeLast();
    lines << report_list_text() << QString() << closing;
    return join(lines);
}

// Asks for both phrases at once. A rule's phrase list cannot say that, since any one of its
// phrases is enough to fire it.
bool generate_payment_report(const DatabaseContext& c) {
    return c.lowered.contains(QLatin1String("payment report")) && c.lowered.contains(QLatin1String("generate"));
}
// A letter and four digits (E0601) has the shape of both kinds of code; when the
// user names the kind ("HCPCS E0601", "CPT ..."), the code is not read as a diagnosis.
bool names_code_kind(const DatabaseContext& c, std::initializer_list<const char*> kinds) {
    for (const char* kind : kinds)
        if (c.lowered.contains(QLatin1String(kind))) return true;
    return false;
}
bool names_diagnosis_code(const DatabaseContext& c) {
    if (names_code_kind(c, {"hcpcs", "cpt", "procedure"})) return false;
    return icd10_word().match(c.upper).hasMatch();
}
bool names_either_code(const DatabaseContext& c) {
    // Naming a diagnosis rules this out as well, unlike in names_diagnosis_code: once the user
    // says which kind of code is meant, there is no need to search for both.
    if (names_code_kind(c, {"hcpcs", "cpt", "procedure", "icd", "diagnos"})) return false;
    return letter_four_digits_word().match(c.upper).hasMatch();
}
bool names_procedure_code(const DatabaseContext& c) {
    return five_digit_word().match(c.raw).hasMatch() || hcpcs_word().match(c.upper).hasMatch();
}
bool always(const DatabaseContext&) { return true; }
bool asks_practice_question(const DatabaseContext& c) { return !practice::question_kind(c.lowered).isEmpty(); }
// Recent claims, unless a code is named: "claims with M54.5 this year" is a code search over this year.
bool asks_recent_claims(const DatabaseContext& c) {
    static const char* const phrases[] = {"recent claim", "latest claim", "last claim", "this month", "this week", "this year"};
    if (!contains_any(c.lowered, phrases)) return false;
    // The recent claims rule is tried before the code rules, so without this check "this year"
    // would win and the code in the message would be ignored.
    return !names_either_code(c) && !names_diagnosis_code(c) && !names_procedure_code(c);
}

// A rule fires when the lowered message contains one of its phrases, or when its extra test holds.
struct DatabaseRule {
    // Compared with the name that report_named gives, and returned by database_rule_name, so it is
    // more than a label. Two rules share the name "payments", and both lead to the same answer.
    const char* name;
    std::vector<const char*> phrases;
    // May be null for a rule that works by phrases alone; fires checks for that before calling it.
    // It must rely on the message texts only.
    bool (*also)(const DatabaseContext&);
    QString (*answer)(DatabaseContext&);
};

// The rules in the order they are tried; the first that fires answers.
const DatabaseRule DATABASE_RULES[] = {
    {"practice question", {}, asks_practice_question, practice_question_answer},
    {"payments", {"payment summary", "payments summary", "payments report"}, nullptr, postings<PAYMENTS>},
    {"statistics", {"statistic", "summary", "overview", "how many"}, nullptr, statistics_answer},
    {"charges by provider", {"charges by provider", "by provider report"}, nullptr, grouped<PROVIDER>},
    {"charges by cpt", {"charges by cpt", "by cpt code report", "cpt report"}, nullptr, grouped<CPT>},
    {"charges by payer", {"charges by payer", "by payer report", "payer report"}, nullptr, grouped<PAYER>},
    {"charges by diagnosis", {"charges by diagnosis", "by diagnosis report", "diagnosis report"}, nullptr, grouped<DIAGNOSIS>},
    {"charges by pos", {"place of service", "by pos", "pos report"}, nullptr, grouped<POS>},
    {"charges by referring", {"referring physician", "by referring"}, nullptr, grouped<REFERRING>},
    {"charges by facility", {"service facility", "by facility", "facility report"}, nullptr, grouped<FACILITY>},
    {"patient summary", {"patients report"}, nullptr, grouped<PATIENTS>},
    {"top patients", {"top patients", "top patient"}, nullptr, grouped<TOP_PATIENTS>},
    {"monthly trends", {"monthly trend", "trend report"}, nullptr, grouped<TRENDS>},
    {"modifier usage", {"modifier usage", "modifier report"}, nullptr, grouped<MODIFIERS>},
    {"units of service", {"units of service", "units report"}, nullptr, grouped<UNITS>},
    {"average charge", {"average charge", "charge per visit"}, nullptr, grouped<AVERAGE>},
    {"charges by week", {"date range", "by date"}, nullptr, grouped<WEEKLY>},
    {"daily charges", {"daily charges"}, nullptr, grouped<DAILY>},
    {"ar aging", {"ar aging", "a/r aging", "aging report"}, nullptr, ar_aging_answer},
    {"payments", {}, generate_payment_report, postings<PAYMENTS>},
    {"denials", {"denial report"}, nullptr, postings<DENIALS>},
    {"write-offs", {"write-off report", "writeoff report"}, nullptr, postings<WRITE_OFFS>},
    {"collections", {"collection report"}, nullptr, postings<COLLECTIONS>},
    {"days in ar", {"days in ar", "days in a/r"}, nullptr, days_in_ar_answer},
    {"recent claims", {}, asks_recent_claims, recent_claims_answer},
    {"claims by code", {}, names_either_code, either_code_claims_answer},
    {"claims by diagnosis", {"icd", "diagnosis"}, names_diagnosis_code, diagnosis_claims_answer},
    {"claims by procedure", {"procedure"}, names_procedure_code, procedure_claims_answer},
    {"claims by patient", {"patient named", "patient name", "claims for"}, nullptr, patient_claims_answer},
    {"query help", {}, always, query_help},
};

bool fires(const DatabaseRule& rule, const DatabaseContext& ctx) {
    // Phrases are matched anywhere in the text, also inside longer words, so a short phrase in the
    // table can catch more messages than it seems to.
    for (const char* phrase : rule.phrases)
        if (ctx.lowered.contains(QLatin1String(phrase))) return true;
    return rule.also && rule.also(ctx);
}

// A report asked by one of its names is that report; otherwise the first rule that fires.
const DatabaseRule& find_database_rule(const DatabaseContext& ctx) {
    const QString report = report_names::report_named(ctx.lowered);
    if (!report.isEmpty())
        for (const DatabaseRule& rule : DATABASE_RULES)
            if (report == QLatin1String(rule.name)) return rule;
    // The order of the table decides between rules that overlap. "payment summary" also contains
    // the word "summary", so the payments rule has to stand before the statistics rule. Check a
    // new phrase against the rules below it.
    for (const DatabaseRule& rule : DATABASE_RULES)
        if (fires(rule, ctx)) return rule;
    // The last rule's test is always true, so the loop above has returned by now; this line gives
    // the function a result on every path.
    return DATABASE_RULES[std::size(DATABASE_RULES) - 1];
}

}  // namespace

// The first line of an answer built while a stored file of patients, claims or
// payments was set aside (checked after the answer, as reading can set one aside):
// the answer leaves out what that file held. Empty when none was.
static QString set_aside_warning_line(const Database& db) {
    QStringList names;
    for (const StoredFileNotice& notice : db.set_aside_files()) {
        // Both sides are turned into absolute paths before comparing, so a relative path and a
        // full one to the same file still match. Files other than the three data files are passed
        // over.
        const QString file = QFileInfo(notice.file).absoluteFilePath();
        for (const QString& data_file : {db.templates_file, db.records_file, db.postings_file})
            if (file == QFileInfo(data_file).absoluteFilePath() && !names.contains(QFileInfo(file).fileName()))
                names << QFileInfo(file).fileName();
    }
    if (names.isEmpty()) return QString();
    // Joins the names as in a sentence: one name stands alone, two become "a and b", three become
    // "a, b and c".
    QString files = names.size() == 1 ? names.first()
                                      : names.mid(0, names.size() - 1).join(QStringLiteral(", ")) +
                                            QStringLiteral(" and ") + names.last();
    return QStringLiteral("**Warning:** %1 could not be read and %2 set aside, so this answer leaves out what %3.\n")
        .arg(files, names.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
             names.size() == 1 ? QStringLiteral("it holds") : QStringLiteral("they hold"));
}

// The way in from the chat: builds the context from the message, lets find_database_rule choose
// one rule, runs its answer, and then collects what the answer left behind in the context and the
// store.
QString CMS1500Agent::_handle_database_query(const QString& lowered, const QString& raw) {
    if (!database_) return lines_text(DATABASE_NOT_CONNECTED_TEXT);
    DatabaseContext ctx{this, database_, lowered, raw, raw.toUpper(), QString(), std::nullopt};
    QString answer = find_database_rule(ctx).answer(ctx);
    // Set after each answer, also when it is empty, so an answer without a PDF does not keep
    // offering the report of an earlier question.
    last_report_path_ = ctx.report_path;
    return set_aside_warning_line(*database_) + answer;
}

QString CMS1500Agent::database_rule_name(const QString& message) {
    QString lowered = message.toLower().trimmed();
    // No agent or database is needed to choose a rule, because the tests look only at the message.
    // The rule found here must not be run, as its answer would use the null pointers.
    DatabaseContext ctx{nullptr, nullptr, lowered, message, message.toUpper(), QString(), std::nullopt};
    return QString::fromLatin1(find_database_rule(ctx).name);
}

double CMS1500Agent::_parse_charge(const QString& value) { return charge_of(value).to_dollars(); }

double CMS1500Agent::_extract_total_charges(const JsonObject& data) { return total_charges_of(data).to_dollars(); }

// Gives whole units, and 1 for an empty or unreadable value, so that a billed line counts as at
// least one service when its units are not usable. A readable zero stays zero.
qint64 CMS1500Agent::_parse_units(const QString& value) {
    if (value.isEmpty()) return 1;
    // Units are a plain number: "$" and "," make the value unreadable (they
    // are money marks, which the money reader would strip).
    if (value.contains(QLatin1Char('$')) || value.contains(QLatin1Char(','))) return 1;
    std::optional<double> units = parse_money(value);
    if (!units) return 1;
    // Parts of a unit are cut off and not rounded: 2.9 becomes 2.
    double whole = std::trunc(*units);
    // Converting a number that does not fit in 64 bits has no defined result. Within this limit a
    // double also holds whole numbers exactly, so the conversion below loses nothing; larger
    // values count as unreadable and give 1.
    if (whole > 9.0e15 || whole < -9.0e15) return 1;
    return qint64(whole);
}

// One generator lives for the agent's life; its practice data are taken from
// the settings before every report, so changes made in Form Setup show in the next report.
ReportGenerator& CMS1500Agent::_get_report_generator() {
    JsonObject practice;
    // Without settings, or when the stored category is not an object, the practice data stay empty
    // and the report is still written.
    if (settings_) {
        Json category = settings_->get(QStringLiteral("practice"));
        if (category.is_object()) practice = category.object();
    }
    // Later calls update the same generator, so a reference returned earlier stays valid but also
    // sees the new practice data. It lasts as long as the agent holds the generator.
    if (!report_generator_) report_generator_ = std::make_shared<ReportGenerator>(practice);
    else report_generator_->set_practice(practice);
    return *report_generator_;
}
