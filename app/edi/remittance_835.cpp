/*
 * Reads a payer's 835 text into claims, pairs them with stored claims and builds JSON postings
 * from the pairs. read_remittance fills a Remittance, match_remittance makes one row for each CLP
 * in file order, and remittance_postings works from those rows. A row points into the Remittance's
 * claims, so that object must outlive the rows and keep its claims unchanged until the postings
 * are built. Nothing here saves a posting or refuses a repeated advice; already_imported is the
 * separate test for that.
 */
#include "edi/remittance_835.h"

#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "edi/claim_837.h"
#include "edi/claim_facts.h"
#include "edi/x12.h"

#include <map>

// Written on each posting and read back by already_imported, so postings stored under one text
// would go unrecognised after a change to another.
const QString REMIT_KEY = QStringLiteral("remit_trace");

// The bar keeps the two parts apart: "12" with "3" gives "12|3", while "1" with "23" gives "1|23".
QString Remittance::import_key() const { return trace_number + QLatin1Char('|') + payer_trace_id; }

namespace {

// The index counts from 0 after the tag has been taken off, so i = 1 is the second element, BPR02.
// A missing or blank element is zero without an error. Unreadable text also returns zero but sets
// error, which the caller must check before using the amount.
Money amount_or_zero(const QStringList& e, int i, QString& error) {
    if (i >= e.size() || e.at(i).trimmed().isEmpty()) return Money();
    std::optional<Money> amount = x12::read_amount(e.at(i).trimmed());
    if (!amount) error = QStringLiteral("\"%1\" is not an amount.").arg(e.at(i));
    return amount.value_or(Money());
}

}  // namespace

RemittanceReading read_remittance(const QByteArray& content) {
    QString text = QString::fromLatin1(content).trimmed();
    // An ISA segment has a fixed width of 106 characters, terminator included, so this length
    // makes the fixed positions read below valid.
    if (text.size() < 106 || !text.startsWith(QLatin1String("ISA")))
        return {std::nullopt, QStringLiteral("The file is not an X12 interchange (it does not start with ISA).")};
    // The delimiters come from the file's own header, since a payer may use others than the
    // constants in x12.h.
    QChar element = text.at(3);
    QChar component = text.at(104);
    QChar terminator = text.at(105);
    Q_UNUSED(component);
    Remittance r;
    bool is_835 = false;
    RemitClaim* claim = nullptr;
    QString error;
    int at_segment = 0;
    for (QString raw : text.split(terminator)) {
        // Empty pieces are counted too, so the number in an error message is the position among
        // the terminator-separated pieces.
        ++at_segment;
        QString segment = raw.trimmed();
        if (segment.isEmpty()) continue;
        QStringList e = segment.split(element);
        QString tag = e.takeFirst();
        // Numbers elements from 1 as X12 does, unlike amount_or_zero: el(4) on a CLP is CLP04, the
        // element amount_or_zero reads with index 3. An element past the end reads as empty.
        auto el = [&](int n) { return n - 1 < e.size() ? e.at(n - 1).trimmed() : QString(); };
        if (tag == QLatin1String("ST")) {
            is_835 = el(1) == QLatin1String("835");
        } else if (tag == QLatin1String("BPR")) {
            r.total_paid = amount_or_zero(e, 1, error);
            r.payment_method = el(4);
            r.payment_date = x12::read_date8(el(16));
        } else if (tag == QLatin1String("TRN")) {
            r.trace_number = el(2);
            r.payer_trace_id = el(3);
        } else if (tag == QLatin1String("N1") && el(1) == QLatin1String("PR")) {
            r.payer_name = el(2);
        } else if (tag == QLatin1String("CLP")) {
            // push_back may move the vector's storage, so the pointer is taken afresh for each
            // CLP. The CAS, NM1 and DTM branches fill the claim it points to and are skipped
            // before the first CLP.
            r.claims.push_back(RemitClaim{});
            claim = &r.claims.back();
            claim->control_number = el(1);
            claim->status_code = el(2);
            claim->billed = amount_or_zero(e, 2, error);
            claim->paid = amount_or_zero(e, 3, error);
            claim->patient_responsibility = amount_or_zero(e, 4, error);
            claim->payer_claim_number = el(7);
        } else if (tag == QLatin1String("CAS") && claim) {
            // After the group, a CAS holds up to six sets of reason, amount and quantity, with
            // reasons at 2, 5, 8, 11, 14 and 17. For CAS*CO*45*30**97*5, i = 2 gives CO-45 with 30
            // and i = 5 gives CO-97 with 5. Index i passed to amount_or_zero is the element after
            // the reason.
            for (int i = 2; i + 1 <= e.size() && i <= 17; i += 3) {
                if (el(i).isEmpty()) continue;
                claim->adjustments.push_back({el(1), el(i), amount_or_zero(e, i, error)});
            }
        } else if (tag == QLatin1String("NM1") && claim && el(1) == QLatin1String("QC")) {
            claim->patient_last = el(3);
            claim->patient_first = el(4);
        } else if (tag == QLatin1String("DTM") && claim && (el(1) == QLatin1String("232") || el(1) == QLatin1String("472"))) {
            std::optional<QDate> date = x12::read_date8(el(2));
            // Service lines may carry their own dates; the earliest is kept, as match_remittance
            // does for the stored claim.
            if (date && (!claim->first_service_date || *date < *claim->first_service_date)) claim->first_service_date = date;
        }
        // One bad amount rejects the whole advice, so no partly read remittance reaches matching.
        if (!error.isEmpty())
            return {std::nullopt, QStringLiteral("Segment %1 (%2): %3").arg(at_segment).arg(tag, error)};
    }
    if (!is_835) return {std::nullopt, QStringLiteral("The file holds no 835 remittance advice.")};
    if (r.trace_number.isEmpty()) return {std::nullopt, QStringLiteral("The remittance has no TRN trace number.")};
    return {std::move(r), QString()};
}

