/*
 * Moves a practice between JSON files, SQLite and PostgreSQL by copying it whole, reading the copy
 * back and comparing counts and cent totals. migrate_store locks the source, takes its lists and
 * counters once, and hands them to the copy routine of the target engine; both database engines
 * share copy_into_rows. The folder's store record is written only after the copy has passed its
 * checks, and that write is what switches the folder over. Old files are renamed after it.
 * use_store copies nothing and only points a folder at a PostgreSQL practice.
 */
#include "store/store_migration.h"

#include "billing/claim_index.h"
#include "billing/posting_rules.h"
#include "billing/stored_records.h"
#include "store/database.h"
#include "store/sqlite_store.h"
#include "store/pg_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

// The totals are whole cents, so the comparison is exact and a difference of one cent fails a
// move.
bool StoreFigures::operator==(const StoreFigures& o) const {
    return patients == o.patients && claims == o.claims && postings == o.postings && custom_codes == o.custom_codes &&
           billed_cents == o.billed_cents && posted_cents == o.posted_cents;
}

// Adds a plain "s" unless n is 1: 0 gives "0 claims", 1 gives "1 claim". Only nouns with a regular
// plural fit.
static QString count_of(qint64 n, const char* singular) {
    return QStringLiteral("%1 %2%3").arg(n).arg(QString::fromLatin1(singular)).arg(n == 1 ? QString() : QStringLiteral("s"));
}

// The six texts go into one arg call, so a percent sign inside one of them is not taken for a
// place marker.
QString StoreFigures::summary() const {
    return QStringLiteral("%1, %2 (billed %3), %4 (%5), %6")
        .arg(count_of(patients, "patient"), count_of(claims, "claim"), Money::from_cents(billed_cents).format(),
             count_of(postings, "posting"), Money::from_cents(posted_cents).format(), count_of(custom_codes, "custom code"));
}

