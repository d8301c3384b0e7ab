/*
 * Checks stored claims and writes those that pass as one X12 837 professional interchange, for the
 * primary or the secondary payer. plan_interchange() reads each claim through claim_to_write(),
 * refuses those with problems, makes the control numbers distinct and groups the rest by billing
 * provider. write_planned() then reads the planned claims again, one at a time and without checks,
 * and streams their segments to a sink. It must get the same claims, settings and context as the
 * plan, because the plan keeps positions in the claim list and add_claim() dereferences values
 * that the checks have proved present. Other functions answer for a single claim: its problems,
 * its payers, its control number and the identity it is matched by.
 */
#include "edi/claim_837.h"

#include "billing/claim_keys.h"
#include "billing/posting_rules.h"
#include "billing/scrub.h"
#include "billing/stored_records.h"
#include "edi/claim_facts.h"
#include "edi/x12.h"

#include <QSet>
#include <map>

namespace claim_837 {

// The header defines SENT_AT above this line as an inline variable, so it is initialised first and
// this copy is not empty.
const QString SENT_AT_KEY = record_keys::SENT_AT;

bool is_sent(const Json& claim) { return ClaimView(claim).is_sent(); }


namespace {

using x12::Segment;

// Borrows the text it measures; the pointer has to stay valid for the call to check_lengths().
struct Length { const QString* value; const char* label; int longest; };

// The limit itself is allowed: with a limit of 35, a first name of 35 characters passes and one of
// 36 is reported. Nothing is cut here.
void check_lengths(const std::vector<Length>& lengths, QStringList& found) {
    for (const Length& l : lengths)
        if (l.value->size() > l.longest)
            found << QStringLiteral("%1 is longer than %2 characters.").arg(QLatin1String(l.label)).arg(l.longest);
}

// An empty facility NPI or address does not make the place different, as the form often repeats
// just the name. ZIP codes are compared by five digits, so 627041234 and 62704 count as the same.
bool same_place(const ClaimFacts& f) {
    return f.facility_name == f.billing_name && (f.facility_npi.isEmpty() || f.facility_npi == f.billing_npi) &&
           (f.facility_address.empty() ||
            (f.facility_address.street == f.billing_address.street && f.facility_address.city == f.billing_address.city &&
             f.facility_address.zip.left(5) == f.billing_address.zip.left(5)));
}

// 2310C goes out only for a place other than the billing provider's.
bool sends_facility(const ClaimFacts& f) { return !f.facility_name.isEmpty() && !same_place(f); }

// The accident date (DTP*439): box 15 when its qualifier says 439, else box 14.
std::optional<QDate> accident_date(const ClaimFacts& f) {
    if (f.other_date && f.other_date_qualifier == QLatin1String("439")) return f.other_date;
    // May be empty; facts_problems() refuses an accident claim for which neither box gives a date.
    return f.onset;
}
// The causes are one text of codes joined by the component separator, so a search inside it finds
// each. A cause other than these two asks for no accident date.
bool accident(const ClaimFacts& f) {
    return f.related_causes.contains(QLatin1String("AA")) || f.related_causes.contains(QLatin1String("OA"));
}

// The qualifiers from the form are written into the DTP and NM1 segments as they stand, so these
// lists decide what can reach the file.
const QStringList ONSET_QUALIFIERS = {QStringLiteral("431"), QStringLiteral("484")};
const QStringList OTHER_DATE_QUALIFIERS = {QStringLiteral("454"), QStringLiteral("304"), QStringLiteral("453"),
                                           QStringLiteral("439"), QStringLiteral("455"), QStringLiteral("471"),
                                           QStringLiteral("090"), QStringLiteral("091"), QStringLiteral("444")};
const QStringList PROVIDER_QUALIFIERS = {QStringLiteral("DN"), QStringLiteral("DK"), QStringLiteral("DQ")};

// Collects every problem instead of stopping at the first, so the user can correct a claim in one
// go. An empty list is what entitles add_claim() to dereference the total, the charges and the
// from dates and to take the first service line.
QStringList facts_problems(const ClaimFacts& f, const QString& control_number) {
    QStringList found;
    // The ZIP is counted without its hyphen: 627041234 passes, 62704 does not.
    if (f.billing_address.zip.size() != 9)
        found << QStringLiteral("Box 33: the billing provider's ZIP code must have nine digits (ZIP+4, e.g. 62704-1234).");
    // Asks the same question as add_claim(), so the address is demanded exactly when the facility
    // segments are written.
    if (sends_facility(f)) {
        if (f.facility_address.street.isEmpty() || f.facility_address.state.size() != 2)
            found << QStringLiteral("Box 32: the service facility needs its street and a \"CITY ST 12345-6789\" line.");
        else if (f.facility_address.zip.size() != 9)
            found << QStringLiteral("Box 32: the service facility's ZIP code must have nine digits (ZIP+4).");
    }
    // One message at most comes from this chain. Code 7 without a reference stops at the second
    // test, code 1 with a reference at the third; 7 or 8 with a reference passes.
    if (f.frequency_code != QLatin1String("1") && f.frequency_code != QLatin1String("7") && f.frequency_code != QLatin1String("8"))
        found << QStringLiteral("Box 22: the resubmission code must be 7 (replacement) or 8 (void); leave it empty for a new claim.");
    else if (f.frequency_code != QLatin1String("1") && f.original_reference.isEmpty())
        found << QStringLiteral("Box 22: a replacement or void (code %1) needs the payer's original reference number.").arg(f.frequency_code);
    else if (f.frequency_code == QLatin1String("1") && !f.original_reference.isEmpty())
        found << QStringLiteral("Box 22: an original reference number is sent only with code 7 or 8.");
    if (f.related_causes.contains(QLatin1String("AA")) && f.accident_state.size() != 2)
        found << QStringLiteral("Box 10b: an auto accident needs the state where it happened.");
    if (accident(f) && !accident_date(f))
        found << QStringLiteral("Box 10: an accident needs its date (box 14, or box 15 with qualifier 439).");
    // Tested even when box 14 holds no date, so the facts must carry a valid qualifier for an
    // empty box as well. Box 15 is treated the same way.
    if (!ONSET_QUALIFIERS.contains(f.onset_qualifier))
        found << QStringLiteral("Box 14: the qualifier must be 431 or 484, not %1.").arg(f.onset_qualifier);
    if (!OTHER_DATE_QUALIFIERS.contains(f.other_date_qualifier))
        found << QStringLiteral("Box 15: %1 is not a date qualifier.").arg(f.other_date_qualifier);
    if (!f.referring.last.isEmpty() && !PROVIDER_QUALIFIERS.contains(f.referring_qualifier))
        found << QStringLiteral("Box 17: the qualifier must be DN, DK or DQ, not %1.").arg(f.referring_qualifier);
    if (f.icd_indicator != QLatin1String("0") && f.icd_indicator != QLatin1String("9"))
        found << QStringLiteral("Box 21: the ICD indicator must be 0 (ICD-10) or 9 (ICD-9).");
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
    // Adds up just the charges that read as positive amounts. Lines of 100.00 and 50.00 against a
    // box 28 of 160.00 are reported as 160.00 not being the sum 150.00.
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
        // Empty units are accepted here because add_claim() writes them as 1.
        if (!line.units.isEmpty() && (!units_ok || units <= 0)) found << at + QStringLiteral(": the units must be a number above 0.");
        if (line.place_of_service.size() != 2) found << at + QStringLiteral(": the place of service must have two digits.");
        // When a pointer was given but is wrong, its own message follows below, so the missing
        // pointer is not reported as well.
        if (line.pointers.empty() && line.pointer_problems.isEmpty()) found << at + QStringLiteral(": no diagnosis pointer.");
        if (line.pointers.size() > 4) found << at + QStringLiteral(": at most four diagnosis pointers.");
        found << line.pointer_problems;
        if (!line.rendering_npi.isEmpty() && !npi_check_digit_ok(line.rendering_npi))
            found << at + QStringLiteral(": the rendering NPI %1 is not a valid NPI.").arg(line.rendering_npi);
        check_lengths({{&line.code, "The procedure code", 48}}, found);
    }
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
        // add_claim() writes these charges and the facility NPI into PS1 without testing them
        // again.
        if (!f.outside_lab_charges || !f.outside_lab_charges->is_positive())
            found << QStringLiteral("Box 20: outside lab is \"Yes\" but the charges are missing or not an amount.");
        if (f.facility_npi.isEmpty())
            found << QStringLiteral("Box 20: an outside lab needs the lab's NPI in box 32a.");
    }
    // The limit of 20 for the control number is also the length that suffixed_control() stays
    // within.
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
                   {&f.payer_name, "The payer name", 60},
                   {&f.other_policy, "Box 9a", 80}},
                  found);
    return found;
}

