#include "store/database.h"
#include "test_support.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using test_support::read_file;
using test_support::write_file;

static Json patient(const QString& name) { return Json(JsonObject{{"name", name}, {"pdfPath", "CMS1500_form.pdf"}}); }

static Json claim(const QString& owner, const QString& name, const QString& owner_key = "templateId") {
    JsonObject data{{"page1_0_2_patient_s_name_last_first_middle_initial", name}};
    return Json(JsonObject{{owner_key, owner}, {"name", name}, {"data", Json(data)}});
}

class TestStore : public QObject {
    Q_OBJECT
private slots:
    void ids_and_time_stamps_are_given() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient("Doe, Jane");
        QVERIFY(db.add_template(p).ok);
        QVERIFY(QRegularExpression("^template_[0-9a-f]{12}$").match(p["id"].to_string()).hasMatch());
        QCOMPARE(p["createdAt"], p["updatedAt"]);
        QVERIFY(read_iso_datetime_ok(p["createdAt"].to_string()));

        Json kept = patient("Roe, Rick");
        kept.set("id", "template_fixed");
        kept.set("createdAt", "1999-01-01T00:00:00");
        QVERIFY(db.add_template(kept).ok);
        QCOMPARE(kept["id"].to_string(), QString("template_fixed"));
        QVERIFY(kept["createdAt"].to_string() != "1999-01-01T00:00:00");

