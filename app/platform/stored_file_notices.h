#pragma once
// Stored files the program could not use as they were: set aside because they
// could not be read, or read with repairs. Each one is recorded here so that
// the windows can tell the user (the console alone is not where billers look),
// and so that answers built on such a file can say they are incomplete.
#include <QString>
#include <functional>
#include <vector>

struct StoredFileNotice {
    // Unavailable: the practice's store as a whole could not be opened (its record,
    // its database file or server); `file` names what was tried.
    enum class Kind { SetAside, Repaired, Unavailable };
    Kind kind = Kind::SetAside;
    QString file;         // the stored file's full path
    QString kept_as;      // the copy that keeps the original bytes; empty when none could be made
    QString reason;       // why it could not be used as it was
    QString consequence;  // what the program shows without it, in the user's words

    // One paragraph for a message box, naming the file, the copy and the consequence.
    QString message_text() const;
};

namespace stored_file_notices {

// Adds a notice (for the whole process; the windows show them once).
void record(const StoredFileNotice& notice);
// Every notice recorded so far, oldest first.
std::vector<StoredFileNotice> all();
// The notices recorded since the last call, for a window that shows each once.
std::vector<StoredFileNotice> take_unshown();
// The notices of the files in `folder` (its direct entries).
std::vector<StoredFileNotice> in_folder(const QString& folder);
// Forgets every notice (tests and a fresh start).
void clear();
// Called after each notice is recorded, on the thread that recorded it (a window
// that shows notices hands the call on to its own thread). Empty to stop.
void set_on_record(std::function<void()> on_record);

}  // namespace stored_file_notices

// Renames an unreadable stored file aside (see set_aside_unreadable_file),
// prints the console line about the copy and records the notice. Returns the copy's path,
// empty when the file could not be renamed (the notice says so).
QString set_aside_and_report(const QString& path, const QString& reason, const QString& consequence);
// Keeps a byte-for-byte copy of a stored file that was read with repairs, before
// a later write replaces those bytes, and records the notice. Returns the copy's path.
QString keep_original_and_report(const QString& path, const QString& repairs, const QString& consequence);