// Gives exactly `width` characters: with width 5, ABC gets two spaces and ABCDEFG becomes ABCDE.
// The ISA segment has fixed positions, so one character more or less would shift everything after
// it.
QString pad(const QString& text, int width) { return text.left(width).leftJustified(width, QLatin1Char(' ')); }

void add(std::vector<Segment>& out, const char* tag, QStringList elements) {
    out.push_back(Segment{QString::fromLatin1(tag), std::move(elements)});
}

// With neither street nor city there is no address and both segments are left out; otherwise they
// go out as a pair.
void add_address(std::vector<Segment>& out, const PostalAddress& a) {
    if (a.street.isEmpty() && a.city.isEmpty()) return;
    add(out, "N3", {a.street});
    add(out, "N4", {a.city, a.state, a.zip});
}

// The qualifier and the id are sent together or not at all, so a person without an id gets no
// dangling qualifier. The 1 marks a person; organisations are written with 2 by the callers
// themselves.
void add_person(std::vector<Segment>& out, const char* entity, const PersonName& n, const QString& id_qualifier,
                const QString& id) {
    add(out, "NM1", {QString::fromLatin1(entity), QStringLiteral("1"), n.last, n.first, n.middle, QString(), QString(),
                     id.isEmpty() ? QString() : id_qualifier, id});
}

// A missing date writes no segment, which lets callers pass optional dates without testing them.
void add_date(std::vector<Segment>& out, const char* qualifier, const std::optional<QDate>& date) {
    if (date) add(out, "DTP", {QString::fromLatin1(qualifier), QStringLiteral("D8"), x12::date8(*date)});
}

QString yes_no(bool yes) { return yes ? QStringLiteral("Y") : QStringLiteral("N"); }

// The billing provider loop: one per distinct provider, its claims under it.
QString provider_key(const ClaimFacts& f) { return f.billing_npi + QLatin1Char('|') + f.tax_id + QLatin1Char('|') + f.billing_name; }

void add_adjustments(std::vector<Segment>& out, const std::vector<GroupAdjustment>& adjustments) {
    // One CAS per group, at most six reasons in each.
    QStringList groups;
    // Keeps the groups in the order they first appear, so the output follows the remittance.
    for (const GroupAdjustment& a : adjustments)
        if (!groups.contains(a.group)) groups << a.group;
    for (const QString& group : groups) {
        QStringList elements{group};
        int in_segment = 0;
        for (const GroupAdjustment& a : adjustments) {
            // Zero amounts are skipped before they are counted, so they take up none of the six
            // places.
            if (a.group != group || a.amount.is_zero()) continue;
            // The full segment goes out when a further reason arrives, not when the sixth is
            // added. Seven reasons in one group give a CAS with six and a second one with the
            // last, and exactly six leave no empty CAS behind.
            if (in_segment == 6) {
                add(out, "CAS", elements);
                elements = QStringList{group};
                in_segment = 0;
            }
            // Reason, amount and quantity form a triple; the quantity is left empty but must hold
            // its place for the next reason.
            elements << a.reason << x12::amount(a.amount) << QString();
            ++in_segment;
        }
        // A group whose amounts are all zero leaves nothing to write.
        if (in_segment > 0) add(out, "CAS", elements);
    }
}

// Everything a claim needs to be written: its facts, its CLM01 and who pays.
struct ClaimToWrite {
    ClaimFacts facts;
    // First the claim's own number; write_planned() replaces it with the one from the plan, which
    // may carry a suffix.
    QString control;
    PayerChoice payer;       // the payer the claim goes to
    PayerChoice prior_payer; // a secondary claim: the primary
    // Its presence is what makes add_claim() write a secondary claim, so it stays empty for a
    // primary one.
    std::optional<PriorAdjudication> prior;
    std::optional<PayerChoice> other_payer;  // a primary claim with other coverage (11d, 9, 9a, 9d): the secondary
};

// The relationship of the patient to the secondary's insured (box 9).
QString secondary_relationship(const ClaimFacts& f) {
    // Last and first name are compared with a bar between them, so that AB with C does not equal A
    // with BC. Middle names play no part.
    const QString insured = f.other_insured.last + QLatin1Char('|') + f.other_insured.first;
    if (insured == f.patient.last + QLatin1Char('|') + f.patient.first) return QStringLiteral("18");
    // The secondary coverage is held by the same person as the primary, so the patient's
    // relationship to that person is the same.
    if (insured == f.insured.last + QLatin1Char('|') + f.insured.first) return f.relationship;
    // Someone named neither as patient nor as primary insured: the form does not say how they are
    // related, so the code for another relationship is sent.
    return QStringLiteral("G8");
}

// The primary's line that answers a claim line: the line number sent back in REF*6R, else code and charge.
const PriorAdjudication::Line* prior_line(const PriorAdjudication& prior, const ServiceLine& line, int number,
                                          std::vector<bool>& used) {
    // The line number is tried over all lines first because it is exact; code and charge come
    // second and consider just the answers that carry no number. `used` keeps one answer from
    // serving twice: two equal lines of 40.00 without numbers take the first and the second answer
    // in turn.
    for (size_t i = 0; i < prior.lines.size(); ++i)
        if (!used[i] && prior.lines[i].line_control == QString::number(number)) { used[i] = true; return &prior.lines[i]; }
    for (size_t i = 0; i < prior.lines.size(); ++i)
        if (!used[i] && prior.lines[i].line_control.isEmpty() && prior.lines[i].code == line.code &&
            line.charge && prior.lines[i].charge == *line.charge) { used[i] = true; return &prior.lines[i]; }
    return nullptr;
}

