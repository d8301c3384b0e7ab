/*
 * Reads an X12 835 payment file, ties its claims to the stored claims and turns the result into
 * postings. read_remittance gives one Remittance per 835 transaction, or an error for the whole
 * file. match_remittance looks each paid claim up in a RemitClaimIndex, sets a status on its row
 * and cancels payments that the same transaction reverses. remittance_postings then takes the
 * remittance together with those rows and builds JSON records, which it returns without storing
 * them. The rows point back into the remittance, so it must stay alive and unchanged until the
 * postings are built. The import key written on every posting is what already_imported and later
 * reversals search for.
 */
#include "edi/remittance_835.h"

#include "billing/claim_keys.h"
#include "billing/posting_rules.h"
#include "billing/stored_records.h"
#include "edi/claim_837.h"
#include "edi/x12.h"

#include <QSet>
#include <algorithm>
#include <map>
#include <thread>

// The posting field that holds the import key. Stored postings are found again by this name, so
// renaming it would hide earlier imports from already_imported and from postings_to_reverse.
const QString REMIT_KEY = QStringLiteral("remit_trace");

// Uses TRN03 as it was read, not payer_id, which N1 or REF segments may replace. The bar keeps the
// two parts apart, so "12" with "3" and "1" with "23" give different keys.
QString Remittance::import_key() const { return trace_number + QLatin1Char('|') + payer_trace_id; }

// Reversals count with their negative payments: 100.00 paid and -40.00 taken back make 60.00.
Money Remittance::claims_paid() const {
    Money sum;
    for (const RemitClaim& c : claims) sum += c.paid;
    return sum;
}

Money Remittance::provider_adjustment_total() const {
    Money sum;
    for (const ProviderAdjustment& a : provider_adjustments) sum += a.amount;
    return sum;
}

// Claim-level adjustments come first, then those of the service lines in file order. The denial
// code is the first one that qualifies, so this order decides which code is posted.
std::vector<RemitAdjustment> RemitClaim::all_adjustments() const {
    std::vector<RemitAdjustment> all = claim_adjustments;
    for (const RemitService& s : services) all.insert(all.end(), s.adjustments.begin(), s.adjustments.end());
    return all;
}

namespace {

// Collects the first amount error of a transaction, so the segment loop can read several amounts
// in a row and test once at the end of the segment. Later errors do not replace the first.
struct Reader {
    QString error;
    // An amount element: absent or empty reads as zero unless required.
    Money amount(const QStringList& e, int n, const char* what, bool required = false) {
        // n counts elements as X12 names them, from 1, so BPR02 is n = 2 and sits at index 1. A
        // segment that ends early reads as an empty element.
        QString text = n - 1 < e.size() ? e.at(n - 1).trimmed() : QString();
        if (text.isEmpty()) {
            if (required && error.isEmpty()) error = QStringLiteral("%1 is missing.").arg(QLatin1String(what));
            return Money();
        }
        std::optional<Money> read = x12::read_amount(text);
        if (!read && error.isEmpty()) error = QStringLiteral("%1 \"%2\" is not an amount.").arg(QLatin1String(what), text);
        // An unreadable amount yields zero so that reading can go on, but the error noted above
        // makes the caller refuse the file before this zero is used.
        return read.value_or(Money());
    }
};

void read_cas(const QStringList& e, std::vector<RemitAdjustment>& into, Reader& reader) {
    auto el = [&](int n) { return n - 1 < e.size() ? e.at(n - 1).trimmed() : QString(); };
    // CAS01 group, then up to six triples of reason, amount, quantity.
    for (int i = 2; i <= 17; i += 3) {
        // Steps through elements 2, 5, 8, 11, 14 and 17. A triple without a reason is passed over,
        // and later triples are still read. The quantity is not kept.
        if (el(i).isEmpty()) continue;
        into.push_back({el(1), el(i), reader.amount(e, i + 1, "A CAS amount", true)});
    }
}

QString money_list(const std::vector<RemitAdjustment>& adjustments) {
    QStringList parts;
    for (const RemitAdjustment& a : adjustments) parts << QStringLiteral("%1-%2 %3").arg(a.group, a.reason, a.amount.format());
    return parts.join(QStringLiteral("; "));
}

}  // namespace

