// Moving a practice between engines, the store record, and several
// workstations sharing one PostgreSQL practice.
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/database.h"
#include "store/form_draft.h"
#include "store/pg_store.h"
#include "store/practice_seed.h"
#include "store/sqlite_store.h"
#include "store/store_events.h"
#include "store/store_migration.h"
#include "store_fixture.h"
#include "test_support.h"
#include "ui_logic/claim_editor.h"
#include "widgets/store_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace store_fixture;
using test_support::write_file;

// A seeded practice of 1,250 patients with 5,000 claims and their postings, as
// JSON files; the names of its lists.
static QStringList seed_large(const QString& folder) {
    SeedOptions options;
    options.patients = 1250;
    options.claims_per_patient = 4;
    options.seed = 7;
    options.postings = true;
    const SeedResult seeded = seed_practice(folder, options, QDateTime(QDate(2026, 12, 1), QTime(9, 0)));
    if (!seeded.written) qFatal("could not seed: %s", qPrintable(seeded.written.error));
    return {"patients.json", "claims.json", "postings.json"};
}

static QList<QByteArray> read_all_files(const QString& folder, const QStringList& names) {
    QList<QByteArray> out;
    for (const QString& name : names) out << test_support::read_file(QDir(folder).filePath(name));
    return out;
}

static StoreRecord target_of(const QString& engine) {
    if (engine == "postgresql") return fresh_postgresql_database();
    StoreRecord record;
    record.engine = StoreRecord::Engine::Sqlite;
    return record;
}

class TestStoreMoves : public QObject {
    Q_OBJECT
private slots:
    void init() { stored_file_notices::clear(); }

