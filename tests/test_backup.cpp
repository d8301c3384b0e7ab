/*
 * Checks that a store survives the trip into a JSON file and back, through the library functions,
 * the tessaly-cli program and the dialogs of DatabaseView. On the usual path a Fixture fills a
 * store in a temporary folder, write_backup_file or write_export_file writes it out,
 * read_import_file parses and checks the file, and merge_import adds what the target store lacks,
 * matching by id. Results are compared in memory and often again through a second Database opened
 * on the same folder, which sees only what reached the disk. Dialog tests must queue their clicks
 * in a ModalScript before the call that opens the dialog, because that call does not return until
 * the dialog is closed.
 */
#include "store/backup.h"
#include "store/database.h"
#include "platform/settings.h"
#include "widgets/database_view.h"
#include "test_support.h"

#include <QProcess>
#include <QtTest>

using test_support::ModalScript;
using test_support::read_file;
using test_support::write_file;

namespace {

// One private store per test. The order of the members matters: db and settings take the paths of
// folders declared above them, and on destruction they go before those folders do. Backup files go
// to a folder of their own, apart from the store's data.
struct Fixture {
    test_support::IsolatedHome home;
    QTemporaryDir data;
    QTemporaryDir settings_dir;
    QTemporaryDir files;
    Database db{data.path()};
    Settings settings{settings_dir.path()};

    // The object is passed in without an id and read again after the call: add_template fills the
    // id in on its argument.
    QString add_patient(const QString& name) {
        Json p(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        db.add_template(p);
        return p["id"].to_string();
    }
    // The owner is not checked, which lets a test add a claim for a patient that does not exist.
    // The result of the write is not looked at either; a test that cares asks db.last_write().
    QString add_claim(const QString& owner, const QString& name) {
        Json c(JsonObject{{"templateId", owner}, {"name", name}, {"data", Json(JsonObject{{"x", "1"}})}});
        db.add_record(c);
        return c["id"].to_string();
    }
    // Builds a path only; nothing is created until a test writes there.
    QString file(const QString& name) const { return files.filePath(name); }
};

// Keeps the order of the list, so comparing two results also compares the order of the items.
QStringList ids_of(const std::vector<Json>& items) {
    QStringList ids;
    for (const Json& i : items) ids << i["id"].to_string();
    return ids;
}

// Holds only an id and a name. That is enough for an import, as a patient or as a claim; a claim
// made this way has no templateId and no data.
Json object_with(const QString& id, const QString& name) { return Json(JsonObject{{"id", id}, {"name", name}}); }

// The exit code stays -1 when the program did not start or did not finish in time, a value no test
// here expects.
struct CliRun {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs tessaly-cli from the build folder with the arguments.
CliRun run_cli(const QStringList& args) {
    QProcess process;
    // The program is looked for beside the test binary, so both have to be built into the same
    // folder.
    process.start(QCoreApplication::applicationDirPath() + "/tessaly-cli", args);
    CliRun run;
    // Waits at most 30 seconds. A program that cannot be started also ends here, with both texts
    // empty.
    if (!process.waitForFinished(30000)) return run;
    run.exit_code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

}  // namespace

// Each slot builds its own Fixture, so the slots can run alone or in any order.
class TestBackup : public QObject {
    Q_OBJECT
private slots:
    void backup_and_export_hold_the_whole_store() {
        Fixture f;
        // The two accented letters in the name make the check on escapes below meaningful.
        QString p = f.add_patient(QString::fromUtf8("Pe\u00f1a, Jos\u00e9"));
        f.add_claim(p, "Claim 1");
        f.add_claim(p, "Claim 2");

        StoreFileResult backup = write_backup_file(f.db, f.file("backup.json"));
        QVERIFY(backup.write.ok);
        QCOMPARE(backup.template_count, 1);
        QCOMPARE(backup.record_count, 2);
        QByteArray bytes = read_file(f.file("backup.json"));
        // Fixes the layout as well as the content: the date is the first key, indented by two
        // blanks.
        QVERIFY(bytes.startsWith("{\n  \"backup_date\": \""));
        // Lowered before the search, so the hex digits of the escape may be in either case.
        QVERIFY(bytes.toLower().contains("pe\\u00f1a"));  // non-ASCII written as escapes
        Json parsed = parse_json(bytes).value;
        QCOMPARE(parsed["templates"].array().size(), size_t(1));
        QCOMPARE(parsed["records"].array().size(), size_t(2));
        // Compares the whole patient object, not only its id, so a field lost on the way would be
        // noticed.
        QCOMPARE(parsed["templates"].array()[0], f.db.get_templates()[0]);

        QVERIFY(write_export_file(f.db, f.file("export.json")).write.ok);
        Json exported = parse_json(read_file(f.file("export.json"))).value;
        // An export carries these two lists and nothing else: no date, postings, custom codes or
        // counters.
        QCOMPARE(exported.object().keys(), QStringList({"templates", "records"}));
    }

