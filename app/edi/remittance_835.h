#pragma once
// The 835 remittance advice: reading the file, matching each paid claim (CLP)
// to a stored claim, the preview a biller confirms, and the postings it turns into.
#include "util/json.h"
#include "util/money.h"

#include <QDate>
#include <optional>
#include <vector>

struct RemitAdjustment {
    QString group;    // CO, PR, OA, PI, CR
    QString reason;   // the CARC code
    Money amount;
};

struct RemitClaim {
    QString control_number;    // CLP01, the CLM01 that was sent
    QString status_code;       // CLP02
    Money billed, paid, patient_responsibility;
    QString payer_claim_number;  // CLP07
    QString patient_last, patient_first;
    std::optional<QDate> first_service_date;
    std::vector<RemitAdjustment> adjustments;  // claim and service level together
};

struct Remittance {
    QString trace_number;      // TRN02
    QString payer_trace_id;    // TRN03
    QString payment_method;    // BPR04: CHK, ACH, NON, ...
    Money total_paid;          // BPR02
    std::optional<QDate> payment_date;  // BPR16
    QString payer_name;        // N1*PR
    std::vector<RemitClaim> claims;
    // The key that makes a second import of the same advice recognisable.
    QString import_key() const;
};

// Reads an 835; the error says why a file is not one (the advice is then empty).
struct RemittanceReading {
    std::optional<Remittance> remittance;
    QString error;
};
RemittanceReading read_remittance(const QByteArray& content);

// One row of the preview.
struct RemitMatch {
    const RemitClaim* remit = nullptr;
    QString claim_id;           // empty: not matched
    QString claim_label;        // the stored claim's name, else the patient on the advice
    QString status;             // "paid", "partly paid", "denied", "not matched", "reversal (not posted)"
    Money contractual;          // CO adjustments
    Money other_adjustments;    // OA, PI, CR
    QString adjustment_text;    // "CO-45 $30.00; PR-2 $10.00"
};
// Each CLP matched to a claim: by the control number sent (box 26 or the claim
// id), else by patient name, first date of service and total charge. A claim
// that two CLPs or two stored claims would share stays unmatched.
std::vector<RemitMatch> match_remittance(const Remittance& remittance, const std::vector<Json>& claims);

// The postings of the matched rows: a payment (with the contractual adjustment)
// when something was paid, a denial with its reason code when nothing was,
// and an adjustment for payer-initiated and other reductions. Each carries the
// advice's import key.
std::vector<Json> remittance_postings(const Remittance& remittance, const std::vector<RemitMatch>& matches,
                                      const QDate& today = QDate::currentDate());

// The posting member that holds the import key.
extern const QString REMIT_KEY;  // "remit_trace"
// The advice's import key is already on a stored posting.
bool already_imported(const Remittance& remittance, const std::vector<Json>& stored_postings);
