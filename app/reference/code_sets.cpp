/*
 * Judges diagnosis, procedure, modifier and taxonomy codes for a date of service and words the
 * result for the user. A verdict function asks the matching status function; apart from taxonomy
 * codes and codes of CPT form, that one picks a release, reads it and compares years or dates.
 * Releases, opened databases and earlier answers sit in one process-wide Registry behind a single
 * mutex. Helpers ending in _locked expect that mutex to be held, while of_family and open_release
 * take it themselves, so they must be called without it. The folder is scanned again on demand,
 * and a changed folder drops the remembered answers; reload() also drops the opened databases.
 */
#include "reference/code_sets.h"

#include "platform/paths.h"
#include "reference/code_set_files.h"
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/modifiers_database.h"
#include "reference/taxonomy.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace code_sets {

namespace {

using code_set_files::fiscal_year_of;
using code_set_files::fiscal_year_start;

QString us_date(const QDate& date) { return date.toString(QStringLiteral("MM/dd/yyyy")); }

// All shared state of the namespace. The mutex is not recursive: a function that holds it and
// calls another one that locks it would hang.
struct Registry {
    QMutex mutex;
    QString folder;
    // Modification time of the folder at the last full scan; an equal stamp lets scan_locked skip
    // reading the files again.
    QDateTime folder_stamp;
    bool scanned = false;
    std::vector<Release> releases;
    QHash<QString, std::shared_ptr<const ICD10Database>> icd10;  // by source file
    QHash<QString, std::shared_ptr<const HCPCSDatabase>> hcpcs;
    // The file `modifiers` was read from. load_modifiers_locked compares it with the newest
    // release to decide whether to read again.
    QString modifiers_source;
    QString modifiers_release;
    std::vector<HcpcsRow> modifiers;
    QHash<QString, int> modifier_index;  // code -> row of `modifiers`
    // Not reset by forget_releases_locked, so an import or a change of folder does not bring the
    // notice back in the same run.
    bool notice_given = false;
    QElapsedTimer since_scan;  // the folder is looked at again at most once a second
    // What the releases held say of a code, kept while they stay the same: the scrub of a
    // practice asks about the same few hundred codes for every claim.
    QHash<QString, CodeStatus> diagnoses;                       // "code|fiscal year"
    // An empty optional is an answer too: the release was asked and does not hold the code.
    QHash<QString, std::optional<HCPCSCodeRecord>> procedures;  // "code|release source"
};

// Forgets everything read from the releases (after an import or a change of folder).
void forget_releases_locked(Registry& r) {
    // Clearing `scanned` also lifts the one-second limit, so the next scan reads the folder at
    // once. `releases` keeps its old entries until then, which is why readers call scan_locked
    // first. Databases already handed out stay alive through their shared pointers.
    r.scanned = false;
    r.icd10.clear();
    r.hcpcs.clear();
    r.modifiers_source.clear();
    r.modifiers.clear();
    r.modifier_index.clear();
    r.diagnoses.clear();
    r.procedures.clear();
}

// Built on first use; C++ guarantees that two threads arriving together still construct it once.
Registry& registry() {
    static Registry r;
    return r;
}

QString folder_locked(Registry& r) {
    // The default is filled in only when first needed, so a folder set earlier by
    // set_reference_folder wins.
    if (r.folder.isEmpty()) r.folder = reference_folder_of(paths::DATA_LOCAL_DIR());
    return r.folder;
}

// The reference area's releases beside the bundled ones; read again when the folder changed.
void scan_locked(Registry& r) {
    const QString folder = folder_locked(r);
    // Both this limit and the stamp test below apply only after a first scan, so a fresh or
    // forgotten registry is always filled.
    if (r.scanned && r.since_scan.isValid() && r.since_scan.elapsed() < 1000) return;
    // Restarted before the stamp is compared, so an unchanged folder also counts as looked at and
    // is left alone for the next second.
    r.since_scan.start();
    const QDateTime stamp = QFileInfo(folder).lastModified();
    if (r.scanned && stamp == r.folder_stamp) return;
    r.scanned = true;
    r.folder_stamp = stamp;
    // Remembered answers depend on which releases are held, so they go with the list. Opened
    // databases stay, keyed by source file: after a file is replaced under the same name, reload()
    // is needed to have it opened anew.
    r.releases.clear();
    r.diagnoses.clear();
    r.procedures.clear();
    // Adds one code set file to the list. A file whose header is not valid, or whose release name
    // belongs to neither family, is passed over without a message.
    auto add = [&](const QString& source, bool bundled, const QString& database) {
        code_set_files::FileHeader header = code_set_files::read_header(source);
        if (!header.valid()) return;
        Release release;
        release.name = header.release;
        release.effective = header.effective;
        release.source = source;
        release.database = database;
        release.bundled = bundled;
        if (header.release.startsWith(QLatin1String("ICD-10-CM FY"))) {
            release.family = QStringLiteral("ICD-10-CM");
            // "ICD-10-CM FY" is 12 characters long, so "ICD-10-CM FY2025" leaves "2025". Text that
            // is not a number gives 0.
            release.fiscal_year = header.release.mid(12).toInt();
        } else if (header.release.startsWith(QLatin1String("HCPCS "))) {
            release.family = QStringLiteral("HCPCS");
        } else {
            return;
        }
        // An imported release of the same name stands in for the bundled one.
        for (Release& held : r.releases) {
            // The entry is overwritten in place and becomes a non-bundled one. With an imported
            // FY2026 the list therefore has no bundled ICD-10-CM entry left, a case
            // bundled_icd_release provides for.
            if (held.name != release.name) continue;
            if (!bundled) held = release;
            return;
        }
        r.releases.push_back(release);
    };
    // The bundled files must come first: an imported file replaces an entry already in the list,
    // while a bundled one never does.
    add(CodeDatabase::bundled_source(ICD10Database::code_family()), true, QString());
    add(CodeDatabase::bundled_source(HCPCSDatabase::code_family()), true, QString());
    QDir dir(folder);
    // Sorted by name, so when two imported files carry the same release name, the later file name
    // wins on each run.
    for (const QString& name : dir.entryList({QStringLiteral("icd10cm-fy*.tsv"), QStringLiteral("hcpcs-*.tsv")}, QDir::Files,
                                             QDir::Name)) {
        const QString source = dir.filePath(name);
        // Swaps the four characters ".tsv" for ".db": "icd10cm-fy2025.tsv" is paired with
        // "icd10cm-fy2025.db".
        add(source, false, source.left(source.size() - 4) + QStringLiteral(".db"));
    }
    // Callers rely on this order: front() of a family is taken as its newest release, and
    // newest_hcpcs_locked stops at the first HCPCS entry.
    std::stable_sort(r.releases.begin(), r.releases.end(), [](const Release& a, const Release& b) {
        if (a.family != b.family) return a.family > b.family;  // "ICD-10-CM" before "HCPCS"
        return a.effective > b.effective;
    });
}

// Returns copies, so callers can go through them after the lock is released, even if another
// thread scans again.
std::vector<Release> of_family(const QString& family) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    scan_locked(r);
    std::vector<Release> list;
    for (const Release& release : r.releases)
        if (release.family == family) list.push_back(release);
    return list;
}

