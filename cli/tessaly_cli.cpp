// Headless commands over the store, the form and the assistant.
#include "cli_command.h"

#include "platform/store_lock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <map>

// Holds the command table and the helpers the commands share, and runs the command named by the
// first argument. Registrars fill the table during static initialization, before main looks a name
// up. The map is a local static because initialization order across source files is not fixed: the
// first registrar to run creates it.
static std::map<QString, CliCommand>& commands() {
    static std::map<QString, CliCommand> all;
    return all;
}

void register_cli_command(const CliCommand& command) { commands()[QString::fromLatin1(command.name)] = command; }

void cli_out(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
}

void cli_err(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}

bool data_folder_exists(const QString& data_dir) {
    if (QFileInfo(data_dir).isDir()) return true;
    cli_err(QStringLiteral("No data folder at %1\n").arg(data_dir));
    return false;
}

// A flag in last place has no value and stays in args, where a command's check for leftover
// arguments can catch it.
QString take_option(QStringList& args, const QString& flag) {
    int i = args.indexOf(flag);
    if (i < 0 || i + 1 >= args.size()) return QString();
    QString value = args.at(i + 1);
    // The value goes first; removing the flag first would shift the value down to i.
    args.removeAt(i + 1);
    args.removeAt(i);
    return value;
}

static void print_usage() {
    cli_err(QStringLiteral("usage: tessaly-cli COMMAND [ARGS]\ncommands:\n"));
    for (const auto& c : commands()) cli_err(QStringLiteral("  %1\n").arg(QString::fromUtf8(c.second.usage)));
}

int main(int argc, char** argv) {
    // Painting text and images needs a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A command waits longer than the window for the store's write lock: the
    // window's writes are short, and a nightly job should not fail on one.
    StoreWriteLock::set_default_wait_ms(30000);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        print_usage();
        return 2;
    }
    QString name = args.takeFirst();
    auto it = commands().find(name);
    if (it == commands().end()) {
        cli_err(QStringLiteral("unknown command: %1\n").arg(name));
        print_usage();
        return 2;
    }
    return it->second.run(args);
}
