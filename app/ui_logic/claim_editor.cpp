/*
 * Works out what a claim's title shows, how much a box takes and what a new claim inherits, and
 * carries an open claim through editing, drafting and saving. A form starts with open, then
 * set_values and mark_saved_state; from there unsaved work is the difference between values_ and
 * saved_snapshot_. Successful saves end in claim_saved, which resets that difference, drops the
 * session's draft and then tells the window. A failed write or a cancelled question leaves the
 * typed values in place. claim_version_ remembers which stored version was opened, so that
 * update_record can notice a change made elsewhere.
 */
#include "ui_logic/claim_editor.h"

#include "billing/stored_records.h"
#include "form/form_data.h"
#include "form/form_layout.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/console.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/form_draft.h"
#include "util/display_text.h"
#include "util/values.h"

#include <QSet>
#include <algorithm>

namespace {

// The same id marks the pseudo-patient in memory and a draft typed on the blank form, so such a
// draft can be told from one of a stored patient.
const QString BLANK_FORM_ID = QString::fromLatin1(BLANK_PATIENT_ID);

// Stands in for a patient so that patient_ is usable before one is loaded. It is not stored: the
// saving paths first replace it through create_patient.
Json blank_form_patient() {
    JsonObject blank;
    blank.set(record_keys::ID, BLANK_FORM_ID);
    blank.set(record_keys::NAME, QString());
    blank.set(QStringLiteral("pdfPath"), QStringLiteral("CMS1500_form.pdf"));
    blank.set(QStringLiteral("fields"), Json(JsonArray()));
    return Json(blank);
}

EditorResult done(const QString& title, const QString& text) {
    return {true, {EditorNotice::Kind::Information, title, text}};
}

// A routine success, told in the status bar rather than in a box to click away.
EditorResult saved_notice(const QString& text) { return {true, {EditorNotice::Kind::Status, QString(), text}}; }

// Not ok, yet with an empty notice of Kind::None: the caller stops, but has nothing to tell a user
// who cancelled.
const EditorResult CANCELLED{false, {}};

}  // namespace

// The order of the tests matters. The blank form is answered before the claim is looked at, a
// missing claim before anything reads it, and a template before the dates, so a template's title
// carries no date of service.
QString claim_title(const Json& patient, const std::optional<Json>& claim, const JsonObject& values) {
    const QString dash = QStringLiteral(" \u2014 ");
    if (is_blank_form_patient(patient)) return QStringLiteral("Blank form") + dash + QStringLiteral("new claim");
    QString line = isolated_for_display(clean_display_name(PatientView(patient).name()));
    if (!claim) return line + dash + QStringLiteral("New claim");
    const QString claim_name = isolated_for_display(ClaimView(*claim).name());
    if ((*claim)[record_keys::IS_TEMPLATE].truthy())
        return line + dash + QStringLiteral("Template \u201c%1\u201d (saving over it asks first)").arg(claim_name);
    line += dash + claim_name;
    for (int service_line = 1; service_line <= 6; ++service_line) {
        const QString id = QStringLiteral("page1_0_24a_%1_dates_of_service_from_mm_dd_yy").arg(service_line);
        const Json* value = values.find(id);
        if (!value) continue;
        TypedDate date = read_typed_date(id, value->display_text(), QDate::currentDate());
        if (date.state != TypedDate::State::Valid) continue;
        return line + dash + QStringLiteral("DOS ") + date.date.toString(QStringLiteral("MM/dd/yyyy"));
    }
    return line;
}

namespace {

// The box a field id belongs to: the number it starts with after the page
// prefix ("page1_0_11c_..." and "_11c_..." are box 11); 0 for the carrier
// block and ids without a number; -1 for an id of no box at all.
int box_of_field(const QString& field_id) {
    // For "page1_0_11c_x" the eight characters of the prefix go first, leaving "11c_x", whose
    // leading digits give 11. For "_11c_x" the underscore goes instead, with the same result.
    QString id = field_id;
    if (id.startsWith(QLatin1String("page1_0_"))) id = id.mid(8);
    while (id.startsWith(QLatin1Char('_'))) id = id.mid(1);
    // Must come before the digits are read: "34_mailing_address" starts with a number and would
    // otherwise count as box 34, which carried_into_new_claim leaves behind.
    if (id.startsWith(QLatin1String("header_carrier")) || id.startsWith(QLatin1String("34_mailing_address"))) return 0;
    int digits = 0;
    while (digits < id.size() && id[digits].isDigit()) ++digits;
    // Without a leading digit the answer is -1 and not 0, because 0 means the carrier block and
    // would be carried into new claims.
    return digits == 0 ? -1 : id.left(digits).toInt();
}

}  // namespace

