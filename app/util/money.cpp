/*
 * Turns typed, two-cell and JSON dollar amounts into whole cents, and cents back into text, shares
 * and averages. Texts, doubles and dollars cells all go through Money::parse(), which keeps the
 * digits as a string and lets cents_of() round them once, so no binary fraction enters the result.
 * Integer JSON values skip that path under the same size limit. Input that does not read gives
 * nullopt, not zero.
 */
#include "util/money.h"

#include "util/json.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// Amounts beyond this many whole dollars are refused: far above any practice's
// figures and far inside what 64-bit cents hold, so sums cannot overflow.
constexpr int MAX_DOLLAR_DIGITS = 15;

// Cents of an unsigned decimal given as its digits and the position of the
// decimal point within them (may lie before or after the digits), rounded
// half-up at the third decimal; nullopt when too large.
std::optional<qint64> cents_of(const QString& digits, int point) {
    const int whole_count = point;  // digits before the decimal point
    // Leading zeros do not count towards the size.
    int first = 0;
    while (first < digits.size() && first < whole_count && digits[first] == QLatin1Char('0')) ++first;
    // Fifteen whole digits and two of cents make at most 17 digits, which a qint64 holds.
    if (whole_count - first > MAX_DOLLAR_DIGITS) return std::nullopt;
    // Positions outside the digits read as 0, which pads short fractions and moved points: "1.2e3"
    // arrives as digits 12 with point 4 and gives 120000 cents.
    auto digit_at = [&](int i) { return i >= 0 && i < digits.size() ? digits[i].digitValue() : 0; };
    qint64 cents = 0;
    for (int i = first; i < whole_count + 2; ++i) cents = cents * 10 + digit_at(i);
    // Only the third decimal decides: digits 1005 with point 1 give 100, then the 5 makes it 101.
    if (digit_at(whole_count + 2) >= 5) ++cents;
    return cents;
}

}  // namespace

std::optional<Money> Money::parse(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(
        R"(^\s*([+-]?)\s*\$?\s*([+-]?)\s*([0-9][0-9,]*)?(?:\.([0-9]*))?(?:[eE]([+-]?[0-9]{1,4}))?\s*$)"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch()) return std::nullopt;
    if (!m.captured(1).isEmpty() && !m.captured(2).isEmpty()) return std::nullopt;  // two signs
    QString whole = m.captured(3);
    whole.remove(QLatin1Char(','));
    const QString fraction = m.captured(4);
    if (whole.isEmpty() && fraction.isEmpty()) return std::nullopt;
    const int exponent = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const QString digits = whole + fraction;
    // The exponent only moves the point: "5e-3" becomes digit 5 with point -2, so no digit reaches
    // the cents, and the 5 at the third decimal rounds up to one cent.
    const int point = whole.size() + exponent;
    if (point > digits.size() + MAX_DOLLAR_DIGITS) return std::nullopt;
    // With the point below -3 the third decimal lies ahead of the first digit, so the result is
    // zero cents whatever the digits are.
    std::optional<qint64> cents = point < -3 ? std::optional<qint64>(0) : cents_of(digits, point);
    if (!cents) return std::nullopt;
    const bool negative = m.captured(1) == QLatin1String("-") || m.captured(2) == QLatin1String("-");
    return Money(negative ? -*cents : *cents);
}

std::optional<Money> Money::from_cells(const QString& dollars_text, const QString& cents_text) {
    static const QRegularExpression own_cents(QStringLiteral(R"(\.\s*[0-9])"));
    static const QRegularExpression cents_shape(QStringLiteral("^[0-9]{0,2}$"));
    QString dollars = dollars_text.trimmed();
    const QString cents = cents_text.trimmed();
    if (dollars.isEmpty() && cents.isEmpty()) return std::nullopt;
    if (own_cents.match(dollars).hasMatch()) return parse(dollars);
    if (dollars.endsWith(QLatin1Char('.'))) dollars.chop(1);
    if (!cents_shape.match(cents).hasMatch()) return std::nullopt;
    std::optional<Money> whole = dollars.isEmpty() ? std::optional<Money>(Money()) : parse(dollars);
    if (!whole) return std::nullopt;
    const qint64 extra = cents.isEmpty() ? 0 : cents.toInt();
    // The cents move away from zero with the dollars: -12 and 50 give -1250, not -1150.
    return Money(whole->cents_ + (whole->cents_ < 0 ? -extra : extra));
}

std::optional<Money> Money::from_dollars(double dollars) {
    if (!std::isfinite(dollars)) return std::nullopt;
    // The shortest form of 1.005 is "1.005", while its exact binary value lies just below and
    // would round down. Large values may come out with an exponent, which parse() accepts.
    return parse(QString::number(dollars, 'g', QLocale::FloatingPointShortest));
}

std::optional<Money> Money::from_json(const Json& value) {
    if (value.is_number()) {
        if (value.is_int()) {
            const qint64 dollars = value.to_int();
            if (dollars > 999999999999999LL || dollars < -999999999999999LL) return std::nullopt;
            return Money(dollars * 100);
        }
        return from_dollars(value.to_double());
    }
    if (value.is_string()) return parse(value.string_ref());
    return std::nullopt;
}

QString Money::plain() const {
    const qint64 magnitude = cents_ < 0 ? -cents_ : cents_;
    // The sign is written apart because the whole part can lose it: -5 cents divides to 0 dollars
    // and must still read "-0.05".
    return QStringLiteral("%1%2.%3")
        .arg(cents_ < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(int(magnitude % 100), 2, 10, QLatin1Char('0'));
}

QString Money::format() const {
    const qint64 magnitude = cents_ < 0 ? -cents_ : cents_;
    const QString digits = QString::number(magnitude / 100);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (int i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets them before the 2
        // and the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QLatin1Char(',');
        grouped += digits[i];
    }
    return QStringLiteral("%1$%2.%3")
        .arg(cents_ < 0 ? QStringLiteral("-") : QString(), grouped)
        .arg(int(magnitude % 100), 2, 10, QLatin1Char('0'));
}

Money Money::share(Money total, int parts, int index) {
    if (parts <= 0 || index < 0 || index >= parts) return Money();
    const qint64 base = total.cents_ / parts;
    const qint64 left_over = total.cents_ % parts;  // same sign as the total
    // The first shares take one leftover cent each: 10000 over 3 gives 3334, 3333, 3333, and
    // -10000 gives the same with minus signs.
    const qint64 extra = left_over > 0 ? (index < left_over ? 1 : 0) : (index < -left_over ? -1 : 0);
    return Money(base + extra);
}

Money Money::average(Money amount, qint64 count) {
    if (count <= 0) return Money();
    const qint64 magnitude = amount.cents_ < 0 ? -amount.cents_ : amount.cents_;
    // Adding half the count before dividing rounds to the nearest cent: 200 over 3 is 201 / 3 =
    // 67, and 5 over 2 is 6 / 2 = 3.
    const qint64 rounded = (magnitude + count / 2) / count;
    return Money(amount.cents_ < 0 ? -rounded : rounded);
}

double percent_of(Money part, Money whole) {
    if (!whole.is_positive()) return 0.0;
    return double(part.cents()) * 100.0 / double(whole.cents());
}
