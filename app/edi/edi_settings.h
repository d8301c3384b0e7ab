#pragma once
// What an electronic claim needs that the form does not hold: who sends and
// who receives the interchange, the payer's id, test or production, and the
// next interchange control number. Kept in the settings category "edi".
#include "util/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class Database;
class Settings;

// A payer the practice bills: its electronic id, and optionally its mailing
// address, the SBR09 claim filing code to send for it and its timely filing limit.
struct PayerEntry {
    QString name;
    QString payer_id;
    QString address;
    QString city_state_zip;
    QString claim_filing_code;
    std::optional<int> timely_filing_days;
};

struct EdiSettings {
    QString submitter_name;
    QString submitter_id;
    QString submitter_contact_phone;
    QString receiver_name;
    QString receiver_id;
    QString payer_id;                              // only for a claim that names no payer
    QString usage = QStringLiteral("T");           // "T" test, "P" production
    QString sender_qualifier = QStringLiteral("ZZ");
    QString receiver_qualifier = QStringLiteral("ZZ");
    qint64 next_control_number = 1;
    std::vector<PayerEntry> payers;
};

namespace edi_settings {

extern const QString CATEGORY;  // "edi"
// The keys of the category in the order the setup tab shows them.
const QStringList& keys();

// The text boxes of the Electronic Claims setup tab, in order (usage and the
// next control number have their own controls).
struct SetupField {
    const char* key;
    const char* label;
    const char* hint;
};
const std::vector<SetupField>& setup_fields();
// The value of a text key in `values` ("" for a key that is not one of them).
QString text_value(const EdiSettings& values, const QString& key);
void set_text_value(EdiSettings& values, const QString& key, const QString& text);
// "T" and "P" with the words shown for them.
const std::vector<std::pair<QString, QString>>& usage_choices();
constexpr qint64 LARGEST_CONTROL_NUMBER = 999999999;

extern const QString PAYERS_KEY;  // "payers"
// The SBR09 claim filing codes a payer entry may name.
const QStringList& claim_filing_codes();
// The payer list entry of a name as the claim holds it (compared as X12 text,
// so "Aetna" finds "AETNA"); null when the list has none.
const PayerEntry* find_payer(const std::vector<PayerEntry>& payers, const QString& name);
// The list as stored (a list of objects) and back; unreadable entries are skipped.
Json payers_json(const std::vector<PayerEntry>& payers);
std::vector<PayerEntry> payers_from_json(const Json& list);
// Why the payer list cannot be used: an entry without name or id, a name
// twice, an unknown filing code, a delimiter in a text, a filing limit below 1.
QStringList payer_problems(const std::vector<PayerEntry>& payers);
// The values and payer entries that hold an X12 delimiter (* : ~ ^), which
// would be dropped from the file or break it: refused when the settings are saved.
QStringList delimiter_problems(const EdiSettings& values);

// The stored values, with the defaults above for missing or unreadable ones.
EdiSettings read(const Settings& settings);
// Puts every value into the category (not yet saved).
void write(Settings& settings, const EdiSettings& values);
// Why these values cannot head an interchange; empty when they can.
QStringList problems(const EdiSettings& values);

// Takes the next control number and stores the one after it; absent when the
// settings file could not be written (a number must never be used twice).
std::optional<qint64> reserve_control_number(Settings& settings, QString* error = nullptr);
// The same taken from the practice's store, so that two workstations or a
// command and the window never send one number twice; the settings value is
// where the practice's count starts when it has none yet, and follows it.
std::optional<qint64> reserve_control_number(Database& database, Settings& settings, QString* error = nullptr);

}  // namespace edi_settings
