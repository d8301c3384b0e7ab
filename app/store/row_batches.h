#pragma once
// A database's rows read in batches: the reading thread fetches the next batch
// of row texts while the batch before is converted into records (their large
// objects packed, as parse_record_packing_text() does) on several threads. The
// records come out in the rows' order, the same as reading them one by one.
#include "util/json.h"

#include <QString>
#include <functional>

struct RowBatch {
    RecordTexts ids;    // each row's id (UTF-8), for messages
    RecordTexts texts;  // each row's JSON
    // A batch is full at 2,048 rows or 16 MB of text, whichever comes first.
    bool full() const;
    void add(const char* id, size_t id_size, const char* text, size_t text_size) {
        ids.add(id, id_size);
        texts.add(text, text_size);
    }
};

enum class FetchState {
    More,    // the batch is full and rows may follow
    Done,    // no rows are left
    Failed,  // the rows cannot be read; `error` says why
};

// `fetch` adds the next rows to the (empty) batch until it is full() or no row is
// left, and is always called until it says Done or Failed (a connection is left
// with no rows pending). Every record in order; empty with `error` set when a row
// cannot be read or is not a JSON object ("the row of ID in `where` could not be
// read (why)").
using FetchRows = std::function<FetchState(RowBatch& batch, QString* error)>;
JsonArray read_rows_in_batches(const FetchRows& fetch, const QString& where, QString* error);
// The same with each batch's records handed to `each` as soon as they are
// converted and none kept here, so a whole table can be gone through holding
// one batch at a time. False with `error` set as above (the batches before the
// bad row were handed over).
using TakeRecords = std::function<void(JsonArray&& records)>;
bool read_rows_in_batches(const FetchRows& fetch, const QString& where, const TakeRecords& each, QString* error);
// Takes each batch onto the end of `out` (which must outlive the read).
TakeRecords appending_to(JsonArray& out);
