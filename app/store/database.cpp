#include "store/database.h"
#include "store/pg_store.h"
#include "billing/stored_records.h"

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "platform/stored_file_notices.h"
#include "util/os_calls.h"
#include "util/values.h"

#include <QDir>
#include <QSet>
#include <QFile>
#include <QFileInfo>

static QString consequence_without(const QString& path);

// Serves both as the file name inside pdfs_dir and as the pdfPath value given to patients, so
// get_pdf_path finds the copy that provide_form_pdf made.
static const QString FORM_PDF_NAME = QStringLiteral("CMS1500_form.pdf");

Database::Database(const QString& folder, StoreLoading loading, ClaimsText claims_text) : claims_text_(claims_text) {
    data_dir = folder.isEmpty() ? paths::DATA_LOCAL_DIR() : folder;
    QDir().mkpath(data_dir);
    pdfs_dir = QDir(data_dir).filePath(QStringLiteral("pdfs"));
    QDir().mkpath(pdfs_dir);
    templates_file = QDir(data_dir).filePath(QStringLiteral("patients.json"));
    records_file = QDir(data_dir).filePath(QStringLiteral("claims.json"));
    custom_codes_file = QDir(data_dir).filePath(QStringLiteral("custom_codes.json"));
    postings_file = QDir(data_dir).filePath(QStringLiteral("postings.json"));
    write_lock_ = std::make_unique<StoreWriteLock>(data_dir);

    open_engine();
    if (!sql_) {
        remove_stale_temporary_files();
        tell_set_aside_copies();
    }
    provide_form_pdf();
    // The constructor reads through the same methods that otherwise wait for the loading.
    loader_id_ = std::this_thread::get_id();
    // The practice's own codes are few and the form's completers read them at once.
    _load_custom_codes();
    if (loading == StoreLoading::Now) {
        load_files();
        loading_started_ = true;
        loaded_ = true;
    }
    loader_id_ = std::thread::id();
}

// The worker uses this object's members, so they must outlive it; destroying a std::thread that is
// still joinable would also end the program. The join covers the `done` callback too, since it
// runs on the same thread.
Database::~Database() {
    if (loader_.joinable()) loader_.join();
}

// Runs only on the thread named by loader_id_, because the methods called here go through
// wait_until_loaded() themselves. The migration comes last as it works on the loaded patients.
void Database::load_files() {
    reload_templates();
    reload_records();
    migrate_patients();
}

void Database::load_in_background(std::function<void()> done) {
    // The exchange lets one caller alone start the worker. A later caller finds the flag set,
    // waits here, and gets its `done` on its own thread instead of the worker's.
    if (loaded() || loading_started_.exchange(true)) {
        // Already read (or being read on this thread): nothing to wait for.
        wait_until_loaded();
        if (done) done();
        return;
    }
    loader_ = std::thread([this, done = std::move(done)] {
        // Must be set before load_files(), or the first read inside it would wait for a loading
        // that only this thread can finish.
        loader_id_ = std::this_thread::get_id();
        load_files();
        {
            // The flag changes under the mutex so that a waiter cannot test it, find it false, and
            // then miss the notification sent before it went to sleep.
            std::lock_guard<std::mutex> lock(loading_mutex_);
            loaded_.store(true, std::memory_order_release);
        }
        loading_done_.notify_all();
        if (done) done();
    });
}

void Database::wait_until_loaded() const {
    if (loaded()) return;
    // The loader (or the constructor) reads through the same methods.
    if (std::this_thread::get_id() == loader_id_.load()) return;
    if (!loading_started_) {
        // Not asked to load in the background: read the files now, on this thread.
        loading_started_ = true;
        loader_id_ = std::this_thread::get_id();
        const_cast<Database*>(this)->load_files();
        loaded_ = true;
        loader_id_ = std::thread::id();
        return;
    }
    if (loading_wait_notice) loading_wait_notice(true);
    {
        std::unique_lock<std::mutex> lock(loading_mutex_);
        loading_done_.wait(lock, [this] { return loaded(); });
    }
    if (loading_wait_notice) loading_wait_notice(false);
}

void Database::note_page_version(const QString& record_id, qint64 version) {
    if (!loaded()) page_versions_.insert(record_id, version);
}

// A write killed before its rename leaves "{file}.tmp-XXXXXX" behind. Another
// program's write in progress has such a file too, so they are removed only
// while this store holds the write lock (and left when another program has it).
void Database::remove_stale_temporary_files() {
    if (!write_lock_->acquire(0, nullptr)) return;
    QDir folder(data_dir);
    for (const QString& file : {templates_file, records_file, custom_codes_file, postings_file}) {
        QString pattern = QFileInfo(file).fileName() + QStringLiteral(".tmp-??????");
        for (const QString& stale : folder.entryList({pattern}, QDir::Files | QDir::Hidden)) folder.remove(stale);
    }
    write_lock_->release();
}

