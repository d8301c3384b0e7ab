/*
 * Turns text, money and dates into X12 form and back, and reads a received interchange as a whole.
 * On the way out, clean_text, amount and date8 prepare element text and serialize joins it with
 * the fixed delimiters; serialize escapes nothing, so the text must already be free of them. On
 * the way in, read_interchange takes the delimiters from the ISA, splits the text into segments
 * and follows the ISA, GS and ST nesting with flags. The first break in the envelope ends the read
 * with an error and no transactions.
 */
#include "edi/x12.h"

#include <QRegularExpression>

namespace x12 {

// Lower-case letters are refused, so the text has to be upper-cased first. The specials must stay
// free of the delimiters serialize writes: a '*' let through would split one element into two.
static bool allowed_character(QChar c) {
    ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ') return true;
    // The basic and extended special characters, less the delimiters in use.
    static const QString specials = QStringLiteral("!\"&'()+,-./;?=%@#$");
    return specials.contains(c);
}

QString clean_text(const QString& text) {
    // Decomposition parts a letter from its accent, so the combining mark alone fails
    // allowed_character and the base letter stays. Without it the whole accented letter would be
    // dropped.
    QString decomposed = text.normalized(QString::NormalizationForm_KD).toUpper();
    QString out;
    out.reserve(decomposed.size());
    bool blank = false;
    for (QChar c : decomposed) {
        if (c.isSpace()) c = QLatin1Char(' ');
        if (!allowed_character(c)) continue;
        if (c == QLatin1Char(' ')) {
            // Skips a blank at the start or after another blank. Removed characters leave the flag
            // alone, so "A * B" becomes "A B" with a single blank.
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
        // Only empties at the end are cut. Elements A, empty, B, empty are written as *A**B,
        // because an inner empty element holds the place of those after it.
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
    // The sign is taken off first because -5 / 100 is 0 in integer division and would lose it: -5
    // cents gives "-0", then rest 5, and ends as "-0.05".
    const qint64 magnitude = cents < 0 ? -cents : cents;
    QString text = (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100);
    const qint64 rest = magnitude % 100;
    if (rest == 0) return text;
    // Padding to two digits comes before the trailing zero is cut, so 5 cents stays "05" while 50
    // cents shrinks to "5".
    QString fraction = QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
    if (fraction.endsWith(QLatin1Char('0'))) fraction.chop(1);
    return text + QLatin1Char('.') + fraction;
}

std::optional<Money> read_amount(const QString& element) {
    // Digits are needed on at least one side of the point: "170." and ".99" pass, while "-", "+5",
    // "1,200" and "1e3" are refused before Money::parse sees them.
    static const QRegularExpression shape(QStringLiteral("^-?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!shape.match(element).hasMatch()) return std::nullopt;
    return Money::parse(element);
}

std::optional<QDate> read_form_date(const QString& text, const QDate& today) {
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    // The month comes first. A three-digit year matches neither pattern and so gives nullopt.
    static const QRegularExpression us(QStringLiteral("^(\\d{1,2})[/ .-]+(\\d{1,2})[/ .-]+(\\d{2}|\\d{4})$"));
    QString trimmed = text.trimmed();
    QDate date;
    if (QRegularExpressionMatch m = iso.match(trimmed); m.hasMatch()) {
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    } else if (QRegularExpressionMatch u = us.match(trimmed); u.hasMatch()) {
        int year = u.captured(3).toInt();
        if (u.captured(3).size() == 2) {
            // With today in 2026, "27" becomes 2027 and stays, while "28" becomes 2028, more than
            // one year ahead, and falls back to 1928.
            int century = today.year() / 100 * 100;
            year += century;
            if (year > today.year() + 1) year -= 100;
        }
        date = QDate(year, u.captured(1).toInt(), u.captured(2).toInt());
    }
    // Text that matched no pattern leaves the date null and 02/30 makes an invalid one; both end
    // here.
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

namespace {

struct Delimiters {
    QChar element, component, terminator;
};

// The element separator follows "ISA"; ISA16 (the component separator) is
// found by counting separators, so an ISA whose fields are not padded reads too,
// and the terminator follows it.
std::optional<Delimiters> delimiters_of(const QString& text) {
    if (text.size() < 4) return std::nullopt;
    Delimiters d;
    d.element = text.at(3);
    int seen = 0;
    // Counting starts on the separator right after "ISA", so the sixteenth is the one just before
    // ISA16.
    for (int i = 3; i < text.size(); ++i) {
        if (text.at(i) != d.element) continue;
        if (++seen == 16) {
            if (i + 2 >= text.size()) return std::nullopt;
            d.component = text.at(i + 1);
            d.terminator = text.at(i + 2);
            // A terminator equal to the element separator would cut the text at every element, so
            // such an ISA is refused.
            if (d.terminator == d.element || d.terminator == d.component) return std::nullopt;
            return d;
        }
    }
    return std::nullopt;
}

}  // namespace

Interchange read_interchange(const QByteArray& raw) {
    QByteArray content = raw;
    // The mark has to go before decoding: Latin-1 would turn its three bytes into characters and
    // the ISA test below would fail.
    if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
    const QString text = QString::fromLatin1(content).trimmed();
    // Errors travel in an object of their own, so transactions already gathered in result are not
    // returned with them.
    Interchange refused;
    auto refuse = [&](const QString& why) {
        refused.error = why;
        return refused;
    };
    if (!text.startsWith(QLatin1String("ISA")))
        return refuse(QStringLiteral("The file is not an X12 interchange (it does not start with ISA)."));
    std::optional<Delimiters> d = delimiters_of(text);
    if (!d) return refuse(QStringLiteral("The ISA segment is incomplete; its delimiters cannot be read."));

    Interchange result;
    result.component = d->component;
    QString isa_control, gs_control;
    // in_interchange stays true once the ISA is read; seen_iea is what closes the file. A group
    // opens only inside the interchange and a transaction only inside a group.
    bool in_interchange = false, in_group = false, in_transaction = false, seen_iea = false;
    int groups = 0, transactions_in_group = 0;
    ReadTransaction current;
    int at_segment = 0;
    for (const QString& raw_segment : text.split(d->terminator)) {
        const QString segment = raw_segment.trimmed();
        // Blank pieces, such as the one after the last terminator, are passed over before
        // numbering and take no segment number.
        if (segment.isEmpty()) continue;
        ReadSegment s;
        s.elements = segment.split(d->element);
        // Taking the tag off the list makes elements.at(0) element 01, which
        // ReadSegment::element(n) relies on.
        s.tag = s.elements.takeFirst().trimmed();
        s.number = ++at_segment;
        auto fail = [&](const QString& why) {
            // Tag and reason go in with one arg call, so a percent sign in a tag from the file is
            // not read as a placeholder.
            return refuse(QStringLiteral("Segment %1 (%2): %3").arg(s.number).arg(s.tag, why));
        };
        if (seen_iea) return fail(QStringLiteral("there is more after the interchange's IEA."));
        if (s.tag == QLatin1String("ISA")) {
            if (in_interchange) return fail(QStringLiteral("a second ISA before the IEA of the first."));
            in_interchange = true;
            isa_control = s.element(13);
        } else if (s.tag == QLatin1String("IEA")) {
            if (!in_interchange || in_group) return fail(QStringLiteral("IEA before its group ended (GE missing)."));
            if (s.element(2) != isa_control)
                return fail(QStringLiteral("IEA control number %1 is not the ISA's %2.").arg(s.element(2), isa_control));
            if (s.element(1) != QString::number(groups))
                return fail(QStringLiteral("IEA counts %1 groups; the interchange has %2.").arg(s.element(1)).arg(groups));
            seen_iea = true;
        } else if (s.tag == QLatin1String("GS")) {
            if (!in_interchange || in_group) return fail(QStringLiteral("GS out of place."));
            in_group = true;
            ++groups;
            gs_control = s.element(6);
            transactions_in_group = 0;
        } else if (s.tag == QLatin1String("GE")) {
            if (!in_group || in_transaction) return fail(QStringLiteral("GE before its transaction ended (SE missing)."));
            if (s.element(2) != gs_control)
                return fail(QStringLiteral("GE control number %1 is not the GS's %2.").arg(s.element(2), gs_control));
            if (s.element(1) != QString::number(transactions_in_group))
                return fail(QStringLiteral("GE counts %1 transactions; the group has %2.").arg(s.element(1)).arg(transactions_in_group));
            in_group = false;
        } else if (s.tag == QLatin1String("ST")) {
            if (!in_group || in_transaction) return fail(QStringLiteral("ST out of place."));
            in_transaction = true;
            ++transactions_in_group;
            current = ReadTransaction{s.element(1), s.element(2), gs_control, {}};
        } else if (s.tag == QLatin1String("SE")) {
            if (!in_transaction) return fail(QStringLiteral("SE without its ST."));
            if (s.element(2) != current.control)
                return fail(QStringLiteral("SE control number %1 is not the ST's %2.").arg(s.element(2), current.control));
            // SE01 counts the ST and SE themselves, which are not stored: three stored segments
            // need a count of 5.
            const int counted = int(current.segments.size()) + 2;
            if (s.element(1) != QString::number(counted))
                return fail(QStringLiteral("SE counts %1 segments; the transaction has %2.").arg(s.element(1)).arg(counted));
            in_transaction = false;
            result.transactions.push_back(std::move(current));
            current = ReadTransaction{};
        } else if (!in_transaction) {
            return fail(QStringLiteral("outside a transaction (ST missing)."));
        } else {
            current.segments.push_back(std::move(s));
        }
    }
    // Checked from the innermost level outwards, because a file cut inside a transaction also has
    // an open group and no IEA, and the message should name everything missing.
    if (in_transaction) return refuse(QStringLiteral("The file ends inside a transaction: its SE, GE and IEA are missing (a truncated file?)."));
    if (in_group) return refuse(QStringLiteral("The file ends inside a group: its GE and IEA are missing (a truncated file?)."));
    if (!seen_iea) return refuse(QStringLiteral("The file has no IEA: the interchange is incomplete (a truncated file?)."));
    // An interchange whose IEA correctly counts no groups also ends here without an error, so an
    // empty error does not promise any transactions.
    return result;
}

}  // namespace x12
