#pragma once
// What an electronic claim needs that the form does not hold: who sends and
// who receives the interchange, the payer's id, test or production, and the
// next interchange control number. Kept in the settings category "edi".
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class Settings;

struct EdiSettings {
    QString submitter_name;
    QString submitter_id;
    QString submitter_contact_phone;
    QString receiver_name;
    QString receiver_id;
    QString payer_id;
    QString usage = QStringLiteral("T");           // "T" test, "P" production
    QString sender_qualifier = QStringLiteral("ZZ");
    QString receiver_qualifier = QStringLiteral("ZZ");
    qint64 next_control_number = 1;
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

// The stored values, with the defaults above for missing or unreadable ones.
EdiSettings read(const Settings& settings);
// Puts every value into the category (not yet saved).
void write(Settings& settings, const EdiSettings& values);
// Why these values cannot head an interchange; empty when they can.
QStringList problems(const EdiSettings& values);

// Takes the next control number and stores the one after it; absent when the
// settings file could not be written (a number must never be used twice).
std::optional<qint64> reserve_control_number(Settings& settings, QString* error = nullptr);

}  // namespace edi_settings
