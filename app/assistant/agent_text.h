#pragma once
// Text tests shared by the assistant's router and answers: the shapes of
// procedure, supply and diagnosis codes, phrase lists, first matches.
#include "util/display_text.h"
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <cstddef>
#include <vector>

namespace agent_text {

// A five-digit word (a CPT code): 99213.
inline const QRegularExpression& five_digit_word() {
    static const QRegularExpression re(QStringLiteral(R"(\b(\d{5})\b)"));
    return re;
}
// A letter A-V or X-Z and four digits as a word (an HCPCS Level II code), on upper-cased text: E0601.
inline const QRegularExpression& hcpcs_word() {
    static const QRegularExpression re(QStringLiteral(R"(\b([A-VX-Z]\d{4})\b)"));
    return re;
}
// A letter other than U, two digits, an optional point, up to four digits and
// an optional letter, as a word (an ICD-10-CM code), on upper-cased text: E11.9.
inline const QRegularExpression& icd10_word() {
    static const QRegularExpression re(QStringLiteral(R"(\b([A-TV-Z]\d{2}\.?\d{0,4}[A-Z]?)\b)"));
    return re;
}

// A claim adjustment group and reason code as a word, on upper-cased text,
// with or without its hyphen: CO-16, CO16, CO 16, PR-1.
inline const QRegularExpression& reason_code_word() {
    static const QRegularExpression re(QStringLiteral(R"(\b(CO|PR|OA|PI|CR)[-\s]?(\d{1,3})\b)"));
    return re;
}

// The lay terms of the synonyms table, each as a whole-word pattern with the
// words the code descriptions use for it, in table order.
struct LayTerm {
    QRegularExpression pattern;
    QString search_words;
};

inline const std::vector<LayTerm>& lay_terms() {
    struct Row { const char* term; const char* search_words; };
    static const Row rows[] = {
#include "assistant/lay_terms.inc"
    };
    static const std::vector<LayTerm> table = [] {
        std::vector<LayTerm> terms;
        for (const Row& row : rows)
            terms.push_back({QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(QString::fromLatin1(row.term)) +
                                                QStringLiteral("\\b")),
                             QString::fromLatin1(row.search_words)});
        return terms;
    }();
    return table;
}

// The search words of the first lay term found in a lowered text; empty when none is.
inline QString lay_term_search_words(const QString& lowered) {
    for (const LayTerm& term : lay_terms())
        if (lowered.contains(term.pattern)) return term.search_words;
    return QString();
}

// Search terms with every lay term replaced by its search words.
inline QString with_search_words(const QString& terms) {
    QString out = terms;
    for (const LayTerm& term : lay_terms()) out.replace(term.pattern, term.search_words);
    return out;
}

// "E119" -> "E11.9": a diagnosis code typed without its point; a code that
// has its point, or is too short for one, stays as it is.
inline QString dotted_icd10(const QString& code) {
    if (code.contains(QLatin1Char('.')) || code.size() <= 3) return code;
    return code.left(3) + QLatin1Char('.') + code.mid(3);
}

// The first group of the first match, empty when nothing matches.
inline QString first_capture(const QRegularExpression& pattern, const QString& text) {
    QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

template <std::size_t N>
bool contains_any(const QString& text, const char* const (&phrases)[N]) {
    for (const char* phrase : phrases)
        if (text.contains(QLatin1String(phrase))) return true;
    return false;
}

inline QString utf8(const char* text) { return QString::fromUtf8(text); }

// A value from stored data or from the user's own words, ready to stand inside
// an answer: line breaks and other control characters become blanks, direction
// overrides and isolates are dropped (they could show "evil.exe" as
// "exe.live"), the answer's markup characters are escaped ("\*", "\\") so a
// name can never turn bold on or off, and a value with right-to-left letters
// is set in a direction isolate, so it keeps its own order without reordering
// the words around it.
inline QString shown(const QString& value) {
    const QString isolated = isolated_for_display(value);
    QString out;
    out.reserve(isolated.size() + 4);
    for (QChar c : isolated) {
        if (c == QLatin1Char('*') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

}  // namespace agent_text
