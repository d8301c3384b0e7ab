#pragma once
// The X12 building blocks shared by the claim export and the remittance reader:
// element text cleaning, segments, the fixed delimiters, exact money in cents
// and the dates of the form turned into X12 dates.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace x12 {

constexpr char ELEMENT = '*';
constexpr char COMPONENT = ':';
constexpr char REPETITION = '^';
constexpr char TERMINATOR = '~';

// Upper-case ASCII with accents dropped ("José" -> "JOSE"), characters outside
// the X12 basic and extended sets and the delimiters removed, runs of blanks
// made one, trimmed.
QString clean_text(const QString& text);
// Only the digits of a text ("37-1234567" -> "371234567").
QString digits(const QString& text);

// One segment: its tag and its elements (trailing empty elements are dropped when written).
struct Segment {
    QString tag;
    QStringList elements;
};
// Segments joined with the usual delimiters, one terminator after each.
QByteArray serialize(const std::vector<Segment>& segments);

// Money text ("125", "125.5", "1,200.00", "$45.50", "-12.00") as whole cents;
// empty when it is not an amount with at most two decimals.
std::optional<qint64> read_cents(const QString& text);
// Whole cents as an X12 decimal without trailing zero cents ("17050" -> "170.5", "12500" -> "125").
QString cents_text(qint64 cents);
// Whole cents for people: "$1,234.50".
QString cents_display(qint64 cents);

// A date typed on the form: "03/02/26", "03/02/2026", "03 02 2026", "2026-03-02";
// two-digit years fall in the century that keeps them at most one year ahead of `today`.
std::optional<QDate> read_form_date(const QString& text, const QDate& today = QDate::currentDate());
// CCYYMMDD.
QString date8(const QDate& date);
// An X12 CCYYMMDD date.
std::optional<QDate> read_date8(const QString& text);

// The ten-digit NPI with its check digit (Luhn over "80840" and the first nine digits).
bool npi_is_valid(const QString& npi);

}  // namespace x12
