/*
 * Turns stored claims into one X12 837 professional interchange and explains which claims cannot
 * go. write_interchange reads each claim into ClaimFacts, runs claim_problems on it, and either
 * records a refusal or groups it under its billing provider; only then are segments built and
 * serialized. The checks must come first, because add_claim dereferences optional values that
 * facts_problems requires to be present. One hl counter runs through the provider, subscriber and
 * patient levels. problems applies the same checks to a single claim, and the text functions at
 * the end turn the results into messages.
 */
#include "edi/claim_837.h"

#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "edi/claim_facts.h"
#include "edi/x12.h"

#include <map>

namespace claim_837 {

const QString SENT_AT_KEY = record_keys::SENT_AT;

bool is_sent(const Json& claim) { return ClaimView(claim).is_sent(); }


namespace {

using x12::Segment;

// Points at the text instead of holding a copy, so the value must live until check_lengths
// returns; longest is the largest size still accepted.
struct Length { const QString* value; const char* label; int longest; };

// Adds one message per value over its limit: with a limit of 20, 20 characters pass and 21 are
// reported.
void check_lengths(const std::vector<Length>& lengths, QStringList& found) {
    for (const Length& l : lengths)
        if (l.value->size() > l.longest)
            found << QStringLiteral("%1 is longer than %2 characters.").arg(QLatin1String(l.label)).arg(l.longest);
}

// Collects the reasons instead of stopping at the first. An empty result is the precondition for
// add_claim: it means there is at least one service line, and that the total, the line charges,
// the from dates and, for an outside lab, its charges are present.
QStringList facts_problems(const ClaimFacts& f, const QString& control_number) {
    QStringList found;
    if (f.billing_npi.isEmpty()) found << QStringLiteral("Box 33a: the billing provider has no NPI.");
    else if (!npi_check_digit_ok(f.billing_npi)) found << QStringLiteral("Box 33a: the billing NPI %1 is not a valid NPI.").arg(f.billing_npi);
    if (f.tax_id.size() != 9) found << QStringLiteral("Box 25: the tax id must have nine digits.");
    if (f.billing_name.isEmpty()) found << QStringLiteral("Box 33: the billing provider has no name.");
    if (f.billing_address.street.isEmpty() || f.billing_address.state.size() != 2 || f.billing_address.zip.size() < 5)
        found << QStringLiteral("Box 33: the billing address needs a street and a \"CITY ST 12345\" line.");
    if (f.insured_id.isEmpty()) found << QStringLiteral("Box 1a: the subscriber has no id.");
    if (f.patient.last.isEmpty()) found << QStringLiteral("Box 2: the patient has no last name.");
    if (f.insured.last.isEmpty()) found << QStringLiteral("Box 4: the insured has no last name.");
    if (f.diagnoses.isEmpty()) found << QStringLiteral("Box 21: the claim has no diagnosis.");
    if (f.diagnoses.size() > 12) found << QStringLiteral("Box 21: at most 12 diagnoses can be sent.");
    if (f.lines.empty()) found << QStringLiteral("Box 24: the claim has no service line.");
    found << f.date_problems;
    // Only readable positive charges are added, so a bad charge can bring up the box 28 mismatch
    // as well as its own message.
    Money line_sum;
    for (const ServiceLine& line : f.lines) {
        QString at = QStringLiteral("Line %1").arg(line.box_line);
        if (line.code.isEmpty()) found << at + QStringLiteral(": no procedure code.");
        if (!line.charge || !line.charge->is_positive()) found << at + QStringLiteral(": the charge is missing or not an amount.");
        else line_sum += *line.charge;
        if (!line.date_from) found << at + QStringLiteral(": the date of service is missing or not a date.");
        if (!line.date_to_text.isEmpty() && !line.date_to) found << at + QStringLiteral(": the to date is not a date.");
        if (line.date_from && line.date_to && *line.date_to < *line.date_from)
            found << at + QStringLiteral(": the to date is before the from date.");
        bool units_ok = false;
        double units = line.units.toDouble(&units_ok);
        // Empty units pass because add_claim writes 1 for them.
        if (!line.units.isEmpty() && (!units_ok || units <= 0)) found << at + QStringLiteral(": the units must be a number above 0.");
        if (line.place_of_service.size() != 2) found << at + QStringLiteral(": the place of service must have two digits.");
        // Missing pointers are reported only when reading them gave no problem of its own, which
        // keeps one cause from being listed twice.
        if (line.pointers.empty() && line.pointer_problems.isEmpty()) found << at + QStringLiteral(": no diagnosis pointer.");
        if (line.pointers.size() > 4) found << at + QStringLiteral(": at most four diagnosis pointers.");
        found << line.pointer_problems;
        if (!line.rendering_npi.isEmpty() && !npi_check_digit_ok(line.rendering_npi))
            found << at + QStringLiteral(": the rendering NPI %1 is not a valid NPI.").arg(line.rendering_npi);
        check_lengths({{&line.code, "The procedure code", 48}}, found);
    }
    // The total must equal the line sum: lines of 100.00 and 50.00 with a total of 140.00 are
    // refused. Without lines the comparison is skipped, since that case has its own message.
    if (!f.total) found << QStringLiteral("Box 28: the total charge is missing or not an amount.");
    else if (!f.lines.empty() && *f.total != line_sum)
        found << QStringLiteral("Box 28: the total %1 is not the sum of the lines %2.")
                     .arg(f.total->format(), line_sum.format());
    if (!f.referring_npi.isEmpty() && !npi_check_digit_ok(f.referring_npi))
        found << QStringLiteral("Box 17b: the referring NPI %1 is not a valid NPI.").arg(f.referring_npi);
    if (!f.facility_npi.isEmpty() && !npi_check_digit_ok(f.facility_npi))
        found << QStringLiteral("Box 32a: the facility NPI %1 is not a valid NPI.").arg(f.facility_npi);
    // A purchased (outside lab) service names its supplier: box 32 holds the lab, 32a its NPI.
    if (f.outside_lab) {
        // These charges and the NPI from box 32a both go into the PS1 segment, so an outside lab
        // claim needs the two of them.
        if (!f.outside_lab_charges || !f.outside_lab_charges->is_positive())
            found << QStringLiteral("Box 20: outside lab is \"Yes\" but the charges are missing or not an amount.");
        if (f.facility_npi.isEmpty())
            found << QStringLiteral("Box 20: an outside lab needs the lab's NPI in box 32a.");
    }
    if (f.frequency_code.size() != 1) found << QStringLiteral("Box 22: the resubmission code must be one digit (1, 7 or 8).");
    // Values that are too long are refused, not shortened, since a cut id or name would reach the
    // payer as a different one.
    check_lengths({{&control_number, "The patient control number (box 26)", 20},
                   {&f.insured_id, "Box 1a", 80},
                   {&f.patient.last, "The patient's last name", 60},
                   {&f.patient.first, "The patient's first name", 35},
                   {&f.insured.last, "The insured's last name", 60},
                   {&f.insured.first, "The insured's first name", 35},
                   {&f.patient_address.street, "The patient's street", 55},
                   {&f.patient_address.city, "The patient's city", 30},
                   {&f.group_number, "Box 11", 50},
                   {&f.billing_name, "Box 33 name", 60},
                   {&f.billing_address.street, "Box 33 street", 55},
                   {&f.billing_address.city, "Box 33 city", 30},
                   {&f.facility_name, "Box 32 name", 60},
                   {&f.prior_authorization, "Box 23", 50},
                   {&f.original_reference, "Box 22 original reference", 50},
                   {&f.local_use, "Box 19", 80},
                   {&f.payer_name, "The payer name", 60}},
                  found);
    return found;
}

// Cuts as well as fills, because ISA elements have fixed widths: at width 5, "ABC" gains two
// spaces and "ABCDEFG" becomes "ABCDE".
QString pad(const QString& text, int width) { return text.left(width).leftJustified(width, QLatin1Char(' ')); }

// Elements are positional. Callers pass an empty string to hold the place of an unused one;
// dropping it would shift the later values into the wrong elements.
void add(std::vector<Segment>& out, const char* tag, QStringList elements) {
    out.push_back(Segment{QString::fromLatin1(tag), std::move(elements)});
}

// Writes nothing when street and city are both empty, so callers can pass an address that was not
// filled in.
void add_address(std::vector<Segment>& out, const PostalAddress& a) {
    if (a.street.isEmpty() && a.city.isEmpty()) return;
    add(out, "N3", {a.street});
    add(out, "N4", {a.city, a.state, a.zip});
}

// The id qualifier is written only together with an id; a patient passed without one leaves both
// elements empty.
void add_person(std::vector<Segment>& out, const char* entity, const PersonName& n, const QString& id_qualifier,
                const QString& id) {
    add(out, "NM1", {QString::fromLatin1(entity), QStringLiteral("1"), n.last, n.first, n.middle, QString(), QString(),
                     id.isEmpty() ? QString() : id_qualifier, id});
}

// An absent date gives no segment, so callers need not test their optional dates.
void add_date(std::vector<Segment>& out, const char* qualifier, const std::optional<QDate>& date) {
    if (date) add(out, "DTP", {QString::fromLatin1(qualifier), QStringLiteral("D8"), x12::date8(*date)});
}

QString yes_no(bool yes) { return yes ? QStringLiteral("Y") : QStringLiteral("N"); }

// The billing provider loop: one per distinct provider, its claims under it.
QString provider_key(const ClaimFacts& f) { return f.billing_npi + QLatin1Char('|') + f.tax_id + QLatin1Char('|') + f.billing_name; }

// Appends one claim: the subscriber level, a patient level when the patient is someone else, then
// the claim and its service lines. The order of the segments is part of the format. hl is shared
// by all claims in the file and must keep counting: under provider 1, a claim for the subscriber
// takes 2, and a following claim with a separate patient takes 3 and 4.
void add_claim(std::vector<Segment>& out, const ClaimFacts& f, const QString& control_number, const EdiSettings& settings,
               int& hl, int provider_hl) {
    bool self = f.relationship == QLatin1String("18");
    int subscriber_hl = ++hl;
    // The last element says whether a lower level follows, so it must agree with the !self branch
    // below: 1 when the patient level is written, 0 when not.
    add(out, "HL", {QString::number(subscriber_hl), QString::number(provider_hl), QStringLiteral("22"), self ? QStringLiteral("0") : QStringLiteral("1")});
    // The plan name is sent only when there is no group number. The four empty elements keep the
    // filing indicator in ninth place.
    add(out, "SBR", {QStringLiteral("P"), self ? QStringLiteral("18") : QString(), f.group_number,
                     f.group_number.isEmpty() ? f.plan_name : QString(), QString(), QString(), QString(), QString(),
                     f.filing_indicator});
    add_person(out, "IL", f.insured, QStringLiteral("MI"), f.insured_id);
    add_address(out, f.insured_address);
    // Birth date and sex go with the patient's level; when the subscriber is the patient that is
    // this one, filled from the insured's values.
    if (self && f.insured_birth) add(out, "DMG", {QStringLiteral("D8"), x12::date8(*f.insured_birth), f.insured_sex});
    // A claim without a payer name uses the receiver name from the settings; the payer id comes
    // from the settings in both cases.
    QString payer_name = f.payer_name.isEmpty() ? x12::clean_text(settings.receiver_name) : f.payer_name;
    add(out, "NM1", {QStringLiteral("PR"), QStringLiteral("2"), payer_name, QString(), QString(), QString(), QString(),
                     QStringLiteral("PI"), x12::clean_text(settings.payer_id)});
    add_address(out, f.payer_address);
    if (!self) {
        add(out, "HL", {QString::number(++hl), QString::number(subscriber_hl), QStringLiteral("23"), QStringLiteral("0")});
        add(out, "PAT", {f.relationship});
        add_person(out, "QC", f.patient, QString(), QString());
        add_address(out, f.patient_address);
        if (f.patient_birth) add(out, "DMG", {QStringLiteral("D8"), x12::date8(*f.patient_birth), f.patient_sex});
    }

    // The first line's place of service stands for the whole claim; later lines name theirs only
    // when it differs.
    QString place = f.lines.front().place_of_service;
    QString related = f.related_causes;
    // The third and fourth elements are unused. The fifth joins place of service, B and the
    // frequency code: with ":" as separator, place 11 and code 1 give 11:B:1.
    QStringList clm = {control_number, x12::amount(*f.total), QString(), QString(),
                       place + QLatin1Char(x12::COMPONENT) + QStringLiteral("B") + QLatin1Char(x12::COMPONENT) + f.frequency_code,
                       yes_no(f.provider_signed), f.assignment_accepted ? QStringLiteral("A") : QStringLiteral("C"),
                       yes_no(f.benefits_assigned), f.release_signed ? QStringLiteral("Y") : QStringLiteral("I")};
    if (!related.isEmpty()) {
        QString composite = related;
        if (!f.accident_state.isEmpty()) {
            // The state belongs in the fourth component, so separators stand in for unused causes.
            // One cause gives three separators, as in AA:::TX; two causes give two, as in
            // AA:OA::TX.
            int parts = related.count(QLatin1Char(x12::COMPONENT)) + 1;
            composite += QString(3 - parts + 1, QLatin1Char(x12::COMPONENT)) + f.accident_state;
        }
        // The empty tenth element puts the causes in the eleventh.
        clm << QString() << composite;
    }
    add(out, "CLM", clm);
    add_date(out, "431", f.onset);
    add_date(out, "454", f.other_date);
    add_date(out, "360", f.unable_from);
    add_date(out, "361", f.unable_to);
    add_date(out, "435", f.hospital_from);
    add_date(out, "096", f.hospital_to);
    if (!f.prior_authorization.isEmpty()) add(out, "REF", {QStringLiteral("G1"), f.prior_authorization});
    if (!f.original_reference.isEmpty()) add(out, "REF", {QStringLiteral("F8"), f.original_reference});
    if (!f.local_use.isEmpty()) add(out, "NTE", {QStringLiteral("ADD"), f.local_use});
    QStringList hi;
    // The first diagnosis is sent as the principal one (ABK), the others as ABF. Their order must
    // not change, because the line pointers refer to diagnoses by position.
    for (int i = 0; i < f.diagnoses.size(); ++i)
        hi << (i == 0 ? QStringLiteral("ABK") : QStringLiteral("ABF")) + QLatin1Char(x12::COMPONENT) + f.diagnoses.at(i);
    add(out, "HI", hi);
    if (!f.referring.last.isEmpty()) add_person(out, "DN", f.referring, QStringLiteral("XX"), f.referring_npi);
    // The first line's rendering NPI speaks for the claim, and is left out when it is the billing
    // provider's own. Without a rendering name the billing name is used.
    QString claim_rendering = f.lines.front().rendering_npi;
    if (!claim_rendering.isEmpty() && claim_rendering != f.billing_npi)
        add_person(out, "82", f.rendering.last.isEmpty() ? PersonName{f.billing_name, {}, {}} : f.rendering,
                   QStringLiteral("XX"), claim_rendering);
    if (!f.facility_name.isEmpty()) {
        add(out, "NM1", {QStringLiteral("77"), QStringLiteral("2"), f.facility_name, QString(), QString(), QString(), QString(),
                         f.facility_npi.isEmpty() ? QString() : QStringLiteral("XX"), f.facility_npi});
        add_address(out, f.facility_address);
    }

    int number = 0;
    for (const ServiceLine& line : f.lines) {
        add(out, "LX", {QString::number(++number)});
        QStringList procedure = {QStringLiteral("HC"), line.code};
        procedure << line.modifiers;
        QStringList pointers;
        for (int p : line.pointers) pointers << QString::number(p);
        // A place of service equal to the claim's is left empty. The other empty elements keep the
        // pointers in seventh and the emergency mark in ninth place.
        add(out, "SV1", {procedure.join(QLatin1Char(x12::COMPONENT)), x12::amount(*line.charge), QStringLiteral("UN"),
                         line.units.isEmpty() ? QStringLiteral("1") : line.units,
                         line.place_of_service == place ? QString() : line.place_of_service, QString(),
                         pointers.join(QLatin1Char(x12::COMPONENT)), QString(), line.emergency ? QStringLiteral("Y") : QString()});
        // A range is sent only when the to date differs from the from date; a one-day service uses
        // the single-date form. date_from needs no test here, since a line without it was refused.
        if (line.date_to && *line.date_to != *line.date_from)
            add(out, "DTP", {QStringLiteral("472"), QStringLiteral("RD8"), x12::date8(*line.date_from) + QLatin1Char('-') + x12::date8(*line.date_to)});
        else
            add(out, "DTP", {QStringLiteral("472"), QStringLiteral("D8"), x12::date8(*line.date_from)});
        // Box 20 is one amount for the claim; it goes with the first line as its purchased service.
        if (number == 1 && f.outside_lab)
            add(out, "PS1", {f.facility_npi, x12::amount(*f.outside_lab_charges)});
        // With NPI A on the first line and B on the second, only the second line gets its own
        // segment; A is already covered at claim level.
        if (!line.rendering_npi.isEmpty() && line.rendering_npi != claim_rendering)
            add_person(out, "82", f.rendering.last.isEmpty() ? PersonName{f.billing_name, {}, {}} : f.rendering,
                       QStringLiteral("XX"), line.rendering_npi);
    }
}

}  // namespace

namespace {

// Box 26 wins, and the cleaned claim id serves when it is empty. The length check and the export
// both take the number from here, so the number checked is the number sent.
QString control_number_of(const ClaimFacts& f) {
    return f.account_number.isEmpty() ? x12::clean_text(f.claim_id) : f.account_number;
}

// Joins the scrub errors of the form data with the export's own checks. Both problems and
// write_interchange call it, so a claim is judged by the same rules before and during export. A
// repeated message is kept once, at its first place.
QStringList claim_problems(const Json& claim, const ClaimFacts& f, const QDateTime& now) {
    QStringList found;
    for (const ScrubFinding& finding : validate_claim_data(scrub_values(ClaimView(claim).data().object()), now).errors)
        found << QStringLiteral("%1: %2").arg(finding.field, finding.message);
    found << facts_problems(f, control_number_of(f));
    found.removeDuplicates();
    return found;
}

}  // namespace

QString patient_control_number(const Json& claim) { return control_number_of(read_claim_facts(claim)); }

// Settings problems come first in the list. The scrub takes a date and time, so today is paired
// with the current clock time.
QStringList problems(const Json& claim, const EdiSettings& settings, const QDate& today) {
    return edi_settings::problems(settings) +
           claim_problems(claim, read_claim_facts(claim, today), QDateTime(today, QTime::currentTime()));
}

// A refused claim does not stop the others. When no claim passes or the settings are incomplete,
// it returns before building segments, with the reasons filled in and content left unset.
Export write_interchange(const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                         const QDateTime& now) {
    Export result;
    QDate today = now.date();
    result.settings_problems = edi_settings::problems(settings);

    // Claims that pass, grouped under their billing provider in first-seen order.
    std::vector<std::pair<QString, std::vector<std::pair<ClaimFacts, QString>>>> providers;
    // Maps to a position, not a pointer, because providers may move its elements as it grows.
    std::map<QString, size_t> provider_index;
    for (const Json& claim : claims) {
        ClaimFacts f = read_claim_facts(claim, today);
        QString control = control_number_of(f);
        QStringList found = claim_problems(claim, f, now);
        if (!found.isEmpty()) {
            result.refused.push_back({f.claim_id, f.claim_name, found});
            continue;
        }
        QString key = provider_key(f);
        auto it = provider_index.find(key);
        if (it == provider_index.end()) {
            it = provider_index.emplace(key, providers.size()).first;
            providers.push_back({key, {}});
        }
        // The id has to be taken before f is moved on the next line. These ids follow the input
        // order, not the file's: A, B, C with A and C under one provider are written as A, C, B.
        result.written_ids << f.claim_id;
        providers[it->second].second.push_back({std::move(f), control});
    }
    // Without a complete header nothing can be sent; the claims' own reasons are still listed.
    if (!result.settings_problems.isEmpty()) result.written_ids.clear();
    if (result.written_ids.isEmpty()) return result;

    // ISA and IEA need nine digits and the group segments do not: 42 is sent as 000000042 there
    // and as 42 in GS and GE. Opening and closing numbers must match.
    QString control = QStringLiteral("%1").arg(control_number, 9, 10, QLatin1Char('0'));
    QString group_control = QString::number(control_number);
    QString date6 = now.toString(QStringLiteral("yyMMdd"));
    QString time4 = now.toString(QStringLiteral("HHmm"));
    QString sender = x12::clean_text(settings.submitter_id);
    QString receiver = x12::clean_text(settings.receiver_id);

    std::vector<Segment> out;
    out.reserve(32 + size_t(result.written_ids.size()) * 24);
    // ISA is a fixed-width header, so even its unused elements are filled with spaces. It also
    // announces the repetition and component separators used in the rest of the file.
    add(out, "ISA", {QStringLiteral("00"), pad(QString(), 10), QStringLiteral("00"), pad(QString(), 10),
                     pad(settings.sender_qualifier, 2), pad(sender, 15), pad(settings.receiver_qualifier, 2), pad(receiver, 15),
                     date6, time4, QString(QLatin1Char(x12::REPETITION)), QStringLiteral("00501"), control, QStringLiteral("0"),
                     settings.usage, QString(QLatin1Char(x12::COMPONENT))});
    add(out, "GS", {QStringLiteral("HC"), sender, receiver, x12::date8(today), time4, group_control, QStringLiteral("X"),
                    QStringLiteral("005010X222A1")});
    // Taken after ISA and GS, which do not belong to the transaction and must stay out of its
    // segment count.
    size_t transaction_start = out.size();
    add(out, "ST", {QStringLiteral("837"), QStringLiteral("0001"), QStringLiteral("005010X222A1")});
    add(out, "BHT", {QStringLiteral("0019"), QStringLiteral("00"), group_control, x12::date8(today), time4, QStringLiteral("CH")});
    add(out, "NM1", {QStringLiteral("41"), QStringLiteral("2"), x12::clean_text(settings.submitter_name), QString(), QString(),
                     QString(), QString(), QStringLiteral("46"), sender});
    QString phone = x12::digits(settings.submitter_contact_phone);
    add(out, "PER", {QStringLiteral("IC"), x12::clean_text(settings.submitter_name), phone.isEmpty() ? QString() : QStringLiteral("TE"), phone});
    add(out, "NM1", {QStringLiteral("40"), QStringLiteral("2"), x12::clean_text(settings.receiver_name), QString(), QString(),
                     QString(), QString(), QStringLiteral("46"), receiver});
    int hl = 0;
    for (const auto& provider : providers) {
        // A group is created together with its first claim, so front() is valid. NPI, tax id and
        // name agree within a group; address, phone and taxonomy are taken from this first claim.
        const ClaimFacts& first = provider.second.front().first;
        int provider_hl = ++hl;
        add(out, "HL", {QString::number(provider_hl), QString(), QStringLiteral("20"), QStringLiteral("1")});
        if (!first.billing_taxonomy.isEmpty()) add(out, "PRV", {QStringLiteral("BI"), QStringLiteral("PXC"), first.billing_taxonomy});
        add(out, "NM1", {QStringLiteral("85"), QStringLiteral("2"), first.billing_name, QString(), QString(), QString(), QString(),
                         QStringLiteral("XX"), first.billing_npi});
        add_address(out, first.billing_address);
        add(out, "REF", {first.tax_id_is_ssn ? QStringLiteral("SY") : QStringLiteral("EI"), first.tax_id});
        if (!first.billing_phone.isEmpty())
            add(out, "PER", {QStringLiteral("IC"), first.billing_name, QStringLiteral("TE"), first.billing_phone});
        for (const auto& claim : provider.second) add_claim(out, claim.first, claim.second, settings, hl, provider_hl);
    }
    // The count runs from ST through SE, and the 1 is for SE, which is not yet added: a start of 2
    // and a size of 30 give 29.
    result.segment_count = int(out.size() - transaction_start) + 1;
    add(out, "SE", {QString::number(result.segment_count), QStringLiteral("0001")});
    add(out, "GE", {QStringLiteral("1"), group_control});
    add(out, "IEA", {QStringLiteral("1"), control});
    result.content = x12::serialize(out);
    return result;
}

// Two written and one refused read "Exported 2 claims to FILE (control number 000000042); 1 claim
// refused."; with none written, file and number are left out.
QString summary_line(const Export& result, const QString& file, qint64 control_number) {
    int written = result.written_ids.size();
    int refused = int(result.refused.size());
    QString line = written == 0 ? QStringLiteral("No claim exported")
                                : QStringLiteral("Exported %1 %2 to %3 (control number %4)")
                                      .arg(written).arg(written == 1 ? QStringLiteral("claim") : QStringLiteral("claims"), file)
                                      .arg(control_number, 9, 10, QLatin1Char('0'));
    if (refused > 0) line += QStringLiteral("; %1 %2 refused").arg(refused).arg(refused == 1 ? QStringLiteral("claim") : QStringLiteral("claims"));
    if (!result.settings_problems.isEmpty()) line += QStringLiteral(": the Electronic Claims settings are incomplete");
    return line + QLatin1Char('.');
}

// Gives an empty text when there are no problems, so refusal_text can put it in front without a
// test.
QString settings_text(const QStringList& settings_problems) {
    if (settings_problems.isEmpty()) return QString();
    QString text = QStringLiteral("Electronic Claims settings (Form Setup):\n");
    for (const QString& reason : settings_problems) text += QStringLiteral("  - %1\n").arg(reason);
    return text;
}

QString refusal_text(const Export& result) { return settings_text(result.settings_problems) + refusal_text(result.refused); }

// A claim without a name is headed by its id in both places, as in "C7 (C7):".
QString refusal_text(const std::vector<Refusal>& refused) {
    QString text;
    for (const Refusal& r : refused) {
        text += QStringLiteral("%1 (%2):\n").arg(r.claim_name.isEmpty() ? r.claim_id : r.claim_name, r.claim_id);
        for (const QString& reason : r.reasons) text += QStringLiteral("  - %1\n").arg(reason);
    }
    return text;
}

}  // namespace claim_837
