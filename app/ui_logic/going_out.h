#pragma once
// The question asked before a claim with scrub errors leaves the office:
// printed, saved as PDF or exported. It names the errors a payer would reject
// so the biller can go back and mend them; Cancel is its default.
#include "billing/scrub.h"
#include "util/json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class Database;
class Settings;

// The scrub of a claim as the program's report runs it: with the payer's filing
// limit from `settings` and, when `database` is given, against the patient's
// other stored claims (either may be null).
ScrubResult scrub_in_practice(const ScrubValues& values, const Settings* settings, Database* database,
                              const QString& claim_id, const QString& patient_id,
                              const QDateTime& now = QDateTime::currentDateTime());

enum class GoingOut { Print, SavePdf, Export };

struct GoingOutQuestion {
    QString title;  // "Scrub Errors"
    QString text;   // which claims have which errors, then the question
    QString go_on;  // the button that goes on ("Print Anyway"); Cancel stands beside it
};

// A claim's scrub errors under the name it is shown by.
struct ClaimErrors {
    QString title;  // the claim's name; empty for the open claim
    std::vector<ScrubFinding> errors;
};

// The question for `claim_count` claims of which `with_errors` have errors; none when no claim has one.
std::optional<GoingOutQuestion> going_out_question(GoingOut how, const std::vector<ClaimErrors>& with_errors,
                                                   int claim_count = 1);

// The scrub errors of the open claim from its values (field id -> text, as
// printed), with the payer's filing limit from `settings` (may be null).
std::vector<ScrubFinding> open_claim_errors(const std::vector<std::pair<QString, QString>>& values,
                                            const Settings* settings,
                                            const QDateTime& now = QDateTime::currentDateTime());
// The question before printing the open claim or saving it as PDF.
std::optional<GoingOutQuestion> open_claim_question(GoingOut how, const std::vector<std::pair<QString, QString>>& values,
                                                    const Settings* settings);
// The question before exporting stored claims.
std::optional<GoingOutQuestion> export_question(const std::vector<Json>& claims, const Settings& settings,
                                                const QDateTime& now = QDateTime::currentDateTime());
