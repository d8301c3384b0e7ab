/*
 * Turns the fixed-width text of the official releases into rows, writes rows as tab-separated text
 * behind a header line with a checksum, and reads such files back. The parse functions check each
 * line by column position and yield rows that the write functions accept; storing the resulting
 * bytes is left to the caller. The way back runs through read_file, parse_header and the checksum
 * before a single row is split. Malformed input leaves through fail() as a CodeSetFileError, while
 * read_header and write_compressed report failure in their return value.
 */
#include "reference/code_set_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <zlib.h>

namespace code_set_files {

namespace {

// Being noreturn, it lets callers test a condition and go on without a return of their own. The
// message travels as UTF-8, so whoever shows what() has to decode it as UTF-8.
[[noreturn]] void fail(const QString& message) { throw CodeSetFileError(message.toStdString()); }

// The lines of a text without their line ends (CR LF or LF); a last empty line is dropped.
std::vector<QByteArray> lines_of(const QByteArray& text) {
    std::vector<QByteArray> lines;
    int start = 0;
    while (start < text.size()) {
        int end = text.indexOf('\n', start);
        if (end < 0) end = text.size();
        int stop = end;
        // The test against start matters for an empty line: without it, text[stop - 1] would look
        // at the line before, or at index -1 at the start of the text.
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.mid(start, stop - start));
        // When no line end was found, end is the size of the text, so start passes it and the loop
        // stops.
        start = end + 1;
    }
    return lines;
}

// Trims because short codes are padded to the width of their column: "E11    " becomes "E11".
QString latin(const QByteArray& bytes) { return QString::fromLatin1(bytes).trimmed(); }

// 32-bit FNV-1a; the multiplication wraps modulo 2^32, as unsigned arithmetic does. The cast to
// quint8 is needed because char may be signed: a byte above 127 would otherwise extend its sign
// into the upper bits and give another checksum on another platform.
quint32 fnv1a(const QByteArray& bytes) {
    quint32 hash = 2166136261u;
    for (char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// Eight lower-case hex digits with leading zeros, so 0xabc is "00000abc". checked_body compares
// this as text, so padding and letter case are part of the file format.
QString check_of(const QByteArray& body) { return QString::number(fnv1a(body), 16).rightJustified(8, QLatin1Char('0')); }

// The checksum is taken over the UTF-8 bytes of the body, not over the header line. The release
// must hold no '|' or line end, since parse_header splits there.
QByteArray with_header(const QString& release, const QDate& effective, const QByteArray& body) {
    return QStringLiteral("# release=%1|effective=%2|check=%3\n")
               .arg(release, effective.toString(Qt::ISODate), check_of(body))
               .toUtf8() +
           body;
}

// Keeps one value in one cell: a tab would add a column and a line feed would break the row in
// two, and the readers refuse a row that does not have exactly 7 cells.
QString cell(const QString& text) {
    QString clean = text;
    clean.replace(QLatin1Char('\t'), QLatin1Char(' '));
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    clean.remove(QLatin1Char('\r'));
    return clean;
}

// Year 0 stands for "none" and becomes an empty cell; toInt() on that empty cell gives 0 again
// when the file is read.
QString year_text(int year) { return year ? QString::number(year) : QString(); }
QString date_text(const QDate& date) { return date.isValid() ? date.toString(Qt::ISODate) : QString(); }

// Tells a blank date from a wrong one: eight spaces give a null date with ok true, "20261301"
// gives an invalid date with ok false. Whether a blank is acceptable is left to the caller.
QDate compact_date(const QByteArray& digits, bool* ok) {
    *ok = true;
    if (digits.trimmed().isEmpty()) return QDate();
    QDate date = QDate::fromString(QString::fromLatin1(digits), QStringLiteral("yyyyMMdd"));
    if (!date.isValid()) *ok = false;
    return date;
}

// The body of a program's file after a checked header; throws when damaged.
std::vector<QByteArray> checked_body(const QString& path, const QString& expected_columns) {
    QByteArray text = read_file(path);
    int first_end = text.indexOf('\n');
    if (first_end < 0) fail(QStringLiteral("%1 is empty or cut short").arg(path));
    FileHeader header = parse_header(text.left(first_end));
    // Exactly the bytes that with_header hashed. The checksum has to be taken here, before
    // lines_of drops the line ends.
    QByteArray body = text.mid(first_end + 1);
    if (!header.valid()) fail(QStringLiteral("%1 does not begin with a release line").arg(path));
    if (check_of(body) != header.check) fail(QStringLiteral("%1 is damaged: its checksum does not match").arg(path));
    std::vector<QByteArray> lines = lines_of(body);
    if (lines.empty() || QString::fromUtf8(lines.front()) != expected_columns)
        fail(QStringLiteral("%1 does not have the columns %2").arg(path, expected_columns));
    // Takes out the row of column names, so callers get data rows only.
    lines.erase(lines.begin());
    return lines;
}

// The column names are compared word for word on reading, and their order must match both the
// cells joined by the writer and the indexes used by the reader. After a change here, files
// written before are refused.
const QString ICD_COLUMNS = QStringLiteral("code\tstatus\tsince\tbillable_from\tbillable_until\tshort_description\tlong_description");
const QString HCPCS_COLUMNS = QStringLiteral(
    "code\tshort_description\tlong_description\tadd_date\taction_effective_date\ttermination_date\taction_code");

}  // namespace

QString dotted_icd(const QString& bare) {
    // By hand: every diagnosis of every claim the scrub reads passes here.
    QString code;
    code.reserve(bare.size() + 1);
    // Points already present are dropped first, so a code that has its point comes out unchanged:
    // "E11.65" becomes "E1165" and then "E11.65" again.
    for (QChar ch : bare)
        if (ch != QLatin1Char('.') && !ch.isSpace()) code += ch.toUpper();
    if (code.size() > 3) code.insert(3, QLatin1Char('.'));
    return code;
}

std::vector<IcdRow> parse_icd_order_file(const QByteArray& text, const QString& shown_name,
                                         const std::function<void(int)>& progress) {
    static const QRegularExpression code_shape(QStringLiteral("^[A-Z][0-9A-Z]{2,6}$"));
    std::vector<IcdRow> rows;
    const std::vector<QByteArray> lines = lines_of(text);
    rows.reserve(lines.size());
    int number = 0;
    for (const QByteArray& line : lines) {
        ++number;
        // Reports every 5000 lines, so a shorter text reports nothing from here. The product is
        // formed in 64 bits so that it cannot overflow an int.
        if (progress && number % 5000 == 0) progress(int(qint64(number) * 100 / qint64(lines.size())));
        if (line.trimmed().isEmpty()) continue;
        bool order_ok = false;
        line.left(5).toInt(&order_ok);
        const QString code = latin(line.mid(6, 7));
        // Read before the length is checked, hence the guard; '?' is neither '0' nor '1', so a
        // short line fails the test below.
        const char flag = line.size() > 14 ? line[14] : '?';
        // The length test must stay first: it keeps line[5], line[13] and line[15] within the
        // line. Indexes are one less than the column numbers, so line[13] is column 14.
        if (line.size() < 78 || !order_ok || line[5] != ' ' || line[13] != ' ' || (flag != '0' && flag != '1') ||
            line[15] != ' ' || !code_shape.match(code).hasMatch())
            fail(QStringLiteral("%1 line %2 is not an ICD-10-CM order file line (order number in columns 1-5, code in "
                                "7-13, billable flag in 15, short title in 17-76, long title from 78)")
                     .arg(shown_name)
                     .arg(number));
        // The year fields stay 0, as this text says nothing of earlier releases; write_icd_file
        // turns them into empty cells.
        IcdRow row;
        row.code = dotted_icd(code);
        row.status = flag == '1' ? QStringLiteral("billable") : QStringLiteral("header");
        row.short_title = QString::fromLatin1(line.mid(16, 60)).trimmed();
        row.long_title = QString::fromLatin1(line.mid(77)).trimmed();
        rows.push_back(row);
    }
    if (rows.empty()) fail(QStringLiteral("%1 holds no codes").arg(shown_name));
    return rows;
}

QStringList icd_addenda_billable_additions(const QByteArray& text) {
    // Takes only lines with flag 1, so "Add:  1 E1165 ..." gives "E11.65" while a line with flag 0
    // is passed over. Lines that do not match are skipped, not refused.
    static const QRegularExpression add(QStringLiteral("^Add:\\s+1\\s+([A-Z][0-9A-Z]+)\\s"));
    QStringList codes;
    for (const QByteArray& line : lines_of(text)) {
        QRegularExpressionMatch match = add.match(QString::fromLatin1(line));
        if (match.hasMatch()) codes << dotted_icd(match.captured(1));
    }
    return codes;
}

std::vector<HcpcsRow> parse_hcpcs_file(const QByteArray& text, const QString& shown_name,
                                       const std::function<void(int)>& progress) {
    static const QRegularExpression procedure_shape(QStringLiteral("^[A-Z][0-9A-Z]{4}$"));
    static const QRegularExpression modifier_shape(QStringLiteral("^[0-9A-Z]{2}$"));
    std::vector<HcpcsRow> rows;
    const std::vector<QByteArray> lines = lines_of(text);
    // Always throws, so the code after a call to it can rely on the condition just tested.
    auto bad = [&](int number, const QString& why) {
        fail(QStringLiteral("%1 line %2 is not an HCPCS Level II record: %3").arg(shown_name).arg(number).arg(why));
    };
    int number = 0;
    for (const QByteArray& line : lines) {
        ++number;
        if (progress && number % 2000 == 0) progress(int(qint64(number) * 100 / qint64(lines.size())));
        if (line.trimmed().isEmpty()) continue;
        if (line.size() < 11) bad(number, QStringLiteral("shorter than a record id"));
        const char record = line[10];
        const bool modifier = record == '7' || record == '8';
        // A modifier stands in columns 4-5 behind three blanks. The test below insists on those
        // blanks, so that the end of a longer code is not taken for a modifier.
        const QString code = modifier ? latin(line.mid(3, 2)) : latin(line.left(5));
        if (modifier ? (!line.left(3).trimmed().isEmpty() || !modifier_shape.match(code).hasMatch())
                     : !procedure_shape.match(code).hasMatch())
            bad(number, QStringLiteral("no code in columns 1-5"));
        const QString long_part = QString::fromLatin1(line.mid(11, 80)).trimmed();
        if (record == '4' || record == '8') {
            // A continuation must come directly after the records of its own code, because the
            // text is added to the last row only.
            if (rows.empty() || rows.back().code != code) bad(number, QStringLiteral("a continuation without its code"));
            if (!long_part.isEmpty()) rows.back().long_description += QLatin1Char(' ') + long_part;
            // Skips the length and date checks below, which apply only to the first record of a
            // code.
            continue;
        }
        if (record != '3' && record != '7') bad(number, QStringLiteral("record id \"%1\" in column 11").arg(QLatin1Char(record)));
        // Makes sure that index 292, the action code in column 293, exists.
        if (line.size() < 293) bad(number, QStringLiteral("shorter than 293 characters"));
        HcpcsRow row;
        row.code = code;
        row.long_description = long_part;
        row.short_description = QString::fromLatin1(line.mid(91, 28)).trimmed();
        bool add_ok, action_ok, term_ok;
        row.add_date = compact_date(line.mid(268, 8), &add_ok);
        row.action_effective_date = compact_date(line.mid(276, 8), &action_ok);
        row.termination_date = compact_date(line.mid(284, 8), &term_ok);
        row.action_code = QString::fromLatin1(line.mid(292, 1)).trimmed();
        if (!add_ok || !action_ok || !term_ok) bad(number, QStringLiteral("dates in columns 269-292 are not YYYYMMDD"));
        // The add date is required; the action effective and termination dates may be blank and
        // then stay null.
        if (!row.add_date.isValid()) bad(number, QStringLiteral("no add date in columns 269-276"));
        rows.push_back(row);
    }
    if (rows.empty()) fail(QStringLiteral("%1 holds no HCPCS codes").arg(shown_name));
    return rows;
}

// Code and status are written without cell(), so they must hold no tab or line end. The effective
// date follows from the year: 2026 gives 2025-10-01.
QByteArray write_icd_file(int fiscal_year, const std::vector<IcdRow>& rows) {
    QString body = ICD_COLUMNS + QLatin1Char('\n');
    for (const IcdRow& row : rows)
        body += QStringList{row.code, row.status, year_text(row.since), year_text(row.billable_from),
                            year_text(row.billable_until), cell(row.short_title), cell(row.long_title)}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    return with_header(QStringLiteral("ICD-10-CM FY%1").arg(fiscal_year), fiscal_year_start(fiscal_year), body.toUtf8());
}

QByteArray write_hcpcs_file(const QString& name, const QDate& effective, const std::vector<HcpcsRow>& rows) {
    QString body = HCPCS_COLUMNS + QLatin1Char('\n');
    for (const HcpcsRow& row : rows)
        body += QStringList{row.code, cell(row.short_description), cell(row.long_description), date_text(row.add_date),
                            date_text(row.action_effective_date), date_text(row.termination_date), row.action_code}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    return with_header(QStringLiteral("HCPCS ") + name, effective, body.toUtf8());
}

// Unknown keys are ignored and missing ones leave their field empty, so a bad line shows through
// valid() and not through an exception. Only the first '=' divides a part, so a value may contain
// more of them.
FileHeader parse_header(const QByteArray& first_line) {
    FileHeader header;
    QString line = QString::fromUtf8(first_line).trimmed();
    if (!line.startsWith(QLatin1String("# "))) return header;
    for (const QString& part : line.mid(2).split(QLatin1Char('|'))) {
        const int eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = part.left(eq), value = part.mid(eq + 1);
        if (key == QLatin1String("release")) header.release = value;
        if (key == QLatin1String("effective")) header.effective = QDate::fromString(value, Qt::ISODate);
        if (key == QLatin1String("check")) header.check = value;
    }
    return header;
}

// Reads just the first line, without checking the checksum, which keeps it cheap for listing
// files. A file that cannot be opened gives a header that is not valid().
FileHeader read_header(const QString& path) {
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file) return FileHeader();
    char line[4096];
    const char* read = gzgets(file, line, sizeof line);
    gzclose(file);
    return read ? parse_header(QByteArray(line)) : FileHeader();
}

QByteArray read_file(const QString& path) {
    // zlib reads a plain file as it is and a gzip file uncompressed.
    gzFile file = gzopen(QFile::encodeName(path).constData(), "rb");
    if (!file) fail(QStringLiteral("cannot read %1").arg(path));
    QByteArray text;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    // gzread returns a negative number on an error and 0 at the end. The result is kept until the
    // file is closed, so that the handle is released before fail() throws.
    const bool failed = n < 0;
    gzclose(file);
    if (failed) fail(QStringLiteral("%1 is damaged: it cannot be read to its end").arg(path));
    return text;
}

bool write_compressed(const QString& path, const QByteArray& bytes) {
    gzFile file = gzopen(QFile::encodeName(path).constData(), "wb9");
    if (!file) return false;
    const bool written = gzwrite(file, bytes.constData(), unsigned(bytes.size())) == bytes.size();
    // gzclose writes out what is still buffered, so its result counts as well. It stands first in
    // the condition so that the file is closed even when the write failed.
    return gzclose(file) == Z_OK && written;
}

std::vector<IcdRow> read_icd_file(const QString& path) {
    std::vector<IcdRow> rows;
    for (const QByteArray& line : checked_body(path, ICD_COLUMNS)) {
        // split keeps empty cells, so a row with blank years still counts 7 cells.
        const QStringList cells = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (cells.size() != 7) fail(QStringLiteral("%1: a row without 7 columns: %2").arg(path, QString::fromUtf8(line)));
        rows.push_back({cells[0], cells[1], cells[2].toInt(), cells[3].toInt(), cells[4].toInt(), cells[5], cells[6]});
    }
    return rows;
}

std::vector<HcpcsRow> read_hcpcs_file(const QString& path) {
    std::vector<HcpcsRow> rows;
    for (const QByteArray& line : checked_body(path, HCPCS_COLUMNS)) {
        const QStringList cells = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (cells.size() != 7) fail(QStringLiteral("%1: a row without 7 columns: %2").arg(path, QString::fromUtf8(line)));
        // An empty date cell gives a null QDate, the counterpart of date_text.
        rows.push_back({cells[0], cells[1], cells[2], QDate::fromString(cells[3], Qt::ISODate),
                        QDate::fromString(cells[4], Qt::ISODate), QDate::fromString(cells[5], Qt::ISODate), cells[6]});
    }
    return rows;
}

// 2025-09-30 gives 2025 and 2025-10-01 gives 2026.
int fiscal_year_of(const QDate& date) { return date.month() >= 10 ? date.year() + 1 : date.year(); }
QDate fiscal_year_start(int fiscal_year) { return QDate(fiscal_year - 1, 10, 1); }

}  // namespace code_set_files
