#include "edi/x12.h"

#include <QLocale>
#include <QRegularExpression>

namespace x12 {

static bool allowed_character(QChar c) {
    ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ') return true;
    // The basic and extended special characters, less the delimiters in use.
    static const QString specials = QStringLiteral("!\"&'()+,-./;?=%@#$");
    return specials.contains(c);
}

QString clean_text(const QString& text) {
    QString decomposed = text.normalized(QString::NormalizationForm_KD).toUpper();
    QString out;
    out.reserve(decomposed.size());
    bool blank = false;
    for (QChar c : decomposed) {
        if (c.isSpace()) c = QLatin1Char(' ');
        if (!allowed_character(c)) continue;
        if (c == QLatin1Char(' ')) {
            if (blank || out.isEmpty()) continue;
            blank = true;
        } else {
            blank = false;
        }
        out.append(c);
    }
    if (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out;
}

QString digits(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out.append(c);
    return out;
}

QByteArray serialize(const std::vector<Segment>& segments) {
    QByteArray out;
    out.reserve(int(segments.size()) * 40);
    for (const Segment& segment : segments) {
        int last = segment.elements.size();
        while (last > 0 && segment.elements.at(last - 1).isEmpty()) --last;
        out.append(segment.tag.toLatin1());
        for (int i = 0; i < last; ++i) {
            out.append(ELEMENT);
            out.append(segment.elements.at(i).toLatin1());
        }
        out.append(TERMINATOR);
    }
    return out;
}

std::optional<qint64> read_cents(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^(-)?\\$?(\\d{1,3}(,\\d{3})+|\\d+)?(\\.(\\d{0,2}))?$"));
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QRegularExpressionMatch m = shape.match(trimmed);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(5).isEmpty())) return std::nullopt;
    QString whole = m.captured(2).remove(QLatin1Char(','));
    if (whole.size() > 15) return std::nullopt;
    QString cents = m.captured(5).leftJustified(2, QLatin1Char('0'));
    qint64 value = whole.toLongLong() * 100 + cents.toLongLong();
    return m.captured(1).isEmpty() ? value : -value;
}

QString cents_text(qint64 cents) {
    QString sign = cents < 0 ? QStringLiteral("-") : QString();
    qint64 magnitude = cents < 0 ? -cents : cents;
    QString text = sign + QString::number(magnitude / 100);
    qint64 rest = magnitude % 100;
    if (rest == 0) return text;
    QString fraction = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    return text + QLatin1Char('.') + fraction;
}

QString cents_display(qint64 cents) {
    qint64 magnitude = cents < 0 ? -cents : cents;
    QString whole = QLocale(QLocale::English, QLocale::UnitedStates).toString(magnitude / 100);
    return QStringLiteral("%1$%2.%3").arg(cents < 0 ? QStringLiteral("-") : QString(), whole)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

std::optional<QDate> read_form_date(const QString& text, const QDate& today) {
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    static const QRegularExpression us(QStringLiteral("^(\\d{1,2})[/ .-]+(\\d{1,2})[/ .-]+(\\d{2}|\\d{4})$"));
    QString trimmed = text.trimmed();
    QDate date;
    if (QRegularExpressionMatch m = iso.match(trimmed); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (QRegularExpressionMatch u = us.match(trimmed); u.hasMatch()) {
        int year = u.captured(3).toInt();
        if (u.captured(3).size() == 2) {
            int century = today.year() / 100 * 100;
            year += century;
            if (year > today.year() + 1) year -= 100;
        }
        date = QDate(year, u.captured(1).toInt(), u.captured(2).toInt());
    }
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString date8(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }

std::optional<QDate> read_date8(const QString& text) {
    if (text.size() != 8) return std::nullopt;
    QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    if (!date.isValid()) return std::nullopt;
    return date;
}

bool npi_is_valid(const QString& npi) {
    if (npi.size() != 10 || digits(npi) != npi) return false;
    QString body = QStringLiteral("80840") + npi.left(9);
    int sum = 0;
    bool twice = true;  // the digit next to the check digit is doubled
    for (int i = body.size() - 1; i >= 0; --i) {
        int d = body.at(i).digitValue();
        if (twice) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
        twice = !twice;
    }
    return (10 - sum % 10) % 10 == npi.at(9).digitValue();
}

}  // namespace x12