namespace {

struct ClaimIdentity {
    QString id, name, control, last, first;
    std::optional<QDate> first_date;
    std::optional<Money> total;
};

QString status_of(const RemitClaim& c) {
    // Tested first so that a reversal is not taken for a denial or a payment; remittance_postings
    // recognises it by the start of this text.
    if (c.billed.is_negative() || c.paid.is_negative() || c.status_code == QLatin1String("22")) return QStringLiteral("reversal (not posted)");
    if (c.status_code == QLatin1String("4") || (c.paid.is_zero() && !c.adjustments.empty())) return QStringLiteral("denied");
    // Paid in full when the payment and the adjustments (the patient's share among them) cover the charge.
    Money accounted = c.paid;
    // Billed 170 with 100 paid, CO 50 and PR 20 accounts for 170 and is "paid"; without the PR 20
    // it reaches 150 and is "partly paid".
    for (const RemitAdjustment& a : c.adjustments) accounted += a.amount;
    if (accounted >= c.billed) return QStringLiteral("paid");
    return QStringLiteral("partly paid");
}

}  // namespace

std::vector<RemitMatch> match_remittance(const Remittance& remittance, const std::vector<Json>& claims) {
    std::vector<ClaimIdentity> identities;
    identities.reserve(claims.size());
    for (const Json& claim : claims) {
        ClaimFacts f = read_claim_facts(claim);
        ClaimIdentity id;
        id.id = f.claim_id;
        id.name = f.claim_name;
        id.control = f.account_number.isEmpty() ? x12::clean_text(f.claim_id) : f.account_number;
        id.last = f.patient.last;
        id.first = f.patient.first;
        for (const ServiceLine& line : f.lines)
            if (line.date_from && (!id.first_date || *line.date_from < *id.first_date)) id.first_date = line.date_from;
        id.total = f.total;
        identities.push_back(std::move(id));
    }

    std::vector<RemitMatch> rows;
    std::map<QString, int> times_matched;
    for (const RemitClaim& c : remittance.claims) {
        RemitMatch row;
        row.remit = &c;
        std::vector<const ClaimIdentity*> candidates;
        for (const ClaimIdentity& id : identities)
            if (!c.control_number.isEmpty() && id.control == x12::clean_text(c.control_number)) candidates.push_back(&id);
        // A control number shared by several claims (an account number) is narrowed by charge and date.
        auto narrow = [&](bool need_name) {
            // Keeps candidates with the same charge and first service date, and the same patient
            // name if asked. A stored claim without a total cannot equal the billed amount and
            // drops out. A CLP without a date skips the date test.
            std::vector<const ClaimIdentity*> kept;
            for (const ClaimIdentity* id : candidates)
                if (id->total == c.billed && (!c.first_service_date || id->first_date == c.first_service_date) &&
                    (!need_name || (id->last == x12::clean_text(c.patient_last) && id->first == x12::clean_text(c.patient_first))))
                    kept.push_back(id);
            candidates = kept;
        };
        // A single claim found by control number is accepted without comparing charge or date. If
        // narrowing several leaves none, the search by name below starts again from all stored
        // claims.
        if (candidates.size() > 1) narrow(false);
        if (candidates.empty()) {
            for (const ClaimIdentity& id : identities) candidates.push_back(&id);
            narrow(true);
            // narrow ignores a missing date, which would leave only name and charge to decide, so
            // such a CLP stays unmatched.
            if (!c.first_service_date) candidates.clear();
        }
        if (candidates.size() == 1) {
            row.claim_id = candidates.front()->id;
            row.claim_label = candidates.front()->name;
            ++times_matched[row.claim_id];
        }
        if (row.claim_label.isEmpty()) row.claim_label = (c.patient_last + QStringLiteral(", ") + c.patient_first).trimmed();
        row.status = row.claim_id.isEmpty() ? QStringLiteral("not matched") : status_of(c);
        QStringList parts;
        for (const RemitAdjustment& a : c.adjustments) {
            // PR amounts go into neither sum, because the payment posting takes the patient's
            // share from CLP05; they still appear in the text.
            if (a.group == QLatin1String("CO")) row.contractual += a.amount;
            else if (a.group != QLatin1String("PR")) row.other_adjustments += a.amount;
            parts << QStringLiteral("%1-%2 %3").arg(a.group, a.reason, a.amount.format());
        }
        row.adjustment_text = parts.join(QStringLiteral("; "));
        rows.push_back(std::move(row));
    }
    // Two CLPs on one claim in one advice are left for the biller to post by hand.
    for (RemitMatch& row : rows)
        if (!row.claim_id.isEmpty() && times_matched[row.claim_id] > 1) {
            // Done after all rows are matched, so the first of the two CLPs loses its claim as
            // well. The label stays for the preview.
            row.claim_id.clear();
            row.status = QStringLiteral("not matched");
        }
    return rows;
}

