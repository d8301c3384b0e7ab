// Several programs writing one data folder: the window's store and the
// commands, each a real process, never lose what another one wrote.
#include "store/backup.h"
#include "store/database.h"
#include "ui_logic/delete_confirmations.h"
#include "test_support.h"

#include <QProcess>
#include <QSet>
#include <QtTest>

#include <memory>

using test_support::read_file;
using test_support::write_file;

namespace {

// The command is looked for next to the test executable, so both must be built into the same
// directory. applicationDirPath() needs the application object, which exists only once QTEST_MAIN
// has started, so call this from inside a test and not from a static initializer.
QString cli_path() { return QCoreApplication::applicationDirPath() + "/tessaly-cli"; }

// An import file of `patients` patients with `claims_each` claims each, ids starting with `prefix`.
QString write_import_file(const QString& path, const QString& prefix, int patients, int claims_each) {
    // Ids are built from the prefix and counters starting at 0: "cli", 10, 2 gives template_cli_0
    // to template_cli_9 and record_cli_0_0 to record_cli_9_1. Tests name such ids directly, so
    // changing the scheme breaks them. Two imports into one folder need different prefixes, or
    // their ids would coincide.
    JsonArray templates, records;
    for (int p = 0; p < patients; ++p) {
        const QString owner = QStringLiteral("template_%1_%2").arg(prefix).arg(p);
        templates.push_back(Json(JsonObject{{"id", owner}, {"name", QStringLiteral("%1 patient %2").arg(prefix).arg(p)}}));
        for (int c = 0; c < claims_each; ++c)
            records.push_back(Json(JsonObject{{"id", QStringLiteral("record_%1_%2_%3").arg(prefix).arg(p).arg(c)},
                                              {"templateId", owner},
                                              {"name", QStringLiteral("claim %1").arg(c)},
                                              {"data", Json(JsonObject{{"box", QString(200, QLatin1Char('x'))}})}}));
    }
    write_file(path, write_json(Json(JsonObject{{"templates", Json(templates)}, {"records", Json(records)}})));
    return path;
}

// Returns as soon as the launch is requested, so the caller must wait before reading the exit code
// or output. The caller owns the process: destroying a QProcess that still runs kills the command.
// An empty wait_seconds leaves the variable as this process has it; a value applies to this one
// child only.
std::unique_ptr<QProcess> start_cli(const QStringList& args, const QByteArray& wait_seconds = QByteArray()) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!wait_seconds.isEmpty()) env.insert("TESSALY_STORE_WAIT_SECONDS", QString::fromLatin1(wait_seconds));
    process->setProcessEnvironment(env);
    process->start(cli_path(), args);
    return process;
}

// A set drops duplicates, so this serves membership and whole-set comparisons. Tests that care
// about counts compare the list sizes themselves.
QSet<QString> ids_of(const std::vector<Json>& items) {
    QSet<QString> ids;
    for (const Json& i : items) ids.insert(i["id"].to_string());
    return ids;
}

// Every claim on disk has its patient and every posting its claim.
void verify_no_orphans(const QString& folder) {
    // Opens its own store so that the check sees the files and not the lists another store holds
    // in memory. A failing QVERIFY2 here returns from this helper only and the calling test goes
    // on, which is why callers make this their last step.
    Database reread(folder);
    const QSet<QString> patients = ids_of(reread.get_templates());
    const QSet<QString> claims = ids_of(reread.get_records());
    for (const Json& c : reread.get_records()) QVERIFY2(patients.contains(Database::owner_id(c)), qPrintable(c["id"].to_string()));
    for (const Json& p : reread.get_all_postings()) QVERIFY2(claims.contains(p["claim_id"].to_string()), qPrintable(p["id"].to_string()));
}

// The posting is built without an id. The amount is the only part besides the claim that varies,
// since the tests count postings and never add them up.
Json posting_for(const QString& claim_id, double amount) {
    return Json(JsonObject{{"claim_id", claim_id}, {"type", "payment"}, {"date", "2026-03-01"}, {"amount", amount}});
}

