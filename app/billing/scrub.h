#pragma once
// The claim scrub: advisory checks over a claim's values under the scrub's
// logical keys (see claim_keys.h), giving errors, warnings and passed labels
// in the order the checks ran. Pure: it reads only the values and the clock.
#include "util/json.h"

#include <QDate>
#include <QDateTime>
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

// Logical key -> value; a missing key counts as an empty value.
using ScrubValues = QMap<QString, QString>;

// Every key the checks read.
const QStringList& scrub_keys();
// The scrub's values of a form data map or stored claim data (live field ids or
// the scrub's own keys), read through the claim-key binding, blanks trimmed.
ScrubValues scrub_values(const JsonObject& data);

// Runs every check in order against `now` (local time).
ScrubResult validate_claim_data(const ScrubValues& values, const QDateTime& now = QDateTime::currentDateTime());

// The shape tests the checks use.
bool looks_like_icd10(const QString& diagnosis);   // after removing "." and blanks
bool looks_like_cpt_hcpcs(const QString& code);    // "99213" or "J1234", case-sensitive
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
