// A database practice larger than one batch of rows is read whole on several
// threads: the records come out as the files hold them, in stored order, each
// claim's data packed as a single row read packs it, and a bad row in a later
// batch is named.
#include "store/database.h"
#include "store/row_store.h"
#include "store_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

using namespace store_fixture;

namespace {

constexpr int CLAIMS = 5000;  // above two batches of 2,048 rows

// Claim `i`: its data map of 15, 16 or 20 members (packed from 16), with text
// that is not ASCII, escapes and numbers, so every kind of value crosses a batch.
Json numbered_claim(int i) {
    JsonObject data;
    const int members = i % 3 == 0 ? 15 : i % 3 == 1 ? 16 : 20;
    for (int m = 0; m < members; ++m) data.set(QStringLiteral("box_%1").arg(m), QStringLiteral("v%1.%2").arg(i).arg(m));
    data.set(QStringLiteral("box_0"), i % 7 == 0 ? QStringLiteral("Müller \"Jr\"\\ 東京\n") : QStringLiteral("plain"));
    data.set(QStringLiteral("box_1"), Json(double(i) + 0.25));
    data.set(QStringLiteral("box_2"), Json(JsonArray{Json(qint64(i)), Json(true), Json()}));
    return Json(JsonObject{{"id", QStringLiteral("claim_%1").arg(i, 5, 10, QLatin1Char('0'))},
                           {"templateId", QStringLiteral("patient_%1").arg(i % 40)},
                           {"name", QStringLiteral("claim %1").arg(i)},
                           {"data", Json(std::move(data))}});
}

// The kept text of a claim's packed data, unpacked; empty when it is not kept packed.
QByteArray kept_data_text(const Json& claim) {
    std::optional<Json::KeptText> kept = claim["data"].kept_text();
    return kept ? QByteArray(kept->data, int(kept->size)) : QByteArray();
}

// A practice of JSON files in the writer's layout holding `claims` (and their
// 40 patients), moved into `engine`; `target` gets where it went.
std::unique_ptr<QTemporaryDir> moved_practice(const QString& engine, const JsonArray& claims, StoreRecord* target) {
    auto dir = std::make_unique<QTemporaryDir>();
    JsonArray patients;
    for (int p = 0; p < 40; ++p)
        patients.push_back(Json(JsonObject{{"id", QStringLiteral("patient_%1").arg(p)}, {"name", QStringLiteral("Patient %1").arg(p)}}));
    test_support::write_file(dir->filePath("patients.json"), write_json(Json(patients)));
    test_support::write_file(dir->filePath("claims.json"), write_json(Json(claims)));
    target->engine = StoreRecord::Engine::Sqlite;
    if (engine == "postgresql") *target = fresh_postgresql_database();
    MigrationResult moved = migrate_store(dir->path(), *target);
    if (!moved.ok) qFatal("could not make a %s practice: %s", qPrintable(engine), qPrintable(moved.error));
    return dir;
}

}  // namespace

