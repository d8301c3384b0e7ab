/*
 * Reads CSV bytes in three steps: decoding to text, splitting it into rows of fields one character
 * at a time, and taking the first row as column names. A failure in an earlier step is handed on
 * as an error text, and `ok` is set only on success, so check it before using the rows.
 */
#include "util/csv_reader.h"

#include <QTextCodec>

bool decode_utf8_text(const QByteArray& bytes, QString* text) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString decoded = codec->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return false;
    // A byte order mark left in place would become part of the first column's name, and a lookup
    // by that name would fail.
    if (decoded.startsWith(QChar(0xFEFF))) decoded.remove(0, 1);
    *text = decoded;
    return true;
}

CsvTable parse_csv(const QByteArray& utf8_text) {
    CsvTable table;
    QString text;
    if (!decode_utf8_text(utf8_text, &text)) {
        table.error = QStringLiteral("the file is not UTF-8 text");
        return table;
    }

    QStringList row;
    QString field;
    bool in_quotes = false;
    bool row_has_content = false;  // a field was started on this line (even an empty quoted one)
    int line = 1;
    int quote_line = 0;

    auto end_field = [&] {
        row << field;
        field.clear();
    };
    auto end_row = [&] {
        // Blank lines give no row, and neither does the end of the text after a final line break.
        // A line holding only "" gives one empty field, and "a," gives two.
        if (row_has_content || !field.isEmpty() || !row.isEmpty()) {
            end_field();
            table.rows.push_back(row);
        }
        row.clear();
        field.clear();
        row_has_content = false;
    };

    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        QChar c = text.at(i);
        if (in_quotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                if (c == QLatin1Char('\n')) ++line;
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only at its start; in 5" pipe it is an ordinary character.
        if (c == QLatin1Char('"') && field.isEmpty()) {
            in_quotes = true;
            row_has_content = true;
            quote_line = line;
        } else if (c == QLatin1Char(',')) {
            row_has_content = true;
            end_field();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
            ++line;
            end_row();
        } else {
            field += c;
        }
    }
    if (in_quotes) {
        table.error = QStringLiteral("a quoted field opened on line %1 is never closed").arg(quote_line);
        return table;
    }
    // Ends a last line that has no line break.
    end_row();
    table.ok = true;
    return table;
}

QString CsvRecord::value(const QString& name) const {
    int column = header_->indexOf(name);
    // Rows may be shorter than the header; a missing cell or an unknown name gives an empty
    // string.
    return column >= 0 && column < cells_.size() ? cells_.at(column) : QString();
}

CsvRecords parse_csv_records(const QByteArray& utf8_text) {
    CsvRecords records;
    CsvTable table = parse_csv(utf8_text);
    if (!table.ok) {
        records.error = table.error;
        return records;
    }
    records.ok = true;
    // An empty file counts as read, with no header and no rows.
    if (table.rows.empty()) return records;
    records.header = table.rows.front();
    records.rows.assign(table.rows.begin() + 1, table.rows.end());
    return records;
}