void Database::open_engine() {
    StoreRecord record;
    QString problem;
    record_stamp_ = stamp_of(store_record_path(data_dir));
    if (read_store_record(data_dir, &record, &problem)) {
        engine_ = record.engine;
        record_ = record;
        if (engine_ == StoreRecord::Engine::Sqlite)
            sql_ = SqliteStore::open(QDir(data_dir).filePath(SqliteStore::file_name()), false, &problem);
        if (engine_ == StoreRecord::Engine::PostgreSql) sql_ = PgStore::open(record, false, &problem);
        if (engine_ == StoreRecord::Engine::JsonFiles || sql_) return;
    }
    // Never shown as an empty practice: the problem is told and no change is made.
    store_problem_ = problem;
    console_line(QStringLiteral("The practice could not be opened: %1").arg(problem));
    stored_file_notices::record({StoredFileNotice::Kind::Unavailable, store_record_path(data_dir), QString(), problem,
                                 QStringLiteral("No patients, claims or payments are shown and nothing can be saved "
                                                "until the practice's store can be reached or is repaired.")});
}

void Database::reopen() {
    wait_until_loaded();
    sql_.reset();
    sql_lists_.clear();
    versions_.clear();
    file_cache_.clear();
    outside_seen_.clear();
    sql_data_version_ = -1;
    store_problem_.clear();
    engine_ = StoreRecord::Engine::JsonFiles;
    open_engine();
    _load_custom_codes();
    load_files();
}

qint64 Database::stored_count(RecordKind kind) {
    wait_until_loaded();
    if (sql_) return sql_->count(kind);
    switch (kind) {
    case RecordKind::Patient: return qint64(get_templates().size());
    case RecordKind::Claim: return qint64(get_records().size());
    case RecordKind::Posting: return qint64(get_all_postings().size());
    case RecordKind::CustomCode: refresh_if_changed(custom_codes_file, custom_codes); return qint64(custom_codes.size());
    }
    return 0;
}

Database::WriteScope::WriteScope(Database& db) : db_(db) {
    failure_.ok = true;
    if (!db_.store_problem_.isEmpty()) {
        failure_ = WriteResult{false, db_.store_problem_};
        return;
    }
    // A database engine keeps its own writers apart (each change set one
    // transaction), so its writers take the folder's lock only while another
    // program holds it, as a move of the practice does.
    if (db_.write_depth_ == 0 && (!db_.sql_ || db_.lock_always_ || db_.write_lock_->held_elsewhere())) {
        QString error;
        if (!db_.write_lock_->acquire(StoreWriteLock::default_wait_ms(), &error)) {
            failure_ = WriteResult{false, error};
            console_line(QStringLiteral("Store not changed: %1").arg(error));
            return;
        }
        // Another program may have moved the practice to another engine since this
        // store was opened: a change made here would be lost, so none is made.
        const std::optional<FileStamp> record_now = stamp_of(store_record_path(db_.data_dir));
        if (!(record_now == db_.record_stamp_)) {
            StoreRecord record;
            QString problem;
            if (!read_store_record(db_.data_dir, &record, &problem) || record.engine != db_.engine_) {
                db_.write_lock_->release();
                failure_ = WriteResult{false, problem.isEmpty()
                                                  ? QStringLiteral("the practice was moved to %1 by another program; "
                                                                   "nothing was saved here: close and reopen the program")
                                                        .arg(engine_display_name(record.engine))
                                                  : problem};
                console_line(QStringLiteral("Store not changed: %1").arg(failure_.error));
                return;
            }
            db_.record_stamp_ = record_now;
        }
    }
    ++db_.write_depth_;
}

Database::WriteScope::~WriteScope() {
    if (!failure_.ok) return;
    if (--db_.write_depth_ == 0 && db_.write_lock_->held()) db_.write_lock_->release();
}

void Database::refresh_if_changed(const QString& path, JsonArray& list) {
    if (!store_problem_.isEmpty()) return;
    if (sql_) {
        const std::optional<RecordKind> kind = kind_of(path);
        if (!kind) return;
        const SqlList& seen = sql_lists_[int(*kind)];
        if (seen.read && seen.counter == sql_->change_counter(*kind)) return;
        JsonArray fresh = load_list(path);
        if (sql_lists_[int(*kind)].read) list = std::move(fresh), ++records_generation_;
        return;
    }
    std::optional<FileStamp> stamp = stamp_of(path);
    auto cached = file_cache_.find(path);
    if (!stamp) {
        // Removed by another program since it was read: the list is empty now.
        if (cached != file_cache_.end()) {
            file_cache_.erase(cached);
            list.clear();
            ++records_generation_;
        }
        return;
    }
    if (cached != file_cache_.end() && cached->second.stamp == *stamp) return;
    // Something not a file in its place: the write itself then fails and says so.
    if (!QFileInfo(path).isFile()) return;
    JsonArray fresh = load_list(path);
    // Read: the change goes onto it. Unreadable: it was set aside (and told), and
    // the list last read stands, so the write keeps what this store knew.
    if (file_cache_.count(path)) list = std::move(fresh), ++records_generation_;
}

void Database::refresh_changed_lists() {
    wait_until_loaded();
    refresh_if_changed(templates_file, templates);
    refresh_if_changed(records_file, records);
    refresh_if_changed(custom_codes_file, custom_codes);
}