// The window's store of a fresh data folder with one patient of its own.
struct WindowStore {
    // Members are constructed in this order and destroyed in reverse. The isolated home must exist
    // before the store opens, and data must come before window, which takes its path. On the way
    // out the store goes first and the temporary folders are removed after it.
    test_support::IsolatedHome home;
    QTemporaryDir data, files;
    Database window{data.path()};
    Json mine{JsonObject{{"name", "Mine, Ann"}}};
    // mine starts with a name only. mine_id() relies on the id that adding the patient leaves in
    // the same object, so it is useful only after this body has run.
    WindowStore() { window.add_template(mine); }
    QString mine_id() const { return mine["id"].to_string(); }
};

}  // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestStoreWriters : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again before each data row. The notices are
    // shared by the whole process, so without clearing them one test's notices would be counted in
    // the next.
    void init() { stored_file_notices::clear(); }

    // The window's store read the folder before a command wrote it: its own
    // changes go onto the files as the command left them.
    void window_changes_keep_what_a_command_wrote_data() {
        // The column's name and type must match the QFETCH in the test. The strings are compared
        // there literally, and "update several" is handled by the final else, so a new row needs a
        // branch of its own before that.
        QTest::addColumn<QString>("change");
        QTest::newRow("claim updated") << "update";
        QTest::newRow("claim added") << "add claim";
        QTest::newRow("patient added") << "add patient";
        QTest::newRow("patient deleted") << "delete patient";
        QTest::newRow("claims marked sent") << "update several";
    }
    void window_changes_keep_what_a_command_wrote() {
        QFETCH(QString, change);
        WindowStore w;
        Database& window = w.window;
        const QTemporaryDir &data = w.data, &files = w.files;
        const QString mine_id = w.mine_id();
        Json claim(JsonObject{{"templateId", mine_id}, {"name", "mine"}});
        QVERIFY(window.add_record(claim).ok);

        // The import runs to its end before the window's store changes anything. At that point the
        // store has been opened with one patient and one claim, while the folder holds far more.
        auto import = start_cli({"import", "--data", data.path(), write_import_file(files.filePath("in.json"), "cli", 10, 2)});
        QVERIFY(import->waitForFinished(60000));
        QCOMPARE(import->exitCode(), 0);

        const QString claim_id = claim["id"].to_string();
        // One patient and one claim from the window, plus 10 patients with 2 claims each from the
        // import: 1 + 10 = 11 and 1 + 10 * 2 = 21. The branches below adjust these where they add
        // or delete.
        int patients = 11, claims = 21;
        if (change == "update") {
            // The return value alone does not say whether the files were written, so the outcome
            // of the write is checked separately through last_write().
            QVERIFY(window.update_record(claim_id, JsonObject{{"name", "changed"}}));
            QVERIFY(window.last_write().ok);
        } else if (change == "add claim") {
            Json more(JsonObject{{"templateId", mine_id}, {"name", "more"}});
            QVERIFY(window.add_record(more).ok);
            ++claims;
        } else if (change == "add patient") {
            Json other(JsonObject{{"name", "Other, Bo"}});
            QVERIFY(window.add_template(other).ok);
            ++patients;
        } else if (change == "delete patient") {
            // The patient's only claim goes with it, which leaves 10 patients and 20 claims, all
            // from the import.
            QVERIFY(window.delete_template(mine_id).ok);
            --patients, --claims;
        } else {
            // One id is the window's own claim; the other, the second claim of the import's fourth
            // patient, was written after this store opened. Updating both in one call works only
            // if the store takes in the command's changes first.
            QVERIFY(window.update_records({claim_id, "record_cli_3_1"}, JsonObject{{"sent", true}}).ok);
        }
        // A fresh store reads what is really on disk, independent of what the window's store
        // believes.
        Database reread(data.path());
        QCOMPARE(int(reread.get_templates().size()), patients);
        QCOMPARE(int(reread.get_records().size()), claims);
        if (change == "update") QCOMPARE((*reread.get_record(claim_id))["name"].to_string(), QString("changed"));
        if (change == "update several") QVERIFY((*reread.get_record("record_cli_3_1"))["sent"].to_bool());
        // The window's own lists show the command's patients too.
        QCOMPARE(int(window.get_templates().size()), patients);
        verify_no_orphans(data.path());
    }

    // Real processes at the same time: two imports, or an import while the
    // window's store keeps saving. Nothing is lost and every writer succeeds.
    void writers_at_the_same_time_lose_nothing_data() {
        QTest::addColumn<bool>("second_import");  // else the window's store writes meanwhile
        QTest::newRow("two imports") << true;
        QTest::newRow("an import and the window") << false;
    }
    void writers_at_the_same_time_lose_nothing() {
        QFETCH(bool, second_import);
        WindowStore w;
        Database& window = w.window;
        const QTemporaryDir &data = w.data, &files = w.files;
        const Json& mine = w.mine;
        // The prefixes "a" and "b" keep the two files' ids apart, so the expected totals are plain
        // sums.
        const QString a = write_import_file(files.filePath("a.json"), "a", 100, 5);
        const QString b = write_import_file(files.filePath("b.json"), "b", 100, 5);
        auto first = start_cli({"import", "--data", data.path(), a});
        std::unique_ptr<QProcess> second;
        int window_claims = 0;
        if (second_import) {
            second = start_cli({"import", "--data", data.path(), b});
        } else {
            // Makes a failed launch show up here, before the loop starts to depend on the process
            // state.
            QVERIFY(first->waitForStarted());
            // Goes on until the import has ended and at least 20 claims are in. If the import ends
            // after 3 rounds, 17 more follow, so the window's part is never trivially small.
            while (first->state() != QProcess::NotRunning || window_claims < 20) {
                Json c(JsonObject{{"templateId", mine["id"]}, {"name", QStringLiteral("window %1").arg(window_claims)}});
                QVERIFY2(window.add_record(c).ok, qPrintable(window.last_write().error));
                // Each round writes twice, an add and then an update, so the import can get in
                // between the two. The "checked" flag set here is what the end of the test looks
                // for.
                QVERIFY(window.update_record(c["id"].to_string(), JsonObject{{"checked", true}}));
                QVERIFY2(window.last_write().ok, qPrintable(window.last_write().error));
                ++window_claims;
                // No event loop runs here, so this call is what lets QProcess notice that the
                // import has ended; without it state() would not change. A timeout after 5 ms just
                // means another round.
                first->waitForFinished(5);
            }
        }
        for (QProcess* p : {first.get(), second.get()}) {
            if (!p) continue;
            // waitForFinished() returns false for a process that has already ended, as the import
            // has after the loop above, so the state is asked first.
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            QVERIFY(p->readAllStandardOutput().startsWith("Imported 100 patients and 500 claims."));
        }
        Database reread(data.path());
        // Gives 201 patients for two imports and 101 for one import beside the window. The claims
        // are 1000, or 500 plus however many rounds the loop made, for example 520 after 20.
        QCOMPARE(int(reread.get_templates().size()), 1 + 100 + (second_import ? 100 : 0));
        QCOMPARE(int(reread.get_records().size()), 500 + (second_import ? 500 : window_claims));
        // A claim without the flag would mean that its second write was lost. With two imports the
        // window's patient has no claims and the loop does nothing.
        for (const Json& c : reread.get_records(mine["id"].to_string())) QVERIFY(c["checked"].to_bool());
        verify_no_orphans(data.path());
    }

    // A writer that cannot have the lock changes nothing and names the holder:
    // a command after its wait, the window's store after its own.
    void a_held_lock_refuses_with_the_holder_named() {
        WindowStore w;
        Database& window = w.window;
        const QTemporaryDir &data = w.data, &files = w.files;
        const QByteArray before = read_file(window.templates_file);

        // The lock is held by the test process itself through a separate object. That keeps out
        // both the command and the window's store in this same process, and it is why the error
        // must name this process's own id.
        StoreWriteLock other(data.path());
        QVERIFY(other.acquire(0, nullptr));
        auto import = start_cli({"import", "--data", data.path(), write_import_file(files.filePath("in.json"), "cli", 2, 1)}, "1");
        QVERIFY(import->waitForFinished(60000));
        QCOMPARE(import->exitCode(), 1);
        const QString err = QString::fromUtf8(import->readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("process %1").arg(QCoreApplication::applicationPid())) &&
                     err.contains("nothing was changed"), qPrintable(err));

        // This changes the test process's own environment, which the window's store runs in. It is
        // unset again below, because later stores and every command started by start_cli would
        // otherwise inherit it.
        qputenv("TESSALY_STORE_WAIT_SECONDS", "0");
        Json other_patient(JsonObject{{"name", "Other, Bo"}});
        QVERIFY(!window.add_template(other_patient).ok);
        QVERIFY(window.last_write().error.contains("another program is changing"));
        // The refused patient must not stay in the store's memory either: only the one from the
        // fixture is left.
        QCOMPARE(int(window.templates.size()), 1);
        qunsetenv("TESSALY_STORE_WAIT_SECONDS");
        // Compared byte for byte with the copy taken before the lock, so it covers the command's
        // refusal and the window's together.
        QCOMPARE(read_file(window.templates_file), before);

        other.release();
        QVERIFY(window.add_template(other_patient).ok);
    }

    // Deleting a patient takes its claims' postings along; the question says how
    // many, and a claim added elsewhere after the question stops the delete.
    void a_patient_goes_with_its_claims_and_their_postings() {
        test_support::IsolatedHome home;
        QTemporaryDir data;
        Database db(data.path());
        Json gone(JsonObject{{"name", "Gone, Gail"}}), kept(JsonObject{{"name", "Kept, Kim"}});
        QVERIFY(db.add_template(gone).ok && db.add_template(kept).ok);
        QStringList claims;
        // The list copies the patients after both were added, so the copies carry their ids.
        // claims[0] and claims[1] belong to the patient to be deleted, claims[2] to the one that
        // stays.
        for (const Json& owner : {gone, gone, kept}) {
            Json c(JsonObject{{"templateId", owner["id"]}, {"name", "c"}});
            QVERIFY(db.add_record(c).ok);
            claims << c["id"].to_string();
        }
        // Two postings on claims[0] and one on claims[1] make the 3 that go with the patient; the
        // one on claims[2] must survive.
        for (const QString& claim : {claims[0], claims[0], claims[1], claims[2]}) {
            Json p = posting_for(claim, 10.0);
            QVERIFY(db.add_posting(p).ok);
        }
        const QString id = gone["id"].to_string();
        // These counts stand for what the user was shown. They are handed back to delete_template,
        // which compares them with the state at the time of the delete.
        const Database::PatientDeletion shown = db.patient_deletion_counts(id);
        QCOMPARE(shown.claims, 2);
        QCOMPARE(shown.postings, 3);
        QVERIFY(patient_delete_question(gone, shown.claims, 0, shown.postings)
                    .contains("All 2 claims of the patient are deleted too. So are the 3 payment postings recorded on them."));

        // The late claim goes in through a second store on the same folder, so db does not hear of
        // it through its own calls. The patient now has 3 claims where the question said 2, and
        // the delete is refused.
        Database elsewhere(data.path());
        Json late(JsonObject{{"templateId", id}, {"name", "late"}});
        QVERIFY(elsewhere.add_record(late).ok);
        WriteResult refused = db.delete_template(id, shown);
        QVERIFY(!refused.ok);
        QVERIFY(refused.error.contains("nothing was deleted"));
        // The three claims from the start plus the late one: nothing was removed, and db now sees
        // the other store's claim.
        QCOMPARE(int(db.get_records().size()), 4);

        // With fresh counts that include the late claim the same delete goes through.
        QVERIFY(db.delete_template(id, db.patient_deletion_counts(id)).ok);
        QCOMPARE(ids_of(db.get_records()), QSet<QString>{claims[2]});
        QCOMPARE(int(db.get_all_postings().size()), 1);
        QCOMPARE(db.get_all_postings()[0]["claim_id"].to_string(), claims[2]);
        verify_no_orphans(data.path());
    }

    // When a later file cannot be written, the postings already written are put back.
    void a_failed_patient_delete_puts_the_postings_back() {
        test_support::IsolatedHome home;
        QTemporaryDir data;
        Database db(data.path());
        Json gone(JsonObject{{"name", "Gone, Gail"}});
        QVERIFY(db.add_template(gone).ok);
        Json c(JsonObject{{"templateId", gone["id"]}, {"name", "c"}});
        QVERIFY(db.add_record(c).ok);
        Json p = posting_for(c["id"].to_string(), 5.0);
        QVERIFY(db.add_posting(p).ok);
        const QByteArray postings_before = read_file(db.postings_file), claims_before = read_file(db.records_file);
        // Puts a directory where the patients file belongs. The entry inside it matters: a
        // directory that is not empty cannot simply be replaced by a file, so the write fails
        // after the postings have been dealt with.
        QVERIFY(QFile::rename(db.templates_file, db.templates_file + ".moved"));
        QVERIFY(QDir().mkpath(db.templates_file + "/occupied"));
        QVERIFY(!db.delete_template(gone["id"].to_string()).ok);
        // Both files must match their earlier bytes, and the store's own list must show the
        // posting again, so that memory and disk agree after the failure.
        QCOMPARE(read_file(db.postings_file), postings_before);
        QCOMPARE(read_file(db.records_file), claims_before);
        QCOMPARE(int(db.get_all_postings().size()), 1);
    }

    // A file set aside in an earlier run is told again at every start while its
    // copy is there and nothing has replaced it; a backup then fails naming it.
    void a_set_aside_file_is_told_at_every_start() {
        test_support::IsolatedHome home;
        QTemporaryDir data, files;
        {
            // The inner scope closes this store before its claims file is damaged from outside.
            Database first(data.path());
            Json p(JsonObject{{"name", "Doe, Jane"}});
            QVERIFY(first.add_template(p).ok);
            Json c(JsonObject{{"templateId", p["id"]}, {"name", "c"}});
            QVERIFY(first.add_record(c).ok);
        }
        // Cut-off JSON that cannot be parsed. Opening a store on it on the next line renames it to
        // a copy, whose name the rest of the test relies on.
        write_file(QDir(data.path()).filePath("claims.json"), "[{");
        { Database breaks(data.path()); }  // sets the file aside
        const QStringList copies = QDir(data.path()).entryList({"claims.json.unreadable-*"});
        QCOMPARE(copies.size(), 1);

        // Clearing the process-wide notices and opening a new store imitates a program start. The
        // second round shows that the first did not use the notice up, and that reopening makes no
        // further copy.
        for (int start = 0; start < 2; ++start) {
            stored_file_notices::clear();
            Database next(data.path());
            QCOMPARE(int(next.set_aside_files().size()), 1);
            QCOMPARE(QFileInfo(next.set_aside_files()[0].kept_as).fileName(), copies[0]);
            QVERIFY(next.set_aside_notice(next.records_file));
            QCOMPARE(int(stored_file_notices::take_unshown().size()), 1);  // what the window shows
        }
        // The backup runs in a process of its own, which shares no notices with this one, so it
        // must find the copy from the folder.
        auto backup = start_cli({"backup", "--data", data.path(), files.filePath("b.json")});
        QVERIFY(backup->waitForFinished(60000));
        QCOMPARE(backup->exitCode(), 1);
        QVERIFY(QString::fromUtf8(backup->readAllStandardError()).contains(copies[0]));

        // A readable claims file in its place ends the notice.
        write_file(QDir(data.path()).filePath("claims.json"), "[]");
        stored_file_notices::clear();
        // The test leaves the copy in the folder, so it is the readable claims file, here an empty
        // list, that ends the notice.
        Database repaired(data.path());
        QVERIFY(repaired.set_aside_files().empty());
    }
};

// Supplies main() with the application object that cli_path() and the process id check need. The
// .moc include after it is required because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestStoreWriters)
#include "test_store_writers.moc"