RemittanceReading read_remittance(const QByteArray& content) {
    // Refusal is all or nothing: the result carries no transactions, even when earlier ones in the
    // file were read without trouble.
    auto refuse = [](const QString& why) { return RemittanceReading{{}, why}; };
    x12::Interchange interchange = x12::read_interchange(content);
    if (!interchange.error.isEmpty()) return refuse(interchange.error);
    RemittanceReading reading;
    QString other_kind;
    for (const x12::ReadTransaction& transaction : interchange.transactions) {
        // Other transaction kinds are passed over, so a file that mixes them with 835s still
        // yields its 835s. The kind is remembered for the message given when no 835 turns up.
        if (transaction.id != QLatin1String("835")) {
            other_kind = transaction.id;
            continue;
        }
        Remittance current;
        // The claim and service that the segments being read belong to. An 835 shows nesting only
        // by segment order, so these two pointers decide where CAS, REF, NM1 and DTM go.
        RemitClaim* claim = nullptr;
        RemitService* service = nullptr;
        Reader reader;
        for (const x12::ReadSegment& s : transaction.segments) {
            const QStringList& e = s.elements;
            const QString& tag = s.tag;
            auto el = [&](int n) { return s.element(n); };
            auto fail = [&](const QString& why) {
                return refuse(QStringLiteral("Segment %1 (%2): %3").arg(s.number).arg(tag, why));
            };
            if (tag == QLatin1String("BPR")) {
                current.total_paid = reader.amount(e, 2, "BPR02 (the total paid)", true);
                current.payment_method = el(4);
                current.payment_date = x12::read_date8(el(16));
            } else if (tag == QLatin1String("TRN")) {
                current.trace_number = el(2);
                current.payer_trace_id = el(3);
                // TRN03 stands in as the payer id until something better comes: N104 replaces it
                // when present, and so does a REF 2U that stands before the first claim.
                if (current.payer_id.isEmpty()) current.payer_id = el(3);
            } else if (tag == QLatin1String("N1") && el(1) == QLatin1String("PR")) {
                current.payer_name = el(2);
                if (!el(4).isEmpty()) current.payer_id = el(4);
            } else if (tag == QLatin1String("REF") && el(1) == QLatin1String("2U") && !claim) {
                current.payer_id = el(2);
            } else if (tag == QLatin1String("CLP")) {
                current.claims.push_back(RemitClaim{});
                // Adding a claim can move the earlier ones in memory, so the pointer is taken anew
                // after each push. The service pointer is cleared with it, or the new claim's
                // adjustments would go to the last claim's line.
                claim = &current.claims.back();
                service = nullptr;
                claim->control_number = el(1);
                claim->status_code = el(2);
                if (claim->control_number.isEmpty()) return fail(QStringLiteral("CLP01 (the claim's control number) is missing."));
                if (claim->status_code.isEmpty()) return fail(QStringLiteral("CLP02 (the claim status) is missing."));
                claim->billed = reader.amount(e, 3, "CLP03 (the charge)", true);
                claim->paid = reader.amount(e, 4, "CLP04 (the payment)", true);
                claim->patient_responsibility = reader.amount(e, 5, "CLP05");
                claim->payer_claim_number = el(7);
            } else if (tag == QLatin1String("SVC") && claim) {
                claim->services.push_back(RemitService{});
                service = &claim->services.back();
                // The procedure is a composite split by the file's own component separator. With
                // ":" the text "HC:99213:25" gives code 99213 and modifier 25; parts 2 to 5 allow
                // up to four modifiers.
                QStringList procedure = el(1).split(interchange.component);
                service->code = procedure.value(1).trimmed();
                for (int i = 2; i < procedure.size() && i <= 5; ++i)
                    if (!procedure.at(i).trimmed().isEmpty()) service->modifiers << procedure.at(i).trimmed();
                service->charge = reader.amount(e, 2, "SVC02 (the line charge)", true);
                service->paid = reader.amount(e, 3, "SVC03 (the line payment)", true);
                // An absent unit count means one unit.
                service->units = el(5).isEmpty() ? QStringLiteral("1") : el(5);
            } else if (tag == QLatin1String("CAS") && claim) {
                // Before the claim's first SVC an adjustment belongs to the claim, and after it to
                // the latest line. Both levels count towards the claim's totals through
                // all_adjustments.
                read_cas(e, service ? service->adjustments : claim->claim_adjustments, reader);
            } else if (tag == QLatin1String("REF") && service && el(1) == QLatin1String("6R")) {
                service->line_control = el(2);
            } else if (tag == QLatin1String("NM1") && claim && el(1) == QLatin1String("QC")) {
                claim->patient_last = el(3);
                claim->patient_first = el(4);
            } else if (tag == QLatin1String("DTM") && claim &&
                       (el(1) == QLatin1String("232") || el(1) == QLatin1String("472") || el(1) == QLatin1String("150"))) {
                std::optional<QDate> date = x12::read_date8(el(2));
                // Keeps the earliest date seen, because matching compares it with the first
                // service date of the stored claim. Lines dated 3 March and 1 March leave 1 March.
                if (date && (!claim->first_service_date || *date < *claim->first_service_date)) claim->first_service_date = date;
                // Date 232 applies to the claim as a whole, so it never becomes a line's date,
                // even when a line is open.
                if (service && el(1) != QLatin1String("232")) service->date = date;
            } else if (tag == QLatin1String("PLB")) {
                // PLB03/04 up to PLB13/14: reason:reference and amount pairs.
                claim = nullptr;
                // Provider adjustments belong to no claim. Clearing both pointers keeps any later
                // segment from being added to the last claim.
                service = nullptr;
                for (int i = 3; i <= 13; i += 2) {
                    if (el(i).isEmpty()) continue;
                    // "WO:123" gives reason WO and reference 123 when the separator is ":";
                    // without a second part the reference stays empty.
                    QStringList reason = el(i).split(interchange.component);
                    current.provider_adjustments.push_back({el(1), el(2), reason.value(0).trimmed(), reason.value(1).trimmed(),
                                                            reader.amount(e, i + 1, "A PLB amount", true)});
                }
            }
            // Tested after every segment, so the message names the segment in which the bad amount
            // stands.
            if (!reader.error.isEmpty()) return fail(reader.error);
        }
        // The trace number is half of the import key and the reference on every posting, so a
        // transaction without one cannot be recorded.
        if (current.trace_number.isEmpty())
            return refuse(QStringLiteral("Transaction %1 has no TRN trace number.").arg(transaction.control));
        // A positive provider adjustment lowers the deposit and a negative one raises it. Claims
        // paid 500.00 with an adjustment of 20.00 must give 480.00 in BPR02; with -20.00 they must
        // give 520.00. Any difference refuses the file, so nothing is posted from amounts that do
        // not add up.
        const Money deposit = current.claims_paid() - current.provider_adjustment_total();
        if (deposit != current.total_paid)
            return refuse(QStringLiteral("Transaction %1 (trace %2) pays %3 in BPR02, but its claim payments %4 less its "
                                         "provider adjustments %5 make %6.")
                              .arg(transaction.control, current.trace_number, current.total_paid.format(),
                                   current.claims_paid().format(), current.provider_adjustment_total().format(), deposit.format()));
        reading.transactions.push_back(std::move(current));
    }
    if (reading.transactions.empty()) {
        if (!other_kind.isEmpty())
            return refuse(QStringLiteral("The file holds a %1 transaction, not an 835 remittance advice%2.")
                              .arg(other_kind, other_kind == QLatin1String("999") || other_kind == QLatin1String("277")
                                                   ? QStringLiteral(" (use Import Acknowledgement)") : QString()));
        return refuse(QStringLiteral("The file holds no 835 remittance advice."));
    }
    return reading;
}

