/*
 * Converts text, amounts, dates and segments between the program's types and the characters of an
 * X12 interchange. The functions keep no state between calls beyond constant patterns, and the
 * reading ones return nullopt for input they cannot read. serialize does not clean its elements,
 * so free text must go through clean_text first or a delimiter inside it would split the segment.
 */
#include "edi/x12.h"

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
    // Decomposition splits an accented letter into its base letter and a combining mark; the
    // filter below then drops the mark and keeps the letter.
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

// Only trailing empties go, since an inner one holds the place of those after it: NM1 with "QC",
// "", "DOE", "" becomes NM1*QC**DOE~. An element of blanks is not empty and is kept.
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

QString amount(Money money) {
    const qint64 cents = money.cents();
    const qint64 magnitude = cents < 0 ? -cents : cents;
    // The sign is written separately because whole dollars alone would lose it: -5 cents gives
    // "-0" and then ".05".
    QString text = (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100);
    const qint64 rest = magnitude % 100;
    if (rest == 0) return text;
    QString fraction = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    return text + QLatin1Char('.') + fraction;
}

std::optional<Money> read_amount(const QString& element) {
    static const QRegularExpression shape(QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    // The shape is checked before parsing, so "1,234" or "$5" is refused whatever Money::parse
    // accepts.
    if (!shape.match(element).hasMatch()) return std::nullopt;
    return Money::parse(element);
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
            // With today in 2026, "27" becomes 2027 and stays, while "28" becomes 2028, more than
            // a year ahead, and falls back to 1928.
            int century = today.year() / 100 * 100;
            year += century;
            if (year > today.year() + 1) year -= 100;
        }
        date = QDate(year, u.captured(1).toInt(), u.captured(2).toInt());
    }
    // Also catches text that fitted neither pattern, as the date is then still null, and
    // impossible days such as 02/30.
    if (!date.isValid()) return std::nullopt;
    return date;
}

QString date8(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }

std::optional<QDate> read_date8(const QString& text) {
    // Refuses a date range, which is longer than eight characters.
    if (text.size() != 8) return std::nullopt;
    QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    if (!date.isValid()) return std::nullopt;
    return date;
}

}  // namespace x12
