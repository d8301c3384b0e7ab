/*
 * Fills temporary folders with generated practices through seed_practice and checks what was
 * written. One test compares the files themselves between runs with equal and with different
 * seeds. The others open the folder again with Database, so claims and postings are checked as
 * they are read back and not as the generator held them. Each test has its own folders and
 * options, so none depends on another.
 */
#include "billing/claim_keys.h"
#include "store/database.h"
#include "store/practice_seed.h"
#include "util/values.h"
#include "test_support.h"

#include <QtTest>
#include <cmath>

class TestPracticeSeed : public QObject {
    Q_OBJECT
private slots:
    void same_seed_gives_the_same_practice() {
        QTemporaryDir a, b, c;
        SeedOptions options;
        options.patients = 4;
        options.claims_per_patient = 3;
        options.seed = 7;
        options.postings = true;
        QVERIFY(seed_practice(a.path(), options).written.ok);
        QVERIFY(seed_practice(b.path(), options).written.ok);
        options.seed = 8;
        QVERIFY(seed_practice(c.path(), options).written.ok);
        for (const char* file : {"patients.json", "claims.json", "postings.json"})
            QCOMPARE(test_support::read_file(QDir(a.path()).filePath(file)), test_support::read_file(QDir(b.path()).filePath(file)));
        // Equal files for equal seeds would also come from a generator that ignores the seed; this
        // comparison rules that out.
        QVERIFY(test_support::read_file(QDir(a.path()).filePath("claims.json")) !=
                test_support::read_file(QDir(c.path()).filePath("claims.json")));
    }

    void claims_fill_every_box_consistently() {
        QTemporaryDir dir;
        SeedOptions options;
        options.patients = 10;
        options.claims_per_patient = 4;
        SeedResult result = seed_practice(dir.path(), options);
        QCOMPARE(result.patients, 10);
        QCOMPARE(result.claims, 40);
        Database db(dir.path());
        std::vector<Json> claims = db.get_records();
        QCOMPARE(int(claims.size()), 40);
        for (const Json& claim : claims) {
            const JsonObject& data = claim["data"].object();
            QCOMPARE(data.size(), 224);  // the 4 carrier fields and 220 form widgets, empty where nothing was typed
            // The owner id of a claim must lead to a patient template stored in the same folder,
            // so no claim is left without its patient.
            QVERIFY(db.get_template(Database::owner_id(claim)).has_value());
            QVERIFY(!claim_keys::diagnosis_codes(data).isEmpty());
            QVERIFY(!claim_keys::procedure_codes(data).isEmpty());
            double lines = 0;
            // A line with no readable charge counts as 0, while an unreadable total becomes -1. A
            // claim without any readable amount therefore fails instead of matching 0 with 0.
            for (int n = 1; n <= 6; ++n) lines += parse_money(claim_keys::value(data, QStringLiteral("box24f_%1_charges").arg(n))).value_or(0);
            double total = parse_money(claim_keys::value(data, "box28_total_charge")).value_or(-1);
            QVERIFY(std::fabs(total - lines) < 0.005);
            QVERIFY(read_iso_datetime(claim["createdAt"].to_string()).has_value());
        }
    }

    void nothing_is_dated_after_now() {
        QTemporaryDir dir;
        SeedOptions options;
        // 150 patients with 4 claims each give 600 claims, many more chances for a late date than
        // the 40 claims of the test before.
        options.patients = 150;
        options.claims_per_patient = 4;
        options.postings = true;
        SeedResult result = seed_practice(dir.path(), options);
        QVERIFY(result.written.ok);
        QVERIFY(result.postings > 0);
        // Stamps are written to the microsecond; allow the run itself.
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        Database db(dir.path());
        for (const Json& claim : db.get_records()) {
            std::optional<QDateTime> created = read_iso_datetime(claim["createdAt"].to_string());
            QVERIFY(created.has_value());
            QVERIFY2(*created <= after, qPrintable(claim["createdAt"].to_string()));
        }
        for (const Json& posting : db.get_all_postings()) {
            QVERIFY2(read_iso_datetime(posting["date"].to_string())->date() <= after.date(), qPrintable(posting["date"].to_string()));
            QVERIFY2(*read_iso_datetime(posting["created_at"].to_string()) <= after, qPrintable(posting["created_at"].to_string()));
        }
    }
};

QTEST_GUILESS_MAIN(TestPracticeSeed)
#include "test_practice_seed.moc"
