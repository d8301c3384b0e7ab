// The store's contract, run on every engine: each test gets a fresh practice
// of the row's engine and checks what callers rely on, whichever keeps it.
#include "store/backup.h"
#include "store/database.h"
#include "store/store_events.h"
#include "store/store_migration.h"
#include "platform/settings.h"
#include "widgets/store_page.h"
#include "test_support.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include <memory>

using test_support::write_file;

namespace {

// A fresh data folder whose practice is kept by `engine` (empty, as the move of an empty practice leaves it).
std::unique_ptr<QTemporaryDir> fresh_practice(const QString& engine) {
    auto dir = std::make_unique<QTemporaryDir>();
    if (engine == "sqlite") {
        MigrationResult moved = migrate_store(dir->path(), StoreRecord::Engine::Sqlite);
        if (!moved.ok) qFatal("could not make a SQLite practice: %s", qPrintable(moved.error));
    }
    return dir;
}

StoreFigures figures_at(const QString& folder) {
    Database db(folder);
    return store_figures(db);
}

QSet<QString> ids_of(const std::vector<Json>& items) {
    QSet<QString> ids;
    for (const Json& i : items) ids.insert(i["id"].to_string());
    return ids;
}

Json claim_of(const QString& owner, const QString& name, const QString& charge) {
    return Json(JsonObject{{"templateId", owner}, {"name", name},
                           {"data", Json(JsonObject{{"box28_total_charge", charge}, {"_26_patient_s_account_no", name}})}});
}

Json posting_of(const QString& claim, double amount) {
    return Json(JsonObject{{"claim_id", claim}, {"type", "payment"}, {"date", "2026-04-01"}, {"amount", amount}});
}

// A practice with two patients, three claims, three postings and a custom code.
struct Practice {
    QString jane, rick;
    QStringList claims;
    void fill(Database& db) {
        Json a(JsonObject{{"name", "Doe, Jane"}}), b(JsonObject{{"name", "Roe, Rick"}});
        QVERIFY(db.add_template(a).ok && db.add_template(b).ok);
        jane = a["id"].to_string(), rick = b["id"].to_string();
        for (auto [owner, charge] : {std::pair<QString, QString>{jane, "100.00"}, {jane, "50.25"}, {rick, "75.10"}}) {
            Json c = claim_of(owner, QStringLiteral("claim %1").arg(claims.size()), charge);
            QVERIFY(db.add_record(c).ok);
            claims << c["id"].to_string();
        }
        for (auto [claim, amount] : {std::pair<QString, double>{claims[0], 60.0}, {claims[1], 20.5}, {claims[2], 75.1}}) {
            Json p = posting_of(claim, amount);
            QVERIFY(db.add_posting(p).ok);
        }
        db.add_custom_code("99213", "Office visit", "CPT", "Visits", 95.0);
        QVERIFY(db.last_write().ok);
    }
};

}  // namespace

