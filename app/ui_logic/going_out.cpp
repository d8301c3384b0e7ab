/*
 * Runs the claim scrub and words the question asked when a claim with errors is about to be
 * printed, saved as PDF or exported. The open claim and the stored claims for export take the same
 * path: their values are scrubbed with the payer's filing limit, and the errors go to
 * going_out_question, which returns nothing when there are none. That path does not look at the
 * patient's other claims; scrub_in_practice does so when it gets a database and a patient id.
 */
#include "ui_logic/going_out.h"

#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"

#include <algorithm>

namespace {

// Enough to see what is wrong without a box taller than the screen.
constexpr int ERRORS_SHOWN = 8;
constexpr int CLAIMS_SHOWN = 5;

QString error_lines(const std::vector<ScrubFinding>& errors) {
    QStringList lines;
    // At most ERRORS_SHOWN errors are listed and the rest are counted: 10 errors give 8 lines and
    // "… and 2 more".
    for (size_t i = 0; i < errors.size() && i < size_t(ERRORS_SHOWN); ++i)
        lines << QStringLiteral("• %1: %2").arg(errors[i].field, errors[i].message);
    if (errors.size() > size_t(ERRORS_SHOWN)) lines << QStringLiteral("• … and %1 more").arg(errors.size() - ERRORS_SHOWN);
    return lines.join(QLatin1Char('\n'));
}

QString errors_word(size_t count) { return count == 1 ? QStringLiteral("1 error") : QStringLiteral("%1 errors").arg(count); }

ScrubResult scrub_with_settings(const JsonObject& data, const Settings* settings, const QDateTime& now) {
    ScrubValues values = scrub_values(data);
    ScrubContext context;
    // Without settings the filing limit keeps the default that ScrubContext gives it.
    if (settings) context.timely_filing_days = timely_filing_days(*settings, values);
    return validate_claim_data(values, now, context);
}

}  // namespace

ScrubResult scrub_in_practice(const ScrubValues& values, const Settings* settings, Database* database,
                              const QString& claim_id, const QString& patient_id, const QDateTime& now) {
    StoredServices stored;
    ScrubContext context;
    if (settings) context.timely_filing_days = timely_filing_days(*settings, values);
    // Both a database and a patient id are needed to find the patient's claims. Otherwise the
    // claim is scrubbed by itself, with the filing limit as the only context.
    if (database && !patient_id.isEmpty()) {
        for (const Json& claim : database->get_records(patient_id)) stored.add(claim);
        // The filing limit set above is carried over, since the whole context is replaced. The
        // context points to `stored`, which therefore has to live until validate_claim_data
        // returns.
        context = ScrubContext{context.timely_filing_days, claim_id, patient_id, &stored};
    }
    return validate_claim_data(values, now, context);
}

std::optional<GoingOutQuestion> going_out_question(GoingOut how, const std::vector<ClaimErrors>& with_errors,
                                                   int claim_count) {
    // Entries without errors are dropped here, so callers may pass claims that turned out clean.
    // The pointers refer into with_errors, which the caller keeps alive during the call.
    std::vector<const ClaimErrors*> failing;
    for (const ClaimErrors& claim : with_errors)
        if (!claim.errors.empty()) failing.push_back(&claim);
    if (failing.empty()) return std::nullopt;
    GoingOutQuestion question;
    question.title = QStringLiteral("Scrub Errors");
    // Printing and saving handle one claim, so only the first failing entry is described and its
    // title is not used.
    if (how != GoingOut::Export) {
        // The three texts are filled in by one arg call, so a "%2" inside a scrub message stays as
        // it is.
        question.text = QStringLiteral("This claim has %1 a payer would reject:\n\n%2\n\n%3")
                            .arg(errors_word(failing.front()->errors.size()), error_lines(failing.front()->errors),
                                 how == GoingOut::Print ? QStringLiteral("Print it anyway?")
                                                        : QStringLiteral("Save it as PDF anyway?"));
        question.go_on = how == GoingOut::Print ? QStringLiteral("Print Anyway") : QStringLiteral("Save Anyway");
        return question;
    }
    QStringList parts;
    for (size_t i = 0; i < failing.size() && i < size_t(CLAIMS_SHOWN); ++i)
        parts << QStringLiteral("%1:\n%2").arg(failing[i]->title, error_lines(failing[i]->errors));
    if (failing.size() > size_t(CLAIMS_SHOWN)) parts << QStringLiteral("… and %1 more claims").arg(failing.size() - CLAIMS_SHOWN);
    // The total is never less than the number of failing claims. With claim_count left at 1 and 3
    // failing claims, the heading says "3 of 3" and not "3 of 1".
    const int count = std::max(claim_count, int(failing.size()));
    QString head = count == 1 ? QStringLiteral("This claim has errors a payer would reject:")
                              : QStringLiteral("%1 of %2 claims have errors a payer would reject:").arg(failing.size()).arg(count);
    question.text = QStringLiteral("%1\n\n%2\n\nThe export leaves out the claims it cannot send and lists them afterwards. "
                                   "Go on with the export?")
                        .arg(head, parts.join(QStringLiteral("\n\n")));
    question.go_on = QStringLiteral("Export");
    return question;
}

std::vector<ScrubFinding> open_claim_errors(const std::vector<std::pair<QString, QString>>& values,
                                            const Settings* settings, const QDateTime& now) {
    // Trimmed as the scrub report reads the form.
    JsonObject data;
    for (const auto& [id, text] : values) data.set(id, text.trimmed());
    return scrub_with_settings(data, settings, now).errors;
}

std::optional<GoingOutQuestion> open_claim_question(GoingOut how, const std::vector<std::pair<QString, QString>>& values,
                                                    const Settings* settings) {
    // The title stays empty because the question for printing or saving says "This claim". For
    // GoingOut::Export the empty title would stand above the errors.
    return going_out_question(how, {{QString(), open_claim_errors(values, settings)}});
}

std::optional<GoingOutQuestion> export_question(const std::vector<Json>& claims, const Settings& settings,
                                                const QDateTime& now) {
    std::vector<ClaimErrors> found;
    for (const Json& claim : claims) {
        ClaimView view(claim);
        // A claim without a data object cannot be scrubbed and adds no errors, but it still counts
        // in the total passed below: 3 claims, one of them without data and one failing, give "1
        // of 3 claims".
        if (!view.data().is_object()) continue;
        std::vector<ScrubFinding> errors = scrub_with_settings(view.data().object(), &settings, now).errors;
        // A claim without a name is listed by its id, so the biller can still find it.
        if (!errors.empty()) found.push_back({view.name().isEmpty() ? view.id() : view.name(), std::move(errors)});
    }
    return going_out_question(GoingOut::Export, found, int(claims.size()));
}
