#pragma once
// The store of patients ("templates"), claims ("records"), payment postings and
// the custom code library, kept as JSON files in the user's data folder, and the
// provisioning of the form PDF. Every writing operation reports whether the
// write reached the disk.
#include "billing/posting_rules.h"
#include "platform/atomic_file.h"
#include "platform/store_lock.h"
#include "platform/stored_file_notices.h"
#include "store/sqlite_store.h"
#include "store/store_record.h"
#include "util/json.h"
#include "util/os_calls.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// When the store reads its files: as it is made, or later on a worker thread
// (the window then shows before a large practice is read).
enum class StoreLoading { Now, InBackground };
// How the claims kept as text hold their bytes: copied out of claims.json and
// packed, each in bytes of its own (a window open for hours), or in the file
// mapped into memory (a command that reads and ends: nothing to copy or pack).
// The store itself always replaces the file by renaming, which leaves a mapping
// as it was.
enum class ClaimsText { Copied, Mapped };

class Database {
public:
    // Data folder absent: the user's data folder. With InBackground only the
    // folders and the form PDF are provided now; load_in_background() reads the rest.
    explicit Database(const QString& data_dir = QString(), StoreLoading loading = StoreLoading::Now,
                      ClaimsText claims_text = ClaimsText::Copied);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Reads the patients and claims on a worker thread and then calls `done` on
    // that thread (at once when they are read already). Until then every method
    // but the custom-code readers (the codes are read as the store is made) waits
    // for the reading to finish, so the store is never seen half read, and
    // templates and records are not to be touched.
    void load_in_background(std::function<void()> done);
    bool loaded() const { return loaded_.load(std::memory_order_acquire); }
    void wait_until_loaded() const;
    // Called on the thread that waits in wait_until_loaded() for the background
    // read, with true before it waits and false once the store is read (the
    // window shows the wait cursor and says what waits).
    std::function<void(bool waiting)> loading_wait_notice;
    // While the background read goes on, the version of a claim read page by page
    // (opened into the form from the browser), which record_version() then gives;
    // once read, the versions read with the practice count.
    void note_page_version(const QString& record_id, qint64 version);

    // --- patients and claims ---
    std::vector<Json> get_templates();                       // reads patients.json afresh
    std::optional<Json> get_template(const QString& template_id) const;
    // Completes id, createdAt, updatedAt. A failed write leaves the in-memory list as it was.
    WriteResult add_template(Json& patient);
    // With the patient's claims and their postings, in the order that leaves no orphan:
    // postings, claims, patients. When a later write fails the files written before it
    // are put back and the whole delete has failed.
    WriteResult delete_template(const QString& template_id);
    // What deleting a patient takes with it, as the delete question tells it.
    struct PatientDeletion {
        int claims = 0;
        int postings = 0;
        bool operator==(const PatientDeletion& o) const { return claims == o.claims && postings == o.postings; }
    };
    PatientDeletion patient_deletion_counts(const QString& template_id);
    // Deletes like delete_template when the patient still has exactly what the question
    // showed (`shown`); refused, nothing deleted, when a claim or posting came or went meanwhile.
    WriteResult delete_template(const QString& template_id, const PatientDeletion& shown);
    std::vector<Json> get_records(const QString& template_id = QString());  // reads claims.json afresh
    int get_record_count(const QString& template_id) const;
    std::optional<Json> get_record(const QString& record_id);  // reads claims.json afresh
    WriteResult add_record(Json& claim);
    // Merges top-level keys; absent when no claim has the id. last_write() tells whether it was
    // stored; after a failed write the claim returned (and kept) is the stored one, unchanged.
    std::optional<Json> update_record(const QString& record_id, const JsonObject& changes);
    // (See also the version-checked update_record below.)
    // The same changes to several claims in one write; nothing changes when one of them is gone or the write fails.
    WriteResult update_records(const QStringList& record_ids, const JsonObject& changes);
    // With the claim's postings, postings first, all or nothing.
    WriteResult delete_record(const QString& record_id);
    // The same when the claim still has the `shown_postings` postings the question
    // told; refused, nothing deleted, when a payment came or went meanwhile.
    WriteResult delete_record(const QString& record_id, int shown_postings);
    // How many postings deleting the claim takes with it (read afresh).
    int claim_deletion_postings(const QString& record_id);
    QString get_pdf_path(const QString& filename);

