#pragma once
// Typed read access to the stored patient and claim objects, and the names of
// their keys for the code that writes them. The objects stay the JSON of the
// files, so what is written back is byte for byte what was read.
#include "util/json.h"

#include <QString>

namespace record_keys {
inline const QString ID = QStringLiteral("id");
inline const QString NAME = QStringLiteral("name");
inline const QString DATA = QStringLiteral("data");
inline const QString OWNER = QStringLiteral("templateId");
inline const QString OLDER_OWNER = QStringLiteral("template_id");   // written by older versions
inline const QString CREATED_AT = QStringLiteral("createdAt");
inline const QString UPDATED_AT = QStringLiteral("updatedAt");
inline const QString IS_TEMPLATE = QStringLiteral("is_template");
inline const QString SENT_AT = QStringLiteral("edi_sent_at");        // when the claim was sent electronically (ISO time)
// The receiver's acknowledgement of the claim last sent: {status: "accepted" | "rejected", reason, at, file}.
inline const QString ACKNOWLEDGEMENT = QStringLiteral("edi_ack");
inline const QString SENT_CONTROL = QStringLiteral("edi_sent_control");  // the control number of the file it was sent in
}  // namespace record_keys

// A stored claim ("record"). Holds a reference: the claim must outlive the view.
class ClaimView {
public:
    explicit ClaimView(const Json& claim) : claim_(claim) {}

    QString id() const { return claim_[record_keys::ID].to_string(); }
    // The owning patient: templateId, else the older template_id.
    QString owner_id() const {
        QString owner = claim_[record_keys::OWNER].to_string();
        return owner.isEmpty() ? claim_[record_keys::OLDER_OWNER].to_string() : owner;
    }
    bool belongs_to(const QString& patient_id) const {
        return claim_[record_keys::OWNER].to_string() == patient_id ||
               claim_[record_keys::OLDER_OWNER].to_string() == patient_id;
    }
    QString name() const { return claim_[record_keys::NAME].to_string(); }
    // The form values by field id (a null value when the claim has none).
    const Json& data() const { return claim_[record_keys::DATA]; }
    // Time stamps as stored (ISO text); display_text so numbers written by other tools still show.
    QString created_at() const { return claim_[record_keys::CREATED_AT].display_text(); }
    QString updated_at() const { return claim_[record_keys::UPDATED_AT].display_text(); }
    // The last change, else the creation.
    QString last_changed() const {
        QString updated = claim_[record_keys::UPDATED_AT].to_string();
        return updated.isEmpty() ? claim_[record_keys::CREATED_AT].to_string() : updated;
    }
    bool is_template() const { return claim_[record_keys::IS_TEMPLATE].truthy(); }
    // A real claim: a stored claim object that is not a template. Templates are
    // starting points for new claims, never billed, so every count, balance,
    // report and duplicate check leaves them out.
    bool counts_as_claim() const { return claim_.is_object() && !is_template(); }
    // Marked as sent electronically.
    bool is_sent() const { return !claim_[record_keys::SENT_AT].display_text().trimmed().isEmpty(); }

private:
    const Json& claim_;
};

// A stored patient ("template"). Holds a reference: the patient must outlive the view.
class PatientView {
public:
    explicit PatientView(const Json& patient) : patient_(patient) {}

    QString id() const { return patient_[record_keys::ID].to_string(); }
    QString name() const { return patient_[record_keys::NAME].to_string(); }
    const Json& data() const { return patient_[record_keys::DATA]; }
    QString created_at() const { return patient_[record_keys::CREATED_AT].display_text(); }
    QString updated_at() const { return patient_[record_keys::UPDATED_AT].display_text(); }

private:
    const Json& patient_;
};
