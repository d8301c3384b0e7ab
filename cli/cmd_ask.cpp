// tessaly-cli ask [--data DIR] [--settings DIR] MESSAGE...: the billing
// assistant's answer to one message, over that store and those settings.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "assistant/agent.h"
#include "reference/code_sets.h"
#include "store/database.h"
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <exception>


static int run_ask(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    QString settings_dir = take_option(args, QStringLiteral("--settings"));
    if (args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli ask [--data DIR] [--settings DIR] MESSAGE...\n"));
        return 2;
    }
    QString message = args.join(QLatin1Char(' '));

    ConsoleToStderr console;  // standard output carries the answer alone
    try {
        Database database(data_dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(data_dir), StoreLoading::Now,
                          ClaimsText::Mapped);
        Settings settings(settings_dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(settings_dir));
        // The code databases and releases of a chosen data folder are in its reference area.
        if (!data_dir.isEmpty())
            code_sets::set_reference_folder(code_sets::reference_folder_of(QDir::current().absoluteFilePath(data_dir)));
        CMS1500Agent agent(&database, &settings, code_sets::reference_folder());
        QString answer = agent.process_message(message);
        console.restore();
        cli_out(answer + QLatin1Char('\n'));
        if (!agent.last_report_path().isEmpty()) cli_err(QStringLiteral("Report: ") + agent.last_report_path() + QLatin1Char('\n'));
        return 0;
    } catch (const std::exception& error) {
        console.restore();
        cli_err(QStringLiteral("Error: ") + QString::fromUtf8(error.what()) + QLatin1Char('\n'));
        return 1;
    }
}

static CliCommandRegistrar ask_command({"ask", "ask [--data DIR] [--settings DIR] MESSAGE...", run_ask});
