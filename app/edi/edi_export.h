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

// Writes the claims that pass the checks to `path`, to their primary payers or
// (with PayerRole::Secondary) to their secondary payers with the primary's
// adjudication from its posted remittance. With `mark_sent` the written claims
// get their sent time and lose an earlier acknowledgement. Nothing is written
// when none passes or the next control number cannot be stored.
ExportOutcome export_claims(Database& database, Settings& settings, const std::vector<Json>& claims, const QString& path,
                            bool mark_sent, const QDateTime& now = QDateTime::currentDateTime(),
                            claim_837::PayerRole role = claim_837::PayerRole::Primary);

// The claims of a patient that may be exported (templates left out), and every
// claim not yet sent or whose sending the receiver rejected.
std::vector<Json> patient_claims(Database& database, const QString& patient_id);
std::vector<Json> unsent_claims(Database& database);

// The payers named in the stored claims' own carrier blocks (name, address,
// carrier id) that `known` lacks, each once, in the order first met.
std::vector<PayerEntry> payers_offered(Database& database, const std::vector<PayerEntry>& known);

// "claims_20260310.837"
QString suggested_file_name(const QDate& today = QDate::currentDate());

// One transaction of a remittance read and matched against the stored claims.
struct TransactionPreview {
    Remittance remittance;
    std::vector<RemitMatch> rows;  // point into remittance.claims: keep the preview whole
    bool already_imported = false;
    int matched() const;
};
// A remittance file read and matched, ready to preview.
struct RemittancePreview {
    std::vector<TransactionPreview> transactions;  // reserved whole before rows point into them
    QString error;                                 // the file cannot be used: nothing is posted
    bool ok() const { return error.isEmpty() && !transactions.empty(); }
    int matched() const;        // rows matched in transactions not imported before
    bool all_imported() const;  // every transaction was imported before

    RemittancePreview() = default;
    RemittancePreview(RemittancePreview&&) = default;
    RemittancePreview& operator=(RemittancePreview&&) = default;
    RemittancePreview(const RemittancePreview&) = delete;
    RemittancePreview& operator=(const RemittancePreview&) = delete;
};
// Reads the file (or its content) and matches each claim payment through an index of the stored claims.
RemittancePreview preview_remittance(Database& database, const QByteArray& content);
RemittancePreview preview_file(Database& database, const QString& path);
// The refusal of a repeated import.
QString repeat_message(const Remittance& remittance);
QString repeat_message(const RemittancePreview& preview);
// Stores the postings of every transaction not imported before in one write;
// refused when one was imported meanwhile. `posted` receives the number of postings stored.
WriteResult post_remittance(Database& database, const RemittancePreview& preview, int* posted = nullptr,
                            const QDate& today = QDate::currentDate());
// Per transaction: "Remittance EFT778812 from PRAIRIE HEALTH: 2 of 2 claims
// matched; claims paid $95.50, provider adjustments $0.00, deposit $95.50",
// a transaction imported before said so.
QString remittance_summary(const RemittancePreview& preview);
QString transaction_summary(const TransactionPreview& transaction);

}  // namespace edi_export
