#include "assistant/report_names.h"

#include <QRegularExpression>
#include <algorithm>
#include <vector>

namespace report_names {

namespace {

struct Row {
    const char* words;
    const char* report;
    int alone;  // 1: alone; 0: with a report word; 2: with a report word or "list"
};
const Row ROWS[] = {
#include "assistant/report_names.inc"
};

// Lower case, hyphens and marks as blanks, every word in its singular form:
// "Write-Offs report" -> "write off report".
QString normalised(const QString& text) {
    QString t = text.toLower();
    t.replace(QRegularExpression(QStringLiteral(R"([^\w/]+)")), QStringLiteral(" "));
    QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        if (word.size() > 3 && word.endsWith(QLatin1Char('s')) && !word.endsWith(QLatin1String("ss"))) word.chop(1);
    return QLatin1Char(' ') + words.join(QLatin1Char(' ')) + QLatin1Char(' ');
}

struct Matcher {
    QString words;  // normalised, with a blank at each end
    QString report;
    int alone;
};

const std::vector<Matcher>& matchers() {
    static const std::vector<Matcher> list = [] {
        std::vector<Matcher> m;
        for (const Row& row : ROWS) m.push_back({normalised(QString::fromUtf8(row.words)), QString::fromLatin1(row.report), row.alone});
        // The longest names first, so "charges by referring physician" wins over "referring".
        std::stable_sort(m.begin(), m.end(), [](const Matcher& a, const Matcher& b) { return a.words.size() > b.words.size(); });
        return m;
    }();
    return list;
}

}  // namespace

const std::vector<Name>& names() {
    static const std::vector<Name> list = [] {
        std::vector<Name> n;
        for (const Row& row : ROWS) n.push_back({QString::fromUtf8(row.words), QString::fromLatin1(row.report), row.alone == 1});
        return n;
    }();
    return list;
}

QString report_named(const QString& lowered) {
    const QString text = normalised(lowered);
    static const QRegularExpression report_word(QStringLiteral(R"( (?:report|summary|breakdown) )"));
    const bool asks_report = text.contains(report_word);
    const bool asks_list = text.contains(QLatin1String(" list "));
    for (const Matcher& m : matchers()) {
        const bool named = m.alone == 1 || asks_report || (m.alone == 2 && asks_list);
        if (named && text.contains(m.words)) return m.report;
    }
    return QString();
}

}  // namespace report_names
