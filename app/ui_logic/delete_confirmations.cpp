/*
 * Builds the questions asked before a claim or a patient is deleted; the functions only compose
 * text and delete nothing. The short forms pass zero counts to the longer ones, which add a
 * sentence for each kind of record whose count is above zero. Names go through clean_display_name,
 * so a page prefix in a stored name does not show.
 */
#include "ui_logic/delete_confirmations.h"

#include "billing/claim_index.h"
#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "ui_logic/records_browser_rules.h"

QString claim_delete_question(const Json& claim, const QString& patient_name) {
    return claim_delete_question(claim, patient_name, 0);
}

QString claim_delete_question(const Json& claim, const QString& patient_name, int posting_count) {
    ClaimView view(claim);
    // Data that is not an object is replaced by an empty one, so the lookups below have an object
    // to read.
    const JsonObject data = view.data().is_object() ? view.data().object() : JsonObject();
    const QString claim_name = clean_display_name(view.name());
    // A blank patient name gives way to the claim's own name; the two are then equal and the
    // "Claim:" line is left out.
    const QString patient = patient_name.trimmed().isEmpty() ? claim_name : clean_display_name(patient_name);
    QString service_date = claim_keys::value(data, QStringLiteral("_24_1_a_dos_from")).trimmed();
    if (service_date.isEmpty()) service_date = QStringLiteral("none entered");
    QString text = QStringLiteral("Delete this claim?\n\nPatient: %1\n").arg(patient);
    // Claims are often named after their patient; a name of its own is shown as well.
    if (claim_name != patient) text += QStringLiteral("Claim: %1\n").arg(claim_name);
    // Both values go in with one arg call, so a "%2" typed into the stored date is not taken for a
    // place marker.
    text += QStringLiteral("Date of service: %1\nAmount: %2\n").arg(service_date, billed_amount(data).format());
    if (posting_count == 1) text += QStringLiteral("\nThe payment posting recorded on it is deleted too.\n");
    else if (posting_count > 1)
        text += QStringLiteral("\nThe %1 payment postings recorded on it are deleted too.\n").arg(posting_count);
    return text + QStringLiteral("\nThis cannot be undone.");
}

QString patient_delete_question(const Json& patient, int claim_count) { return patient_delete_question(patient, claim_count, 0, 0); }

QString patient_delete_question(const Json& patient, int claim_count, int template_count, int posting_count) {
    QString text = QStringLiteral("Delete patient '%1'?").arg(clean_display_name(PatientView(patient).name()));
    if (claim_count == 1) text += QStringLiteral("\n\nThe patient's claim is deleted too.");
    else if (claim_count > 1) text += QStringLiteral("\n\nAll %1 claims of the patient are deleted too.").arg(claim_count);
    // This continues the sentence about the claims ("them"), so it reads right only when
    // claim_count is at least 1.
    if (posting_count == 1) text += QStringLiteral(" So is the payment posting recorded on them.");
    else if (posting_count > 1)
        text += QStringLiteral(" So are the %1 payment postings recorded on them.").arg(posting_count);
    if (template_count == 1) text += QStringLiteral("\n\nThe patient's template is deleted too.");
    else if (template_count > 1) text += QStringLiteral("\n\nThe patient's %1 templates are deleted too.").arg(template_count);
    text += QStringLiteral("\n\nThis cannot be undone.");
    return text;
}