bool Database::changed_outside() {
    if (!loaded() || write_depth_ > 0 || !store_problem_.isEmpty()) return false;
    if (sql_) {
        const qint64 version = sql_->data_version();
        const bool changed = sql_data_version_ >= 0 && version != sql_data_version_;
        sql_data_version_ = version;
        if (changed) refresh_changed_lists();
        return changed;
    }
    // Each file against what this store last read or wrote of it; a file it has
    // not read (the payment history is read when asked for) against the last look.
    bool changed = false;
    for (const QString& path : {templates_file, records_file, custom_codes_file, postings_file}) {
        const std::optional<FileStamp> stamp = stamp_of(path);
        auto cached = file_cache_.find(path);
        auto seen = outside_seen_.find(path);
        const bool this_one = cached != file_cache_.end() ? !(stamp && *stamp == cached->second.stamp)
                                                          : seen != outside_seen_.end() && !(seen->second == stamp);
        outside_seen_[path] = stamp;
        // The payment history is not kept in lists: its next reader reads it afresh.
        if (this_one && path == postings_file) file_cache_.erase(path);
        changed |= this_one;
    }
    if (changed) refresh_changed_lists();
    return changed;
}

WriteResult Database::write_lists_in_order(const std::vector<ListWrite>& writes) {
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    for (size_t i = 0; i < writes.size(); ++i) {
        WriteResult written = _save_json(writes[i].path, writes[i].live ? Json(*writes[i].live) : writes[i].content);
        if (written) continue;
        // Put back what was written before, last first, so nothing is half changed.
        QStringList not_restored;
        for (size_t j = i; j-- > 0;) {
            const ListWrite& earlier = writes[j];
            bool restored = earlier.existed ? bool(_save_json(earlier.path, earlier.previous))
                                            : (QFile::remove(earlier.path) || !QFileInfo::exists(earlier.path));
            if (!earlier.existed) file_cache_.erase(earlier.path);
            if (!restored) not_restored << QFileInfo(earlier.path).fileName();
        }
        QString error = written.error;
        if (!not_restored.isEmpty())
            error += QStringLiteral("; %1 could not be put back as it was either").arg(not_restored.join(QStringLiteral(", ")));
        return remember(WriteResult{false, error});
    }
    return remember(WriteResult{true, QString()});
}

// A stored file set aside in an earlier run and not replaced since (the file is
// still missing) is told again at every start, so the store never passes for
// an empty practice.
void Database::tell_set_aside_copies() {
    const std::vector<StoredFileNotice> known = stored_file_notices::all();
    QDir folder(data_dir);
    for (const QString& file : {templates_file, records_file, custom_codes_file, postings_file}) {
        if (QFileInfo::exists(file)) continue;
        const QString pattern = QFileInfo(file).fileName() + QStringLiteral(".unreadable-*");
        for (const QString& name : folder.entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name)) {
            const QString copy = folder.filePath(name);
            bool told = false;
            for (const StoredFileNotice& n : known)
                if (n.kind == StoredFileNotice::Kind::SetAside && QFileInfo(n.kept_as) == QFileInfo(copy)) told = true;
            if (told) continue;
            stored_file_notices::record({StoredFileNotice::Kind::SetAside, file, copy,
                                         QStringLiteral("it was set aside earlier and no readable file has replaced it"),
                                         consequence_without(file)});
        }
    }
}

QString Database::owner_id(const Json& claim) {
    return ClaimView(claim).owner_id();
}

WriteResult Database::remember(WriteResult result) {
    last_write_ = result;
    last_conflict_ = false;
    return result;
}

std::optional<Database::FileStamp> Database::stamp_of(const QString& path) { return os_calls::file_stamp(path); }

// What the program shows while a stored file cannot be used, in the user's words.
static QString consequence_without(const QString& path) {
    static const struct { const char* file; const char* consequence; } CONSEQUENCES[] = {
        {"patients.json", "Until it is repaired or restored from a backup, no patients are shown."},
        {"claims.json", "Until it is repaired or restored from a backup, no claims are shown: "
                        "patients appear with 0 claims and reports count no claims."},
        {"postings.json", "The payment history could not be read: reports and the posting screen show no "
                          "payments, adjustments or denials, so open balances look higher than they are. "
                          "Do not post a payment again before checking the kept copy."},
        {"custom_codes.json", "Your practice's own codes are not offered until the file is repaired or the codes "
                              "are imported again."},
    };
    // Matched by file name alone, so the sentences apply in whatever data folder the store was
    // opened; a name not in the table gets the general sentence below.
    QString name = QFileInfo(path).fileName();
    for (const auto& c : CONSEQUENCES)
        if (name == QLatin1String(c.file)) return QString::fromUtf8(c.consequence);
    return QStringLiteral("Its content is not shown.");
}

std::vector<StoredFileNotice> Database::set_aside_files() const {
    std::vector<StoredFileNotice> out;
    for (const StoredFileNotice& n : stored_file_notices::in_folder(data_dir))
        if (n.kind == StoredFileNotice::Kind::SetAside || n.kind == StoredFileNotice::Kind::Unavailable) out.push_back(n);
    return out;
}

std::optional<StoredFileNotice> Database::set_aside_notice(const QString& path) const {
    // Both sides are made absolute so that a relative path and a full path to the same file
    // compare equal. The loop runs to the end on purpose: the last match is the latest notice.
    QString wanted = QFileInfo(path).absoluteFilePath();
    std::optional<StoredFileNotice> last;
    for (const StoredFileNotice& n : set_aside_files())
        if (QFileInfo(n.file).absoluteFilePath() == wanted) last = n;
    return last;
}

