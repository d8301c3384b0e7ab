#pragma once
// The claim scrub: advisory checks over a claim's values under the scrub's
// logical keys (see claim_keys.h), giving errors, warnings and passed labels
// in the order the checks ran. Pure: it reads only the values and the clock.
#include "util/json.h"

class Settings;

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

struct ScrubFinding {
    QString field;       // the box and item, shown as the finding's title
    QString message;
    QString suggestion;  // empty when the finding has none (warnings never have one)
    QString key;         // the scrub key of the box to put the caret in (see claim_keys::live_id)
};

struct ScrubResult {
    std::vector<ScrubFinding> errors;
    std::vector<ScrubFinding> warnings;
    QStringList passed;
    // Information that is neither an error nor a warning: codes the program's
    // code lists do not hold (they hold only part of the code sets).
    std::vector<ScrubFinding> notes;
};

// Logical key -> value; a missing key counts as an empty value. A hash: the
// checks look up a few hundred keys per claim.
using ScrubValues = QHash<QString, QString>;

// The services of the practice's stored claims (templates left out), so that a
// claim can be checked against the others in one look-up per service line.
class StoredServices {
public:
    // Adds every service line (date of service and procedure code) of a stored claim; a template adds nothing.
    void add(const Json& claim);
    // The names of the claims other than `claim_id` with this patient, date and code, in the order added.
    QStringList others(const QString& patient_id, const QDate& date, const QString& code, const QString& claim_id) const;

private:
    struct Entry {
        QString claim_id;
        QString claim_name;
    };
    QHash<QString, std::vector<Entry>> services_;
};

// What the checks need beyond the claim's own values: the payer's filing limit
// and the other stored claims. The defaults check the claim alone.
struct ScrubContext {
    int timely_filing_days = 365;
    QString claim_id;    // the claim's own id; empty for one not yet saved
    QString patient_id;  // its patient; empty leaves out the duplicate check
    const StoredServices* stored = nullptr;
};

// The payer's timely-filing limit in days for a claim: from the electronic-claims
// settings' payer list (objects with name, payer_id and timely_filing_days), the
// entry whose payer id or name is the claim's payer; 365 when none says otherwise.
int timely_filing_days(const Json& payers, const ScrubValues& values);
// The same from the settings (category "edi", key "payers").
int timely_filing_days(const Settings& settings, const ScrubValues& values);

// Every key the checks read.
const QStringList& scrub_keys();
// The scrub's values of a form data map or stored claim data (live field ids or
// the scrub's own keys), read through the claim-key binding, blanks trimmed.
ScrubValues scrub_values(const JsonObject& data);

// Runs every check in order against `now` (local time).
ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now = QDateTime::currentDateTime());
ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now, const ScrubContext& context);

// The shape tests the checks use.
// A letter, a digit, a digit or letter, then up to four letters or digits ("O9A.1", "E11.9"), after removing "." and blanks.
bool looks_like_icd10(const QString& diagnosis);
// A Medicare Beneficiary Identifier: 11 characters in the published pattern (hyphens and blanks ignored).
bool looks_like_mbi(const QString& id);
// Five digits, four digits and a letter ("0042T", "0001A"), or a HCPCS letter and four digits ("J1234"); case-sensitive.
bool looks_like_cpt_hcpcs(const QString& code);
bool looks_like_npi(const QString& npi);           // exactly ten decimal digits
// Ten digits whose last is the check digit: the Luhn rule over "80840" and the first nine.
bool npi_check_digit_ok(const QString& npi);
// A date of service in the first of MM/DD/YYYY, MM/DD/YY, MMDDYYYY, MMDDYY that
// reads the whole text; two-digit years 00-68 are 2000-2068, 69-99 are 1969-1999.
std::optional<QDate> read_service_date(const QString& text);
// The claim's title for the report: "Doe, Jane — Claim 3 — 03/24/2026" from
// the patient's name, the claim's name and the first date of service, leaving
// out the parts that are empty.
QString scrub_claim_title(const QString& patient, const QString& claim_name, const ScrubValues& values);

// The report's status line for a result.
QString scrub_status_line(const ScrubResult& result);
// "Errors: {e} | Warnings: {w} | Passed: {p}".
QString scrub_summary_line(const ScrubResult& result);
// "✓ " and the first ten passed labels joined by ", ", with " ... and {extra} more" beyond ten.
QString scrub_passed_line(const QStringList& passed);
