#pragma once
// Shared helpers for the test programs (header-only).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace test_support {

// Points HOME and TMPDIR at fresh folders so nothing touches the real home folder.
struct IsolatedHome {
    QTemporaryDir home;
    QTemporaryDir temp;
    QByteArray old_home = qgetenv("HOME");
    QByteArray old_tmp = qgetenv("TMPDIR");
    IsolatedHome() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("TMPDIR", temp.path().toUtf8());
    }
    ~IsolatedHome() {
        qputenv("HOME", old_home);
        qputenv("TMPDIR", old_tmp);
    }
};

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace test_support
