/*
 * Turns the draft into JSON and back and keeps it in a single file. Writing passes through
 * form_draft_to_json; reading checks the parsed value with form_draft_from_json, so both must
 * agree on the member names.
 */
#include "store/form_draft.h"

#include "platform/console.h"

#include <QDir>
#include <QFile>

QString form_draft_path(const QString& data_dir) {
    return QDir(data_dir).filePath(QStringLiteral("unsaved_claim_draft.json"));
}

Json form_draft_to_json(const FormDraft& draft) {
    JsonObject object;
    object.set(QStringLiteral("patientId"), draft.patient_id);
    object.set(QStringLiteral("claimId"), draft.claim_id);
    object.set(QStringLiteral("savedAt"), draft.saved_at);
    object.set(QStringLiteral("data"), Json(draft.data));
    return Json(object);
}

// Only patientId and data decide whether the value is a draft; one without claimId or savedAt is
// still accepted.
std::optional<FormDraft> form_draft_from_json(const Json& value) {
    if (!value.is_object() || !value["patientId"].is_string() || value["patientId"].to_string().isEmpty() ||
        !value["data"].is_object())
        return std::nullopt;
    FormDraft draft;
    draft.patient_id = value["patientId"].to_string();
    draft.claim_id = value["claimId"].to_string();
    draft.saved_at = value["savedAt"].to_string();
    draft.data = value["data"].object();
    return draft;
}

WriteResult write_form_draft(const QString& path, const FormDraft& draft) {
    return write_file_atomically(path, write_json(form_draft_to_json(draft)));
}

std::optional<FormDraft> read_form_draft(const QString& path) {
    // No file is the normal case, so it returns before anything is reported; an unreadable file or
    // a wrong shape is reported on the console.
    if (!QFile::exists(path)) return std::nullopt;
    JsonParseResult parsed = read_json_file(path);
    if (!parsed.ok) {
        console_line(QStringLiteral("Error reading the unsaved claim draft: %1").arg(parsed.error));
        return std::nullopt;
    }
    std::optional<FormDraft> draft = form_draft_from_json(parsed.value);
    if (!draft) console_line(QStringLiteral("Error reading the unsaved claim draft: not a draft"));
    return draft;
}

bool remove_form_draft(const QString& path) {
    // QFile::remove fails on a missing file, which here already counts as success.
    if (!QFile::exists(path)) return true;
    return QFile::remove(path);
}
