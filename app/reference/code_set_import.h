#pragma once
// Loading an official code set release into the data folder's reference area:
// the CDC/CMS ICD-10-CM code descriptions zip or its order file, the CMS HCPCS
// Level II quarterly zip or its fixed-width TXT. The release is checked whole
// before anything is written; it is stored as the program's code set file and
// database beside the bundled releases, replacing one of the same name.
#include <QString>
#include <functional>

struct CodeSetImport {
    bool ok = false;
    // One line for the user: "ICD-10-CM FY2025: 74,260 billable codes of 97,297
    // imported", or why the file was refused (nothing was changed then).
    QString message;
    QString release;  // "ICD-10-CM FY2025", "HCPCS 2026 January"; empty when refused
};

// Imports `file` into `reference_folder`. `progress` (0..100) may be empty.
CodeSetImport import_code_set(const QString& file, const QString& reference_folder,
                              const std::function<void(int)>& progress = {});