Json Database::_load_json(const QString& path, const Json& fallback) {
    wait_until_loaded();
    if (!store_problem_.isEmpty() && kind_of(path)) return fallback;
    if (sql_ && kind_of(path)) return Json(load_list(path));
    std::optional<FileStamp> stamp = stamp_of(path);
    if (!stamp) {
        file_cache_.erase(path);
        return fallback;
    }
    auto cached = file_cache_.find(path);
    if (cached != file_cache_.end() && cached->second.stamp == *stamp) return cached->second.content;

    // Claims keep their data maps as file text until each is first read.
    const JsonRead claims_read =
        claims_text_ == ClaimsText::Mapped ? JsonRead::KeepLargeObjectsAsMappedText : JsonRead::KeepLargeObjectsAsText;
    JsonParseResult parsed = read_json_file(path, path == records_file ? claims_read : JsonRead::Whole);
    if (!parsed.ok) {
        console_line(QStringLiteral("Error loading %1: %2").arg(path, parsed.error));
        file_cache_.erase(path);
        set_aside_and_report(path, parsed.error, consequence_without(path));
        return fallback;
    }
    // The next write replaces the repaired bytes, so the original is copied first.
    if (!parsed.repairs.isEmpty()) keep_original_and_report(path, parsed.repairs, QString());
    file_cache_[path] = CachedFile{*stamp, parsed.value};
    return parsed.value;
}

WriteResult Database::_save_json(const QString& path, const Json& content) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    if (sql_ && kind_of(path)) {
        // The whole list replaces the kind's rows, in one transaction.
        const RecordKind kind = *kind_of(path);
        std::vector<RecordChange> puts;
        for (const Json& item : content.array()) puts.push_back(put(kind, item));
        WriteResult replaced = sql_->replace_all({kind}, puts);
        if (replaced) sql_lists_[int(kind)] = SqlList{sql_->change_counter(kind), content.array(), true};
        return remember(replaced);
    }
    WriteResult result = write_file_atomically(path, [&content](const ByteSink& sink) {
        return write_json_to(content, JsonAscii::Keep, true, sink);
    });
    if (!result) {
        console_line(QStringLiteral("Error saving %1: %2").arg(path, result.error));
        file_cache_.erase(path);
        return remember(result);
    }
    if (std::optional<FileStamp> stamp = stamp_of(path)) file_cache_[path] = CachedFile{*stamp, content};
    return remember(result);
}

JsonArray Database::load_list(const QString& path) {
    if (!store_problem_.isEmpty() && kind_of(path)) return JsonArray();
    if (sql_ && kind_of(path)) {
        const RecordKind kind = *kind_of(path);
        SqlList& seen = sql_lists_[int(kind)];
        const qint64 counter = sql_->change_counter(kind);
        if (seen.read && seen.counter == counter) {
            const JsonArray* member = seen.member ? member_list(kind) : nullptr;
            return member ? *member : seen.list;
        }
        QString error;
        QHash<QString, qint64> versions;
        JsonArray rows = sql_->read_all(kind, &error, &versions);
        versions_[int(kind)] = std::move(versions);
        if (!error.isEmpty()) {
            console_line(QStringLiteral("Error loading %1: %2").arg(sql_->place(), error));
            seen = SqlList();
            return JsonArray();
        }
        seen = SqlList{counter, rows, true};
        return rows;
    }
    Json loaded = _load_json(path, Json(JsonArray()));
    if (loaded.is_array()) return loaded.array();
    // A file that parses but holds no list would be replaced by the next write of
    // the (empty) working copy: it is set aside like an unreadable one.
    console_line(QStringLiteral("Error loading %1: the file does not hold a JSON list").arg(path));
    file_cache_.erase(path);
    set_aside_and_report(path, QStringLiteral("it does not hold a list"), consequence_without(path));
    return JsonArray();
}

void Database::reload_templates() { refresh_if_changed(templates_file, templates); }

void Database::reload_records() { refresh_if_changed(records_file, records); }

WriteResult Database::save_templates(const std::vector<RecordChange>& changes) {
    return commit(changes, {{templates_file, Json(), Json(), true, &templates}});
}
WriteResult Database::save_records(const std::vector<RecordChange>& changes) {
    return commit(changes, {{records_file, Json(), Json(), true, &records}});
}

JsonArray* Database::member_list(RecordKind kind) {
    switch (kind) {
    case RecordKind::Patient: return &templates;
    case RecordKind::Claim: return &records;
    case RecordKind::CustomCode: return &custom_codes;
    case RecordKind::Posting: break;
    }
    return nullptr;
}