    void backup_holds_a_claim_whose_store_write_failed() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        f.add_claim(p, "Saved");
        // The claims file cannot be written now: the claim lives in memory only.
        const QString claims_file = f.db.records_file;
        // A plain file stands where the path needs a folder, so nothing can be written below it.
        // The other tests that need a failing write use the same arrangement.
        write_file(f.file("blocker"), "x");
        f.db.records_file = f.file("blocker/claims.json");
        // A failed add leaves memory as on disk; a claim still only in memory
        // (its write failed) is put there directly.
        f.add_claim(p, "Not stored");
        QVERIFY(!f.db.last_write().ok);
        QCOMPARE(f.db.records.size(), size_t(1));
        f.db.records.push_back(Json(JsonObject{{"id", "record_memory"}, {"templateId", p}, {"name", "Only in memory"}}));
        // The real path is put back before the backup, since the import at the end has to write
        // the claims file.
        f.db.records_file = claims_file;

        StoreFileResult backup = write_backup_file(f.db, f.file("backup.json"));
        QVERIFY(backup.write.ok);
        // One claim from disk and one from memory: the backup is taken from the lists in memory,
        // not from the store's files.
        QCOMPARE(backup.record_count, 2);
        Json parsed = parse_json(read_file(f.file("backup.json"))).value;
        QCOMPARE(parsed["records"].array()[1]["name"].to_string(), QString("Only in memory"));
        QCOMPARE(f.db.records.size(), size_t(2));  // taking the backup dropped nothing

        // An import merges into the same lists and so stores that claim as well.
        JsonObject file{{"records", Json(JsonArray{object_with("record_new", "Imported")})}};
        write_file(f.file("more.json"), write_json(Json(file)));
        ImportResult imported = merge_import(f.db, read_import_file(f.file("more.json")));
        QVERIFY(imported.ok);
        QCOMPARE(imported.imported_count, 1);
        // "Saved", the claim that was only in memory, and "Imported".
        QCOMPARE(ids_of(f.db.get_records()).size(), 3);
    }

    void empty_store_backs_up_empty_lists() {
        Fixture f;
        StoreFileResult backup = write_backup_file(f.db, f.file("empty.json"));
        QVERIFY(backup.write.ok);
        QCOMPARE(backup.template_count + backup.record_count, 0);
        Json parsed = parse_json(read_file(f.file("empty.json"))).value;
        // Both keys must be present with empty lists. A file with neither list is refused on
        // import, so leaving them out would make the backup of an empty store useless.
        QVERIFY(parsed["templates"].is_array() && parsed["templates"].array().empty());
        QVERIFY(parsed["records"].is_array() && parsed["records"].array().empty());
    }

    // The backup is written one patient or claim at a time for its progress: the bytes must stay
    // those of the whole document written at once, whatever the store holds and however it was read.
    void backup_bytes_and_progress_data() {
        QTest::addColumn<int>("patients");
        QTest::addColumn<int>("claims_each");
        QTest::addColumn<bool>("read_back");  // claims read from disk, their large data kept as text
        QTest::addColumn<QString>("box_text");
        // The %1 is filled with the box number later, which gives each of the 20 values its own
        // text. The accented letter forces escapes, and the last row uses plain ASCII to cover
        // text that needs none.
        const QString accented = QString::fromUtf8("J\u00f6 %1");
        QTest::newRow("empty store") << 0 << 0 << false << accented;
        QTest::newRow("patients without claims") << 2 << 0 << false << accented;
        QTest::newRow("patients and claims") << 3 << 2 << false << accented;
        // 4 patients with 60 claims each make 4 * 61 = 244 objects, more than the number of
        // progress calls allowed below. The smaller rows have at most 9 objects and could not show
        // that the calls are limited.
        QTest::newRow("claims read back from disk") << 4 << 60 << true << accented;
        QTest::newRow("ASCII claims read back from disk") << 4 << 60 << true << QStringLiteral("Jo %1");
    }
    void backup_bytes_and_progress() {
        QFETCH(int, patients);
        QFETCH(int, claims_each);
        QFETCH(bool, read_back);
        QFETCH(QString, box_text);
        Fixture f;
        JsonObject large_data;
        // Twenty values make the data of a claim large enough for the case in which it is kept as
        // text after reading.
        for (int box = 0; box < 20; ++box) large_data.set(QStringLiteral("box_%1").arg(box), box_text.arg(box));
        for (int i = 0; i < patients; ++i) {
            QString owner = f.add_patient(QString::fromUtf8("Pe\u00f1a %1").arg(i));
            for (int c = 0; c < claims_each; ++c) {
                Json claim(JsonObject{{"templateId", owner}, {"name", QStringLiteral("Claim %1").arg(c)}, {"data", Json(large_data)}});
                QVERIFY(f.db.add_record(claim).ok);
            }
        }
        // Opened after the last claim was added, so it reads the finished files.
        Database reread(f.data.path());
        Database& db = read_back ? reread : f.db;
        // Each patient counts once and each of its claims once: 3 patients with 2 claims each give
        // 3 * 3 = 9.
        const int total = patients * (1 + claims_each);

        // The same store is written both ways, as a backup with a date and as an export without
        // one.
        for (bool with_date : {true, false}) {
            std::vector<std::pair<int, int>> calls;
            auto progress = [&calls](int done, int all) { calls.emplace_back(done, all); };
            QString path = f.file(with_date ? "backup.json" : "export.json");
            StoreFileResult result = with_date ? write_backup_file(db, path, progress) : write_export_file(db, path, progress);
            QVERIFY(result.write.ok);
            QByteArray bytes = read_file(path);
            JsonObject whole;
            // The date is taken from the file just written, because the test cannot know it
            // beforehand. All the other content comes from the store.
            if (with_date) whole.set("backup_date", parse_json(bytes).value["backup_date"]);
            whole.set("templates", Json(JsonArray(db.templates)));
            whole.set("records", Json(JsonArray(db.records)));
            // The keys have to be set in the order in which the backup writes them, since bytes
            // are compared. The last three are empty because this store has no postings, codes or
            // counters.
            if (with_date)
                whole.set("postings", Json(JsonArray())), whole.set("custom_codes", Json(JsonArray())), whole.set("counters", Json(JsonObject()));
            QCOMPARE(bytes, write_json(Json(whole), JsonAscii::Escape));

            QVERIFY(!calls.empty());
            // The last call reports done equal to the total. For the empty store that is (0, 0),
            // so a callback that computes a percentage has to expect a total of zero.
            QCOMPARE(calls.back(), std::make_pair(total, total));
            // The number of calls has a fixed limit whatever the size of the store, so a large
            // store does not flood the display with updates.
            QVERIFY(calls.size() <= 102);
            // Equal neighbours are allowed; the count only must not go backwards.
            for (size_t i = 1; i < calls.size(); ++i) QVERIFY(calls[i].first >= calls[i - 1].first);
        }
    }

