/*
 * Exercises Database on real files in a temporary folder: patients, claims, payment postings and
 * custom codes, each a JSON list in its own file. The tests change data through the methods, then
 * compare the working copy in the public lists with the bytes on disk or with a second Database on
 * the same folder. The rule behind most failure cases is that memory and disk agree: a write that
 * fails is undone in memory, and a file that cannot be used is kept as a copy before anything
 * replaces it. Loading happens in the constructor unless background loading is chosen, so files
 * meant to be found by it are written first.
 */
#include "store/database.h"
#include "test_support.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using test_support::read_file;
using test_support::write_file;

static Json patient(const QString& name) { return Json(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}}); }

// The owner key is a parameter so that a test can also build a claim under the older
// "template_id".
static Json claim(const QString& owner, const QString& name, const QString& owner_key = "templateId") {
    JsonObject data{{"page1_0_2_patient_s_name_last_first_middle_initial", name}};
    return Json(JsonObject{{owner_key, owner}, {"name", name}, {"data", Json(data)}});
}

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void ids_and_time_stamps_are_given() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient("Doe, Jane");
        QVERIFY(db.add_template(p).ok);
        // The id is written into the caller's own Json: a prefix and exactly twelve lower-case hex
        // digits.
        QVERIFY(QRegularExpression("^template_[0-9a-f]{12}$").match(p["id"].to_string()).hasMatch());
        // Both stamps must be equal on a new entry, so code can tell that it has never been
        // changed.
        QCOMPARE(p["createdAt"], p["updatedAt"]);
        QVERIFY(read_iso_datetime_ok(p["createdAt"].to_string()));

        Json kept = patient("Roe, Rick");
        // An id brought along is kept, but a creation time brought along is replaced by the time
        // of adding.
        kept.set("id", "template_fixed");
        kept.set("createdAt", "1999-01-01T00:00:00");
        QVERIFY(db.add_template(kept).ok);
        QCOMPARE(kept["id"].to_string(), QString("template_fixed"));
        QVERIFY(kept["createdAt"].to_string() != "1999-01-01T00:00:00");

        Json c = claim(p["id"].to_string(), "Claim 1");
        QVERIFY(db.add_record(c).ok);
        QVERIFY(QRegularExpression("^record_[0-9a-f]{12}$").match(c["id"].to_string()).hasMatch());
    }

    void files_are_indented_utf8_in_insertion_order() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient(QString::fromUtf8("Pe\u00f1a, Jos\u00e9"));
        db.add_template(p);
        QByteArray bytes = read_file(dir.filePath("patients.json"));
        // "name" comes first although an id and time stamps were added later, since keys keep the
        // order in which they were set. Sorted keys would put "createdAt" first.
        QVERIFY(bytes.startsWith("[\n  {\n    \"name\": "));
        QVERIFY(bytes.contains(QString::fromUtf8("Pe\u00f1a").toUtf8()));
        QVERIFY(bytes.indexOf("\"name\"") < bytes.indexOf("\"pdfPath\""));
    }

    void older_owner_key_is_listed_and_deleted_but_not_counted() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json a = patient("A"), b = patient("B");
        db.add_template(a);
        db.add_template(b);
        QString ida = a["id"].to_string(), idb = b["id"].to_string();
        // Patient A owns c1 under the current key and c2 under the older one; c3 belongs to B and
        // must survive.
        Json c1 = claim(ida, "new key"), c2 = claim(ida, "old key", "template_id"), c3 = claim(idb, "other");
        db.add_record(c1);
        db.add_record(c2);
        db.add_record(c3);
        QCOMPARE(int(db.get_records(ida).size()), 2);
        // Listing accepts either key and finds 2 claims, while the count looks at "templateId"
        // alone and finds 1. Deleting follows the listing, so no claim of A stays behind without
        // its patient.
        QCOMPARE(db.get_record_count(ida), 1);
        QVERIFY(db.delete_template(ida).ok);
        std::vector<Json> left = db.get_records();
        QCOMPARE(int(left.size()), 1);
        QCOMPARE(left[0]["name"].to_string(), QString("other"));
        QCOMPARE(int(db.get_templates().size()), 1);
    }

    void update_merges_top_level_keys_and_unknown_id_changes_nothing() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "Claim 1");
        db.add_record(c);
        QByteArray before = read_file(dir.filePath("claims.json"));
        // An unknown id gives an empty optional and leaves the file's bytes as they were.
        QVERIFY(!db.update_record("record_nosuch", JsonObject{{"name", "x"}}).has_value());
        QCOMPARE(read_file(dir.filePath("claims.json")), before);

        JsonObject new_data{{"page1_0_1a_insureds_id", "123"}};
        // Only top-level keys are merged. "data" is one such key, so its whole map is replaced:
        // the old patient name in it is gone and one entry remains, while the claim's own "name"
        // stays.
        std::optional<Json> updated = db.update_record(c["id"].to_string(), JsonObject{{"data", Json(new_data)}});
        QVERIFY(updated.has_value());
        // A returned claim says that the id was found; whether the change reached the disk has to
        // be asked of last_write().
        QVERIFY(db.last_write().ok);
        QCOMPARE((*updated)["data"].object().size(), 1);
        QCOMPARE((*updated)["name"].to_string(), QString("Claim 1"));
        QCOMPARE((*db.get_record(c["id"].to_string()))["data"]["page1_0_1a_insureds_id"].to_string(), QString("123"));
    }

    void update_of_several_claims_is_all_or_nothing() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json a = claim("template_x", "Claim 1"), b = claim("template_x", "Claim 2"), c = claim("template_x", "Claim 3");
        db.add_record(a);
        db.add_record(b);
        db.add_record(c);
        const QString a_id = a["id"].to_string(), b_id = b["id"].to_string(), c_id = c["id"].to_string();
        QByteArray before = read_file(dir.filePath("claims.json"));
        // The first id is valid, so updating one by one would have changed it before meeting the
        // unknown one. Neither the file nor memory may show a partial change.
        QVERIFY(!db.update_records({a_id, "record_nosuch"}, JsonObject{{"edi_sent_at", "2026-03-01T10:00:00"}}).ok);
        QCOMPARE(read_file(dir.filePath("claims.json")), before);
        QVERIFY((*db.get_record(a_id))["edi_sent_at"].is_null());

        QVERIFY(db.update_records({a_id, c_id}, JsonObject{{"edi_sent_at", "2026-03-01T10:00:00"}}).ok);
        // A second store reads the file afresh, which proves the change is on disk and not just in
        // the first store's memory.
        Database reread(dir.path());
        QCOMPARE((*reread.get_record(a_id))["edi_sent_at"].to_string(), QString("2026-03-01T10:00:00"));
        QVERIFY((*reread.get_record(b_id))["edi_sent_at"].is_null());
        QCOMPARE((*reread.get_record(c_id))["edi_sent_at"].to_string(), QString("2026-03-01T10:00:00"));
    }

    void file_edited_on_disk_is_seen_by_the_next_read() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "Claim 1");
        db.add_record(c);
        // This write bypasses the store, whose memory still holds "Claim 1". The next read has to
        // notice the changed file and load it again.
        write_file(dir.filePath("claims.json"), R"([{"id": "record_aaaaaaaaaaaa", "templateId": "template_x", "name": "by hand"}])");
        std::optional<Json> fresh = db.get_record("record_aaaaaaaaaaaa");
        QVERIFY(fresh.has_value());
        QCOMPARE((*fresh)["name"].to_string(), QString("by hand"));
    }

    void migration_fills_missing_pdf_path_once() {
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), R"([{"id": "template_a", "name": "A"}, {"id": "template_b", "name": "B", "pdfPath": "x.pdf"}])");
        Database db(dir.path());
        // Reads the file and not the store, because opening the store must also write the
        // filled-in path back. The path that was already there stays as it is.
        Json fixed = parse_json(read_file(dir.filePath("patients.json"))).value;
        QCOMPARE(fixed.array()[0]["pdfPath"].to_string(), QString("CMS1500_form.pdf"));
        QCOMPARE(fixed.array()[1]["pdfPath"].to_string(), QString("x.pdf"));
    }

    void unreadable_file_is_set_aside_before_the_store_starts_empty_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        // This text breaks off inside a string and does not parse. The other rows are valid JSON
        // whose top level is not a list, and they are handled the same way.
        QTest::newRow("claims cut short") << "claims.json" << QByteArray("[{\"id\": \"record_1\", \"name\": \"half a fil");
        QTest::newRow("claims holding an object") << "claims.json"
                                                  << QByteArray("{\"templates\": [], \"records\": [{\"id\": \"record_1\"}]}");
        QTest::newRow("patients holding a text") << "patients.json" << QByteArray("\"Doe, Jane\"");
        QTest::newRow("custom codes holding an object") << "custom_codes.json" << QByteArray("{\"code\": \"99213\"}");
    }
    void unreadable_file_is_set_aside_before_the_store_starts_empty() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        write_file(dir.filePath(file), content);
        Database db(dir.path());
        // Each row asks for all three lists. The damaged file gives an empty list, and so do the
        // other files, which do not exist.
        QVERIFY(db.get_records().empty());
        QVERIFY(db.get_templates().empty());
        QVERIFY(db.get_custom_codes().empty());
        // Exactly one copy is expected, so reading again after the first failure must not produce
        // a second.
        QStringList aside = QDir(dir.path()).entryList({file + ".unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(dir.filePath(aside[0])), content);
        // Writing every list afresh leaves the set-aside copy whole.
        Json p = patient("new");
        QVERIFY(db.add_template(p).ok);
        Json c = claim(p["id"].to_string(), "new");
        QVERIFY(db.add_record(c).ok);
        // With this, all three files have been written, whichever one the row had damaged. The
        // outcome of this call is read from last_write().
        db.add_custom_code("99213", "Office visit", "CPT");
        QVERIFY(db.last_write().ok);
        QCOMPARE(read_file(dir.filePath(aside[0])), content);
        QCOMPARE(int(db.get_records().size()), 1);
    }

    void failed_write_keeps_the_old_file_whole_and_says_so() {
        if (geteuid() == 0) {
            // root ignores folder permissions; make the target name a folder instead
        }
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "first");
        QVERIFY(db.add_record(c).ok);
        QByteArray before = read_file(dir.filePath("claims.json"));
        // A read-only data folder stops the temporary file; as root, fill the name slot with a folder.
        QString blocked = dir.filePath("claims.json");
        // The good file is moved out of the way and a folder with something in it takes its name,
        // so the final rename of the new file must fail.
        QVERIFY(QFile::rename(blocked, dir.filePath("claims.saved")));
        QVERIFY(QDir().mkpath(blocked + "/occupied"));
        Json c2 = claim("template_x", "second");
        WriteResult result = db.add_record(c2);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!db.last_write().ok);
        QCOMPARE(read_file(dir.filePath("claims.saved")), before);
        // Looks at the public list directly, because a reading method could go to the disk again
        // and hide what the failed write left in memory.
        QCOMPARE(int(db.records.size()), 1);  // memory stays what is on disk: a retry adds no second copy
        // The new contents go to a temporary file first; after a failure that file must be removed
        // and not pile up in the data folder.
        QStringList leftovers = QDir(dir.path()).entryList({"*.tmp-*"});
        QVERIFY(leftovers.isEmpty());
    }

    // A set-aside file is reported where callers can ask: which file, the copy, and
    // what the program shows without it (the payment history for postings).
    void set_aside_files_are_listed_with_copy_and_consequence_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("consequence");
        QTest::newRow("claims") << "claims.json" << "patients appear with 0 claims";
        QTest::newRow("postings") << "postings.json" << "payment history could not be read";
        QTest::newRow("custom codes") << "custom_codes.json" << "own codes are not offered";
    }
    void set_aside_files_are_listed_with_copy_and_consequence() {
        QFETCH(QString, file);
        QFETCH(QString, consequence);
        QTemporaryDir dir;
        write_file(dir.filePath(file), "[{\"id\": ");
        Database db(dir.path());
        // These two calls give the claims and the postings an occasion to be read before the
        // notices are listed.
        db.get_records();
        db.get_all_postings();
        std::vector<StoredFileNotice> aside = db.set_aside_files();
        QCOMPARE(int(aside.size()), 1);
        QCOMPARE(aside[0].file, dir.filePath(file));
        QCOMPARE(read_file(aside[0].kept_as), QByteArray("[{\"id\": "));
        QVERIFY2(aside[0].message_text().contains(consequence), qPrintable(aside[0].message_text()));
        QVERIFY(aside[0].message_text().contains(QFileInfo(aside[0].kept_as).fileName()));
        // A notice can also be looked up by the full path of the stored file; the loop below
        // checks that the three intact files have none.
        QVERIFY(db.set_aside_notice(dir.filePath(file)).has_value());
        for (const QString& other : {db.templates_file, db.records_file, db.postings_file, db.custom_codes_file})
            if (other != dir.filePath(file)) QVERIFY(!db.set_aside_notice(other));
        // Another data folder of the same run does not see this one's notices.
        QTemporaryDir elsewhere;
        // Notices are looked up by data folder, so a store on another folder starts with an empty
        // list.
        QVERIFY(Database(elsewhere.path()).set_aside_files().empty());
    }

    // Whichever reader meets a payment history that parses but is no list sets it
    // aside with a notice (the windows and answers hear of it), and a posting
    // stored afterwards cannot overwrite it.
    void postings_file_of_the_wrong_shape_is_set_aside_by_every_reader_data() {
        QTest::addColumn<int>("reader");
        // The order must match the `readers` array in the test below, since only the index is
        // passed on.
        const char* names[] = {"claim postings", "all postings", "claim balances", "aging", "days in A/R", "add posting"};
        for (int i = 0; i < int(std::size(names)); ++i) QTest::newRow(names[i]) << i;
    }
    void postings_file_of_the_wrong_shape_is_set_aside_by_every_reader() {
        QFETCH(int, reader);
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient("Doe, Jane");
        QVERIFY(db.add_template(p).ok);
        Json c = claim(p["id"].to_string(), "Doe, Jane");
        QVERIFY(db.add_record(c).ok);
        // Valid JSON with a plausible posting inside, but the list sits within an object. It is
        // written after the store was opened, so the chosen reader is the first to meet it.
        const QByteArray content = R"({"postings": [{"claim_id": "x", "type": "payment", "amount": 50}]})";
        write_file(db.postings_file, content);
        Json payment(JsonObject{{"claim_id", c["id"]}, {"type", "payment"}, {"date", "2024-03-01"},
                                {"amount", 10.0}, {"source", "Aetna"}});
        // A QVERIFY that fails in one of these returns from the lambda only; the failure is
        // recorded and the test carries on.
        const std::function<void()> readers[] = {
            [&] { QVERIFY(db.get_claim_postings(c["id"].to_string()).empty()); },
            [&] { QVERIFY(db.get_all_postings().empty()); },
            [&] { db.claim_balances(); },
            [&] { db.get_ar_aging_data(); },
            [&] { db.get_days_in_ar(); },
            [&] { QVERIFY(db.add_posting(payment).ok); },
        };
        readers[reader]();
        // Whichever reader ran, the file must already be set aside here, before any further
        // posting is stored.
        std::optional<StoredFileNotice> notice = db.set_aside_notice(db.postings_file);
        QVERIFY(notice.has_value());
        QCOMPARE(read_file(notice->kept_as), content);
        QVERIFY(notice->message_text().contains("payment history could not be read"));
        // In the "add posting" row this is the second posting. In every row it goes into a new
        // file and leaves the kept copy as it was.
        QVERIFY(db.add_posting(payment).ok);
        QCOMPARE(read_file(notice->kept_as), content);
        // Reading and writing again after the first meeting must not add another notice.
        QCOMPARE(int(db.set_aside_files().size()), 1);
    }

    // One stray byte or one huge number no longer costs every claim; the bytes as
    // they were are kept before the next write replaces them.
    void claims_file_with_a_stray_byte_or_huge_number_is_read_and_its_original_kept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // The byte 0xF1 is ñ in Latin-1 and not valid UTF-8 at this place. The literal is split
        // because a hex escape takes every hex digit after it, so the "a" would become part of the
        // number.
        QTest::newRow("Latin-1 byte") << QByteArray("[{\"id\": \"record_1\", \"templateId\": \"t\", \"name\": \"Pe\xf1" "a\"}]")
                                      << QString::fromUtf8("Pe\u00f1a");
        QTest::newRow("number beyond a double")
            << QByteArray("[{\"id\": \"record_1\", \"templateId\": \"t\", \"name\": \"A\", \"units\": 1e999}]") << "A";
    }
    void claims_file_with_a_stray_byte_or_huge_number_is_read_and_its_original_kept() {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QTemporaryDir dir;
        write_file(dir.filePath("claims.json"), content);
        Database db(dir.path());
        std::vector<Json> claims = db.get_records();
        QCOMPARE(int(claims.size()), 1);
        QCOMPARE(claims[0]["name"].to_string(), name);
        // The file could be used, so there is no notice for the user; the untouched bytes are kept
        // under ".original-" instead of ".unreadable-".
        QVERIFY(db.set_aside_files().empty());
        QStringList originals = QDir(dir.path()).entryList({"claims.json.original-*"});
        QCOMPARE(originals.size(), 1);
        QCOMPARE(read_file(dir.filePath(originals[0])), content);
        // This is the write that replaces the damaged bytes, so the copy is compared once more
        // after it.
        QVERIFY(db.update_record("record_1", JsonObject{{"x", "1"}}).has_value());
        QVERIFY(db.last_write().ok);
        QCOMPARE(read_file(dir.filePath(originals[0])), content);
    }

    void byte_order_mark_in_a_stored_file_is_read_without_notice() {
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), "\xef\xbb\xbf[{\"id\": \"template_1\", \"name\": \"Doe, Jane\", \"pdfPath\": \"CMS1500_form.pdf\"}]");
        Database db(dir.path());
        QCOMPARE(int(db.get_templates().size()), 1);
        QVERIFY(stored_file_notices::in_folder(dir.path()).empty());
        // The pattern covers both kinds of kept copy, and neither may appear. The patient has a
        // pdfPath, so the migration has no reason to write either.
        QVERIFY(QDir(dir.path()).entryList({"patients.json.*"}).isEmpty());
    }

    // A write that fails leaves the working copy as the file is, so a retry stores
    // the patient once and a failed change does not pass for stored.
    void failed_writes_leave_the_working_copy_as_on_disk() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json kept = patient("Kept, Kim");
        QVERIFY(db.add_template(kept).ok);
        Json c = claim(kept["id"].to_string(), "first");
        QVERIFY(db.add_record(c).ok);
        QString patients_file = db.templates_file, claims_file = db.records_file;
        QByteArray patients_before = read_file(patients_file), claims_before = read_file(claims_file);
        // Moves the file aside so that it can be put back unchanged. The folder must not be empty,
        // because a rename may replace an empty one.
        auto block = [](const QString& path) {  // its name taken by a folder: the rename fails, even for root
            QVERIFY(QFile::rename(path, path + ".moved"));
            QVERIFY(QDir().mkpath(path + "/occupied"));
        };
        auto unblock = [](const QString& path) {
            QVERIFY(QDir(path).removeRecursively());
            QVERIFY(QFile::rename(path + ".moved", path));
        };

        block(patients_file);
        Json p = patient("Doe, Jane");
        QVERIFY(!db.add_template(p).ok);
        // The new patient is taken out of memory again after the failed write. Otherwise the retry
        // below would store her twice and the count would be 3.
        QCOMPARE(int(db.templates.size()), 1);
        unblock(patients_file);
        QVERIFY(db.add_template(p).ok);  // the retry
        QCOMPARE(int(db.get_templates().size()), 2);
        patients_before = read_file(patients_file);

        block(claims_file);
        QVERIFY(!db.update_record(c["id"].to_string(), JsonObject{{"name", "changed"}})->contains("changed"));
        QVERIFY(!db.last_write().ok);
        // The failed update is undone in memory, so the list again shows the name that the file
        // has.
        QCOMPARE(db.records[0]["name"].to_string(), QString("first"));
        // A failed delete has to put the claim back as well, or it would be gone from the screen
        // and return at the next start.
        QVERIFY(!db.delete_record(c["id"].to_string()).ok);
        QCOMPARE(int(db.records.size()), 1);
        unblock(claims_file);
        QCOMPARE(read_file(claims_file), claims_before);
    }

    // Deleting a patient writes its claims away first; when the patients file then
    // cannot be written, the claims are put back and the whole delete has failed.
    void delete_of_a_patient_is_all_or_nothing_across_both_files() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient("Allen, Emily S");
        QVERIFY(db.add_template(p).ok);
        for (const char* name : {"one", "two", "three"}) {
            Json c = claim(p["id"].to_string(), name);
            QVERIFY(db.add_record(c).ok);
        }
        QByteArray patients_before = read_file(db.templates_file), claims_before = read_file(db.records_file);

        // Only the patients file is blocked. The claims file can still be written, so the first
        // half of the delete succeeds and must be reversed.
        QVERIFY(QFile::rename(db.templates_file, db.templates_file + ".moved"));
        QVERIFY(QDir().mkpath(db.templates_file + "/occupied"));
        WriteResult result = db.delete_template(p["id"].to_string());
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        // Equal bytes show that the claims were restored exactly, with nothing reordered or
        // stamped anew.
        QCOMPARE(read_file(db.records_file), claims_before);
        QCOMPARE(int(db.templates.size()), 1);
        QCOMPARE(int(db.records.size()), 3);
        QVERIFY(QDir(db.templates_file).removeRecursively());
        QVERIFY(QFile::rename(db.templates_file + ".moved", db.templates_file));
        QCOMPARE(read_file(db.templates_file), patients_before);

        // With the file back in place the same call succeeds, so the failed attempt left nothing
        // behind that stands in its way.
        QVERIFY(db.delete_template(p["id"].to_string()).ok);
        QVERIFY(db.get_templates().empty());
        QVERIFY(db.get_records().empty());
    }

    // Claims are loaded with their data maps kept as text: counts and index
    // questions leave them so, one claim read or changed converts that claim only,
    // and the file written after a change is what writing every claim in full makes.
    void claims_stay_text_until_read_and_are_written_back_unchanged() {
        QTemporaryDir dir;
        JsonArray claims;
        for (int i = 0; i < 4; ++i) {
            // Claim 2 alone has the diagnosis I10, so a query for it must find exactly one of the
            // four.
            JsonObject data{{"page1_0_21_a_dx_1", i == 2 ? "I10" : "E11.9"}, {"box28_total_charge", "80.00"}};
            for (int box = 0; box < 20; ++box) data.set(QStringLiteral("box%1").arg(box), QStringLiteral("value %1").arg(box));
            claims.push_back(Json(JsonObject{{"id", QStringLiteral("record_%1").arg(i)}, {"templateId", "template_1"},
                                             {"name", QStringLiteral("Claim %1").arg(i)}, {"createdAt", "2026-01-02T10:00:00"},
                                             {"data", Json(std::move(data))}}));
        }
        // Made by the program's own writer, so that text carried over unchanged and text written
        // anew have the same form.
        const QByteArray original = write_json(Json(claims));
        write_file(dir.filePath("claims.json"), original);
        Database db(dir.path());
        // Gives one letter per claim in list order: "yyyy" means all four data maps are still
        // text, and "yynn" would mean that the last two were converted. It goes through the public
        // list so that asking converts nothing itself.
        auto unread = [&db] {
            QString out;
            for (const Json& r : db.records) out += r["data"].is_unread_text() ? "y" : "n";
            return out;
        };
        QCOMPARE(db.get_claim_statistics().value("total_claims").to_int(), 4);
        QCOMPARE(db.get_record_count("template_1"), 4);
        QCOMPARE(db.query_by_icd10("I10").size(), size_t(1));
        // Checked before whole claims are compared, because that comparison has to look inside the
        // data maps.
        QCOMPARE(unread(), QString("yyyy"));
        QCOMPARE(Json(db.records), Json(claims));

        QCOMPARE((*db.get_record("record_1"))["data"].object(), claims[1]["data"].object());
        QVERIFY(db.update_record("record_3", {{"name", "Renamed"}}));
        // The new map replaces the old one, so claim 2 loses I10 and gains J45. The two queries
        // that follow show that the diagnosis index keeps up with the change.
        QVERIFY(db.update_record("record_2", {{"data", Json(JsonObject{{"page1_0_21_a_dx_1", "J45"}})}}));
        QCOMPARE(db.query_by_icd10("I10").size(), size_t(0));
        QCOMPARE(db.query_by_icd10("J45").size(), size_t(1));

        const QByteArray written = test_support::read_file(dir.filePath("claims.json"));
        JsonParseResult whole = parse_json(written);
        QVERIFY(whole.ok);
        // Parsing the file and writing it again must give the same bytes. A mix of kept text and
        // newly written claims would fail here if the two differed in spacing or key order.
        QCOMPARE(write_json(whole.value), written);
        QCOMPARE(whole.value.array()[0], claims[0]);
        QCOMPARE(whole.value.array()[1], claims[1]);
        // Claim 3 was only renamed, so its data must be equal to what was loaded.
        QCOMPARE(whole.value.array()[3]["data"], claims[3]["data"]);
        QCOMPARE(whole.value.array()[3]["name"].to_string(), QString("Renamed"));
        // The untouched claims' text is in the new file byte for byte.
        QVERIFY(written.contains(write_json(Json(JsonArray{claims[0], claims[1]})).mid(1).chopped(2)));
    }

    // A store read on its worker thread ends up as the store read at once: the
    // methods wait for the reading, `done` runs on the worker, the patients'
    // migration is written; a store never asked to read in the background reads
    // when first used.
    void a_store_read_in_the_background_is_the_store_read_at_once() {
        QTemporaryDir dir;
        // This patient has no pdfPath, so that loading has a migration to do.
        JsonArray patients{Json(JsonObject{{"id", "template_1"}, {"name", "Ann"}})};
        JsonArray claims{claim("template_1", "First"), claim("template_1", "Second")};
        write_file(dir.filePath("patients.json"), write_json(Json(patients)));
        write_file(dir.filePath("claims.json"), write_json(Json(claims)));

        Database later(dir.path(), StoreLoading::InBackground);
        QVERIFY(!later.loaded());
        // Reads the public lists directly, since a method would wait for the reading or start it.
        // Code that does the same sees empty lists until loaded() is true.
        QVERIFY(later.templates.empty() && later.records.empty());
        // Atomic because the callback runs on the worker. `on_worker` is set before `done`, so
        // once `done` is seen the other value is final.
        std::atomic<bool> done{false}, on_worker{false};
        const std::thread::id test_thread = std::this_thread::get_id();
        later.load_in_background([&] {
            on_worker = std::this_thread::get_id() != test_thread;
            done = true;
        });
        // Does not return 0 for a store still being read: the call waits for the loading and then
        // counts both claims.
        QCOMPARE(later.get_record_count("template_1"), 2);
        QVERIFY(later.loaded());
        // The lists can be ready before the callback has run, so it is waited for. It refers to
        // local variables and must have finished before the test ends.
        QTRY_VERIFY(done.load());
        QVERIFY(on_worker.load());

        Database now(dir.path());
        QCOMPARE(Json(later.get_records()), Json(now.get_records()));
        QCOMPARE(Json(later.get_templates()), Json(now.get_templates()));
        QCOMPARE(later.get_templates().front()["pdfPath"].to_string(), QString("CMS1500_form.pdf"));  // migrated

        Database unasked(dir.path(), StoreLoading::InBackground);
        QCOMPARE(unasked.get_records().size(), size_t(2));
        // A plain bool is enough here, because the callback runs on this thread before
        // load_in_background returns.
        bool called = false;
        unasked.load_in_background([&] { called = true; });  // already read: done at once
        QVERIFY(called);
    }

    void get_pdf_path_prefers_the_data_folder() {
        QTemporaryDir dir;
        Database db(dir.path());
        write_file(dir.filePath("pdfs/other.pdf"), "%PDF-1.4");
        QCOMPARE(db.get_pdf_path("other.pdf"), dir.filePath("pdfs/other.pdf"));
        // A file that does not exist still gets its path in the data folder, so callers must check
        // for it themselves.
        QCOMPARE(db.get_pdf_path("missing.pdf"), dir.filePath("pdfs/missing.pdf"));
        // A full path is returned as it is and not joined to the folder a second time.
        QCOMPARE(db.get_pdf_path(dir.filePath("pdfs/other.pdf")), dir.filePath("pdfs/other.pdf"));
    }

private:
    // Accepts whole seconds or exactly six decimals: "2026-03-01T10:00:00" and
    // "2026-03-01T10:00:00.123456" match, while "2026-03-01T10:00:00.5" does not. The anchors rule
    // out a trailing time zone.
    static bool read_iso_datetime_ok(const QString& text) {
        return QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?$)").match(text).hasMatch();
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
