// The reference code databases against their anchors, measured in the same run:
// - first construction (building icd10.db, hcpcs.db and cpt.db) against the
//   sqlite3 shell loading the same rows with the same schema from .sql files;
// - one ICD-10-CM search (connect, stages, close) against Python's sqlite3
//   module running the same statements.
//
//   ./build/bench_code_databases
#include "reference/cpt_database.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this; it is passed on so that the child process
// inherits the environment.
extern char** environ;

namespace {

// The build prints its console lines; keep them out of the benchmark report.
class QuietStdout {
public:
    // Redirects the file descriptor rather than a stream, so output is caught whichever library
    // prints it. The flush comes first, since text still buffered from earlier would otherwise end
    // up in /dev/null.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
    }
    ~QuietStdout() {
        // Flushes while descriptor 1 still points to /dev/null, so lines buffered during the quiet
        // spell do not appear once it is restored.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    // A duplicate of the original standard output, owned by this object until the destructor puts
    // it back and closes it.
    int saved_ = -1;
};

// Same order as the constructions in BM_BuildThreeFiles.
const CodeFamily* const FAMILIES[] = {&ICD10Database::code_family(), &HCPCSDatabase::code_family(),
                                      &CPTDatabase::code_family()};

// SQL writes a quote inside a literal as two: Crohn's becomes 'Crohn''s'. The copy is needed
// because replace() changes the string in place.
QString sql_literal(const QString& text) { return "'" + QString(text).replace("'", "''") + "'"; }

// The schema and rows the program writes, as a script for the sqlite3 shell.
QByteArray shell_script(const CodeFamily& f) {
    QString sql;
    sql += QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2);\n").arg(f.table, f.column_sql);
    // The index takes its text from the main table through content=, so it does not fill itself
    // when rows are inserted there; the trigger below does that.
    sql += QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(code, description, keywords, "
                          "content='%2', content_rowid='rowid');\n").arg(f.fts, f.table);
    // Has to exist before the first INSERT, or the rows ahead of it would be missing from the
    // index.
    sql += QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON %2 BEGIN INSERT INTO %3(rowid, code, "
                          "description, keywords) VALUES (new.rowid, new.code, new.description, new.keywords); END;\n")
               .arg(f.trigger, f.table, f.fts);
    // One transaction around all the rows; without it sqlite3 would commit each INSERT on its own,
    // and the anchor would mostly measure commits.
    sql += QStringLiteral("BEGIN;\n");
    for (int i = 0; i < f.entry_count; ++i) {
        QString code = QString::fromUtf8(f.entries[i].code);
        QString description = QString::fromUtf8(f.entries[i].description);
        QString category = f.category_of(code);
        // A single arg() call fills all the places in one pass, so a "%1" inside a description
        // stays as it is; chained calls would replace it.
        sql += QStringLiteral("INSERT OR REPLACE INTO %1 (code, description, category, keywords) VALUES (%2, %3, %4, %5);\n")
                   .arg(f.table, sql_literal(code), sql_literal(description), sql_literal(category),
                        sql_literal(CodeDatabase::make_keywords(f, description, category)));
    }
    sql += QStringLiteral("COMMIT;\n");
    return sql.toUtf8();
}

