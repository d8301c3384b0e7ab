#pragma once
// The crash-recovery draft of the form being typed: while the form has unsaved
// edits its values are written to one file in the data folder, so that a
// program that was killed can offer them again at the next start.
#include "platform/atomic_file.h"
#include "util/json.h"

#include <QString>
#include <optional>

struct FormDraft {
    QString patient_id;  // the blank pseudo-patient's id for the blank form
    QString claim_id;    // empty for a claim not yet stored
    JsonObject data;     // the form data map
    QString saved_at;    // ISO local time of the write
};

// "unsaved_claim_draft.json" in the data folder.
QString form_draft_path(const QString& data_dir);
// The draft as one JSON object: patientId, claimId, savedAt, data.
Json form_draft_to_json(const FormDraft& draft);
// Absent for a value that is not a draft object (no patientId or no data map).
std::optional<FormDraft> form_draft_from_json(const Json& value);

// Atomic write of the draft file.
WriteResult write_form_draft(const QString& path, const FormDraft& draft);
// The draft in the file; absent when there is none or it cannot be read.
std::optional<FormDraft> read_form_draft(const QString& path);
// Removes the draft file; true when it is gone afterwards.
bool remove_form_draft(const QString& path);
