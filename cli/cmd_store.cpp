// tessaly-cli store and migrate: which engine keeps a data folder's practice
// and how much it holds, and moving it to another engine.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "store/database.h"
#include "store/store_migration.h"

// Opens the store with StoreLoading::Now and prints its description: on standard output with exit
// 0, or on standard error with exit 1 when the store reports a problem.
static int run_store(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    // take_option removes the flag together with its value, so anything left is an argument this
    // command does not know. A trailing --data without a value stays in the list and yields an
    // empty string, which also ends here.
    if (data.isEmpty() || !args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli store --data DIR\n"));
        return 2;
    }
    if (!data_folder_exists(data)) return 1;
    // Must stand before the Database, whose console lines would otherwise mix with the result;
    // restore() must come before cli_out, or the description would go to standard error.
    ConsoleToStderr console;
    Database db(data, StoreLoading::Now, ClaimsText::Mapped);
    console.restore();
    if (!db.store_problem().isEmpty()) {
        cli_err(store_description(db) + QLatin1Char('\n'));
        return 1;
    }
    cli_out(store_description(db) + QLatin1Char('\n'));
    return 0;
}

static int run_migrate(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    QString to = take_option(args, QStringLiteral("--to"));
    if (data.isEmpty() || to.isEmpty() || !args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli migrate --data DIR --to sqlite|json|postgresql://USER@HOST:PORT/DB\n"));
        return 2;
    }
    StoreRecord target;
    QString problem;
    // The address is parsed before the folder is looked at, so a mistyped target exits 2, like
    // wrong usage, with no store opened; a failed move exits 1.
    if (!parse_store_address(to, &target, &problem)) {
        cli_err(QStringLiteral("Move failed, nothing changed: %1\n").arg(problem));
        return 2;
    }
    if (!data_folder_exists(data)) return 1;
    ConsoleToStderr console;
    MigrationResult result = migrate_store(data, target);
    console.restore();
    if (!result.ok) {
        cli_err(QStringLiteral("Move failed, nothing changed: %1\n").arg(result.error));
        return 1;
    }
    cli_out(migration_summary(result, target.engine) + QLatin1Char('\n'));
    return 0;
}

static int run_use_store(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    // The address is positional: exactly one argument must remain once --data and its value are
    // taken out, and args.first() below relies on that.
    if (data.isEmpty() || args.size() != 1) {
        cli_err(QStringLiteral("usage: tessaly-cli use-store --data DIR postgresql://USER@HOST:PORT/DB\n"));
        return 2;
    }
    StoreRecord shared;
    QString problem;
    if (!parse_store_address(args.first(), &shared, &problem)) {
        cli_err(QStringLiteral("Not changed: %1\n").arg(problem));
        return 2;
    }
    if (!data_folder_exists(data)) return 1;
    ConsoleToStderr console;
    WriteResult written = use_store(data, shared);
    console.restore();
    if (!written) {
        cli_err(QStringLiteral("Not changed: %1\n").arg(written.error));
        return 1;
    }
    cli_out(QStringLiteral("The data folder %1 now uses the practice in %2\n").arg(data, shared.address()));
    return 0;
}

// Static objects, constructed before main looks a command up by name.
static CliCommandRegistrar store_command({"store", "store --data DIR", run_store});
static CliCommandRegistrar migrate_command(
    {"migrate", "migrate --data DIR --to sqlite|json|postgresql://USER@HOST:PORT/DB", run_migrate});
static CliCommandRegistrar use_store_command({"use-store", "use-store --data DIR postgresql://USER@HOST:PORT/DB", run_use_store});