// The database of a release, opened once and kept in `cache` (by source file).
template <class Db>
std::shared_ptr<const Db> open_release(QHash<QString, std::shared_ptr<const Db>> Registry::*cache, const Release& release) {
    // The lock is held while the database opens, so two threads cannot open the same release
    // twice. If the constructor throws, nothing has been stored and the next call tries again.
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto found = (r.*cache).find(release.source);
    if (found != (r.*cache).end()) return *found;
    // A bundled release has no database path of its own and is opened from the reference folder;
    // an imported one is opened from its own database and source pair.
    std::shared_ptr<const Db> db = release.bundled ? std::make_shared<Db>(folder_locked(r))
                                                   : std::make_shared<Db>(release.database, release.source);
    (r.*cache).insert(release.source, db);
    return db;
}

std::shared_ptr<const ICD10Database> open_icd(const Release& release) { return open_release(&Registry::icd10, release); }
std::shared_ptr<const HCPCSDatabase> open_hcpcs(const Release& release) { return open_release(&Registry::hcpcs, release); }

// The bundled release is needed for its history even when an import of the same name has taken its
// place in the list, or when the list lacks it. It is then described by hand, with just the fields
// the callers here use; `effective` stays null.
Release bundled_icd_release() {
    for (const Release& release : of_family(QStringLiteral("ICD-10-CM")))
        if (release.bundled) return release;
    Release release;
    release.family = QStringLiteral("ICD-10-CM");
    release.name = QStringLiteral("ICD-10-CM FY2026");
    release.fiscal_year = 2026;
    release.source = CodeDatabase::bundled_source(ICD10Database::code_family());
    release.bundled = true;
    return release;
}