class TestStoreBatches : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }

    void a_practice_of_several_batches_reads_as_stored() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        JsonArray claims;
        // Not in id order: the stored order is the files' order.
        for (int i = CLAIMS - 1; i >= 0; --i) claims.push_back(numbered_claim(i));
        StoreRecord target;
        auto dir = moved_practice(engine, claims, &target);

        Database db(dir->path());
        QVERIFY(db.rows());
        QString error;
        QHash<QString, qint64> versions;
        JsonArray read = db.rows()->read_all(RecordKind::Claim, &error, &versions);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(int(read.size()), CLAIMS);
        if (engine == "postgresql") QCOMPARE(versions.size(), CLAIMS);
        int packed = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            const Json& original = claims[i];
            const QByteArray row = write_json(original, JsonAscii::Keep, false);
            // What one row read on its own gives: the same value and the same packed text.
            JsonParseResult alone = parse_record_packing_text(row.constData(), size_t(row.size()));
            QVERIFY(alone.ok);
            QCOMPARE(kept_data_text(read[i]), kept_data_text(alone.value));
            if (!kept_data_text(read[i]).isEmpty()) ++packed;
            QCOMPARE(read[i], original);
            // A save afterwards writes the same row text.
            QCOMPARE(write_json(read[i], JsonAscii::Keep, false), row);
        }
        QCOMPARE(packed, CLAIMS - (CLAIMS + 2) / 3);  // every data map of 16 members or more
        // The window's whole read gives the same records.
        QCOMPARE(int(db.get_records().size()), CLAIMS);
        QCOMPARE(db.get_records()[CLAIMS - 1], claims[CLAIMS - 1]);
    }

    // Rows with bytes that are not UTF-8 (written by another program) are read with
    // repairs on several threads at once, each as it is read on its own.
    void rows_read_with_repairs_on_several_threads() {
        QFETCH_GLOBAL(QString, engine);
        if (engine != "sqlite") QSKIP("a PostgreSQL text column holds only UTF-8");
        test_support::IsolatedHome home;
        JsonArray claims;
        for (int i = 0; i < CLAIMS; ++i) claims.push_back(numbered_claim(i));
        StoreRecord target;
        auto dir = moved_practice(engine, claims, &target);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QDir(dir->path()).filePath("practice.sqlite").toUtf8().constData(), &db), SQLITE_OK);
        // "plain" becomes "pl", the byte E9 and "in" (é in Windows-1252).
        QCOMPARE(sqlite3_exec(db, "UPDATE claims SET body = CAST(replace(CAST(body AS BLOB), CAST('\"plain\"' AS BLOB), "
                                  "X'22706CE9696E22') AS TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(sqlite3_changes(db) == CLAIMS);
        std::vector<QByteArray> rows;
        sqlite3_stmt* select = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT body FROM claims ORDER BY seq", -1, &select, nullptr), SQLITE_OK);
        while (sqlite3_step(select) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(select, 0)), sqlite3_column_bytes(select, 0));
        sqlite3_finalize(select);
        sqlite3_close(db);

        Database store(dir->path());
        QString error;
        JsonArray read = store.rows()->read_all(RecordKind::Claim, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(int(read.size()), CLAIMS);
        int repaired = 0;
        for (size_t i = 0; i < read.size(); ++i) {
            JsonParseResult alone = parse_record_packing_text(rows[i].constData(), size_t(rows[i].size()));
            QVERIFY(alone.ok);
            QCOMPARE(read[i], alone.value);
            if (read[i]["data"]["box_0"].to_string() == QString::fromUtf8("pl\u00e9in")) ++repaired;
        }
        QCOMPARE(repaired, CLAIMS - (CLAIMS + 6) / 7);  // every claim but each seventh
    }

    // A row that is not a JSON object in a later batch fails the whole read and is named.
    void a_bad_row_in_a_later_batch_is_named() {
        QFETCH_GLOBAL(QString, engine);
        NEED_ENGINE(engine);
        test_support::IsolatedHome home;
        JsonArray claims;
        for (int i = 0; i < CLAIMS; ++i) claims.push_back(numbered_claim(i));
        StoreRecord shared;
        auto dir = moved_practice(engine, claims, &shared);
        const QByteArray bad = "UPDATE claims SET body = '[1, 2]' WHERE id = 'claim_04500'";
        if (engine == "sqlite") {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QDir(dir->path()).filePath("practice.sqlite").toUtf8().constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, bad.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else {
            QString problem;
            pg_conn* conn = connect_to_postgresql(shared, &problem);
            QVERIFY2(conn, qPrintable(problem));
            PGresult* r = PQexec(conn, bad.constData());
            QCOMPARE(PQresultStatus(r), PGRES_COMMAND_OK);
            PQclear(r);
            PQfinish(conn);
        }
        Database db(dir->path());
        QString error;
        QVERIFY(db.rows()->read_all(RecordKind::Claim, &error).empty());
        QVERIFY2(error.startsWith("the row of claim_04500 in ") && error.endsWith("could not be read (not an object)"),
                 qPrintable(error));
        // The connection is left ready for the next query.
        QCOMPARE(db.rows()->count(RecordKind::Claim), qint64(CLAIMS));
    }
};

QTEST_MAIN(TestStoreBatches)
#include "test_store_batches.moc"
