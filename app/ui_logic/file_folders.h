#pragma once
// Where a file dialog starts: the folder last used for the same purpose (kept in
// the settings, category "folders"), else the user's Documents folder, else the
// home folder; never the program's working folder.
#include <QString>

class Settings;

enum class FilePurpose {
    Backup,  // database backups
    Import,  // database imports (restores); a backup folder is the next guess
    Export,  // database exports
    Codes,   // custom code files, imported and exported
    Pdf,     // claims saved as PDF
    Reports, // copies of the assistant's reports
    ElectronicClaims,  // exported 837P claim files
    Remittances,       // 835 remittance files to import; the claim-file folder is the next guess
};

// The folder to start in, always an existing one. `settings` may be null.
QString start_folder(const Settings* settings, FilePurpose purpose);
// `file_name` inside the start folder, for a save dialog's proposed name.
QString start_path(const Settings* settings, FilePurpose purpose, const QString& file_name);
// Remembers the folder of a file the user chose and writes the settings file;
// false when that write failed (the folder is still remembered for this run).
bool remember_folder(Settings& settings, FilePurpose purpose, const QString& chosen_file);