// The release a fiscal year is judged by: that year's, else the newest held
// when the year is later than all, else the bundled one with its history.
Release icd_release_for_year(int fiscal_year) {
    std::vector<Release> held = of_family(QStringLiteral("ICD-10-CM"));
    for (const Release& release : held)
        if (release.fiscal_year == fiscal_year) return release;
    // With FY2026 and FY2028 held, FY2029 is judged by FY2028. FY2027 is not later than the
    // newest, so it falls through to the bundled release, as does a year before all those held.
    if (!held.empty() && fiscal_year > held.front().fiscal_year) return held.front();
    return bundled_icd_release();
}

CodeStatus with(CodeStatusKind kind, const QString& code, const QString& release) {
    CodeStatus status;
    status.kind = kind;
    status.code = code;
    status.release = release;
    return status;
}

// The bundled release's word on a code for a fiscal year, from its history.
CodeStatus history_status(const ICD10Database& bundled, const QString& code, int fiscal_year) {
    // Must be asked of the bundled database, whose records carry the years a code was billable.
    // The status starts as Valid and is changed only where the history speaks against the year.
    std::optional<ICD10CodeRecord> record = bundled.get_code(code);
    if (!record) return with(CodeStatusKind::NotInCodeSet, code_set_files::dotted_icd(code), bundled.release());
    CodeStatus status = with(CodeStatusKind::Valid, record->code, bundled.release());
    status.description = record->description;
    status.text = record->status;
    // The last billable year is included, and 0 means none is recorded. A header with
    // billable_until 2024 is Valid for FY2024 and a Category for FY2025.
    const bool was_billable = record->billable_until && fiscal_year <= record->billable_until;
    if (record->status == QLatin1String("billable")) {
        if (record->billable_from && fiscal_year < record->billable_from) {
            status.kind = CodeStatusKind::NotYetValid;
            // For NotYetValid, `until` holds an ISO date and `since` the fiscal year:
            // billable_from 2026 gives "2025-10-01" and "FY2026". For Deleted, `until` holds the
            // fiscal year instead. diagnosis_verdict parses each form by kind, so both places must
            // change together.
            status.until = fiscal_year_start(record->billable_from).toString(Qt::ISODate);
            status.since = QStringLiteral("FY%1").arg(record->billable_from);
        }
    } else if (record->status.startsWith(QLatin1String("header"))) {
        if (!was_billable) {
            status.kind = CodeStatusKind::Category;
            if (record->since) status.since = QStringLiteral("FY%1").arg(record->since);
            status.billable_codes = bundled.billable_codes_under(record->code);
        }
    } else if (!was_billable) {  // deleted
        // Here `since` is the year of deletion. A code last billable in FY2022 and deleted in
        // FY2024 is a Category for FY2023 and Deleted from FY2024 on. No billable codes are listed
        // for that Category, so readers must allow for an empty list.
        status.kind = fiscal_year >= record->since ? CodeStatusKind::Deleted : CodeStatusKind::Category;
        status.until = QStringLiteral("FY%1").arg(record->since);
    }
    return status;
}

// A null date means today throughout the status functions, so such answers change as the days
// pass.
QDate or_today(const QDate& date) { return date.isValid() ? date : QDate::currentDate(); }

}  // namespace

QString reference_folder_of(const QString& data_dir) {
    return QDir::cleanPath(QDir(data_dir).absoluteFilePath(QStringLiteral("reference")));
}

QString reference_folder() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return folder_locked(r);
}

void set_reference_folder(const QString& folder) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Made absolute and cleaned first, so another spelling of the folder in use counts as the same
    // one and keeps everything already read.
    const QString cleaned = QDir::cleanPath(QDir().absoluteFilePath(folder));
    if (cleaned == r.folder) return;
    r.folder = cleaned;
    forget_releases_locked(r);
}

// Also needed when an import rewrites a file under its old name, because an opened database is
// otherwise kept for the whole run.
void reload() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    forget_releases_locked(r);
}

