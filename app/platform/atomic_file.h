#pragma once
// Whole-file writes that leave either the old file or the new one, never a
// torn mix, and the set-aside of stored files that cannot be read.
#include <QByteArray>
#include <QString>
#include <functional>

struct WriteResult {
    bool ok = false;
    QString error;  // why the write failed; empty when ok
    explicit operator bool() const { return ok; }
};

// Receives pieces of the new content; returns false when a piece could not be written.
using ByteSink = std::function<bool(const char* data, size_t size)>;

// Like the byte version below, with the content produced piece by piece into
// the sink (so a large file needs no whole copy in memory). `produce` returns
// false when it could not produce everything; then the old file stays.
WriteResult write_file_atomically(const QString& path, const std::function<bool(const ByteSink& sink)>& produce);

// Writes the bytes to a temporary file in the target's folder, flushes it to
// disk and renames it over the target. Creates the folder when missing.
WriteResult write_file_atomically(const QString& path, const QByteArray& bytes);

// Renames an unreadable stored file to "{name}.unreadable-YYYYMMDD-HHMMSS"
// (with a counter when that name is taken) and returns the new path; empty on failure.
QString set_aside_unreadable_file(const QString& path);
