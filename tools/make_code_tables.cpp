// Writes the program's code set files from the reference files:
//   data/code_sets/icd10cm-fy2026.tsv   every ICD-10-CM FY2026 code with its history
//   data/code_sets/hcpcs-2026-jan.tsv   every HCPCS Level II code and modifier of January 2026
//   app/reference/nucc_taxonomy.inc     the provider taxonomy codes
//
//   make_code_tables REFERENCE_DIR [SOURCE_DIR]
//
// REFERENCE_DIR holds icd10cm-fy2026.tsv, icd10cm-deleted.tsv,
// icd10cm-became-header.tsv, hcpcs-2026-jan.tsv, hcpcs-modifiers-2026-jan.tsv,
// nucc-taxonomy-25.1.csv and, under releases/, the FY2026 and FY2025 release
// zips, whose addenda give the fiscal year billable codes were added. SOURCE_DIR
// defaults to the source tree. The files are committed; the build never runs this.
#include "reference/code_set_files.h"
#include "reference/zip_archive.h"
#include "util/csv_reader.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void fail(const QString& message) {
    std::fprintf(stderr, "make_code_tables: %s\n", message.toUtf8().constData());
    std::exit(1);
}

// The rows after the column line (and after a leading "# ..." line) of a tab-separated file.
std::vector<QStringList> read_tsv(const QString& path, const QString& columns) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + path + ": " + file.errorString());
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.first().startsWith('#')) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty() || lines.first().trimmed() != columns) fail(path + ": the first row must be " + columns);
    std::vector<QStringList> rows;
    const int width = columns.count('\t') + 1;
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        QStringList cells = line.split('\t');
        if (cells.size() != width) fail(QStringLiteral("%1 line %2: expected %3 columns").arg(path).arg(i + 1).arg(width));
        rows.push_back(cells);
    }
    return rows;
}

int fy_number(const QString& text) { return text.startsWith("FY") ? text.mid(2).toInt() : 0; }

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fail("cannot write " + path + ": " + file.errorString());
}

QStringList addenda_additions(const QString& zip_path, const QString& member) {
    try {
        return code_set_files::icd_addenda_billable_additions(ZipArchive(zip_path).read(member));
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
    }
    return {};
}

void write_icd(const QString& reference, const QString& source) {
    using code_set_files::dotted_icd;
    const QString releases = QDir(reference).filePath("releases");
    QHash<QString, int> added;  // billable code -> fiscal year it was added
    for (const QString& code : addenda_additions(releases + "/cms_2025_dx.zip", "icd10cm_order_addenda_2025.txt"))
        added.insert(code, 2025);
    for (const QString& code :
         addenda_additions(releases + "/icd10cm-Code Descriptions-2026.zip", "icd10cm-order-addenda-2026.txt"))
        added.insert(code, 2026);

    QHash<QString, int> header_since;
    for (const QStringList& row : read_tsv(reference + "/icd10cm-became-header.tsv",
                                           "code\theader_since\teffective_date\tlong_description_when_billable"))
        header_since.insert(row[0], fy_number(row[1]));

    std::vector<IcdRow> rows;
    QSet<QString> held;
    int billable = 0;
    for (const QStringList& row : read_tsv(reference + "/icd10cm-fy2026.tsv",
                                           "code\tbillable\tshort_description\tlong_description")) {
        IcdRow out;
        out.code = row[0];
        if (held.contains(out.code)) fail(out.code + " is listed twice in icd10cm-fy2026.tsv");
        held.insert(out.code);
        out.status = row[1] == "1" ? "billable" : "header";
        out.short_title = row[2];
        out.long_title = row[3];
        if (out.status == "billable") {
            ++billable;
            out.billable_from = added.value(out.code);
            // A code beneath one that became a header exists since that subdivision.
            if (!out.billable_from) {
                for (int length = out.code.size() - 1; length >= 3; --length) {
                    const QString parent = out.code.left(length);
                    if (header_since.contains(parent)) {
                        out.billable_from = header_since.value(parent);
                        break;
                    }
                }
            }
        } else if (header_since.contains(out.code)) {
            out.since = header_since.value(out.code);
            out.billable_until = out.since - 1;
        }
        rows.push_back(out);
    }
    if (rows.size() != 98186 || billable != 74719)
        fail(QStringLiteral("icd10cm-fy2026.tsv holds %1 codes, %2 billable; expected 98,186 and 74,719")
                 .arg(rows.size())
                 .arg(billable));

    QHash<QString, int> deleted_at;  // the latest deletion of each code
    std::vector<QStringList> deleted = read_tsv(reference + "/icd10cm-deleted.tsv",
                                                "code\tfiscal_year_deleted\teffective_date\twas_billable\tlast_long_description");
    for (const QStringList& row : deleted) deleted_at[row[0]] = qMax(deleted_at.value(row[0]), fy_number(row[1]));
    for (const QStringList& row : deleted) {
        if (held.contains(row[0]) || deleted_at.value(row[0]) != fy_number(row[1])) continue;
        held.insert(row[0]);
        IcdRow out;
        out.code = row[0];
        out.status = "deleted";
        out.since = fy_number(row[1]);
        if (header_since.contains(out.code)) out.billable_until = header_since.value(out.code) - 1;
        else if (row[3] == "1") out.billable_until = out.since - 1;
        out.billable_from = added.value(out.code);
        out.long_title = row[4];
        rows.push_back(out);
    }
    const QString target = source + "/data/code_sets/icd10cm-fy2026.tsv";
    write_file(target, code_set_files::write_icd_file(2026, rows));
    std::printf("%s: %d codes (%d billable) and %d deleted earlier\n", target.toUtf8().constData(), 98186, billable,
                int(rows.size()) - 98186);
}

