// The store's contract, run on every engine: each test gets a fresh practice
// of the row's engine and checks what callers rely on, whichever keeps it.
#include "store/backup.h"
#include "store/database.h"
#include "store/store_events.h"
#include "store/store_migration.h"
#include "store/pg_store.h"
#include "edi/edi_settings.h"
#include "platform/settings.h"
#include "ui_logic/delete_confirmations.h"
#include "widgets/store_page.h"
#include "store_fixture.h"
#include "test_support.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QtTest>

#include <memory>

using test_support::write_file;

using namespace store_fixture;

class TestStoreEngines : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("json") << "json";
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    void init() { stored_file_notices::clear(); }

    // Every kind of record is stored, read back by a store opened afterwards,
    // changed and removed, and the figures add up to the cent.
    void records_are_kept_changed_and_removed() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database db(dir->path());
        QCOMPARE(engine_display_name(db.engine()),
                 engine == "sqlite" ? QString("SQLite") : engine == "postgresql" ? QString("PostgreSQL") : QString("JSON files"));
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
        NEED_ENGINE(engine);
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

    // Saves of one claim in a row, with another program's save between: each goes
    // onto the claim as stored (the other program's member stays), the claim held
    // in memory is the stored one after each, and each save counts the version up by one.
    void saves_in_a_row_go_onto_the_stored_claim() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database window(dir->path()), command(dir->path());
        Practice p;
        p.fill(window);
        const QString id = p.claims[1];
        QCOMPARE(int(command.get_records().size()), 3);
        const qint64 first = window.record_version(id);
        auto stored = [&] { return *Database(dir->path()).get_record(id); };
        auto held = [&] { return *window.get_record(id); };

        QVERIFY(window.update_record(id, JsonObject{{"name", "one"}}) && window.last_write().ok);
        QVERIFY(window.update_record(id, JsonObject{{"name", "two"}, {"note", "a"}}) && window.last_write().ok);
        QCOMPARE(held(), stored());
        QVERIFY(command.update_record(id, JsonObject{{"sent_at", "2026-04-02"}}) && command.last_write().ok);
        QVERIFY(window.update_record(id, JsonObject{{"note", "b"}}) && window.last_write().ok);
        const Json now = stored();
        QCOMPARE(now["name"].to_string(), QString("two"));
        QCOMPARE(now["sent_at"].to_string(), QString("2026-04-02"));
        QCOMPARE(now["note"].to_string(), QString("b"));
        QCOMPARE(now["data"], claim_of(p.jane, "claim 1", "50.25")["data"]);
        QCOMPARE(held(), now);
        if (first > 0) {
            QCOMPARE(window.record_version(id), first + 4);
            QCOMPARE(Database(dir->path()).record_version(id), first + 4);
        }
        // A claim removed elsewhere is not brought back by a save of the copy held.
        QVERIFY(command.delete_posting(command.get_claim_postings(id)[0]["id"].to_string()).ok);
        QVERIFY(command.delete_record(id).ok);
        window.update_record(id, JsonObject{{"note", "c"}});
        QVERIFY(!window.last_write().ok);
        QVERIFY(!Database(dir->path()).get_record(id));
    }

    // The window hears of another program's change once, and not of its own.
    void an_outside_change_is_told_once() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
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
        NEED_ENGINE(engine);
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

    // Deleting a claim takes its postings along in the same change; the question
    // says how many, and a payment posted elsewhere after it stops the delete.
    void a_claim_goes_with_its_postings() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        Database window(dir->path()), command(dir->path());
        Practice p;
        p.fill(window);
        const int shown = window.claim_deletion_postings(p.claims[0]);
        QCOMPARE(shown, 1);
        QVERIFY(claim_delete_question(*window.get_record(p.claims[0]), "Doe, Jane", shown)
                    .contains("The payment posting recorded on it is deleted too."));
        Json late = posting_of(p.claims[0], 5.0);
        QVERIFY(command.add_posting(late).ok);
        QVERIFY(!window.delete_record(p.claims[0], shown).ok);
        QVERIFY(window.last_write().error.contains("nothing was deleted"));
        QVERIFY(Database(dir->path()).get_record(p.claims[0]));

        QCOMPARE(window.claim_deletion_postings(p.claims[0]), 2);
        QVERIFY(window.delete_record(p.claims[0], 2).ok);
        Database reread(dir->path());
        QVERIFY(!reread.get_record(p.claims[0]));
        QStringList left;
        for (const Json& posting : reread.get_all_postings()) left << posting["claim_id"].to_string();
        QCOMPARE(left, QStringList({p.claims[1], p.claims[2]}));
        QCOMPARE(store_figures(reread).posted_cents, qint64(2050 + 7510));
    }

    // The interchange control number belongs to the practice: two workstations
    // (each with its own settings) never take the same one; a practice without
    // one starts from the settings value, and after the largest comes 1.
    void the_control_number_is_the_practices() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine);
        QTemporaryDir front_settings_dir, back_settings_dir;
        Settings front_settings(front_settings_dir.path()), back_settings(back_settings_dir.path());
        front_settings.set("edi", "next_control_number", Json(qint64(500)));
        back_settings.set("edi", "next_control_number", Json(qint64(7)));
        Database front(dir->path()), back(dir->path());
        QList<qint64> taken;
        for (auto [db, settings] : {std::pair<Database*, Settings*>{&front, &front_settings}, {&back, &back_settings},
                                    {&front, &front_settings}, {&back, &back_settings}}) {
            QString error;
            std::optional<qint64> number = edi_settings::reserve_control_number(*db, *settings, &error);
            QVERIFY2(number, qPrintable(error));
            taken << *number;
        }
        QCOMPARE(taken, QList<qint64>({500, 501, 502, 503}));
        QCOMPARE(edi_settings::read(back_settings).next_control_number, qint64(504));
        QCOMPARE(Database(dir->path()).take_practice_number("interchange_control_number", 1, 999999999).value_or(0),
                 qint64(504));

        auto other = fresh_practice(engine);
        Database fresh(other->path());
        QCOMPARE(fresh.take_practice_number("interchange_control_number", 999999999, 999999999).value_or(0), qint64(999999999));
        QCOMPARE(fresh.take_practice_number("interchange_control_number", 5, 999999999).value_or(0), qint64(1));
    }

    // A backup of one engine restores into another practice of the same engine with the same figures.
    void a_backup_restores_the_same_figures() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = fresh_practice(engine), other = fresh_practice(engine);
        QTemporaryDir files;
        Database db(dir->path());
        Practice p;
        p.fill(db);
        const QString key = QStringLiteral("interchange_control_number");
        QCOMPARE(db.take_practice_number(key, 41, 999999999).value_or(0), qint64(41));
        StoreFileResult backup = write_backup_file(db, files.filePath("b.json"));
        QVERIFY(backup.write.ok);
        QCOMPARE(backup.counters.value(key).to_int(), qint64(42));
        Database target(other->path());
        ImportResult restored = merge_import(target, read_import_file(files.filePath("b.json")));
        QVERIFY2(restored.ok, qPrintable(restored.error));
        QCOMPARE(figures_at(other->path()), store_figures(db));
        // The empty practice took the counter: its next 837P goes on from the backed-up one.
        QVERIFY(restored.counters_restored);
        QCOMPARE(Database(other->path()).take_practice_number(key, 1, 999999999).value_or(0), qint64(42));

        // An empty practice whose counter is further keeps it.
        auto further = fresh_practice(engine);
        Database ahead(further->path());
        QCOMPARE(ahead.take_practice_number(key, 900, 999999999).value_or(0), qint64(900));
        QVERIFY(merge_import(ahead, read_import_file(files.filePath("b.json"))).ok);
        QCOMPARE(Database(further->path()).take_practice_number(key, 1, 999999999).value_or(0), qint64(901));
    }

    // Real commands on the practice at once: two imports lose nothing.
    void two_imports_at_once_lose_nothing() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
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

};

QTEST_MAIN(TestStoreEngines)
#include "test_store_engines.moc"