// --- matching ---

namespace {

// The index and the lookup both build their key here, so names are cleaned alike on both sides. A
// change made to one side alone would stop names from matching.
QString name_key(const QString& last, const QString& first) {
    return x12::clean_text(last) + QLatin1Char('|') + x12::clean_text(first);
}

}  // namespace

RemitClaimIndex::RemitClaimIndex(const std::vector<Json>& claims) {
    // Read once: asking the clock per date would consult the time zone each time.
    const QDate today = QDate::currentDate();
    // One slot per claim, sized before the threads start. Each thread writes to its own range of
    // slots, so no lock is needed. Claims passed over keep an empty identity.
    std::vector<claim_837::ClaimIdentity> identities(claims.size());
    // Each claim's boxes are read on a few threads for a large store; the lookups are filled after.
    auto read_share = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            // A template is never billed, so no remittance or acknowledgement is ever for it.
            if (ClaimView(claims[i]).counts_as_claim() && ClaimView(claims[i]).data().is_object())
                identities[i] = claim_837::claim_identity(claims[i], today);
    };
    // Below 2000 claims the calling thread does all the work. hardware_concurrency may return 0
    // when the count is unknown, hence the lower bound of 1.
    const unsigned threads = claims.size() < 2000 ? 1u : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    // Rounded up so that no claim is left over: 2001 claims on 4 threads give shares of 501, 501,
    // 501 and 498.
    const size_t share = (claims.size() + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t from = t * share, to = std::min(claims.size(), from + share);
        if (from < to) workers.emplace_back(read_share, from, to);
    }
    read_share(0, std::min(claims.size(), share));
    // Every worker must have finished before the identities are read below. The workers also use
    // local variables by reference, so none may outlive this constructor.
    for (std::thread& worker : workers) worker.join();

    entries_.reserve(claims.size());
    by_control_.reserve(int(claims.size()) * 4);
    by_name_.reserve(int(claims.size()));
    for (size_t i = 0; i < claims.size(); ++i) {
        claim_837::ClaimIdentity& identity = identities[i];
        // Drops the claims passed over above along with those that have no control number, so they
        // can be found neither by number nor by name.
        if (identity.control.isEmpty()) continue;
        ClaimView view(claims[i]);
        // The position in entries_, not in claims: the two drift apart as soon as one claim is
        // skipped. The lookups hold positions rather than pointers, which growth of entries_ could
        // invalidate.
        const int at = int(entries_.size());
        entries_.push_back(Entry{view.id(), view.name(), identity.patient_last, identity.patient_first,
                                 identity.first_service_date, identity.total});
        by_control_[identity.control].push_back(at);
        for (const QString& suffixed : identity.suffixed_controls) by_control_[suffixed].push_back(at);
        by_name_[name_key(identity.patient_last, identity.patient_first)].push_back(at);
    }
}