namespace {

struct PracticeLists {
    JsonArray patients, claims, postings, custom_codes;
};

// Adds one record of the kind to the figures. A claim's data kept as text is
// converted for this sum alone, so counting a practice does not leave every
// claim converted in memory. Throws like posting_money when a stored amount is
// not a number.
void add_to_figures(StoreFigures& f, RecordKind kind, const Json& record) {
    switch (kind) {
    case RecordKind::Patient: ++f.patients; break;
    case RecordKind::Claim: {
        ++f.claims;
        const Json data = Json::parse_kept_text(ClaimView(record).data());
        // A claim whose data is not an object still counts as a claim but adds nothing to the
        // billed total. The source and the copy are counted by this same rule, so such a claim
        // does not make them differ.
        if (data.is_object()) f.billed_cents += billed_amount(data.object()).cents();
        break;
    }
    case RecordKind::Posting:
        ++f.postings;
        // Both parts go into one total: an amount of 80.00 with an adjustment of 20.00 adds 10000
        // cents. A posting that is not an object is counted without money.
        if (record.is_object())
            f.posted_cents += posting_rules::posting_money(record, QStringLiteral("amount")).cents() +
                              posting_rules::posting_money(record, QStringLiteral("contractual_adj")).cents();
        break;
    case RecordKind::CustomCode: ++f.custom_codes; break;
    }
}

// The order matters: copy_into_json pairs each kind with a file by its position here, so a change
// must be made in its array too.
const RecordKind KINDS[] = {RecordKind::Patient, RecordKind::Claim, RecordKind::Posting, RecordKind::CustomCode};

// Returns a reference into `lists`, which must outlive it. CustomCode leaves the switch and shares
// the last return, so each path gives back a list.
const JsonArray& list_of(const PracticeLists& lists, RecordKind kind) {
    switch (kind) {
    case RecordKind::Patient: return lists.patients;
    case RecordKind::Claim: return lists.claims;
    case RecordKind::Posting: return lists.postings;
    case RecordKind::CustomCode: break;
    }
    return lists.custom_codes;
}

// Lets the exception for an amount that is not a number pass to the caller. migrate_store catches
// it and turns it into a refusal.
StoreFigures figures_of(const PracticeLists& lists) {
    StoreFigures f;
    for (RecordKind kind : KINDS)
        for (const Json& record : list_of(lists, kind)) add_to_figures(f, kind, record);
    return f;
}

// Both callers hold a WriteScope around this call, so that the four lists belong to the same
// moment. The refresh has to come first, because the lists are then taken from what `db` holds in
// memory.
PracticeLists lists_of(Database& db) {
    PracticeLists lists;
    db.refresh_changed_lists();
    lists.patients = db.templates;
    lists.claims = db.records;
    for (Json& posting : db.get_all_postings()) lists.postings.push_back(std::move(posting));
    lists.custom_codes = db.custom_codes;
    return lists;
}

// Why the lists cannot go into an engine that keys every record by its id; empty when they can.
QString id_problem(const JsonArray& list, RecordKind kind) {
    // Holds the ids met so far in this one list, so a patient and a claim may have the same id.
    // With the ids A, B, A the third item finds A here and is reported. The position counts from 1
    // for the message, and an item that is not an object is treated as having no id.
    QSet<QString> seen;
    int position = 0;
    for (const Json& item : list) {
        ++position;
        const QString id = item.is_object() ? item[QStringLiteral("id")].to_string() : QString();
        if (id.isEmpty()) return QStringLiteral("%1 %2 has no id").arg(record_kind_name(kind)).arg(position);
        if (seen.contains(id)) return QStringLiteral("two %1s share the id %2").arg(record_kind_name(kind), id);
        seen.insert(id);
    }
    return QString();
}

// Local time to the second, so two renames within one second can get the same stamp; rename_aside
// settles that with its counter.
QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

// Renames `path` to "{path}.{label}-STAMP" (a counter added when taken); the new path, empty on failure.
QString rename_aside(const QString& path, const QString& label) {
    // patients.json with the label moved-to-sqlite becomes patients.json.moved-to-sqlite-STAMP. If
    // that name exists, -1 is added to it, then -2, until a free one is found.
    const QString base = path + QLatin1Char('.') + label + QLatin1Char('-') + stamp();
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n) target = base + QStringLiteral("-%1").arg(n);
    return QFile::rename(path, target) ? target : QString();
}

// The write-ahead log, its index and the rollback journal go with the database, because SQLite
// finds them by name and could take a leftover one for part of a new database at the same path.
// The results are ignored, since some of these files are normally absent.
void remove_database_files(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
}

// The result keeps ok false and its figures and kept_aside empty, even when the caller had already
// counted the practice.
MigrationResult failed(const QString& why) {
    MigrationResult r;
    r.error = why;
    return r;
}


// Copies the lists into an empty row store, reads them back and checks the figures.
// Whether `stored` holds every counter of `wanted` at its value or higher.
bool numbers_kept(const JsonObject& stored, const JsonObject& wanted) {
    // A counter missing from `stored` counts as 0. A wanted 12 is kept by a stored 15 but not by
    // 11, and counters found only in `stored` do not matter.
    for (const auto& member : wanted)
        if (stored.value(member.first).to_int(0) < member.second.to_int()) return false;
    return true;
}

// The change storing `record`. A claim's data kept as text is converted once
// here for the piece alone (its row text and its columns are made from it), so
// it is neither converted twice nor left converted in the practice held.
RecordChange put_of(RecordKind kind, const Json& record) {
    RecordChange put = Database::put(kind, record);
    if (kind == RecordKind::Claim && record.is_object() && record[record_keys::DATA].is_unread_text())
        put.record.set(record_keys::DATA, Json::parse_kept_text(record[record_keys::DATA]));
    return put;
}

