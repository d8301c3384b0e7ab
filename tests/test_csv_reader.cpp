// Reading comma-separated text: quoting, line endings, byte-order mark, headers.
#include "util/csv_reader.h"

#include <QtTest>

namespace {
// Rows written as one text: fields joined by "|", rows by "/" (neither occurs in the cases' data).
QString joined(const std::vector<QStringList>& rows) {
    // An empty table and a table with one row of one empty cell both come out as an empty string
    // here, so tests that must tell them apart compare row counts instead.
    QStringList out;
    for (const QStringList& row : rows) out << row.join(QLatin1Char('|'));
    return out.join(QLatin1Char('/'));
}
}  // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data, so the
// two names have to change together.
class TestCsvReader : public QObject {
    Q_OBJECT
private slots:
    void reads_fields_and_rows_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("rows");
        QTest::newRow("plain") << QByteArray("a,b,c\n1,2,3\n") << "a|b|c/1|2|3";
        QTest::newRow("no final line break") << QByteArray("a,b\n1,2") << "a|b/1|2";
        QTest::newRow("comma inside quotes") << QByteArray("code,description\n99213,\"Visit, established\"\n")
                                              << "code|description/99213|Visit, established";
        // Of the three quotes before the comma, the first two stand for one literal quote and the
        // third closes the field.
        QTest::newRow("doubled quotes") << QByteArray("\"He said \"\"hi\"\"\",x\n") << "He said \"hi\"|x";
        QTest::newRow("line break inside quotes") << QByteArray("a,\"line one\nline two\",c\n")
                                                   << "a|line one\nline two|c";
        QTest::newRow("CR LF inside quotes kept") << QByteArray("a,\"x\r\ny\"\r\n") << "a|x\r\ny";
        QTest::newRow("CR LF line ends") << QByteArray("a,b\r\n1,2\r\n") << "a|b/1|2";
        QTest::newRow("CR line ends") << QByteArray("a,b\r1,2\r") << "a|b/1|2";
        // The literal is split after the mark because C is a hex digit and would otherwise be read
        // as part of the \xBF escape.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF" "Code,Fee\nA1,5\n") << "Code|Fee/A1|5";
        QTest::newRow("blank lines left out") << QByteArray("a,b\n\n1,2\n\r\n\n") << "a|b/1|2";
        // A trailing comma opens one more cell, so three commas alone make four empty cells, and
        // such a row is not treated as blank.
        QTest::newRow("empty cells kept") << QByteArray("a,,c,\n,,,\n") << "a||c|/|||";
        QTest::newRow("empty quoted field is a row") << QByteArray("\"\"\n") << "";
        QTest::newRow("text after closing quote joins the field") << QByteArray("\"ab\"cd,e\n") << "abcd|e";
        // A quote starts quoting only as the first character of a field; after the 5 it is plain
        // data.
        QTest::newRow("quote inside a bare field is literal") << QByteArray("5\" needle,x\n") << "5\" needle|x";
        QTest::newRow("UTF-8 text") << QByteArray("caf\xC3\xA9,\xE2\x9C\x93\n") << QString::fromUtf8("café|✓");
        QTest::newRow("empty text") << QByteArray() << "";
    }
    void reads_fields_and_rows() {
        QFETCH(QByteArray, text);
        QFETCH(QString, rows);
        CsvTable table = parse_csv(text);
        QVERIFY2(table.ok, qPrintable(table.error));
        QCOMPARE(joined(table.rows), rows);
    }

    void row_counts_distinguish_empty_rows() {
        // Both texts join to an empty string, but a quoted empty field is one row, while blank
        // lines give no rows.
        QCOMPARE(parse_csv("\"\"\n").rows.size(), size_t(1));
        QCOMPARE(parse_csv("\n\n").rows.size(), size_t(0));
    }

    void refuses_broken_text_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error_part");
        QTest::newRow("quote never closed") << QByteArray("a,b\n1,\"open\n2,3\n") << "line 2";
        QTest::newRow("not UTF-8") << QByteArray("code\n\xFF\xFE\x41\n") << "UTF-8";
        // C3 announces a two-byte character and the text ends before the second byte, which must
        // be refused and not dropped.
        QTest::newRow("cut UTF-8 sequence") << QByteArray("caf\xC3") << "UTF-8";
    }
    void refuses_broken_text() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error_part);
        CsvTable table = parse_csv(text);
        QVERIFY(!table.ok);
        QVERIFY2(table.error.contains(error_part), qPrintable(table.error));
    }

    void records_are_keyed_by_the_header() {
        CsvRecords csv = parse_csv_records("Code,Description,Fee\nJ1234,\"Injection, 10 mg\",12.5\nA1\n");
        QVERIFY(csv.ok);
        QCOMPARE(csv.header, QStringList({"Code", "Description", "Fee"}));
        QCOMPARE(csv.rows.size(), size_t(2));
        CsvRecord first = csv.record(0);
        QCOMPARE(first.value("Description"), QString("Injection, 10 mg"));
        QCOMPARE(first.value("Fee"), QString("12.5"));
        QVERIFY(first.has_column("Code"));
        // Column names match by exact case, and asking for a column the header lacks gives an
        // empty value, not an error.
        QVERIFY(!first.has_column("code"));
        QCOMPARE(first.value("Category"), QString());
        // A short row reads its missing cells as empty.
        CsvRecord short_row = csv.record(1);
        QCOMPARE(short_row.value("Code"), QString("A1"));
        QCOMPARE(short_row.value("Fee"), QString());
    }

    void header_only_gives_no_records() {
        CsvRecords csv = parse_csv_records("code,description\n");
        QVERIFY(csv.ok);
        QCOMPARE(csv.rows.size(), size_t(0));
        // Text with no header at all is accepted too, as a table without records.
        QVERIFY(parse_csv_records("").ok);
    }
};

QTEST_APPLESS_MAIN(TestCsvReader)
#include "test_csv_reader.moc"