// Looks by control number first and by patient name only when that number is unknown. The pointers
// returned point into entries_ and are good only while the index lives. The caller takes a result
// as a match only when there is exactly one.
std::vector<const RemitClaimIndex::Entry*> RemitClaimIndex::candidates(const RemitClaim& c) const {
    // A reversal carries negative amounts; it names the charge of the claim it takes back.
    const Money billed = c.billed.is_negative() ? Money() - c.billed : c.billed;
    auto fits = [&](const Entry& e) {
        // Without a service date in the remittance the charge alone decides.
        return e.total == billed && (!c.first_service_date || e.first_date == c.first_service_date);
    };
    std::vector<const Entry*> found;
    // Only the number from the remittance is cleaned here. The index holds its numbers as
    // claim_identity gives them, so those must already have the cleaned form to be found.
    const QString control = x12::clean_text(c.control_number);
    auto by_control = by_control_.constFind(control);
    if (!control.isEmpty() && by_control != by_control_.constEnd()) {
        for (int i : *by_control) found.push_back(&entries_[size_t(i)]);
        // A control number shared by several claims is narrowed by charge and date.
        if (found.size() > 1) {
            std::vector<const Entry*> kept;
            for (const Entry* e : found)
                if (fits(*e)) kept.push_back(e);
            found = kept;
        }
        // A known control number settles the search. When several claims share it and none fits,
        // the result is empty and the name is not tried. A single claim under the number is taken
        // without comparing charge or date.
        return found;
    }
    // Name and charge without a date are too weak to tell two visits of one patient apart, so no
    // match is offered.
    if (!c.first_service_date) return found;
    auto by_name = by_name_.constFind(name_key(c.patient_last, c.patient_first));
    if (by_name == by_name_.constEnd()) return found;
    for (int i : *by_name)
        if (fits(entries_[size_t(i)])) found.push_back(&entries_[size_t(i)]);
    return found;
}