void Database::index_claims() {
    OwnerIndex& index = owner_index_;
    if (index.generation == records_generation_ && index.data == records.data() && index.size == records.size()) return;
    index.rows.clear();
    index.by_id.clear();
    index.by_id.reserve(int(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        const Json& claim = records[i];
        const QString owner = claim[record_keys::OWNER].to_string();
        const QString older = claim[record_keys::OLDER_OWNER].to_string();
        index.rows[owner].push_back(i);
        if (older != owner) index.rows[older].push_back(i);
        const QString id = ClaimView(claim).id();
        if (!index.by_id.contains(id)) index.by_id.insert(id, i);
    }
    index.generation = records_generation_;
    index.data = records.data();
    index.size = records.size();
}

std::optional<size_t> Database::claim_position(const QString& record_id) {
    index_claims();
    auto found = owner_index_.by_id.constFind(record_id);
    if (found == owner_index_.by_id.constEnd()) return std::nullopt;
    return *found;
}

const std::vector<size_t>& Database::claims_of(const QString& patient_id) {
    index_claims();
    const OwnerIndex& index = owner_index_;
    static const std::vector<size_t> none;
    auto found = index.rows.constFind(patient_id);
    return found == index.rows.constEnd() ? none : *found;
}

RecordChange Database::put(RecordKind kind, const Json& record) {
    return RecordChange{RecordChange::Op::Put, kind, record[QStringLiteral("id")].to_string(), record};
}
RecordChange Database::removal(RecordKind kind, const QString& id) {
    return RecordChange{RecordChange::Op::Remove, kind, id, Json()};
}

std::optional<RecordKind> Database::kind_of(const QString& path) const {
    if (path == templates_file) return RecordKind::Patient;
    if (path == records_file) return RecordKind::Claim;
    if (path == postings_file) return RecordKind::Posting;
    if (path == custom_codes_file) return RecordKind::CustomCode;
    return std::nullopt;
}

WriteResult Database::commit(const std::vector<RecordChange>& changes, const std::vector<ListWrite>& json_writes) {
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    ++records_generation_;  // the claims may change: the index by patient is built again when next asked
    if (!sql_) return write_lists_in_order(json_writes);
    // Each change carries the version it was made from, so a record changed on
    // another workstation meanwhile is refused, never written over.
    std::vector<RecordChange> checked = changes;
    for (RecordChange& change : checked) {
        if (change.read_version >= 0 || (change.op != RecordChange::Op::Put && change.op != RecordChange::Op::Remove)) continue;
        const QHash<QString, qint64>& known = versions_[int(change.kind)];
        auto version = known.constFind(change.id);
        if (version != known.constEnd()) change.read_version = *version;
        else if (change.op == RecordChange::Op::Put) change.read_version = 0;
    }
    // Own changes are not outside changes: the version seen moves past them,
    // unless another program's change came in since the last look.
    const bool told = sql_->tells_versions();
    const bool seen_all = !told && sql_data_version_ >= 0 && sql_->data_version() == sql_data_version_;
    ChangeOutcome& outcome = last_outcome_;
    outcome = sql_->apply(checked);
    if (outcome.write && told && sql_data_version_ >= 0 && outcome.version_before == sql_data_version_)
        sql_data_version_ = outcome.version_after;
    if (outcome.write && seen_all) sql_data_version_ = sql_->data_version();
    const WriteResult& written = outcome.write;
    if (!written) {
        console_line(QStringLiteral("Error saving to %1: %2").arg(sql_->place(), written.error));
        remember(written);
        last_conflict_ = outcome.conflict;
        return written;
    }
    for (const RecordChange& change : checked) {
        QHash<QString, qint64>& known = versions_[int(change.kind)];
        if (change.op == RecordChange::Op::Remove) known.remove(change.id);
        else if (outcome.versions.contains(change.id)) known.insert(change.id, outcome.versions.value(change.id));
    }
    // What this store holds now is what it wrote: the next read need not read it again.
    for (const ListWrite& w : json_writes)
        if (std::optional<RecordKind> kind = kind_of(w.path)) {
            const qint64 counter = outcome.counters_after.contains(int(*kind)) ? outcome.counters_after.value(int(*kind))
                                                                               : sql_->change_counter(*kind);
            SqlList& seen = sql_lists_[int(*kind)];
            // Current only when this change was the one change since the list was read;
            // else the next read brings in what another program changed too.
            if (!seen.read || counter != seen.counter + 1) continue;
            seen = w.live ? SqlList{counter, JsonArray(), true, true} : SqlList{counter, w.content.array(), true, false};
        }
    return remember(written);
}

// Fills a missing pdfPath; the patients changed.
static std::vector<RecordChange> fill_pdf_paths(JsonArray& patients) {
    std::vector<RecordChange> changed;
    for (Json& patient : patients) {
        if (!patient.is_object()) continue;
        if (patient["pdfPath"].to_string().isEmpty()) {
            patient.set(QStringLiteral("pdfPath"), FORM_PDF_NAME);
            changed.push_back(Database::put(RecordKind::Patient, patient));
        }
    }
    return changed;
}

void Database::migrate_patients() {
    if (fill_pdf_paths(templates).empty()) return;
    // Written under the lock over the patients as they now are: another program
    // may have added some since they were read.
    WriteScope scope(*this);
    if (!scope) return;
    refresh_if_changed(templates_file, templates);
    save_templates(fill_pdf_paths(templates));
}

// Through the atomic writer, so a full disk is named as the cause and never leaves half a file.
static bool copy_keeping_times(const QString& from, const QString& to, QString* error) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    const QByteArray bytes = source.readAll();
    source.close();
    WriteResult written = write_file_atomically(to, bytes);
    if (!written) {
        *error = written.error;
        return false;
    }
    QFileInfo info(from);
    QFile target(to);
    if (target.open(QIODevice::ReadWrite)) {
        target.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
        target.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    }
    return true;
}