// Runs `program args...` with standard input from `input_path`; its exit status.
int run_with_input(const std::vector<std::string>& argv, const std::string& input_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its own input and output, so no shell is involved and this process keeps its
    // descriptors as they are.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // These pointers refer to the strings in argv, which must outlive the spawn call; the cast
    // only satisfies the signature of posix_spawnp.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error code directly. The result is -1 here and also when a signal
    // ends the child, so callers need only compare with 0.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_BuildThreeFiles(benchmark::State& state) {
    QTemporaryDir root;
    // Lives until the function returns, so standard output is back before the benchmark prints its
    // figures.
    QuietStdout quiet;
    int run = 0;
    for (auto _ : state) {
        // A new folder for each pass, named 0, 1, 2 and so on, because a folder used before
        // already holds the three files and would not measure a first build.
        QString folder = root.filePath(QString::number(run++));
        ICD10Database icd10(folder);
        HCPCSDatabase hcpcs(folder);
        CPTDatabase cpt(folder);
        benchmark::DoNotOptimize(cpt.db_path());
    }
}
BENCHMARK(BM_BuildThreeFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Anchor: `sqlite3 FILE < FILE.sql` for each of the three files.
void BM_SqliteShellLoadsThreeFiles(benchmark::State& state) {
    QTemporaryDir root;
    std::vector<std::pair<QString, std::string>> scripts;  // file name, script path
    for (const CodeFamily* f : FAMILIES) {
        QString script = root.filePath(QString::fromLatin1(f->file_name) + ".sql");
        // Closed at the end of each turn of the loop, which flushes the script to disk before any
        // sqlite3 process reads it.
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly) || file.write(shell_script(*f)) < 0) {
            state.SkipWithError("cannot write the .sql script");
            return;
        }
        scripts.emplace_back(QString::fromLatin1(f->file_name), script.toStdString());
    }
    int run = 0;
    for (auto _ : state) {
        QString folder = root.filePath(QString::number(run++));
        // sqlite3 creates a missing database file but not a missing folder.
        QDir().mkpath(folder);
        for (const auto& [file_name, script] : scripts) {
            // One process per file, so the time includes three program starts as well as the
            // loading.
            if (run_with_input({"sqlite3", QDir(folder).filePath(file_name).toStdString()}, script) != 0) {
                state.SkipWithError("sqlite3 failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_SqliteShellLoadsThreeFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The benchmark argument indexes this array, so its length must match DenseRange(0, 3) in both
// search benchmarks. The texts are also put between single quotes in a shell command, so they must
// not contain one. "mi" is too short for the full-text stage of the Python script, which keeps
// only terms longer than two characters.
const char* const QUERIES[] = {"E11", "broken leg", "diabetes", "mi"};

// Builds the ICD-10 file on the first call and returns the same folder afterwards, so both search
// benchmarks read one file. The static directory keeps it on disk until the program ends.
const QString& search_folder() {
    static QTemporaryDir root;
    static const QString folder = [] {
        QuietStdout quiet;
        ICD10Database build(root.path());
        return root.path();
    }();
    return folder;
}

void BM_ICD10Search(benchmark::State& state) {
    ICD10Database db(search_folder());
    QString query = QString::fromLatin1(QUERIES[state.range(0)]);
    state.SetLabel(QUERIES[state.range(0)]);
    // The limit of 10 equals the default limit in the Python script; change both together.
    for (auto _ : state) benchmark::DoNotOptimize(db.search(query, 10));
}
BENCHMARK(BM_ICD10Search)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The same statements through Python's sqlite3 module: mean seconds per search
// on the first line, the codes found on the second.
const char* const PYTHON_SEARCH = R"PY(
import sqlite3, sys, time
path, query, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def search(query, limit=10):
    query = query.lower().strip()
    conn = sqlite3.connect(path)
    cur = conn.cursor()
    results, codes = [], []
    def keep(rows, match_type):
        for r in rows:
            results.append({'code': r[0], 'description': r[1], 'category': r[2],
                            'is_billable': bool(r[3]), 'match_type': match_type})
            codes.append(r[0])
    cur.execute("SELECT code, description, category, is_billable FROM icd10_codes "
                "WHERE code LIKE ? ORDER BY code LIMIT ?", (query.upper() + '%', limit))
    keep(cur.fetchall(), 'code')
    if len(results) < limit:
        terms = [t for t in query.replace('-', ' ').replace(',', ' ').split() if len(t) > 2]
        if terms:
            expr = ' OR '.join('"%s"*' % t for t in terms)
            exclude = (" AND c.code NOT IN (%s)" % ','.join('?' * len(codes))) if codes else ''
            try:
                cur.execute("SELECT c.code, c.description, c.category, c.is_billable FROM icd10_fts "
                            "JOIN icd10_codes c ON c.rowid = icd10_fts.rowid WHERE icd10_fts MATCH ?" + exclude +
                            " ORDER BY icd10_fts.rank LIMIT ?", [expr] + codes + [limit - len(results)])
                keep(cur.fetchall(), 'description')
            except sqlite3.OperationalError:
                pass
    if len(results) < limit:
        like = '%' + query + '%'
        exclude = (" AND code NOT IN (%s)" % ','.join('?' * len(codes))) if codes else ''
        cur.execute("SELECT code, description, category, is_billable FROM icd10_codes "
                    "WHERE (lower(description) LIKE ? OR lower(keywords) LIKE ?)" + exclude +
                    " ORDER BY rowid LIMIT ?", [like, like] + codes + [limit - len(results)])
        keep(cur.fetchall(), 'keyword')
    conn.close()
    return results
found = search(query)
start = time.perf_counter()
for _ in range(runs):
    search(query)
print((time.perf_counter() - start) / runs)
print(' '.join(r['code'] for r in found))
)PY";

// Python does the timing itself: it searches once untimed, then averages 2000 runs, so starting
// the interpreter and loading the script are not counted.
void BM_PythonICD10Search(benchmark::State& state) {
    const char* query = QUERIES[state.range(0)];
    state.SetLabel(query);
    QTemporaryDir scratch;
    QString script = scratch.filePath("search.py");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(PYTHON_SEARCH);
    // Closing flushes the script, which python3 opens by name below.
    file.close();
    QString out_path = scratch.filePath("out.txt");
    std::string command = "python3 '" + script.toStdString() + "' '" + QDir(search_folder()).filePath("icd10.db").toStdString() +
                          "' '" + query + "' 2000 > '" + out_path.toStdString() + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("python3 failed");
        return;
    }
    QFile out(out_path);
    out.open(QIODevice::ReadOnly);
    QStringList lines = QString::fromUtf8(out.readAll()).split('\n');
    double seconds = lines.value(0).toDouble();
    // Both sides must find the same codes in the same order.
    QStringList ours;
    for (const CodeSearchResult& hit : ICD10Database(search_folder()).search(QString::fromLatin1(query), 10))
        ours << hit.code;
    // Compares the joined text, so the same codes in another order also count as a mismatch.
    if (ours.join(' ') != lines.value(1)) {
        state.SkipWithError("Python found other codes");
        return;
    }
    // Hands over the mean already measured instead of timing this loop; 0.0005 s is shown as 500
    // microseconds. With Iterations(1) the loop body runs once.
    for (auto _ : state) state.SetIterationTime(seconds);
}
BENCHMARK(BM_PythonICD10Search)->DenseRange(0, 3)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
