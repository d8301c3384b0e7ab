// The practice read a page at a time on SQLite and PostgreSQL while the store
// reads it whole: the page queries against what the loaded store gives, and
// the records browser (and the window) working from pages and then carrying on
// from the store with the same rows.
#include "billing/stored_records.h"
#include "platform/settings.h"
#include "store/practice_pages.h"
#include "store/practice_seed.h"
#include "store/sqlite_store.h"
#include "store_fixture.h"
#include "test_support.h"
#include "ui_logic/records_browser_rules.h"
#include "widgets/database_view.h"
#include "widgets/main_window.h"
#include "widgets/pdf_form_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QtTest>
#include <sqlite3.h>

using namespace store_fixture;

namespace {

void engines() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

// A seeded practice (templates among the claims, payments posted) moved to the engine.
std::unique_ptr<QTemporaryDir> seeded_practice(const QString& engine, int patients, int claims_per_patient) {
    auto dir = std::make_unique<QTemporaryDir>();
    SeedOptions options;
    options.patients = patients;
    options.claims_per_patient = claims_per_patient;
    options.postings = true;
    options.template_share = 0.2;
    if (!seed_practice(dir->path(), options).written.ok) qFatal("could not seed a practice");
    StoreRecord target;
    target.engine = StoreRecord::Engine::Sqlite;
    if (engine == "postgresql") target = fresh_postgresql_database();
    MigrationResult moved = migrate_store(dir->path(), target);
    if (!moved.ok) qFatal("could not move the practice: %s", qPrintable(moved.error));
    return dir;
}

// The claim counts the browser shows from the loaded store.
QHash<QString, int> counts_from(Database& db) {
    QHash<QString, int> counts;
    for (const Json& claim : db.get_records())
        if (ClaimView(claim).counts_as_claim()) ++counts[ClaimView(claim).owner_id()];
    return counts;
}

QStringList ordered_ids(const std::vector<Json>& items) {
    QStringList ids;
    for (const Json& item : items) ids << item["id"].to_string();
    return ids;
}

QStringList shown_rows(const DatabaseView& view) {
    QStringList rows;
    for (QWidget* w : view.patient_widgets()) {
        if (auto* row = qobject_cast<PatientHeaderRow*>(w)) rows << row->template_id + row->count_text;
        if (auto* section = qobject_cast<OpenPatientSection*>(w))
            rows << "open:" + section->template_id + ":" +
                        QString::number(section->records_table ? section->records_table->actual_table->rowCount() : 0);
    }
    return rows;
}

}  // namespace

