#pragma once
// Practice-branded PDF reports over stored claims: the claims list, the ICD-10
// list, the statistics summary and the grouped breakdown. Every report has the
// practice header, the page logo, a generation line and a closing line, on US
// Letter pages. Each operation writes one file and returns its path; a report
// that cannot be written throws std::runtime_error.
#include "util/json.h"
#include "util/money.h"
#include "reports/report_layout.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QHash>
#include <QString>
#include <vector>

class QPainter;

// One row of a grouped report: the category as shown, its count and its amount.
struct GroupedRow {
    QString category;
    qint64 count = 0;
    Money charges;
};
using GroupedData = std::vector<GroupedRow>;

// What a grouped report's figures are called: the summary's two totals and the
// breakdown's count and amount columns. The defaults fit charges; the
// receivables aging counts open claims and their open balance.
struct GroupedLabels {
    QString total_count = QStringLiteral("Total Records");
    QString total_amount = QStringLiteral("Total Charges");
    QString count_column = QStringLiteral("Count");
    QString amount_column = QStringLiteral("Charges");
    static GroupedLabels open_balances() {
        return {QStringLiteral("Open Claims"), QStringLiteral("Open Balance"), QStringLiteral("Open Claims"),
                QStringLiteral("Open Balance")};
    }
    // Postings: "Payments", "Denied amount", "Written off", "In collection" as the amount.
    static GroupedLabels postings(const QString& count_noun, const QString& amount_name) {
        return {QStringLiteral("Total ") + count_noun, QStringLiteral("Total ") + amount_name.toLower(), count_noun,
                amount_name};
    }
};

// What a report says beside its figures: the period and what it counts, under
// the title ("Period: last 12 months · 108 claims counted"), and lines after
// the table (credit balances, values left out).
struct ReportNotes {
    QString scope;
    QStringList after_table;
};

class ReportGenerator {
public:
    static const QColor HEADER_COLOR;  // #6B0000: table header rows and the claims table frame

    // The practice map is the settings' "practice" category; any value is taken
    // as its text, absent keys as empty.
    explicit ReportGenerator(const JsonObject& practice_settings = JsonObject());
    // Replaces the practice data of the header and closing block (the settings' "practice" map).
    void set_practice(const JsonObject& practice_settings);

    // With `statuses` (each claim's status word by claim id, Database::claim_balances
    // through posting_rules::claim_status) the table gains a Status column.
    QString generate_claims_report(const std::vector<Json>& claims, const QString& title,
                                   const QString& subtitle = QString(), const QString& output_path = QString(),
                                   const QHash<QString, QString>& statuses = {});
    QString generate_icd10_report(const QString& icd10_code, const std::vector<Json>& claims, int months_back = 0,
                                  const QString& output_path = QString(), const QHash<QString, QString>& statuses = {});
    QString generate_statistics_report(const JsonObject& stats, const std::vector<Json>& recent_claims = {},
                                       const QString& output_path = QString());
    QString generate_grouped_report(const GroupedData& grouped_data, const QString& title, const QString& group_label,
                                    const QString& description = QString(), const QString& output_path = QString(),
                                    const GroupedLabels& labels = GroupedLabels(), const ReportNotes& notes = ReportNotes());

    // Appends the practice header block (name, web address, address, contacts, a gap).
    void _build_header(report::Story& story) const;
    // Page decoration: assets/header_logo.png centred at the top when present,
    // else the embedded logo and the word mark at the top right.
    void _draw_page_logo(QPainter& canvas, const report::ReportDocument& document) const;
    // Up to six distinct diagnosis codes joined by ", "; "N/A" when none.
    QString _extract_diagnoses(const Json& claim) const;
    // Up to four distinct procedure codes joined by ", "; "N/A" when none.
    QString _extract_procedures(const Json& claim) const;

    // The folder reports go to when no output path is given: ~/.tessaly/reports.
    static QString default_report_dir();
    // A default output path: `stem` + "_" + local time stamp (yyyyMMdd_HHmmss) + ".pdf" in the
    // report folder; characters that cannot stand in a file name become "-".
    static QString default_output_path(const QString& stem, const QDateTime& when = QDateTime::currentDateTime());
    // "Generated: December 05, 2026", with " at 09:05 AM" when `with_time`.
    static QString generation_line(const QDateTime& when, bool with_time);

    QMap<QString, QString> practice;
    report::StyleSheet styles;
    QImage logo;          // null when the embedded logo could not be loaded
    QString assets_dir;   // where header_logo.png is looked for (the program's assets folder)

private:
    void write_report(const report::Story& story, const QString& path, const QString& title) const;
    void add_closing(report::Story& story) const;
};