std::vector<Release> releases() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    scan_locked(r);
    return r.releases;
}

QString display_name(const QString& release_name) {
    static const QRegularExpression hcpcs(QStringLiteral("^HCPCS ([0-9]{4}) ([A-Za-z]+)$"));
    QRegularExpressionMatch match = hcpcs.match(release_name);
    return match.hasMatch() ? QStringLiteral("HCPCS %1 %2").arg(match.captured(2), match.captured(1)) : release_name;
}

// The returned pointer keeps its database alive, so a caller may go on using it after reload() or
// a change of folder.
std::shared_ptr<const ICD10Database> icd10_for(const QDate& date) {
    return open_icd(icd_release_for_year(fiscal_year_of(or_today(date))));
}

std::shared_ptr<const ICD10Database> icd10_bundled() { return open_icd(bundled_icd_release()); }

std::shared_ptr<const HCPCSDatabase> hcpcs_current() {
    std::vector<Release> held = of_family(QStringLiteral("HCPCS"));
    if (held.empty()) throw CodeDatabaseError("no HCPCS release is held: the program's code set files are missing");
    return open_hcpcs(held.front());
}

namespace {

// The HCPCS modifiers of the newest HCPCS release held, read once per release.
void load_modifiers_locked(Registry& r, const Release* newest) {
    const QString source = newest ? newest->source : QString();
    // A list left empty by a failed read does not count as loaded, so the next call tries the file
    // again. With no release and nothing loaded there is nothing to read, and the call returns
    // here.
    if (source == r.modifiers_source && (!r.modifiers.empty() || source.isEmpty())) return;
    r.modifiers.clear();
    r.modifier_index.clear();
    r.modifiers_source = source;
    r.modifiers_release = newest ? newest->name : QString();
    try {
        for (const HcpcsRow& row : code_set_files::read_hcpcs_file(source))
            if (row.is_modifier()) r.modifiers.push_back(row);
    } catch (const CodeSetFileError&) {
        r.modifiers.clear();  // the lookups then find no HCPCS modifier
    }
    // Keeps row numbers rather than pointers. When a code occurs twice, insert replaces the
    // earlier number and the last row answers.
    for (int i = 0; i < int(r.modifiers.size()); ++i) r.modifier_index.insert(r.modifiers[size_t(i)].code, i);
}

// The pointer leads into r.releases, so it is good only while the mutex stays held and no further
// scan runs.
Release* newest_hcpcs_locked(Registry& r) {
    scan_locked(r);
    for (Release& release : r.releases)
        if (release.family == QLatin1String("HCPCS")) return &release;  // newest first
    return nullptr;
}

}  // namespace

// The list is empty when no HCPCS release is held or its file could not be read; neither case
// throws.
const std::vector<HcpcsRow>& hcpcs_modifiers() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    load_modifiers_locked(r, newest_hcpcs_locked(r));
    return r.modifiers;
}

namespace {

// Works out a diagnosis without the remembered answers. It must run without the mutex, since the
// release and database helpers below lock it themselves.
CodeStatus diagnosis_status_read(const QString& asked, int fiscal_year) {
    const Release release = icd_release_for_year(fiscal_year);
    std::shared_ptr<const ICD10Database> bundled = icd10_bundled();
    // A year past the newest release is judged as that release's own year: FY2027 with only FY2026
    // held becomes 2026. An earlier year stays as it is, so the history can answer for it.
    const int judged_year = qMin(fiscal_year, release.fiscal_year);
    if (release.bundled) return history_status(*bundled, asked, judged_year);
    // An imported release: its own word, the bundled history for codes it lacks.
    std::shared_ptr<const ICD10Database> db = open_icd(release);
    std::optional<ICD10CodeRecord> record = db->get_code(asked);
    if (record) {
        CodeStatus status = with(record->is_billable ? CodeStatusKind::Valid : CodeStatusKind::Category, record->code,
                                 release.name);
        status.description = record->description;
        status.text = record->status;
        if (!record->is_billable) status.billable_codes = db->billable_codes_under(record->code);
        return status;
    }
    // These three answers already explain why the code is not valid, and the bundled history says
    // it more exactly than the imported file, which merely lacks the code.
    CodeStatus history = history_status(*bundled, asked, judged_year);
    if (history.kind == CodeStatusKind::NotInCodeSet || history.kind == CodeStatusKind::NotYetValid ||
        history.kind == CodeStatusKind::Deleted)
        return history;
    // Held by the bundled release, not by this later one: deleted in its year.
    CodeStatus status = with(release.fiscal_year > bundled_icd_release().fiscal_year ? CodeStatusKind::Deleted
                                                                                     : CodeStatusKind::NotInCodeSet,
                             asked, release.name);
    status.description = history.description;
    status.until = QStringLiteral("FY%1").arg(release.fiscal_year);
    return status;
}

}  // namespace

