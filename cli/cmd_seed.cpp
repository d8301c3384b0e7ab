// tessaly-cli seed: writes a synthetic practice into a data folder.
#include "cli_command.h"

#include "store/practice_seed.h"

// Reads the practice's sizes from the options and passes them to seed_practice, which does the
// writing. Options left out keep the defaults of SeedOptions. Parsing removes what it recognises,
// so any leftover argument is a usage error, and nothing is written until all values have passed.
static int run_seed(const QStringList& arguments) {
    QStringList args = arguments;
    SeedOptions options;
    QString data = take_option(args, QStringLiteral("--data"));
    bool ok = true;
    // A bad value such as "-5" or "abc" is reported and clears ok, but parsing goes on, so several
    // bad numbers are reported in one run.
    auto number = [&](const QString& flag, int fallback) {
        QString text = take_option(args, flag);
        if (text.isEmpty()) return fallback;
        bool parsed = false;
        int value = text.toInt(&parsed);
        if (!parsed || value < 0) {
            cli_err(QStringLiteral("%1 needs a whole number, not \"%2\"\n").arg(flag, text));
            ok = false;
        }
        return value;
    };
    options.patients = number(QStringLiteral("--patients"), options.patients);
    options.claims_per_patient = number(QStringLiteral("--claims-per-patient"), options.claims_per_patient);
    // The seed is parsed as an int, so 2147483647 is the largest accepted; 2147483648 fails to
    // parse.
    options.seed = quint32(number(QStringLiteral("--seed"), int(options.seed)));
    if (args.removeAll(QStringLiteral("--postings")) > 0) options.postings = true;
    if (data.isEmpty() || !ok || !args.isEmpty()) {
        cli_err(QStringLiteral("usage: tessaly-cli seed --data DIR --patients N --claims-per-patient M [--seed S] [--postings]\n"));
        return 2;
    }
    SeedResult result = seed_practice(data, options);
    if (!result.written) {
        cli_err(QStringLiteral("Could not write the practice: %1\n").arg(result.written.error));
        return 1;
    }
    cli_out(QStringLiteral("%1 patients, %2 claims, %3 postings written to %4\n")
                .arg(result.patients).arg(result.claims).arg(result.postings).arg(data));
    return 0;
}

static CliCommandRegistrar seed_command(
    {"seed", "seed --data DIR --patients N --claims-per-patient M [--seed S] [--postings]", run_seed});
