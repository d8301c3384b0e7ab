#pragma once
// The X12 building blocks shared by the claim export and the remittance reader:
// element text cleaning, segments, the fixed delimiters, amounts in the X12
// decimal form and the dates of the form turned into X12 dates.
#include "util/money.h"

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

// An amount as an X12 decimal, trailing zero cents suppressed ($170.50 -> "170.5", $125.00 -> "125").
QString amount(Money money);
// An X12 decimal element as money; nullopt when it is not a plain decimal
// ("170.5", "-12", ".99"), since a remittance amount must never be guessed.
std::optional<Money> read_amount(const QString& element);

// A date typed on the form: "03/02/26", "03/02/2026", "03 02 2026", "2026-03-02";
// two-digit years fall in the century that keeps them at most one year ahead of `today`.
std::optional<QDate> read_form_date(const QString& text, const QDate& today = QDate::currentDate());
// CCYYMMDD.
QString date8(const QDate& date);
// An X12 CCYYMMDD date.
std::optional<QDate> read_date8(const QString& text);

// An interchange as received, read whole with its envelope checked: ISA/IEA
// and GS/GE control numbers and counts, ST/SE control numbers and segment
// counts, nothing outside a transaction. A byte-order mark, line breaks after
// the terminators and any delimiters the ISA declares are accepted.
struct ReadSegment {
    QString tag;
    QStringList elements;  // elements.at(0) is element 01
    int number = 0;        // 1-based position in the file
    QString element(int n) const { return n - 1 < elements.size() ? elements.at(n - 1).trimmed() : QString(); }
};
struct ReadTransaction {
    QString id;             // ST01: 835, 999, 277, ...
    QString control;        // ST02
    QString group_control;  // GS06
    std::vector<ReadSegment> segments;  // between ST and SE
};
struct Interchange {
    QChar component = QLatin1Char(COMPONENT);
    std::vector<ReadTransaction> transactions;
    QString error;  // why the file cannot be used; then nothing else is set
};
Interchange read_interchange(const QByteArray& content);

}  // namespace x12
