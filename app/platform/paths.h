#pragma once
// The program's folders, decided once on first use.
//
// Installed (the executable lives in a "bin" folder whose sibling
// "share/tessaly" holds the read-only files): BUNDLE_DIR is that share folder,
// user data goes under APPDATA (or the home folder) + "Tessaly/data_local".
// From the build tree: every folder is relative to the project root.
#include <QString>

namespace paths {

QString APP_DIR();
QString BUNDLE_DIR();
QString ASSETS_DIR();
QString DATA_DIR();
QString DATA_LOCAL_DIR();

// The folder in which the reference database `file_name` is read or built.
// A folder other than the bundle's data folder is used as given. The bundle's
// data folder is used when the file is there or the folder can be written
// (the build tree, or a prebuilt installed copy); otherwise a per-user folder
// under the user's data folder, so an installed program never tries to build
// into its read-only bundle.
QString usable_reference_folder(const QString& preferred, const QString& file_name,
                                const QString& bundle_data_dir = DATA_DIR());

// The two folders the application stage looks in for its icon and style sheet.
QString base_dir();
QString bundle_dir();

}  // namespace paths
