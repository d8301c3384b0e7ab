/*
 * Pulls JSON row texts through a caller's fetch function and delivers them as parsed records in
 * row order. The loop juggles two batches: while one is being converted, the other is filled, and
 * then they swap roles. Both reading functions run on that one loop; the one returning an array
 * merely collects what the loop hands over.
 */
#include "store/row_batches.h"

#include <iterator>
#include <optional>

// Looks only at what is already held, so the last row added may carry a batch past 16 MB.
bool RowBatch::full() const { return texts.size() >= 2048 || texts.bytes() >= (size_t(16) << 20); }

TakeRecords appending_to(JsonArray& out) {
    return [&out](JsonArray&& records) {
        if (out.empty()) out = std::move(records);
        else std::move(records.begin(), records.end(), std::back_inserter(out));
    };
}

JsonArray read_rows_in_batches(const FetchRows& fetch, const QString& where, QString* error) {
    JsonArray out;
    const bool read = read_rows_in_batches(
        fetch, where,
        appending_to(out),
        error);
    // Batches collected before a failure are dropped, so a partial table is not returned.
    return read ? out : JsonArray();
}

bool read_rows_in_batches(const FetchRows& fetch, const QString& where, const TakeRecords& each, QString* error) {
    QString problem, fetch_problem;  // the first bad row's; the fetch's
    // Hands the converted records of `batch` over; false (and `problem` set) at its first bad row.
    auto take = [&each, &problem, &where](const RowBatch& batch, std::vector<JsonParseResult>& parsed) {
        JsonArray out;
        out.reserve(parsed.size());
        for (size_t i = 0; i < parsed.size(); ++i) {
            if (!parsed[i].ok || !parsed[i].value.is_object()) {
                problem = QStringLiteral("the row of %1 in %2 could not be read (%3)")
                              .arg(QString::fromUtf8(batch.ids.data(i), int(batch.ids.length(i))), where,
                                   parsed[i].ok ? QStringLiteral("not an object") : parsed[i].error);
                // Leaves before the handover below, so good rows ahead of the bad one in this
                // batch are withheld too.
                return false;
            }
            out.push_back(std::move(parsed[i].value));
        }
        if (!out.empty()) each(std::move(out));
        return true;
    };
    RowBatch current, following;
    FetchState state = fetch(current, &fetch_problem);
    bool bad_row = false;
    while (state == FetchState::More) {
        // This batch is converted on other threads while the next is fetched here,
        // then this thread helps with what is left of it.
        std::optional<RecordTextsReading> converting;
        // After a bad row the loop goes on fetching, to bring the fetch to its end, but converts
        // nothing more.
        if (!bad_row) converting.emplace(current.texts);
        following.ids.clear();
        following.texts.clear();
        state = fetch(following, &fetch_problem);
        if (converting) {
            std::vector<JsonParseResult> parsed = converting->take();
            bad_row = !take(current, parsed);
        }
        std::swap(current, following);
    }
    // The batch that came with Done is still unconverted here. With 5,000 short rows, the loop
    // converts 2,048 twice and this step the last 904. After Failed, the rows fetched so far in
    // that batch are discarded.
    if (state == FetchState::Done && !bad_row) {
        std::vector<JsonParseResult> parsed = parse_records_packing_text(current.texts);
        bad_row = !take(current, parsed);
    }
    if (state == FetchState::Failed || bad_row) {
        *error = bad_row ? problem : fetch_problem;
        return false;
    }
    return true;
}