    // Parsed content of a stored file, or `fallback` when missing or unreadable
    // (an unreadable file is set aside first so no later write can destroy it).
    Json _load_json(const QString& path, const Json& fallback);
    WriteResult _save_json(const QString& path, const Json& content);
    const WriteResult& last_write() const { return last_write_; }
    // The last write was refused because a record changed elsewhere since it was read.
    bool last_write_was_conflict() const { return last_conflict_; }

    // The stored files of this data folder that were found unreadable and renamed
    // aside, during this run or before it while the copy is still there and no
    // file has taken the stored file's place, oldest first: each names the file, the copy it was
    // renamed to, the reason and what the program shows without it.
    std::vector<StoredFileNotice> set_aside_files() const;
    // The latest set-aside notice of one stored file (e.g. postings_file), absent when
    // that file was read normally. Answers built on the file say so when present.
    std::optional<StoredFileNotice> set_aside_notice(const QString& path) const;

    // Holds the data folder's write lock (store.lock) for a change of several steps,
    // such as an import; every write of the store takes it too, and a scope inside
    // another one of the same store holds it once. While held, refresh_changed_lists()
    // brings in what another program wrote, so the change is made to the files as
    // they now are.
    class WriteScope {
    public:
        explicit WriteScope(Database& db);
        ~WriteScope();
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
        explicit operator bool() const { return failure_.ok; }
        // Why the lock could not be had (the holder named); ok when held.
        const WriteResult& result() const { return failure_; }

    private:
        Database& db_;
        WriteResult failure_;
    };
    // Makes every later write of this store take the folder's lock, on a
    // database engine too (a move of the practice reads it whole under the lock).
    void lock_every_write() { lock_always_ = true; }
    // Re-reads each list file (patients, claims, custom codes) whose size, time or
    // identity changed since this store last read or wrote it.
    void refresh_changed_lists();
    // True once per outside change: another program changed a stored list since
    // this store last read or wrote it (JSON files: a file's stamp; SQLite: the
    // database's data version). The lists are brought in before it returns.
    bool changed_outside();

    // Owner link of a claim: templateId, else the older template_id.
    static QString owner_id(const Json& claim);

    // --- claim queries and statistics ---
    std::vector<Json> query_by_icd10(const QString& icd10_code, int months_back = 0);
    std::vector<Json> query_by_cpt(const QString& cpt_code, int months_back = 0);
    std::vector<Json> query_recent_claims(int days = 30);
    std::vector<Json> query_by_patient_name(const QString& name);
    JsonObject get_claim_statistics();

    // --- payment postings and receivables ---
    std::vector<Json> get_all_postings(const QString& posting_type = QString(), int days = 0);
    // Open claims by age: "current", "31-60", "61-90", "91-120", "over_120" and
    // "undated" (open claims whose creation date does not read), each with a
    // "count" and an "amount" in dollars (exact cents); and "not_counted", a list
    // naming each posting left out because an amount does not read, when there is one.
    JsonObject get_ar_aging_data();
    double get_days_in_ar();
    // Average days from a claim's creation to its first payment made by today,
    // and how many paid claims it is taken over
    // (0 claims: nothing to average, as opposed to claims paid the day they were made).
    struct DaysInAr { double average = 0.0; qint64 claims = 0; };
    DaysInAr days_in_ar_figures();
    // Billed, paid, adjusted and open of every claim, by claim id, from the
    // claims and postings on disk (the same arithmetic as the aging), templates left out.
    QHash<QString, posting_rules::ClaimBalance> claim_balances();
    // Stores a posting after checking its shape (posting_rules::posting_problem) and that
    // its claim exists; gives it a new "posting_" id and created_at, which `posting` then carries.
    WriteResult add_posting(Json& posting);
    // Stores several postings in one write, each checked like add_posting; none is stored
    // when one fails or when `refusal` (given the stored list) names a reason.
    WriteResult add_postings(std::vector<Json>& postings, const std::function<QString(const JsonArray& stored)>& refusal = {});
    // Why add_posting would refuse this posting; empty when it would not.
    QString posting_refusal(const Json& posting);
    WriteResult delete_posting(const QString& posting_id);
    // The postings of one claim in file order (reads postings.json afresh).
    std::vector<Json> get_claim_postings(const QString& claim_id);