// A box 150 points wide prints 20 characters (20.8 rounded down) and takes 80. One 60 points wide
// prints 8, and 4 times 8 is 32, so the floor of 64 applies.
int box_capacity(double width_points) {
    const int printed = int(width_points / 7.2);  // 10 characters per inch, 72 points per inch
    return std::max(64, 4 * printed);
}

// A negative capacity means no limit. Lengths are QString units, in which a character outside the
// basic plane takes two: four letters and an emoji are 6 units, so a capacity of 5 would split the
// emoji; keep drops to 4 and dropped is 2.
FittedText fit_to_box(const QString& text, int capacity) {
    if (capacity < 0 || text.size() <= capacity) return {text, 0};
    int keep = capacity;
    if (keep > 0 && text[keep - 1].isHighSurrogate()) --keep;  // never half a character
    return {text.left(keep), int(text.size()) - keep};
}

JsonObject carried_into_new_claim(const JsonObject& data) {
    JsonObject carried;
    for (const auto& [id, value] : data) {
        const int box = box_of_field(id);
        // Box 11 passes and box 24 does not, so a service line's dates and charges stay with the
        // old visit. An id of no box gives -1, which fails each of these tests and is left out
        // too.
        if (box == 0 || (box >= 1 && box <= 13) || box == 25 || (box >= 31 && box <= 33)) carried.set(id, value);
    }
    return carried;
}

std::optional<Json> most_recent_claim(const std::vector<Json>& patient_claims) {
    std::optional<Json> newest;
    for (const Json& claim : patient_claims) {
        if (!ClaimView(claim).counts_as_claim()) continue;
        // The comparison is strict, so of two claims changed at the same time the earlier one in
        // the list is kept. With no real claim in the list the result stays absent.
        if (!newest || ClaimView(claim).last_changed() > ClaimView(*newest).last_changed()) newest = claim;
    }
    return newest;
}

// The database and settings are held by reference and must outlive the editor. Until open or
// take_over is called, the editor is on the blank form with no claim.
ClaimEditor::ClaimEditor(Database& db, Settings& settings)
    : db_(db), settings_(settings), patient_(blank_form_patient()) {}

// Leaves values_, saved_snapshot_ and the draft state as they were. Until the caller has called
// set_values and mark_saved_state, has_unsaved_changes still compares the previous form's values.
void ClaimEditor::open(const Json& patient, const std::optional<Json>& claim) {
    patient_ = patient;
    claim_ = claim;
    // The version is read at opening because update_record hands it back to the store when saving;
    // read any later, it could already include another workstation's change and hide the conflict.
    claim_version_ = claim ? db_.record_version(ClaimView(*claim).id()) : -1;
}

// The typed values and the saved snapshot stay untouched, so what was unsaved on the blank form is
// still unsaved under the new patient. claim_version_ can stay as well, since it is used only
// while a claim is open.
void ClaimEditor::take_over(const Json& patient) {
    patient_ = patient;
    claim_.reset();
}

bool ClaimEditor::is_template_open() const { return claim_ && (*claim_)[record_keys::IS_TEMPLATE].truthy(); }

QString ClaimEditor::title() const {
    QString line = claim_title(patient_, claim_, values_);
    if (has_unsaved_changes()) line += CLAIM_MODIFIED_MARK;
    return line;
}

bool ClaimEditor::has_unsaved_changes() const { return form_data_differs(values_, saved_snapshot_); }

// --- draft ---

QString ClaimEditor::draft_path() const { return form_draft_path(db_.data_dir); }

// Writes regardless of the auto-save setting, which write_draft checks itself, so that
// keep_values_in_draft can use it too. An empty claim id in the draft stands for a claim not
// stored yet.
WriteResult ClaimEditor::write_values_to_draft() {
    FormDraft draft;
    draft.patient_id = is_blank_form_patient(patient_) ? BLANK_FORM_ID : PatientView(patient_).id();
    draft.claim_id = claim_ ? ClaimView(*claim_).id() : QString();
    draft.data = values_;
    draft.saved_at = iso_now();
    WriteResult written = write_form_draft(draft_path(), draft);
    if (!written) console_line(QStringLiteral("Error writing the unsaved claim draft: %1").arg(written.error));
    return written;
}

