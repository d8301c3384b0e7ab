/*
 * Checks the library of custom billing codes kept by Database: adding, importing, searching,
 * updating, deleting and exporting. Each test works in its own temporary folder, declared before
 * the Database so that it outlives it. Where storage matters, a second Database is opened on the
 * same folder, which shows what reached the disk and not just what is in memory. Where a refusal
 * must change nothing, the tests compare the number of codes or the bytes of the file before and
 * after.
 */
#include "store/database.h"
#include "test_support.h"

#include <QtTest>

class TestCustomCodes : public QObject {
    Q_OBJECT
private slots:
    void add_normalises_code_and_type() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json code = db.add_custom_code("  j1234 ", " Injection, test drug ", "hcpcs", " Drugs ", 12.5);
        // Code and type are trimmed and put in capitals, while description and category are
        // trimmed but keep their case.
        QCOMPARE(code["code"].to_string(), QString("J1234"));
        QCOMPARE(code["type"].to_string(), QString("HCPCS"));
        QCOMPARE(code["description"].to_string(), QString("Injection, test drug"));
        QCOMPARE(code["category"].to_string(), QString("Drugs"));
        QCOMPARE(code["id"].to_string().size(), 36);
        Database again(dir.path());
        // The filter is given in small letters although HCPCS is stored, so the type is matched
        // without regard to case.
        QCOMPARE(int(again.get_custom_codes("hcpcs").size()), 1);
    }

    void import_merges_with_duplicate_rules() {
        QTemporaryDir dir;
        Database db(dir.path());
        db.add_custom_code("99213", "Office visit", "CPT");
        JsonArray incoming{
            Json(JsonObject{{"code", "A1"}, {"description", "first"}}),
            Json(JsonObject{{"code", "a1"}, {"description", "same code again"}}),
            Json(JsonObject{{"code", " 99213"}, {"description", "exists"}}),
            Json(JsonObject{{"code", "99213"}, {"description", "other type"}, {"type", "hcpcs"}}),
            Json(JsonObject{{"code", "B2"}}),
            Json(JsonObject{{"code", "C3"}, {"description", "fee as text"}, {"fee", "40.25"}}),
        };
        // Three of six go in: A1, 99213 as HCPCS, and C3. The second a1 equals A1 once in
        // capitals, " 99213" without a type counts as the stored CPT code, and B2 has no
        // description. With the code added first that makes four.
        QCOMPARE(db.import_custom_codes(incoming), 3);
        QCOMPARE(int(db.custom_codes.size()), 4);
        QCOMPARE(db.custom_codes.back()["fee"].to_double(), 40.25);
    }

    void fee_that_is_not_a_number_stops_the_import_keeping_earlier_codes() {
        QTemporaryDir dir;
        Database db(dir.path());
        JsonArray incoming{
            Json(JsonObject{{"code", "A1"}, {"description", "ok"}}),
            Json(JsonObject{{"code", "A2"}, {"description", "bad"}, {"fee", ""}}),
            Json(JsonObject{{"code", "A3"}, {"description", "never"}}),
        };
        // The empty fee of A2 throws after A1 has been stored, so A1 stays in memory and on disk,
        // and A3 is not reached.
        QVERIFY_EXCEPTION_THROWN(db.import_custom_codes(incoming), std::invalid_argument);
        QCOMPARE(int(db.custom_codes.size()), 1);
        Database again(dir.path());
        QCOMPARE(int(again.custom_codes.size()), 1);
    }

    // A code of a kind no tab shows is refused, and the whole file with it.
    void unknown_code_type_refuses_the_whole_import() {
        QTemporaryDir dir;
        Database db(dir.path());
        db.add_custom_code("99213", "Office visit", "CPT");
        QByteArray before = test_support::read_file(db.custom_codes_file);
        JsonArray incoming{
            Json(JsonObject{{"code", "A1"}, {"description", "fine"}}),
            Json(JsonObject{{"code", "Z9"}, {"description", "unknown kind"}, {"type", "dental"}}),
        };
        try {
            db.import_custom_codes(incoming);
            QFAIL("an unknown type was imported");
        } catch (const std::invalid_argument& e) {
            QVERIFY2(QString(e.what()).contains("'dental'"), e.what());
        }
        // A1 is valid and comes first, yet it must not stay: unlike a bad fee, a bad type leaves
        // neither memory nor file changed.
        QCOMPARE(int(db.custom_codes.size()), 1);
        QCOMPARE(test_support::read_file(db.custom_codes_file), before);
    }

    void long_import_reports_progress_and_a_failed_write_changes_nothing() {
        QTemporaryDir dir;
        Database db(dir.path());
        JsonArray incoming;
        for (int i = 0; i < 4000; ++i)
            incoming.push_back(Json(JsonObject{{"code", QStringLiteral("C%1").arg(i)}, {"description", "code"}}));
        QList<int> seen;
        QCOMPARE(db.import_custom_codes(incoming, [&](int done, int total) {
            // A failed comparison here leaves only the lambda, though it still marks the test as
            // failed.
            QCOMPARE(total, 4000);
            seen << done;
        }), 4000);
        // Progress comes in steps, not per code: at most 200 calls for 4000 codes is one per 20 or
        // more on average.
        QVERIFY(seen.size() >= 10 && seen.size() <= 200);
        QCOMPARE(seen.last(), 4000);
        QCOMPARE(int(Database(dir.path()).custom_codes.size()), 4000);

        // The file's name taken by a folder: the one write fails and the library stays.
        QVERIFY(QFile::rename(db.custom_codes_file, db.custom_codes_file + ".moved"));
        QVERIFY(QDir().mkpath(db.custom_codes_file + "/occupied"));
        JsonArray more{Json(JsonObject{{"code", "NEW"}, {"description", "more"}})};
        QVERIFY_EXCEPTION_THROWN(db.import_custom_codes(more), std::runtime_error);
        // The new code must not linger in memory when its write failed, or memory and file would
        // disagree.
        QCOMPARE(int(db.custom_codes.size()), 4000);
    }

    void search_update_delete_export() {
        QTemporaryDir dir;
        Database db(dir.path());
        db.add_custom_code("27447", "Total KNEE arthroplasty", "CPT");
        Json dx = db.add_custom_code("M17.11", "Primary osteoarthritis, right knee", "ICD10");
        QCOMPARE(int(db.search_custom_codes("knee").size()), 2);
        QCOMPARE(int(db.search_custom_codes("knee", "icd10").size()), 1);
        // An empty search text matches all codes, leaving the type as the sole filter.
        QCOMPARE(int(db.search_custom_codes("", "cpt").size()), 1);

        QString updated_before = dx["updatedAt"].to_string();
        // A key that codes do not have is ignored, and the call still returns the code instead of
        // failing.
        std::optional<Json> same = db.update_custom_code(dx["id"].to_string(), JsonObject{{"colour", "red"}});
        QVERIFY(same.has_value());
        QCOMPARE((*same)["code"].to_string(), QString("M17.11"));
        QVERIFY(!(*same).contains("colour"));
        std::optional<Json> changed = db.update_custom_code(dx["id"].to_string(), JsonObject{{"code", " m17.12 "}, {"fee", 9.0}});
        QCOMPARE((*changed)["code"].to_string(), QString("M17.12"));
        QVERIFY(!db.update_custom_code("nosuch", JsonObject{{"code", "X"}}).has_value());

        QByteArray before = test_support::read_file(dir.filePath("custom_codes.json"));
        QVERIFY(!db.delete_custom_code("nosuch"));
        QCOMPARE(test_support::read_file(dir.filePath("custom_codes.json")), before);
        QVERIFY(db.delete_custom_code(dx["id"].to_string()));

        JsonArray exported = db.export_custom_codes();
        QCOMPARE(int(exported.size()), 1);
        // The list fixes the order of the keys too, and leaves out the id and updatedAt that
        // stored codes carry.
        QCOMPARE(exported[0].object().keys(), QStringList({"code", "description", "type", "category", "fee"}));
        QCOMPARE(exported[0]["fee"].to_double(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestCustomCodes)
#include "test_custom_codes.moc"
