#pragma once
// Whole-store files: the backup and the export of all patients and claims, and
// the import that merges such a file into the store. Every file is written
// atomically; an import is checked whole before anything changes.
#include "platform/atomic_file.h"
#include "util/json.h"

#include <QDate>
#include <QString>

class Database;

// "BACKUP FILES - 2026-12-20.json" for the given local date.
QString default_backup_file_name(const QDate& date);
// The user's Documents folder, or the home folder when there is none.
QString default_backup_folder();

struct StoreFileResult {
    WriteResult write;
    int template_count = 0;
    int record_count = 0;
};

// Writes {backup_date, templates, records} (indent 2, non-ASCII escaped).
StoreFileResult write_backup_file(Database& db, const QString& path);
// Writes {templates, records} (indent 2, non-ASCII escaped).
StoreFileResult write_export_file(Database& db, const QString& path);

// The patients and claims of an import file, checked whole.
struct ImportContent {
    bool ok = false;
    QString error;  // why the file cannot be imported
    JsonArray templates;
    JsonArray records;
};
// Reads and checks a backup or export file: an object whose "templates" and
// "records", when present, are lists of objects each with a text "id".
ImportContent read_import_file(const QString& path);

struct ImportResult {
    bool ok = false;
    QString error;        // why nothing was imported
    int imported_count = 0;
};
// Adds every patient and claim whose id the store does not hold yet, then writes
// both store files. On a failed write the store is left as it was, on disk and in memory.
ImportResult merge_import(Database& db, const ImportContent& content);
