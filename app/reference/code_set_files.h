#pragma once
// The official release files of the code sets (the ICD-10-CM order file and
// addenda, the HCPCS Level II fixed-width file) and the program's own code set
// files made from them: one tab-separated file per release, its first line
// naming the release and carrying a checksum of the rest.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

class CodeSetFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of an ICD-10-CM release, or of the program's file that adds the
// code's history: `status` is "billable", "header" or "deleted" (a code of an
// earlier release that this one no longer holds).
struct IcdRow {
    QString code;        // with its point: E11.65
    QString status;
    int since = 0;       // header: fiscal year it became one; deleted: fiscal year of its deletion
    int billable_from = 0;   // first fiscal year billable, 0 when earlier than the history known
    int billable_until = 0;  // last fiscal year billable (a header or deleted code that once was), else 0
    QString short_title;
    QString long_title;
};

struct HcpcsRow {
    QString code;  // five characters for a procedure, two for a modifier
    QString short_description;
    QString long_description;
    QDate add_date;
    QDate action_effective_date;
    QDate termination_date;  // null: not terminated
    QString action_code;
    bool is_modifier() const { return code.size() == 2; }
};

namespace code_set_files {

// "E1165" -> "E11.65"; a code of three characters or fewer stays as it is.
QString dotted_icd(const QString& bare);

// Reads an ICD-10-CM order file (order number 1-5, code 7-13, billable flag 15,
// short title 17-76, long title from 78). Throws CodeSetFileError naming the
// first line that is not of that form. `progress` (0..100) may be empty.
std::vector<IcdRow> parse_icd_order_file(const QByteArray& text, const QString& shown_name,
                                         const std::function<void(int)>& progress = {});
// The billable codes an order addenda file adds ("Add:  1 CODE ...").
QStringList icd_addenda_billable_additions(const QByteArray& text);

// Reads the HCPCS Level II fixed-width file: record id in column 11 (3
// procedure, 4 its continuation, 7 modifier, 8 its continuation), long
// description 12-91, short 92-119, add, action effective and termination
// dates in 269-292 (YYYYMMDD), action code 293. Throws CodeSetFileError.
std::vector<HcpcsRow> parse_hcpcs_file(const QByteArray& text, const QString& shown_name,
                                       const std::function<void(int)>& progress = {});

// The program's file of an ICD-10-CM release.
QByteArray write_icd_file(int fiscal_year, const std::vector<IcdRow>& rows);
// The program's file of an HCPCS release, `name` like "2026 January".
QByteArray write_hcpcs_file(const QString& name, const QDate& effective, const std::vector<HcpcsRow>& rows);

// The first line of a program's code set file, read.
struct FileHeader {
    QString release;    // "ICD-10-CM FY2026", "HCPCS 2026 January"
    QDate effective;
    QString check;      // checksum of the lines after the first
    bool valid() const { return !release.isEmpty() && effective.isValid() && !check.isEmpty(); }
};
FileHeader read_header(const QString& path);
// The whole content of a file, plain or gzip-compressed (the package carries
// its code set files compressed). Throws CodeSetFileError.
QByteArray read_file(const QString& path);
// Writes `bytes` gzip-compressed; false on a failure.
bool write_compressed(const QString& path, const QByteArray& bytes);
FileHeader parse_header(const QByteArray& first_line);

// Reads the rows of a program's code set file; throws CodeSetFileError when
// the file is missing, damaged (checksum) or not of the expected columns.
std::vector<IcdRow> read_icd_file(const QString& path);
std::vector<HcpcsRow> read_hcpcs_file(const QString& path);

// Fiscal year N runs from October 1 of N-1 to September 30 of N.
int fiscal_year_of(const QDate& date);
QDate fiscal_year_start(int fiscal_year);

}  // namespace code_set_files
