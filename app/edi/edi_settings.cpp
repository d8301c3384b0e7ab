/*
 * Keeps the electronic-claims setup: moves it between the settings store and an EdiSettings,
 * checks it, and hands out interchange control numbers. One table of keys and members drives
 * reading, writing and lookup by key, so the text fields are all handled alike. Reading falls back
 * to defaults or drops entries it cannot use, while problems() changes nothing and reports what a
 * person has to correct. Control numbers come from the settings alone or, in the overload with a
 * database, from the practice's own count, with the settings holding a copy of the next one.
 */
#include "edi/edi_settings.h"

#include "store/database.h"

#include "edi/x12.h"
#include "platform/settings.h"

namespace edi_settings {

const QString CATEGORY = QStringLiteral("edi");
const QString PAYERS_KEY = QStringLiteral("payers");

namespace {

// Ties a stored key to the member that holds its value. A row in the table below is enough for the
// field to be read, written, listed in keys() and reached by key; to appear among the setup fields
// it needs an entry in setup_fields() too.
struct TextKey {
    const char* key;
    QString EdiSettings::*member;
};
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
// Kept out of the table because its value is a number, not text; read, write and keys() each deal
// with it separately.
const QString NEXT_CONTROL_NUMBER = QStringLiteral("next_control_number");

}  // namespace

// Each key here must match a row of TEXT_KEYS, or text_value gives an empty text and
// set_text_value drops what was entered. The usage key is not among them, as it has its own list
// in usage_choices().
const std::vector<SetupField>& setup_fields() {
    static const std::vector<SetupField> fields = {
        {"submitter_name", "Submitter name", "The practice or billing service that sends the file"},
        {"submitter_id", "Submitter id", "The id the clearinghouse gave you (ISA06, 1000A)"},
        {"submitter_contact_phone", "Submitter contact phone", "(217) 555-0100"},
        {"receiver_name", "Receiver name", "The clearinghouse or payer that receives the file"},
        {"receiver_id", "Receiver id", "The receiver's id (ISA08, 1000B)"},
        {"payer_id", "Default payer id", "Only for a claim that names no payer; others use the payer list"},
        {"sender_qualifier", "Sender id qualifier", "ZZ unless the receiver says otherwise"},
        {"receiver_qualifier", "Receiver id qualifier", "ZZ unless the receiver says otherwise"},
    };
    return fields;
}

// An unknown key and an empty field both give an empty text, so the result does not tell them
// apart.
QString text_value(const EdiSettings& values, const QString& key) {
    for (const TextKey& k : TEXT_KEYS)
        if (key == QLatin1String(k.key)) return values.*k.member;
    return QString();
}

// An unknown key changes nothing. Trimming turns a field of spaces into an empty one, which
// problems() then reports as missing if the field is required.
void set_text_value(EdiSettings& values, const QString& key, const QString& text) {
    for (const TextKey& k : TEXT_KEYS)
        if (key == QLatin1String(k.key)) values.*k.member = text.trimmed();
}

// The first of each pair is the value kept in usage, and must be one that problems() accepts; the
// second is the text to show.
const std::vector<std::pair<QString, QString>>& usage_choices() {
    static const std::vector<std::pair<QString, QString>> choices = {
        {QStringLiteral("T"), QStringLiteral("T — Test")}, {QStringLiteral("P"), QStringLiteral("P — Production")}};
    return choices;
}

// Built on the first call from the table, so a new text key turns up here by itself. The control
// number and the payer list are added by hand, and so must any other key that is not plain text.
const QStringList& keys() {
    static const QStringList all = [] {
        QStringList list;
        for (const TextKey& k : TEXT_KEYS) list << QString::fromLatin1(k.key);
        list << NEXT_CONTROL_NUMBER << PAYERS_KEY;
        return list;
    }();
    return all;
}

// payer_problems compares against these exactly, in capitals. payers_from_json raises stored codes
// to capitals, so a stored "ci" is read as CI and passes.
const QStringList& claim_filing_codes() {
    static const QStringList codes = {
        QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14"), QStringLiteral("15"),
        QStringLiteral("16"), QStringLiteral("17"), QStringLiteral("AM"), QStringLiteral("BL"), QStringLiteral("CH"),
        QStringLiteral("CI"), QStringLiteral("DS"), QStringLiteral("FI"), QStringLiteral("HM"), QStringLiteral("LM"),
        QStringLiteral("MA"), QStringLiteral("MB"), QStringLiteral("MC"), QStringLiteral("OF"), QStringLiteral("TV"),
        QStringLiteral("VA"), QStringLiteral("WC"), QStringLiteral("ZZ")};
    return codes;
}

// Both names are cleaned before they are compared. A name that cleans to nothing returns null at
// once, so it cannot match an entry without a name. The result points into `payers` and holds only
// while that list is unchanged.
const PayerEntry* find_payer(const std::vector<PayerEntry>& payers, const QString& name) {
    const QString wanted = x12::clean_text(name);
    if (wanted.isEmpty()) return nullptr;
    for (const PayerEntry& p : payers)
        if (x12::clean_text(p.name) == wanted) return &p;
    return nullptr;
}

// Name and id are written even when empty; the other fields are left out when they hold nothing,
// so a payer without a filing limit has no such key rather than a zero.
Json payers_json(const std::vector<PayerEntry>& payers) {
    JsonArray list;
    for (const PayerEntry& p : payers) {
        JsonObject o;
        o.set(QStringLiteral("name"), p.name);
        o.set(QStringLiteral("payer_id"), p.payer_id);
        if (!p.address.isEmpty()) o.set(QStringLiteral("address"), p.address);
        if (!p.city_state_zip.isEmpty()) o.set(QStringLiteral("city_state_zip"), p.city_state_zip);
        if (!p.claim_filing_code.isEmpty()) o.set(QStringLiteral("claim_filing_code"), p.claim_filing_code);
        if (p.timely_filing_days) o.set(QStringLiteral("timely_filing_days"), Json(qint64(*p.timely_filing_days)));
        list.push_back(Json(std::move(o)));
    }
    return Json(std::move(list));
}

// Anything but an array gives an empty list, and elements that are not objects are skipped, so
// damaged settings still load.
std::vector<PayerEntry> payers_from_json(const Json& list) {
    std::vector<PayerEntry> payers;
    if (!list.is_array()) return payers;
    for (const Json& o : list.array()) {
        if (!o.is_object()) continue;
        PayerEntry p;
        p.name = o["name"].display_text().trimmed();
        p.payer_id = o["payer_id"].display_text().trimmed();
        p.address = o["address"].display_text().trimmed();
        p.city_state_zip = o["city_state_zip"].display_text().trimmed();
        p.claim_filing_code = o["claim_filing_code"].display_text().trimmed().toUpper();
        const Json& days = o["timely_filing_days"];
        bool ok = false;
        // The limit may be stored as a number or as text: 90 and "90" both give 90. Text that is
        // no whole number leaves ok false and the limit unset, while a zero is kept for
        // payer_problems to report.
        int n = days.is_number() ? int(days.to_double()) : days.display_text().toInt(&ok);
        if (days.is_number() || ok) p.timely_filing_days = n;
        // Only an entry with neither name nor id is dropped. One with just one of them is kept, so
        // that payer_problems can say which is lacking.
        if (p.name.isEmpty() && p.payer_id.isEmpty()) continue;
        payers.push_back(p);
    }
    return payers;
}

namespace {

// Returns the first separator found in the order tried here, not by its place in the text, so a
// text with several is reported for one at a time. An empty result means there is none.
QString delimiter_in(const QString& text) {
    for (QChar c : {QChar(QLatin1Char(x12::ELEMENT)), QChar(QLatin1Char(x12::COMPONENT)), QChar(QLatin1Char(x12::TERMINATOR)),
                    QChar(QLatin1Char(x12::REPETITION))})
        if (text.contains(c)) return QString(c);
    return QString();
}

}  // namespace

// One payer can add several messages. An entry without a name is called "A payer" in the later
// ones, as there is nothing better to identify it by.
QStringList payer_problems(const std::vector<PayerEntry>& payers) {
    QStringList found;
    QStringList seen;
    for (const PayerEntry& p : payers) {
        const QString label = p.name.isEmpty() ? QStringLiteral("A payer") : QStringLiteral("The payer %1").arg(p.name);
        if (p.name.isEmpty()) found << QStringLiteral("A payer list entry (id %1) has no name.").arg(p.payer_id);
        if (p.payer_id.isEmpty()) found << QStringLiteral("%1 has no payer id.").arg(label);
        else if (p.payer_id.size() > 80) found << QStringLiteral("%1 has a payer id longer than 80 characters.").arg(label);
        if (!p.claim_filing_code.isEmpty() && !claim_filing_codes().contains(p.claim_filing_code))
            found << QStringLiteral("%1: \"%2\" is not a claim filing code (e.g. CI, BL, MB, MC).").arg(label, p.claim_filing_code);
        if (p.timely_filing_days && *p.timely_filing_days < 1)
            found << QStringLiteral("%1: the timely filing limit must be at least one day.").arg(label);
        const QString key = x12::clean_text(p.name);
        // Names are compared cleaned, as find_payer does, because a second entry with the same
        // cleaned name would never be found. Nameless entries are not taken for repeats of each
        // other.
        if (!key.isEmpty() && seen.contains(key)) found << QStringLiteral("%1 is in the list twice.").arg(label);
        seen << key;
    }
    return found;
}

// Walks the setup fields rather than the whole table, so messages can use the label the user sees.
// That leaves out usage, which problems() holds to T or P anyway.
QStringList delimiter_problems(const EdiSettings& values) {
    QStringList found;
    for (const SetupField& field : setup_fields()) {
        const QString text = text_value(values, QString::fromLatin1(field.key));
        const QString d = delimiter_in(text);
        if (!d.isEmpty())
            found << QStringLiteral("%1 \"%2\" holds \"%3\", which separates the parts of an X12 file; remove it.")
                         .arg(QString::fromUtf8(field.label), text, d);
    }
    // These four texts are checked for each payer; the claim filing code is held to its own list
    // in payer_problems.
    for (const PayerEntry& p : values.payers)
        for (const QString* text : {&p.name, &p.payer_id, &p.address, &p.city_state_zip}) {
            const QString d = delimiter_in(*text);
            if (!d.isEmpty())
                found << QStringLiteral("The payer list entry %1: \"%2\" holds \"%3\", which separates the parts of an X12 "
                                        "file; remove it.").arg(p.name, *text, d);
        }
    return found;
}

// Starts from the defaults of EdiSettings and replaces a field only when the store has usable text
// for it, so a missing, blank or non-text value leaves the default in place.
EdiSettings read(const Settings& settings) {
    EdiSettings values;
    for (const TextKey& k : TEXT_KEYS) {
        Json stored = settings.get(CATEGORY, QString::fromLatin1(k.key));
        if (stored.is_string() && !stored.to_string().trimmed().isEmpty())
            values.*k.member = stored.to_string().trimmed();
    }
    // A stored "t" or "p" is accepted this way, since problems() compares with capitals.
    values.usage = values.usage.toUpper();
    Json next = settings.get(CATEGORY, NEXT_CONTROL_NUMBER);
    bool ok = false;
    // The number may be stored as text or as a number: "41" and 41 both give 41. Text that does
    // not parse, or any other kind of value, leaves the default.
    qint64 number = next.is_string() ? next.to_string().toLongLong(&ok) : qint64(next.to_double());
    if (next.is_string() ? ok : next.is_number()) values.next_control_number = number;
    // A number outside 1 to the largest starts over at 1, so the callers that reserve numbers can
    // rely on the range.
    if (values.next_control_number < 1 || values.next_control_number > LARGEST_CONTROL_NUMBER)
        values.next_control_number = 1;
    values.payers = payers_from_json(settings.get(CATEGORY, PAYERS_KEY));
    return values;
}

// Overwrites every key with what `values` holds, the next control number and the payer list
// included, so start from read() and change only what is meant to change. This sets the values
// without calling save().
void write(Settings& settings, const EdiSettings& values) {
    for (const TextKey& k : TEXT_KEYS) settings.set(CATEGORY, QString::fromLatin1(k.key), values.*k.member);
    settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(values.next_control_number));
    settings.set(CATEGORY, PAYERS_KEY, payers_json(values.payers));
}