std::vector<Json> remittance_postings(const Remittance& remittance, const std::vector<RemitMatch>& matches, const QDate& today) {
    std::vector<Json> postings;
    QDate date = remittance.payment_date.value_or(today);
    // A payment date still ahead is posted as today: 5 March becomes 2 March when today is 2
    // March.
    if (date > today) date = today;
    QString iso_date = date.toString(Qt::ISODate);
    QString reference = remittance.payment_method == QLatin1String("CHK")
                            ? QStringLiteral("Check %1").arg(remittance.trace_number)
                            : QStringLiteral("EFT %1").arg(remittance.trace_number);
    QString source = remittance.payer_name.isEmpty() ? QStringLiteral("Insurance") : remittance.payer_name;
    auto money = [](Money amount) { return Json(amount.to_dollars()); };
    auto base = [&](const RemitMatch& m, const char* type) {
        JsonObject p;
        p.set(QStringLiteral("claim_id"), m.claim_id);
        p.set(QStringLiteral("type"), QString::fromLatin1(type));
        p.set(QStringLiteral("date"), iso_date);
        p.set(QStringLiteral("source"), source);
        p.set(QStringLiteral("reference"), reference);
        p.set(REMIT_KEY, remittance.import_key());
        return p;
    };
    for (const RemitMatch& m : matches) {
        if (m.claim_id.isEmpty() || m.status.startsWith(QLatin1String("reversal"))) continue;
        const RemitClaim& c = *m.remit;
        if (m.status == QLatin1String("denied")) {
            JsonObject p = base(m, "denial");
            p.set(QStringLiteral("amount"), money(c.billed));
            // The first code outside the PR group is preferred; the first adjustment of all serves
            // only when every one is PR.
            QString code;
            for (const RemitAdjustment& a : c.adjustments)
                if (a.group != QLatin1String("PR")) { code = a.group + QLatin1Char('-') + a.reason; break; }
            if (code.isEmpty() && !c.adjustments.empty()) code = c.adjustments.front().group + QLatin1Char('-') + c.adjustments.front().reason;
            p.set(QStringLiteral("denial_code"), code);
            p.set(QStringLiteral("adjustment_codes"), m.adjustment_text);
            postings.push_back(Json(std::move(p)));
            continue;
        }
        JsonObject p = base(m, "payment");
        p.set(QStringLiteral("amount"), money(c.paid));
        p.set(QStringLiteral("contractual_adj"), money(m.contractual));
        p.set(QStringLiteral("patient_responsibility"), money(c.patient_responsibility));
        p.set(QStringLiteral("adjustment_codes"), m.adjustment_text);
        postings.push_back(Json(std::move(p)));
        if (m.other_adjustments.is_positive()) {
            JsonObject a = base(m, "adjustment");
            a.set(QStringLiteral("amount"), money(m.other_adjustments));
            a.set(QStringLiteral("adj_type"), QStringLiteral("Payer adjustment"));
            a.set(QStringLiteral("adjustment_codes"), m.adjustment_text);
            postings.push_back(Json(std::move(a)));
        }
    }
    return postings;
}

// One stored posting with the key is enough to mark the whole advice as imported. An advice that
// produced no postings leaves no key behind and is not recognised.
bool already_imported(const Remittance& remittance, const std::vector<Json>& stored_postings) {
    QString key = remittance.import_key();
    for (const Json& p : stored_postings)
        if (p[REMIT_KEY].to_string() == key) return true;
    return false;
}
