#pragma once
// Fresh practices on each engine and a small practice to fill them with, for
// the store's tests (header-only).
#include "store/database.h"
#include "store/pg_store.h"
#include "store/store_migration.h"

#include <QSet>
#include <QtTest>

#include <libpq-fe.h>
#include <memory>

namespace store_fixture {


// The test cluster's address (scripts/test.sh starts one), empty when there is none.
inline QString test_server() { return qEnvironmentVariable("TESSALY_TEST_POSTGRESQL"); }

// A new empty database on the test cluster, named by process and counter so
// that test programs running at once never share one.
inline StoreRecord fresh_postgresql_database() {
    static int counter = 0;
    StoreRecord server;
    QString problem;
    if (!parse_store_address(test_server(), &server, &problem)) qFatal("TESSALY_TEST_POSTGRESQL: %s", qPrintable(problem));
    pg_conn* conn = connect_to_postgresql(server, &problem);
    if (!conn) qFatal("%s", qPrintable(problem));
    StoreRecord fresh = server;
    fresh.database = QStringLiteral("tessaly_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + fresh.database).toUtf8()));
    PGresult* made = PQexec(conn, ("CREATE DATABASE " + fresh.database).toUtf8());
    const bool ok = PQresultStatus(made) == PGRES_COMMAND_OK;
    PQclear(made);
    PQfinish(conn);
    if (!ok) qFatal("could not make the test database %s", qPrintable(fresh.database));
    return fresh;
}

// A fresh data folder whose practice is kept by `engine` (empty, as the move of an empty practice leaves it).
inline std::unique_ptr<QTemporaryDir> fresh_practice(const QString& engine, StoreRecord* shared = nullptr) {
    auto dir = std::make_unique<QTemporaryDir>();
    if (engine == "json") return dir;
    StoreRecord target;
    target.engine = StoreRecord::Engine::Sqlite;
    if (engine == "postgresql") target = fresh_postgresql_database();
    if (shared) *shared = target;
    MigrationResult moved = migrate_store(dir->path(), target);
    if (!moved.ok) qFatal("could not make a %s practice: %s", qPrintable(engine), qPrintable(moved.error));
    return dir;
}

// Every test of the engine rows starts here: the postgresql row needs the test
// cluster, and under CI a missing cluster is a failure, never a skip.
#define NEED_ENGINE(engine)                                                                                      \
    do {                                                                                                         \
        if ((engine) == "postgresql" && test_server().isEmpty()) {                                               \
            if (qEnvironmentVariable("CI") == "true") QFAIL("no PostgreSQL test cluster (TESSALY_TEST_POSTGRESQL)"); \
            QSKIP("no PostgreSQL test cluster: scripts/test.sh starts one");                                    \
        }                                                                                                        \
    } while (0)

inline StoreFigures figures_at(const QString& folder) {
    Database db(folder);
    return store_figures(db);
}

inline QSet<QString> ids_of(const std::vector<Json>& items) {
    QSet<QString> ids;
    for (const Json& i : items) ids.insert(i["id"].to_string());
    return ids;
}

inline Json claim_of(const QString& owner, const QString& name, const QString& charge) {
    return Json(JsonObject{{"templateId", owner}, {"name", name},
                           {"data", Json(JsonObject{{"box28_total_charge", charge}, {"_26_patient_s_account_no", name}})}});
}

inline Json posting_of(const QString& claim, double amount) {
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

}  // namespace store_fixture