// Writes one claim from its subscriber level to its last service line. The order of the calls is
// the order of the loops in the file: a reader tells by position which loop an NM1, DTP or REF
// belongs to, so segments cannot be moved freely. `hl` is the running level number of the whole
// transaction and is advanced here.
void add_claim(std::vector<Segment>& out, const ClaimToWrite& w, int& hl, int provider_hl) {
    const ClaimFacts& f = w.facts;
    const bool secondary = w.prior.has_value();
    const QString relationship = secondary ? secondary_relationship(f) : f.relationship;
    const bool self = relationship == QLatin1String("18");
    const int subscriber_hl = ++hl;
    // The last element says whether a patient level follows. With provider 1, a subscriber who is
    // the patient is level 2 with 0; otherwise the subscriber is 2 with 1, the patient is 3, and
    // the next claim starts at 4.
    add(out, "HL", {QString::number(subscriber_hl), QString::number(provider_hl), QStringLiteral("22"), self ? QStringLiteral("0") : QStringLiteral("1")});
    if (secondary) {
        add(out, "SBR", {QStringLiteral("S"), self ? QStringLiteral("18") : QString(), QString(), f.other_plan_name,
                         QString(), QString(), QString(), QString(), w.payer.filing_code});
        add_person(out, "IL", f.other_insured, QStringLiteral("MI"), f.other_policy);
        if (self) add_address(out, f.patient_address);
        std::optional<QDate> birth = self ? f.patient_birth : f.other_insured_birth;
        if (self && birth) add(out, "DMG", {QStringLiteral("D8"), x12::date8(*birth), self ? f.patient_sex : f.other_insured_sex});
    } else {
        // The plan name stands in for a missing group number; with a group number it is left out.
        add(out, "SBR", {QStringLiteral("P"), self ? QStringLiteral("18") : QString(), f.group_number,
                         f.group_number.isEmpty() ? f.plan_name : QString(), QString(), QString(), QString(), QString(),
                         w.payer.filing_code});
        add_person(out, "IL", f.insured, QStringLiteral("MI"), f.insured_id);
        add_address(out, f.insured_address);
        if (self && f.insured_birth) add(out, "DMG", {QStringLiteral("D8"), x12::date8(*f.insured_birth), f.insured_sex});
    }
    add(out, "NM1", {QStringLiteral("PR"), QStringLiteral("2"), w.payer.name, QString(), QString(), QString(), QString(),
                     QStringLiteral("PI"), w.payer.id});
    add_address(out, PostalAddress{w.payer.street, w.payer.city, w.payer.state, w.payer.zip});
    // The patient gets a level of their own just when someone else is the subscriber. It names the
    // subscriber's number as its parent, which is why that number was kept.
    if (!self) {
        add(out, "HL", {QString::number(++hl), QString::number(subscriber_hl), QStringLiteral("23"), QStringLiteral("0")});
        add(out, "PAT", {relationship});
        add_person(out, "QC", f.patient, QString(), QString());
        add_address(out, f.patient_address);
        if (f.patient_birth) add(out, "DMG", {QStringLiteral("D8"), x12::date8(*f.patient_birth), f.patient_sex});
    }

    // The first line's place of service speaks for the claim; lines that differ from it state
    // their own further down. front() needs at least one line, which facts_problems() guarantees.
    QString place = f.lines.front().place_of_service;
    // Nine elements by position. The fifth joins place of service, B and frequency code, for
    // example 11, B and 1 for a new claim.
    QStringList clm = {w.control, x12::amount(*f.total), QString(), QString(),
                       place + QLatin1Char(x12::COMPONENT) + QStringLiteral("B") + QLatin1Char(x12::COMPONENT) + f.frequency_code,
                       yes_no(f.provider_signed), f.assignment_accepted ? QStringLiteral("A") : QStringLiteral("C"),
                       yes_no(f.benefits_assigned), f.release_signed ? QStringLiteral("Y") : QStringLiteral("I")};
    if (!f.related_causes.isEmpty()) {
        QString composite = f.related_causes;
        if (!f.accident_state.isEmpty()) {
            int parts = f.related_causes.count(QLatin1Char(x12::COMPONENT)) + 1;
            // The state belongs in the fourth component, after room for three causes. With a colon
            // as separator, one cause AA and state IL need three of them, giving AA:::IL; two
            // causes need two, as in AA:OA::IL.
            composite += QString(3 - parts + 1, QLatin1Char(x12::COMPONENT)) + f.accident_state;
        }
        // The empty tenth element puts the causes in the eleventh.
        clm << QString() << composite;
    }
    add(out, "CLM", clm);
    // The bytes from toLatin1() live until the call returns, and add_date() copies the qualifier,
    // so the pointer is not used too late.
    add_date(out, f.onset_qualifier.toLatin1().constData(), f.onset);
    // A box 15 date marked 439 is held back here and goes out below as the accident date, so it
    // does not appear twice.
    const bool box15_is_accident = f.other_date_qualifier == QLatin1String("439");
    if (!box15_is_accident) add_date(out, f.other_date_qualifier.toLatin1().constData(), f.other_date);
    add_date(out, "360", f.unable_from);
    add_date(out, "361", f.unable_to);
    if (accident(f)) add_date(out, "439", accident_date(f));
    add_date(out, "435", f.hospital_from);
    add_date(out, "096", f.hospital_to);
    if (!f.prior_authorization.isEmpty()) add(out, "REF", {QStringLiteral("G1"), f.prior_authorization});
    // For a replacement or void; the checks have made sure that the reference is there.
    if (f.frequency_code != QLatin1String("1")) add(out, "REF", {QStringLiteral("F8"), f.original_reference});
    if (!f.local_use.isEmpty()) add(out, "NTE", {QStringLiteral("ADD"), f.local_use});
    QStringList hi;
    const bool icd9 = f.icd_indicator == QLatin1String("9");
    // The first diagnosis is the principal one and gets its own qualifier: E119 and I10 go out as
    // ABK with E119 and ABF with I10. The order must stay that of the form, because the pointers
    // of the service lines count positions in this list.
    for (int i = 0; i < f.diagnoses.size(); ++i)
        hi << (i == 0 ? (icd9 ? QStringLiteral("BK") : QStringLiteral("ABK")) : (icd9 ? QStringLiteral("BF") : QStringLiteral("ABF"))) +
                  QLatin1Char(x12::COMPONENT) + f.diagnoses.at(i);
    add(out, "HI", hi);
    // The provider of box 17 is written in one of three places by qualifier: DN here, DQ after the
    // facility, and DK under each service line.
    const bool claim_level_referring = !f.referring.last.isEmpty() && f.referring_qualifier == QLatin1String("DN");
    if (claim_level_referring) add_person(out, "DN", f.referring, QStringLiteral("XX"), f.referring_npi);
    // The rendering provider of the first line stands for the claim, and a line names its own when
    // it differs. If it is the billing provider, nothing is written at claim level.
    QString claim_rendering = f.lines.front().rendering_npi;
    if (!claim_rendering.isEmpty() && claim_rendering != f.billing_npi)
        add_person(out, "82", f.rendering.last.isEmpty() ? PersonName{f.billing_name, {}, {}} : f.rendering,
                   QStringLiteral("XX"), claim_rendering);
    // Both segments belong to the facility; the checks on box 32 used the same condition.
    if (sends_facility(f)) {
        add(out, "NM1", {QStringLiteral("77"), QStringLiteral("2"), f.facility_name, QString(), QString(), QString(), QString(),
                         f.facility_npi.isEmpty() ? QString() : QStringLiteral("XX"), f.facility_npi});
        add_address(out, f.facility_address);
    }
    if (!f.referring.last.isEmpty() && f.referring_qualifier == QLatin1String("DQ"))
        add_person(out, "DQ", f.referring, QStringLiteral("XX"), f.referring_npi);

    // Set by claim_to_write() for a primary claim alone, so this block and the next do not both
    // run.
    if (w.other_payer) {
        // 2320 for the other coverage the claim names: the secondary payer, its subscriber (box 9, 9a) and payer (9d).
        add(out, "SBR", {QStringLiteral("S"), secondary_relationship(f), QString(), f.other_plan_name, QString(), QString(),
                         QString(), QString(), w.other_payer->filing_code});
        add(out, "OI", {QString(), QString(), yes_no(f.benefits_assigned), QStringLiteral("P"), QString(),
                        f.release_signed ? QStringLiteral("Y") : QStringLiteral("I")});
        add_person(out, "IL", f.other_insured, QStringLiteral("MI"), f.other_policy);
        add(out, "NM1", {QStringLiteral("PR"), QStringLiteral("2"), w.other_payer->name, QString(), QString(), QString(), QString(),
                         QStringLiteral("PI"), w.other_payer->id});
    }
    if (secondary) {
        const PriorAdjudication& prior = *w.prior;
        // 2320: the primary payer's part, then 2330A its subscriber and 2330B the payer itself.
        add(out, "SBR", {QStringLiteral("P"), f.relationship, f.group_number, f.group_number.isEmpty() ? f.plan_name : QString(),
                         QString(), QString(), QString(), QString(), w.prior_payer.filing_code});
        add_adjustments(out, prior.claim_adjustments);
        // Written even when the primary paid nothing, so a denial shows as a payment of zero.
        add(out, "AMT", {QStringLiteral("D"), x12::amount(prior.paid)});
        // Left out when the remittance did not state it, which is not the same as zero.
        if (prior.patient_liability) add(out, "AMT", {QStringLiteral("EAF"), x12::amount(*prior.patient_liability)});
        add(out, "OI", {QString(), QString(), yes_no(f.benefits_assigned), QStringLiteral("P"), QString(),
                        f.release_signed ? QStringLiteral("Y") : QStringLiteral("I")});
        add_person(out, "IL", f.insured, QStringLiteral("MI"), f.insured_id);
        add_address(out, f.insured_address);
        add(out, "NM1", {QStringLiteral("PR"), QStringLiteral("2"), w.prior_payer.name, QString(), QString(), QString(), QString(),
                         QStringLiteral("PI"), w.prior_payer.id});
        // secondary_problems() refuses a claim whose adjudication date is invalid, so this date
        // can be written.
        add_date(out, "573", prior.date);
    }

    // The position among the written lines, from 1, not the line of the form. It goes into LX and
    // REF*6R and is compared with the number the payer sends back, so all three must count alike.
    int number = 0;
    // One mark for each answer of the primary; it lives across the loop so an answer taken by one
    // line is gone for the next.
    std::vector<bool> used_prior_lines(secondary ? w.prior->lines.size() : 0, false);
    for (const ServiceLine& line : f.lines) {
        add(out, "LX", {QString::number(++number)});
        // Code 99213 with modifier 25 becomes the composite of HC, 99213 and 25.
        QStringList procedure = {QStringLiteral("HC"), line.code};
        procedure << line.modifiers;
        QStringList pointers;
        for (int p : line.pointers) pointers << QString::number(p);
        // Place of service is sent when it differs from the claim's, and empty units become 1.
        // Pointers 1 and 2 are joined into one composite.
        add(out, "SV1", {procedure.join(QLatin1Char(x12::COMPONENT)), x12::amount(*line.charge), QStringLiteral("UN"),
                         line.units.isEmpty() ? QStringLiteral("1") : line.units,
                         line.place_of_service == place ? QString() : line.place_of_service, QString(),
                         pointers.join(QLatin1Char(x12::COMPONENT)), QString(), line.emergency ? QStringLiteral("Y") : QString()});
        // A range is written when the to date is a different day. With no to date, or the same
        // day, the single from date is enough.
        if (line.date_to && *line.date_to != *line.date_from)
            add(out, "DTP", {QStringLiteral("472"), QStringLiteral("RD8"), x12::date8(*line.date_from) + QLatin1Char('-') + x12::date8(*line.date_to)});
        else
            add(out, "DTP", {QStringLiteral("472"), QStringLiteral("D8"), x12::date8(*line.date_from)});
        // The line number comes back in the remittance (REF*6R), so the payer's line answers are matched exactly.
        add(out, "REF", {QStringLiteral("6R"), QString::number(number)});
        // A long note is cut to 80 characters here, whereas a long box 19 is refused by the length
        // check.
        if (!line.supplemental_note.isEmpty()) add(out, "NTE", {QStringLiteral("ADD"), line.supplemental_note.left(80)});
        // Box 20 is one amount for the claim; it goes with the first line as its purchased service.
        if (number == 1 && f.outside_lab)
            add(out, "PS1", {f.facility_npi, x12::amount(*f.outside_lab_charges)});
        // A drug named in the supplemental line (2410).
        if (!line.ndc.isEmpty()) {
            // The two segments form a pair: the drug code, then its quantity and unit in the
            // fourth and fifth elements.
            add(out, "LIN", {QString(), QStringLiteral("N4"), line.ndc});
            add(out, "CTP", {QString(), QString(), QString(), line.ndc_quantity, line.ndc_unit});
        }
        if (!line.rendering_npi.isEmpty() && line.rendering_npi != claim_rendering)
            add_person(out, "82", f.rendering.last.isEmpty() ? PersonName{f.billing_name, {}, {}} : f.rendering,
                       QStringLiteral("XX"), line.rendering_npi);
        // An ordering provider is named per line (2420E).
        if (!f.referring.last.isEmpty() && f.referring_qualifier == QLatin1String("DK"))
            add_person(out, "DK", f.referring, QStringLiteral("XX"), f.referring_npi);
        if (secondary) {
            // A claim line that the primary did not answer gets no adjudication segments. The
            // pointer refers into w.prior.
            if (const PriorAdjudication::Line* answer = prior_line(*w.prior, line, number, used_prior_lines)) {
                // Code, modifiers and units come from the primary's answer, not from the claim
                // line, because the payer may have adjudicated a different code.
                QStringList svd_procedure = {QStringLiteral("HC"), answer->code};
                svd_procedure << answer->modifiers;
                add(out, "SVD", {w.prior_payer.id, x12::amount(answer->paid), svd_procedure.join(QLatin1Char(x12::COMPONENT)),
                                 QString(), answer->units.isEmpty() ? QStringLiteral("1") : answer->units});
                add_adjustments(out, answer->adjustments);
                add_date(out, "573", w.prior->date);
            }
        }
    }
}

}  // namespace

