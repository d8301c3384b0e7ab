/*
 * Reads ZIP archives held wholly in memory. The constructor loads the file, finds the end record
 * by scanning backwards, and walks the central directory to collect the members. names and read
 * then work from that list and the loaded bytes without opening the file again. read locates a
 * member's data through its local header, unpacks it and compares its checksum; problems are
 * thrown as ZipError through fail.
 */
#include "reference/zip_archive.h"

#include <QFile>
#include <QFileInfo>
#include <zlib.h>

namespace {

// ZIP numbers are little-endian: the bytes 50 4B give 0x4B50. The quint8 cast stops bytes above
// 0x7F from being sign-extended. Callers must check the bounds first.
quint16 u16(const QByteArray& d, qint64 at) {
    return quint16(quint8(d[int(at)])) | quint16(quint8(d[int(at + 1)])) << 8;
}
quint32 u32(const QByteArray& d, qint64 at) { return quint32(u16(d, at)) | quint32(u16(d, at + 2)) << 16; }

[[noreturn]] void fail(const QString& path, const QString& what) {
    throw ZipError(QStringLiteral("%1 is not a readable ZIP archive: %2").arg(QFileInfo(path).fileName(), what).toStdString());
}

// Release archives are a few megabytes; anything far larger is not one.
constexpr qint64 MAX_ARCHIVE_BYTES = 512ll * 1024 * 1024;
// Keeps member sizes within the range of the int and uInt casts in read.
constexpr quint64 MAX_MEMBER_BYTES = 256ull * 1024 * 1024;

}  // namespace

// Checks for a local file header at the start, so an archive without entries, which begins with
// its end record, gives false. So does a file that cannot be opened.
bool ZipArchive::looks_like_zip(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    return file.read(4) == QByteArray("PK\x03\x04", 4);
}

ZipArchive::ZipArchive(const QString& path) : path_(path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail(path, file.errorString());
    if (file.size() > MAX_ARCHIVE_BYTES) fail(path, QStringLiteral("the file is too large"));
    data_ = file.readAll();
    const qint64 n = data_.size();
    // The end-of-central-directory record is within the last 64 KiB + 22 bytes.
    qint64 eocd = -1;
    // The record has 22 fixed bytes and a comment of up to 65535. A file shorter than 22 bytes
    // starts below zero, skips the loop and fails below.
    for (qint64 at = n - 22; at >= 0 && at >= n - 22 - 65535; --at) {
        if (u32(data_, at) == 0x06054b50u) {
            eocd = at;
            break;
        }
    }
    if (eocd < 0) fail(path, QStringLiteral("no central directory"));
    const quint16 count = u16(data_, eocd + 10);
    const quint64 dir_size = u32(data_, eocd + 12);
    // Held in 64 bits so that adding the directory size or an entry's length cannot wrap around.
    quint64 at = u32(data_, eocd + 16);
    if (at + dir_size > quint64(n)) fail(path, QStringLiteral("the central directory lies outside the file"));
    for (int i = 0; i < count; ++i) {
        // The 46 fixed bytes must be present before any field is read.
        if (at + 46 > quint64(n) || u32(data_, qint64(at)) != 0x02014b50u) fail(path, QStringLiteral("damaged central directory"));
        Member m;
        m.flags = u16(data_, qint64(at + 8));
        m.method = u16(data_, qint64(at + 10));
        m.crc = u32(data_, qint64(at + 16));
        m.compressed = u32(data_, qint64(at + 20));
        m.size = u32(data_, qint64(at + 24));
        const quint16 name_length = u16(data_, qint64(at + 28));
        const quint16 extra_length = u16(data_, qint64(at + 30));
        const quint16 comment_length = u16(data_, qint64(at + 32));
        m.local_offset = u32(data_, qint64(at + 42));
        if (at + 46 + name_length > quint64(n)) fail(path, QStringLiteral("damaged central directory"));
        m.name = QString::fromUtf8(data_.mid(int(at + 46), name_length));
        // Names ending in a slash are folders and hold no data.
        if (!m.name.endsWith(QLatin1Char('/'))) members_.push_back(m);
        // The next entry follows the three variable parts: with an 8-byte name, no extra field and
        // no comment, it starts 54 bytes on.
        at += 46ull + name_length + extra_length + comment_length;
    }
}

QStringList ZipArchive::names() const {
    QStringList list;
    for (const Member& m : members_) list << m.name;
    return list;
}

QByteArray ZipArchive::read(const QString& name) const {
    // The loop does not stop at a match, so the last of several members with the same name is
    // read.
    const Member* member = nullptr;
    for (const Member& m : members_)
        if (m.name == name) member = &m;
    if (!member) fail(path_, QStringLiteral("it holds no %1").arg(name));
    const Member& m = *member;
    if (m.flags & 1) fail(path_, QStringLiteral("%1 is encrypted").arg(name));
    if (m.size > MAX_MEMBER_BYTES || m.compressed > MAX_MEMBER_BYTES) fail(path_, QStringLiteral("%1 is too large").arg(name));
    const quint64 n = quint64(data_.size());
    if (m.local_offset + 30 > n || u32(data_, qint64(m.local_offset)) != 0x04034b50u)
        fail(path_, QStringLiteral("damaged entry %1").arg(name));
    // The name and extra lengths are taken from the local header because its extra field can
    // differ in length from the central directory's.
    const quint64 start = m.local_offset + 30 + u16(data_, qint64(m.local_offset + 26)) + u16(data_, qint64(m.local_offset + 28));
    if (start + m.compressed > n) fail(path_, QStringLiteral("%1 is cut short").arg(name));
    const char* begin = data_.constData() + start;
    QByteArray out;
    if (m.method == 0) {
        out = QByteArray(begin, int(m.compressed));
    } else if (m.method == 8) {
        out.resize(int(m.size));
        z_stream z{};
        // Negative window bits select raw deflate data, since ZIP members carry no zlib header.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail(path_, QStringLiteral("cannot start decompression"));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(begin));
        z.avail_in = uInt(m.compressed);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(m.size);
        const int rc = inflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        // Frees the decompressor before the check, because fail throws.
        inflateEnd(&z);
        if (rc != Z_STREAM_END || produced != m.size) fail(path_, QStringLiteral("%1 is damaged").arg(name));
    } else {
        fail(path_, QStringLiteral("%1 uses compression method %2").arg(name).arg(m.method));
    }
    // The checksum covers the unpacked bytes, for stored and deflated members alike.
    if (crc32(0, reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size())) != m.crc)
        fail(path_, QStringLiteral("%1 fails its checksum").arg(name));
    return out;
}
