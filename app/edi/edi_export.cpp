/*
 * Joins the claim and remittance code to the database, in two flows. For sending, export_claims
 * gathers what the stored claims need to know of each other, plans the interchange, takes a
 * control number, writes the planned claims and can then mark them as sent. For receiving,
 * preview_remittance reads and matches without storing anything, and post_remittance turns that
 * same preview into postings. The preview's rows hold pointers into its own transactions, so it is
 * passed by reference or moved, never copied.
 */
#include "edi/edi_export.h"

#include "billing/claim_keys.h"
#include "billing/posting_rules.h"
#include "edi/x12.h"
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "util/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace edi_export {

namespace {

// The control numbers of the unpaid claims not in this export, and each exported claim's primary adjudication.
claim_837::ExportContext export_context(Database& database, const std::vector<Json>& claims, claim_837::PayerRole role) {
    claim_837::ExportContext context;
    context.role = role;
    // Claims in this export are left out of the count below, so a stored claim that is being sent
    // again is not counted against itself.
    QSet<QString> exporting;
    for (const Json& claim : claims) exporting.insert(ClaimView(claim).id());
    const QHash<QString, posting_rules::ClaimBalance> balances = database.claim_balances();
    for (const Json& claim : database.get_records()) {
        ClaimView view(claim);
        if (exporting.contains(view.id()) || !view.counts_as_claim()) continue;
        auto balance = balances.constFind(view.id());
        // A claim with no entry in balances is treated as unpaid and counted. An entry has to be
        // present and closed before its claim is passed over here.
        if (balance != balances.constEnd() && !balance->is_open()) continue;
        // A count rather than a flag: two stored claims with the same control give 2.
        ++context.controls_in_use[claim_837::claim_identity(claim).control];
    }
    // A claim whose postings yield no primary adjudication gets no entry in prior, so code that
    // reads the context must expect ids to be absent.
    if (role == claim_837::PayerRole::Secondary)
        for (const QString& id : exporting) {
            std::optional<claim_837::PriorAdjudication> prior = claim_837::prior_from_postings(database.get_claim_postings(id));
            if (prior) context.prior[id] = *prior;
        }
    return context;
}

}  // namespace

ExportOutcome export_claims(Database& database, Settings& settings, const std::vector<Json>& claims, const QString& path,
                            bool mark_sent, const QDateTime& now, claim_837::PayerRole role) {
    ExportOutcome outcome;
    EdiSettings values = edi_settings::read(settings);
    const claim_837::ExportContext context = export_context(database, claims, role);
    claim_837::ExportPlan plan = claim_837::plan_interchange(claims, values, now, context);
    const claim_837::Export& result = plan.result;
    outcome.refused = int(result.refused.size());
    outcome.details = claim_837::refusal_text(result);
    // Planning comes before the number is taken, so a run in which every claim is refused uses up
    // no control number.
    if (result.written_ids.isEmpty()) {
        outcome.summary = claim_837::summary_line(result, path, 0);
        return outcome;
    }
    // The number is stored as taken before the file exists, so it is never sent twice.
    QString error;
    std::optional<qint64> control = edi_settings::reserve_control_number(database, settings, &error);
    if (!control) {
        outcome.error = QStringLiteral("The next control number could not be stored (%1); nothing was written.").arg(error);
        outcome.summary = outcome.error;
        return outcome;
    }
    // Each claim's loops go to the temporary file as they are written; the file replaces `path` only when whole.
    WriteResult written = write_file_atomically(path, [&](const ByteSink& sink) {
        // Gets the same claims, values, time and context as the planning did, so the plan still
        // describes what is written. Changing one of them between the two calls would break that.
        return claim_837::write_planned(plan, claims, values, *control, now, context, sink);
    });
    // The number reserved above is not given back, so a failed write leaves a gap in the sequence
    // rather than a number that could be used twice.
    if (!written) {
        outcome.error = QStringLiteral("Could not write %1: %2").arg(path, written.error);
        outcome.summary = outcome.error;
        return outcome;
    }
    // From here the file exists. A failure to mark the claims sets error but leaves written true
    // and the ids filled, so complete() is false and the caller can still tell this case from one
    // with no file.
    outcome.written = true;
    outcome.written_ids = result.written_ids;
    outcome.summary = claim_837::summary_line(result, path, *control);
    if (mark_sent) {
        // The changes go to the written claims alone; refused claims keep their earlier sent time
        // and acknowledgement.
        JsonObject changes;
        changes.set(record_keys::SENT_AT, iso_local(now));
        changes.set(record_keys::SENT_CONTROL, QString::number(*control));
        changes.set(record_keys::ACKNOWLEDGEMENT, Json());  // the new sending awaits its own acknowledgement
        WriteResult marked = database.update_records(result.written_ids, changes);
        if (!marked)
            outcome.error = QStringLiteral("The file was written, but its claims could not be marked as sent: %1")
                                .arg(marked.error);
    }
    return outcome;
}

