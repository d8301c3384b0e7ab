// tessaly-cli import-code-set [--data DIR] FILE: loads an official ICD-10-CM
// or HCPCS release (the zip as published, or its order file / TXT file) into
// the data folder's reference area. One line on success; a message and a
// non-zero exit, with nothing changed, for anything else.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "platform/paths.h"
#include "reference/code_set_import.h"
#include "reference/code_sets.h"

#include <QDir>

static int run_import_code_set(const QStringList& arguments) {
    QStringList args = arguments;
    const QString data_dir = take_option(args, QStringLiteral("--data"));
    if (args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli import-code-set [--data DIR] FILE\n"));
        return 2;
    }
    const QString folder = code_sets::reference_folder_of(
        data_dir.isEmpty() ? paths::DATA_LOCAL_DIR() : QDir::current().absoluteFilePath(data_dir));
    ConsoleToStderr console;  // the database build's lines stay off standard output
    const CodeSetImport result = import_code_set(QDir::current().absoluteFilePath(args.first()), folder);
    console.restore();
    if (!result.ok) {
        cli_err(result.message + QLatin1Char('\n'));
        return 1;
    }
    cli_out(result.message + QLatin1Char('\n'));
    return 0;
}

static CliCommandRegistrar import_code_set_command(
    {"import-code-set", "import-code-set [--data DIR] FILE", run_import_code_set});