    // --- custom code library ---
    std::vector<Json> get_custom_codes(const QString& code_type = QString()) const;
    Json add_custom_code(const QString& code, const QString& description, const QString& code_type,
                         const QString& category = QString(), double fee = 0.0);
    // Applies code, description, type, category and fee from `changes`; absent when no code has the id.
    std::optional<Json> update_custom_code(const QString& code_id, const JsonObject& changes);
    bool delete_custom_code(const QString& code_id);
    std::vector<Json> search_custom_codes(const QString& query, const QString& code_type = QString()) const;
    // Adds the codes that are not in the library yet, all in one write. A type other than
    // CPT, HCPCS and ICD10 throws std::invalid_argument before anything changes; a fee that
    // does not read as a number throws std::invalid_argument after the codes before it were
    // stored; a failed write throws std::runtime_error and the library stays as it was.
    // `progress(done, total)` is called about a hundred times over a long list.
    int import_custom_codes(const JsonArray& codes,
                            const std::function<void(int done, int total)>& progress = nullptr);
    JsonArray export_custom_codes(const QString& code_type = QString()) const;

    // In-memory working copies and file locations.
    JsonArray templates;
    JsonArray records;
    JsonArray custom_codes;
    QString data_dir;
    QString pdfs_dir;
    QString templates_file;
    QString records_file;
    QString custom_codes_file;
    QString postings_file;

    // One list file of a change of several files: written in order, the ones before a
    // failed write put back as they were.
    struct ListWrite {
        QString path;
        Json content;
        Json previous;          // what the file held before the change
        bool existed = true;    // false: the file is removed again when put back
        // The store's own list (templates, records, custom_codes) when the content
        // is that list as it now is: a database engine then copies nothing.
        const JsonArray* live = nullptr;
    };
    WriteResult write_lists_in_order(const std::vector<ListWrite>& writes);
    // Stores one change set all or nothing: on SQLite the changes in one
    // transaction; on JSON files `json_writes` (the whole lists after the
    // change, each kind touched) in order through write_lists_in_order.
    WriteResult commit(const std::vector<RecordChange>& changes, const std::vector<ListWrite>& json_writes);
    static RecordChange put(RecordKind kind, const Json& record);
    static RecordChange removal(RecordKind kind, const QString& id);

