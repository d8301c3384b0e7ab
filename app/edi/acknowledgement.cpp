/*
 * Turns the bytes of a 999 or 277CA into verdicts and stores each verdict on the claims it
 * concerns. read() walks the segments of each transaction in file order, keeping a pointer to the
 * transaction or claim being answered, and returns a Reading whose error stops everything after
 * it. apply() takes that Reading, finds the sent claims by group control number (999) or by a
 * probe against the claim index (277CA), and collects them under their verdict. The writes come
 * last, one for each distinct verdict, so the counts and lines in Applied are filled before
 * anything is stored.
 */
#include "edi/acknowledgement.h"

#include "billing/stored_records.h"
#include "edi/remittance_835.h"
#include "edi/x12.h"
#include "store/database.h"
#include "util/values.h"

#include <map>

namespace acknowledgement {

namespace {

// A status category with its wording and whether it leaves the claim alive; reason() uses the
// text, read() the flag.
struct Category { const char* code; const char* text; bool accepted; };
const Category CATEGORIES[] = {
    {"A0", "Forwarded to another entity", true},
    {"A1", "Received", true},
    {"A2", "Accepted for processing", true},
    {"A3", "Returned as unprocessable", false},
    {"A4", "Not found", false},
    {"A5", "Split claim", true},
    {"A6", "Rejected for missing information", false},
    {"A7", "Rejected for invalid information", false},
    {"A8", "Rejected for relational field error", false},
};

// The result points into the static table above, so nobody owns or frees it. An unlisted code
// gives null, which both callers must handle.
const Category* category_of(const QString& code) {
    for (const Category& c : CATEGORIES)
        if (code == QLatin1String(c.code)) return &c;
    return nullptr;
}

// IK5 / AK9 codes: A accepted, E accepted with errors noted, the others rejected.
bool accepted_code(const QString& code) { return code == QLatin1String("A") || code == QLatin1String("E"); }

}  // namespace

// Category A7 with code 562 and message "BAD ID" gives "Rejected for invalid information (A7:562):
// BAD ID"; an unlisted category reads "Status (X9:562)". The three texts go in by one arg() call,
// so a percent sign in one of them is not taken for a place marker.
QString ClaimVerdict::reason() const {
    const Category* c = category_of(category);
    QString text = QStringLiteral("%1 (%2:%3)").arg(c ? QString::fromLatin1(c->text) : QStringLiteral("Status"), category, code);
    if (!message.isEmpty()) text += QStringLiteral(": ") + message;
    return text;
}

// Reports failure through Reading::error and does not throw for a refused envelope; callers test
// ok() before using the verdicts.
Reading read(const QByteArray& content) {
    Reading reading;
    x12::Interchange interchange = x12::read_interchange(content);
    if (!interchange.error.isEmpty()) {
        reading.error = interchange.error;
        return reading;
    }
    for (const x12::ReadTransaction& t : interchange.transactions) {
        if (t.id == QLatin1String("999")) {
            reading.kind = QStringLiteral("999");
            QString group;
            // The transaction that IK3, IK4 and IK5 belong to. It is null before the first AK2 and
            // after each IK5, so stray segments there are skipped.
            TransactionVerdict* current = nullptr;
            QString group_code;
            std::vector<TransactionVerdict> own;
            for (const x12::ReadSegment& s : t.segments) {
                if (s.tag == QLatin1String("AK1")) {
                    group = s.element(2);
                } else if (s.tag == QLatin1String("AK2")) {
                    // The verdict starts as not accepted, so a transaction whose IK5 never comes
                    // stays rejected. push_back may move the elements, hence the pointer is taken
                    // again right after it.
                    own.push_back(TransactionVerdict{group, s.element(2), false, QString(), {}});
                    current = &own.back();
                } else if (s.tag == QLatin1String("IK3") && current) {
                    current->errors << QStringLiteral("segment %1 at %2%3: error %4")
                                           .arg(s.element(1), s.element(2),
                                                s.element(3).isEmpty() ? QString() : QStringLiteral(" (loop %1)").arg(s.element(3)),
                                                s.element(4));
                } else if (s.tag == QLatin1String("IK4") && current) {
                    // The first element is a composite, split by the separator this interchange
                    // declares: 2:1 is reported as element 2.
                    current->errors << QStringLiteral("element %1: error %2%3")
                                           .arg(s.element(1).split(interchange.component).value(0), s.element(3),
                                                s.element(4).isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(s.element(4)));
                } else if (s.tag == QLatin1String("IK5") && current) {
                    current->code = s.element(1);
                    current->accepted = accepted_code(current->code);
                    current = nullptr;
                } else if (s.tag == QLatin1String("AK9")) {
                    // The group's answer follows its transactions, so it is kept until the loop
                    // ends and used when no AK2 was seen.
                    group_code = s.element(1);
                }
            }
            // A group rejected whole with no transaction answers rejects each transaction it holds.
            if (own.empty() && !group.isEmpty())
                own.push_back(TransactionVerdict{group, QString(), accepted_code(group_code), group_code, {}});
            reading.transactions.insert(reading.transactions.end(), own.begin(), own.end());
        } else if (t.id == QLatin1String("277")) {
            reading.kind = QStringLiteral("277CA");
            // True while inside a patient level (HL03 is PT). Statuses at the other levels answer
            // the whole file or a provider and must not land on a claim.
            bool in_claim = false;
            ClaimVerdict* claim = nullptr;
            for (const x12::ReadSegment& s : t.segments) {
                if (s.tag == QLatin1String("HL")) {
                    in_claim = s.element(3) == QLatin1String("PT");
                    // Each new level ends the current claim, so a status that comes before the
                    // next TRN is not credited to the previous patient.
                    claim = nullptr;
                } else if (!in_claim) {
                    continue;
                } else if (s.tag == QLatin1String("NM1") && s.element(1) == QLatin1String("QC")) {
                    // The patient of the claim that follows.
                } else if (s.tag == QLatin1String("TRN") && s.element(1) == QLatin1String("2")) {
                    reading.claims.push_back(ClaimVerdict{});
                    claim = &reading.claims.back();
                    claim->control_number = s.element(2);
                    // Starts as accepted so that a rejecting status can still replace it below.
                    // The empty category marks that no status has been read, which the check at
                    // the end relies on.
                    claim->accepted = true;
                } else if (s.tag == QLatin1String("STC") && claim) {
                    const QStringList status = s.element(1).split(interchange.component);
                    const QString category = status.value(0).trimmed();
                    const Category* c = category_of(category);
                    // A category missing from the table counts as a rejection, so an unknown
                    // answer gets looked at instead of passing as accepted.
                    const bool accepted = c ? c->accepted : false;
                    // The first rejecting status decides; else the first status.
                    if (claim->category.isEmpty() || (claim->accepted && !accepted)) {
                        // With A1 followed by A7, A1 is taken because the category is empty, then
                        // A7 replaces it because the claim was accepted until then. A later A2 or
                        // second rejection changes nothing.
                        claim->category = category;
                        claim->code = status.value(1).trimmed();
                        claim->accepted = accepted;
                        claim->message = s.element(12);
                        // An empty amount leaves the one from an earlier status in place; apply()
                        // uses it to find the claim.
                        if (!s.element(4).isEmpty()) claim->amount = s.element(4);
                    }
                } else if (s.tag == QLatin1String("REF") && claim && s.element(1) == QLatin1String("1K")) {
                    claim->payer_claim_number = s.element(2);
                } else if (s.tag == QLatin1String("DTP") && claim && s.element(1) == QLatin1String("472")) {
                    // The first eight characters are the day itself or the start of a range:
                    // 20240105-20240107 gives January 5.
                    claim->service_date = x12::read_date8(s.element(3).left(8));
                }
            }
        }
    }
    if (reading.kind.isEmpty()) reading.error = QStringLiteral("The file holds neither a 999 nor a 277CA acknowledgement.");
    for (const ClaimVerdict& c : reading.claims)
        if (c.category.isEmpty()) {
            // One claim without a status refuses the whole reading: the claims are dropped and the
            // error keeps apply() from storing anything.
            reading.error = QStringLiteral("The 277CA answer for claim %1 has no STC status.").arg(c.control_number);
            reading.claims.clear();
            break;
        }
    return reading;
}

namespace {

// The reason is set for a rejection and left out for an acceptance.
JsonObject ack_object(bool accepted, const QString& reason, const QString& kind, const QDateTime& now) {
    JsonObject ack;
    ack.set(QStringLiteral("status"), accepted ? QStringLiteral("accepted") : QStringLiteral("rejected"));
    if (!accepted) ack.set(QStringLiteral("reason"), reason);
    ack.set(QStringLiteral("from"), kind);
    ack.set(QStringLiteral("at"), iso_local(now));
    return ack;
}

}  // namespace

Applied apply(Database& database, const Reading& reading, const QDateTime& now) {
    Applied applied;
    if (!reading.ok()) {
        applied.error = reading.error;
        return applied;
    }
    // The index and the pointers in by_id are built on this copy, so it must stay unchanged until
    // the verdicts are matched.
    const std::vector<Json> claims = database.get_records();
    // The same verdict for several claims is one write.
    std::map<QString, std::pair<JsonObject, QStringList>> by_verdict;
    // Files the claim under its verdict and adds to the counts and lines. The key puts 1 or 0
    // before the reason, so an accepted and a rejected verdict with equal reasons stay apart.
    auto record = [&](const Json& claim, bool accepted, const QString& reason) {
        JsonObject ack = ack_object(accepted, reason, reading.kind, now);
        const QString key = QString::number(accepted) + reason;
        auto& entry = by_verdict[key];
        entry.first = ack;
        entry.second << ClaimView(claim).id();
        accepted ? ++applied.accepted : ++applied.rejected;
        const QString name = ClaimView(claim).name().isEmpty() ? ClaimView(claim).id() : ClaimView(claim).name();
        applied.lines << QStringLiteral("%1: %2").arg(name, accepted ? QStringLiteral("Accepted") : QStringLiteral("Rejected: ") + reason);
    };
    for (const TransactionVerdict& t : reading.transactions) {
        // Built for accepted answers too. There it merely serves as part of the grouping key,
        // since neither the stored object nor the line shows it.
        QString reason = QStringLiteral("the receiver rejected the file (999 code %1)").arg(t.code);
        if (!t.errors.isEmpty()) reason += QStringLiteral(": ") + t.errors.join(QStringLiteral("; "));
        bool any = false;
        for (const Json& claim : claims)
            if (ClaimView(claim).is_sent() && claim[record_keys::SENT_CONTROL].display_text() == t.group_control) {
                record(claim, t.accepted, reason);
                any = true;
            }
        if (!any) applied.not_found << QStringLiteral("file %1").arg(t.group_control);
    }
    if (!reading.claims.empty()) {
        const RemitClaimIndex index(claims);
        std::map<QString, const Json*> by_id;
        for (const Json& claim : claims) by_id[ClaimView(claim).id()] = &claim;
        for (const ClaimVerdict& v : reading.claims) {
            RemitClaim probe;
            probe.control_number = v.control_number;
            // An amount that is missing or does not read becomes zero in the probe.
            probe.billed = Money::parse(v.amount).value_or(Money());
            probe.first_service_date = v.service_date;
            std::vector<const RemitClaimIndex::Entry*> found = index.candidates(probe);
            // No candidate and several candidates are treated alike: the verdict is listed as not
            // found, because a guess could mark another patient's claim as rejected.
            if (found.size() != 1) {
                applied.not_found << v.control_number;
                continue;
            }
            record(*by_id[found.front()->id], v.accepted, v.reason());
        }
    }
    // Claims stored so far, needed for the message when a later write fails; the groups written
    // before it stay stored.
    int stored = 0;
    for (const auto& [key, verdict] : by_verdict) {
        JsonObject changes;
        changes.set(record_keys::ACKNOWLEDGEMENT, Json(verdict.first));
        WriteResult written = database.update_records(verdict.second, changes);
        if (!written) {
            // With 3 accepted and 2 rejected claims and 2 already stored, the message says that 3
            // could not be stored and 2 were.
            applied.error = QStringLiteral("The acknowledgements of %1 claims could not be stored (%2); %3 were stored.")
                                .arg(applied.accepted + applied.rejected - stored).arg(written.error).arg(stored);
            return applied;
        }
        stored += verdict.second.size();
    }
    return applied;
}

}  // namespace acknowledgement
