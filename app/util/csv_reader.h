#pragma once
// Reading of comma-separated text as spreadsheet programs write it: fields in
// double quotes may hold commas, line breaks and doubled quotes ("" for ");
// a leading UTF-8 byte-order mark is ignored.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct CsvTable {
    bool ok = false;
    QString error;                  // why the text could not be read; empty when ok
    std::vector<QStringList> rows;  // every non-blank line, in file order
};

// Splits UTF-8 CSV text into rows of fields. Lines may end in LF, CR LF or CR;
// lines with nothing on them are left out. Text right after a closing quote is
// kept as part of the field. Fails on text that is not UTF-8 and on a quoted
// field that is still open at the end of the text.
CsvTable parse_csv(const QByteArray& utf8_text);

// One row of a table with a header line, keyed by column name.
class CsvRecord {
public:
    CsvRecord(const QStringList* header, QStringList cells) : header_(header), cells_(std::move(cells)) {}
    bool has_column(const QString& name) const { return header_->contains(name); }
    // The cell under the column (the first column of that name); empty when the
    // row is shorter than the header or the column is missing.
    QString value(const QString& name) const;

private:
    const QStringList* header_;
    QStringList cells_;
};

// The rows after the first, each keyed by the first row's names.
struct CsvRecords {
    bool ok = false;
    QString error;
    QStringList header;
    std::vector<QStringList> rows;
    CsvRecord record(size_t i) const { return CsvRecord(&header, rows[i]); }
};
CsvRecords parse_csv_records(const QByteArray& utf8_text);

// Decodes UTF-8, dropping a leading byte-order mark; false when the bytes are not valid UTF-8.
bool decode_utf8_text(const QByteArray& bytes, QString* text);