namespace {

// The account number of box 26 wins; without one the claim id takes its place. claim_identity()
// applies the same order, so an answer quoting this number finds the claim.
QString control_number_of(const ClaimFacts& f) {
    return f.account_number.isEmpty() ? x12::clean_text(f.claim_id) : f.account_number;
}

// The scrub's errors as the window's scrub finds them, with the filing limit
// of the claim's payer from `payers` (the settings' payer list; a null list
// keeps the common limit, as for a secondary claim, whose limit runs from the
// primary's adjudication rather than the date of service), then the rules of the file.
QStringList claim_problems(const Json& claim, const ClaimFacts& f, const QDateTime& now, const Json& payers) {
    QStringList found;
    const ScrubValues values = scrub_values(ClaimView(claim).data().object());
    ScrubContext context;
    // The filing limit depends on the payer named in the boxes, so it is looked up for each claim.
    context.timely_filing_days = timely_filing_days(payers, values);
    for (const ScrubFinding& finding : validate_claim_data(values, now, context).errors)
        found << QStringLiteral("%1: %2").arg(finding.field, finding.message);
    found << facts_problems(f, control_number_of(f));
    // The scrub and the file rules can report the same thing in the same words; the user sees it
    // once.
    found.removeDuplicates();
    return found;
}

}  // namespace