bool ClaimEditor::write_draft() {
    if (!settings_.get(QStringLiteral("app"), QStringLiteral("auto_save"), Json(true)).to_bool(true)) return false;
    if (!has_unsaved_changes()) return false;
    // Equal values alone are not enough to skip the write: the file must also belong to this
    // session. After keep_values_in_draft has given the file up, the next unsaved edit is written
    // again.
    if (draft_owned_ && values_ == last_draft_data_) return false;  // nothing new since the last write
    WriteResult written = write_values_to_draft();
    if (!written) {
        // Drafts may be attempted again and again, so the user hears of a run of failures once; a
        // write that succeeds rearms the message.
        if (!draft_failure_told_ && on_draft_failed) on_draft_failed(written.error);
        draft_failure_told_ = true;
        return false;
    }
    draft_failure_told_ = false;
    draft_owned_ = true;
    last_draft_data_ = values_;
    return true;
}

// Without ownership the file is left alone, since it may hold work from an earlier run or values
// set aside by keep_values_in_draft. Clearing last_draft_data_ forgets what the removed file held.
void ClaimEditor::discard_draft() {
    if (!draft_owned_) return;
    if (!remove_form_draft(draft_path()))
        console_line(QStringLiteral("Error removing the unsaved claim draft: %1").arg(draft_path()));
    draft_owned_ = false;
    last_draft_data_ = JsonObject();
}

// --- naming ---

QString ClaimEditor::patient_name_from_form() const { return ::patient_name_from_form(values_); }

// Collects the names of all stored records, whatever the patient and including templates, so a
// name used by another patient also counts as taken.
QString ClaimEditor::next_record_name(const QString& base_name) const {
    QSet<QString> taken;
    for (const Json& claim : db_.get_records()) taken.insert(claim[record_keys::NAME].display_text());
    return next_free_claim_name(base_name, taken);
}

// --- saving ---

EditorResult ClaimEditor::write_failure(const QString& what, const QString& reason) const {
    return {false,
            {EditorNotice::Kind::Error, QStringLiteral("Save Error"),
             QStringLiteral("The %1 could not be written to disk.\n\nReason: %2\n\n"
                            "Everything you typed is still in the form. Fix the problem "
                            "(for example free some disk space) and save again.")
                 .arg(what, reason.isEmpty() ? QStringLiteral("unknown error") : reason)}};
}

// Patients are stored with add_template, while claims and claim templates go through add_record.
// The new patient becomes the open one only after the write succeeded, so a failure leaves the
// blank form as it was; the callback comes last and sees the new patient.
EditorResult ClaimEditor::create_patient(const QString& name) {
    Json patient = new_form_patient(name);
    WriteResult written = db_.add_template(patient);
    if (!written) return write_failure(QStringLiteral("patient"), written.error);
    take_over(patient);
    if (on_patient_created) on_patient_created(patient);
    return {true, {}};
}

// With a real patient open this succeeds at once and asks nothing. An unset ask_text, a cancelled
// question and a name of blanks alone all end as cancelled.
EditorResult ClaimEditor::ensure_patient_for_blank_form() {
    if (!is_blank_form_patient(patient_)) return {true, {}};
    std::optional<QString> answer;
    if (ask_text)
        answer = ask_text({QStringLiteral("Create Patient"), QStringLiteral("Patient Name (Last, First MI):"), QString()});
    if (!answer || answer->trimmed().isEmpty()) return CANCELLED;
    return create_patient(answer->trimmed());
}

// A patient deleted while its form was open is stored again under its own id,
// so the claim about to be saved is not left without an owner.
void ClaimEditor::restore_patient_if_deleted() {
    if (is_blank_form_patient(patient_)) return;
    QString id = PatientView(patient_).id();
    // A patient without an id cannot be looked up, and one still stored must not be added a second
    // time.
    if (id.isEmpty() || db_.get_template(id)) return;
    Json patient = patient_;
    if (db_.add_template(patient)) {
        console_line(QStringLiteral("Patient %1 was no longer stored; stored it again").arg(id));
        patient_ = patient;
    }
}

// The order matters: the snapshot is taken and the draft settled before the callback runs, so a
// handler that asks has_unsaved_changes is told there is nothing left to save.
void ClaimEditor::claim_saved(const Json& claim) {
    mark_saved_state();
    discard_draft();
    if (on_claim_saved) on_claim_saved(claim);
}

