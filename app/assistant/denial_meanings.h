#pragma once
// What a claim adjustment code on a remittance means: its group (CO, PR, OA,
// PI, CR) and its reason number by the published reason code list, with the
// date a stopped reason went out of use.
#include <QString>
#include <optional>

namespace denial_meanings {

struct Reason {
    QString meaning;
    QString stopped;  // YYYY-MM-DD when the code is no longer in use, else empty
    QString note;     // published note, e.g. the code that replaces it
};

// The reason part of a code ("16", "197"); absent when the list does not hold it.
std::optional<Reason> reason(const QString& number);
// "CO" -> what that group says about who bears the amount; empty for an unknown group.
QString group_meaning(const QString& group);
// "CO-16" -> the assistant's own wording when it has one, else the published
// meaning; empty when neither knows the code.
QString meaning_of(const QString& code);

}  // namespace denial_meanings
