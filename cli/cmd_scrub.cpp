// tessaly-cli scrub --data DIR [--settings DIR] CLAIM_ID: the scrub of a stored claim, one line
// per finding ("error"/"warning", field, message, tab-separated), then one
// "info" line per code the program's code lists do not hold, then one
// "passed" line per passed check, in the scrub's order.
// tessaly-cli scrub --data DIR --all: one summary line per stored claim
// (outcome, claim id, patient — claim name — date of service, counts).
// Both check each claim against the patient's other stored claims and the
// payers' filing limits of the settings (the per-user settings without --settings).
// Both exit 1 when a claim has an error, 0 otherwise (2 for wrong usage).
#include "cli_command.h"
#include "reference/code_sets.h"
#include "billing/stored_records.h"
#include "console_to_stderr.h"

#include "store/database.h"
#include "billing/scrub.h"
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <thread>
#include <vector>

static QString tsv_cell(QString text) {
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

static void print_findings(const char* kind, const std::vector<ScrubFinding>& findings) {
    for (const ScrubFinding& f : findings)
        cli_out(QStringLiteral("%1\t%2\t%3\n").arg(QLatin1String(kind), tsv_cell(f.field), tsv_cell(f.message)));
}

// Both read the store while its console lines go to standard error, then print.
// The scrub of a stored claim in its practice: against `stored` and the payers' limits in `payers`
// (the electronic-claims settings' payer list).
static ScrubResult scrub_stored(const Json& claim, const ScrubValues& values, const Json& payers,
                                const StoredServices& stored) {
    ClaimView view(claim);
    ScrubContext context{timely_filing_days(payers, values), view.id(), view.owner_id(), &stored};
    return validate_claim_data(values, QDateTime::currentDateTime(), context);
}

static Json payer_list(const Settings& settings) { return settings.get(QStringLiteral("edi"), QStringLiteral("payers")); }

static int scrub_one(Database& database, const Settings& settings, ConsoleToStderr& console, const QString& claim_id,
                     const QString& data_dir) {
    std::optional<Json> claim = database.get_record(claim_id);
    StoredServices stored;
    if (claim)
        for (const Json& other : database.get_records(ClaimView(*claim).owner_id())) stored.add(other);
    console.restore();
    if (!claim) {
        cli_err(QStringLiteral("No claim with the id %1 in %2\n").arg(claim_id, data_dir));
        return 1;
    }
    ScrubResult result = scrub_stored(*claim, scrub_values(ClaimView(*claim).data().object()), payer_list(settings), stored);
    print_findings("error", result.errors);
    print_findings("warning", result.warnings);
    print_findings("info", result.notes);
    for (const QString& label : result.passed) cli_out(QStringLiteral("passed\t%1\n").arg(tsv_cell(label)));
    return result.errors.empty() ? 0 : 1;
}

static int scrub_all(Database& database, const Settings& settings, ConsoleToStderr& console) {
    QHash<QString, QString> patient_names;
    for (const Json& patient : database.get_templates()) patient_names.insert(PatientView(patient).id(), PatientView(patient).name());
    std::vector<Json> claims = database.get_records();
    console.restore();
    StoredServices stored;
    for (const Json& claim : claims) stored.add(claim);
    const Json payers = payer_list(settings);
    std::vector<const Json*> sent;
    for (const Json& claim : claims)
        if (ClaimView(claim).counts_as_claim()) sent.push_back(&claim);  // a template is not sent, so not scrubbed
    // Each claim's line; the claims are scrubbed on up to four threads (a claim's checks read
    // only the claim, the index of the others and the code sets, which lock what they share),
    // and the lines are printed in the store's order.
    std::vector<QString> lines(sent.size());
    std::vector<char> failed(sent.size(), 0);
    auto scrub_share = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            ClaimView view(*sent[i]);
            ScrubValues values = scrub_values(view.data().object());
            ScrubResult result = scrub_stored(*sent[i], values, payers, stored);
            failed[i] = !result.errors.empty();
            const char* outcome = !result.errors.empty() ? "failed" : !result.warnings.empty() ? "warnings" : "passed";
            lines[i] = QStringLiteral("%1\t%2\t%3\t%4\n")
                           .arg(QLatin1String(outcome), view.id(),
                                tsv_cell(scrub_claim_title(patient_names.value(view.owner_id()), view.name(), values)),
                                scrub_summary_line(result));
        }
    };
    const unsigned threads = sent.size() < 2000 ? 1u : std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    const size_t share = (sent.size() + threads - 1) / threads;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        const size_t from = t * share, to = std::min(sent.size(), from + share);
        if (from < to) workers.emplace_back(scrub_share, from, to);
    }
    scrub_share(0, std::min(sent.size(), share));
    for (std::thread& worker : workers) worker.join();
    bool any_error = false;
    QString out;
    for (size_t i = 0; i < sent.size(); ++i) {
        any_error = any_error || failed[i];
        out += lines[i];
    }
    cli_out(out);
    return any_error ? 1 : 0;
}

static int run_scrub(const QStringList& arguments) {
    QStringList args = arguments;
    QString data_dir = take_option(args, QStringLiteral("--data"));
    QString settings_dir = take_option(args, QStringLiteral("--settings"));
    bool all = args.removeAll(QStringLiteral("--all")) > 0;
    if (data_dir.isEmpty() || args.size() != (all ? 0 : 1)) {
        cli_err(QStringLiteral("usage: tessaly-cli scrub --data DIR [--settings DIR] CLAIM_ID\n"
                               "       tessaly-cli scrub --data DIR [--settings DIR] --all\n"));
        return 2;
    }
    if (!data_folder_exists(data_dir)) return 1;
    ConsoleToStderr console;
    // Codes are judged by the releases held in this data folder's reference area.
    code_sets::set_reference_folder(code_sets::reference_folder_of(QDir::current().absoluteFilePath(data_dir)));
    Database database(QDir::current().absoluteFilePath(data_dir), StoreLoading::Now, ClaimsText::Mapped);
    Settings settings(settings_dir.isEmpty() ? QString() : QDir::current().absoluteFilePath(settings_dir));
    return all ? scrub_all(database, settings, console) : scrub_one(database, settings, console, args.first(), data_dir);
}

static CliCommandRegistrar scrub_command({"scrub", "scrub --data DIR [--settings DIR] CLAIM_ID | --all", run_scrub});