// Callers pass a claim without an id, and the id is read from it only after add_record, which is
// why the claim is a changeable reference. The owner is restored first, so that the new claim does
// not point to a deleted patient.
EditorResult ClaimEditor::store_new_claim(Json& claim) {
    restore_patient_if_deleted();
    WriteResult written = db_.add_record(claim);
    if (!written) return write_failure(QStringLiteral("claim"), written.error);
    // Reached only after a successful write. The version belongs to the record just added, so the
    // next update_record compares against this state and not against the claim open before.
    claim_ = claim;
    claim_version_ = db_.record_version(ClaimView(claim).id());
    claim_saved(claim);
    return {true, {}};
}

EditorResult ClaimEditor::store_numbered_claim(const QString& patient_id, const JsonObject& data) {
    JsonObject claim;
    claim.set(record_keys::OWNER, patient_id);
    int claims = 0;  // the patient's claims; its templates are no claims and do not count
    // Each test adds 0 or 1: with three claims and one template stored, numbered_claim_name
    // receives 3.
    for (const Json& stored : db_.get_records(patient_id)) claims += ClaimView(stored).counts_as_claim();
    claim.set(record_keys::NAME, numbered_claim_name(claims));
    claim.set(record_keys::DATA, Json(data));
    Json stored(claim);
    return store_new_claim(stored);
}

// On the blank form this does not ask for a name but takes it from box 2, and stops with a warning
// if that is empty. The patient is created before the claim because the claim needs its id as
// owner; if storing the claim then fails, the new patient stays stored and open.
EditorResult ClaimEditor::save_as_new() {
    QString patient_name = patient_name_from_form();
    if (is_blank_form_patient(patient_)) {
        if (patient_name.isEmpty())
            return {false,
                    {EditorNotice::Kind::Warning, QStringLiteral("Patient Name Required"),
                     QStringLiteral("Please fill in the patient name in Box 2 before saving.")}};
        EditorResult created = create_patient(patient_name);
        if (!created.ok) return created;
    }
    const JsonObject data = values_;
    QString base_name = patient_name;
    if (base_name.isEmpty()) {
        // Reached only when box 2 is empty, and so not for a patient just created from the blank
        // form, whose name came from that box.
        const Json& source = claim_ ? *claim_ : patient_;
        base_name = source[record_keys::NAME].display_text();
        if (base_name.isEmpty()) base_name = QStringLiteral("New Claim");
    }
    QString name = next_record_name(base_name);
    console_line(QStringLiteral("=== SAVE AS NEW: auto-named '%1' ===").arg(name));
    JsonObject claim;
    claim.set(record_keys::NAME, name);
    claim.set(record_keys::OWNER, PatientView(patient_).id());
    claim.set(record_keys::DATA, Json(data));
    Json stored(claim);
    EditorResult result = store_new_claim(stored);
    if (!result.ok) return result;
    return saved_notice(QStringLiteral("Claim '%1' saved").arg(name));
}

EditorResult ClaimEditor::save_as_template() {
    EditorResult has_patient = ensure_patient_for_blank_form();
    if (!has_patient.ok) return has_patient;
    const Json& source = claim_ ? *claim_ : patient_;
    QString base_name = source[record_keys::NAME].display_text();
    if (base_name.isEmpty()) base_name = QStringLiteral("Template");
    QString proposed = QStringLiteral("Template - %1").arg(base_name);
    std::optional<QString> name;
    // Repeats until the name is free among this patient's templates, the user cancels, or an
    // existing template is overwritten. The check runs again after each answer, because the user
    // may edit the proposed name into another one in use.
    for (;;) {
        name = ask_text ? ask_text({QStringLiteral("Save as Template"), QStringLiteral("Template Name:"), proposed})
                        : std::nullopt;
        if (!name || name->isEmpty()) return CANCELLED;
        std::optional<Json> same_name = patient_template_named(*name);
        if (!same_name) break;
        // A second template of the same name could not be told apart in the list: ask.
        int answer = ask_choice ? ask_choice({QStringLiteral("Template Name in Use"),
                                              QStringLiteral("This patient already has a template named \u201c%1\u201d. "
                                                             "Overwrite it with this form, or save under another name?")
                                                  .arg(*name),
                                              {QStringLiteral("&Overwrite"), QStringLiteral("Save under &Another Name")}})
                                : -1;
        // Answer 0 is Overwrite and 1 is another name. Without ask_choice the answer is -1, so an
        // existing template is not overwritten unasked.
        if (answer < 0) return CANCELLED;
        if (answer == 0) return overwrite_template(*same_name);
        // Offers a name that no stored record has: if "Template - Doe" is in use, the next
        // question may propose "Template - Doe (1)".
        proposed = next_record_name(name->trimmed());
    }
    JsonObject claim;
    claim.set(record_keys::NAME, *name);
    claim.set(record_keys::OWNER, PatientView(patient_).id());
    claim.set(record_keys::DATA, Json(values_));
    claim.set(record_keys::IS_TEMPLATE, true);
    Json stored(claim);
    // On success the new template becomes the open claim, so a following update_record asks before
    // writing over it.
    EditorResult result = store_new_claim(stored);
    if (!result.ok) return result;
    return saved_notice(QStringLiteral("Template '%1' saved").arg(*name));
}

