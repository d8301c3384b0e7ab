#pragma once
// tessaly-cli sub-commands register themselves here, one file per command.
#include <QStringList>
#include <functional>

struct CliCommand {
    const char* name;
    const char* usage;
    std::function<int(const QStringList& args)> run;  // args after the command name
};

void register_cli_command(const CliCommand& command);

struct CliCommandRegistrar {
    explicit CliCommandRegistrar(const CliCommand& command) { register_cli_command(command); }
};

// Prints text to standard output / standard error as UTF-8.
void cli_out(const QString& text);
void cli_err(const QString& text);
// Value of "--flag VALUE" in args, removing both; empty when absent.
QString take_option(QStringList& args, const QString& flag);
// True when data_dir names an existing folder; otherwise says so on standard error.
// Commands check it first: opening the store would create a missing folder and copy the form into it.
bool data_folder_exists(const QString& data_dir);