CodeStatus diagnosis_status(const QString& code, const QDate& date) {
    const QString asked = code_set_files::dotted_icd(code);
    const int fiscal_year = fiscal_year_of(or_today(date));
    // The key holds the fiscal year, not the day: 10/01/2025 and 09/30/2026 both fall in FY2026
    // and share one answer.
    const QString key = asked + QLatin1Char('|') + QString::number(fiscal_year);
    Registry& r = registry();
    {
        // Scanning before the lookup drops answers that belong to an earlier set of releases. The
        // lock ends with this block because diagnosis_status_read takes it again.
        QMutexLocker lock(&r.mutex);
        scan_locked(r);
        auto found = r.diagnoses.constFind(key);
        if (found != r.diagnoses.constEnd()) return *found;
    }
    const CodeStatus status = diagnosis_status_read(asked, fiscal_year);  // a failure to read is not kept
    QMutexLocker lock(&r.mutex);
    // Bounds the memory by emptying the whole table; dropped answers are simply worked out again.
    if (r.diagnoses.size() > 200000) r.diagnoses.clear();
    r.diagnoses.insert(key, status);
    return status;
}

CodeStatus procedure_status(const QString& code, const QDate& date) {
    const QString asked = code.trimmed().toUpper();
    // Codes of CPT form leave here: the date plays no part for them and no HCPCS release needs to
    // be held.
    if (looks_like_cpt_code(asked)) return CPTDatabase::code_status(asked);
    std::shared_ptr<const HCPCSDatabase> db = hcpcs_current();
    // The database path is part of the key, so another release never gets an answer kept for this
    // one.
    const QString key = asked + QLatin1Char('|') + db->db_path();
    Registry& r = registry();
    // The outer optional says whether the code was asked before, the inner one whether the release
    // holds it. Merging the two would send each unknown code to the database again.
    std::optional<std::optional<HCPCSCodeRecord>> kept;
    {
        QMutexLocker lock(&r.mutex);
        auto found = r.procedures.constFind(key);
        if (found != r.procedures.constEnd()) kept = *found;
    }
    if (!kept) {
        kept = db->get_code(asked);  // a failure to read is not kept
        QMutexLocker lock(&r.mutex);
        if (r.procedures.size() > 200000) r.procedures.clear();
        r.procedures.insert(key, *kept);
    }
    // The record is kept, not the finished status, because the status depends on the exact day and
    // one record serves all dates.
    const std::optional<HCPCSCodeRecord>& record = *kept;
    if (!record) return with(CodeStatusKind::NotInCodeSet, asked, db->release());
    const QDate day = or_today(date);
    CodeStatus status = with(CodeStatusKind::Valid, record->code, db->release());
    status.description = record->description;
    status.text = record->status;
    // Both end days count as valid. With an add date of 01/01/2026 and a termination date of
    // 03/31/2026, 03/31 is Valid and 04/01 is Terminated.
    if (record->add_date.isValid() && day < record->add_date) {
        status.kind = CodeStatusKind::NotYetValid;
        status.until = record->add_date.toString(Qt::ISODate);
    } else if (record->termination_date.isValid() && day > record->termination_date) {
        status.kind = CodeStatusKind::Terminated;
        status.until = record->termination_date.toString(Qt::ISODate);
    }
    return status;
}