std::optional<Json> ClaimEditor::patient_template_named(const QString& name) const {
    const QString patient_id = PatientView(patient_).id();
    for (const Json& claim : db_.get_records(patient_id)) {
        ClaimView view(claim);
        // Blanks around either name are ignored but upper and lower case are not: " Visit "
        // matches "Visit", while "visit" does not. Plain claims of the same name are passed over.
        if (view.is_template() && view.name().trimmed() == name.trimmed()) return claim;
    }
    return std::nullopt;
}

EditorResult ClaimEditor::overwrite_template(const Json& stored_template) {
    JsonObject changes;
    changes.set(record_keys::DATA, Json(values_));
    std::optional<Json> updated = db_.update_record(ClaimView(stored_template).id(), changes);
    // Both are tested because a record may come back although writing it failed. claim_ changes
    // only past this point, so after a failure the form still belongs to the claim open before.
    if (!updated || !db_.last_write()) return write_failure(QStringLiteral("template"), db_.last_write().error);
    claim_ = *updated;
    claim_saved(*claim_);
    return saved_notice(QStringLiteral("Template '%1' saved").arg(ClaimView(*claim_).name()));
}

// Takes one of three paths: no open claim stores a numbered one, a stored claim is updated, and a
// claim deleted meanwhile is stored anew. An open template is asked about first.
EditorResult ClaimEditor::update_record() {
    EditorResult has_patient = ensure_patient_for_blank_form();
    if (!has_patient.ok) return has_patient;
    const JsonObject data = values_;
    const QString patient_id = PatientView(patient_).id();

    if (is_template_open()) {
        int answer = ask_choice ? ask_choice({QStringLiteral("Save Template?"),
                                              QStringLiteral("\u201c%1\u201d is a template. Overwrite the template "
                                                             "with this form, or save the form as a new claim?")
                                                  .arg(ClaimView(*claim_).name()),
                                              {QStringLiteral("Save as New Claim"), QStringLiteral("Overwrite Template")}})
                                : -1;
        // Answer 1, overwriting, falls through to the ordinary update below, including its version
        // check. Answer 0 leaves the template as stored and saves the form under a new name.
        if (answer < 0) return CANCELLED;
        if (answer == 0) return save_as_new();
    }

    // A form that was blank arrives here too, since creating its patient leaves no claim open.
    if (!claim_) {
        EditorResult result = store_numbered_claim(patient_id, data);
        if (!result.ok) return result;
        return saved_notice(QStringLiteral("Claim '%1' saved").arg(ClaimView(*claim_).name()));
    }

    JsonObject changes;
    changes.set(record_keys::DATA, Json(data));
    // Refused, not written over, when another workstation changed the claim since it was opened.
    std::optional<Json> updated = db_.update_record(ClaimView(*claim_).id(), changes, claim_version_);
    if (!updated) {
        // The open claim was deleted meanwhile: keep the typed values as a new claim.
        QString old_name = (*claim_)[record_keys::NAME].display_text();
        EditorResult result = store_numbered_claim(patient_id, data);
        if (!result.ok) return result;
        return done(QStringLiteral("Saved"),
                    QStringLiteral("The claim '%1' is no longer in the records (it was deleted), so the "
                                   "form was saved as a new claim '%2'.")
                        .arg(old_name, ClaimView(*claim_).name()));
    }
    // This changes only the copy in memory. Unsaved edits are judged against saved_snapshot_,
    // which claim_saved alone renews here, so after a conflict or failed write below the typed
    // edits still count as unsaved.
    claim_->set(record_keys::DATA, Json(data));
    claim_->set(record_keys::UPDATED_AT, (*updated)[record_keys::UPDATED_AT]);
    if (!claim_->contains(record_keys::OWNER)) claim_->set(record_keys::OWNER, patient_id);
    // Tested before the general failure, so that a conflict leads to the question about reloading
    // and not to the message about a disk that could not be written.
    if (db_.last_write_was_conflict()) return conflict_answer(db_.last_write().error);
    if (!db_.last_write()) return write_failure(QStringLiteral("claim"), db_.last_write().error);
    // Takes the version this save produced. With the old one kept, a store that counts versions
    // would take the user's own save for someone else's and refuse the next one.
    claim_version_ = db_.record_version(ClaimView(*claim_).id());
    claim_saved(*claim_);
    return saved_notice(QStringLiteral("Claim '%1' updated").arg(ClaimView(*claim_).name()));
}

