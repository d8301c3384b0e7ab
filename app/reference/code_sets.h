#pragma once
// The code set releases the program holds and the one verdict of a code on a
// date of service, used by the scrub, the 837P pre-check and the assistant.
//
// Releases live in the data folder's reference area: the bundled ICD-10-CM
// FY2026 (with each code's history) and HCPCS January 2026 releases, and any
// release the user imported beside them (one code set file and database each).
// A diagnosis is judged by the ICD-10-CM release in effect on the date of
// service (fiscal year N runs from October 1 of N-1 to September 30 of N); an
// HCPCS code or modifier by its add and termination dates in the newest HCPCS
// release held; CPT, which no release file carries, by the program's own list.
#include "reference/code_database.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

class ICD10Database;
class HCPCSDatabase;
struct HcpcsRow;

namespace code_sets {

// The reference area of a data folder: DATA_DIR/reference.
QString reference_folder_of(const QString& data_dir);
// The reference area in use: the user's data folder's, unless set.
QString reference_folder();
void set_reference_folder(const QString& folder);

struct Release {
    QString family;    // "ICD-10-CM" or "HCPCS"
    QString name;      // "ICD-10-CM FY2026", "HCPCS 2026 January"
    QDate effective;   // the first day it is in effect
    int fiscal_year = 0;  // ICD-10-CM only
    QString source;    // the program's code set file
    QString database;  // its database file (imported releases)
    bool bundled = false;
};
// Every release held, ICD-10-CM first, newest first within each family.
std::vector<Release> releases();
// Reads the reference area again (after an import).
void reload();

// "HCPCS 2026 January" -> "HCPCS January 2026"; other names unchanged.
QString display_name(const QString& release_name);

// The databases of the release a date falls in (the newest held when the date
// is later than every release), opened once per run. Throw CodeDatabaseError.
std::shared_ptr<const ICD10Database> icd10_for(const QDate& date);
std::shared_ptr<const ICD10Database> icd10_bundled();
std::shared_ptr<const HCPCSDatabase> hcpcs_current();
// The HCPCS modifiers of the newest HCPCS release held.
const std::vector<HcpcsRow>& hcpcs_modifiers();

// What the code sets say of a code on a date (today when the date is null).
// The status names the release it comes from.
CodeStatus diagnosis_status(const QString& code, const QDate& date);
CodeStatus procedure_status(const QString& code, const QDate& date);
CodeStatus modifier_status(const QString& modifier, const QDate& date);

enum class Level { Valid, Note, Warning, Error };
struct Verdict {
    Level level = Level::Valid;
    QString message;  // empty when valid
    CodeStatus status;
};
// The verdicts the scrub and the 837P pre-check report. A procedure code of
// CPT form that the program's list does not hold is a Note ("not in the
// program's list"); every other code not valid on the date is an Error.
Verdict diagnosis_verdict(const QString& code, const QDate& date);
Verdict procedure_verdict(const QString& code, const QDate& date);
// A modifier is judged by its dates when the HCPCS release holds it; otherwise
// it is valid when CPT defines it or the program's modifier table holds it.
Verdict modifier_verdict(const QString& modifier, const QDate& date);
// An unknown taxonomy code is a Warning naming the list's version.
Verdict taxonomy_verdict(const QString& code);
// When `date` is later than every ICD-10-CM release held: a warning naming
// the release the diagnoses were judged by; empty otherwise.
QString newer_than_releases_warning(const QDate& date);

// What the user should know about the releases held on `today`: a newer
// ICD-10-CM fiscal year than the newest release, an HCPCS release more than a
// quarter old. Empty when both are current.
QString out_of_date_notice(const QDate& today);
// The notice once per run: the first call that finds one returns it, later calls nothing.
QString out_of_date_notice_once(const QDate& today);

// "A, B or C"; beyond six codes the first six and how many more there are.
QString code_choices(const QStringList& codes, const QString& header);

// ICD-10-CM form: a letter, two digits, and up to four letters or digits
// after them, with or without the point, in any case (u07.1, F32A, m79.a11).
bool looks_like_icd10_code(const QString& text);
// CPT form: five digits, or four digits and a letter (0001U, 0591T).
bool looks_like_cpt_code(const QString& text);
// HCPCS Level II form: a letter and four digits.
bool looks_like_hcpcs_code(const QString& text);

}  // namespace code_sets