    void import_progress_reaches_its_end_data() {
        QTest::addColumn<bool>("again");  // the second import adds nothing and writes nothing
        // The source has one patient and one claim, so this row imports 2 objects and the next one
        // 0.
        QTest::newRow("adds") << false;
        QTest::newRow("adds nothing") << true;
    }
    void import_progress_reaches_its_end() {
        QFETCH(bool, again);
        Fixture source;
        source.add_claim(source.add_patient("Doe, Jane"), "A");
        QVERIFY(write_backup_file(source.db, source.file("backup.json")).write.ok);
        Fixture target;
        ImportContent content = read_import_file(source.file("backup.json"));
        // This first import gets no callback, so calls holds only the steps of the import under
        // test.
        if (again) QVERIFY(merge_import(target.db, content).ok);
        std::vector<std::pair<int, int>> calls;
        ImportResult result = merge_import(target.db, content, [&calls](int done, int all) { calls.emplace_back(done, all); });
        QVERIFY(result.ok);
        QCOMPARE(result.imported_count, again ? 0 : 2);
        QVERIFY(!calls.empty());
        // The total is 3 for a file with two objects, and it stays 3 when there is nothing to add.
        // A display that waits for the end is therefore released in both cases.
        QCOMPARE(calls.front(), std::make_pair(0, 3));
        QCOMPARE(calls.back(), std::make_pair(3, 3));
    }

    void a_failed_backup_write_is_reported_and_leaves_no_file() {
        Fixture f;
        write_file(f.file("plain_file"), "x");
        // The folder in the path is a plain file, so the write must fail. The failure comes back
        // in the result, with a text, and not as an exception.
        StoreFileResult backup = write_backup_file(f.db, f.file("plain_file/backup.json"));
        QVERIFY(!backup.write.ok);
        QVERIFY(!backup.write.error.isEmpty());
    }

    void import_merges_by_id_and_a_second_import_adds_nothing() {
        Fixture source;
        QString p = source.add_patient("Doe, Jane");
        // No patient has this id. The claim is imported all the same, unlike a posting, which is
        // left out when its claim cannot be found.
        QString orphan_owner = "template_000000000000";
        source.add_claim(p, "A");
        source.add_claim(p, "B");
        source.add_claim(orphan_owner, "Claim of a patient not in the file");
        QVERIFY(write_backup_file(source.db, source.file("backup.json")).write.ok);

        Fixture target;
        QString existing = target.add_patient("Roe, Rick");
        ImportContent content = read_import_file(source.file("backup.json"));
        QVERIFY2(content.ok, qPrintable(content.error));
        ImportResult first = merge_import(target.db, content);
        QVERIFY(first.ok);
        // One patient and three claims, the one without a patient included.
        QCOMPARE(first.imported_count, 4);
        // The store's own patient keeps its place and the imported one is appended after it.
        QCOMPARE(ids_of(target.db.get_templates()), QStringList({existing, p}));
        QCOMPARE(int(target.db.get_records().size()), 3);
        // What is on disk is what was merged.
        Database reread(target.data.path());
        // Compared with the source through a fresh read, so the ids and their order have to have
        // reached the disk.
        QCOMPARE(ids_of(reread.get_records()), ids_of(source.db.get_records()));

        // Reads the file again, as a user repeating the import would, and every id in it is
        // already known.
        ImportResult second = merge_import(target.db, read_import_file(source.file("backup.json")));
        QVERIFY(second.ok);
        QCOMPARE(second.imported_count, 0);
        QCOMPARE(int(target.db.get_records().size()), 3);
    }

