#pragma once
// The claim being edited, without any widget: the open patient and claim, the
// form values by field id, the saved state behind "Save changes to this
// claim?", the crash-recovery draft, and the saving of new claims, updates
// and templates with their naming rules. Questions to the user go through
// `ask_text`; what the user should be told comes back as an EditorNotice.
#include "platform/atomic_file.h"
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class Database;
class Settings;

// A message for the user after an action: a message box, or for a routine
// success (Status) a line in the window's status bar.
struct EditorNotice {
    enum class Kind { None, Information, Warning, Error, Status };
    Kind kind = Kind::None;
    QString title;
    QString text;
};

struct EditorResult {
    bool ok = false;      // the action was done (or, for the patient check, the form has a patient)
    EditorNotice notice;  // Kind::None when there is nothing to tell
};

// A one-line question: title, label and the proposed answer.
struct TextQuestion {
    QString title;
    QString label;
    QString proposed;
};

// A question with a few answers (the first is the default); the answer's index,
// or -1 when the user cancels.
struct ChoiceQuestion {
    QString title;
    QString text;
    QStringList answers;
};

// The end of the claim line while edits are unsaved.
inline const QString CLAIM_MODIFIED_MARK = QStringLiteral("  \u2022 modified");

// One line naming a claim: "Doe, Jane A — Claim 2 — DOS 03/24/2026". The
// date of service is the first service line's "from" date (left out when none
// can be read); a template says so, a form without claim is a "New claim" and
// the blank form is the "Blank form".
QString claim_title(const Json& patient, const std::optional<Json>& claim, const JsonObject& values);

// How many characters a form box takes from typing or pasting: four times what
// it holds on the printed form at ten characters per inch (longer values print
// smaller), and never fewer than 64, so no real value is ever cut but a stray
// paste of a whole document is.
int box_capacity(double width_points);
// A text cut to what a box takes, and how many characters were left out.
struct FittedText {
    QString text;
    int dropped = 0;
};
FittedText fit_to_box(const QString& text, int capacity);

// What a new claim of a patient starts with from that patient's most recent
// claim: the patient and insured boxes (1 to 13), the carrier block above them,
// and the practice boxes (25, 31, 32, 33), never service lines, diagnoses or
// boxes 14 to 23 (nor 24, 26 to 30), which belong to each visit.
JsonObject carried_into_new_claim(const JsonObject& data);
// The patient's most recent real claim (last changed; templates are no claims), if any.
std::optional<Json> most_recent_claim(const std::vector<Json>& patient_claims);

class ClaimEditor {
public:
    ClaimEditor(Database& db, Settings& settings);

    // --- the open patient and claim ---
    // A form is opened for a patient and, optionally, one of its claims; the
    // values are set afterwards by set_values and taken as the saved state.
    void open(const Json& patient, const std::optional<Json>& claim);
    // What was typed on the blank form now belongs to this patient (no claim).
    void take_over(const Json& patient);
    // The patient; the blank pseudo-patient when none is loaded.
    const Json& patient() const { return patient_; }
    const std::optional<Json>& claim() const { return claim_; }  // absent for a new claim
    // The open claim is a template (saving over it asks first).
    bool is_template_open() const;
    // The line the toolbar shows for the open claim, marked while edits are unsaved.
    QString title() const;

    // --- values ---
    const JsonObject& values() const { return values_; }
    void set_values(const JsonObject& values) { values_ = values; }
    void set_value(const QString& field_id, const QString& value) { values_.set(field_id, value); }

    // --- unsaved edits ---
    // The values against the saved state taken at opening and after each save.
    bool has_unsaved_changes() const;
    void mark_saved_state() { saved_snapshot_ = values_; }