        Json c = claim(p["id"].to_string(), "Claim 1");
        QVERIFY(db.add_record(c).ok);
        QVERIFY(QRegularExpression("^record_[0-9a-f]{12}$").match(c["id"].to_string()).hasMatch());
    }

    void files_are_indented_utf8_in_insertion_order() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json p = patient(QString::fromUtf8("Pe\u00f1a, Jos\u00e9"));
        db.add_template(p);
        QByteArray bytes = read_file(dir.filePath("patients.json"));
        QVERIFY(bytes.startsWith("[\n  {\n    \"name\": "));
        QVERIFY(bytes.contains(QString::fromUtf8("Pe\u00f1a").toUtf8()));
        QVERIFY(bytes.indexOf("\"name\"") < bytes.indexOf("\"pdfPath\""));
    }

    void older_owner_key_is_listed_and_deleted_but_not_counted() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json a = patient("A"), b = patient("B");
        db.add_template(a);
        db.add_template(b);
        QString ida = a["id"].to_string(), idb = b["id"].to_string();
        Json c1 = claim(ida, "new key"), c2 = claim(ida, "old key", "template_id"), c3 = claim(idb, "other");
        db.add_record(c1);
        db.add_record(c2);
        db.add_record(c3);
        QCOMPARE(int(db.get_records(ida).size()), 2);
        QCOMPARE(db.get_record_count(ida), 1);
        QVERIFY(db.delete_template(ida).ok);
        std::vector<Json> left = db.get_records();
        QCOMPARE(int(left.size()), 1);
        QCOMPARE(left[0]["name"].to_string(), QString("other"));
        QCOMPARE(int(db.get_templates().size()), 1);
    }

    void update_merges_top_level_keys_and_unknown_id_changes_nothing() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "Claim 1");
        db.add_record(c);
        QByteArray before = read_file(dir.filePath("claims.json"));
        QVERIFY(!db.update_record("record_nosuch", JsonObject{{"name", "x"}}).has_value());
        QCOMPARE(read_file(dir.filePath("claims.json")), before);

        JsonObject new_data{{"page1_0_1a_insureds_id", "123"}};
        std::optional<Json> updated = db.update_record(c["id"].to_string(), JsonObject{{"data", Json(new_data)}});
        QVERIFY(updated.has_value());
        QVERIFY(db.last_write().ok);
        QCOMPARE((*updated)["data"].object().size(), 1);
        QCOMPARE((*updated)["name"].to_string(), QString("Claim 1"));
        QCOMPARE((*db.get_record(c["id"].to_string()))["data"]["page1_0_1a_insureds_id"].to_string(), QString("123"));
    }

    void file_edited_on_disk_is_seen_by_the_next_read() {
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "Claim 1");
        db.add_record(c);
        write_file(dir.filePath("claims.json"), R"([{"id": "record_aaaaaaaaaaaa", "templateId": "template_x", "name": "by hand"}])");
        std::optional<Json> fresh = db.get_record("record_aaaaaaaaaaaa");
        QVERIFY(fresh.has_value());
        QCOMPARE((*fresh)["name"].to_string(), QString("by hand"));
    }

    void migration_fills_missing_pdf_path_once() {
        QTemporaryDir dir;
        write_file(dir.filePath("patients.json"), R"([{"id": "template_a", "name": "A"}, {"id": "template_b", "name": "B", "pdfPath": "x.pdf"}])");
        Database db(dir.path());
        Json fixed = parse_json(read_file(dir.filePath("patients.json"))).value;
        QCOMPARE(fixed.array()[0]["pdfPath"].to_string(), QString("CMS1500_form.pdf"));
        QCOMPARE(fixed.array()[1]["pdfPath"].to_string(), QString("x.pdf"));
    }

    void unreadable_file_is_set_aside_before_the_store_starts_empty_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("claims cut short") << "claims.json" << QByteArray("[{\"id\": \"record_1\", \"name\": \"half a fil");
        QTest::newRow("claims holding an object") << "claims.json"
                                                  << QByteArray("{\"templates\": [], \"records\": [{\"id\": \"record_1\"}]}");
        QTest::newRow("patients holding a text") << "patients.json" << QByteArray("\"Doe, Jane\"");
        QTest::newRow("custom codes holding an object") << "custom_codes.json" << QByteArray("{\"code\": \"99213\"}");
    }
    void unreadable_file_is_set_aside_before_the_store_starts_empty() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        write_file(dir.filePath(file), content);
        Database db(dir.path());
        QVERIFY(db.get_records().empty());
        QVERIFY(db.get_templates().empty());
        QVERIFY(db.get_custom_codes().empty());
        QStringList aside = QDir(dir.path()).entryList({file + ".unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(dir.filePath(aside[0])), content);
        // Writing every list afresh leaves the set-aside copy whole.
        Json p = patient("new");
        QVERIFY(db.add_template(p).ok);
        Json c = claim(p["id"].to_string(), "new");
        QVERIFY(db.add_record(c).ok);
        db.add_custom_code("99213", "Office visit", "CPT");
        QVERIFY(db.last_write().ok);
        QCOMPARE(read_file(dir.filePath(aside[0])), content);
        QCOMPARE(int(db.get_records().size()), 1);
    }

    void failed_write_keeps_the_old_file_whole_and_says_so() {
        if (geteuid() == 0) {
            // root ignores folder permissions; make the target name a folder instead
        }
        QTemporaryDir dir;
        Database db(dir.path());
        Json c = claim("template_x", "first");
        QVERIFY(db.add_record(c).ok);
        QByteArray before = read_file(dir.filePath("claims.json"));
        // A read-only data folder stops the temporary file; as root, fill the name slot with a folder.
        QString blocked = dir.filePath("claims.json");
        QVERIFY(QFile::rename(blocked, dir.filePath("claims.saved")));
        QVERIFY(QDir().mkpath(blocked + "/occupied"));
        Json c2 = claim("template_x", "second");
        WriteResult result = db.add_record(c2);
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(!db.last_write().ok);
        QCOMPARE(read_file(dir.filePath("claims.saved")), before);
        QCOMPARE(int(db.records.size()), 2);  // memory keeps the change
        QStringList leftovers = QDir(dir.path()).entryList({"*.tmp-*"});
        QVERIFY(leftovers.isEmpty());
    }

    void get_pdf_path_prefers_the_data_folder() {
        QTemporaryDir dir;
        Database db(dir.path());
        write_file(dir.filePath("pdfs/other.pdf"), "%PDF-1.4");
        QCOMPARE(db.get_pdf_path("other.pdf"), dir.filePath("pdfs/other.pdf"));
        QCOMPARE(db.get_pdf_path("missing.pdf"), dir.filePath("pdfs/missing.pdf"));
        QCOMPARE(db.get_pdf_path(dir.filePath("pdfs/other.pdf")), dir.filePath("pdfs/other.pdf"));
    }

private:
    static bool read_iso_datetime_ok(const QString& text) {
        return QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{6})?$)").match(text).hasMatch();
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
