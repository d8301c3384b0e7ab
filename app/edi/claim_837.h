#pragma once
// The professional claim as an X12 837P (005010X222A1) interchange: the
// boxes of the form read once into claim facts, the checks a claim must pass
// before it is sent, and the writer of one interchange (one group, one
// transaction) for any number of claims.
#include "edi/edi_settings.h"
#include "platform/atomic_file.h"
#include "util/json.h"

#include "util/money.h"

#include <QDateTime>
#include <QHash>
#include <map>
#include <optional>
#include <vector>


namespace claim_837 {

// The top-level claim key that holds when the claim was marked as sent (ISO time).
extern const QString SENT_AT_KEY;  // "edi_sent_at"
bool is_sent(const Json& claim);

// A claim the export left out, with every reason.
struct Refusal {
    QString claim_id;
    QString claim_name;
    QStringList reasons;
};

// What a claim lacks for an electronic claim: the scrub's errors and the rules
// of the transaction (payer id, billing NPI and tax id, subscriber id,
// diagnoses, service lines, pointers, totals, element lengths). Empty: it may be sent.
QStringList problems(const Json& claim, const EdiSettings& settings, const QDate& today = QDate::currentDate());

// The patient control number the claim is sent under (box 26, else the claim id).
QString patient_control_number(const Json& claim);
// A control number shared with another claim gets a short suffix from the
// claim's own id: "ACCT-0098" -> "ACCT-0098-3F2A" (at most 20 characters).
QString suffixed_control(const QString& base, const QString& claim_id, int tail_length);
constexpr int SUFFIX_LENGTHS[] = {4, 6, 8};

// What the remittance matching reads of a claim, read quickly: the control
// numbers it may have been sent under, the patient, the total charge.
struct ClaimIdentity {
    QString control;
    QStringList suffixed_controls;
    QString patient_last, patient_first;
    std::optional<QDate> first_service_date;
    std::optional<Money> total;
};
// A claim's data still kept as file text is converted for this read and not kept.
ClaimIdentity claim_identity(const Json& claim, const QDate& today = QDate::currentDate());

// The payer a claim goes to (2010BB) and the SBR09 code sent for it. For the
// primary: the header carrier id when filled, else the payer list entry named
// by the carrier block or box 11c, else the settings' payer id for a claim
// naming no payer at all. For the secondary: the payer list entry named in 9d.
struct PayerChoice {
    QString name, id, filing_code;
    QString street, city, state, zip;
    QString problem;  // why there is no payer id; empty when there is
};
PayerChoice primary_payer(const Json& claim, const EdiSettings& settings);
PayerChoice secondary_payer(const Json& claim, const EdiSettings& settings);

// The claim and line adjustments of an earlier payer, by group and reason.
struct GroupAdjustment {
    QString group, reason;
    Money amount;
};
// What the primary payer decided, as its remittance was posted: for the secondary claim.
struct PriorAdjudication {
    Money paid;
    std::optional<Money> patient_liability;
    QDate date;
    std::vector<GroupAdjustment> claim_adjustments;
    struct Line {
        QString line_control, code;
        QStringList modifiers;
        Money charge, paid;
        QString units;
        std::vector<GroupAdjustment> adjustments;
    };
    std::vector<Line> lines;
};
// The primary's adjudication from the claim's stored postings: the latest
// remittance payment or denial that no reversal took back; absent when none.
std::optional<PriorAdjudication> prior_from_postings(const std::vector<Json>& postings);

enum class PayerRole { Primary, Secondary };

// What the export knows beyond the claims themselves.
struct ExportContext {
    PayerRole role = PayerRole::Primary;
    // Control numbers (box 26, else the claim id) of unpaid claims not in this file, with how many have each.
    QHash<QString, int> controls_in_use;
    // For a secondary export: each claim's primary adjudication, by claim id.
    std::map<QString, PriorAdjudication> prior;
};

struct Export {
    QByteArray content;          // empty when no claim could be written
    QStringList written_ids;     // in the order of the file
    std::vector<Refusal> refused;
    int segment_count = 0;       // of the transaction, ST and SE included
    // Why the settings cannot head an interchange: said once, not under each
    // claim. When there is any, nothing is written.
    QStringList settings_problems;
};

// An export checked and ordered before its file is written: the claims that
// pass in the file's order with their CLM01, the refused ones with their
// reasons. It keeps no claim's facts, so a file of thousands of claims is
// written claim by claim.
struct ExportPlan {
    Export result;  // written_ids, refused and settings_problems; no content yet
    struct Claim {
        size_t claim;     // position in the claims planned
        QString control;  // CLM01
    };
    std::vector<std::vector<Claim>> providers;  // one list per billing provider loop, in the file's order
};
ExportPlan plan_interchange(const std::vector<Json>& claims, const EdiSettings& settings, const QDateTime& now,
                            const ExportContext& context = {});
// Writes the planned interchange under `control_number` piece by piece into
// `sink`, each claim's loops read and written in turn, and sets the plan's
// segment count. False when no claim passed or the sink refused a piece.
// `claims`, `settings`, `now` and `context` must be those of the plan.
bool write_planned(ExportPlan& plan, const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                   const QDateTime& now, const ExportContext& context, const ByteSink& sink);

// One interchange for the claims that pass the claim checks, under `control_number`
// (ISA13, GS06 and BHT03; the transaction is ST02 "0001").
Export write_interchange(const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                         const QDateTime& now = QDateTime::currentDateTime(), const ExportContext& context = {});

// "Exported 3 claims to FILE (control number 000000012); 1 claim refused." and the reasons per claim.
QString summary_line(const Export& result, const QString& file, qint64 control_number);
QString refusal_text(const std::vector<Refusal>& refused);
// The settings reasons (once) and then the reasons per refused claim.
QString refusal_text(const Export& result);

}  // namespace claim_837