namespace {

// OA-23 is what an earlier payer's decision already took off the charge. It is not a reduction by
// this payer, so it is kept out of the other adjustments and the denial code, yet it counts when
// checking that the charge is accounted for.
bool is_prior_payer_part(const RemitAdjustment& a) {
    return a.group == QLatin1String("OA") && a.reason == QLatin1String("23");
}

// Needs the row's adjustment totals to be summed already. The word "denied" is compared in
// remittance_postings to choose the kind of posting, so the two must change together.
QString status_of(const RemitClaim& c, const RemitMatch& row) {
    if (c.status_code == QLatin1String("4")) return QStringLiteral("denied");
    if (c.paid.is_zero()) {
        // Nothing paid: a denial when the payer reduced it; only the patient's share is no denial.
        if (!row.contractual.is_zero() || !row.other_adjustments.is_zero()) return QStringLiteral("denied");
        return QStringLiteral("patient responsibility");
    }
    // Paid means that the whole charge is explained. For a charge of 200.00, payment 90.00,
    // contractual 60.00, patient 20.00 and OA-23 30.00 make 200.00: paid. Without the OA-23 part
    // the sum is 170.00: partly paid.
    Money accounted = c.paid + row.contractual + row.other_adjustments + row.patient_share;
    for (const RemitAdjustment& a : c.all_adjustments())
        if (is_prior_payer_part(a)) accounted += a.amount;
    return accounted >= c.billed ? QStringLiteral("paid") : QStringLiteral("partly paid");
}

// The stored postings a reversal of this claim takes back: those an earlier
// remittance posted on it that are not reversals and not yet taken back, the
// ones with the same payer claim number when there are such.
std::vector<Json> postings_to_reverse(const QString& claim_id, const RemitClaim& c, const std::vector<Json>& stored) {
    // Gathered in a pass of its own, so a posting already taken back is recognised wherever its
    // reversal stands in the list.
    QSet<QString> reversed;
    for (const Json& p : stored) {
        QString target = p[posting_rules::keys::REVERSES].to_string();
        if (!target.isEmpty()) reversed.insert(target);
    }
    std::vector<Json> all, same_number;
    for (const Json& p : stored) {
        if (p["claim_id"].to_string() != claim_id || p[REMIT_KEY].to_string().isEmpty()) continue;
        if (!p[posting_rules::keys::REVERSES].to_string().isEmpty() || reversed.contains(p["id"].to_string())) continue;
        all.push_back(p);
        if (!c.payer_claim_number.isEmpty() &&
            p[posting_rules::keys::PAYER_CLAIM_NUMBER].to_string() == c.payer_claim_number)
            same_number.push_back(p);
    }
    return same_number.empty() ? all : same_number;
}

}  // namespace

std::vector<RemitMatch> match_remittance(const Remittance& remittance, const std::vector<Json>& claims,
                                         const std::vector<Json>& stored_postings) {
    // The temporary index lasts until the call returns. That is enough, since the rows copy the
    // claim's id and name and keep no pointer into the index.
    return match_remittance(remittance, RemitClaimIndex(claims), stored_postings);
}

