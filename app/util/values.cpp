/*
 * Converts between text and plain values: dollar-style numbers, ISO date-times, time stamps,
 * random ids and day counts. The two readers match the whole text against a pattern before
 * converting, so a partly valid text gives nullopt and not half a value. What iso_local() and
 * iso_now() write can be read back by read_iso_datetime(), which keeps a fraction to the
 * millisecond.
 */
#include "util/values.h"

#include "util/money.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUuid>
#include <chrono>
#include <cmath>

std::optional<double> parse_money(const QString& text) {
    QString cleaned = text;
    // These signs are dropped wherever they stand, so the grouping is not checked: "1,2,3" reads
    // as 123.
    cleaned.remove(QLatin1Char('$')).remove(QLatin1Char(','));
    cleaned = cleaned.trimmed();
    if (cleaned.isEmpty()) return std::nullopt;
    // Python's float() also takes "inf"/"nan"; money never is, so only plain decimals count.
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$)"));
    if (!number.match(cleaned).hasMatch()) return std::nullopt;
    bool ok = false;
    double value = cleaned.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// An amount that from_dollars() refuses, such as NaN, shows as "$0.00".
QString format_money(double amount) { return Money::from_dollars(amount).value_or(Money()).format(); }

std::optional<QDateTime> read_iso_datetime(const QString& raw) {
    QString text = raw.trimmed();
    if (text.isEmpty()) return std::nullopt;
    text.replace(QLatin1String("Z"), QLatin1String("+00:00"));
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2})(?::(\d{2})(?::(\d{2})(?:[.,](\d{1,6}))?)?)?)?([+-]\d{2}:?\d{2}(?::\d{2}(?:\.\d+)?)?)?$)"));
    QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    // The pattern checks digit counts only; QDate turns down days such as 2023-02-30.
    QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return std::nullopt;
    int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    int msec = 0;
    // Padding on the right makes the digits microseconds: "5" becomes 500000 and then 500 ms,
    // while "123456" is cut to 123 ms.
    if (!m.captured(7).isEmpty()) msec = m.captured(7).leftJustified(6, QLatin1Char('0')).toInt() / 1000;
    QTime time(hour, minute, second, msec);
    if (!time.isValid()) return std::nullopt;
    return QDateTime(date, time, Qt::LocalTime);
}

QString iso_local(const QDateTime& when) {
    QString base = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    int micro = when.time().msec() * 1000;
    if (micro != 0) base += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    return base;
}

QString iso_now() {
    // One clock reading feeds both the seconds and the fraction, so the two cannot fall on
    // different sides of a second.
    qint64 since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
    qint64 micros = since_epoch % 1000000;
    QDateTime local = QDateTime::fromMSecsSinceEpoch(since_epoch / 1000);
    QString base = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micros != 0) base += QStringLiteral(".%1").arg(qint64(micros), 6, 10, QLatin1Char('0'));
    return base;
}

QString random_uuid_text() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QString random_hex12() {
    // This form has no hyphens, and its first 12 digits come before the fixed version digit, so
    // they are all random.
    QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return hex.left(12).toLower();
}

// Rounds towards the past: one hour backwards is -3600000 ms, (3600000 + 86399999) / 86400000 is
// 1, and the result is -1, not 0.
qint64 whole_days_between(const QDateTime& from, const QDateTime& to) {
    qint64 ms = from.msecsTo(to);
    const qint64 day = 86400000;
    // floor division, as a timedelta's day part is
    return ms >= 0 ? ms / day : -((-ms + day - 1) / day);
}