class TestStoreEngines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("json") << "json";
        QTest::newRow("sqlite") << "sqlite";
    }
    void init() { stored_file_notices::clear(); }

    // Every kind of record is stored, read back by a store opened afterwards,
    // changed and removed, and the figures add up to the cent.
    void records_are_kept_changed_and_removed() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database db(dir->path());
        QCOMPARE(engine_display_name(db.engine()), engine == "sqlite" ? QString("SQLite") : QString("JSON files"));
        Practice p;
        p.fill(db);

        Database reopened(dir->path());
        QCOMPARE(int(reopened.get_templates().size()), 2);
        QCOMPARE(ids_of(reopened.get_records()), QSet<QString>(p.claims.begin(), p.claims.end()));
        QCOMPARE(int(reopened.get_records(p.jane).size()), 2);
        QCOMPARE(reopened.get_record_count(p.jane), 2);
        QCOMPARE(int(reopened.get_claim_postings(p.claims[1]).size()), 1);
        QCOMPARE(int(reopened.get_custom_codes("CPT").size()), 1);
        StoreFigures figures = store_figures(reopened);
        QCOMPARE(figures.billed_cents, qint64(10000 + 5025 + 7510));
        QCOMPARE(figures.posted_cents, qint64(6000 + 2050 + 7510));
        QCOMPARE(reopened.stored_count(RecordKind::Posting), qint64(3));
        // The stored order is the order of adding.
        QCOMPARE(reopened.get_records()[2]["id"].to_string(), p.claims[2]);

        std::optional<Json> changed = reopened.update_record(p.claims[0], JsonObject{{"name", "renamed"}});
        QVERIFY(changed && reopened.last_write().ok);
        QVERIFY(reopened.update_records({p.claims[1], p.claims[2]}, JsonObject{{"sent_at", "2026-04-02"}}).ok);
        QVERIFY(!reopened.update_records({p.claims[1], "record_gone"}, JsonObject{{"sent_at", ""}}).ok);
        QVERIFY(reopened.delete_posting(reopened.get_claim_postings(p.claims[2])[0]["id"].to_string()).ok);
        QVERIFY(reopened.delete_record(p.claims[2]).ok);

        Database third(dir->path());
        QCOMPARE((*third.get_record(p.claims[0]))["name"].to_string(), QString("renamed"));
        QCOMPARE((*third.get_record(p.claims[1]))["sent_at"].to_string(), QString("2026-04-02"));
        QVERIFY(!third.get_record(p.claims[2]));
        QCOMPARE(int(third.get_all_postings().size()), 2);
        QCOMPARE(third.get_records()[0]["data"], claim_of(p.jane, "claim 0", "100.00")["data"]);
    }

    // Two stores on one practice (two programs): what one writes, the other
    // keeps when it writes, and sees when it reads.
    void a_second_writer_keeps_what_the_first_wrote() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database window(dir->path()), command(dir->path());
        Practice p;
        p.fill(window);
        Json late = claim_of(p.rick, "late", "10.00");
        QVERIFY(command.add_record(late).ok);
        QVERIFY(command.update_record(p.claims[0], JsonObject{{"checked", true}}));
        QVERIFY(window.update_record(p.claims[0], JsonObject{{"name", "window"}}));
        Json more = claim_of(p.jane, "more", "1.00");
        QVERIFY(window.add_record(more).ok);

        Database reread(dir->path());
        QCOMPARE(int(reread.get_records().size()), 5);
        const Json first = *reread.get_record(p.claims[0]);
        QVERIFY(first["checked"].to_bool());
        QCOMPARE(first["name"].to_string(), QString("window"));
        window.refresh_changed_lists();
        QCOMPARE(int(window.records.size()), 5);
    }

    // The window hears of another program's change once, and not of its own.
    void an_outside_change_is_told_once() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database window(dir->path()), command(dir->path());
        Practice p;
        p.fill(window);
        StoreEvents events(window);
        QSignalSpy told(&events, &StoreEvents::changed_outside);
        events.check();  // the first look sets what is known
        QVERIFY(window.update_record(p.claims[0], JsonObject{{"name", "own"}}));
        events.check();
        QCOMPARE(told.count(), 0);

        Json outside(JsonObject{{"name", "Outside, Olga"}});
        QVERIFY(command.add_template(outside).ok);
        Json paid = posting_of(p.claims[1], 1.0);
        QVERIFY(command.add_posting(paid).ok);
        events.check();
        QCOMPARE(told.count(), 1);
        QCOMPARE(int(window.templates.size()), 3);  // brought in before the signal
        events.check();
        QCOMPARE(told.count(), 1);
        // The folder watch and the timer find it without being asked.
        QVERIFY(command.delete_record(p.claims[2]).ok);
        QTRY_COMPARE_WITH_TIMEOUT(told.count(), 2, 3000);
        QCOMPARE(int(window.records.size()), 2);
    }

    // Deleting a patient takes its claims and their postings, all or nothing.
    void a_patient_goes_with_its_claims_and_postings() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database db(dir->path());
        Practice p;
        p.fill(db);
        Database::PatientDeletion shown = db.patient_deletion_counts(p.jane);
        QCOMPARE(shown.claims, 2);
        QCOMPARE(shown.postings, 2);
        QVERIFY(db.delete_template(p.jane, shown).ok);
        Database reread(dir->path());
        QCOMPARE(ids_of(reread.get_templates()), QSet<QString>{p.rick});
        QCOMPARE(ids_of(reread.get_records()), QSet<QString>{p.claims[2]});
        QCOMPARE(int(reread.get_all_postings().size()), 1);
        QCOMPARE(reread.get_all_postings()[0]["claim_id"].to_string(), p.claims[2]);
    }

    // A backup of one engine restores into another practice of the same engine with the same figures.
    void a_backup_restores_the_same_figures() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine), other = fresh_practice(engine);
        QTemporaryDir files;
        Database db(dir->path());
        Practice p;
        p.fill(db);
        QVERIFY(write_backup_file(db, files.filePath("b.json")).write.ok);
        Database target(other->path());
        ImportResult restored = merge_import(target, read_import_file(files.filePath("b.json")));
        QVERIFY2(restored.ok, qPrintable(restored.error));
        QCOMPARE(figures_at(other->path()), store_figures(db));
    }

    // Real commands on the practice at once: two imports lose nothing.
    void two_imports_at_once_lose_nothing() {
        QFETCH_GLOBAL(QString, engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        QTemporaryDir files;
        std::vector<std::unique_ptr<QProcess>> runs;
        for (const char* prefix : {"a", "b"}) {
            JsonArray templates, records;
            for (int i = 0; i < 50; ++i) {
                QString owner = QStringLiteral("template_%1_%2").arg(prefix).arg(i);
                templates.push_back(Json(JsonObject{{"id", owner}, {"name", owner}}));
                for (int c = 0; c < 4; ++c)
                    records.push_back(Json(JsonObject{{"id", QStringLiteral("%1_%2").arg(owner).arg(c)}, {"templateId", owner}}));
            }
            const QString file = files.filePath(QString::fromLatin1(prefix) + ".json");
            write_file(file, write_json(Json(JsonObject{{"templates", Json(templates)}, {"records", Json(records)}})));
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->start(QCoreApplication::applicationDirPath() + "/tessaly-cli", {"import", "--data", dir->path(), file});
        }
        for (auto& run : runs) {
            QVERIFY(run->waitForFinished(60000));
            QVERIFY2(run->exitCode() == 0, run->readAllStandardError().constData());
        }
        Database reread(dir->path());
        QCOMPARE(int(reread.get_templates().size()), 100);
        QCOMPARE(int(reread.get_records().size()), 400);
    }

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
    }
    void a_store_that_cannot_be_opened_refuses_everything() {
        QFETCH_GLOBAL(QString, engine);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, database);
        QFETCH(QString, says);
        if (engine != "json") QSKIP("the store record is read the same for every engine");
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), R"([{"id": "template_1", "name": "Doe, Jane"}])");
        write_file(dir.filePath("store.json"), record);
        if (!database.isEmpty()) write_file(dir.filePath("practice.sqlite"), database);
        Database db(dir.path());
        QVERIFY2(db.store_problem().contains(says), qPrintable(db.store_problem()));
        QVERIFY(db.get_templates().empty());
        QCOMPARE(int(db.set_aside_files().size()), 1);  // told by the window, refused by backup and import
        Json p(JsonObject{{"name", "New"}});
        QVERIFY(!db.add_template(p).ok);
        QCOMPARE(test_support::read_file(dir.filePath("patients.json")), QByteArray(R"([{"id": "template_1", "name": "Doe, Jane"}])"));
    }

    // JSON files to SQLite and back: every record and every cent kept, the old
    // files renamed aside, and a writer that opened before the move changes nothing.
    void a_practice_moves_there_and_back() {
        QFETCH_GLOBAL(QString, engine);
        if (engine != "json") QSKIP("the move starts from JSON files");
        test_support::IsolatedHome home;
        QTemporaryDir dir;
        StoreFigures before;
        QByteArray claims_bytes;
        {
            Database db(dir.path());
            Practice p;
            p.fill(db);
            before = store_figures(db);
            claims_bytes = test_support::read_file(db.records_file);
        }
        Database opened_before(dir.path());
        MigrationResult there = migrate_store(dir.path(), StoreRecord::Engine::Sqlite);
        QVERIFY2(there.ok, qPrintable(there.error));
        QCOMPARE(there.figures, before);
        QCOMPARE(there.kept_aside.size(), 4);
        QVERIFY(!QFileInfo::exists(dir.filePath("claims.json")));
        Json stale(JsonObject{{"name", "Lost, Not"}});
        QVERIFY(!opened_before.add_template(stale).ok);
        QVERIFY(opened_before.last_write().error.contains("moved to SQLite"));

        Database on_sqlite(dir.path());
        QCOMPARE(on_sqlite.engine(), StoreRecord::Engine::Sqlite);
        QCOMPARE(store_figures(on_sqlite), before);
        QVERIFY(!migrate_store(dir.path(), StoreRecord::Engine::Sqlite).ok);  // already there

        MigrationResult back = migrate_store(dir.path(), StoreRecord::Engine::JsonFiles);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.figures, before);
        QCOMPARE(test_support::read_file(dir.filePath("claims.json")), claims_bytes);
        QCOMPARE(figures_at(dir.path()), before);
    }

    // Form Setup's Store page moves the open practice, and the window goes on
    // saving on the new engine; a large practice is told of SQLite once.
    void the_store_page_moves_the_open_practice() {
        QFETCH_GLOBAL(QString, engine);
        if (engine != "json") QSKIP("the move starts from JSON files");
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

        QCOMPARE(page.take_sqlite_suggestion(), QString());  // on SQLite already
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
        QFETCH_GLOBAL(QString, engine);
        if (engine != "json") QSKIP("the move starts from JSON files");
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
};

QTEST_MAIN(TestStoreEngines)
#include "test_store_engines.moc"