// Returns an empty text on success, otherwise the reason. It stops at the first failure and leaves
// the rows already written, so the caller has to remove them.
QString copy_into_rows(RowStore& target, const PracticeLists& lists, const JsonObject& counters, const StoreFigures& expected,
                       const StoreFileProgress& progress) {
    QString error;
    // The expected figures were counted from these same lists, one for each record, so `done`
    // reaches `total` with the last piece.
    const qint64 total = expected.patients + expected.claims + expected.postings + expected.custom_codes;
    qint64 done = 0;
    if (progress) progress(0, int(total));
    // In pieces for the progress; the rows are not the practice's until the record says so.
    const size_t PIECE = 2000;
    for (RecordKind kind : KINDS) {
        const JsonArray& list = list_of(lists, kind);
        // A list of 4500 records goes in as 2000, 2000 and 500, each piece in one apply call. An
        // empty list makes no piece, and std::min keeps the last one within the list.
        for (size_t start = 0; start < list.size(); start += PIECE) {
            std::vector<RecordChange> puts;
            for (size_t i = start; i < std::min(list.size(), start + PIECE); ++i) puts.push_back(put_of(kind, list[i]));
            WriteResult written = target.apply(puts).write;
            if (!written) return written.error;
            done += qint64(puts.size());
            if (progress) progress(int(done), int(total));
        }
    }
    // A practice without counters skips the step. Otherwise they are raised and then read back,
    // and a value higher than the one asked for passes too.
    if (!counters.empty()) {
        WriteResult raised = target.raise_numbers(counters);
        if (!raised) return raised.error;
        const JsonObject stored = target.numbers(&error);
        // Asked before the values are compared, so a failed read is reported as such and not as
        // missing counters.
        if (!error.isEmpty()) return error;
        if (!numbers_kept(stored, counters)) return QStringLiteral("the copy does not hold the practice's counters");
    }
    // Read back from the new engine a batch at a time, each record counted as it comes.
    StoreFigures stored;
    // add_to_figures throws on an amount that is not a number. Thrown inside the batch callback,
    // it comes out through read_each and is turned into an error text here, so the caller can
    // still clean up.
    try {
        for (RecordKind kind : KINDS) {
            const bool read = target.read_each(
                kind,
                [&stored, kind](JsonArray&& records) {
                    for (const Json& record : records) add_to_figures(stored, kind, record);
                },
                &error);
            if (!read) return error;
        }
    } catch (const std::exception& e) {
        return QStringLiteral("the copy cannot be read back: %1").arg(QString::fromUtf8(e.what()));
    }
    // The message names what was found first and what was expected second.
    if (!(stored == expected))
        return QStringLiteral("the copy does not hold what the practice holds (%1 instead of %2)")
            .arg(stored.summary(), expected.summary());
    return QString();
}

QString copy_into_sqlite(const QString& path, const PracticeLists& lists, const JsonObject& counters, const StoreFigures& expected,
                         const StoreFileProgress& progress) {
    QString error;
    // The database is closed when this function returns. migrate_store needs that, because it
    // renames the finished file right afterwards.
    std::unique_ptr<SqliteStore> target = SqliteStore::open(path, true, &error);
    if (!target) return error;
    return copy_into_rows(*target, lists, counters, expected, progress);
}

// Into an empty PostgreSQL database; what was copied is removed again on failure.
QString copy_into_postgresql(const StoreRecord& to, const PracticeLists& lists, const JsonObject& counters,
                             const StoreFigures& expected, const StoreFileProgress& progress) {
    QString error;
    std::unique_ptr<PgStore> target = PgStore::open(to, true, &error);
    if (!target) return error;
    if (!target->empty())
        return QStringLiteral("the database %1 holds a practice already; to use it from this folder, run use-store").arg(to.database);
    QString copied = copy_into_rows(*target, lists, counters, expected, progress);
    if (!copied.isEmpty())
        target->replace_all({RecordKind::Patient, RecordKind::Claim, RecordKind::Posting, RecordKind::CustomCode}, {});
    return copied;
}