std::vector<RemitMatch> match_remittance(const Remittance& remittance, const RemitClaimIndex& index,
                                         const std::vector<Json>& stored_postings) {
    std::vector<RemitMatch> rows;
    rows.reserve(remittance.claims.size());
    for (const RemitClaim& c : remittance.claims) {
        RemitMatch row;
        row.remit = &c;
        std::vector<const RemitClaimIndex::Entry*> found = index.candidates(c);
        // No candidate and several candidates are treated alike: the claim id stays empty, the row
        // reads "not matched" and nothing is posted for it.
        if (found.size() == 1) {
            row.claim_id = found.front()->id;
            row.claim_label = found.front()->name;
        }
        if (row.claim_label.isEmpty()) row.claim_label = (c.patient_last + QStringLiteral(", ") + c.patient_first).trimmed();
        // These sums must stand before status_of reads them. Groups other than CO and PR land in
        // other_adjustments, except for OA-23.
        for (const RemitAdjustment& a : c.all_adjustments()) {
            if (a.group == QLatin1String("CO")) row.contractual += a.amount;
            else if (a.group == QLatin1String("PR")) row.patient_share += a.amount;
            else if (!is_prior_payer_part(a)) row.other_adjustments += a.amount;
        }
        row.adjustment_text = money_list(c.all_adjustments());
        if (row.claim_id.isEmpty()) {
            row.status = QStringLiteral("not matched");
        } else if (c.is_reversal()) {
            row.reversed = postings_to_reverse(row.claim_id, c, stored_postings);
            row.status = row.reversed.empty() ? QStringLiteral("reversal: nothing to take back") : QStringLiteral("reversal");
        } else {
            row.status = status_of(c, row);
        }
        rows.push_back(std::move(row));
    }
    // The pointers are taken after the last row is added, since a growing vector could move the
    // rows.
    std::vector<RemitMatch*> in_order;
    for (RemitMatch& row : rows) in_order.push_back(&row);
    net_reversals_in_file(in_order);
    // Two payment CLPs on one claim in one transaction (besides a payment and
    // its reversal) are left for the biller to post by hand.
    std::map<std::pair<QString, bool>, int> times_matched;  // (claim, reversal) -> rows
    // Runs after the netting, so a cancelled pair does not count. With a payment, its exact
    // reversal and a corrected payment, the first two are netted and the third counts once and is
    // still posted.
    for (const RemitMatch& row : rows)
        if (!row.claim_id.isEmpty() && !row.netted) ++times_matched[{row.claim_id, row.remit->is_reversal()}];
    for (RemitMatch& row : rows)
        if (!row.claim_id.isEmpty() && !row.netted && times_matched[{row.claim_id, row.remit->is_reversal()}] > 1) {
            // The empty claim id is what keeps remittance_postings from posting the row. The
            // counts are complete before this loop, so clearing one row does not spare its twin.
            row.claim_id.clear();
            row.reversed.clear();
            row.status = QStringLiteral("not matched");
        }
    return rows;
}

// Rows must come in file order, because a reversal is paired only with a payment before it. A
// netted row is no longer open, so one payment cannot cancel two reversals.
void net_reversals_in_file(const std::vector<RemitMatch*>& rows) {
    auto open_payment = [](const RemitMatch& row) {
        return !row.claim_id.isEmpty() && !row.netted && !row.remit->is_reversal();
    };
    for (size_t at = 0; at < rows.size(); ++at) {
        RemitMatch& reversal = *rows[at];
        if (reversal.claim_id.isEmpty() || reversal.netted || !reversal.remit->is_reversal()) continue;
        const RemitClaim& r = *reversal.remit;
        // The nearest earlier payment of the claim that this reversal undoes exactly.
        for (size_t back = at; back-- > 0;) {
            RemitMatch& payment = *rows[back];
            if (!open_payment(payment) || payment.claim_id != reversal.claim_id) continue;
            const RemitClaim& p = *payment.remit;
            // Charge and payment must both cancel: 150.00 and 80.00 against -150.00 and -80.00.
            // The payer's claim numbers are compared only when both sides have one.
            if (p.billed + r.billed != Money() || p.paid + r.paid != Money()) continue;
            if (!p.payer_claim_number.isEmpty() && !r.payer_claim_number.isEmpty() &&
                p.payer_claim_number != r.payer_claim_number)
                continue;
            payment.netted = reversal.netted = true;
            payment.status = QStringLiteral("%1, reversed later in this file: not posted").arg(payment.status);
            reversal.status = QStringLiteral("reversal of the payment earlier in this file: not posted");
            // The payment it undoes was never stored, so no older posting may be taken back in its
            // place.
            reversal.reversed.clear();
            break;
        }
    }
}

