/*
 * Imports a release that the user has as a zip or a text file: it finds out which code set it is,
 * parses it, and puts the program's own file and a database built from it into the reference
 * folder. import_code_set decides by member name, file name or first line and passes the bytes to
 * import_icd or import_hcpcs, which both end in store_release. Errors on the way are thrown and
 * turned into a message by the catch in import_code_set. Files of the same release are replaced
 * only after the new database has been built, and code_sets::reload() comes last.
 */
#include "reference/code_set_import.h"

#include "reference/code_set_files.h"
#include "reference/code_sets.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/zip_archive.h"
#include "util/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>

namespace {

// Derives from std::runtime_error so that the one catch in import_code_set takes it together with
// the parser's CodeSetFileError.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void refuse(const QString& why) { throw Refused(why.toStdString()); }

// Not anchored at the start, so a zip member inside a folder matches too. The year must follow
// "order" directly, which is what keeps addenda names out; it is captured because import_icd needs
// it.
const QRegularExpression& icd_order_name() {
    // icd10cm-order-2026.txt (CDC), icd10cm_order_2025.txt (CMS); not the addenda.
    static const QRegularExpression re(QStringLiteral("icd10cm[-_]order[-_](\\d{4})\\.txt$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
// Captures the year and the month's three letters. [^/]* keeps the match within the last part of a
// member's path. Letter case is ignored, so import_hcpcs puts the month in upper case before
// comparing.
const QRegularExpression& hcpcs_name() {
    // HCPC2026_JAN_ANWEB_01122026.txt
    static const QRegularExpression re(QStringLiteral("HCPC(\\d{4})_([A-Z]{3})_ANWEB[^/]*\\.txt$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString file_name_of(const QString& path) { return QFileInfo(path).fileName(); }

// The first line of a text, for telling the two formats apart when the name does not.
QByteArray first_line(const QByteArray& text) {
    int end = text.indexOf('\n');
    QByteArray line = end < 0 ? text : text.left(end);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

// Judges by the first line alone: five digits, a code, its padding and the flag, as in "00001 A00
// 0 ". A wrong line further down is left for the parser to report.
bool looks_like_order_file(const QByteArray& text) {
    static const QRegularExpression line(QStringLiteral("^\\d{5} [A-Z][0-9A-Z]{2,6} *[01] "));
    return line.match(QString::fromLatin1(first_line(text))).hasMatch();
}
// The length is tested first so that line[10] exists; 293 is also the least that parse_hcpcs_file
// accepts for such a record.
bool looks_like_hcpcs_file(const QByteArray& text) {
    const QByteArray line = first_line(text);
    return line.size() >= 293 && (line[10] == '3' || line[10] == '7');
}

// Groups the digits the English way whatever the system's locale: 1234 becomes "1,234".
QString count(int n) { return QLocale(QLocale::English).toString(n); }

// In calendar order: the index plus one is the month number in import_hcpcs.
const char* const MONTHS[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Writes `bytes` beside `target` and builds its database beside that, both
// under temporary names; then moves the database and the file into place.
template <class Db>
void store_release(const QString& folder, const QString& stem, const QByteArray& bytes) {
    if (!QDir().mkpath(folder)) refuse(QStringLiteral("cannot create the reference folder %1").arg(folder));
    // One tag goes into both temporary names. They lie in the target folder itself because
    // rename() works only within one file system.
    const QString tag = QStringLiteral(".importing-") + random_hex12();
    // Not named *.tsv while incomplete, so no reader takes it for a release.
    const QString source_temp = QDir(folder).filePath(stem + QStringLiteral(".tsv") + tag);
    const QString db_temp = QDir(folder).filePath(stem + tag + QStringLiteral(".db"));
    // Can run at any stage, since removing a file that is not there just returns false. The
    // journal is included because a build that stops midway may leave one behind.
    auto clean_up = [&] {
        QFile::remove(source_temp);
        QFile::remove(db_temp);
        QFile::remove(db_temp + QStringLiteral("-journal"));
    };
    QFile file(source_temp);
    // flush() is part of the test because QFile buffers: a full disk may show only when the data
    // is really written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        clean_up();
        refuse(QStringLiteral("cannot write %1: %2").arg(source_temp, file.errorString()));
    }
    file.close();
    try {
        // The object is made only for the building its constructor does. It is destroyed at the
        // end of the try block, before the file is renamed below.
        Db db(db_temp, source_temp);
    } catch (const std::exception& error) {
        clean_up();
        refuse(QString::fromUtf8(error.what()));
    }
    const QString db_path = QDir(folder).filePath(stem + QStringLiteral(".db"));
    const QString source_path = QDir(folder).filePath(stem + QStringLiteral(".tsv"));
    // The database first: a file without its database is built again when read;
    // rename() replaces a release of the same name in one step.
    if (std::rename(QFile::encodeName(db_temp).constData(), QFile::encodeName(db_path).constData()) != 0 ||
        std::rename(QFile::encodeName(source_temp).constData(), QFile::encodeName(source_path).constData()) != 0) {
        clean_up();
        refuse(QStringLiteral("cannot move the imported release into %1").arg(folder));
    }
    // Only now do both files have their final names, so a reload placed earlier would miss the new
    // release.
    code_sets::reload();
}

CodeSetImport import_icd(const QByteArray& order, int fiscal_year, const QString& folder,
                         const std::function<void(int)>& progress, const QString& shown_name) {
    std::vector<IcdRow> rows = code_set_files::parse_icd_order_file(order, shown_name, [&](int p) {
        // Parsing takes the first 60 of 100 points, so a parser value of 50 is shown as 30;
        // storing the release covers the rest in one jump.
        if (progress) progress(p * 6 / 10);
    });
    int billable = 0;
    for (const IcdRow& row : rows) billable += row.status == QLatin1String("billable");
    // A text of header codes alone parses without error but is of no use as a release, so it is
    // stopped before anything is written.
    if (billable == 0) refuse(QStringLiteral("%1 holds no billable code").arg(shown_name));
    if (progress) progress(60);
    // The name depends on the fiscal year only, so importing the same year again replaces the
    // earlier import.
    store_release<ICD10Database>(folder, QStringLiteral("icd10cm-fy%1").arg(fiscal_year),
                                 code_set_files::write_icd_file(fiscal_year, rows));
    if (progress) progress(100);
    CodeSetImport result;
    result.ok = true;
    result.release = QStringLiteral("ICD-10-CM FY%1").arg(fiscal_year);
    result.message = QStringLiteral("%1: %2 billable codes of %3 imported").arg(result.release, count(billable), count(int(rows.size())));
    return result;
}

CodeSetImport import_hcpcs(const QByteArray& text, const QString& name_hint, const QString& folder,
                           const std::function<void(int)>& progress, const QString& shown_name) {
    std::vector<HcpcsRow> rows = code_set_files::parse_hcpcs_file(text, shown_name, [&](int p) {
        if (progress) progress(p * 6 / 10);
    });
    int procedures = 0, modifiers = 0;
    QDate latest_action;
    for (const HcpcsRow& row : rows) {
        (row.is_modifier() ? modifiers : procedures)++;
        // latest_action starts null, which Qt orders before valid dates, so the first valid date
        // is taken.
        if (row.action_effective_date.isValid() && row.action_effective_date > latest_action)
            latest_action = row.action_effective_date;
    }
    if (procedures == 0) refuse(QStringLiteral("%1 holds no HCPCS procedure code").arg(shown_name));
    // The release from the file name (HCPC2026_JAN...), else from the latest action date's quarter.
    QDate effective;
    QRegularExpressionMatch match = hcpcs_name().match(name_hint);
    if (match.hasMatch()) {
        // Three letters that are no month leave effective invalid, and the release is then worked
        // out from the dates below.
        for (int m = 0; m < 12; ++m)
            if (match.captured(2).toUpper() == QLatin1String(MONTHS[m])) effective = QDate(match.captured(1).toInt(), m + 1, 1);
    }
    // Integer division finds the first month of the quarter: May gives (5 - 1) / 3 * 3 + 1 = 4, so
    // April 1, and December gives 10, so October 1.
    if (!effective.isValid() && latest_action.isValid())
        effective = QDate(latest_action.year(), (latest_action.month() - 1) / 3 * 3 + 1, 1);
    if (!effective.isValid()) refuse(QStringLiteral("cannot tell which quarterly release %1 is").arg(shown_name));
    // The English locale is fixed because this name is stored in the file's header; it must not
    // change with the user's language.
    const QString name = QStringLiteral("%1 %2").arg(effective.year()).arg(QLocale(QLocale::English).monthName(effective.month()));
    if (progress) progress(60);
    store_release<HCPCSDatabase>(folder, QStringLiteral("hcpcs-%1").arg(effective.toString(QStringLiteral("yyyy-MM"))),
                                 code_set_files::write_hcpcs_file(name, effective, rows));
    if (progress) progress(100);
    CodeSetImport result;
    result.ok = true;
    result.release = QStringLiteral("HCPCS ") + name;
    result.message = QStringLiteral("%1: %2 codes and %3 modifiers imported").arg(result.release, count(procedures), count(modifiers));
    return result;
}

}  // namespace

CodeSetImport import_code_set(const QString& file, const QString& reference_folder, const std::function<void(int)>& progress) {
    const QString shown = file_name_of(file);
    try {
        QFileInfo info(file);
        if (!info.isFile()) refuse(QStringLiteral("%1 does not exist or is not a file").arg(file));
        // Checked before any content is loaded, since the text is read into memory whole.
        if (info.size() > 256ll * 1024 * 1024) refuse(QStringLiteral("%1 is too large to be a code set release").arg(shown));
        CodeSetImport result;
        if (ZipArchive::looks_like_zip(file)) {
            ZipArchive zip(file);
            // The first matching order file is imported and ends the search. HCPCS names are tried
            // only after all members have been checked for one, so an archive with both yields the
            // ICD-10-CM release.
            for (const QString& member : zip.names()) {
                QRegularExpressionMatch icd = icd_order_name().match(member);
                if (icd.hasMatch())
                    return import_icd(zip.read(member), icd.captured(1).toInt(), reference_folder, progress,
                                      shown + QLatin1Char('/') + member);
            }
            for (const QString& member : zip.names()) {
                if (hcpcs_name().match(member).hasMatch())
                    return import_hcpcs(zip.read(member), member, reference_folder, progress, shown + QLatin1Char('/') + member);
            }
            // Members are recognised by name only; the look at the first line is used just for
            // loose text files.
            refuse(QStringLiteral("%1 is not an ICD-10-CM or HCPCS release: it holds neither an ICD-10-CM order file "
                                  "(icd10cm-order-YYYY.txt) nor an HCPCS fixed-width file (HCPCYYYY_MON_ANWEB….txt)")
                       .arg(shown));
        }
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) refuse(QStringLiteral("cannot read %1: %2").arg(file, input.errorString()));
        const QByteArray text = input.readAll();
        QRegularExpressionMatch icd = icd_order_name().match(shown);
        if (icd.hasMatch() || looks_like_order_file(text)) {
            // The rows do not carry the fiscal year, so a text recognised by its content alone
            // cannot be filed under a release.
            if (!icd.hasMatch())
                refuse(QStringLiteral("%1 looks like an ICD-10-CM order file, but its name does not say the fiscal year; "
                                      "keep the name the CDC gives it (icd10cm-order-YYYY.txt)")
                           .arg(shown));
            return import_icd(text, icd.captured(1).toInt(), reference_folder, progress, shown);
        }
        // Here content is enough without a telling name, because import_hcpcs can work out the
        // quarter from the action dates.
        if (hcpcs_name().match(shown).hasMatch() || looks_like_hcpcs_file(text))
            return import_hcpcs(text, shown, reference_folder, progress, shown);
        refuse(QStringLiteral("%1 is not an ICD-10-CM or HCPCS release: import the code descriptions zip from the CDC "
                              "or CMS, its order file, or the CMS HCPCS quarterly zip or its TXT file")
                   .arg(shown));
    } catch (const std::exception& error) {
        // ok is set to true only at the end of a successful import, so here the message alone
        // tells the caller what went wrong.
        CodeSetImport refused;
        refused.message = QStringLiteral("Not imported: %1").arg(QString::fromUtf8(error.what()));
        return refused;
    }
}