void Database::provide_form_pdf() {
    QString cms_pdf_path = QDir(pdfs_dir).filePath(FORM_PDF_NAME);
    if (QFileInfo::exists(cms_pdf_path)) {
        console_line(QStringLiteral("CMS-1500 PDF found at: %1").arg(cms_pdf_path));
        return;
    }
    QStringList sources = {
        QDir(paths::BUNDLE_DIR()).absoluteFilePath(QStringLiteral("assets/") + FORM_PDF_NAME),
        QDir(paths::APP_DIR()).absoluteFilePath(QStringLiteral("assets/") + FORM_PDF_NAME),
        QDir::current().absoluteFilePath(QStringLiteral("assets/") + FORM_PDF_NAME),
        QDir(paths::APP_DIR()).absoluteFilePath(QStringLiteral("app/../assets/") + FORM_PDF_NAME),
    };
    for (QString& s : sources) s = QDir::cleanPath(s);
    for (const QString& source_pdf : sources) {
        if (!QFileInfo::exists(source_pdf)) continue;
        QString error;
        if (copy_keeping_times(source_pdf, cms_pdf_path, &error)) {
            console_line(QStringLiteral("CMS-1500 PDF copied from: %1").arg(source_pdf));
            return;
        }
        console_line(QStringLiteral("Copy failed from %1: %2").arg(source_pdf, error));
        // The form was found but could not be written (a full disk, a folder without write
        // permission): that is the cause to name, not a missing form.
        console_line(QStringLiteral("WARNING: Could not write the CMS-1500 form PDF: %1").arg(error));
        return;
    }
    console_line(QStringLiteral("WARNING: Could not find CMS-1500 form PDF"));
    for (const QString& source_pdf : sources)
        console_line(QStringLiteral("  Checked: %1 exists=%2")
                         .arg(source_pdf, QFileInfo::exists(source_pdf) ? QStringLiteral("True") : QStringLiteral("False")));
}

// Turns a stored name such as a patient's pdfPath into a full path. A bare name is looked up in
// pdfs_dir, an absolute one is taken as it stands.
QString Database::get_pdf_path(const QString& filename) {
    QString primary = QFileInfo(filename).isAbsolute() ? filename : QDir(pdfs_dir).filePath(filename);
    if (QFileInfo::exists(primary)) return primary;
    QStringList fallbacks = {
        QDir(paths::BUNDLE_DIR()).filePath(QStringLiteral("assets/") + filename),
        QDir(paths::APP_DIR()).filePath(QStringLiteral("assets/") + filename),
    };
    for (const QString& fallback : fallbacks) {
        if (!QFileInfo::exists(fallback)) continue;
        console_line(QStringLiteral("PDF fallback found at: %1").arg(fallback));
        // The name may contain subfolders, and QFile::copy does not create them.
        QDir().mkpath(QFileInfo(primary).absolutePath());
        QString error;
        if (copy_keeping_times(fallback, primary, &error)) {
            console_line(QStringLiteral("PDF copied to data_local: %1").arg(primary));
            return primary;
        }
        // The copy failed but the source exists, so the PDF is used from where it lies.
        return fallback;
    }
    console_line(QStringLiteral("WARNING: PDF not found anywhere for: %1").arg(filename));
    // This path does not exist at this point; callers get the expected place and have to check for
    // the file.
    return primary;
}

// --- patients ---

std::vector<Json> Database::get_templates() {
    wait_until_loaded();
    reload_templates();
    return std::vector<Json>(templates.begin(), templates.end());
}

// Searches the working copy without looking at the disk, unlike get_templates, which reloads
// first.
std::optional<Json> Database::get_template(const QString& template_id) const {
    wait_until_loaded();
    for (const Json& t : templates)
        if (PatientView(t).id() == template_id) return t;
    return std::nullopt;
}

WriteResult Database::add_template(Json& patient) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    refresh_if_changed(templates_file, templates);
    if (!patient.is_object()) patient = Json(JsonObject());
    if (PatientView(patient).id().isEmpty()) patient.set(record_keys::ID, QStringLiteral("template_") + random_hex12());
    QString now = iso_now();
    patient.set(record_keys::CREATED_AT, now);
    patient.set(record_keys::UPDATED_AT, now);
    templates.push_back(patient);
    WriteResult written = save_templates({put(RecordKind::Patient, patient)});
    if (!written) templates.pop_back();  // not stored, so not kept as stored: a retry must not add it twice
    return written;
}

// The claims of the patient (either owner key) and the postings of those claims, in `claims` and `postings`.
static Database::PatientDeletion count_deletion(const QString& template_id, const JsonArray& claims,
                                                const JsonArray& postings, QSet<QString>* claim_ids = nullptr) {
    Database::PatientDeletion counts;
    QSet<QString> ids;
    for (const Json& r : claims)
        if (ClaimView(r).belongs_to(template_id)) ids.insert(ClaimView(r).id()), ++counts.claims;
    for (const Json& p : postings)
        if (p.is_object() && ids.contains(p[QStringLiteral("claim_id")].to_string())) ++counts.postings;
    if (claim_ids) *claim_ids = std::move(ids);
    return counts;
}

Database::PatientDeletion Database::patient_deletion_counts(const QString& template_id) {
    wait_until_loaded();
    reload_records();
    return count_deletion(template_id, records, stored_postings());
}

WriteResult Database::delete_template(const QString& template_id) { return delete_template(template_id, PatientDeletion{-1, -1}); }