// --- postings ---

namespace {

Json adjustments_json(const std::vector<RemitAdjustment>& adjustments) {
    JsonArray list;
    for (const RemitAdjustment& a : adjustments) {
        JsonObject o;
        o.set(QStringLiteral("group"), a.group);
        o.set(QStringLiteral("reason"), a.reason);
        o.set(QStringLiteral("amount"), a.amount.to_dollars());
        list.push_back(Json(std::move(o)));
    }
    return Json(std::move(list));
}

Json services_json(const std::vector<RemitService>& services) {
    JsonArray list;
    for (const RemitService& s : services) {
        JsonObject o;
        o.set(QStringLiteral("line"), s.line_control);
        o.set(QStringLiteral("code"), s.code);
        o.set(QStringLiteral("modifiers"), s.modifiers.join(QLatin1Char(':')));
        o.set(QStringLiteral("charge"), s.charge.to_dollars());
        o.set(QStringLiteral("paid"), s.paid.to_dollars());
        o.set(QStringLiteral("units"), s.units);
        if (s.date) o.set(QStringLiteral("date"), s.date->toString(Qt::ISODate));
        o.set(posting_rules::keys::ADJUSTMENTS, adjustments_json(s.adjustments));
        list.push_back(Json(std::move(o)));
    }
    return Json(std::move(list));
}

// A value that is not a number is passed on unchanged.
Json negated(const Json& value) {
    std::optional<Money> amount = value.is_number() ? Money::from_json(value) : std::nullopt;
    return amount ? Json((Money() - *amount).to_dollars()) : value;
}

}  // namespace