// The number before any suffix that plan_interchange() may add.
QString patient_control_number(const Json& claim) { return control_number_of(read_claim_facts(claim)); }

// The base is shortened so that base, hyphen and tail stay within 20 characters. With a tail of 4,
// ACCT1 and an id ending in 2345 give ACCT1-2345, and a base of 20 characters keeps its first 15.
// The tail length has to be below 20.
QString suffixed_control(const QString& base, const QString& claim_id, int tail_length) {
    const QString id = x12::clean_text(claim_id);
    return base.left(20 - tail_length - 1) + QLatin1Char('-') + id.right(tail_length);
}

// Reads just the boxes needed to recognise a claim in a payer's answer, without building its full
// facts. A claim whose data is no object gives an empty identity.
ClaimIdentity claim_identity(const Json& claim, const QDate& today) {
    ClaimView view(claim);
    ClaimIdentity identity;
    const Json& data_json = view.data();
    if (!data_json.is_object()) return identity;
    // `data` refers into this local value, so it has to live to the end of the function.
    const Json read = data_json.is_unread_text() ? Json::parse_kept_text(data_json) : data_json;
    const JsonObject& data = read.object();
    for (int n = 1; n <= 6; ++n) {
        std::optional<QDate> date = x12::read_form_date(claim_keys::value(data, QStringLiteral("_24_%1_a_dos_from").arg(n)), today);
        // Keeps the earliest readable date of the six lines: March 5, March 2 and an empty box
        // give March 2.
        if (date && (!identity.first_service_date || *date < *identity.first_service_date)) identity.first_service_date = date;
    }
    identity.control = x12::clean_text(claim_keys::value(data, QStringLiteral("page1_0_26_patient_s_account_no")));
    if (identity.control.isEmpty()) identity.control = x12::clean_text(view.id());
    // Lists each suffixed number the export could have given this claim. It must run through the
    // same SUFFIX_LENGTHS as plan_interchange(), or an answer to a suffixed claim would not be
    // recognised.
    for (int length : SUFFIX_LENGTHS) identity.suffixed_controls << suffixed_control(identity.control, view.id(), length);
    PersonName patient = split_person_name(claim_keys::value(data, QStringLiteral("page1_0_2_patient_s_name_last_first_middle_initial")));
    identity.patient_last = patient.last;
    identity.patient_first = patient.first;
    // Box 28, else the line charges: what the claim was billed at.
    identity.total = Money::parse(claim_keys::value(data, QStringLiteral("_28_total_charges")));
    // Lines that do not read are skipped. With no readable charge at all the total stays empty, so
    // an unknown amount is not mistaken for zero.
    if (!identity.total) {
        Money sum;
        bool any = false;
        for (int n = 1; n <= 6; ++n)
            if (std::optional<Money> charge = Money::parse(claim_keys::value(data, QStringLiteral("_24_%1_f_charges").arg(n)))) {
                sum += *charge;
                any = true;
            }
        if (any) identity.total = sum;
    }
    return identity;
}

namespace {

QString box1_filing_code(const ClaimFacts& f) { return f.filing_indicator; }

void take_address(PayerChoice& choice, const PostalAddress& address) {
    choice.street = address.street;
    choice.city = address.city;
    choice.state = address.state;
    choice.zip = address.zip;
}

// An entry without any address leaves the choice as it was instead of blanking it.
void take_entry_address(PayerChoice& choice, const PayerEntry& entry) {
    if (!entry.address.isEmpty() || !entry.city_state_zip.isEmpty())
        take_address(choice, split_city_line(entry.address, entry.city_state_zip));
}

// Settles where the claim goes. Failure is reported in `problem`, not by an empty result: the
// name, address and filing code are filled in as far as they are known, and the caller decides
// whether to refuse.
PayerChoice payer_of(const ClaimFacts& f, const EdiSettings& settings) {
    PayerChoice choice;
    // The carrier name is looked up first and the plan name second. The entry can be null even
    // when the payer is known, since a carrier id on the claim is enough.
    const PayerEntry* entry = edi_settings::find_payer(settings.payers, f.carrier_name);
    if (!entry) entry = edi_settings::find_payer(settings.payers, f.plan_name);
    choice.name = f.payer_name;
    take_address(choice, f.payer_address);
    // The id on the claim itself beats the payer list, and the default of the setup is used just
    // when the claim names nobody. A named but unlisted payer is a problem, because sending it to
    // the default would bill the wrong one.
    if (!f.carrier_id.isEmpty()) {
        choice.id = f.carrier_id;
    } else if (entry) {
        // Spaces inside the id are removed as well: 12 345 becomes 12345.
        choice.id = x12::clean_text(entry->payer_id).remove(QLatin1Char(' '));
    } else if (f.carrier_name.isEmpty() && f.plan_name.isEmpty()) {
        // A claim naming no payer goes to the one payer of the setup.
        choice.id = x12::clean_text(settings.payer_id).remove(QLatin1Char(' '));
        choice.name = x12::clean_text(settings.receiver_name);
        if (choice.id.isEmpty())
            choice.problem = QStringLiteral("The claim names no payer (carrier block or box 11c) and the Electronic Claims "
                                            "setup has no default payer id.");
    } else {
        choice.problem = QStringLiteral("There is no payer id for %1: fill in the carrier id above the form or add %1 to the "
                                        "payer list (Form Setup, Electronic Claims).").arg(f.payer_name);
    }
    if (entry) {
        if (choice.name.isEmpty()) choice.name = x12::clean_text(entry->name);
        // The list's address is used when the claim has neither street nor city, so parts of two
        // addresses are not mixed.
        if (choice.street.isEmpty() && choice.city.isEmpty()) take_entry_address(choice, *entry);
    }
    // A filing code in the payer list goes before the one derived from the form.
    choice.filing_code = entry && !entry->claim_filing_code.isEmpty() ? entry->claim_filing_code : box1_filing_code(f);
    return choice;
}

// Stricter than payer_of(): the payer must be named in box 9d and be in the list. There is no
// default, and the filing indicator of the form is not used for it, so the list must give that
// code too.
PayerChoice secondary_payer_of(const ClaimFacts& f, const EdiSettings& settings) {
    PayerChoice choice;
    choice.name = f.other_plan_name;
    if (f.other_plan_name.isEmpty()) {
        choice.problem = QStringLiteral("Box 9d: the secondary payer is not named.");
        return choice;
    }
    const PayerEntry* entry = edi_settings::find_payer(settings.payers, f.other_plan_name);
    if (!entry) {
        choice.problem = QStringLiteral("There is no payer id for %1 (box 9d): add it to the payer list (Form Setup, "
                                        "Electronic Claims).").arg(f.other_plan_name);
        return choice;
    }
    choice.id = x12::clean_text(entry->payer_id).remove(QLatin1Char(' '));
    take_entry_address(choice, *entry);
    choice.filing_code = entry->claim_filing_code;
    if (choice.filing_code.isEmpty())
        choice.problem = QStringLiteral("The payer list gives no claim filing code for %1 (e.g. CI, BL, MB): a secondary "
                                        "claim needs it.").arg(f.other_plan_name);
    return choice;
}

}  // namespace