WriteResult Database::delete_template(const QString& template_id, const PatientDeletion& shown) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    refresh_if_changed(templates_file, templates);
    refresh_if_changed(records_file, records);
    const JsonArray postings = stored_postings();
    QSet<QString> claim_ids;
    const PatientDeletion now = count_deletion(template_id, records, postings, &claim_ids);
    if (shown.claims >= 0 && !(now == shown))
        return remember(WriteResult{false, QStringLiteral("the patient's claims or payments changed since the question was "
                                                          "asked (now %1 claims and %2 postings); nothing was deleted, "
                                                          "please delete again").arg(now.claims).arg(now.postings)});
    // Postings, then claims, then the patient: a failure part way leaves no
    // posting without its claim and no claim without its patient, and the files
    // written before it are put back.
    std::vector<ListWrite> writes;
    std::vector<RecordChange> changes;
    if (now.postings > 0) {
        JsonArray kept_postings;
        for (const Json& p : postings) {
            if (p.is_object() && claim_ids.contains(p[QStringLiteral("claim_id")].to_string()))
                changes.push_back(removal(RecordKind::Posting, p[QStringLiteral("id")].to_string()));
            else kept_postings.push_back(p);
        }
        writes.push_back({postings_file, Json(std::move(kept_postings)), Json(postings), true});
    }
    JsonArray kept_claims;
    for (const Json& r : records) {
        if (!ClaimView(r).belongs_to(template_id)) kept_claims.push_back(r);
        else changes.push_back(removal(RecordKind::Claim, ClaimView(r).id()));
    }
    JsonArray kept_patients;
    for (const Json& t : templates)
        if (PatientView(t).id() != template_id) kept_patients.push_back(t);
    changes.push_back(removal(RecordKind::Patient, template_id));
    // A claim added elsewhere after this store read the claims is never left without its patient.
    changes.push_back(RecordChange{RecordChange::Op::RequireNoClaimsOf, RecordKind::Claim, template_id, Json()});
    for (const QString& claim_id : claim_ids)
        changes.push_back(RecordChange{RecordChange::Op::RequireNoPostingsOf, RecordKind::Posting, claim_id, Json()});
    if (now.claims > 0)
        writes.push_back({records_file, Json(kept_claims), Json(records), QFileInfo::exists(records_file)});
    writes.push_back({templates_file, Json(kept_patients), Json(templates), QFileInfo::exists(templates_file)});
    WriteResult written = commit(changes, writes);
    if (!written) return written;
    records = std::move(kept_claims);
    templates = std::move(kept_patients);
    return written;
}

// --- claims ---

std::vector<Json> Database::get_records(const QString& template_id) {
    wait_until_loaded();
    reload_records();
    if (template_id.isEmpty()) return std::vector<Json>(records.begin(), records.end());
    std::vector<Json> out;
    for (size_t i : claims_of(template_id)) out.push_back(records[i]);
    return out;
}

int Database::get_record_count(const QString& template_id) const {
    wait_until_loaded();
    int count = 0;
    for (const Json& r : records)
        if (r[record_keys::OWNER].to_string() == template_id) ++count;
    return count;
}

std::optional<Json> Database::get_record(const QString& record_id) {
    wait_until_loaded();
    reload_records();
    if (std::optional<size_t> at = claim_position(record_id)) return records[*at];
    return std::nullopt;
}

WriteResult Database::add_record(Json& claim) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    refresh_if_changed(records_file, records);
    if (!claim.is_object()) claim = Json(JsonObject());
    if (ClaimView(claim).id().isEmpty()) claim.set(record_keys::ID, QStringLiteral("record_") + random_hex12());
    QString now = iso_now();
    claim.set(record_keys::CREATED_AT, now);
    claim.set(record_keys::UPDATED_AT, now);
    records.push_back(claim);
    WriteResult written = save_records({put(RecordKind::Claim, claim)});
    if (!written) records.pop_back();  // not stored, so not kept as stored: a retry must not add it twice
    return written;
}

// A change of a claim's id or owner moves it in the index by patient.
static bool touches_index(const JsonObject& changes) {
    for (const auto& change : changes)
        if (change.first == record_keys::ID || change.first == record_keys::OWNER || change.first == record_keys::OLDER_OWNER)
            return true;
    return false;
}

std::optional<Json> Database::update_record(const QString& record_id, const JsonObject& changes) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) {
        remember(scope.result());
        // The claim as stored, unchanged: the caller tells the failure through last_write().
        for (const Json& r : records)
            if (ClaimView(r).id() == record_id) return r;
        return std::nullopt;
    }
    if (std::optional<size_t> at = sql_ ? claim_position(record_id) : std::nullopt; at && sql_) {
        // The database merges the members onto the claim as it is stored now.
        JsonObject members = changes;
        members.set(record_keys::UPDATED_AT, iso_now());
        const bool index_kept = owner_index_.generation == records_generation_ && !touches_index(changes);
        RecordChange merge{RecordChange::Op::Merge, RecordKind::Claim, record_id, Json(std::move(members))};
        // The claim as held at its version: an engine need not read the row back while it is unchanged.
        if (const qint64 held = record_version(record_id); held > 0) merge.read_version = held, merge.known = records[*at];
        if (commit({merge}, {{records_file, Json(), Json(), true, &records}}) && last_outcome_.merged.contains(record_id))
            records[*at] = last_outcome_.merged.value(record_id);
        if (index_kept) owner_index_.generation = records_generation_;
        return records[*at];
    }
    // The change goes onto the claims as another program may have left them.
    refresh_if_changed(records_file, records);
    if (std::optional<size_t> at = claim_position(record_id)) {
        Json& r = records[*at];
        const Json before = r;
        JsonObject& claim = r.object_mut();
        for (const auto& change : changes) claim.set(change.first, change.second);
        claim.set(record_keys::UPDATED_AT, iso_now());
        const bool index_kept = owner_index_.generation == records_generation_ && !touches_index(changes);
        if (!save_records({put(RecordKind::Claim, r)})) r = before;  // the claim in memory stays what is on disk
        // The claims stay where they were and whose they were: the index still holds.
        if (index_kept) owner_index_.generation = records_generation_;
        return r;
    }
    last_write_ = WriteResult{false, QStringLiteral("no claim has the id %1").arg(record_id)};
    return std::nullopt;
}