    // A backup holds the payment history and the custom codes; restoring it brings
    // them back, a second restore adds no posting twice, and a posting whose claim
    // is nowhere is left out and said so.
    void backup_restores_postings_and_custom_codes() {
        Fixture source;
        const QString p = source.add_patient("Doe, Jane");
        const QString claim = source.add_claim(p, "A");
        // Two amounts that add up to 52.5, the paid sum checked after the restore.
        for (double amount : {40.0, 12.5}) {
            Json posting(JsonObject{{"claim_id", claim}, {"type", "payment"}, {"date", "2026-02-01"}, {"amount", amount}});
            QVERIFY(source.db.add_posting(posting).ok);
        }
        source.db.add_custom_code("99213", "Office visit", "CPT", "Visits", 95.0);
        StoreFileResult backup = write_backup_file(source.db, source.file("backup.json"));
        QVERIFY(backup.write.ok);
        QCOMPARE(backup.posting_count, 2);
        QCOMPARE(backup.custom_code_count, 1);
        // The line names postings and custom codes only when there are some; a store without them
        // gives just the patients and claims.
        QCOMPARE(backup_one_line_summary(backup, "b.json"),
                 QString("Backed up 1 patient, 1 claim, 2 postings and 1 custom code to b.json"));

        Fixture target;
        ImportContent content = read_import_file(source.file("backup.json"));
        QVERIFY2(content.ok, qPrintable(content.error));
        ImportResult first = merge_import(target.db, content);
        QVERIFY2(first.ok, qPrintable(first.error));
        QCOMPARE(import_summary_text(first),
                 QString("Imported 1 patient and 1 claim. Restored 2 postings of the payment history. Added 1 custom code."));
        Database reread(target.data.path());
        // The postings keep their ids, and a second restore recognises them by these.
        QCOMPARE(ids_of(reread.get_all_postings()), ids_of(source.db.get_all_postings()));
        // Index 1 is the second payment, so the order of the postings has to survive as well.
        QCOMPARE(reread.get_claim_postings(claim)[1]["amount"].to_double(), 12.5);
        QCOMPARE(int(reread.get_custom_codes("CPT").size()), 1);
        // The balance is asked of the store that took the import, not of the reread one, so the
        // merge has to leave the payments usable at once.
        QCOMPARE(target.db.claim_balances().value(claim).paid.to_dollars(), 52.5);

        // The same backup again, plus a posting of a claim that is nowhere.
        Json file = parse_json(read_file(source.file("backup.json"))).value;
        // The list is copied, extended and then set back; without the set the file would be
        // written with its old postings.
        JsonArray postings = file["postings"].array();
        postings.push_back(Json(JsonObject{{"id", "posting_lost"}, {"claim_id", "record_gone"}, {"type", "payment"},
                                           {"date", "2026-02-01"}, {"amount", 1.0}}));
        file.set("postings", Json(postings));
        write_file(source.file("again.json"), write_json(file));
        ImportResult second = merge_import(target.db, read_import_file(source.file("again.json")));
        QVERIFY(second.ok);
        QCOMPARE(second.postings_added, 0);
        // The two known postings count as skipped and the one without a claim is counted
        // separately, so the summary can tell the user about each.
        QCOMPARE(second.postings_skipped, 2);
        QCOMPARE(second.postings_without_claim, 1);
        QVERIFY(import_summary_text(second).contains("Left out 1 posting whose claim is neither in the records nor in the file."));
        // Still two on disk: the posting without a claim was not stored either.
        QCOMPARE(int(Database(target.data.path()).get_all_postings().size()), 2);
    }

    void existing_objects_are_never_changed_and_duplicates_in_the_file_count_once() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        // The same id with another name. The store's object has to win, so an old backup cannot
        // overwrite newer data.
        JsonObject file{{"templates", Json(JsonArray{object_with(p, "Changed Name")})},
                        {"records", Json(JsonArray{object_with("record_new", "One"), object_with("record_new", "Twice")})},
                        {"settings", "ignored"}};
        // The file also has a "settings" key, which the import does not use and which does not
        // make the file invalid.
        write_file(f.file("merge.json"), write_json(Json(file)));
        ImportResult result = merge_import(f.db, read_import_file(f.file("merge.json")));
        QVERIFY(result.ok);
        // Only the first "record_new" counts. An id is known as soon as its first object is taken,
        // so the second one changes neither the count nor the name.
        QCOMPARE(result.imported_count, 1);
        QCOMPARE(f.db.get_template(p).value()["name"].to_string(), QString("Doe, Jane"));
        QCOMPARE(f.db.get_record("record_new").value()["name"].to_string(), QString("One"));
    }

