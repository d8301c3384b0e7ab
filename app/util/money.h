#pragma once
// Money as a whole number of cents (64-bit). Every amount the program adds,
// compares or shows goes through this type, so sums are exact: three payments
// of $33.33, $33.33 and $33.34 settle a $100.00 claim to exactly $0.00.
//
// Rounding happens only where a decimal is read (a typed or stored text, or a
// JSON number): half a cent rounds away from zero ("1.005" -> $1.01,
// "-1.005" -> -$1.01). Adding, subtracting and comparing are integer
// operations and never round. Amounts are stored in JSON as numbers of dollars
// (to_dollars()), whose shortest decimal form reads back to the same cents.
// The form's dollars and cents cells are read together by from_cells(), the
// one reader of a two-cell amount (the claim-key binding joins them with it).
#include <QString>
#include <QtGlobal>
#include <optional>

class Json;

class Money {
public:
    constexpr Money() = default;
    static constexpr Money from_cents(qint64 cents) { return Money(cents); }

    // A decimal text of dollars: an optional sign ("-" or "+", also before a
    // "$"), an optional "$", digits with optional thousands ",", an optional
    // fraction of any length (rounded half-up to the cent) and an optional
    // exponent ("1.2e3"). Blanks around it are ignored. nullopt for anything
    // else (empty text, "inf", "12abc") and for amounts beyond +-$10^15.
    static std::optional<Money> parse(const QString& text);
    // A number of dollars as read from a JSON file: its shortest decimal form
    // rounded half-up, so 1.005 (stored as 1.00499999...) is $1.01. nullopt
    // for an infinite or NaN value or one beyond +-$10^15.
    static std::optional<Money> from_dollars(double dollars);
    // An amount kept in a dollars cell and a cents cell, however it was typed:
    // the dollars cell may carry "$" and thousands ","; a dollars cell that
    // holds its own cents ("125.50") is the whole amount and the cents cell
    // ("", "00" or anything else) is not added; otherwise the cents cell gives
    // the cents ("5" is five cents, as the form stores "05"). nullopt when both
    // are empty, or when a cell is not a number (cents: at most two digits).
    static std::optional<Money> from_cells(const QString& dollars, const QString& cents);
    // A stored JSON value: a number (from_dollars) or a text (parse); nullopt
    // for anything else or when it does not read.
    static std::optional<Money> from_json(const Json& value);
    constexpr qint64 cents() const { return cents_; }
    // The amount as a JSON number of dollars (exact to the cent once printed
    // in shortest form).
    double to_dollars() const { return double(cents_) / 100.0; }
    // "$1,234.50"; negative amounts "-$12.00"; zero is "$0.00" with no sign.
    QString format() const;
    // "1234.50": plain digits for an input box or an electronic file.
    QString plain() const;

    constexpr bool is_zero() const { return cents_ == 0; }
    constexpr bool is_positive() const { return cents_ > 0; }
    constexpr bool is_negative() const { return cents_ < 0; }

    constexpr Money operator-() const { return Money(-cents_); }
    constexpr Money operator+(Money other) const { return Money(cents_ + other.cents_); }
    constexpr Money operator-(Money other) const { return Money(cents_ - other.cents_); }
    Money& operator+=(Money other) { cents_ += other.cents_; return *this; }
    Money& operator-=(Money other) { cents_ -= other.cents_; return *this; }
    constexpr bool operator==(Money other) const { return cents_ == other.cents_; }
    constexpr bool operator!=(Money other) const { return cents_ != other.cents_; }
    constexpr bool operator<(Money other) const { return cents_ < other.cents_; }
    constexpr bool operator<=(Money other) const { return cents_ <= other.cents_; }
    constexpr bool operator>(Money other) const { return cents_ > other.cents_; }
    constexpr bool operator>=(Money other) const { return cents_ >= other.cents_; }

    // The part of `total` that falls to share `index` (0-based) of `parts`
    // equal shares, in whole cents: the leftover cents go to the first shares,
    // so the shares always add up to `total` exactly.
    static Money share(Money total, int parts, int index);
    // `amount` / `count` rounded half away from zero (an average per visit);
    // zero for a count of zero or less.
    static Money average(Money amount, qint64 count);

private:
    constexpr explicit Money(qint64 cents) : cents_(cents) {}
    qint64 cents_ = 0;
};

// `part` as a share of `whole` in percent (0.0 when the whole is not above zero).
double percent_of(Money part, Money whole);