PayerChoice primary_payer(const Json& claim, const EdiSettings& settings) { return payer_of(read_claim_facts(claim), settings); }
PayerChoice secondary_payer(const Json& claim, const EdiSettings& settings) {
    return secondary_payer_of(read_claim_facts(claim), settings);
}

namespace {

// Anything but an array gives no adjustments, and an entry whose amount is not a number is
// skipped. A balance that no longer adds up then shows in secondary_problems().
std::vector<GroupAdjustment> adjustments_of(const Json& list) {
    std::vector<GroupAdjustment> out;
    if (!list.is_array()) return out;
    for (const Json& a : list.array()) {
        std::optional<Money> amount = a["amount"].is_number() ? Money::from_json(a["amount"]) : std::nullopt;
        if (!amount) continue;
        out.push_back({a["group"].to_string(), a["reason"].to_string(), *amount});
    }
    return out;
}

// A remittance's line money: a number or a money text, else 0.
Money money_of(const Json& value) { return Money::from_json(value).value_or(Money()); }

}  // namespace

// Rebuilds what the primary payer decided from the claim's ledger: the latest remittance payment
// or denial that has not been reversed.
std::optional<PriorAdjudication> prior_from_postings(const std::vector<Json>& postings) {
    namespace keys = posting_rules::keys;
    // Gathered in a pass of its own, because a reversal may stand before or after the posting it
    // takes back.
    QSet<QString> taken_back;
    for (const Json& p : postings)
        if (!p[keys::REVERSES].to_string().isEmpty()) taken_back.insert(p[keys::REVERSES].to_string());
    const Json* latest = nullptr;
    for (const Json& p : postings) {
        const QString type = p["type"].to_string();
        if (p[keys::KIND].to_string() != QLatin1String(posting_rules::KIND_REMITTANCE)) continue;
        if (type != QLatin1String("payment") && type != QLatin1String("denial")) continue;
        if (taken_back.contains(p["id"].to_string())) continue;
        // A posting whose amount does not read is in no balance, so it is no prior payer's verdict either.
        if (!posting_rules::read_posting_amounts(p).counts()) continue;
        // Dates are compared as text, which orders ISO dates correctly. On equal dates the later
        // posting in the list wins. The pointer refers into `postings`.
        if (!latest || p["date"].to_string() >= (*latest)["date"].to_string()) latest = &p;
    }
    if (!latest) return std::nullopt;
    const Json& p = *latest;
    PriorAdjudication prior;
    const bool denial = p["type"].to_string() == QLatin1String("denial");
    prior.paid = denial ? Money() : posting_rules::read_posting_amounts(p).amount;
    // Stays unset for a denial or when the posting lacks the field, so add_claim() leaves out that
    // amount.
    if (!denial && p.contains(QStringLiteral("patient_responsibility")))
        prior.patient_liability = money_of(p["patient_responsibility"]);
    // The first ten characters are the day, so a time after it does no harm. The posting's own
    // date is the fallback; if neither reads, the date stays invalid and secondary_problems()
    // reports it.
    prior.date = QDate::fromString(p[keys::ADJUDICATED].to_string().left(10), Qt::ISODate);
    if (!prior.date.isValid()) prior.date = QDate::fromString(p["date"].to_string().left(10), Qt::ISODate);
    prior.claim_adjustments = adjustments_of(p[keys::ADJUSTMENTS]);
    if (p[keys::LINES].is_array())
        for (const Json& l : p[keys::LINES].array()) {
            PriorAdjudication::Line line;
            // The number sent out in REF*6R, by which prior_line() finds the answer again.
            line.line_control = l["line"].to_string();
            line.code = l["code"].to_string();
            line.modifiers = l["modifiers"].to_string().split(QLatin1Char(':'), Qt::SkipEmptyParts);
            // A charge that does not read becomes zero, so the match by code and charge fails for
            // any line with a positive charge.
            line.charge = money_of(l["charge"]);
            line.paid = money_of(l["paid"]);
            line.units = l["units"].display_text();
            line.adjustments = adjustments_of(l[keys::ADJUSTMENTS]);
            prior.lines.push_back(line);
        }
    return prior;
}

namespace {

// Why a secondary claim cannot go out: the other insurance boxes, the
// primary's adjudication and that it balances with the charge.
QStringList secondary_problems(const ClaimFacts& f, const std::optional<PriorAdjudication>& prior) {
    QStringList found;
    if (!f.other_plan) found << QStringLiteral("Box 11d: \"another health benefit plan\" is not Yes.");
    if (f.other_insured.last.isEmpty()) found << QStringLiteral("Box 9: the secondary insured is not named.");
    if (f.other_policy.isEmpty()) found << QStringLiteral("Box 9a: the secondary policy number is missing.");
    // The remaining checks all read the adjudication, so there is nothing more to test without
    // one.
    if (!prior) {
        found << QStringLiteral("No remittance from the primary payer is posted for this claim: a secondary claim needs "
                                "the primary's payment and adjustments (import the primary's 835 first).");
        return found;
    }
    if (!prior->date.isValid()) found << QStringLiteral("The primary's remittance has no adjudication date.");
    if (f.total) {
        // Payment plus claim and line adjustments must equal the charge. For 200.00 charged and
        // 120.00 paid, adjustments of 50.00 and 30.00 balance; with the 30.00 missing the sum is
        // 170.00 and the claim is refused.
        Money accounted = prior->paid;
        for (const GroupAdjustment& a : prior->claim_adjustments) accounted += a.amount;
        for (const PriorAdjudication::Line& l : prior->lines)
            for (const GroupAdjustment& a : l.adjustments) accounted += a.amount;
        if (accounted != *f.total)
            found << QStringLiteral("The primary's payment %1 and adjustments make %2, not the charge %3: the secondary "
                                    "payer would reject the claim.").arg(prior->paid.format(), accounted.format(), f.total->format());
    }
    return found;
}

}  // namespace

// Checks a claim for the primary payer without writing anything. Problems of the setup come first,
// since they hold up every claim.
QStringList problems(const Json& claim, const EdiSettings& settings, const QDate& today) {
    ClaimFacts f = read_claim_facts(claim, today);
    QStringList found = claim_problems(claim, f, QDateTime(today, QTime::currentTime()), edi_settings::payers_json(settings.payers));
    PayerChoice payer = payer_of(f, settings);
    if (!payer.problem.isEmpty()) found << payer.problem;
    return edi_settings::problems(settings) + found;
}

