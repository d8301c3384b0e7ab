#pragma once
// Acknowledgements of sent claim files: a 999 says per transaction whether the
// receiver accepted the file's syntax (with the error segments when not), a
// 277CA says per claim whether it was accepted for adjudication or rejected and
// why. Each claim concerned then carries the verdict, which its status shows.
#include "util/json.h"

#include <QDateTime>
#include <optional>
#include <vector>

class Database;

namespace acknowledgement {

// A 999 answer to one sent transaction (AK2 ... IK5).
struct TransactionVerdict {
    QString group_control;        // AK1-02: the GS06 of the sent file (its control number)
    QString transaction_control;  // AK2-02
    bool accepted = false;        // IK5 A or E (accepted, with errors noted)
    QString code;                 // IK501
    QStringList errors;           // "IK3 NM1 segment 12, loop 2010BB: code 8" ...
};

// A 277CA answer to one claim (the 2200D loop).
struct ClaimVerdict {
    QString control_number;   // TRN02: the CLM01 sent
    bool accepted = false;    // STC01 category A1, A2 (or A5 ... split claims)
    QString category, code;   // STC01-1, STC01-2
    QString message;          // STC12 free text
    QString payer_claim_number;  // REF*1K
    QString amount;           // STC04
    std::optional<QDate> service_date;
    QString reason() const;   // "Rejected for invalid information (A7:562)" and the message
};

struct Reading {
    QString kind;  // "999" or "277CA"
    std::vector<TransactionVerdict> transactions;
    std::vector<ClaimVerdict> claims;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
// Reads a 999 or a 277CA; the envelope is checked first and a file that fails is refused whole.
Reading read(const QByteArray& content);

// The verdicts applied: each concerned claim gets its acknowledgement. A 999
// names the sent file by its group control number, so every claim sent in it
// gets the verdict; a 277CA names each claim by its CLM01.
struct Applied {
    int accepted = 0, rejected = 0;
    QStringList not_found;  // verdicts that name no stored claim
    QStringList lines;      // one per claim: "Doe office visit: Rejected: ..."
    QString error;          // the write failed; nothing was stored
};
Applied apply(Database& database, const Reading& reading, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace acknowledgement
