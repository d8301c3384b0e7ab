#pragma once
// The questions asked before a patient or a claim is deleted. They name what
// goes, so that a biller who has four claims of one patient on screen knows
// which one the answer deletes.
#include "util/json.h"

#include <QString>

// "Delete this claim?" with the patient's name (`patient_name`, else the
// claim's own name), the claim's name when it is another, the first date of
// service and the billed amount.
QString claim_delete_question(const Json& claim, const QString& patient_name);
// The same, also saying how many payment postings of the claim are deleted with it.
QString claim_delete_question(const Json& claim, const QString& patient_name, int posting_count);
// "Delete patient 'Doe, Jane'?" and how many claims are deleted with the patient.
QString patient_delete_question(const Json& patient, int claim_count);
// The same, also naming the patient's templates that go with it (templates are not claims)
// and how many payment postings of those claims go with them.
QString patient_delete_question(const Json& patient, int claim_count, int template_count, int posting_count);