// Collects every problem instead of stopping at the first, so the user can correct them in one go.
// An empty list means the setup passed.
QStringList problems(const EdiSettings& values) {
    QStringList found;
    struct Required { const QString* value; const char* label; int longest; };
    // The ids go into ISA06 and ISA08, which are 15 characters wide in the fixed-length ISA
    // segment; a longer id would not fit.
    const Required required[] = {
        {&values.submitter_name, "submitter name", 60},
        {&values.submitter_id, "submitter id", 15},
        {&values.receiver_name, "receiver name", 60},
        {&values.receiver_id, "receiver id", 15},
        {&values.submitter_contact_phone, "submitter contact phone", 256},
    };
    for (const Required& r : required) {
        if (r.value->isEmpty())
            found << QStringLiteral("The Electronic Claims setup has no %1.").arg(QLatin1String(r.label));
        else if (r.value->size() > r.longest)
            found << QStringLiteral("The %1 is longer than %2 characters.").arg(QLatin1String(r.label)).arg(r.longest);
    }
    if (values.payer_id.size() > 80) found << QStringLiteral("The default payer id is longer than 80 characters.");
    // Only the digits count: "(217) 555-0100" gives 2175550100, which is ten and passes, while a
    // leading 1 makes eleven and is refused. An empty phone is skipped here because the loop above
    // has already reported it.
    const QString phone = x12::digits(values.submitter_contact_phone);
    if (!values.submitter_contact_phone.isEmpty() && phone.size() != 10)
        found << QStringLiteral("The submitter contact phone must have ten digits with the area code, e.g. (217) 555-0100.");
    found << delimiter_problems(values);
    found << payer_problems(values.payers);
    if (values.usage != QLatin1String("T") && values.usage != QLatin1String("P"))
        found << QStringLiteral("Usage must be T (test) or P (production).");
    for (const QString* qualifier : {&values.sender_qualifier, &values.receiver_qualifier})
        if (qualifier->size() != 2) found << QStringLiteral("An interchange id qualifier must have two characters.");
    return found;
}

