// tessaly-cli store and migrate: which engine keeps a data folder's practice
// and how much it holds, and moving it to another engine.
#include "cli_command.h"
#include "console_to_stderr.h"

#include "store/database.h"
#include "store/store_migration.h"

static int run_store(const QStringList& arguments) {
    QStringList args = arguments;
    QString data = take_option(args, QStringLiteral("--data"));
    if (data.isEmpty() || !args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli store --data DIR\n"));
        return 2;
    }
    if (!data_folder_exists(data)) return 1;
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
    StoreRecord::Engine engine = StoreRecord::Engine::JsonFiles;
    bool known = true;
    if (to == QLatin1String("sqlite")) engine = StoreRecord::Engine::Sqlite;
    else if (to != QLatin1String("json")) known = false;
    if (data.isEmpty() || !known || !args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli migrate --data DIR --to sqlite|json\n"));
        return 2;
    }
    if (!data_folder_exists(data)) return 1;
    ConsoleToStderr console;
    MigrationResult result = migrate_store(data, engine);
    console.restore();
    if (!result.ok) {
        cli_err(QStringLiteral("Move failed, nothing changed: %1\n").arg(result.error));
        return 1;
    }
    cli_out(migration_summary(result, engine) + QLatin1Char('\n'));
    return 0;
}

static CliCommandRegistrar store_command({"store", "store --data DIR", run_store});
static CliCommandRegistrar migrate_command({"migrate", "migrate --data DIR --to sqlite|json", run_migrate});