namespace {

// A claim's boxes converted for this claim alone (a stored claim keeps them as
// text), so an export of thousands never holds them all converted.
Json with_data_read(const Json& stored) {
    // A claim already converted comes back as it is; otherwise a copy gets the converted boxes and
    // the stored claim keeps its text.
    const Json& stored_data = stored[record_keys::DATA];
    if (!stored_data.is_unread_text()) return stored;
    Json claim = stored;
    claim.set(record_keys::DATA, Json::parse_kept_text(stored_data));
    return claim;
}

// A claim read for the file: its facts, its payers and, for a secondary claim,
// the primary's adjudication. With `found` the claim's problems are added to it
// (the scrub's, the secondary's and the payers'); without it only what the
// writing needs is read.
ClaimToWrite claim_to_write(const Json& claim, const EdiSettings& settings, const QDateTime& now,
                            const ExportContext& context, const Json& payers, QStringList* found) {
    const bool secondary = context.role == PayerRole::Secondary;
    ClaimToWrite w;
    w.facts = read_claim_facts(claim, now.date());
    const ClaimFacts& f = w.facts;
    QStringList problems;
    // The costly checks run while planning. The writing pass hands in null and relies on their
    // result.
    if (found) problems = claim_problems(claim, f, now, payers);
    PayerChoice primary = payer_of(f, settings);
    if (secondary) {
        // A claim without an entry keeps `prior` empty. That must lead to a refusal, as
        // secondary_problems() sees to, because add_claim() would otherwise write it as a primary
        // claim.
        auto prior = context.prior.find(f.claim_id);
        if (prior != context.prior.end()) w.prior = prior->second;
        if (found) problems << secondary_problems(f, w.prior);
        w.payer = secondary_payer_of(f, settings);
        w.prior_payer = primary;
        // The primary's id is written in the secondary claim too, beside its payments, so a
        // primary that cannot be settled holds the claim up.
        if (!primary.problem.isEmpty()) problems << QStringLiteral("The primary payer: ") + primary.problem;
    } else {
        w.payer = primary;
        // Other coverage named in full goes with the primary claim, so the payers can coordinate.
        if (f.other_plan && !f.other_insured.last.isEmpty() && !f.other_policy.isEmpty() && !f.other_plan_name.isEmpty()) {
            PayerChoice other = secondary_payer_of(f, settings);
            // Coverage named in full whose payer cannot be settled refuses the primary claim, so
            // the other payer is not dropped silently.
            if (other.problem.isEmpty()) w.other_payer = other;
            else problems << QStringLiteral("Box 11d is Yes: ") + other.problem;
        }
    }
    if (!w.payer.problem.isEmpty()) problems << w.payer.problem;
    w.control = control_number_of(f);
    // Without `found` the gathered problems are discarded.
    if (found) *found << problems;
    return w;
}

// The envelope's opening segments up to the submitter and receiver loops (ST and BHT included).
std::vector<Segment> interchange_header(const EdiSettings& settings, qint64 control_number, const QDateTime& now) {
    const QDate today = now.date();
    // Number 42 is 000000042 in ISA but plain 42 in GS. write_planned() repeats both forms in IEA
    // and GE, where they must agree. A 999 names the file by the plain one.
    const QString control = QStringLiteral("%1").arg(control_number, 9, 10, QLatin1Char('0'));
    const QString group_control = QString::number(control_number);
    const QString date6 = now.toString(QStringLiteral("yyMMdd"));
    const QString time4 = now.toString(QStringLiteral("HHmm"));
    const QString sender = x12::clean_text(settings.submitter_id);
    const QString receiver = x12::clean_text(settings.receiver_id);
    std::vector<Segment> out;
    // The one segment with fixed widths, hence the padding. It also declares the repetition and
    // component separators that the rest of the file uses.
    add(out, "ISA", {QStringLiteral("00"), pad(QString(), 10), QStringLiteral("00"), pad(QString(), 10),
                     pad(settings.sender_qualifier, 2), pad(sender, 15), pad(settings.receiver_qualifier, 2), pad(receiver, 15),
                     date6, time4, QString(QLatin1Char(x12::REPETITION)), QStringLiteral("00501"), control, QStringLiteral("0"),
                     settings.usage, QString(QLatin1Char(x12::COMPONENT))});
    add(out, "GS", {QStringLiteral("HC"), sender, receiver, x12::date8(today), time4, group_control, QStringLiteral("X"),
                    QStringLiteral("005010X222A1")});
    add(out, "ST", {QStringLiteral("837"), QStringLiteral("0001"), QStringLiteral("005010X222A1")});
    add(out, "BHT", {QStringLiteral("0019"), QStringLiteral("00"), group_control, x12::date8(today), time4, QStringLiteral("CH")});
    add(out, "NM1", {QStringLiteral("41"), QStringLiteral("2"), x12::clean_text(settings.submitter_name), QString(), QString(),
                     QString(), QString(), QStringLiteral("46"), sender});
    QString phone = x12::digits(settings.submitter_contact_phone);
    // The phone qualifier is left out together with an empty phone number.
    add(out, "PER", {QStringLiteral("IC"), x12::clean_text(settings.submitter_name), phone.isEmpty() ? QString() : QStringLiteral("TE"), phone});
    add(out, "NM1", {QStringLiteral("40"), QStringLiteral("2"), x12::clean_text(settings.receiver_name), QString(), QString(),
                     QString(), QString(), QStringLiteral("46"), receiver});
    return out;
}

// The billing provider loop's own segments (2000A, 2010AA), from the first claim under it.
void add_provider(std::vector<Segment>& out, const ClaimFacts& first, int provider_hl) {
    // The top level, so it has no parent, and it announces that subscribers follow. Claims are
    // grouped by NPI, tax id and name; address, taxonomy and phone are those of the first claim in
    // the group.
    add(out, "HL", {QString::number(provider_hl), QString(), QStringLiteral("20"), QStringLiteral("1")});
    if (!first.billing_taxonomy.isEmpty()) add(out, "PRV", {QStringLiteral("BI"), QStringLiteral("PXC"), first.billing_taxonomy});
    add(out, "NM1", {QStringLiteral("85"), QStringLiteral("2"), first.billing_name, QString(), QString(), QString(), QString(),
                     QStringLiteral("XX"), first.billing_npi});
    add_address(out, first.billing_address);
    add(out, "REF", {first.tax_id_is_ssn ? QStringLiteral("SY") : QStringLiteral("EI"), first.tax_id});
    if (!first.billing_phone.isEmpty())
        add(out, "PER", {QStringLiteral("IC"), first.billing_name, QStringLiteral("TE"), first.billing_phone});
}

// Segments gathered and handed to the sink in pieces of about 64 kB.
class SegmentStream {
public:
    // Keeps a reference, so the sink must outlive the stream.
    explicit SegmentStream(const ByteSink& sink) : sink_(sink) {}
    // False means that the sink refused the data and the caller has to stop. Segments are counted
    // when they come in, not when they are flushed.
    bool put(const std::vector<Segment>& segments) {
        count_ += int(segments.size());
        buffer_ += x12::serialize(segments);
        return buffer_.size() < (1 << 16) || flush();
    }
    bool flush() {
        // Has to be called once at the end, or the last piece under 64 kB is lost. The buffer is
        // emptied even when the sink fails, so the same bytes are not offered again.
        const bool ok = buffer_.isEmpty() || sink_(buffer_.constData(), size_t(buffer_.size()));
        buffer_.clear();
        return ok;
    }
    int count() const { return count_; }

private:
    const ByteSink& sink_;
    QByteArray buffer_;
    int count_ = 0;
};

}  // namespace