    // Each row is a file that must be refused and a part of the message the user must see. The
    // message gives the position in its list, counted from 1, and from the name check on also the
    // id, so that the entry can be found in the file.
    void malformed_files_change_nothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not json") << QByteArray("{ not json") << "not a readable backup";
        // Valid JSON is not enough: without a "templates" or "records" list the file is taken for
        // something other than a backup.
        QTest::newRow("a list") << QByteArray("[]") << "neither patients nor claims";
        QTest::newRow("empty object") << QByteArray("{}") << "neither patients nor claims";
        QTest::newRow("a settings file") << QByteArray(R"({"practice": {"name": "X"}, "text_field": {}})")
                                         << "neither patients nor claims";
        QTest::newRow("other key names") << QByteArray(R"({"patients": [{"id": "p1"}], "claims": []})")
                                         << "neither patients nor claims";
        QTest::newRow("templates not a list") << QByteArray(R"({"templates": {"id": "a"}})") << "patients in the file (\"templates\") are not a list";
        // The first claim is fine and the second is not. One bad entry refuses the whole file; the
        // good ones are not imported without it.
        QTest::newRow("record not an object") << QByteArray(R"({"records": [{"id": "record_a"}, 5]})")
                                              << "claim 2 in the file is not a claim object";
        // The valid patient in this file must not be stored either, although the fault is in the
        // claims.
        QTest::newRow("record without id")
            << QByteArray(R"({"templates": [{"id": "template_new"}], "records": [{"id": "record_a"}, {"name": "x"}]})")
            << "claim 2 in the file has no text \"id\"";
        QTest::newRow("number id") << QByteArray(R"({"templates": [{"id": 7}]})") << "patient 1 in the file has no text \"id\"";
        QTest::newRow("patient name not text") << QByteArray(R"({"templates": [{"id": "t1", "name": ["not", "text"]}]})")
                                               << "patient 1 in the file (id t1) has a \"name\" that is not text";
        QTest::newRow("claim data not a map") << QByteArray(R"({"records": [{"id": "r1", "templateId": "t1", "data": "x"}]})")
                                              << "claim 1 in the file (id r1) has a \"data\" that is not a set of form values";
        QTest::newRow("claim owner not text") << QByteArray(R"({"records": [{"id": "r1", "templateId": 5}]})")
                                              << "has a \"templateId\" that is not text";
        QTest::newRow("patient fields not a list") << QByteArray(R"({"templates": [{"id": "t1", "fields": {}}]})")
                                                   << "has a \"fields\" that is not a list";
        // This row and the ones after it carry an empty "records" list, so the file gets past the
        // check for patients or claims and the part under test is reached.
        QTest::newRow("posting amount not a number")
            << QByteArray(R"({"records": [], "postings": [{"id": "posting_1", "claim_id": "r1", "type": "payment",
                             "date": "2026-01-05", "amount": "ten"}]})")
            << "posting 1 in the file (id posting_1) cannot be stored";
        QTest::newRow("custom code without code text")
            << QByteArray(R"({"records": [], "custom_codes": [{"id": "code_1", "code": 99213}]})")
            << "custom code 1 in the file (id code_1) has a \"code\" that is not text";
        // The counter is a text that looks like a number, and it is not converted.
        QTest::newRow("counter not a whole number")
            << QByteArray(R"({"records": [], "counters": {"interchange_control_number": "12"}})")
            << "the counter \"interchange_control_number\" in the file is not a whole number";
        QTest::newRow("counters not an object") << QByteArray(R"({"records": [], "counters": [12]})")
                                                << "the counters in the file (\"counters\") are not a set of numbers";
    }
    void malformed_files_change_nothing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Fixture f;
        // The store starts with one patient and one claim, so a change to either file or list
        // would be seen.
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        QByteArray patients_before = read_file(f.db.templates_file);
        QByteArray claims_before = read_file(f.db.records_file);
        write_file(f.file("bad.json"), content);

        ImportContent checked = read_import_file(f.file("bad.json"));
        QVERIFY(!checked.ok);
        QVERIFY(checked.error.contains(reason));
        // Content that was refused may still be passed to merge_import, which then reports a
        // failure itself and leaves the store alone.
        ImportResult result = merge_import(f.db, checked);
        QVERIFY(!result.ok);
        // Compares bytes, so even a rewrite with the same objects in another layout would be
        // noticed.
        QCOMPARE(read_file(f.db.templates_file), patients_before);
        QCOMPARE(read_file(f.db.records_file), claims_before);
        // The lists in memory must be untouched too, since the next save would write them out.
        QCOMPARE(f.db.templates.size(), size_t(1));
        QCOMPARE(f.db.records.size(), size_t(1));
    }

    void summary_counts_patients_and_claims_added_and_skipped() {
        Fixture f;
        QString p = f.add_patient("Doe, Jane");
        QString c = f.add_claim(p, "A");
        // Of two patients one is known, and of three claims one is known. That gives 1 and 2
        // imported, 1 and 1 skipped.
        JsonObject file{{"templates", Json(JsonArray{object_with(p, "Doe, Jane"), object_with("template_new", "New")})},
                        {"records", Json(JsonArray{object_with(c, "A"), object_with("record_1", "One"),
                                                   object_with("record_2", "Two")})}};
        // A backup saved by an editor that adds a byte-order mark reads the same.
        write_file(f.file("bom.json"), QByteArray("\xef\xbb\xbf") + write_json(Json(file)));
        // The file starts with the three bytes of a UTF-8 byte-order mark, which have to be passed
        // over before the JSON is parsed.
        ImportContent content = read_import_file(f.file("bom.json"));
        QVERIFY2(content.ok, qPrintable(content.error));
        ImportResult result = merge_import(f.db, content);
        QVERIFY(result.ok);
        QCOMPARE(import_summary_text(result),
                 QString("Imported 1 patient and 2 claims. Skipped 1 patient and 1 claim already in the records."));
        QCOMPARE(int(f.db.get_templates().size()), 2);
        QCOMPARE(int(f.db.get_records().size()), 3);

        QByteArray claims_before = read_file(f.db.records_file);
        ImportResult again = merge_import(f.db, read_import_file(f.file("bom.json")));
        QVERIFY(again.ok);
        // Now all five objects are known. The zero counts are still written out, so the user sees
        // that the import ran.
        QCOMPARE(import_summary_text(again),
                 QString("Imported 0 patients and 0 claims. Skipped 2 patients and 3 claims already in the records."));
        // With nothing to add, the claims file keeps its exact bytes.
        QCOMPARE(read_file(f.db.records_file), claims_before);

        StoreFileResult backup = write_backup_file(f.db, f.file("b.json"));
        QCOMPARE(backup_one_line_summary(backup, "b.json"), QString("Backed up 2 patients and 3 claims to b.json"));
        // Only the end of the text is compared; the dialog test further down checks the whole of
        // it.
        QVERIFY(backup_summary_text(backup, f.file("b.json")).endsWith("Items backed up:\n  • 2 patients\n  • 3 claims"));
    }

    // An import touches two files, and the second can fail after the first was written. Either
    // both changes stay or neither does, so patients cannot arrive without their claims.
    void a_failed_store_write_undoes_the_import() {
        Fixture f;
        f.add_patient("Doe, Jane");
        QByteArray patients_before = read_file(f.db.templates_file);
        JsonObject file{{"templates", Json(JsonArray{object_with("template_new", "New")})},
                        {"records", Json(JsonArray{object_with("record_new", "One")})}};
        write_file(f.file("good.json"), write_json(Json(file)));
        // The claims file cannot be written: its folder is a plain file.
        write_file(f.file("blocker"), "x");
        // Only the path of the claims file is changed; the patients file can still be written.
        f.db.records_file = f.file("blocker/claims.json");

        ImportResult result = merge_import(f.db, read_import_file(f.file("good.json")));
        QVERIFY(!result.ok);
        QVERIFY(result.error.contains("could not write"));
        // The patients file must have its old bytes again, even if the new patient had already
        // been stored.
        QCOMPARE(read_file(f.db.templates_file), patients_before);
        // Memory is rolled back as well; otherwise the next successful save would bring the new
        // patient back.
        QCOMPARE(f.db.templates.size(), size_t(1));
        QVERIFY(f.db.records.empty());
    }

    // ---- the headless commands

    void cli_backup_then_import_restores_the_store() {
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        // The folder "nightly" does not exist yet. The command has to create it, so a scheduled
        // backup needs no preparation.
        QString out = f.file("nightly/backup.json");
        CliRun backup = run_cli({"backup", "--data", f.data.path(), out});
        QCOMPARE(backup.exit_code, 0);
        // The whole output is compared, line end included, because scripts may read it.
        QCOMPARE(backup.out, "Backed up 1 patient and 1 claim to " + out + "\n");

        QTemporaryDir fresh;
        // Restores into an empty folder, where the command has to set up the store itself.
        CliRun restore = run_cli({"import", "--data", fresh.path(), out});
        QCOMPARE(restore.exit_code, 0);
        QCOMPARE(restore.out, QString("Imported 1 patient and 1 claim.\n"));
        Database restored(fresh.path());
        QCOMPARE(ids_of(restored.get_records()), ids_of(f.db.get_records()));
    }

    // The exit code is 1 when the work was refused or failed and 2 when the command line was
    // wrong. The names "backup-blocked" and "import-usage" belong to this test only and are turned
    // into real arguments below.
    void cli_refuses_and_changes_nothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("claims_file");  // claims.json of the data folder; empty: a normal store
        QTest::addColumn<QByteArray>("import_file");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("says");
        // The patients could still be read here, but the backup would lack the claims, so it must
        // not end with exit code 0.
        QTest::newRow("backup beside an unreadable claims file") << "backup" << QByteArray("[{") << QByteArray() << 1
                                                                 << "Backup incomplete";
        QTest::newRow("backup into a plain file's folder") << "backup-blocked" << QByteArray() << QByteArray() << 1
                                                           << "Backup failed";
        QTest::newRow("import of a settings file") << "import" << QByteArray() << QByteArray(R"({"practice": {}})") << 1
                                                   << "neither patients nor claims";
        // The import file itself is valid; the damaged store is the reason for the refusal.
        QTest::newRow("import beside an unreadable claims file") << "import" << QByteArray("[{") << QByteArray(R"({"records": []})")
                                                                 << 1 << "nothing imported";
        QTest::newRow("no file given") << "import-usage" << QByteArray() << QByteArray() << 2 << "usage";
    }
    void cli_refuses_and_changes_nothing() {
        QFETCH(QString, command);
        QFETCH(QByteArray, claims_file);
        QFETCH(QByteArray, import_file);
        QFETCH(int, exit_code);
        QFETCH(QString, says);
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        // Damaged only after the Fixture opened the store. The command runs as its own process,
        // reads the files anew and so meets the broken one.
        if (!claims_file.isEmpty()) write_file(f.db.records_file, claims_file);
        write_file(f.file("in.json"), import_file);
        write_file(f.file("blocker"), "x");
        QByteArray patients_before = read_file(f.db.templates_file);
        QStringList args;
        if (command == "backup") args = QStringList{"backup", "--data", f.data.path(), f.file("b.json")};
        if (command == "backup-blocked") args = QStringList{"backup", "--data", f.data.path(), f.file("blocker/b.json")};
        if (command == "import") args = QStringList{"import", "--data", f.data.path(), f.file("in.json")};
        // The path of the import file is missing, which is the wrong command line of the last row.
        if (command == "import-usage") args = QStringList{"import", "--data", f.data.path()};
        CliRun run = run_cli(args);
        QCOMPARE(run.exit_code, exit_code);
        // The message goes to the error output and the normal output stays empty, so a script that
        // reads the latter never takes a failure for a result.
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // The patients file is valid in every row and must keep its bytes, also where the claims
        // file beside it is damaged.
        QCOMPARE(read_file(f.db.templates_file), patients_before);
    }

    // ---- the dialogs of the records browser

    void backup_action_reports_the_counts() {
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        DatabaseView view(f.db, f.settings);
        QString offered;
        // Replaces the file dialog with a function, so no real one opens, and records what the
        // user would have been offered.
        view.choose_save_file = [&](QWidget*, const QString& title, const QString& start, const QString& filter) {
            offered = title + " | " + QFileInfo(start).fileName() + " | " + filter;
            return f.file("b.json");
        };
        ModalScript script;
        // Queued before the backup starts, because the message box blocks _backup_data until its
        // button is clicked.
        script.click("OK");
        view._backup_data();
        // The suggested name carries today's date, which keeps backups of different days apart.
        QCOMPARE(offered, QString("Backup Database | BACKUP FILES - %1.json | JSON Files (*.json);;All Files (*)")
                              .arg(QDate::currentDate().toString("yyyy-MM-dd")));
        // The log holds one entry per dialog, with title and text joined by " | ". This single
        // entry shows that no other dialog appeared.
        QCOMPARE(script.log(), QStringList({QString("Backup Complete | Database backup saved successfully!\n\nFile: b.json\n"
                                                    "Location: %1\n\nItems backed up:\n  • 1 patient\n"
                                                    "  • 1 claim")
                                                .arg(f.files.path())}));
        QVERIFY(QFileInfo::exists(f.file("b.json")));
    }

    void dialogs_start_in_the_folder_last_used_for_their_purpose() {
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        QString backups = f.file("backups"), exports = f.file("exports");
        QDir().mkpath(backups);
        QDir().mkpath(exports);
        DatabaseView view(f.db, f.settings);
        QStringList starts;
        QString answer;
        // Captures answer by reference, so each new value set below is the choice for the next
        // save dialog.
        view.choose_save_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
            starts << QFileInfo(start).absolutePath();
            return answer;
        };
        view.choose_open_file = [&](QWidget*, const QString&, const QString& start, const QString&) {
            starts << start;
            // An empty path means the user cancelled. The folder offered is noted and the import
            // ends without a message.
            return QString();
        };
        {
            ModalScript script;
            // Three clicks for the three saves; the two cancelled imports show no message box.
            script.click("OK").click("OK").click("OK");
            view._import_database(nullptr);  // before any backup: the home folder (no Documents folder here)
            answer = QDir(backups).filePath("b.json");
            view._backup_data();
            view._import_database(nullptr);  // a restore starts where the backups are
            answer = QDir(exports).filePath("e.json");
            view._export_database(nullptr);  // an export is offered beside the backups until one is made
            answer = QDir(backups).filePath("b2.json");
            view._backup_data();  // the export's folder is its own
        }
        // In the order of the calls: import and backup start at home, then import, export and the
        // second backup start in the backups folder. Without separate folders the last entry would
        // be the exports folder.
        QCOMPARE(starts, QStringList({QDir::homePath(), QDir::homePath(), backups, backups, backups}));
        // Kept in the settings file for the next run.
        Settings next_run(f.settings_dir.path());
        // Read through a second Settings on the same folder, so the values must have been written
        // to disk.
        QCOMPARE(next_run.get("folders", "backup").to_string(), backups);
        QCOMPARE(next_run.get("folders", "export").to_string(), exports);
    }

    void import_into_a_store_with_a_set_aside_file_is_refused() {
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        write_file(f.file("in.json"), R"({"templates": [{"id": "template_new", "name": "Roe, Rick"}]})");
        // Cut-off JSON, written after the Fixture's store was opened; only the next Database that
        // reads it notices.
        write_file(f.db.records_file, "[{");
        Database reopened(f.data.path());  // the claims file is set aside as it is read
        QByteArray patients_before = read_file(f.db.templates_file);
        DatabaseView view(reopened, f.settings);
        view.choose_open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return f.file("in.json"); };
        ModalScript script;
        script.click("OK");
        view._import_database(nullptr);
        // A single dialog means the refusal came without the question whether to merge.
        QCOMPARE(script.log().size(), 1);
        QVERIFY2(script.log()[0].startsWith("Import Error | The file claims.json could not be read") &&
                     script.log()[0].endsWith("Import stopped, nothing imported: restore or repair the files above first"),
                 qPrintable(script.log()[0]));
        QCOMPARE(read_file(f.db.templates_file), patients_before);
        // The notices are not part of the Fixture and outlive it, so they are cleared to keep this
        // one out of later tests.
        stored_file_notices::clear();
    }

    // Runs the chooser from export to import, with the exported file of one store as the input of
    // another.
    void chooser_exports_and_imports() {
        Fixture f;
        f.add_claim(f.add_patient("Doe, Jane"), "A");
        DatabaseView view(f.db, f.settings);
        view.choose_save_file = [&](QWidget*, const QString&, const QString&, const QString&) { return f.file("e.json"); };
        {
            ModalScript script;
            // The first click is in the chooser, the second closes the success message.
            script.click("Export Database").click("OK");
            view._show_import_export_dialog();  // closes itself after the export
            QCOMPARE(script.log(), QStringList({"Import/Export Database", "Success | Database exported to:\n" + f.file("e.json")}));
        }

        Fixture other;
        other.add_patient("Roe, Rick");
        DatabaseView other_view(other.db, other.settings);
        other_view.choose_open_file = [&](QWidget*, const QString& title, const QString&, const QString&) {
            // Answers only a dialog with the expected title; any other gets an empty path, which
            // counts as cancelled.
            return title == "Import Database" ? f.file("e.json") : QString();
        };
        {
            ModalScript script;
            // After "No" the chooser is still open, so the last step closes it; otherwise the
            // modal call would never return.
            script.click("Import Database").click("No").then([](QWidget* chooser) { static_cast<QDialog*>(chooser)->reject(); });
            other_view._show_import_export_dialog();
            // No step is left over, so the question and the chooser both appeared as expected.
            QCOMPARE(script.pending(), 0);
            QCOMPARE(int(other.db.get_templates().size()), 1);
        }
        {
            ModalScript script;
            // No step closes the chooser this time: it goes away by itself after a successful
            // import, as it does after an export.
            script.click("Import Database").click("Yes").click("OK");
            other_view._show_import_export_dialog();
            // The first entry is the chooser itself, so the comparison starts at the second.
            QCOMPARE(script.log().mid(1), QStringList({"Import Database | This will merge imported data with existing data. Continue?",
                                                       "Import Complete | Imported 1 patient and 1 claim."}));
        }
        // One patient was there before and one was imported; both must show without the view being
        // opened again.
        QCOMPARE(other_view.patient_widgets().size(), 2);  // the browser was rebuilt
    }

    void chooser_reports_a_bad_file_and_stays_open() {
        Fixture f;
        write_file(f.file("bad.json"), R"({"records": [{"name": "no id"}]})");
        DatabaseView view(f.db, f.settings);
        view.choose_open_file = [&](QWidget*, const QString&, const QString&, const QString&) { return f.file("bad.json"); };
        ModalScript script;
        bool chooser_still_open = false;
        // The third step runs on the window that is open after the error was confirmed. Its title
        // shows that this is the chooser again, so the user can pick another file.
        script.click("Import Database").click("OK").then([&](QWidget* chooser) {
            chooser_still_open = chooser->windowTitle() == "Import/Export Database";
            static_cast<QDialog*>(chooser)->reject();
        });
        view._show_import_export_dialog();
        // value() gives an empty string when the entry is missing, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(script.log().value(1),
                 QString("Import Error | Import failed, nothing changed: claim 1 in the file has no text \"id\""));
        QVERIFY(chooser_still_open);
        QVERIFY(f.db.get_records().empty());
    }
};

// This main creates the application object for widgets, which the dialog tests need; run_cli also
// needs it to find the folder of the test binary.
QTEST_MAIN(TestBackup)
#include "test_backup.moc"
