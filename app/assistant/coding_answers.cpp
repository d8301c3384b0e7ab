/*
 * Answers a message from a table of patterns and answers, compiled to regular expressions on the
 * first call and then searched in row order, so a narrow pattern has to stand before a broader one
 * that matches the same words.
 */
#include "assistant/coding_answers.h"

#include <QRegularExpression>
#include <vector>

namespace coding_answers {

namespace {

struct Row {
    const char* pattern;
    const char* answer;
};
const Row ROWS[] = {
#include "assistant/coding_answers.inc"
};

}  // namespace

QString answer_for(const QString& lowered) {
    static const std::vector<std::pair<QRegularExpression, QString>> table = [] {
        std::vector<std::pair<QRegularExpression, QString>> rows;
        for (const Row& row : ROWS) rows.emplace_back(QRegularExpression(QString::fromUtf8(row.pattern)), QString::fromUtf8(row.answer));
        return rows;
    }();
    for (const auto& row : table)
        if (lowered.contains(row.first)) return row.second;
    return QString();
}

}  // namespace coding_answers