    // The engine keeping this folder's practice (its store.json).
    StoreRecord::Engine engine() const { return engine_; }
    // The folder's store record as it was read.
    const StoreRecord& store_record() const { return record_; }
    // Why the practice could not be opened (an unreadable store record, a
    // database that is not this program's); empty when it was. While set, reads
    // find nothing and every change is refused with it.
    QString store_problem() const { return store_problem_; }
    // How many records of the kind are stored (on JSON files, in the lists read).
    qint64 stored_count(RecordKind kind);
    // Takes the practice's next number of the counter `key` (the 837P interchange
    // control number) and stores the one after it, so no two programs or
    // workstations take the same: `start` when the practice has none yet; after
    // `largest` comes 1. On a database one statement, on JSON files under the
    // write lock in counters.json. Absent when it could not be stored (last_write() says why).
    std::optional<qint64> take_practice_number(const QString& key, qint64 start, qint64 largest);
    // The practice's counters: each key with the next value it gives (a backup
    // and a move of the practice carry them). Empty when none was taken yet or
    // they cannot be read (`error` says why).
    JsonObject practice_numbers(QString* error = nullptr);
    // Stores each counter's next value where it is higher than the practice's,
    // never lowering one (a restore into an empty practice, a move). Values that
    // are not whole numbers of at least 1 are left out.
    WriteResult raise_practice_numbers(const JsonObject& next);
    // Opens the folder's engine again and reads the practice from it (after the
    // practice was moved to another engine). Waits for a background read first.
    void reopen();
    // The database keeping the rows (SQLite, PostgreSQL); null on JSON files.
    RowStore* rows() const { return sql_.get(); }
    // The version of a claim as this store last read or wrote it (PostgreSQL
    // keeps one per row); -1 when the engine keeps none or the claim is unknown.
    qint64 record_version(const QString& record_id) const;
    // Like update_record, refused when the claim was changed elsewhere since it
    // was read at `read_version` (record_version() then): last_write() says by
    // which workstation and when, and nothing is written over.
    std::optional<Json> update_record(const QString& record_id, const JsonObject& changes, qint64 read_version);

private:
    void load_files();
    void tell_set_aside_copies();
    void open_engine();
    void refresh_if_changed(const QString& path, JsonArray& list);
    std::optional<RecordKind> kind_of(const QString& path) const;
    void remove_stale_temporary_files();
    void provide_form_pdf();
    void migrate_patients();
    void _load_custom_codes();
    // The list stored at `path` read afresh; empty when missing, unreadable or not a list.
    JsonArray load_list(const QString& path);
    // postings.json read afresh through load_list.
    JsonArray stored_postings();
    void reload_records();
    void reload_templates();
    WriteResult save_templates(const std::vector<RecordChange>& changes);
    WriteResult save_records(const std::vector<RecordChange>& changes);
    WriteResult save_custom_codes(const std::vector<RecordChange>& changes);
    WriteResult remember(WriteResult result);

    using FileStamp = os_calls::FileStamp;
    struct CachedFile { FileStamp stamp; Json content; };
    static std::optional<FileStamp> stamp_of(const QString& path);
    std::map<QString, CachedFile> file_cache_;
    std::unique_ptr<StoreWriteLock> write_lock_;
    int write_depth_ = 0;
    StoreRecord::Engine engine_ = StoreRecord::Engine::JsonFiles;
    StoreRecord record_;
    std::optional<os_calls::FileStamp> record_stamp_;  // store.json as this store was opened
    QString store_problem_;
    std::unique_ptr<RowStore> sql_;
    // Each record's version by kind and id, where the engine keeps versions.
    std::map<int, QHash<QString, qint64>> versions_;
    // Each kind's rows as last read or written, and the change counter they were read at.
    // `member`: the list is the store's own one (templates, records, custom_codes), not kept twice.
    struct SqlList { qint64 counter = -1; JsonArray list; bool read = false; bool member = false; };
    JsonArray* member_list(RecordKind kind);
    // The claims by patient (either owner key), positions in `records`: built once
    // after the claims are read or changed, so expanding a patient reads no other claim.
    struct OwnerIndex {
        const Json* data = nullptr;
        size_t size = 0;
        quint64 generation = ~quint64(0);
        QHash<QString, std::vector<size_t>> rows;
        QHash<QString, size_t> by_id;  // first claim with each id
    };
    OwnerIndex owner_index_;
    quint64 records_generation_ = 0;
    const std::vector<size_t>& claims_of(const QString& patient_id);
    // The position of the claim with the id in `records`, through the same index; absent when none has it.
    std::optional<size_t> claim_position(const QString& record_id);
    void index_claims();
    std::map<int, SqlList> sql_lists_;
    qint64 sql_data_version_ = -1;
    std::map<QString, std::optional<os_calls::FileStamp>> outside_seen_;
    WriteResult last_write_;
    bool last_conflict_ = false;
    ChangeOutcome last_outcome_;  // of the last change set on a database engine
    bool lock_always_ = false;    // a database engine's writers take the folder's lock as well
    mutable std::atomic<bool> loaded_{false};
    ClaimsText claims_text_ = ClaimsText::Copied;
    mutable std::atomic<bool> loading_started_{false};
    mutable std::atomic<std::thread::id> loader_id_{};
    std::thread loader_;
    mutable std::mutex loading_mutex_;
    mutable std::condition_variable loading_done_;
    QHash<QString, qint64> page_versions_;  // the waiting thread's own (note_page_version)
};
