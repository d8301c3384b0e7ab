#pragma once
// The 835 remittance advice: reading an interchange whole (its envelope checked
// before anything is used), each transaction with its own payer, trace and
// deposit, matching each claim payment (CLP) to a stored claim through an
// index, the preview a biller confirms, and the postings it turns into.
#include "util/json.h"
#include "util/money.h"

#include <QDate>
#include <QHash>
#include <optional>
#include <vector>

struct RemitAdjustment {
    QString group;    // CO, PR, OA, PI, CR
    QString reason;   // the CARC code
    Money amount;
};

// One service line the payer adjudicated (SVC with its CAS, DTM and REF*6R).
struct RemitService {
    QString code;                 // SVC01-2
    QStringList modifiers;        // SVC01-3 to -6
    Money charge, paid;           // SVC02, SVC03
    QString units;                // SVC05 (1 when absent)
    QString line_control;         // REF*6R: the line number that was sent
    std::optional<QDate> date;    // DTM*472 (or 150)
    std::vector<RemitAdjustment> adjustments;
};

struct RemitClaim {
    QString control_number;    // CLP01, the CLM01 that was sent
    QString status_code;       // CLP02
    Money billed, paid, patient_responsibility;
    QString payer_claim_number;  // CLP07
    QString patient_last, patient_first;
    std::optional<QDate> first_service_date;
    std::vector<RemitAdjustment> claim_adjustments;  // CAS before any SVC
    std::vector<RemitService> services;
    bool is_reversal() const { return status_code == QLatin1String("22"); }
    // Claim and line adjustments together.
    std::vector<RemitAdjustment> all_adjustments() const;
};

// A provider-level adjustment (PLB): positive amounts reduce the deposit, negative ones add to it.
struct ProviderAdjustment {
    QString provider_id;        // PLB01
    QString fiscal_date;        // PLB02 as sent
    QString reason;             // PLB03-1, e.g. WO, L6, FB
    QString reference;          // PLB03-2
    Money amount;
};

// One 835 transaction (ST to SE): one payer, one payment.
struct Remittance {
    QString trace_number;      // TRN02
    QString payer_trace_id;    // TRN03
    QString payment_method;    // BPR04: CHK, ACH, NON, ...
    Money total_paid;          // BPR02
    std::optional<QDate> payment_date;  // BPR16
    QString payer_name;        // N1*PR
    QString payer_id;          // REF*2U, else N1*PR's id, else TRN03
    std::vector<RemitClaim> claims;
    std::vector<ProviderAdjustment> provider_adjustments;
    // The key that makes a second import of the same transaction recognisable.
    QString import_key() const;
    Money claims_paid() const;            // the sum of CLP04
    Money provider_adjustment_total() const;  // the sum of the PLB amounts
};

// Reads an 835 interchange. Nothing is returned unless the whole file reads:
// ISA/IEA, GS/GE and ST/SE pair up with matching control numbers and counts,
// every CLP has its payment, and each transaction's BPR02 equals its claim
// payments less its provider adjustments. The error says what is wrong.
struct RemittanceReading {
    std::vector<Remittance> transactions;
    QString error;
    bool ok() const { return error.isEmpty() && !transactions.empty(); }
};
RemittanceReading read_remittance(const QByteArray& content);

// The stored claims as the matching looks them up: by the control number sent
// (box 26, or the claim id, with the short suffix a shared box 26 got), and by
// patient name with the first date of service and the total charge.
class RemitClaimIndex {
public:
    explicit RemitClaimIndex(const std::vector<Json>& claims);
    struct Entry {
        QString id, name, last, first;
        std::optional<QDate> first_date;
        std::optional<Money> total;
    };
    // The claims a CLP may be: by control number, narrowed by charge and date
    // when several share it, else by name, date and charge.
    std::vector<const Entry*> candidates(const RemitClaim& clp) const;

private:
    std::vector<Entry> entries_;
    QHash<QString, std::vector<int>> by_control_;
    QHash<QString, std::vector<int>> by_name_;
};

// One row of the preview.
struct RemitMatch {
    const RemitClaim* remit = nullptr;
    QString claim_id;           // empty: not matched
    QString claim_label;        // the stored claim's name, else the patient on the advice
    // "paid", "partly paid", "denied", "patient responsibility", "reversal", "reversal: nothing to take back",
    // "not matched"
    QString status;
    Money contractual;          // CO adjustments
    Money other_adjustments;    // OA (but OA-23), PI, CR
    Money patient_share;        // PR adjustments
    QString adjustment_text;    // "CO-45 $30.00; PR-2 $10.00"
    std::vector<Json> reversed;  // for a reversal: the stored postings it takes back
    // A payment and the reversal that takes it back later in the same file:
    // the two net to zero, so neither posts (the status says so).
    bool netted = false;
};
// Each CLP matched to a claim. A claim that two payment CLPs of one
// transaction would share stays unmatched; a reversal and the corrected claim
// after it are one of each. A reversal of a payment earlier in the transaction
// nets with it; else `stored_postings` give what it takes back.
std::vector<RemitMatch> match_remittance(const Remittance& remittance, const RemitClaimIndex& index,
                                         const std::vector<Json>& stored_postings = {});
std::vector<RemitMatch> match_remittance(const Remittance& remittance, const std::vector<Json>& claims,
                                         const std::vector<Json>& stored_postings = {});
// Pairs each reversal with the payment it takes back when that payment comes
// earlier in `rows` (the rows of one file in file order, possibly of several
// transactions): the same claim, the negated charge and payment, the same
// payer claim number when both give one. Both rows are marked netted; the
// reversal no longer takes back stored postings.
void net_reversals_in_file(const std::vector<RemitMatch*>& rows);

// The postings of the matched rows: a payment (with the contractual
// adjustment, the patient's share and the adjustments by group and reason for
// each claim and line) when the claim was adjudicated, a denial with its reason
// code when nothing was paid and the payer reduced it, an adjustment for other
// payer reductions (never OA-23, the prior payer's part), negative postings
// linked to what a reversal takes back, and one provider-level posting per PLB
// amount. Each carries the transaction's import key.
std::vector<Json> remittance_postings(const Remittance& remittance, const std::vector<RemitMatch>& matches,
                                      const QDate& today = QDate::currentDate());

// The posting member that holds the import key.
extern const QString REMIT_KEY;  // "remit_trace"
// The transaction's import key is already on a stored posting.
bool already_imported(const Remittance& remittance, const std::vector<Json>& stored_postings);