class TestPracticePages : public QObject {
    Q_OBJECT
private slots:
    // Counts, a patient's claims and their balances read by page are what the loaded store gives,
    // including the owner keys (templateId, else template_id) and template marks of every kind.
    void page_queries_give_what_the_store_gives_data() { engines(); }
    void page_queries_give_what_the_store_gives() {
        QFETCH(QString, engine);
        NEED_ENGINE(engine);
        auto dir = seeded_practice(engine, 12, 4);
        {
            // Owner keys and template marks the seed does not make.
            Database db(dir->path());
            const QString a = db.get_templates()[0]["id"].to_string(), b = db.get_templates()[1]["id"].to_string();
            const std::vector<std::pair<QString, Json>> marks = {{"templateId", Json(0)}, {"templateId", Json("")},
                                                                 {"templateId", Json("yes")}, {"template_id", Json(false)},
                                                                 {"template_id", Json(JsonArray{Json(1)})}};
            for (const auto& [key, mark] : marks) {
                Json claim(JsonObject{{key, a}, {"name", "Odd"}, {"is_template", mark}, {"data", Json(JsonObject())}});
                QVERIFY(db.add_record(claim));
            }
            // Both keys: owned by the first, named by the second.
            Json both(JsonObject{{"templateId", a}, {"template_id", b}, {"name", "Both"}, {"data", Json(JsonObject())}});
            QVERIFY(db.add_record(both));
        }
        Database db(dir->path());
        QString error;
        std::unique_ptr<PracticePages> pages = PracticePages::open(db.store_record(), dir->path(), &error);
        QVERIFY2(pages, qPrintable(error));
        QCOMPARE(ordered_ids(pages->patients(&error)), ordered_ids(db.get_templates()));
        const QStringList patient_ids = ordered_ids(db.get_templates());
        const QHash<QString, int> expected = counts_from(db);
        const QHash<QString, int> counted = pages->claim_counts(patient_ids, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const QString& id : patient_ids) QCOMPARE(counted.value(id, -1), expected.value(id));
        const ClaimBalances all = db.claim_balances();
        for (const QString& id : patient_ids.mid(0, 3)) {
            std::vector<Json> own;
            for (const Json& claim : db.get_records())
                if (Database::owner_id(claim) == id) own.push_back(claim);
            const std::vector<Json> read = pages->claims_of(id, &error);
            QCOMPARE(ordered_ids(read), ordered_ids(own));
            const ClaimBalances balances = pages->balances(read, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            for (const Json& claim : read) {
                const QString claim_id = claim["id"].to_string();
                QCOMPARE(balances.contains(claim_id), all.contains(claim_id));
                if (!all.contains(claim_id)) continue;
                const posting_rules::ClaimBalance paged = balances.value(claim_id), whole = all.value(claim_id);
                QCOMPARE(claim_money_cells(&paged).balance, claim_money_cells(&whole).balance);
                QCOMPARE(claim_money_cells(&paged).paid, claim_money_cells(&whole).paid);
                QCOMPARE(claim_money_cells(&paged).status, claim_money_cells(&whole).status);
                QCOMPARE(pages->claim_version(claim_id), db.record_version(claim_id));
            }
        }
        // Another program's change is seen once, and read again.
        QVERIFY(!pages->changed());
        Database other(dir->path());
        Json claim = claim_of(patient_ids[5], "New", "10.00");
        QVERIFY(other.add_record(claim));
        QVERIFY(pages->changed());
        QVERIFY(!pages->changed());
        QCOMPARE(pages->claim_counts({patient_ids[5]}, &error).value(patient_ids[5]), expected.value(patient_ids[5]) + 1);
    }

    // A read that fails says why (never an empty list), here on SQLite with its claims table gone.
    void a_failed_page_read_is_told() {
        auto dir = seeded_practice("sqlite", 3, 2);
        QString error;
        StoreRecord record;
        record.engine = StoreRecord::Engine::Sqlite;
        std::unique_ptr<PracticePages> pages = PracticePages::open(record, dir->path(), &error);
        QVERIFY2(pages, qPrintable(error));
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(QDir(dir->path()).filePath(SqliteStore::file_name()).toUtf8().constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "DROP TABLE claims", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
        QVERIFY(pages->claim_counts({"anyone"}, &error).isEmpty());
        QVERIFY2(error.contains("claims"), qPrintable(error));
        {
            // The browser says so in place of the list.
            test_support::IsolatedHome home;
            QTemporaryDir settings_dir;
            Settings settings(settings_dir.path());
            Database db(dir->path(), StoreLoading::InBackground);
            DatabaseView view(db, settings);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            view.show_loading(QStringLiteral("Loading claims\u2026"));
            QVERIFY(view.page_problem_label());
            QVERIFY2(view.page_problem_label()->text().contains("could not be counted"), qPrintable(view.page_problem_label()->text()));
            QVERIFY(view.patient_widgets().isEmpty());
            QVERIFY(!db.loaded());
        }
        QVERIFY(!PracticePages::open(record, QDir(dir->path()).filePath("elsewhere"), &error));
        QVERIFY2(error.contains("missing"), qPrintable(error));
        // JSON files have nothing to page: no reader, and no error.
        error.clear();
        QVERIFY(!PracticePages::open(StoreRecord(), dir->path(), &error));
        QVERIFY(error.isEmpty());
    }

    // The browser over a store not read yet shows pages (batches, show more, an open patient,
    // both orders, a names-only search, another program's change), reading nothing of the store;
    // once the store is read it carries on with the same rows, open patient and scroll.
    void the_browser_shows_pages_until_the_store_is_read_data() { engines(); }
    void the_browser_shows_pages_until_the_store_is_read() {
        QFETCH(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        const int patients = DatabaseView::ROWS_AT_ONCE * 2 + 30;
        auto dir = seeded_practice(engine, patients, 2);
        QTemporaryDir settings_dir;
        Settings settings(settings_dir.path());
        QStringList expected_rows;
        {
            Database loaded(dir->path());
            const QHash<QString, int> counts = counts_from(loaded);
            for (const Json& p : sort_patients(loaded.get_templates(), PatientOrder::AtoZ))
                expected_rows << p["id"].to_string() + claim_count_text(counts.value(p["id"].to_string()));
        }

        Database db(dir->path(), StoreLoading::InBackground);
        DatabaseView view(db, settings);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.show_loading(QStringLiteral("Loading 860 claims\u2026"));
        QVERIFY(view.reads_pages());
        QVERIFY(view.page_note()->isVisible());
        QCOMPARE(shown_rows(view), expected_rows.mid(0, DatabaseView::ROWS_AT_ONCE));
        QVERIFY(view.show_more_button());
        view.show_more_rows();
        QCOMPARE(shown_rows(view), expected_rows.mid(0, 2 * DatabaseView::ROWS_AT_ONCE));

        // Z-A, and back.
        view._toggle_patient_sort();
        QCOMPARE(shown_rows(view).first(), expected_rows.last());
        view._toggle_patient_sort();

        // A names-only search, which says so.
        const QString some_id = expected_rows[7].section(' ', 0, 0);
        QString name;
        for (QWidget* w : view.patient_widgets())
            if (auto* row = qobject_cast<PatientHeaderRow*>(w); row && row->template_id == some_id) name = row->display_name;
        view.patient_search->setText(name);
        QTRY_VERIFY(view.patient_widgets().size() >= 1);
        QVERIFY(shown_rows(view).join(',').contains(some_id));
        QVERIFY(view.page_note()->text().contains("names only"));
        view.patient_search->clear();
        QTRY_COMPARE(view.patient_widgets().size(), DatabaseView::ROWS_AT_ONCE);
        view.show_more_rows();

        // A patient opened: its claims through the index by patient.
        const QString open_id = expected_rows[3].section(' ', 0, 0);
        view._toggle_template(open_id);
        QVERIFY(view.open_section());
        QCOMPARE(view.open_section()->template_id, open_id);
        const int open_claims = view.open_section()->records_table ? view.open_section()->records_table->actual_table->rowCount() : 0;
        QVERIFY(open_claims > 0);

        // Another program adds a patient: the list shows it within the poll.
        // (it sorts just below the open patient, whose two rows above stay as they were)
        QString added;
        {
            Database other(dir->path());
            const QString open_name = view.open_section()->patient["name"].to_string();
            Json p(JsonObject{{"name", open_name + " Aa"}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
            QVERIFY(other.add_template(p));
            added = p["id"].to_string();
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown_rows(view).contains(added + claim_count_text(0)), 5000);
        QVERIFY(view.open_section());
        QVERIFY(!db.loaded());  // nothing of the above waited for the store

        QScrollBar* bar = view.scroll_area()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 500);
        bar->setValue(500);
        const QStringList before = shown_rows(view);
        bool read = false;
        db.load_in_background([&] { read = true; });
        QTRY_VERIFY(read);
        view.finish_loading();
        QVERIFY(!view.reads_pages());
        QVERIFY(!view.page_note()->isVisible());
        QCOMPARE(shown_rows(view), before);
        QCOMPARE(bar->value(), 500);
    }

    // In the window: a claim opened from the pages shows in the form with its version, the
    // store still unread; its save waits for the read and is stored.
    void a_claim_opens_from_pages_and_its_save_waits_for_the_read_data() { engines(); }
    void a_claim_opens_from_pages_and_its_save_waits_for_the_read() {
        QFETCH(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        auto dir = seeded_practice(engine, 5, 3);
        QTemporaryDir settings_dir;
        Settings settings(settings_dir.path());
        Database db(dir->path(), StoreLoading::InBackground);
        MainWindow window(db, settings, QStringLiteral("Tessaly Test"));
        window.resize(1400, 900);
        window.show();
        window.show_database_view();
        QVERIFY(window.database_view->reads_pages());
        auto* first = qobject_cast<PatientHeaderRow*>(window.database_view->patient_widgets()[0]);
        QVERIFY(first);
        const QString patient_id = first->template_id;
        window.database_view->_toggle_template(patient_id);
        ClaimsTable* table = window.database_view->open_section()->records_table;
        QVERIFY(table);
        int row = 0;
        while (row < table->actual_table->rowCount() && ClaimView(table->claim_at_row(row)).is_template()) ++row;
        const Json claim = table->claim_at_row(row);
        window.open_claim(claim);
        QVERIFY(!db.loaded());
        QVERIFY(window.pdf_form_view->current_record());
        QCOMPARE((*window.pdf_form_view->current_record())["id"].to_string(), claim["id"].to_string());
        QString error;
        auto pages = PracticePages::open(db.store_record(), dir->path(), &error);
        pages->claims_of(patient_id, &error);
        QCOMPARE(db.record_version(claim["id"].to_string()), pages->claim_version(claim["id"].to_string()));

        // The save waits for the read (with the wait notice), then is stored.
        QList<bool> notices;
        bool read = false;
        window.load_store_in_background([&] { read = true; });
        auto shown_notice = db.loading_wait_notice;
        db.loading_wait_notice = [&](bool waiting) {
            notices << waiting;
            shown_notice(waiting);
        };
        JsonObject changes;
        changes.set("name", Json("Renamed while reading"));
        QVERIFY(db.update_record(claim["id"].to_string(), changes, db.record_version(claim["id"].to_string())));
        QVERIFY(db.last_write());
        QVERIFY(db.loaded());
        if (!notices.isEmpty()) QCOMPARE(notices, (QList<bool>{true, false}));
        QTRY_VERIFY(read);
        QCOMPARE((*Database(dir->path()).get_record(claim["id"].to_string()))["name"].to_string(), QString("Renamed while reading"));
    }
};

QTEST_MAIN(TestPracticePages)
#include "test_practice_pages.moc"
