/*
 * Runs the export of claims and the import of remittances against the database and the settings.
 * An export builds the interchange, reserves its control number, writes the file and then marks
 * the claims, and a failure before the file exists ends the run. An import is first previewed,
 * which changes nothing; post_remittance then stores postings made from that same preview. The
 * preview's rows point into its remittance, so the two must stay together from matching to
 * posting.
 */
#include "edi/edi_export.h"

#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "util/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace edi_export {

namespace {
}

ExportOutcome export_claims(Database& database, Settings& settings, const std::vector<Json>& claims, const QString& path,
                            bool mark_sent, const QDateTime& now) {
    ExportOutcome outcome;
    EdiSettings values = edi_settings::read(settings);
    // Built with a number that has only been read, not reserved, so that a run in which no claim
    // passes ends below without using one up.
    claim_837::Export result = claim_837::write_interchange(claims, values, values.next_control_number, now);
    outcome.refused = int(result.refused.size());
    outcome.details = claim_837::refusal_text(result);
    if (result.written_ids.isEmpty()) {
        outcome.summary = claim_837::summary_line(result, path, 0);
        return outcome;
    }
    // The number is stored as taken before the file exists, so it is never sent twice.
    QString error;
    std::optional<qint64> control = edi_settings::reserve_control_number(settings, &error);
    if (!control) {
        outcome.error = QStringLiteral("The next control number could not be stored (%1); nothing was written.").arg(error);
        outcome.summary = outcome.error;
        return outcome;
    }
    // The number is part of the content, so the interchange must be built again if the reserved
    // one differs from the one read above.
    if (*control != values.next_control_number) result = claim_837::write_interchange(claims, values, *control, now);
    // If this fails, the reserved number is not given back; the next export continues with the
    // following one, which leaves a gap but no repeat.
    WriteResult written = write_file_atomically(path, result.content);
    if (!written) {
        outcome.error = QStringLiteral("Could not write %1: %2").arg(path, written.error);
        outcome.summary = outcome.error;
        return outcome;
    }
    outcome.written = true;
    outcome.written_ids = result.written_ids;
    outcome.summary = claim_837::summary_line(result, path, *control);
    if (mark_sent) {
        JsonObject changes;
        changes.set(record_keys::SENT_AT, iso_local(now));
        // The marks come last, so no claim is shown as sent without a file. When they fail,
        // `written` stays true and `error` is set as well, which makes complete() false although
        // the file is there.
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
        // The view is needed only for the test; the claim is moved out afterwards, when nothing
        // reads through the view any more.
        ClaimView view(claim);
        if (view.belongs_to(patient_id) && !view.is_template()) own.push_back(std::move(claim));
    }
    return own;
}

std::vector<Json> unsent_claims(Database& database) {
    std::vector<Json> unsent;
    for (Json& claim : database.get_records())
        if (!ClaimView(claim).is_sent()) unsent.push_back(std::move(claim));
    return unsent;
}

QString suggested_file_name(const QDate& today) {
    return QStringLiteral("claims_%1.837").arg(today.toString(QStringLiteral("yyyyMMdd")));
}

// A row without a claim id is one for which no stored claim was found.
int RemittancePreview::matched() const {
    int count = 0;
    for (const RemitMatch& row : rows)
        if (!row.claim_id.isEmpty()) ++count;
    return count;
}

RemittancePreview preview_remittance(Database& database, const QByteArray& content) {
    RemittancePreview preview;
    RemittanceReading reading = read_remittance(content);
    if (!reading.remittance) {
        preview.error = reading.error;
        return preview;
    }
    // Must be moved into the preview before matching, because the rows keep pointers into the
    // object they are matched from.
    preview.remittance = std::move(reading.remittance);
    preview.rows = match_remittance(*preview.remittance, database.get_records());
    // Tells the user early; the binding check is made again in post_remittance, since another
    // import may come between.
    preview.already_imported = already_imported(*preview.remittance, database.get_all_postings());
    return preview;
}

RemittancePreview preview_file(Database& database, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        RemittancePreview preview;
        preview.error = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        return preview;
    }
    RemittancePreview preview = preview_remittance(database, file.readAll());
    // Puts the file's name around the reason given by the reader; a file that could not be opened
    // has already returned with its own message.
    if (!preview.remittance)
        preview.error = QStringLiteral("%1 is not a remittance advice that can be read: %2").arg(QFileInfo(path).fileName(), preview.error);
    return preview;
}

QString repeat_message(const Remittance& remittance) {
    return QStringLiteral("Remittance %1 was already imported; its postings are stored once.").arg(remittance.trace_number);
}

WriteResult post_remittance(Database& database, const RemittancePreview& preview, int* posted, const QDate& today) {
    if (!preview.remittance) return WriteResult{false, preview.error};
    const Remittance& remittance = *preview.remittance;
    std::vector<Json> postings = remittance_postings(remittance, preview.rows, today);
    // The callback sees the postings as stored at the time of the write. A text that is not empty
    // refuses the write, so an advice imported since the preview is not posted twice.
    WriteResult result = database.add_postings(postings, [&](const JsonArray& stored) {
        return already_imported(remittance, stored) ? repeat_message(remittance) : QString();
    });
    if (posted) *posted = result ? int(postings.size()) : 0;
    return result;
}

// Without a remittance the preview's error takes the place of the summary, so callers can show the
// result in either case.
QString remittance_summary(const RemittancePreview& preview) {
    if (!preview.remittance) return preview.error;
    const Remittance& r = *preview.remittance;
    return QStringLiteral("Remittance %1 from %2: %3 of %4 claims matched, %5 paid")
        .arg(r.trace_number, r.payer_name.isEmpty() ? QStringLiteral("the payer") : r.payer_name)
        .arg(preview.matched()).arg(r.claims.size()).arg(r.total_paid.format());
}

}  // namespace edi_export
