#pragma once
// Reads the members of a ZIP file (stored or deflated, as the code set
// publishers ship their releases) into memory, checking each member's CRC.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipArchive {
public:
    // Reads the central directory of `path`. Throws ZipError when the file is
    // not a readable ZIP archive.
    explicit ZipArchive(const QString& path);

    // Member names in the archive's order (folders left out).
    QStringList names() const;
    // The whole uncompressed content of one member; throws ZipError when it is
    // missing, damaged, encrypted or compressed by a method other than deflate.
    QByteArray read(const QString& name) const;

    // Whether the first bytes of a file are a ZIP signature.
    static bool looks_like_zip(const QString& path);

private:
    struct Member {
        QString name;
        quint16 method = 0;
        quint16 flags = 0;
        quint32 crc = 0;
        quint64 compressed = 0;
        quint64 size = 0;
        quint64 local_offset = 0;
    };
    QString path_;
    QByteArray data_;
    std::vector<Member> members_;
};
