/*
 * Moves the electronic-claims setup between the Settings store and an EdiSettings value, and hands
 * out interchange control numbers. One table ties each text key to its member, and reading,
 * writing, the key list and access by key all loop over it. The control number is kept apart
 * because it is a number with a range and must be saved as soon as it is taken.
 */
#include "edi/edi_settings.h"

#include "platform/settings.h"

namespace edi_settings {

const QString CATEGORY = QStringLiteral("edi");

namespace {

// The pointer to member lets one loop read or set the right field of any EdiSettings value.
struct TextKey {
    const char* key;
    QString EdiSettings::*member;
};
// A new text setting needs a row here to be loaded and stored; to appear among the setup fields it
// also needs an entry in setup_fields().
const TextKey TEXT_KEYS[] = {
    {"submitter_name", &EdiSettings::submitter_name},
    {"submitter_id", &EdiSettings::submitter_id},
    {"submitter_contact_phone", &EdiSettings::submitter_contact_phone},
    {"receiver_name", &EdiSettings::receiver_name},
    {"receiver_id", &EdiSettings::receiver_id},
    {"payer_id", &EdiSettings::payer_id},
    {"usage", &EdiSettings::usage},
    {"sender_qualifier", &EdiSettings::sender_qualifier},
    {"receiver_qualifier", &EdiSettings::receiver_qualifier},
};
const QString NEXT_CONTROL_NUMBER = QStringLiteral("next_control_number");

}  // namespace

// Usage is missing here because it is picked from usage_choices() and not typed.
const std::vector<SetupField>& setup_fields() {
    static const std::vector<SetupField> fields = {
        {"submitter_name", "Submitter name", "The practice or billing service that sends the file"},
        {"submitter_id", "Submitter id", "The id the clearinghouse gave you (ISA06, 1000A)"},
        {"submitter_contact_phone", "Submitter contact phone", "(217) 555-0100"},
        {"receiver_name", "Receiver name", "The clearinghouse or payer that receives the file"},
        {"receiver_id", "Receiver id", "The receiver's id (ISA08, 1000B)"},
        {"payer_id", "Payer id", "The payer's electronic id (2010BB)"},
        {"sender_qualifier", "Sender id qualifier", "ZZ unless the receiver says otherwise"},
        {"receiver_qualifier", "Receiver id qualifier", "ZZ unless the receiver says otherwise"},
    };
    return fields;
}

// An unknown key gives empty text, the same as a setting that is empty.
QString text_value(const EdiSettings& values, const QString& key) {
    for (const TextKey& k : TEXT_KEYS)
        if (key == QLatin1String(k.key)) return values.*k.member;
    return QString();
}

// An unknown key is ignored without notice.
void set_text_value(EdiSettings& values, const QString& key, const QString& text) {
    for (const TextKey& k : TEXT_KEYS)
        if (key == QLatin1String(k.key)) values.*k.member = text.trimmed();
}

const std::vector<std::pair<QString, QString>>& usage_choices() {
    static const std::vector<std::pair<QString, QString>> choices = {
        {QStringLiteral("T"), QStringLiteral("T — Test")}, {QStringLiteral("P"), QStringLiteral("P — Production")}};
    return choices;
}

const QStringList& keys() {
    static const QStringList all = [] {
        QStringList list;
        for (const TextKey& k : TEXT_KEYS) list << QString::fromLatin1(k.key);
        list << NEXT_CONTROL_NUMBER;
        return list;
    }();
    return all;
}

EdiSettings read(const Settings& settings) {
    EdiSettings values;
    for (const TextKey& k : TEXT_KEYS) {
        Json stored = settings.get(CATEGORY, QString::fromLatin1(k.key));
        // A blank or non-text value is passed over, so the member keeps the default that
        // EdiSettings gives it.
        if (stored.is_string() && !stored.to_string().trimmed().isEmpty())
            values.*k.member = stored.to_string().trimmed();
    }
    values.usage = values.usage.toUpper();
    Json next = settings.get(CATEGORY, NEXT_CONTROL_NUMBER);
    bool ok = false;
    // The number may be stored as text or as a number. Text that does not parse leaves the default
    // in place.
    qint64 number = next.is_string() ? next.to_string().toLongLong(&ok) : qint64(next.to_double());
    if (next.is_string() ? ok : next.is_number()) values.next_control_number = number;
    // Zero, negative and too large numbers start again at 1, so callers can count on a number
    // within the range.
    if (values.next_control_number < 1 || values.next_control_number > LARGEST_CONTROL_NUMBER)
        values.next_control_number = 1;
    return values;
}

// Only sets the values; saving them is left to the caller, unlike in reserve_control_number.
void write(Settings& settings, const EdiSettings& values) {
    for (const TextKey& k : TEXT_KEYS) settings.set(CATEGORY, QString::fromLatin1(k.key), values.*k.member);
    settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(values.next_control_number));
}

QStringList problems(const EdiSettings& values) {
    QStringList found;
    struct Required { const QString* value; const char* label; int longest; };
    const Required required[] = {
        {&values.submitter_name, "submitter name", 60},
        {&values.submitter_id, "submitter id", 15},
        {&values.receiver_name, "receiver name", 60},
        {&values.receiver_id, "receiver id", 15},
        {&values.payer_id, "payer id", 80},
    };
    // An empty value and one that is too long are separate messages. A submitter id of 15
    // characters passes, one of 16 is reported.
    for (const Required& r : required) {
        if (r.value->isEmpty())
            found << QStringLiteral("The Electronic Claims setup has no %1.").arg(QLatin1String(r.label));
        else if (r.value->size() > r.longest)
            found << QStringLiteral("The %1 is longer than %2 characters.").arg(QLatin1String(r.label)).arg(r.longest);
    }
    if (values.usage != QLatin1String("T") && values.usage != QLatin1String("P"))
        found << QStringLiteral("Usage must be T (test) or P (production).");
    for (const QString* qualifier : {&values.sender_qualifier, &values.receiver_qualifier})
        if (qualifier->size() != 2) found << QStringLiteral("An interchange id qualifier must have two characters.");
    return found;
}

std::optional<qint64> reserve_control_number(Settings& settings, QString* error) {
    EdiSettings values = read(settings);
    qint64 number = values.next_control_number;
    // After the largest number the count wraps to 1: 12 is followed by 13, LARGEST_CONTROL_NUMBER
    // by 1.
    qint64 following = number >= LARGEST_CONTROL_NUMBER ? 1 : number + 1;
    settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(following));
    if (!settings.save()) {
        // Puts the old number back in memory, so that a failed save does not use it up and the
        // next attempt gets the same one.
        settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(number));
        if (error) *error = settings.last_error();
        return std::nullopt;
    }
    return number;
}

}  // namespace edi_settings