// Expects the rows matched from this same remittance. Unmatched and netted rows give no posting;
// provider adjustments follow after the claims.
std::vector<Json> remittance_postings(const Remittance& remittance, const std::vector<RemitMatch>& matches, const QDate& today) {
    namespace keys = posting_rules::keys;
    std::vector<Json> postings;
    QDate date = remittance.payment_date.value_or(today);
    // A payment dated ahead is posted under today's date, so no posting lies in the future.
    if (date > today) date = today;
    const QString iso_date = date.toString(Qt::ISODate);
    const QString reference = remittance.payment_method == QLatin1String("CHK")
                                  ? QStringLiteral("Check %1").arg(remittance.trace_number)
                                  : QStringLiteral("EFT %1").arg(remittance.trace_number);
    const QString source = remittance.payer_name.isEmpty() ? QStringLiteral("Insurance") : remittance.payer_name;
    auto money = [](Money amount) { return Json(amount.to_dollars()); };
    // The fields common to all postings. The import key is set here, so every kind of posting
    // marks the remittance as imported.
    auto base = [&](const QString& claim_id, const char* type, const char* kind) {
        JsonObject p;
        p.set(QStringLiteral("claim_id"), claim_id);
        p.set(QStringLiteral("type"), QString::fromLatin1(type));
        p.set(QStringLiteral("date"), iso_date);
        p.set(QStringLiteral("source"), source);
        p.set(QStringLiteral("reference"), reference);
        p.set(keys::KIND, QString::fromLatin1(kind));
        p.set(keys::PAYER_ID, remittance.payer_id);
        p.set(REMIT_KEY, remittance.import_key());
        return p;
    };
    for (const RemitMatch& m : matches) {
        if (m.claim_id.isEmpty() || m.netted) continue;
        const RemitClaim& c = *m.remit;
        if (c.is_reversal()) {
            // The amounts come from the stored posting, not from the remittance: a stored payment
            // of 80.00 with 20.00 contractual becomes -80.00 and -20.00. Each original gets its
            // own reversal that names its id, which keeps it from being taken back again.
            for (const Json& original : m.reversed) {
                JsonObject r = base(m.claim_id, "", posting_rules::KIND_REVERSAL);
                r.set(QStringLiteral("type"), original["type"]);
                for (const char* key : {"amount", "contractual_adj", "patient_responsibility"})
                    if (original.contains(QString::fromLatin1(key)))
                        r.set(QString::fromLatin1(key), negated(original[QString::fromLatin1(key)]));
                r.set(keys::REVERSES, original["id"]);
                r.set(keys::PAYER_CLAIM_NUMBER, c.payer_claim_number);
                r.set(QStringLiteral("adjustment_codes"), m.adjustment_text);
                postings.push_back(Json(std::move(r)));
            }
            continue;
        }
        auto with_claim_facts = [&](JsonObject& p) {
            p.set(keys::PAYER_CLAIM_NUMBER, c.payer_claim_number);
            p.set(keys::CLAIM_STATUS, c.status_code);
            p.set(keys::ADJUDICATED, iso_date);
            p.set(QStringLiteral("adjustment_codes"), m.adjustment_text);
        };
        if (m.status == QLatin1String("denied")) {
            JsonObject p = base(m.claim_id, "denial", posting_rules::KIND_REMITTANCE);
            // A denial carries the full charge as its amount, not a payment.
            p.set(QStringLiteral("amount"), money(c.billed));
            // The first adjustment that is neither the patient's share nor an earlier payer's
            // part, such as "CO-50". It stays empty when there is none.
            QString code;
            for (const RemitAdjustment& a : c.all_adjustments())
                if (a.group != QLatin1String("PR") && !is_prior_payer_part(a)) { code = a.group + QLatin1Char('-') + a.reason; break; }
            p.set(QStringLiteral("denial_code"), code);
            with_claim_facts(p);
            p.set(keys::ADJUSTMENTS, adjustments_json(c.claim_adjustments));
            p.set(keys::LINES, services_json(c.services));
            postings.push_back(Json(std::move(p)));
            continue;
        }
        JsonObject p = base(m.claim_id, "payment", posting_rules::KIND_REMITTANCE);
        p.set(QStringLiteral("amount"), money(c.paid));
        p.set(QStringLiteral("contractual_adj"), money(m.contractual));
        // CLP05 is preferred; when it is zero or absent, the sum of the PR adjustments is used.
        p.set(QStringLiteral("patient_responsibility"),
              money(c.patient_responsibility.is_zero() ? m.patient_share : c.patient_responsibility));
        with_claim_facts(p);
        p.set(keys::ADJUSTMENTS, adjustments_json(c.claim_adjustments));
        p.set(keys::LINES, services_json(c.services));
        postings.push_back(Json(std::move(p)));
        // The payment posting has no field for these reductions, so they get an adjustment posting
        // of their own on the same claim.
        if (!m.other_adjustments.is_zero()) {
            JsonObject a = base(m.claim_id, "adjustment", posting_rules::KIND_REMITTANCE);
            a.set(QStringLiteral("amount"), money(m.other_adjustments));
            a.set(QStringLiteral("adj_type"), QStringLiteral("Payer adjustment"));
            with_claim_facts(a);
            postings.push_back(Json(std::move(a)));
        }
    }
    for (const ProviderAdjustment& plb : remittance.provider_adjustments) {
        // The claim id is empty because the adjustment concerns the provider. The amount keeps the
        // sign of the file, where a positive one lowers the deposit.
        JsonObject p = base(QString(), "adjustment", posting_rules::KIND_PROVIDER);
        p.set(QStringLiteral("amount"), money(plb.amount));
        p.set(QStringLiteral("adj_type"), QStringLiteral("Provider adjustment %1").arg(plb.reason));
        p.set(keys::PROVIDER_ID, plb.provider_id);
        p.set(keys::PLB_REASON, plb.reason);
        p.set(keys::PLB_REFERENCE, plb.reference);
        p.set(keys::FISCAL_DATE, plb.fiscal_date);
        postings.push_back(Json(std::move(p)));
    }
    return postings;
}

// Must be asked before this remittance's own postings are added to the list, or it would find
// itself.
bool already_imported(const Remittance& remittance, const std::vector<Json>& stored_postings) {
    const QString key = remittance.import_key();
    for (const Json& p : stored_postings)
        if (p[REMIT_KEY].to_string() == key) return true;
    return false;
}
