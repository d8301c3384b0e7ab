#include "reference/code_database.h"

#include "reference/code_set_files.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "util/values.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <sqlite3.h>

namespace {

// Process-wide settings, applied before SQLite's first use (later calls are
// refused by SQLite and change nothing): no memory statistics, which would take
// a global lock on every allocation.
bool configure_sqlite() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
}

// One SQLite connection, closed when it goes out of scope.
class Connection {
public:
    // `shown_path` names the file in error messages.
    Connection(const QString& path, int flags, const QString& shown_path = QString()) {
        static const bool configured = configure_sqlite();
        (void)configured;
        // Each connection lives inside one call on one thread.
        flags |= SQLITE_OPEN_NOMUTEX;
        QByteArray name = flags & SQLITE_OPEN_URI ? path.toUtf8() : QFile::encodeName(path);
        int rc = sqlite3_open_v2(name.constData(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            db_ = nullptr;
            throw CodeDatabaseError(
                (message + QStringLiteral(": ") + (shown_path.isEmpty() ? path : shown_path)).toStdString());
        }
        sqlite3_extended_result_codes(db_, 1);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens a finished database file for reading. The file is never written
    // after its build, so SQLite may skip locking and journal checks.
    static Connection for_reading(const QString& path) {
        return Connection(reading_uri(path), READING_FLAGS, path);
    }
    static constexpr int READING_FLAGS = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    static QString reading_uri(const QString& path) {
        QString absolute = QFileInfo(path).absoluteFilePath();
        if (!absolute.startsWith('/')) absolute.prepend('/');
        return QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) +
               QStringLiteral("?immutable=1");
    }

    sqlite3* handle() const { return db_; }
    [[noreturn]] void fail() const { throw CodeDatabaseError(sqlite3_errmsg(db_)); }

    void exec(const QByteArray& sql) {
        if (sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) fail();
    }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement; every value reaches SQLite through bind().
class Statement {
public:
    Statement(Connection& connection, const QByteArray& sql) : connection_(connection) {
        if (sqlite3_prepare_v2(connection.handle(), sql.constData(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            connection.fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // A null QString binds SQL NULL.
    void bind(int index, const QString& value) {
        if (value.isNull()) {
            check(sqlite3_bind_null(stmt_, index));
            return;
        }
        QByteArray utf8 = value.toUtf8();
        check(sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, int value) { check(sqlite3_bind_int(stmt_, index, value)); }

    // SQLITE_ROW, SQLITE_DONE or the error code; the caller decides what an error means.
    int step() { return sqlite3_step(stmt_); }
    // True for a row, false when done; throws on an error.
    bool next() {
        int rc = step();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        connection_.fail();
    }
    void run() {
        while (next()) {
        }
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

    int columns() const { return sqlite3_column_count(stmt_); }
    // Column text; a null QString for SQL NULL.
    QString text(int column) const {
        if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return QString();
        const char* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return QString::fromUtf8(value, sqlite3_column_bytes(stmt_, column));
    }
    int integer(int column) const { return sqlite3_column_int(stmt_, column); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) connection_.fail();
    }
    Connection& connection_;
    sqlite3_stmt* stmt_ = nullptr;
};

QByteArray latin1(const char* text) { return QByteArray(text); }

// "?,?,?" for a NOT IN list of n codes; only the count of place holders is written into SQL.
QByteArray exclusion_clause(const char* column, int n) {
    if (n == 0) return QByteArray();
    QByteArray marks;
    for (int i = 0; i < n; ++i) marks += i ? ",?" : "?";
    return QByteArray(" AND ") + column + " NOT IN (" + marks + ")";
}

int code_points(const QString& text) { return text.toUcs4().size(); }

// The full-text terms of a query. Terms of two characters or fewer are
// dropped, but for numbers ("type 2"), which are kept as whole terms; the
// other terms become quoted prefix terms. Words that nearly every title holds
// ("with", "of") are dropped while other terms remain: as prefixes they match
// most of the code set and only slow the ranking. A double quote inside a
// term makes SQLite reject the expression, which only drops the full-text
// stage. A repeated term is written once: thousands of copies of one term (a
// pasted text) make FTS5 take seconds.
QStringList full_text_terms(const QString& query, const char* separators) {
    static const QSet<QString> common = {"and", "the", "for", "with", "without", "due", "other", "not", "from", "into"};
    QString spaced = query;
    for (const char* c = separators; *c; ++c) spaced.replace(QChar::fromLatin1(*c), QChar(' '));
    QStringList terms, common_terms;
    QSet<QString> seen;
    for (const QString& term : spaced.simplified().split(QChar(' '), Qt::SkipEmptyParts)) {
        if (seen.contains(term)) continue;
        bool number = false;
        term.toInt(&number);
        if (code_points(term) <= 2 && !number) continue;
        seen.insert(term);
        const QString written = QStringLiteral("\"") + term +
                                (number && code_points(term) <= 2 ? QStringLiteral("\"") : QStringLiteral("\"*"));
        (common.contains(term) ? common_terms : terms) << written;
    }
    return terms.isEmpty() ? common_terms : terms;
}

// Whether a location names the database file itself rather than its folder.
bool names_database_file(const QString& location) {
    QFileInfo info(location);
    return !info.isDir() && info.suffix().compare(QLatin1String("db"), Qt::CaseInsensitive) == 0;
}

// FNV-1a over the bytes of a text, continuing from `hash`.
quint32 fnv1a(quint32 hash, const QByteArray& bytes) {
    for (char byte : bytes) {
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    return hash;
}

// Raised by hand when the way a file is built changes in a way the hashed inputs do not show.
constexpr int BUILD_REVISION = 4;

// Folders that may hold the prebuilt files: the bundle's data folder and, in a
// build tree, the folder the build writes them to.
QStringList prebuilt_folders() {
    QStringList folders{paths::DATA_DIR()};
#ifdef TESSALY_PREBUILT_DATA_DIR
    folders << QStringLiteral(TESSALY_PREBUILT_DATA_DIR);
#endif
    return folders;
}

int user_version_of(const QString& path) {
    try {
        Connection connection = Connection::for_reading(path);
        Statement statement(connection, "PRAGMA user_version");
        return statement.next() ? statement.integer(0) : 0;
    } catch (const CodeDatabaseError&) {
        return 0;
    }
}

// The reading connection of a finished file, kept for the thread's later
// calls while the file stays the same (a rebuilt or imported file has another
// stamp and gets a connection of its own).
Connection& reading_connection(const QString& path) {
    static thread_local QHash<QString, std::shared_ptr<Connection>> open;
    QFileInfo info(path);
    const QString key = path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                        QString::number(info.lastModified().toMSecsSinceEpoch());
    auto found = open.find(key);
    if (found != open.end()) return **found;
    if (open.size() > 16) open.clear();
    auto connection = std::make_shared<Connection>(Connection::reading_uri(path), Connection::READING_FLAGS, path);
    open.insert(key, connection);
    return *connection;
}

}  // namespace

std::optional<CodeStatus> parse_code_status(const QString& text) {
    struct Form {
        QRegularExpression pattern;  // the whole text; group 1, when present, is the year or date
        CodeStatusKind kind;
        bool captures_since;  // group 1 is `since` rather than `until`
    };
    auto whole = [](const char* pattern) { return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern))); };
    static const Form FORMS[] = {
        {whole("billable"), CodeStatusKind::Valid, false},
        {whole("active"), CodeStatusKind::Valid, false},
        {whole("header since (FY[0-9]{4})"), CodeStatusKind::Category, true},
        {whole("header"), CodeStatusKind::Category, true},
        {whole("added ([0-9]{4}-[0-9]{2}-[0-9]{2})"), CodeStatusKind::NotYetValid, false},
        {whole("deleted in (FY[0-9]{4})"), CodeStatusKind::Deleted, false},
        {whole("not in the code set"), CodeStatusKind::NotInCodeSet, false},
        {whole("terminated ([0-9]{4}-[0-9]{2}-[0-9]{2})"), CodeStatusKind::Terminated, false},
        {whole("probably terminated ([0-9]{4})"), CodeStatusKind::ProbablyTerminated, false},
    };
    for (const Form& form : FORMS) {
        QRegularExpressionMatch match = form.pattern.match(text);
        if (!match.hasMatch()) continue;
        CodeStatus status;
        status.kind = form.kind;
        status.text = text;
        if (match.lastCapturedIndex() >= 1) (form.captures_since ? status.since : status.until) = match.captured(1);
        return status;
    }
    return std::nullopt;
}

QString CodeDatabase::bundled_source(const CodeFamily& f) {
    if (!f.source_file) return QString();
    // The source tree holds the file itself, the package a compressed copy.
    const QString plain = QDir(paths::DATA_DIR()).filePath(QStringLiteral("code_sets/") + QString::fromLatin1(f.source_file));
    if (!QFileInfo::exists(plain) && QFileInfo::exists(plain + QStringLiteral(".gz"))) return plain + QStringLiteral(".gz");
    return plain;
}

int CodeDatabase::table_version(const CodeFamily& f, const QString& source_path) {
    quint32 hash = 2166136261u;
    auto add = [&](const QByteArray& bytes) { hash = fnv1a(fnv1a(hash, bytes), QByteArray(1, '\0')); };
    add(QByteArray::number(BUILD_REVISION));
    add(f.column_sql);
    if (f.read_source) {
        // A file built from a code set file carries that file's checksum.
        code_set_files::FileHeader header =
            code_set_files::read_header(source_path.isEmpty() ? bundled_source(f) : source_path);
        add(f.extra_columns ? f.extra_columns : "");
        add(f.after_build_sql ? f.after_build_sql : "");
        add(header.release.toUtf8());
        add(header.check.toUtf8());
    }
    add(QByteArray::number(int(f.keywords_add_category) | int(f.stores_status) << 1 | int(f.results_carry_billable) << 2));
    for (int i = 0; i < f.synonym_count; ++i) {
        add(f.synonyms[i].term);
        add(f.synonyms[i].words);
    }
    for (int i = 0; i < f.entry_count; ++i) {
        const CodeEntry& entry = f.entries[i];
        add(entry.code);
        add(entry.description ? entry.description : "");
        add(entry.status ? entry.status : "");
        add(f.category_of(QString::fromUtf8(entry.code)).toUtf8());
    }
    // SQLite keeps the number as a signed 32-bit integer; 0 is what a file without one reads.
    int version = int(hash & 0x7fffffffu);
    return version == 0 ? 1 : version;
}

CodeStatus CodeDatabase::status_in_table(const CodeFamily& f, const QString& code) {
    // One index of code -> entry per table, made on first use under a lock (the scrub looks
    // codes up on several threads); each look-up reads its own shared copy of the index.
    static QMutex mutex;
    static QHash<const CodeEntry*, QHash<QString, int>> indexes;
    QHash<QString, int> index;
    {
        QMutexLocker lock(&mutex);
        auto found_index = indexes.find(f.entries);
        if (found_index == indexes.end()) {
            QHash<QString, int> made;
            made.reserve(f.entry_count);
            for (int i = 0; i < f.entry_count; ++i) made.insert(QString::fromUtf8(f.entries[i].code), i);
            found_index = indexes.insert(f.entries, made);
        }
        index = *found_index;
    }
    auto row = index.constFind(code.toUpper());
    if (row == index.constEnd()) return CodeStatus();
    const CodeEntry& entry = f.entries[*row];
    CodeStatus status = parse_code_status(QString::fromUtf8(entry.status)).value_or(CodeStatus());
    if (!status.known()) status.kind = CodeStatusKind::Valid;  // a table that keeps no status
    status.code = QString::fromUtf8(entry.code);
    status.description = QString::fromUtf8(entry.description);
    return status;
}

CodeDatabase::CodeDatabase(const CodeFamily& family, const QString& location, const QString& source_path)
    : family_(family), source_path_(source_path.isEmpty() ? bundled_source(family) : source_path) {
    if (family.read_source) release_ = code_set_files::read_header(source_path_).release;
    QString absolute_folder;
    const bool named_file = names_database_file(location);
    if (named_file) {
        QFileInfo file(location);
        absolute_folder = file.absolutePath();
        db_path_ = file.absoluteFilePath();
    } else {
        absolute_folder = QDir(paths::usable_reference_folder(QDir(location).absolutePath(),
                                                              QString::fromLatin1(family.file_name))).absolutePath();
        db_path_ = QDir(absolute_folder).filePath(QString::fromLatin1(family.file_name));
    }
    if (!QDir().mkpath(absolute_folder))
        throw CodeDatabaseError(QStringLiteral("cannot create folder %1").arg(absolute_folder).toStdString());
    if (QFileInfo::exists(db_path_) && !passes_integrity_check()) set_aside_damaged_file();
    if (QFileInfo::exists(db_path_) && file_is_current()) return;
    // The bundled release's prebuilt file is read where it lies.
    if (!named_file && source_path.isEmpty()) {
        const int wanted = table_version(family_, source_path_);
        for (const QString& folder : prebuilt_folders()) {
            const QString prebuilt = QDir(folder).filePath(QString::fromLatin1(family.file_name));
            if (QDir::cleanPath(prebuilt) == QDir::cleanPath(db_path_) || !QFileInfo::exists(prebuilt)) continue;
            if (user_version_of(prebuilt) == wanted) {
                db_path_ = QFileInfo(prebuilt).absoluteFilePath();
                return;
            }
        }
    }
    build();
}

bool CodeDatabase::ready_without_build(const CodeFamily& family, const QString& location) {
    const QString name = QString::fromLatin1(family.file_name);
    const QString folder = paths::usable_reference_folder(QDir(location).absolutePath(), name);
    const int wanted = table_version(family);
    QStringList candidates{QDir(folder).filePath(name)};
    for (const QString& prebuilt : prebuilt_folders()) candidates << QDir(prebuilt).filePath(name);
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate) && user_version_of(candidate) == wanted) return true;
    return false;
}

// A damaged file ("database disk image is malformed") would fail every
// question; SQLite's quick check finds that on opening.
bool CodeDatabase::passes_integrity_check() const {
    try {
        Connection connection = Connection::for_reading(db_path_);
        Statement statement(connection, "PRAGMA quick_check");
        return statement.next() && statement.text(0) == QLatin1String("ok");
    } catch (const CodeDatabaseError& error) {
        // A file that is no database at all is simply built again (file_is_current).
        return !QString::fromUtf8(error.what()).contains(QLatin1String("malformed"));
    }
}

// The damaged file is kept beside the new one under a dated name, for whoever
// wants to look at it; the new file is built from the built-in tables.
void CodeDatabase::set_aside_damaged_file() {
    const QString kept = db_path_ + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const bool set_aside = QFile::rename(db_path_, kept);
    if (!set_aside && !QFile::remove(db_path_))
        throw CodeDatabaseError(QStringLiteral("the code database %1 is damaged and cannot be replaced").arg(db_path_).toStdString());
    QFile::remove(db_path_ + QStringLiteral("-journal"));
    repair_note_ = set_aside ? QStringLiteral("The %1 code database was damaged; it was set aside as %2 and built again.")
                                   .arg(QString::fromLatin1(family_.console_name), QFileInfo(kept).fileName())
                             : QStringLiteral("The %1 code database was damaged and has been built again.")
                                   .arg(QString::fromLatin1(family_.console_name));
    console_line(repair_note_);
}

// A file built by this program's tables carries their version. Any other file
// (an older table, an empty or unreadable file) is built again: it holds only
// what the built-in tables give, so nothing is lost.
bool CodeDatabase::file_is_current() const {
    try {
        Connection connection = Connection::for_reading(db_path_);
        Statement statement(connection, "PRAGMA user_version");
        return statement.next() && statement.integer(0) == table_version(family_, source_path_);
    } catch (const CodeDatabaseError&) {
        return false;
    }
}


QString CodeDatabase::make_keywords(const CodeFamily& family, const QString& description, const QString& category) {
    QString keywords = description.toLower();
    if (family.keywords_add_category) keywords += QChar(' ') + category.toLower();
    for (int i = 0; i < family.synonym_count; ++i) {
        const KeywordSynonym& synonym = family.synonyms[i];
        if (keywords.contains(QLatin1String(synonym.term)))
            keywords += QChar(' ') + QLatin1String(synonym.words);
    }
    return keywords;
}

// The file is written under a temporary name in the same folder and renamed
// into place only when complete, so an interrupted build never leaves a file
// without tables behind under the real name.
void CodeDatabase::build() {
    const CodeFamily& f = family_;
    QString temp_path = db_path_ + QStringLiteral(".building-") + random_hex12();
    auto discard_temp = [&] {
        QFile::remove(temp_path);
        QFile::remove(temp_path + QStringLiteral("-journal"));
    };
    int rows = 0;
    try {
        Connection connection(temp_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A failed build throws the whole temporary file away, so it needs no rollback journal.
        connection.exec("PRAGMA journal_mode=OFF");
        connection.exec("BEGIN");
        connection.exec(latin1("CREATE TABLE IF NOT EXISTS ") + f.table + " (" + f.column_sql + ")");
        connection.exec(latin1("CREATE VIRTUAL TABLE IF NOT EXISTS ") + f.fts +
                        " USING fts5(code, description, keywords, content='" + f.table + "', content_rowid='rowid')");
        connection.exec(latin1("CREATE TRIGGER IF NOT EXISTS ") + f.trigger + " AFTER INSERT ON " + f.table +
                        " BEGIN INSERT INTO " + f.fts + "(rowid, code, description, keywords)"
                        " VALUES (new.rowid, new.code, new.description, new.keywords); END");
        if (f.read_source) {
            std::vector<SourceRow> source_rows = f.read_source(source_path_);
            const int extra_count = QString::fromLatin1(f.extra_columns).split(QLatin1Char(','), Qt::SkipEmptyParts).size();
            QByteArray marks;
            for (int i = 0; i < extra_count; ++i) marks += ", ?";
            Statement insert(connection, latin1("INSERT OR REPLACE INTO ") + f.table +
                                             " (code, description, category, keywords, " + f.extra_columns +
                                             ") VALUES (?, ?, ?, ?" + marks + ")");
            for (const SourceRow& row : source_rows) {
                const QString category = f.category_of(row.code);
                insert.bind(1, row.code);
                insert.bind(2, row.description);
                insert.bind(3, category);
                // Every stage that reads the keywords also reads the description, so a whole
                // release keeps only the words the keywords add (half the file's size).
                QString keywords = make_keywords(f, row.description, category);
                const QString lowered = row.description.toLower();
                if (keywords.startsWith(lowered)) keywords = keywords.mid(lowered.size()).trimmed();
                insert.bind(4, keywords);
                for (int i = 0; i < extra_count; ++i) insert.bind(5 + i, row.extra.value(i));
                insert.run();
                insert.reset();
            }
            rows = int(source_rows.size());
            if (f.after_build_sql) connection.exec(f.after_build_sql);
        } else {
        const bool marks_billable = f.stores_status && f.results_carry_billable;
        QByteArray extra_columns = f.stores_status ? (marks_billable ? ", status, is_billable" : ", status") : "";
        QByteArray extra_marks = f.stores_status ? (marks_billable ? ", ?, ?" : ", ?") : "";
        Statement insert(connection, latin1("INSERT OR REPLACE INTO ") + f.table + " (code, description, category, keywords" +
                                         extra_columns + ") VALUES (?, ?, ?, ?" + extra_marks + ")");
        for (int i = 0; i < f.entry_count; ++i) {
            QString code = QString::fromUtf8(f.entries[i].code);
            QString description = QString::fromUtf8(f.entries[i].description);
            QString category = f.category_of(code);
            insert.bind(1, code);
            insert.bind(2, description);
            insert.bind(3, category);
            insert.bind(4, make_keywords(f, description, category));
            if (f.stores_status) {
                QString status = QString::fromUtf8(f.entries[i].status);
                insert.bind(5, status);
                if (marks_billable) {
                    std::optional<CodeStatus> parsed = parse_code_status(status);
                    insert.bind(6, parsed && parsed->valid_for_submission() ? 1 : 0);
                }
            }
            insert.run();
            insert.reset();
        }
        rows = f.entry_count;
        }
        connection.exec("PRAGMA user_version = " + QByteArray::number(table_version(f, source_path_)));
        connection.exec("COMMIT");
    } catch (const CodeSetFileError& error) {
        discard_temp();
        throw CodeDatabaseError(error.what());
    } catch (...) {
        discard_temp();
        throw;
    }
    // rename() replaces a stale file in one step; readers holding it open keep the old one.
    if (::rename(QFile::encodeName(temp_path).constData(), QFile::encodeName(db_path_).constData()) != 0) {
        discard_temp();
        // Another builder may have put its complete file in place meanwhile.
        if (!QFileInfo::exists(db_path_))
            throw CodeDatabaseError(QStringLiteral("cannot move the built database into place: %1").arg(db_path_).toStdString());
    }
    console_line(QStringLiteral("%1 database populated with %2 codes")
                     .arg(QString::fromLatin1(f.console_name))
                     .arg(rows));
}

std::vector<CodeSearchResult> CodeDatabase::search_codes(const QString& query, int limit) const {
    std::vector<CodeSearchResult> results;
    if (limit <= 0) return results;
    const CodeFamily& f = family_;
    QString q = query.trimmed().toLower();
    Connection& connection = reading_connection(db_path_);
    // A LIKE pattern longer than SQLite allows cannot be run; no code or description is that long anyway.
    const int pattern_limit = sqlite3_limit(connection.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    auto pattern_fits = [&](const QString& pattern) { return pattern.toUtf8().size() <= pattern_limit; };

    QStringList found;  // codes listed so far
    // Every stage reads the plain table under the alias c.
    const QByteArray columns = f.results_carry_billable ? "c.code, c.description, c.category, c.is_billable"
                                                        : "c.code, c.description, c.category";
    auto read_hit = [&](const Statement& row, const char* match_type) {
        CodeSearchResult hit;
        hit.code = row.text(0);
        hit.description = row.text(1);
        hit.category = row.text(2);
        if (f.results_carry_billable) hit.is_billable = row.integer(3) != 0;
        hit.match_type = QString::fromLatin1(match_type);
        return hit;
    };
    auto bind_exclusions = [&](Statement& statement, int first_index) {
        for (int i = 0; i < found.size(); ++i) statement.bind(first_index + i, found[i]);
        return first_index + found.size();
    };
    auto remaining = [&] { return limit - int(results.size()); };
    auto keep = [&](const CodeSearchResult& hit) {
        found << hit.code;
        results.push_back(hit);
    };

    // 1. Code prefix, in code order. The codes are stored upper-case, so every
    // code the pattern can match starts with the pattern's text before its first
    // wildcard; that range lets the primary-key index do the work of a full scan.
    QString upper = q.toUpper();
    QString prefix = upper + QChar('%');
    if (pattern_fits(prefix)) {
        int literal_end = 0;
        while (literal_end < upper.size() && upper[literal_end] != '%' && upper[literal_end] != '_') ++literal_end;
        QString literal = upper.left(literal_end);
        Statement statement(connection, "SELECT " + columns + " FROM " + f.table + " c WHERE " +
                                            (literal.isEmpty() ? "" : "c.code >= ? AND c.code < ? AND ") +
                                            "c.code LIKE ? ORDER BY c.code LIMIT ?");
        int index = 1;
        if (!literal.isEmpty()) {
            statement.bind(index++, literal);
            statement.bind(index++, literal + QString::fromUcs4(U"\U0010FFFF", 1));
        }
        statement.bind(index++, prefix);
        statement.bind(index, limit);
        while (statement.next()) keep(read_hit(statement, "code"));
    }

    // 2. Full text, best rank first: the rows that hold every term, then those
    // that hold any. An expression SQLite rejects adds nothing.
    const QStringList terms = remaining() > 0 ? full_text_terms(q, f.term_separators) : QStringList();

    // A one-word query ("pneumonia") asks for the condition itself: it comes first, ahead of
    // the titles that merely repeat the word ("... due to Streptococcus pneumoniae").
    if (terms.size() == 1 && remaining() > 0)
        if (std::optional<CodeSearchResult> hit = condition_title(q); hit && !found.contains(hit->code)) keep(*hit);
    QStringList expressions;
    if (terms.size() > 1) expressions << terms.join(QStringLiteral(" AND "));
    if (!terms.isEmpty()) expressions << terms.join(QStringLiteral(" OR "));
    for (const QString& expression : expressions) {
        if (remaining() <= 0) break;
        Statement statement(connection, "SELECT " + columns + " FROM " + f.fts + " JOIN " + f.table +
                                            " c ON c.rowid = " + f.fts + ".rowid WHERE " + f.fts + " MATCH ?" +
                                            exclusion_clause("c.code", found.size()) + " ORDER BY " + f.fts +
                                            ".rank LIMIT ?");
        statement.bind(1, expression);
        statement.bind(bind_exclusions(statement, 2), remaining());
        std::vector<CodeSearchResult> stage;
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) stage.push_back(read_hit(statement, "description"));
        if (rc == SQLITE_DONE) {
            for (const CodeSearchResult& hit : stage) keep(hit);
        } else if ((rc & 0xff) != SQLITE_ERROR) {
            connection.fail();  // I/O, corruption and the like are real failures
        } else {
            break;
        }
    }

    // 3. Substring of description or keywords, in table order. LIKE already
    // ignores ASCII case, the only case SQLite's lower() changes, so the
    // columns are matched as stored.
    QString contains = QChar('%') + q + QChar('%');
    if (f.substring_stage && remaining() > 0 && pattern_fits(contains)) {
        Statement statement(connection, "SELECT " + columns + " FROM " + f.table +
                                            " c WHERE (c.description LIKE ? OR c.keywords LIKE ?)" +
                                            exclusion_clause("c.code", found.size()) + " ORDER BY c.rowid LIMIT ?");
        statement.bind(1, contains);
        statement.bind(2, contains);
        statement.bind(bind_exclusions(statement, 3), remaining());
        while (statement.next()) keep(read_hit(statement, "keyword"));
    }
    return results;
}

std::optional<CodeSearchResult> CodeDatabase::condition_title(const QString& word) const {
    const QString q = word.trimmed().toLower();
    static const QRegularExpression one_word(QStringLiteral("^[a-z]{3,}$"));
    if (!one_word.match(q).hasMatch()) return std::nullopt;
    const CodeFamily& f = family_;
    Connection& connection = reading_connection(db_path_);
    const QByteArray columns = f.results_carry_billable ? "c.code, c.description, c.category, c.is_billable"
                                                        : "c.code, c.description, c.category";
    // The full-text index finds the titles that start with the word and "unspecified" in either
    // order among thousands holding the word; the patterns keep out what the stemmer joins and
    // titles that go on to another condition ("Unspecified diabetes mellitus in pregnancy").
    // Titles that only start with the word ("Diabetes mellitus due to underlying condition
    // with unspecified complications") are left to the rank.
    Statement statement(connection, "SELECT " + columns + " FROM " + f.fts + " JOIN " + f.table + " c ON c.rowid = " +
                                        f.fts + ".rowid WHERE " + f.fts + " MATCH ? AND (c.description LIKE ? OR " +
                                        "c.description LIKE ? OR c.description LIKE ? OR c.description LIKE ?) ORDER BY " +
                                        (f.results_carry_billable ? "c.is_billable DESC, " : "") +
                                        "(c.code LIKE '%9') DESC, c.code LIMIT 1");
    statement.bind(1, QStringLiteral("description : (^ \"%1\" + \"unspecified\") OR (^ \"unspecified\" + \"%1\")").arg(q));
    statement.bind(2, q + QStringLiteral(", unspecified%"));
    statement.bind(3, q + QStringLiteral(" unspecified%"));
    statement.bind(4, QStringLiteral("unspecified ") + q + QStringLiteral(", %"));
    statement.bind(5, QStringLiteral("unspecified ") + q);
    if (!statement.next()) return std::nullopt;
    CodeSearchResult hit;
    hit.code = statement.text(0);
    hit.description = statement.text(1);
    hit.category = statement.text(2);
    if (f.results_carry_billable) hit.is_billable = statement.integer(3) != 0;
    hit.match_type = QStringLiteral("description");
    return hit;
}

std::vector<std::vector<QString>> CodeDatabase::query(const QByteArray& sql, const QStringList& values) const {
    Connection& connection = reading_connection(db_path_);
    Statement statement(connection, sql);
    for (int i = 0; i < values.size(); ++i) statement.bind(i + 1, values[i]);
    std::vector<std::vector<QString>> rows;
    while (statement.next()) {
        std::vector<QString> row;
        for (int i = 0; i < statement.columns(); ++i) row.push_back(statement.text(i));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::vector<QString>> CodeDatabase::find_row(const char* columns, const QString& code) const {
    Connection& connection = reading_connection(db_path_);
    Statement statement(connection, latin1("SELECT ") + columns + " FROM " + family_.table + " WHERE code = ?");
    statement.bind(1, code.toUpper());
    if (!statement.next()) return std::nullopt;
    std::vector<QString> row;
    for (int i = 0; i < statement.columns(); ++i) row.push_back(statement.text(i));
    return row;
}