CodeStatus modifier_status(const QString& modifier, const QDate& date) {
    const QString asked = modifier.trimmed().toUpper();
    Registry& r = registry();
    // Held to the end, because `row` refers into the registry's list, which another thread could
    // otherwise replace.
    QMutexLocker lock(&r.mutex);
    load_modifiers_locked(r, newest_hcpcs_locked(r));
    auto found = r.modifier_index.constFind(asked);
    if (found == r.modifier_index.constEnd()) return with(CodeStatusKind::NotInCodeSet, asked, r.modifiers_release);
    const HcpcsRow& row = r.modifiers[size_t(*found)];
    const QDate day = or_today(date);
    CodeStatus status = with(CodeStatusKind::Valid, row.code, r.modifiers_release);
    status.description = row.long_description;
    if (row.add_date.isValid() && day < row.add_date) {
        status.kind = CodeStatusKind::NotYetValid;
        status.until = row.add_date.toString(Qt::ISODate);
    } else if (row.termination_date.isValid() && day > row.termination_date) {
        status.kind = CodeStatusKind::Terminated;
        status.until = row.termination_date.toString(Qt::ISODate);
    }
    return status;
}

QString code_choices(const QStringList& codes, const QString& header) {
    // `codes` must not be empty, as last() needs an element; diagnosis_verdict checks this before
    // calling. Two codes give "A or B", six give "A, B, C, D, E or F".
    const int shown = 6;
    if (codes.size() <= shown) {
        if (codes.size() == 1) return codes.first();
        return codes.mid(0, codes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + codes.last();
    }
    // Nine codes under E11 give the first six and then "or one of the 3 other codes under E11".
    return codes.mid(0, shown).join(QStringLiteral(", ")) +
           QStringLiteral(" or one of the %1 other codes under %2").arg(codes.size() - shown).arg(header);
}

namespace {

Verdict error(const CodeStatus& status, const QString& message) { return Verdict{Level::Error, message, status}; }

QString on_day(const QDate& date) {
    return date.isValid() ? QStringLiteral("a service on %1").arg(us_date(date)) : QStringLiteral("a service today");
}

}  // namespace

Verdict diagnosis_verdict(const QString& code, const QDate& date) {
    CodeStatus status;
    // A database that cannot be opened or read says nothing about the code, so it becomes a
    // Warning with an empty status, not an Error.
    try {
        status = diagnosis_status(code, date);
    } catch (const std::exception& e) {
        return Verdict{Level::Warning,
                       QStringLiteral("%1 could not be checked against ICD-10-CM: %2").arg(code, QString::fromUtf8(e.what())),
                       CodeStatus()};
    }
    const QString release = display_name(status.release);
    switch (status.kind) {
    case CodeStatusKind::Valid: return Verdict{Level::Valid, QString(), status};
    case CodeStatusKind::Category:
        // Happens for a deleted code in the years between its last billable year and its deletion,
        // where history_status lists no codes.
        if (status.billable_codes.isEmpty())
            return error(status, QStringLiteral("%1 is a category, not billable: use a more specific code under it").arg(status.code));
        return error(status, QStringLiteral("%1 is a category, not billable: use %2")
                                 .arg(status.code, code_choices(status.billable_codes, status.code)));
    case CodeStatusKind::Deleted: {
        // `until` is "FY" and a year here: "FY2024" gives 2024, which starts on 10/01/2023.
        const QDate from = fiscal_year_start(status.until.mid(2).toInt());
        return error(status, QStringLiteral("%1 was deleted from ICD-10-CM in %2 (%3): not valid for %4.")
                                 .arg(status.code, status.until, us_date(from), on_day(date)));
    }
    case CodeStatusKind::NotYetValid:
        return error(status, QStringLiteral("%1 was added to ICD-10-CM in %2 (%3): not yet a code for %4.")
                                 .arg(status.code, status.since, us_date(QDate::fromString(status.until, Qt::ISODate)),
                                      on_day(date)));
    case CodeStatusKind::NotInCodeSet:
    case CodeStatusKind::Unknown:
        // Falls back to the text as typed when the status has no code, so the message still names
        // something.
        return error(status, QStringLiteral("%1 is not in the %2 release: it is not a valid diagnosis code.")
                                 .arg(status.code.isEmpty() ? code : status.code, release));
    // diagnosis_status does not produce these kinds. Naming them in place of a default lets a
    // compiler that checks enum switches point out a kind added later.
    case CodeStatusKind::Terminated:
    case CodeStatusKind::ProbablyTerminated: break;
    }
    return Verdict{Level::Valid, QString(), status};
}

Verdict procedure_verdict(const QString& code, const QDate& date) {
    CodeStatus status;
    // Also catches the CodeDatabaseError that hcpcs_current throws when no HCPCS release is held.
    try {
        status = procedure_status(code, date);
    } catch (const std::exception& e) {
        return Verdict{Level::Warning,
                       QStringLiteral("%1 could not be checked against HCPCS: %2").arg(code, QString::fromUtf8(e.what())),
                       CodeStatus()};
    }
    const QString release = display_name(status.release);
    switch (status.kind) {
    case CodeStatusKind::Valid: return Verdict{Level::Valid, QString(), status};
    // procedure_status does not set this kind itself; it can come only from the CPT list. A code
    // missing there is not proven wrong, hence a Note.
    case CodeStatusKind::Unknown:
        return Verdict{Level::Note, QStringLiteral("%1 is not in the program's CPT list.").arg(code.trimmed().toUpper()), status};
    case CodeStatusKind::NotInCodeSet:
        return error(status, QStringLiteral("%1 is not in the %2 release.").arg(status.code, release));
    case CodeStatusKind::Terminated:
        return error(status, QStringLiteral("%1 was terminated on %2: not valid for %3.")
                                 .arg(status.code, us_date(QDate::fromString(status.until, Qt::ISODate)), on_day(date)));
    case CodeStatusKind::NotYetValid:
        return error(status, QStringLiteral("%1 takes effect on %2: not valid for %3.")
                                 .arg(status.code, us_date(QDate::fromString(status.until, Qt::ISODate)), on_day(date)));
    case CodeStatusKind::ProbablyTerminated:
    case CodeStatusKind::Category:
    case CodeStatusKind::Deleted: break;
    }
    return Verdict{Level::Valid, QString(), status};
}

Verdict modifier_verdict(const QString& modifier, const QDate& date) {
    const QString asked = modifier.trimmed().toUpper();
    // The release is asked first, so a modifier it shows as terminated is an Error even if the
    // program's own table lists it.
    CodeStatus status = modifier_status(asked, date);
    switch (status.kind) {
    case CodeStatusKind::Valid: return Verdict{Level::Valid, QString(), status};
    case CodeStatusKind::Terminated:
        return error(status, QStringLiteral("Modifier %1 was terminated on %2: not valid for %3.")
                                 .arg(asked, us_date(QDate::fromString(status.until, Qt::ISODate)), on_day(date)));
    case CodeStatusKind::NotYetValid:
        return error(status, QStringLiteral("Modifier %1 takes effect on %2: not valid for %3.")
                                 .arg(asked, us_date(QDate::fromString(status.until, Qt::ISODate)), on_day(date)));
    default: break;
    }
    // Not in the HCPCS release: a modifier of the program's table (every CPT
    // modifier and the common HCPCS ones) is valid.
    static const QSet<QString> known = [] {
        QSet<QString> codes;
        for (const ModifierEntry& entry : ModifiersDatabase::MODIFIERS_DATA()) codes.insert(entry.code);
        return codes;
    }();
    // The status still says NotInCodeSet although the level is Valid, so callers must decide by
    // the level and not by status.kind.
    if (known.contains(asked)) return Verdict{Level::Valid, QString(), status};
    return error(status, QStringLiteral("Modifier %1 is not a CPT modifier and not in the %2 release.")
                             .arg(asked, display_name(status.release)));
}

Verdict taxonomy_verdict(const QString& code) {
    if (taxonomy::find(code)) return Verdict{};
    return Verdict{Level::Warning,
                   QStringLiteral("%1 is not a provider taxonomy code of the %2 list.").arg(code.trimmed(), taxonomy::list_version()),
                   CodeStatus()};
}

QString newer_than_releases_warning(const QDate& date) {
    if (!date.isValid()) return QString();
    std::vector<Release> held = of_family(QStringLiteral("ICD-10-CM"));
    if (held.empty()) return QString();
    const int fiscal_year = fiscal_year_of(date);
    // The first release is the newest, so one comparison covers them all. With FY2026 as the
    // newest, 09/30/2026 gives nothing and 10/01/2026, which is FY2027, gives the warning.
    if (fiscal_year <= held.front().fiscal_year) return QString();
    return QStringLiteral("The date of service %1 falls in ICD-10-CM FY%2; the diagnoses were judged by %3, the newest "
                          "release held. Import the FY%2 release in Form Setup, Code Sets.")
        .arg(us_date(date))
        .arg(fiscal_year)
        .arg(held.front().name);
}

QString out_of_date_notice(const QDate& today) {
    QStringList notices;
    std::vector<Release> icd = of_family(QStringLiteral("ICD-10-CM"));
    const int fiscal_year = fiscal_year_of(today);
    if (!icd.empty() && fiscal_year > icd.front().fiscal_year)
        notices << QStringLiteral("ICD-10-CM FY%1 has been in effect since %2, but the newest release held is %3; "
                                  "diagnoses of later services are judged by it. Import the FY%1 release from the CDC "
                                  "(Form Setup, Code Sets, Import Code Set Release…).")
                       .arg(fiscal_year)
                       .arg(us_date(fiscal_year_start(fiscal_year)))
                       .arg(icd.front().name);
    std::vector<Release> hcpcs = of_family(QStringLiteral("HCPCS"));
    // A release effective 01/01/2026 is reported from 04/01/2026 on, that day included.
    if (!hcpcs.empty() && today >= hcpcs.front().effective.addMonths(3))
        notices << QStringLiteral("The %1 release is more than a quarter old; CMS publishes HCPCS each quarter. "
                                  "Import the current quarterly file (Form Setup, Code Sets, Import Code Set Release…).")
                       .arg(display_name(hcpcs.front().name));
    return notices.join(QLatin1Char('\n'));
}

QString out_of_date_notice_once(const QDate& today) {
    // Worked out before locking, since it takes the mutex itself through of_family.
    const QString notice = out_of_date_notice(today);
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // An empty notice does not use up the one turn, so a release that goes out of date while the
    // program runs is still reported.
    if (notice.isEmpty() || r.notice_given) return QString();
    r.notice_given = true;
    return notice;
}

// The shapes are read by hand: the scrub asks them of every code of every claim.
namespace {
// Accepts ASCII digits only; QChar::isDigit would also let through digits of other scripts.
bool digit(QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); }
bool letter(QChar ch) { return (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')); }
// The text without blanks at either end.
QStringView trimmed_view(const QString& text) {
    // Copies nothing: the view points into `text`, which must outlive it. Text made up of blanks
    // gives an empty view.
    int start = 0, end = text.size();
    while (start < end && text[start].isSpace()) ++start;
    while (end > start && text[end - 1].isSpace()) --end;
    return QStringView(text).mid(start, end - start);
}
}  // namespace

bool looks_like_icd10_code(const QString& text) {
    // A letter, then two digits or digit and letter (or, for the few newer codes such as QA0, a
    // letter and a digit), then up to four letters or digits, with or without the point.
    const QStringView code = trimmed_view(text);
    // The length test comes first because the next line reads the second and third characters
    // without checking.
    if (code.size() < 3 || !letter(code[0])) return false;
    if (!((digit(code[1]) && (digit(code[2]) || letter(code[2]))) || (letter(code[1]) && digit(code[2])))) return false;
    QStringView rest = code.mid(3);
    if (rest.isEmpty()) return true;
    // Only one point, straight after the third character, is accepted. "m79.a11" leaves "a11" and
    // passes; "E11." leaves nothing and fails; "E11.9.1" fails on its second point.
    if (rest[0] == QLatin1Char('.')) rest = rest.mid(1);
    if (rest.isEmpty() || rest.size() > 4) return false;
    for (QChar ch : rest)
        if (!digit(ch) && !letter(ch)) return false;
    return true;
}

bool looks_like_cpt_code(const QString& text) {
    // The first character must be a digit, so no text has both this form and the HCPCS one.
    // procedure_status uses this test to choose between the CPT list and the HCPCS release.
    const QStringView code = trimmed_view(text);
    if (code.size() != 5) return false;
    for (int i = 0; i < 4; ++i)
        if (!digit(code[i])) return false;
    return digit(code[4]) || letter(code[4]);
}

bool looks_like_hcpcs_code(const QString& text) {
    // Text of this form also passes looks_like_icd10_code: "E0110" reads there as E01 followed by
    // "10". The form alone therefore cannot tell a procedure from a diagnosis.
    const QStringView code = trimmed_view(text);
    if (code.size() != 5 || !letter(code[0])) return false;
    for (int i = 1; i < 5; ++i)
        if (!digit(code[i])) return false;
    return true;
}

}  // namespace code_sets
