#pragma once
// Saving rules of the claim form: the form data map, the patient name taken
// from box 2, and the names given to new claims.
#include "util/json.h"

#include <QSet>
#include <QString>
#include <utility>
#include <vector>

// Id of the pseudo-patient shown when no patient is loaded; never stored.
extern const char* const BLANK_PATIENT_ID;

// The form counts as blank without a patient or with the blank pseudo-patient.
bool is_blank_form_patient(const Json& patient);

// Field id -> value, one entry per pair in order; a repeated id keeps its first
// place and takes the later value.
JsonObject form_data_map(const std::vector<std::pair<QString, QString>>& values);

// The form data map of a stored claim after editing: the widgets' values in
// order, with the stored values of the earlier layout's boxes that the 02/12
// form has no input for (8, 9b, 9c, 11b employer, 30, the split box 21 cells)
// kept in their places as they are. Other stored values without a widget are
// not carried over.
JsonObject form_data_keeping(const JsonObject& stored, const std::vector<std::pair<QString, QString>>& values);

// The text a field widget shows for a stored value: for a check box "X" when
// the value is truthy (true, "X", any non-empty text) and "" otherwise; for a
// text field the value's text, "" for none.
QString stored_field_text(const Json& stored, bool checkbox);

// The patient's name from box 2 (trimmed), or empty.
QString patient_name_from_form(const JsonObject& form_data);

// A claim name not in `taken`: the base itself, else "base (1)", "base (2)", ...
// (a base that already ends in "(digits)" is numbered from its stem).
QString next_free_claim_name(const QString& base_name, const QSet<QString>& taken);

// "Claim N" for the patient's next claim, N being one more than its claim count.
QString numbered_claim_name(int claims_of_patient);

// The patient object a save from the blank form stores.
Json new_form_patient(const QString& name);

// True when the form's values differ from the snapshot taken when it was loaded
// or last saved. A field missing on one side counts as empty there.
bool form_data_differs(const JsonObject& current, const JsonObject& snapshot);