// Every way out is not ok, even after a successful reload, because the save that was asked for did
// not happen.
EditorResult ClaimEditor::conflict_answer(const QString& message) {
    const QString kept = QStringLiteral("\n\nYour changes were not saved and nothing was written over; everything you "
                                        "typed is still in the form.");
    // Reloading needs both the question and a handler to show the claim; if either is unset, the
    // user is only told of the conflict.
    if (!ask_choice || !on_reload_claim)
        return {false, {EditorNotice::Kind::Error, QStringLiteral("Claim Changed Elsewhere"), message + kept}};
    const int answer = ask_choice({QStringLiteral("Claim Changed Elsewhere"),
                                   message + kept +
                                       QStringLiteral("\n\nReload shows the claim as it is stored now; what you typed is "
                                                      "kept in the unsaved-claim draft, which the next start offers "
                                                      "to restore until you type into the form again."),
                                   {QStringLiteral("Reload")}});
    if (answer != 0) return CANCELLED;
    // The stored claim is fetched before the draft is touched, so if it was deleted nothing has
    // changed and the form can still be saved as a new claim.
    std::optional<Json> stored = db_.get_record(ClaimView(*claim_).id());
    if (!stored)
        return {false, {EditorNotice::Kind::Error, QStringLiteral("Claim Changed Elsewhere"),
                        QStringLiteral("The claim is no longer stored (it was deleted elsewhere); everything you "
                                       "typed is still in the form. Save to store it as a new claim.")}};
    // The draft must be written before the reload, which replaces the form's values: after that it
    // is the only copy of what was typed. If it cannot be written, the reload does not happen.
    if (!keep_values_in_draft())
        return {false, {EditorNotice::Kind::Error, QStringLiteral("Claim Not Reloaded"),
                        QStringLiteral("What you typed could not be kept in the draft, so the claim was not reloaded; "
                                       "everything you typed is still in the form.")}};
    on_reload_claim(*stored);
    return {false, {EditorNotice::Kind::Status, QString(),
                    QStringLiteral("Claim '%1' reloaded as stored; what you typed is in the unsaved-claim draft")
                        .arg(ClaimView(*stored).name())}};
}

bool ClaimEditor::keep_values_in_draft() {
    WriteResult written = write_values_to_draft();
    if (!written) {
        return false;
    }
    // No longer this form's draft: the form shown next does not remove it.
    draft_owned_ = false;
    last_draft_data_ = JsonObject();
    return true;
}

// With unsaved edits this does nothing and keeps the version from opening, so a later save can
// still be refused as a conflict instead of covering the other change.
std::optional<Json> ClaimEditor::follow_outside_change() {
    if (!claim_ || has_unsaved_changes()) return std::nullopt;
    const QString id = ClaimView(*claim_).id();
    std::optional<Json> stored = db_.get_record(id);
    if (!stored) return std::nullopt;
    const bool shown_differs = !((*stored)[record_keys::DATA] == (*claim_)[record_keys::DATA]) ||
                               (*stored)[record_keys::NAME].display_text() != (*claim_)[record_keys::NAME].display_text();
    // claim_ and claim_version_ are left as they are here; they move on when the caller opens the
    // returned claim.
    if (shown_differs) return stored;
    // The form already shows the right values, so only the record and its version move on. Without
    // the new version, the next save could be refused over a change that touched neither the
    // values nor the name.
    claim_ = *stored;
    claim_version_ = db_.record_version(id);
    return std::nullopt;
}