qint64 Database::record_version(const QString& record_id) const {
    if (!loaded()) return page_versions_.value(record_id, -1);
    auto kind = versions_.find(int(RecordKind::Claim));
    if (kind == versions_.end()) return -1;
    return kind->second.value(record_id, -1);
}

std::optional<Json> Database::update_record(const QString& record_id, const JsonObject& changes, qint64 read_version) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (scope && read_version >= 0 && sql_) {
        refresh_if_changed(records_file, records);
        const qint64 now = record_version(record_id);
        if (now >= 0 && now != read_version) {
            // Changed elsewhere since the caller read it: refused with who and when.
            remember(WriteResult{false, sql_->conflict_message(RecordKind::Claim, record_id)});
            last_conflict_ = true;
            for (const Json& r : records)
                if (ClaimView(r).id() == record_id) return r;
        }
    }
    return update_record(record_id, changes);
}

WriteResult Database::update_records(const QStringList& record_ids, const JsonObject& changes) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    refresh_if_changed(records_file, records);
    const QSet<QString> wanted(record_ids.begin(), record_ids.end());
    if (sql_) {
        // Merged by the database onto each claim as it is stored now, all or none.
        JsonObject members = changes;
        members.set(record_keys::UPDATED_AT, iso_now());
        std::vector<RecordChange> merges;
        for (const QString& id : wanted) merges.push_back(RecordChange{RecordChange::Op::Merge, RecordKind::Claim, id, Json(members)});
        const bool index_kept = owner_index_.generation == records_generation_ && !touches_index(changes);
        WriteResult written = commit(merges, {{records_file, Json(), Json(), true, &records}});
        if (written)
            for (auto merged = last_outcome_.merged.constBegin(); merged != last_outcome_.merged.constEnd(); ++merged)
                if (std::optional<size_t> at = claim_position(merged.key())) records[*at] = merged.value();
        if (index_kept) owner_index_.generation = records_generation_;
        return written;
    }
    JsonArray before = records;
    QString now = iso_now();
    int changed = 0;
    std::vector<RecordChange> stored;
    for (Json& r : records) {
        if (!wanted.contains(ClaimView(r).id())) continue;
        JsonObject& claim = r.object_mut();
        for (const auto& change : changes) claim.set(change.first, change.second);
        claim.set(record_keys::UPDATED_AT, now);
        stored.push_back(put(RecordKind::Claim, r));
        ++changed;
    }
    if (changed < wanted.size()) {
        records = std::move(before);
        return remember(WriteResult{false, QStringLiteral("%1 of the claims to change are no longer stored")
                                               .arg(wanted.size() - changed)});
    }
    WriteResult written = save_records(stored);
    if (!written) records = std::move(before);  // the claims in memory stay what is on disk
    return written;
}

WriteResult Database::delete_record(const QString& record_id) { return delete_record(record_id, -1); }

int Database::claim_deletion_postings(const QString& record_id) {
    int count = 0;
    for (const Json& p : stored_postings())
        if (p.is_object() && p[QStringLiteral("claim_id")].to_string() == record_id) ++count;
    return count;
}

WriteResult Database::delete_record(const QString& record_id, int shown_postings) {
    wait_until_loaded();
    WriteScope scope(*this);
    if (!scope) return remember(scope.result());
    refresh_if_changed(records_file, records);
    const JsonArray postings = stored_postings();
    std::vector<RecordChange> changes;
    JsonArray kept_postings;
    for (const Json& p : postings) {
        if (p.is_object() && p[QStringLiteral("claim_id")].to_string() == record_id)
            changes.push_back(removal(RecordKind::Posting, p[QStringLiteral("id")].to_string()));
        else kept_postings.push_back(p);
    }
    const int going = int(changes.size());
    if (shown_postings >= 0 && going != shown_postings)
        return remember(WriteResult{false, QStringLiteral("the claim's payments changed since the question was asked (now "
                                                          "%1 postings); nothing was deleted, please delete again")
                                               .arg(going)});
    JsonArray kept;
    for (const Json& r : records)
        if (ClaimView(r).id() != record_id) kept.push_back(r);
    changes.push_back(removal(RecordKind::Claim, record_id));
    // A payment posted elsewhere after this store read the postings is never left without its claim.
    changes.push_back(RecordChange{RecordChange::Op::RequireNoPostingsOf, RecordKind::Posting, record_id, Json()});
    // The postings go first: a failure part way leaves no posting without its
    // claim, and the postings written before it are put back.
    std::vector<ListWrite> writes;
    if (going > 0) writes.push_back({postings_file, Json(std::move(kept_postings)), Json(postings), true});
    writes.push_back({records_file, Json(kept), Json(records), QFileInfo::exists(records_file)});
    WriteResult written = commit(changes, writes);
    if (!written) return written;
    records = std::move(kept);
    return written;
}