// Decides what goes into the file without writing it. Numbers are settled after all claims have
// been checked, because refused claims must not force a suffix on the others.
ExportPlan plan_interchange(const std::vector<Json>& claims, const EdiSettings& settings, const QDateTime& now,
                            const ExportContext& context) {
    ExportPlan plan;
    Export& result = plan.result;
    result.settings_problems = edi_settings::problems(settings);
    const Json payers = context.role == PayerRole::Secondary ? Json() : edi_settings::payers_json(settings.payers);

    // Only what orders the file is kept of a claim that passes; its facts are read again when it is written.
    struct Passing {
        // Position in `claims`, kept instead of a copy; the list must be the same and in the same
        // order when write_planned() runs.
        size_t claim;
        QString id, control, provider;
    };
    std::vector<Passing> passing;
    for (size_t i = 0; i < claims.size(); ++i) {
        QStringList found;
        const ClaimToWrite w = claim_to_write(with_data_read(claims[i]), settings, now, context, payers, &found);
        // A single problem keeps the claim out of the file. The other claims are not affected.
        if (!found.isEmpty()) {
            result.refused.push_back({w.facts.claim_id, w.facts.claim_name, found});
            continue;
        }
        passing.push_back({i, w.facts.claim_id, w.control, provider_key(w.facts)});
    }
    // CLM01 is unique in the file and among the unpaid claims: a shared box 26 gets a short suffix.
    QHash<QString, int> in_file;
    // Counted before any number changes, so that all claims sharing one are treated alike.
    for (const Passing& p : passing) ++in_file[p.control];
    QSet<QString> taken;
    for (Passing& p : passing) {
        // A number stays as it is when no other passing claim has it and it is not in use already.
        // Two claims sharing 100, with ids ending in 0a1b and 0c2d, both get a suffix: 100-0a1b
        // and 100-0c2d for a tail of 4.
        if (in_file.value(p.control) == 1 && !context.controls_in_use.contains(p.control)) {
            taken.insert(p.control);
            continue;
        }
        for (int length : SUFFIX_LENGTHS) {
            QString candidate = suffixed_control(p.control, p.id, length);
            // Compared with the original numbers of the file as well, since a candidate could
            // equal the box 26 of a claim further down. The first free length is taken.
            if (!taken.contains(candidate) && !in_file.contains(candidate)) {
                p.control = candidate;
                break;
            }
        }
        taken.insert(p.control);
    }

    // Claims that pass, grouped under their billing provider in first-seen order.
    std::map<QString, size_t> provider_index;
    // The map merely finds a provider's position; the vector keeps the order in which providers
    // were first seen, which is the order in the file.
    for (const Passing& p : passing) {
        auto it = provider_index.find(p.provider);
        if (it == provider_index.end()) {
            it = provider_index.emplace(p.provider, plan.providers.size()).first;
            plan.providers.emplace_back();
        }
        result.written_ids << p.id;
        plan.providers[it->second].push_back({p.claim, p.control});
    }
    // Without a complete header nothing can be sent; the claims' own reasons are still listed.
    if (!result.settings_problems.isEmpty()) {
        // With the ids cleared, write_planned() returns without calling the sink.
        result.written_ids.clear();
        plan.providers.clear();
    }
    return plan;
}

// Streams the planned file. False means that nothing was planned or the sink refused data; in the
// second case part of the file may already have been handed over, and the caller must discard it.
bool write_planned(ExportPlan& plan, const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                   const QDateTime& now, const ExportContext& context, const ByteSink& sink) {
    if (plan.result.written_ids.isEmpty()) return false;
    SegmentStream stream(sink);
    std::vector<Segment> out = interchange_header(settings, control_number, now);
    const int before_transaction = 2;  // ISA and GS
    if (!stream.put(out)) return false;
    // Runs through the whole transaction and does not restart for a provider, as level numbers
    // must be unique within it.
    int hl = 0;
    for (const std::vector<ExportPlan::Claim>& provider : plan.providers) {
        const int provider_hl = ++hl;
        for (size_t n = 0; n < provider.size(); ++n) {
            out.clear();
            // One claim is held converted at a time. Null for the problems skips the checks that
            // the plan has already made.
            ClaimToWrite w = claim_to_write(with_data_read(claims[provider[n].claim]), settings, now, context, Json(), nullptr);
            // Has to follow claim_to_write(), which sets the number without its suffix.
            w.control = provider[n].control;
            if (n == 0) add_provider(out, w.facts, provider_hl);
            add_claim(out, w, hl, provider_hl);
            if (!stream.put(out)) return false;
        }
    }
    // SE counts the segments from ST to itself: 50 put so far, less ISA and GS, plus the SE, make
    // 49. It must be taken before the closing segments are added.
    plan.result.segment_count = stream.count() - before_transaction + 1;
    const QString control = QStringLiteral("%1").arg(control_number, 9, 10, QLatin1Char('0'));
    out.clear();
    add(out, "SE", {QString::number(plan.result.segment_count), QStringLiteral("0001")});
    add(out, "GE", {QStringLiteral("1"), QString::number(control_number)});
    add(out, "IEA", {QStringLiteral("1"), control});
    // The flush hands over what is still buffered, so it decides with the last put whether the
    // file is complete.
    return stream.put(out) && stream.flush();
}

// Plans and writes in one call, holding the whole file in memory. The content is set when writing
// succeeded; otherwise it stays empty beside the refusals.
Export write_interchange(const std::vector<Json>& claims, const EdiSettings& settings, qint64 control_number,
                         const QDateTime& now, const ExportContext& context) {
    ExportPlan plan = plan_interchange(claims, settings, now, context);
    QByteArray content;
    const ByteSink into_content = [&content](const char* data, size_t size) {
        content.append(data, int(size));
        return true;
    };
    if (write_planned(plan, claims, settings, control_number, now, context, into_content)) plan.result.content = content;
    // A member of a local is not moved on return by itself, so the move avoids copying the
    // content.
    return std::move(plan.result);
}

// Two claims written and one refused under number 42 give "Exported 2 claims to FILE (control
// number 000000042); 1 claim refused." With nothing written, file and number are left out.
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

// Empty without problems, so refusal_text() can put it in front without leaving a bare heading.
QString settings_text(const QStringList& settings_problems) {
    if (settings_problems.isEmpty()) return QString();
    QString text = QStringLiteral("Electronic Claims settings (Form Setup):\n");
    for (const QString& reason : settings_problems) text += QStringLiteral("  - %1\n").arg(reason);
    return text;
}

QString refusal_text(const Export& result) { return settings_text(result.settings_problems) + refusal_text(result.refused); }

// A claim without a name is headed by its id, which then stands in the brackets as well.
QString refusal_text(const std::vector<Refusal>& refused) {
    QString text;
    for (const Refusal& r : refused) {
        text += QStringLiteral("%1 (%2):\n").arg(r.claim_name.isEmpty() ? r.claim_id : r.claim_name, r.claim_id);
        for (const QString& reason : r.reasons) text += QStringLiteral("  - %1\n").arg(reason);
    }
    return text;
}

}  // namespace claim_837
