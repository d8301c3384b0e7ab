#pragma once
// Everyday coding questions in billers' words ("flu shot code", "gz vs ga",
// "telehealth modifier", "hypertension with ckd"), answered from a data table.
#include <QString>

namespace coding_answers {

// The answer to the first table row whose pattern the lowered message matches;
// empty when none does.
QString answer_for(const QString& lowered);

}  // namespace coding_answers
