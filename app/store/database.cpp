#include "store/database.h"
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

    remove_stale_temporary_files();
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

Database::~Database() {
    if (loader_.joinable()) loader_.join();
}

void Database::load_files() {
    reload_templates();
    reload_records();
    migrate_patients();
}

void Database::load_in_background(std::function<void()> done) {
    if (loaded() || loading_started_.exchange(true)) {
        // Already read (or being read on this thread): nothing to wait for.
        wait_until_loaded();
        if (done) done();
        return;
    }
    loader_ = std::thread([this, done = std::move(done)] {
        loader_id_ = std::this_thread::get_id();
        load_files();
        {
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
    std::unique_lock<std::mutex> lock(loading_mutex_);
    loading_done_.wait(lock, [this] { return loaded(); });
}

// A write killed before its rename leaves "{file}.tmp-XXXXXX" behind; only one copy of the
// program runs, so any such file at start-up is stale.
void Database::remove_stale_temporary_files() {
    QDir folder(data_dir);
    for (const QString& file : {templates_file, records_file, custom_codes_file, postings_file}) {
        QString pattern = QFileInfo(file).fileName() + QStringLiteral(".tmp-??????");
        for (const QString& stale : folder.entryList({pattern}, QDir::Files | QDir::Hidden)) folder.remove(stale);
    }
}

QString Database::owner_id(const Json& claim) {
    return ClaimView(claim).owner_id();
}

WriteResult Database::remember(WriteResult result) {
    last_write_ = result;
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
    QString name = QFileInfo(path).fileName();
    for (const auto& c : CONSEQUENCES)
        if (name == QLatin1String(c.file)) return QString::fromUtf8(c.consequence);
    return QStringLiteral("Its content is not shown.");
}

std::vector<StoredFileNotice> Database::set_aside_files() const {
    std::vector<StoredFileNotice> out;
    for (const StoredFileNotice& n : stored_file_notices::in_folder(data_dir))
        if (n.kind == StoredFileNotice::Kind::SetAside) out.push_back(n);
    return out;
}

std::optional<StoredFileNotice> Database::set_aside_notice(const QString& path) const {
    QString wanted = QFileInfo(path).absoluteFilePath();
    std::optional<StoredFileNotice> last;
    for (const StoredFileNotice& n : set_aside_files())
        if (QFileInfo(n.file).absoluteFilePath() == wanted) last = n;
    return last;
}

Json Database::_load_json(const QString& path, const Json& fallback) {
    wait_until_loaded();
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
    Json loaded = _load_json(path, Json(JsonArray()));
    if (loaded.is_array()) return loaded.array();
    // A file that parses but holds no list would be replaced by the next write of
    // the (empty) working copy: it is set aside like an unreadable one.
    console_line(QStringLiteral("Error loading %1: the file does not hold a JSON list").arg(path));
    file_cache_.erase(path);
    set_aside_and_report(path, QStringLiteral("it does not hold a list"), consequence_without(path));
    return JsonArray();
}

void Database::reload_templates() { templates = load_list(templates_file); }

void Database::reload_records() { records = load_list(records_file); }

WriteResult Database::save_templates() { return _save_json(templates_file, Json(templates)); }
WriteResult Database::save_records() { return _save_json(records_file, Json(records)); }

void Database::migrate_patients() {
    bool changed = false;
    for (Json& patient : templates) {
        if (!patient.is_object()) continue;
        if (patient["pdfPath"].to_string().isEmpty()) {
            patient.set(QStringLiteral("pdfPath"), FORM_PDF_NAME);
            changed = true;
        }
    }
    if (changed) save_templates();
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
        QDir().mkpath(QFileInfo(primary).absolutePath());
        QString error;
        if (copy_keeping_times(fallback, primary, &error)) {
            console_line(QStringLiteral("PDF copied to data_local: %1").arg(primary));
            return primary;
        }
        return fallback;
    }
    console_line(QStringLiteral("WARNING: PDF not found anywhere for: %1").arg(filename));
    return primary;
}

// --- patients ---

std::vector<Json> Database::get_templates() {
    wait_until_loaded();
    reload_templates();
    return std::vector<Json>(templates.begin(), templates.end());
}

std::optional<Json> Database::get_template(const QString& template_id) const {
    wait_until_loaded();
    for (const Json& t : templates)
        if (PatientView(t).id() == template_id) return t;
    return std::nullopt;
}

WriteResult Database::add_template(Json& patient) {
    wait_until_loaded();
    if (!patient.is_object()) patient = Json(JsonObject());
    if (PatientView(patient).id().isEmpty()) patient.set(record_keys::ID, QStringLiteral("template_") + random_hex12());
    QString now = iso_now();
    patient.set(record_keys::CREATED_AT, now);
    patient.set(record_keys::UPDATED_AT, now);
    templates.push_back(patient);
    WriteResult written = save_templates();
    if (!written) templates.pop_back();  // not stored, so not kept as stored: a retry must not add it twice
    return written;
}

WriteResult Database::delete_template(const QString& template_id) {
    wait_until_loaded();
    // The claims go first: a failure between the two writes then leaves a patient
    // without claims, never claims without their patient.
    const JsonArray old_templates = templates;
    const JsonArray old_records = records;
    JsonArray kept_claims;
    for (const Json& r : records)
        if (!ClaimView(r).belongs_to(template_id)) kept_claims.push_back(r);
    records = std::move(kept_claims);
    WriteResult claims_written = save_records();
    if (!claims_written) {
        records = old_records;
        return claims_written;
    }
    JsonArray kept_patients;
    for (const Json& t : templates)
        if (PatientView(t).id() != template_id) kept_patients.push_back(t);
    templates = std::move(kept_patients);
    WriteResult patients_written = save_templates();
    if (patients_written) return patients_written;
    // Put the claims back so that nothing of the patient is half deleted.
    templates = old_templates;
    records = old_records;
    WriteResult restored = save_records();
    WriteResult failed{false, restored ? patients_written.error
                                       : QStringLiteral("%1; its claims could not be put back either: %2")
                                             .arg(patients_written.error, restored.error)};
    return remember(failed);
}

// --- claims ---

std::vector<Json> Database::get_records(const QString& template_id) {
    wait_until_loaded();
    reload_records();
    if (template_id.isEmpty()) return std::vector<Json>(records.begin(), records.end());
    std::vector<Json> out;
    for (const Json& r : records)
        if (ClaimView(r).belongs_to(template_id)) out.push_back(r);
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
    for (const Json& r : records)
        if (ClaimView(r).id() == record_id) return r;
    return std::nullopt;
}

WriteResult Database::add_record(Json& claim) {
    wait_until_loaded();
    if (!claim.is_object()) claim = Json(JsonObject());
    if (ClaimView(claim).id().isEmpty()) claim.set(record_keys::ID, QStringLiteral("record_") + random_hex12());
    QString now = iso_now();
    claim.set(record_keys::CREATED_AT, now);
    claim.set(record_keys::UPDATED_AT, now);
    records.push_back(claim);
    WriteResult written = save_records();
    if (!written) records.pop_back();  // not stored, so not kept as stored: a retry must not add it twice
    return written;
}

std::optional<Json> Database::update_record(const QString& record_id, const JsonObject& changes) {
    wait_until_loaded();
    for (Json& r : records) {
        if (ClaimView(r).id() != record_id) continue;
        const Json before = r;
        JsonObject& claim = r.object_mut();
        for (const auto& change : changes) claim.set(change.first, change.second);
        claim.set(record_keys::UPDATED_AT, iso_now());
        if (!save_records()) r = before;  // the claim in memory stays what is on disk
        return r;
    }
    last_write_ = WriteResult{false, QStringLiteral("no claim has the id %1").arg(record_id)};
    return std::nullopt;
}

WriteResult Database::update_records(const QStringList& record_ids, const JsonObject& changes) {
    wait_until_loaded();
    const QSet<QString> wanted(record_ids.begin(), record_ids.end());
    JsonArray before = records;
    QString now = iso_now();
    int changed = 0;
    for (Json& r : records) {
        if (!wanted.contains(ClaimView(r).id())) continue;
        JsonObject& claim = r.object_mut();
        for (const auto& change : changes) claim.set(change.first, change.second);
        claim.set(record_keys::UPDATED_AT, now);
        ++changed;
    }
    if (changed < wanted.size()) {
        records = std::move(before);
        return remember(WriteResult{false, QStringLiteral("%1 of the claims to change are no longer stored")
                                               .arg(wanted.size() - changed)});
    }
    WriteResult written = save_records();
    if (!written) records = std::move(before);  // the claims in memory stay what is on disk
    return written;
}

WriteResult Database::delete_record(const QString& record_id) {
    wait_until_loaded();
    JsonArray kept;
    for (const Json& r : records)
        if (ClaimView(r).id() != record_id) kept.push_back(r);
    JsonArray old_records = std::move(records);
    records = std::move(kept);
    WriteResult written = save_records();
    if (!written) records = std::move(old_records);
    return written;
}