    // A practice whose store cannot be opened is never shown as an empty one and takes no change.
    void a_store_that_cannot_be_opened_refuses_everything_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("database");  // practice.sqlite's bytes; empty: none
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown engine") << QByteArray(R"({"engine": "cloud"})") << QByteArray() << "does not know";
        QTest::newRow("unreadable record") << QByteArray("{") << QByteArray() << "cannot be read";
        QTest::newRow("database missing") << QByteArray(R"({"engine": "sqlite"})") << QByteArray() << "is missing";
        QTest::newRow("not a database") << QByteArray(R"({"engine": "sqlite"})") << QByteArray(4096, 'x')
                                        << "not a practice database";
        QTest::newRow("server not reached")
            << QByteArray(R"({"engine": "postgresql", "host": "127.0.0.1", "port": 1, "database": "practice", "user": "biller", "sslmode": "disable"})")
            << QByteArray() << "cannot be reached";
        QTest::newRow("password in the record")
            << QByteArray(R"({"engine": "postgresql", "host": "db", "port": 5432, "database": "p", "user": "b", "password": "x"})")
            << QByteArray() << "never kept there";
    }
    void a_store_that_cannot_be_opened_refuses_everything() {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, database);
        QFETCH(QString, says);
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), R"([{"id": "template_1", "name": "Doe, Jane"}])");
        write_file(dir.filePath("store.json"), record);
        if (!database.isEmpty()) write_file(dir.filePath("practice.sqlite"), database);
        Database db(dir.path());
        QVERIFY2(db.store_problem().contains(says), qPrintable(db.store_problem()));
        QVERIFY(db.get_templates().empty());
        QCOMPARE(int(db.set_aside_files().size()), 1);  // told by the window, refused by backup and import
        QVERIFY(db.set_aside_files()[0].message_text().startsWith("The practice could not be opened: "));
        Json p(JsonObject{{"name", "New"}});
        QVERIFY(!db.add_template(p).ok);
        QCOMPARE(test_support::read_file(dir.filePath("patients.json")), QByteArray(R"([{"id": "template_1", "name": "Doe, Jane"}])"));
    }

    // JSON files to SQLite and back: every record and every cent kept, the old
    // files renamed aside, and a writer that opened before the move changes nothing.
    void a_practice_moves_there_and_back() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        StoreFigures before;
        QByteArray claims_bytes;
        const QString key = QStringLiteral("interchange_control_number");
        {
            Database db(dir.path());
            Practice p;
            p.fill(db);
            before = store_figures(db);
            claims_bytes = test_support::read_file(db.records_file);
            QCOMPARE(db.take_practice_number(key, 41, 999999999).value_or(0), qint64(41));
        }
        // The practice's counter goes with it to every engine.
        auto next_number = [&] { return Database(dir.path()).practice_numbers().value(key).to_int(); };
        Database opened_before(dir.path());
        MigrationResult there = migrate_store(dir.path(), StoreRecord::Engine::Sqlite);
        QVERIFY2(there.ok, qPrintable(there.error));
        QCOMPARE(there.figures, before);
        QCOMPARE(there.kept_aside.size(), 5);  // the four lists and the counters
        QCOMPARE(next_number(), qint64(42));
        QVERIFY(!QFileInfo::exists(dir.filePath("claims.json")));
        Json stale(JsonObject{{"name", "Lost, Not"}});
        QVERIFY(!opened_before.add_template(stale).ok);
        QVERIFY(opened_before.last_write().error.contains("moved to SQLite"));

        Database on_sqlite(dir.path());
        QCOMPARE(on_sqlite.engine(), StoreRecord::Engine::Sqlite);
        QCOMPARE(store_figures(on_sqlite), before);
        QVERIFY(!migrate_store(dir.path(), StoreRecord::Engine::Sqlite).ok);  // already there

        // On to PostgreSQL when the test cluster is there, and back from wherever it is.
        if (!test_server().isEmpty()) {
            MigrationResult on = migrate_store(dir.path(), fresh_postgresql_database());
            QVERIFY2(on.ok, qPrintable(on.error));
            QCOMPARE(on.figures, before);
            QCOMPARE(figures_at(dir.path()), before);
            QCOMPARE(next_number(), qint64(42));
        } else if (qEnvironmentVariable("CI") == "true") {
            QFAIL("no PostgreSQL test cluster (TESSALY_TEST_POSTGRESQL)");
        }
        MigrationResult back = migrate_store(dir.path(), StoreRecord::Engine::JsonFiles);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.figures, before);
        QCOMPARE(test_support::read_file(dir.filePath("claims.json")), claims_bytes);
        QCOMPARE(figures_at(dir.path()), before);
        QCOMPARE(Database(dir.path()).take_practice_number(key, 1, 999999999).value_or(0), qint64(42));
    }

    // Form Setup's Store page moves the open practice, and the window goes on
    // saving on the new engine; a large practice is told of SQLite once.
    void the_store_page_moves_the_open_practice() {
        test_support::IsolatedHome home;
        QTemporaryDir dir, settings_dir;
        Settings settings(settings_dir.path());
        Database db(dir.path());
        Practice p;
        p.fill(db);
        StorePage page(db, settings);
        QVERIFY(page.description_label()->text().startsWith("Engine: JSON files"));
        QCOMPARE(page.move_button()->text(), QString("Move to SQLite…"));
        QString asked;
        page.confirm = [&asked](QWidget*, const QString& question) { asked = question; return true; };
        page.move_practice();
        QVERIFY(asked.startsWith("Move the practice to SQLite?"));
        QVERIFY2(page.result_label()->text().startsWith("Moved 2 patients, 3 claims"), qPrintable(page.result_label()->text()));
        QCOMPARE(db.engine(), StoreRecord::Engine::Sqlite);
        QVERIFY(page.description_label()->text().contains("Claims: 3"));
        Json more = claim_of(p.rick, "after the move", "5.00");
        QVERIFY(db.add_record(more).ok);
        QCOMPARE(Database(dir.path()).stored_count(RecordKind::Claim), qint64(4));

        page.postgresql_address()->setText("postgresql://biller:secret@db.office/practice");
        page.move_to_postgresql();
        QVERIFY(page.result_label()->text().contains("~/.pgpass"));
        QCOMPARE(db.engine(), StoreRecord::Engine::Sqlite);
        if (!test_server().isEmpty()) {
            page.postgresql_address()->setText(fresh_postgresql_database().address());
            page.move_to_postgresql();
            QCOMPARE(db.engine(), StoreRecord::Engine::PostgreSql);
            QVERIFY(page.description_label()->text().contains("Claims: 4"));
        }

        QCOMPARE(page.take_sqlite_suggestion(), QString());  // not on JSON files
        QTemporaryDir large;
        Database big(large.path());
        StorePage big_page(big, settings);
        // As many claims in memory as a large practice reads.
        for (qint64 i = 0; i <= SQLITE_SUGGESTED_FROM_CLAIMS; ++i) big.records.push_back(Json(JsonObject{{"id", QString::number(i)}}));
        const QString suggestion = big_page.take_sqlite_suggestion();
        QVERIFY2(suggestion.startsWith("This practice holds 10001 claims in JSON files"), qPrintable(suggestion));
        QCOMPARE(big_page.take_sqlite_suggestion(), QString());
    }

    // A move that cannot finish leaves the practice where it was.
    void a_failed_move_changes_nothing() {
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), R"([{"id": "template_1", "name": "A"}, {"id": "template_1", "name": "B"}])");
        MigrationResult twice = migrate_store(dir.path(), StoreRecord::Engine::Sqlite);
        QVERIFY(!twice.ok);
        QVERIFY2(twice.error.contains("two patients share the id template_1"), qPrintable(twice.error));
        QVERIFY(!QFileInfo::exists(dir.filePath("store.json")));
        QVERIFY(!QFileInfo::exists(dir.filePath("practice.sqlite")));
        QVERIFY(QFileInfo::exists(dir.filePath("patients.json")));
    }
    // A practice of several thousand records, more than one piece written and
    // one batch read back: moved there and back, the files come back byte for
    // byte; a row lost from the copy in a later batch fails the check and the
    // folder stays as it was (the new rows gone, nothing renamed, no record).
    void engines_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    void a_practice_larger_than_a_batch_moves_there_and_back_byte_for_byte_data() { engines_data(); }
    void a_practice_larger_than_a_batch_moves_there_and_back_byte_for_byte() {
        QFETCH(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        const QStringList lists = seed_large(dir.path());
        const QList<QByteArray> bytes = read_all_files(dir.path(), lists);
        const StoreFigures before = figures_at(dir.path());
        QVERIFY(before.claims > 4096 && before.postings > 2048);
        MigrationResult there = migrate_store(dir.path(), target_of(engine));
        QVERIFY2(there.ok, qPrintable(there.error));
        QCOMPARE(there.figures, before);
        QCOMPARE(figures_at(dir.path()), before);
        MigrationResult back = migrate_store(dir.path(), StoreRecord::Engine::JsonFiles);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.figures, before);
        QCOMPARE(read_all_files(dir.path(), lists), bytes);
    }

    void a_row_lost_in_a_later_batch_fails_the_move_and_changes_nothing_data() { engines_data(); }
    void a_row_lost_in_a_later_batch_fails_the_move_and_changes_nothing() {
        QFETCH(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        const QStringList lists = seed_large(dir.path());
        const QList<QByteArray> bytes = read_all_files(dir.path(), lists);
        const QStringList files_before = QDir(dir.path()).entryList(QDir::Files);
        const StoreRecord target = target_of(engine);
        const QString copied_claim = Database(dir.path()).records.at(7)["id"].to_string();
        QVERIFY(!copied_claim.isEmpty());
        // Once the first pieces are in, another program removes a claim already copied.
        bool removed = false;
        auto progress = [&](int done, int) {
            if (removed || done < 8000) return;
            removed = true;
            QString error;
            std::unique_ptr<RowStore> rows;
            if (engine == "sqlite") rows = SqliteStore::open(QDir(dir.path()).filePath("practice.sqlite.moving"), false, &error);
            else rows = PgStore::open(target, false, &error);
            QVERIFY2(rows, qPrintable(error));
            QVERIFY(rows->apply({Database::removal(RecordKind::Claim, copied_claim)}).write.ok);
        };
        MigrationResult failed = migrate_store(dir.path(), target, progress);
        QVERIFY(removed);
        QVERIFY(!failed.ok);
        QVERIFY2(failed.error.contains("the copy does not hold what the practice holds"), qPrintable(failed.error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files_before);
        QCOMPARE(read_all_files(dir.path(), lists), bytes);
        if (engine == "postgresql") {
            QString error;
            std::unique_ptr<PgStore> rows = PgStore::open(target, false, &error);
            QVERIFY2(rows, qPrintable(error));
            QVERIFY(rows->empty());
        }
        // Nothing in the way of the next try.
        MigrationResult again = migrate_store(dir.path(), target);
        QVERIFY2(again.ok, qPrintable(again.error));
    }

    // An address is read into a record that never holds a password.
    void store_addresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("read_as");  // the record's address; empty: refused
        QTest::addColumn<QString>("says");
        QTest::newRow("sqlite") << "sqlite" << "sqlite" << "";
        QTest::newRow("full") << "postgresql://biller@db.office:5433/practice?sslmode=require"
                              << "postgresql://biller@db.office:5433/practice?sslmode=require" << "";
        QTest::newRow("default port and mode") << "postgres://biller@db.office/practice"
                                               << "postgresql://biller@db.office:5432/practice?sslmode=prefer" << "";
        QTest::newRow("password") << "postgresql://biller:secret@db.office:5432/practice" << "" << "~/.pgpass";
        QTest::newRow("no user") << "postgresql://db.office:5432/practice" << "" << "no user";
        QTest::newRow("no database") << "postgresql://biller@db.office:5432/" << "" << "no database";
        QTest::newRow("other option") << "postgresql://biller@db.office/practice?password=x" << "" << "only sslmode";
        QTest::newRow("unknown ssl mode") << "postgresql://biller@db.office/practice?sslmode=maybe" << "" << "SSL mode";
        QTest::newRow("other scheme") << "mysql://biller@db.office/practice" << "" << "is not sqlite";
    }
    void store_addresses() {
        QFETCH(QString, address);
        QFETCH(QString, read_as);
        QFETCH(QString, says);
        StoreRecord record;
        QString error;
        const bool ok = parse_store_address(address, &record, &error);
        QCOMPARE(ok, !read_as.isEmpty());
        if (ok) {
            QCOMPARE(record.address(), read_as);
            QTemporaryDir dir;
            QVERIFY(write_store_record(dir.path(), record).ok);
            QVERIFY(!test_support::read_file(store_record_path(dir.path())).contains("secret"));
            StoreRecord back;
            QVERIFY(read_store_record(dir.path(), &back, &error));
            QCOMPARE(back.address(), read_as);
        } else {
            QVERIFY2(error.contains(says), qPrintable(error));
            QVERIFY(!error.contains("secret"));
        }
    }

    // Two workstations on one PostgreSQL practice: edits of different claims are
    // both kept; the second edit of the same claim is refused and told, and what
    // the first saved stays. The second window hears of the first one's change.
    void two_workstations_share_one_practice() {
        NEED_ENGINE(QString("postgresql"));
        test_support::IsolatedHome home;
        StoreRecord shared;
        auto front = fresh_practice("postgresql", &shared);
        QTemporaryDir back_office;
        QVERIFY(use_store(back_office.path(), shared).ok);
        Database a(front->path());
        Practice p;
        p.fill(a);
        Database b(back_office.path());
        QCOMPARE(b.engine(), StoreRecord::Engine::PostgreSql);
        QCOMPARE(int(b.get_records().size()), 3);
        StoreEvents b_events(b);
        QSignalSpy b_told(&b_events, &StoreEvents::changed_outside);
        b_events.check();

        const qint64 a_read = a.record_version(p.claims[0]), b_read = b.record_version(p.claims[0]);
        const qint64 b_other = b.record_version(p.claims[1]);
        QVERIFY(a_read > 0 && a_read == b_read);
        QVERIFY(a.update_record(p.claims[0], JsonObject{{"name", "front desk"}}, a_read));
        QVERIFY(a.last_write().ok);
        QVERIFY(b.update_record(p.claims[1], JsonObject{{"name", "back office"}}, b_other));
        QVERIFY2(b.last_write().ok, qPrintable(b.last_write().error));
        QVERIFY(b.update_record(p.claims[0], JsonObject{{"name", "back office too"}}, b_read));
        QVERIFY(!b.last_write().ok);
        QVERIFY(b.last_write_was_conflict());
        QVERIFY2(QRegularExpression("^This claim was changed on another workstation \\(.+\\) at \\d\\d:\\d\\d — reload it\\?$")
                     .match(b.last_write().error).hasMatch(), qPrintable(b.last_write().error));

        Database check(front->path());
        QCOMPARE((*check.get_record(p.claims[0]))["name"].to_string(), QString("front desk"));
        QCOMPARE((*check.get_record(p.claims[1]))["name"].to_string(), QString("back office"));
        // The notification reached the second window (well within 2 s).
        QTRY_VERIFY_WITH_TIMEOUT(b_told.count() >= 1, 2000);
        QCOMPARE((*b.get_record(p.claims[0]))["name"].to_string(), QString("front desk"));
        // After reloading, the second workstation's save goes through.
        QVERIFY(b.update_record(p.claims[0], JsonObject{{"name", "back office too"}}, b.record_version(p.claims[0])));
        QVERIFY(b.last_write().ok);

        // A patient whose claim was added on the other workstation after the question is not deleted.
        Database::PatientDeletion shown = a.patient_deletion_counts(p.rick);
        Json late = claim_of(p.rick, "late", "1.00");
        QVERIFY(b.add_record(late).ok);
        QVERIFY(!a.delete_template(p.rick, shown).ok);
        QCOMPARE(int(Database(front->path()).get_records(p.rick).size()), 2);
    }

    // The server ends the workstation's session: the save then under way is refused
    // and told (never taken as saved), the connection is made again, and the next
    // saves of both kinds go through on it (its statements prepared afresh).
    void a_save_after_the_session_was_ended_is_told_then_the_next_one_goes_through() {
        NEED_ENGINE(QString("postgresql"));
        test_support::IsolatedHome home;
        StoreRecord shared;
        auto dir = fresh_practice("postgresql", &shared);
        Database db(dir->path());
        Practice p;
        p.fill(db);
        QVERIFY(db.update_record(p.claims[0], JsonObject{{"name", "before"}}) && db.last_write().ok);
        QString error;
        pg_conn* admin = connect_to_postgresql(shared, &error);
        QVERIFY2(admin, qPrintable(error));
        PQclear(PQexec(admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                              "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        PQfinish(admin);

        db.update_record(p.claims[0], JsonObject{{"name", "lost"}});
        QVERIFY(!db.last_write().ok);
        QVERIFY2(db.last_write().error.contains("was interrupted") && db.last_write().error.contains("save it once more"),
                 qPrintable(db.last_write().error));
        QVERIFY(db.update_record(p.claims[0], JsonObject{{"name", "after"}}));
        QVERIFY2(db.last_write().ok, qPrintable(db.last_write().error));
        Json late = claim_of(p.rick, "late", "1.00");
        QVERIFY2(db.add_record(late).ok, qPrintable(db.last_write().error));
        Database check(dir->path());
        QCOMPARE((*check.get_record(p.claims[0]))["name"].to_string(), QString("after"));
        QVERIFY(check.get_record(late["id"].to_string()));
    }

    // The form on the second workstation: an open claim without edits follows
    // what the first one saved (a bookkeeping change too, so the next save is no
    // false conflict); a save refused as changed elsewhere offers Reload, which
    // shows the stored claim and keeps what was typed in the draft.
    void an_open_claim_follows_the_other_workstation_and_a_refused_save_reloads() {
        NEED_ENGINE(QString("postgresql"));
        test_support::IsolatedHome home;
        StoreRecord shared;
        auto front = fresh_practice("postgresql", &shared);
        QTemporaryDir back_office, settings_dir;
        QVERIFY(use_store(back_office.path(), shared).ok);
        Database a(front->path());
        Practice p;
        p.fill(a);
        Database b(back_office.path());
        Settings settings(settings_dir.path());
        settings.set("app", "auto_save", Json(false));  // the draft is kept on Reload all the same
        ClaimEditor form(b, settings);
        QStringList asked;
        int answer = 0;
        form.ask_choice = [&](const ChoiceQuestion& q) {
            asked << q.text;
            return answer;
        };
        std::vector<Json> shown;
        auto show = [&](const Json& claim) {
            form.open(*b.get_template(p.jane), claim);
            form.set_values(ClaimView(claim).data().object());
            form.mark_saved_state();
            shown.push_back(claim);
        };
        form.on_reload_claim = show;
        show(*b.get_record(p.claims[0]));
        const QString box = "_26_patient_s_account_no";
        auto data_with = [&](const QString& account) {
            JsonObject data = ClaimView(*a.get_record(p.claims[0])).data().object();
            data.set(box, account);
            return JsonObject{{"data", Json(data)}};
        };

        QVERIFY(!form.follow_outside_change());
        QVERIFY(a.update_record(p.claims[0], data_with("front 1")));
        std::optional<Json> changed = form.follow_outside_change();
        QVERIFY(changed);
        QCOMPARE(ClaimView(*changed).data()[box].to_string(), QString("front 1"));
        show(*changed);
        QVERIFY(a.update_record(p.claims[0], JsonObject{{"sent_at", "2026-04-02"}}));
        QVERIFY(!form.follow_outside_change());  // nothing on the form changed
        form.set_value(box, "back 1");
        QVERIFY(!form.follow_outside_change());  // unsaved edits are never replaced
        EditorResult saved = form.update_record();
        QVERIFY2(saved.ok, qPrintable(saved.notice.text));

        QVERIFY(a.update_record(p.claims[0], data_with("front 2")));
        form.set_value(box, "typed");
        answer = -1;  // Cancel: the typing stays in the form, nothing written
        QVERIFY(!form.update_record().ok);
        QCOMPARE(form.values().value(box).to_string(), QString("typed"));
        answer = 0;  // Reload
        const size_t shown_before = shown.size();
        EditorResult reloaded = form.update_record();
        QVERIFY(!reloaded.ok);
        QCOMPARE(reloaded.notice.kind, EditorNotice::Kind::Status);
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked[1].contains("reload it?") && asked[1].contains("Reload shows the claim as it is stored now"),
                 qPrintable(asked[1]));
        QCOMPARE(shown.size(), shown_before + 1);
        QCOMPARE(form.values().value(box).to_string(), QString("front 2"));
        std::optional<FormDraft> draft = read_form_draft(form.draft_path());
        QVERIFY(draft);
        QCOMPARE(draft->data.value(box).to_string(), QString("typed"));
        QCOMPARE(draft->claim_id, p.claims[0]);
        QCOMPARE(ClaimView(*Database(front->path()).get_record(p.claims[0])).data()[box].to_string(), QString("front 2"));
        // The reloaded claim saves without a conflict.
        form.set_value(box, "back 2");
        QVERIFY(form.update_record().ok);
    }

    // The commands: a second folder pointed at the practice sees it; one with a
    // practice of its own is refused.
    void use_store_points_a_folder_at_a_shared_practice() {
        NEED_ENGINE(QString("postgresql"));
        test_support::IsolatedHome home;
        StoreRecord shared;
        auto first = fresh_practice("postgresql", &shared);
        {
            Database db(first->path());
            Practice p;
            p.fill(db);
        }
        QTemporaryDir second, own;
        write_file(QDir(own.path()).filePath("patients.json"), R"([{"id": "template_own", "name": "Own, Olive"}])");
        const QString cli = QCoreApplication::applicationDirPath() + "/tessaly-cli";
        QProcess refused;
        refused.start(cli, {"use-store", "--data", own.path(), shared.address()});
        QVERIFY(refused.waitForFinished(30000));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY(refused.readAllStandardError().contains("holds a practice of its own"));
        QProcess use;
        use.start(cli, {"use-store", "--data", second.path(), shared.address()});
        QVERIFY(use.waitForFinished(30000));
        QVERIFY2(use.exitCode() == 0, use.readAllStandardError().constData());
        QProcess store;
        store.start(cli, {"store", "--data", second.path()});
        QVERIFY(store.waitForFinished(30000));
        const QString told = QString::fromUtf8(store.readAllStandardOutput());
        QVERIFY2(told.startsWith("Engine: PostgreSQL") && told.contains("Claims: 3") && told.contains("Postings: 3"), qPrintable(told));
    }
};

QTEST_MAIN(TestStoreMoves)
#include "test_store_moves.moc"
