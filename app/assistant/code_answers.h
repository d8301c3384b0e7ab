#pragma once
// The assistant's answers about one code: an ICD-10-CM diagnosis code of any
// shape (u07.1, F32A, m79.a11), an HCPCS Level II code with its dates, or a
// provider taxonomy code, each from the release in effect today.
#include <QString>
#include <optional>

namespace code_answers {

enum class Kind { Diagnosis, Taxonomy };
struct NamedCode {
    Kind kind;
    QString code;  // as typed, upper-cased
};

// The code a message asks about, when it names a taxonomy code or a
// diagnosis code: one the ICD-10-CM releases hold, or any code of that shape
// written with its point or asked as "icd CODE", "code CODE", "is CODE
// billable". HCPCS and CPT shapes are left to their own answers.
std::optional<NamedCode> named_code(const QString& raw);

// The answer about a diagnosis code: title, status, history; the billable
// codes of a header; a code in no release said to be one.
QString diagnosis_answer(const QString& code);
// The answer about an HCPCS code held by the release; absent when it holds none.
std::optional<QString> hcpcs_answer(const QString& code);
QString taxonomy_answer(const QString& code);
// The answer to a NamedCode.
QString answer(const NamedCode& named);

// The notice about out-of-date releases, once per run, with a blank line after it; empty otherwise.
QString first_answer_notice();

}  // namespace code_answers