// Writes the lists as the four JSON files, reads them back and checks the figures.
QString copy_into_json(Database& paths, const PracticeLists& lists, const JsonObject& counters, const StoreFigures& expected,
                       const StoreFileProgress& progress) {
    // In the order of KINDS: templates_file takes the patients and records_file the claims.
    const QString files[] = {paths.templates_file, paths.records_file, paths.postings_file, paths.custom_codes_file};
    // Eight steps: four files written, reported as 1 to 4, then four read back, reported as 5 to
    // 8.
    if (progress) progress(0, 8);
    int step = 0;
    for (RecordKind kind : KINDS) {
        const QString& path = files[step];
        WriteResult written = write_file_atomically(path, [&](const ByteSink& sink) {
            return write_json_to(Json(list_of(lists, kind)), JsonAscii::Keep, true, sink);
        });
        if (!written) return QStringLiteral("could not write %1: %2").arg(path, written.error);
        if (progress) progress(step + 1, 8);
        ++step;
    }
    // The counters beside them, none lowered where a counters file was left in the folder.
    if (!counters.empty()) {
        const QString path = QDir(paths.data_dir).filePath(QStringLiteral("counters.json"));
        JsonParseResult present = read_json_file(path);
        // A counters file that is missing, unreadable or not an object counts as empty, and the
        // practice's own counters then fill it.
        JsonObject merged = present.ok && present.value.is_object() ? present.value.object() : JsonObject();
        // Only a higher value replaces the one in the file: with 40 in the file, 35 from the
        // practice leaves 40 and 52 makes it 52. Counters that only the file has stay in it.
        for (const auto& member : counters)
            if (merged.value(member.first).to_int(0) < member.second.to_int()) merged.set(member.first, member.second);
        WriteResult written = write_file_atomically(path, write_json(Json(merged)));
        if (!written) return QStringLiteral("could not write %1: %2").arg(path, written.error);
        JsonParseResult back = read_json_file(path);
        if (!back.ok || !back.value.is_object() || !numbers_kept(back.value.object(), counters))
            return QStringLiteral("%1 does not read back").arg(path);
    }
    // Read back only once all are written, each from its own file as the store
    // reads it (large objects kept packed), one file held at a time.
    StoreFigures stored;
    // The second pass starts again at the first file, so `step` and KINDS stay paired.
    step = 0;
    for (RecordKind kind : KINDS) {
        const QString& path = files[step];
        // A claim's data may stay text after this read; add_to_figures converts it for the sum
        // alone, one claim at a time.
        JsonParseResult parsed = read_json_file(path, JsonRead::KeepLargeObjectsAsText);
        if (!parsed.ok || !parsed.value.is_array()) return QStringLiteral("%1 does not read back: %2").arg(path, parsed.error);
        try {
            for (const Json& record : parsed.value.array()) add_to_figures(stored, kind, record);
        } catch (const std::exception& e) {
            return QStringLiteral("%1 does not read back: %2").arg(path, QString::fromUtf8(e.what()));
        }
        ++step;
        // `step` has been raised already, so the first file read back reports 5 and the last one
        // 8.
        if (progress) progress(4 + step, 8);
    }
    if (!(stored == expected))
        return QStringLiteral("the files do not hold what the practice holds (%1 instead of %2)")
            .arg(stored.summary(), expected.summary());
    return QString();
}

}  // namespace

// Throws when a stored amount is not a number; unlike migrate_store, it does not catch that for
// the caller.
StoreFigures store_figures(Database& db) {
    Database::WriteScope scope(db);  // one consistent picture
    return figures_of(lists_of(db));
}

QString store_description(Database& db) {
    // A store that could not be opened gives only the reason, as its counts would mean nothing.
    if (!db.store_problem().isEmpty()) return QStringLiteral("The practice in %1 cannot be opened: %2").arg(db.data_dir, db.store_problem());
    // Without a row store the practice is in the folder's files, so the folder itself is named as
    // the place.
    QString place = db.rows() ? QDir::toNativeSeparators(db.rows()->place()) : QDir::toNativeSeparators(db.data_dir);
    return QStringLiteral("Engine: %1\nPlace: %2\nPatients: %3\nClaims: %4\nPostings: %5\nCustom codes: %6")
        .arg(engine_display_name(db.engine()), place)
        .arg(db.stored_count(RecordKind::Patient))
        .arg(db.stored_count(RecordKind::Claim))
        .arg(db.stored_count(RecordKind::Posting))
        .arg(db.stored_count(RecordKind::CustomCode));
}