std::vector<Json> patient_claims(Database& database, const QString& patient_id) {
    std::vector<Json> own;
    for (Json& claim : database.get_records()) {
        ClaimView view(claim);
        // The view is consulted before the move, because claim must not be read once its content
        // has gone into own.
        if (view.belongs_to(patient_id) && view.counts_as_claim()) own.push_back(std::move(claim));
    }
    return own;
}

std::vector<Json> unsent_claims(Database& database) {
    std::vector<Json> unsent;
    for (Json& claim : database.get_records()) {
        ClaimView view(claim);
        if (!view.counts_as_claim()) continue;
        // A rejected claim stays in the list until it is sent again with mark_sent, which clears
        // the acknowledgement; it returns only if the new sending is rejected too.
        if (!view.is_sent() || claim[record_keys::ACKNOWLEDGEMENT]["status"].to_string() == QLatin1String("rejected"))
            unsent.push_back(std::move(claim));
    }
    return unsent;
}

// The set starts with the known payers and grows with each one offered, so one test covers both.
// Names are compared after x12::clean_text, as find_payer does, so a payer offered here is one
// that find_payer would not find in `known`.
std::vector<PayerEntry> payers_offered(Database& database, const std::vector<PayerEntry>& known) {
    std::vector<PayerEntry> offered;
    QSet<QString> seen;
    for (const PayerEntry& p : known) seen.insert(x12::clean_text(p.name));
    for (const Json& claim : database.get_records()) {
        const Json& data = ClaimView(claim).data();
        if (!data.is_object()) continue;
        auto box = [&](const char* suffix) {
            return claim_keys::value(data.object(), QStringLiteral("page1_0_") + QLatin1String(suffix)).trimmed();
        };
        // Id and address come from the first claim that names the payer; later claims with the
        // same cleaned name are skipped even if theirs differ.
        PayerEntry entry{box("header_carrier_name"), box("header_carrier_id"), box("header_carrier_address"),
                         box("header_carrier_city_state_zip"), {}, {}};
        // With no carrier name in the header the plan name of box 11c stands in, while id and
        // address still come from the header boxes.
        if (entry.name.isEmpty()) entry.name = box("11c_insureds_insurance_plan_name");
        const QString key = x12::clean_text(entry.name);
        if (key.isEmpty() || seen.contains(key)) continue;
        seen.insert(key);
        offered.push_back(entry);
    }
    return offered;
}

QString suggested_file_name(const QDate& today) {
    return QStringLiteral("claims_%1.837").arg(today.toString(QStringLiteral("yyyyMMdd")));
}

// A row with an empty claim_id is a payment for which no stored claim was found.
int TransactionPreview::matched() const {
    int count = 0;
    for (const RemitMatch& row : rows)
        if (!row.claim_id.isEmpty()) ++count;
    return count;
}

// Counts what posting would still take up: with 3 rows matched in a new transaction and 2 in one
// imported before, the result is 3.
int RemittancePreview::matched() const {
    int count = 0;
    for (const TransactionPreview& t : transactions)
        if (!t.already_imported) count += t.matched();
    return count;
}

bool RemittancePreview::all_imported() const {
    for (const TransactionPreview& t : transactions)
        if (!t.already_imported) return false;
    // The loop finds nothing to object to in an empty preview, so this test is what keeps it from
    // passing as imported.
    return !transactions.empty();
}

