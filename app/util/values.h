#pragma once
// Shared value rules: plain numbers in text, ISO date-times, short random ids,
// local time stamps. Money has its own exact type (util/money.h).
#include <QDateTime>
#include <QString>
#include <optional>

// A number written with an optional "$" and thousands ",": "$1,200.00" -> 1200.0
// (units, fees, sort keys); nullopt when the rest is not a number. Amounts of
// money are read with Money::parse, which keeps whole cents.
std::optional<double> parse_money(const QString& text);
// A number of dollars shown as money, rounded half-up to the cent like
// Money::from_dollars: 1234.5 -> "$1,234.50", 1.005 -> "$1.01", -0.004 -> "$0.00".
QString format_money(double amount);
// ISO-8601 date or date-time; "Z" read as "+00:00" and any zone dropped
// (the clock time as written). nullopt when it does not read.
std::optional<QDateTime> read_iso_datetime(const QString& text);
// Local now as "YYYY-MM-DDTHH:MM:SS.ffffff" (fraction left out when zero).
QString iso_now();
QString iso_local(const QDateTime& when);
// The first 12 lower-case hex digits of a random version-4 UUID.
QString random_hex12();
// A random UUID in its 36-character form with hyphens.
QString random_uuid_text();
// Whole days from `from` to `to` (the day part of the difference, like Python's timedelta.days).
qint64 whole_days_between(const QDateTime& from, const QDateTime& to);