// For the engines that need no address. Only the engine is set here and the connection members
// keep their defaults, so a move to a particular PostgreSQL server goes through the other
// overload.
MigrationResult migrate_store(const QString& data_dir, StoreRecord::Engine to, const StoreFileProgress& progress) {
    StoreRecord record;
    record.engine = to;
    return migrate_store(data_dir, record, progress);
}

// Until the store record is written, each failure returns through failed() with the folder still
// naming the old engine. Once it is written the move counts as done: a file that cannot be renamed
// aside is then listed under its old name instead of failing the move.
MigrationResult migrate_store(const QString& data_dir, const StoreRecord& to, const StoreFileProgress& progress) {
    StoreRecord from;
    QString problem;
    if (!read_store_record(data_dir, &from, &problem)) return failed(problem);
    // Two PostgreSQL records may name different databases, so that pair passes here and is
    // compared by address next.
    if (from.engine == to.engine && to.engine != StoreRecord::Engine::PostgreSql)
        return failed(QStringLiteral("the practice is kept in %1 already").arg(engine_display_name(to.engine)));
    if (from.engine == to.engine && from.address() == to.address())
        return failed(QStringLiteral("the practice is kept in that database already"));
    const QString database_path = QDir(data_dir).filePath(SqliteStore::file_name());
    // Refused before anything is copied, because the clean-up further down deletes this path when
    // the move fails and must find only a file the move itself put there.
    if (to.engine == StoreRecord::Engine::Sqlite && QFileInfo::exists(database_path))
        return failed(QStringLiteral("%1 is in the folder already (left from an earlier move?); move it elsewhere first")
                          .arg(QDir::toNativeSeparators(database_path)));

    MigrationResult result;
    {
        // Lives only in this block. The old SQLite database has to be closed before its file is
        // renamed after the block.
        Database source(data_dir);
        if (!source.store_problem().isEmpty()) return failed(source.store_problem());
        // A file that was set aside means the practice now open may lack records, and the move
        // would carry over only the rest. The message names the first such file.
        std::vector<StoredFileNotice> aside = source.set_aside_files();
        if (!aside.empty())
            return failed(QStringLiteral("%1 Repair or restore it before moving the practice.").arg(aside.front().message_text()));
        // Under the write lock from the first read to the new record, so no change
        // is made to the old engine meanwhile; writers that come after see the
        // record and stop.
        source.lock_every_write();
        // Declared after `source`, so it is released before the database it locks is destroyed.
        Database::WriteScope scope(source);
        if (!scope) return failed(scope.result().error);
        // A database's writers see the lock only once they look: a change that
        // slips in while the practice is read makes the move stop, not lose it.
        const qint64 version_before = source.rows() ? source.rows()->data_version() : 0;
        // Without a row store there is no version to compare and the answer is false, which leaves
        // JSON files to the write lock.
        auto changed_meanwhile = [&] { return source.rows() && source.rows()->data_version() != version_before; };
        // Taken after version_before, so a change made while the lists are being read shows up as
        // well. Later steps work from these copies and do not read the records from the source
        // again.
        PracticeLists lists = lists_of(source);
        QString counters_error;
        const JsonObject counters = source.practice_numbers(&counters_error);
        // An empty set of counters is allowed and skips the counter step, so a failed read must
        // stop the move here or the counters would be lost unnoticed.
        if (!counters_error.isEmpty())
            return failed(QStringLiteral("the practice's counters cannot be read: %1").arg(counters_error));
        // Done for each target, JSON files included, and before anything is written.
        for (RecordKind kind : KINDS) {
            QString ids = id_problem(list_of(lists, kind), kind);
            if (!ids.isEmpty()) return failed(ids + QStringLiteral("; records without their own id cannot be moved"));
        }
        try {
            // These figures are the measure for the copy. An amount that is not a number stops the
            // move here, before the target is touched.
            result.figures = figures_of(lists);
        } catch (const std::exception& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        const QStringList json_files{source.templates_file, source.records_file, source.postings_file, source.custom_codes_file};
        if (to.engine == StoreRecord::Engine::JsonFiles) {
            // None of the four files may exist yet. A failed move removes all four below, and that
            // must not reach files it did not write.
            for (const QString& file : json_files)
                if (QFileInfo::exists(file))
                    return failed(QStringLiteral("%1 is in the folder already; move it elsewhere first").arg(QDir::toNativeSeparators(file)));
            QString copied = copy_into_json(source, lists, counters, result.figures, progress);
            // Asked after the copy and before the record is written, so that a change made at any
            // moment of the copying is noticed.
            if (copied.isEmpty() && changed_meanwhile())
                copied = QStringLiteral("the practice was changed while it was copied; nothing was moved, try again");
            if (copied.isEmpty()) {
                WriteResult written = write_store_record(data_dir, to);
                // A failed record write joins the copy's own errors, so one clean-up serves both.
                if (!written) copied = QStringLiteral("the store record could not be written: %1").arg(written.error);
            }
            if (!copied.isEmpty()) {
                for (const QString& file : json_files) QFile::remove(file);
                return failed(copied);
            }
        } else {
            // Built under a name of its own, so an interrupted copy is not left under the name
            // SQLite practices are opened by.
            const QString building = database_path + QStringLiteral(".moving");
            QString copied;
            if (to.engine == StoreRecord::Engine::Sqlite) {
                // Clears what an interrupted move may have left, since the copy has to start from
                // an empty database.
                remove_database_files(building);
                copied = copy_into_sqlite(building, lists, counters, result.figures, progress);
                // QFile::rename does not overwrite, so a database that has appeared under the
                // final name meanwhile makes this fail.
                if (copied.isEmpty() && !QFile::rename(building, database_path))
                    copied = QStringLiteral("the new database could not be put in place");
                if (!copied.isEmpty()) remove_database_files(building);
            } else {
                copied = copy_into_postgresql(to, lists, counters, result.figures, progress);
            }
            if (copied.isEmpty() && changed_meanwhile())
                copied = QStringLiteral("the practice was changed while it was copied; nothing was moved, try again");
            if (!copied.isEmpty()) {
                if (to.engine == StoreRecord::Engine::Sqlite) remove_database_files(database_path);
                else if (std::unique_ptr<PgStore> target = PgStore::open(to, false, &problem))
                    target->replace_all({RecordKind::Patient, RecordKind::Claim, RecordKind::Posting, RecordKind::CustomCode}, {});
                return failed(copied);
            }
            // The switch itself: before this write the folder names the old engine, after it the
            // new one. The old files are touched only once it has succeeded, so a failure up to
            // here leaves them in place.
            WriteResult written = write_store_record(data_dir, to);
            // Without the record the copy is of no use and would block the next try, which refuses
            // an existing SQLite file and a PostgreSQL database that is not empty. So the copy is
            // taken away again.
            if (!written) {
                if (to.engine == StoreRecord::Engine::Sqlite) remove_database_files(database_path);
                else {
                    // The failed record write is the error worth telling, so a failure to reach
                    // the database for the clean-up is dropped.
                    QString ignored;
                    if (std::unique_ptr<PgStore> target = PgStore::open(to, false, &ignored))
                        target->replace_all({RecordKind::Patient, RecordKind::Claim, RecordKind::Posting, RecordKind::CustomCode}, {});
                }
                return failed(QStringLiteral("the store record could not be written: %1").arg(written.error));
            }
            // The counters went with the practice; their file goes aside with the lists.
            for (const QString& file : json_files + QStringList{QDir(data_dir).filePath(QStringLiteral("counters.json"))}) {
                // Normal when the practice comes from another database, or when the folder has no
                // counters file.
                if (!QFileInfo::exists(file)) continue;
                QString kept = rename_aside(file, to.engine == StoreRecord::Engine::Sqlite ? QStringLiteral("moved-to-sqlite")
                                                                                           : QStringLiteral("moved-to-postgresql"));
                // When the rename failed the file is still there under its old name, and that name
                // is listed.
                result.kept_aside << (kept.isEmpty() ? file : kept);
            }
        }
    }
    if (from.engine == StoreRecord::Engine::Sqlite) {
        // The database is closed now (its log folded back in): renamed aside.
        // Its log and index files, when another program still holds them, go with it.
        QString kept = rename_aside(database_path, QStringLiteral("moved-to-") +
                                                       (to.engine == StoreRecord::Engine::JsonFiles ? QStringLiteral("json")
                                                                                                     : QStringLiteral("postgresql")));
        result.kept_aside << (kept.isEmpty() ? database_path : kept);
        // SQLite looks for its log under the database's full name plus the suffix, so these files
        // take the same new base name to stay with it. If the database itself could not be
        // renamed, they stay where they are.
        if (!kept.isEmpty())
            for (const char* suffix : {"-wal", "-shm"})
                if (QFileInfo::exists(database_path + QLatin1String(suffix)))
                    QFile::rename(database_path + QLatin1String(suffix), kept + QLatin1String(suffix));
    }
    if (from.engine == StoreRecord::Engine::PostgreSql)
        result.kept_aside << QStringLiteral("the PostgreSQL database %1 (left as it was)").arg(from.database);
    result.ok = true;
    return result;
}

// Checks the folder first and the server second, and writes the record last, so a refusal leaves
// the folder as it was.
WriteResult use_store(const QString& data_dir, const StoreRecord& shared) {
    if (shared.engine != StoreRecord::Engine::PostgreSql)
        return WriteResult{false, QStringLiteral("only a PostgreSQL practice can be shared by several data folders")};
    StoreRecord present;
    QString problem;
    if (!read_store_record(data_dir, &present, &problem)) return WriteResult{false, problem};
    // A folder that already points there succeeds at once, without connecting to the database.
    if (present.engine == StoreRecord::Engine::PostgreSql && present.address() == shared.address())
        return WriteResult{true, QString()};
    // Stops a folder on SQLite and also one on PostgreSQL under another address, since changing
    // the record would leave that practice behind.
    if (present.engine != StoreRecord::Engine::JsonFiles)
        return WriteResult{false, QStringLiteral("the folder keeps its practice in %1; move it first (migrate)")
                                      .arg(engine_display_name(present.engine))};
    // A file that is missing or holds an empty list does not stand in the way; one record in one
    // of the three is enough to refuse.
    for (const char* name : {"patients.json", "claims.json", "postings.json"}) {
        JsonParseResult parsed = read_json_file(QDir(data_dir).filePath(QLatin1String(name)));
        if (parsed.ok && parsed.value.is_array() && !parsed.value.array().empty())
            return WriteResult{false, QStringLiteral("the folder holds a practice of its own (%1); move it with migrate, "
                                                     "or use another folder").arg(QLatin1String(name))};
    }
    // Opened only to learn whether the database can be used, before the folder's record is
    // changed; nothing is read from it or written to it here.
    std::unique_ptr<PgStore> target = PgStore::open(shared, false, &problem);
    if (!target) return WriteResult{false, problem};
    return write_store_record(data_dir, shared);
}

QString migration_summary(const MigrationResult& result, StoreRecord::Engine to) {
    QString text = QStringLiteral("Moved %1 to %2; the counts and totals were checked after copying.")
                       .arg(result.figures.summary(), engine_display_name(to));
    // Moves from SQLite or PostgreSQL always have an entry here, because migrate_store lists the
    // old database even when it was not renamed.
    if (!result.kept_aside.isEmpty())
        text += QStringLiteral(" The old files were kept as: %1.").arg(result.kept_aside.join(QStringLiteral(", ")));
    return text;
}

QString sqlite_suggestion_text(qint64 claims) {
    return QStringLiteral("This practice holds %1 claims in JSON files, and every save writes the whole claims file "
                          "again. Kept in SQLite, a save writes only the claim saved, and large practices open and "
                          "save much faster. Form Setup's Store page moves the practice (counts and totals are "
                          "checked, and the JSON files are kept).").arg(claims);
}
