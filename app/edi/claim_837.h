#pragma once
// The professional claim as an X12 837P (005010X222A1) interchange: the
// boxes of the form read once into claim facts, the checks a claim must pass
// before it is sent, and the writer of one interchange (one group, one
// transaction) for any number of claims.
#include "edi/edi_settings.h"
#include "util/json.h"

#include <QDateTime>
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

struct Export {
    QByteArray content;          // empty when no claim could be written
    QStringList written_ids;     // in the order of the file
    std::vector<Refusal> refused;
    int segment_count = 0;       // of the transaction, ST and SE included
    // Why the settings cannot head an interchange: said once, not under each
    // claim. When there is any, nothing is written.
    QStringList settings_problems;
};

// One interchange for the claims that pass the claim checks, under `control_number`
// (ISA13, GS06 and BHT03; the transaction is ST02 "0001").
Export write_interchange(const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                         const QDateTime& now = QDateTime::currentDateTime());

// "Exported 3 claims to FILE (control number 000000012); 1 claim refused." and the reasons per claim.
QString summary_line(const Export& result, const QString& file, qint64 control_number);
QString refusal_text(const std::vector<Refusal>& refused);
// The settings reasons (once) and then the reasons per refused claim.
QString refusal_text(const Export& result);

}  // namespace claim_837