void write_hcpcs(const QString& reference, const QString& source) {
    const QString columns =
        "code\tshort_description\tlong_description\tadd_date\taction_effective_date\ttermination_date\taction_code";
    std::vector<HcpcsRow> rows;
    int procedures = 0, modifiers = 0;
    for (const QString& name : {QStringLiteral("hcpcs-2026-jan.tsv"), QStringLiteral("hcpcs-modifiers-2026-jan.tsv")}) {
        for (const QStringList& row : read_tsv(reference + "/" + name, columns)) {
            HcpcsRow out{row[0], row[1], row[2], QDate::fromString(row[3], Qt::ISODate),
                         QDate::fromString(row[4], Qt::ISODate), QDate::fromString(row[5], Qt::ISODate), row[6]};
            if (!out.add_date.isValid()) fail(name + ": " + out.code + " has no add date");
            (out.is_modifier() ? modifiers : procedures)++;
            rows.push_back(out);
        }
    }
    if (procedures != 8623 || modifiers != 383)
        fail(QStringLiteral("expected 8,623 codes and 383 modifiers, found %1 and %2").arg(procedures).arg(modifiers));
    const QString target = source + "/data/code_sets/hcpcs-2026-jan.tsv";
    write_file(target, code_set_files::write_hcpcs_file("2026 January", QDate(2026, 1, 1), rows));
    std::printf("%s: %d codes and %d modifiers\n", target.toUtf8().constData(), procedures, modifiers);
}

// C string literal of UTF-8 text; non-ASCII bytes as octal escapes.
QByteArray c_literal(const QString& text) {
    QByteArray out = "\"";
    for (unsigned char byte : text.toUtf8()) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += QByteArray("\\") + QByteArray::number(byte, 8).rightJustified(3, '0');
        } else {
            out += char(byte);
        }
    }
    return out + '"';
}

void write_taxonomy(const QString& reference, const QString& source) {
    QFile file(reference + "/nucc-taxonomy-25.1.csv");
    if (!file.open(QIODevice::ReadOnly)) fail("cannot read " + file.fileName());
    CsvRecords csv = parse_csv_records(file.readAll());
    if (!csv.ok) fail(file.fileName() + ": " + csv.error);
    QByteArray out = "// Generated by tools/make_code_tables from the NUCC provider taxonomy 25.1 list; do not edit by hand.\n"
                     "// {code, grouping, classification, specialization, display name, definition}\n";
    for (size_t i = 0; i < csv.rows.size(); ++i) {
        CsvRecord r = csv.record(i);
        QString definition = r.value("Definition").simplified();
        if (definition.size() > 400) definition = definition.left(397) + "...";
        out += "{" + c_literal(r.value("Code")) + ", " + c_literal(r.value("Grouping")) + ", " +
               c_literal(r.value("Classification")) + ", " + c_literal(r.value("Specialization")) + ", " +
               c_literal(r.value("Display Name")) + ", " + c_literal(definition) + "},\n";
    }
    if (csv.rows.size() != 883) fail(QStringLiteral("expected 883 taxonomy codes, found %1").arg(csv.rows.size()));
    write_file(source + "/app/reference/nucc_taxonomy.inc", out);
    std::printf("app/reference/nucc_taxonomy.inc: %d codes\n", int(csv.rows.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_code_tables REFERENCE_DIR [SOURCE_DIR]\n");
        return 2;
    }
    const QString reference = QString::fromLocal8Bit(argv[1]);
    const QString source = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TESSALY_SOURCE_DIR);
    write_icd(reference, source);
    write_hcpcs(reference, source);
    write_taxonomy(reference, source);
    return 0;
}