// Takes a number from the settings alone. The following number is saved before this one is
// returned, so with 41 next the store holds 42 by the time the caller gets 41.
std::optional<qint64> reserve_control_number(Settings& settings, QString* error) {
    EdiSettings values = read(settings);
    qint64 number = values.next_control_number;
    // After the largest number the count goes back to 1.
    qint64 following = number >= LARGEST_CONTROL_NUMBER ? 1 : number + 1;
    settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(following));
    if (!settings.save()) {
        // The save failed, so the old number is put back in memory; otherwise a later save would
        // skip a number that nobody was given.
        settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(number));
        if (error) *error = settings.last_error();
        return std::nullopt;
    }
    return number;
}

// Takes a number from the practice's count in the database, with the settings' number passed as
// the start. The settings are changed only once the database has given a number, so a failure
// leaves them as they were.
std::optional<qint64> reserve_control_number(Database& database, Settings& settings, QString* error) {
    const qint64 start = read(settings).next_control_number;
    std::optional<qint64> number =
        database.take_practice_number(QStringLiteral("interchange_control_number"), start, LARGEST_CONTROL_NUMBER);
    if (!number) {
        if (error) *error = database.last_write().error;
        return std::nullopt;
    }
    // Shown in Form Setup and the start of a practice moved elsewhere; the practice's count is what holds.
    settings.set(CATEGORY, NEXT_CONTROL_NUMBER, Json(*number >= LARGEST_CONTROL_NUMBER ? qint64(1) : *number + 1));
    settings.save();
    return number;
}

}  // namespace edi_settings
