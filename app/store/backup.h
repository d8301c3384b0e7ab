#pragma once
// Whole-store files: the backup and the export of all patients and claims, and
// the import that merges such a file into the store. Every file is written
// atomically; an import is checked whole before anything changes.
#include "platform/atomic_file.h"
#include "platform/stored_file_notices.h"
#include "util/json.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

class Database;

// "BACKUP FILES - 2026-12-20.json" for the given local date.
QString default_backup_file_name(const QDate& date);
// The user's Documents folder, or the home folder when there is none.
QString default_backup_folder();

// Told how far a long backup or import is: `done` of `total` steps, about a
// hundred times over a large store, and last with done == total.
using StoreFileProgress = std::function<void(int done, int total)>;

struct StoreFileResult {
    WriteResult write;
    int template_count = 0;
    int record_count = 0;
    int posting_count = 0;      // a backup's; an export holds none
    int custom_code_count = 0;  // a backup's; an export holds none
    JsonObject counters;        // a backup's: the practice's counters (next 837P control number)
};

// Writes {backup_date, templates, records, postings, custom_codes, counters} (indent 2,
// non-ASCII escaped): the whole practice as it is stored, read under the write
// lock so no other program's change is half in it. The progress counts the
// objects written.
StoreFileResult write_backup_file(Database& db, const QString& path, const StoreFileProgress& progress = nullptr);
// Writes {templates, records} (indent 2, non-ASCII escaped).
StoreFileResult write_export_file(Database& db, const QString& path, const StoreFileProgress& progress = nullptr);

// The patients and claims of an import file, checked whole.
struct ImportContent {
    bool ok = false;
    QString error;  // why the file cannot be imported
    JsonArray templates;
    JsonArray records;
    JsonArray postings;      // a backup's payment history; empty in older backups and exports
    JsonArray custom_codes;  // a backup's custom code library; empty in older backups and exports
    JsonObject counters;     // a backup's practice counters, each a whole number; empty in older backups
    QString repairs;  // what had to be repaired to read the file (see parse_json); empty when none
};
// Reads and checks a backup or export file (a byte-order mark is accepted): an
// object with "templates" or "records" or both, each a list of objects with a
// text "id" and, where present, a text name, a form-values map for a claim's
// "data", a list for a patient's "fields" and text owner links and time stamps;
// a backup's "postings" each a posting the program would store, its
// "custom_codes" each with a text id, code and type; its "counters" an object of
// whole numbers of at least 1.
// Anything else is refused with a reason, before anything changes.
ImportContent read_import_file(const QString& path);

struct ImportResult {
    bool ok = false;
    QString error;        // why nothing was imported
    int imported_count = 0;   // patients and claims added
    int patients_added = 0;
    int claims_added = 0;
    int patients_skipped = 0;  // already in the store (same id), or twice in the file
    int claims_skipped = 0;
    int postings_added = 0;
    int postings_skipped = 0;          // a posting with that id already stored, or twice in the file
    int postings_without_claim = 0;    // not added: their claim is neither stored nor in the file
    int custom_codes_added = 0;
    int custom_codes_skipped = 0;
    bool counters_restored = false;  // the practice was empty and took the backup's counters
    QString counters_error;          // why they could not be stored; the records are imported
};
// Under the write lock, adds every patient, claim, posting and custom code whose
// id the store does not hold yet to the files as they now are, then writes them in
// the order that leaves no orphan (patients, claims, postings, custom codes). Into
// a practice without patients or claims the backup's counters are restored too
// (none lowered), so the next 837P does not reuse a control number. On a
// failed write the store is left as it was, on disk and in memory. When nothing is
// new, nothing is written. The progress counts three steps: the lists merged, the
// patients file written, the rest written.
ImportResult merge_import(Database& db, const ImportContent& content, const StoreFileProgress& progress = nullptr);

// The "Backup Complete" text: file, folder and the numbers of patients and claims.
QString backup_summary_text(const StoreFileResult& result, const QString& path);
// "Backed up 3 patients and 5 claims to PATH".
QString backup_one_line_summary(const StoreFileResult& result, const QString& path);
// "Imported 2 patients and 1 claim. Skipped 1 patient and 0 claims already in the records."
QString import_summary_text(const ImportResult& result);
// The summary, followed by what had to be repaired to read the file, if anything.
QString import_summary_text(const ImportResult& result, const ImportContent& content);
// Why an import into a store with set-aside files is refused (merging would write
// the store without what they held): each notice, then what to do. Empty when
// no file was set aside.
QString import_refusal_for_set_aside(const std::vector<StoredFileNotice>& set_aside);
