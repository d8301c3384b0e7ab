#pragma once
// Text tests shared by the assistant's router and answers: the shapes of
// procedure, supply and diagnosis codes, phrase lists, first matches.
#include <QLatin1String>
#include <QRegularExpression>
#include <QString>
#include <cstddef>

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

}  // namespace agent_text