// Postings and claims are fetched once and every transaction is matched against that same state.
// It may be out of date by the time the preview is posted, which is why post_remittance checks
// again.
RemittancePreview preview_remittance(Database& database, const QByteArray& content) {
    RemittancePreview preview;
    RemittanceReading reading = read_remittance(content);
    if (!reading.ok()) {
        preview.error = reading.error;
        return preview;
    }
    const std::vector<Json> stored = database.get_all_postings();
    const RemitClaimIndex index(database.get_records());
    // Reserved whole: the rows point into each transaction's claims, which must not move again.
    preview.transactions.reserve(reading.transactions.size());
    for (Remittance& remittance : reading.transactions) {
        // The remittance is moved to its final place first and matched there, so the rows point
        // into the one the preview keeps.
        preview.transactions.push_back(TransactionPreview{std::move(remittance), {}, false});
        TransactionPreview& t = preview.transactions.back();
        t.already_imported = already_imported(t.remittance, stored);
        t.rows = match_remittance(t.remittance, index, stored);
    }
    // A later transaction may reverse a payment of an earlier one: the postings
    // of both are stored in one write, so the pair nets out instead.
    std::vector<RemitMatch*> in_file;
    // Pointers to the rows are gathered only now that the preview has stopped growing, and let the
    // netting change the rows in place. Transactions imported before are left out, since they will
    // not be posted with the others.
    for (TransactionPreview& t : preview.transactions)
        if (!t.already_imported)
            for (RemitMatch& row : t.rows) in_file.push_back(&row);
    net_reversals_in_file(in_file);
    return preview;
}

// The two failures read differently: a file that cannot be opened gives the system's reason, while
// one that opens but cannot be used gets its bare file name put before the reader's error.
RemittancePreview preview_file(Database& database, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RemittancePreview preview;
        preview.error = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        return preview;
    }
    RemittancePreview preview = preview_remittance(database, file.readAll());
    if (!preview.error.isEmpty())
        preview.error = QStringLiteral("%1 is not a remittance advice that can be posted; nothing was stored. %2")
                            .arg(QFileInfo(path).fileName(), preview.error);
    return preview;
}

QString repeat_message(const Remittance& remittance) {
    return QStringLiteral("Remittance %1 was already imported; its postings are stored once.").arg(remittance.trace_number);
}

QString repeat_message(const RemittancePreview& preview) {
    QStringList traces;
    for (const TransactionPreview& t : preview.transactions)
        if (t.already_imported) traces << t.remittance.trace_number;
    if (traces.size() == 1) return repeat_message(preview.transactions.front().remittance);
    return QStringLiteral("Remittances %1 were already imported; their postings are stored once.").arg(traces.join(QStringLiteral(", ")));
}

WriteResult post_remittance(Database& database, const RemittancePreview& preview, int* posted, const QDate& today) {
    // Cleared first, so every refusal below leaves the caller with zero.
    if (posted) *posted = 0;
    if (!preview.ok()) return WriteResult{false, preview.error};
    std::vector<Json> postings;
    std::vector<const Remittance*> posting_now;
    for (const TransactionPreview& t : preview.transactions) {
        if (t.already_imported) continue;
        std::vector<Json> own = remittance_postings(t.remittance, t.rows, today);
        postings.insert(postings.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
        posting_now.push_back(&t.remittance);
    }
    // Tests the transactions and not the postings: a new transaction that yields no postings still
    // goes on to add_postings.
    if (posting_now.empty()) return WriteResult{false, repeat_message(preview)};
    const size_t count = postings.size();
    // The callback sees the postings as stored when the write happens, and a non-empty text from
    // it refuses the whole write. If the same remittance is previewed twice and both are posted,
    // the second is turned away here although its own already_imported flags still say false.
    WriteResult result = database.add_postings(postings, [&](const JsonArray& stored) {
        for (const Remittance* r : posting_now)
            if (already_imported(*r, stored)) return repeat_message(*r);
        return QString();
    });
    if (posted) *posted = result ? int(count) : 0;
    return result;
}

QString transaction_summary(const TransactionPreview& t) {
    const Remittance& r = t.remittance;
    // The provider adjustment total is shown with its sign turned, so 10.00 appears as -10.00. An
    // 835 deposit is the claim payments less the provider adjustments, so a reader can add the
    // first two amounts to reach the third.
    QString text = QStringLiteral("Remittance %1 from %2: %3 of %4 claims matched; claims paid %5, provider adjustments %6, "
                                  "deposit %7")
                       .arg(r.trace_number, r.payer_name.isEmpty() ? QStringLiteral("the payer") : r.payer_name)
                       .arg(t.matched()).arg(r.claims.size())
                       .arg(r.claims_paid().format(), (-r.provider_adjustment_total()).format(), r.total_paid.format());
    if (t.already_imported) text += QStringLiteral(" (already imported: not posted again)");
    return text;
}

QString remittance_summary(const RemittancePreview& preview) {
    if (!preview.ok()) return preview.error;
    QStringList lines;
    for (const TransactionPreview& t : preview.transactions) lines << transaction_summary(t);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace edi_export
