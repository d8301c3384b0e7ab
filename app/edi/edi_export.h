#pragma once
// The two electronic-claims jobs as the program and the command line run
// them: an 837P file written for chosen claims (control number taken and
// stored first, the file written atomically, the claims marked as sent), and
// an 835 remittance read, matched and, once confirmed, posted in one write.
#include "edi/claim_837.h"
#include "edi/remittance_835.h"
#include "platform/atomic_file.h"

#include <QDateTime>
#include <optional>
#include <vector>

class Database;
class Settings;

namespace edi_export {

struct ExportOutcome {
    bool written = false;        // the file exists with at least one claim
    QString summary;             // one line: how many were written and refused
    QString details;             // the settings reasons once, then the reasons per refused claim
    QStringList written_ids;
    int refused = 0;
    QString error;               // a write that failed (the file, the control number or the sent marks)
    // The refusals and failures count; a file with every claim and no failure is a success.
    bool complete() const { return written && refused == 0 && error.isEmpty(); }
};

// Writes the claims that pass the checks to `path`. With `mark_sent` the
// written claims get their sent time. Nothing is written when none passes or
// the next control number cannot be stored.
ExportOutcome export_claims(Database& database, Settings& settings, const std::vector<Json>& claims, const QString& path,
                            bool mark_sent, const QDateTime& now = QDateTime::currentDateTime());

// The claims of a patient that may be exported (templates left out), and every unsent claim.
std::vector<Json> patient_claims(Database& database, const QString& patient_id);
std::vector<Json> unsent_claims(Database& database);

// "claims_20260310.837"
QString suggested_file_name(const QDate& today = QDate::currentDate());

// A remittance read and matched against the stored claims, ready to preview.
struct RemittancePreview {
    std::optional<Remittance> remittance;  // absent: `error` says why the file cannot be used
    std::vector<RemitMatch> rows;          // point into *remittance: keep the preview whole
    QString error;
    bool already_imported = false;
    int matched() const;

    // Moves keep the rows' pointers good (the claims' storage moves along); copies would not.
    RemittancePreview() = default;
    RemittancePreview(RemittancePreview&&) = default;
    RemittancePreview& operator=(RemittancePreview&&) = default;
    RemittancePreview(const RemittancePreview&) = delete;
    RemittancePreview& operator=(const RemittancePreview&) = delete;
};
// Reads the file (or its content) and matches each paid claim.
RemittancePreview preview_remittance(Database& database, const QByteArray& content);
RemittancePreview preview_file(Database& database, const QString& path);
// The refusal of a repeated import.
QString repeat_message(const Remittance& remittance);
// Stores the postings of the matched rows in one write; refused when the advice
// was imported meanwhile. `posted` receives the number of postings stored.
WriteResult post_remittance(Database& database, const RemittancePreview& preview, int* posted = nullptr,
                            const QDate& today = QDate::currentDate());
// "Remittance EFT778812 from PRAIRIE HEALTH: 2 of 2 claims matched, $95.50 paid"
QString remittance_summary(const RemittancePreview& preview);

}  // namespace edi_export