    // --- crash-recovery draft ---
    QString draft_path() const;
    // Writes the values to the draft file when `auto_save` is on and there is
    // something unsaved and new since the last write; false when nothing was written.
    bool write_draft();
    // Removes the draft this session wrote or took over (a draft left by an
    // earlier run is only removed once the user has answered for it).
    void discard_draft();
    // The draft file now belongs to this session (its values are in the form).
    void adopt_draft() { draft_owned_ = true; }
    bool owns_draft() const { return draft_owned_; }
    // Told once when a draft cannot be written (again after a write succeeded).
    std::function<void(const QString& reason)> on_draft_failed;

    // --- naming ---
    // The patient name in box 2 (trimmed), or empty.
    QString patient_name_from_form() const;
    // A claim name no stored claim has: the base itself, else "base (1)", ...
    QString next_record_name(const QString& base_name) const;

    // --- saving ---
    // Asks a question; absent when the user cancels.
    std::function<std::optional<QString>(const TextQuestion&)> ask_text;
    std::function<int(const ChoiceQuestion&)> ask_choice;
    // After a claim (or template) was stored; the saved state and the draft are already settled.
    std::function<void(const Json& claim)> on_claim_saved;
    // After a patient was created from the blank form.
    std::function<void(const Json& patient)> on_patient_created;
    // Shows a stored claim in the form in place of what is there (the open
    // claim as another program or workstation saved it).
    std::function<void(const Json& claim)> on_reload_claim;

    // Stores a new patient of that name and makes it the open patient (no claim).
    EditorResult create_patient(const QString& name);
    // On the blank form asks for the new patient's name and creates the patient.
    // Not ok when the user cancels, gives no name, or the patient could not be stored.
    EditorResult ensure_patient_for_blank_form();
    // "Save as New Record": a new claim named after box 2 (else the claim or
    // patient, else "New Claim"), numbered when the name is taken.
    EditorResult save_as_new();
    // "Save as Template": a claim marked as template, under the name the user gives.
    EditorResult save_as_template();
    // "Update/Save Record": writes the open claim, or stores a new "Claim N";
    // an open claim deleted meanwhile is stored again as a new claim. Over a
    // template it first asks whether to overwrite it or save a new claim.
    EditorResult update_record();

    // --- changes made elsewhere ---
    // After another program or workstation changed the practice: an open claim
    // without unsaved edits follows the stored one. Its stored version and
    // members are taken over; when its form values (or name) changed, the stored
    // claim is returned and the form must show it. Absent when nothing is to be
    // shown: no open claim, unsaved edits, the claim gone, or only bookkeeping changed.
    std::optional<Json> follow_outside_change();

private:
    EditorResult write_failure(const QString& what, const QString& reason) const;
    // The refused save of a claim changed elsewhere: asks to reload it or cancel.
    EditorResult conflict_answer(const QString& message);
    // Writes the values into the draft (even with auto-save off) and leaves it
    // there for the next start, so reloading the form does not remove it.
    bool keep_values_in_draft();
    // The form's values as they are now, written to the unsaved-claim draft (a failure told on the console).
    WriteResult write_values_to_draft();
    void restore_patient_if_deleted();
    // Stores a new claim and makes it the open claim; after a failed write the
    // open claim stays what it was (nothing was stored).
    EditorResult store_new_claim(Json& claim);
    void claim_saved(const Json& claim);
    EditorResult store_numbered_claim(const QString& patient_id, const JsonObject& data);
    // The open patient's template of that name (blanks around it ignored), if any.
    std::optional<Json> patient_template_named(const QString& name) const;
    // Writes the form into a stored template; it becomes the open claim.
    EditorResult overwrite_template(const Json& stored_template);

    Database& db_;
    Settings& settings_;
    Json patient_;
    std::optional<Json> claim_;
    qint64 claim_version_ = -1;  // the open claim's stored version where the store keeps versions
    JsonObject values_;
    JsonObject saved_snapshot_;
    JsonObject last_draft_data_;
    bool draft_owned_ = false;
    bool draft_failure_told_ = false;
};
