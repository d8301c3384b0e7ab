/*
 * Picks the folder a file dialog opens in and records the folder of the file the user chose. A
 * table gives each purpose its own settings key and, for some, further places to look;
 * start_folder takes the first of these that exists on disk. remember_folder writes the purpose's
 * own key alone, so the further places count only while that key holds no existing folder.
 */
#include "ui_logic/file_folders.h"

#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <vector>

namespace {

const QString FOLDERS_CATEGORY = QStringLiteral("folders");

struct StoredFolder {
    const char* category;
    const char* key;
};

struct PurposeFolders {
    FilePurpose purpose;
    const char* key;                         // where the purpose's own folder is kept
    std::vector<StoredFolder> also_tried;    // older or related folders, in order
};

// The PDF folder was kept under "print" before every purpose had its own key;
// it is still read so that no user loses the folder they had.
const std::vector<PurposeFolders>& purposes() {
    static const std::vector<PurposeFolders> table = {
        {FilePurpose::Backup, "backup", {}},
        {FilePurpose::Import, "import", {{"folders", "backup"}, {"folders", "export"}}},
        {FilePurpose::Export, "export", {{"folders", "backup"}}},
        {FilePurpose::Codes, "codes", {}},
        {FilePurpose::Pdf, "pdf", {{"print", "last_pdf_folder"}}},
        {FilePurpose::Reports, "reports", {}},
        {FilePurpose::ElectronicClaims, "electronic_claims", {}},
        {FilePurpose::Remittances, "remittances", {{"folders", "electronic_claims"}}},
    };
    return table;
}

const PurposeFolders& folders_of(FilePurpose purpose) {
    for (const PurposeFolders& entry : purposes())
        if (entry.purpose == purpose) return entry;
    // A purpose without a row in the table would share the Backup folder, so a new FilePurpose
    // needs a row of its own.
    return purposes().front();
}

QString existing_folder(const Settings& settings, const QString& category, const QString& key) {
    QString folder = settings.get(category, key, Json()).to_string();
    // A stored folder that was deleted or sits on a drive now absent counts as not stored, which
    // lets the caller go on to the next place.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

}  // namespace

QString start_folder(const Settings* settings, FilePurpose purpose) {
    if (settings) {
        const PurposeFolders& entry = folders_of(purpose);
        QString folder = existing_folder(*settings, FOLDERS_CATEGORY, QLatin1String(entry.key));
        // Import, for example, tries "import", then "backup", then "export", and stops at the
        // first hit.
        for (const StoredFolder& other : entry.also_tried) {
            if (!folder.isEmpty()) break;
            folder = existing_folder(*settings, QLatin1String(other.category), QLatin1String(other.key));
        }
        if (!folder.isEmpty()) return folder;
    }
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QString start_path(const Settings* settings, FilePurpose purpose, const QString& file_name) {
    return QDir(start_folder(settings, purpose)).filePath(file_name);
}

bool remember_folder(Settings& settings, FilePurpose purpose, const QString& chosen_file) {
    // The path is made absolute so that it does not depend on the working folder of a later run.
    settings.set(FOLDERS_CATEGORY, QLatin1String(folders_of(purpose).key), Json(QFileInfo(chosen_file).absolutePath()));
    return settings.save();
}
