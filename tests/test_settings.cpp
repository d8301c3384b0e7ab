/*
 * Checks how the settings store loads, merges, saves and resets its JSON file, working on real
 * files in a temporary folder. Each test has its own folder, so no saved state passes from one to
 * another. A test that needs existing content writes settings.json before it constructs Settings,
 * because the values are expected to be in place as soon as the constructor returns. The results
 * are then read back through the getters or as raw bytes from the disk.
 */
#include "billing/scrub.h"
#include "platform/settings.h"
#include "test_support.h"

#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void defaults_without_a_file() {
        QTemporaryDir dir;
        Settings s(dir.path());
        QCOMPARE(s.get("text_field", "font_family").to_string(), QString("Arial"));
        QCOMPARE(s.get("text_field", "font_size").to_int(), qint64(12));
        QCOMPARE(s.get("checkbox", "check_style").to_string(), QString::fromUtf8("X Mark (\u2717)"));
        // The built-in defaults have no "print" category, so the 3 is the fallback passed in here,
        // not a stored value.
        QCOMPARE(s.get("print", "date_padding", Json(3)).to_int(), qint64(3));
        QVERIFY(s.get("nosuch").is_null());
        QVERIFY(s.get("app", "recent_colors").is_array());
        // The demo practice's NPI is one the scrub accepts, so claims built on it do not fail at once.
        QVERIFY(npi_check_digit_ok(s.get("practice", "npi").to_string()));
    }

    void saved_practice_name_merges_into_defaults() {
        QTemporaryDir dir;
        // Merging goes key by key inside a category: the file gives only practice.name, so
        // practice.city still comes from the defaults.
        test_support::write_file(dir.filePath("settings.json"), R"({"practice": {"name": "Lakeside Clinic"}, "print": {"date_padding": 5}})");
        Settings s(dir.path());
        QCOMPARE(s.get("practice", "name").to_string(), QString("Lakeside Clinic"));
        QCOMPARE(s.get("practice", "city").to_string(), QString("Miami"));
        QCOMPARE(s.get("print", "date_padding").to_int(), qint64(5));
        QCOMPARE(s.get("text_field", "font_size").to_int(), qint64(12));
    }

    void saved_category_that_is_not_a_map_replaces_it() {
        QTemporaryDir dir;
        test_support::write_file(dir.filePath("settings.json"), R"({"date": "plain"})");
        Settings s(dir.path());
        QCOMPARE(s.get("date").to_string(), QString("plain"));
        // With "date" now a string there is no map to look "format" up in, so the caller's
        // fallback is returned.
        QVERIFY(s.get("date", "format", Json("fallback")).to_string() == "fallback");
    }

    // An unreadable file is renamed aside before the defaults are used, so the
    // save at closing cannot destroy the practice data and print offsets in it.
    void unreadable_file_is_set_aside_before_defaults_are_used_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("{ not json");
        // This row is valid JSON, but its root is an array, so it has to be set aside just like
        // broken syntax.
        QTest::newRow("not an object") << QByteArray("[1, 2]");
    }
    void unreadable_file_is_set_aside_before_defaults_are_used() {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QString path = dir.filePath("settings.json");
        test_support::write_file(path, content);
        Settings s(dir.path());
        QCOMPARE(s.get("text_field", "font_family").to_string(), QString("Arial"));
        QStringList aside = QDir(dir.path()).entryList({"settings.json.unreadable-*"});
        // A failed check returns from the test, so this one guards the aside[0] reads below, as
        // the has_value() check guards the notice.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test_support::read_file(dir.filePath(aside[0])), content);
        QVERIFY(s.set_aside_notice().has_value());
        QCOMPARE(s.set_aside_notice()->kept_as, dir.filePath(aside[0]));
        QVERIFY(s.set_aside_notice()->message_text().contains("settings.json"));
        QVERIFY(s.save());
        QVERIFY(parse_json(test_support::read_file(path)).ok);
        QCOMPARE(test_support::read_file(dir.filePath(aside[0])), content);  // the save left the copy alone
    }

    void readable_file_with_byte_order_mark_is_used_and_not_set_aside() {
        QTemporaryDir dir;
        // The first three bytes are the UTF-8 byte order mark. The \xbf escape ends at the brace
        // because that is not a hex digit.
        test_support::write_file(dir.filePath("settings.json"), "\xef\xbb\xbf{\"practice\": {\"name\": \"Bayview\"}}");
        Settings s(dir.path());
        QCOMPARE(s.get("practice", "name").to_string(), QString("Bayview"));
        QVERIFY(!s.set_aside_notice());
        QVERIFY(QDir(dir.path()).entryList({"*.unreadable-*"}).isEmpty());
    }

    void save_escapes_non_ascii_and_round_trips() {
        QTemporaryDir dir;
        {
            Settings s(dir.path());
            s.set("practice", "name", Json(QString::fromUtf8("Cl\u00ednica Pe\u00f1a")));
            QVERIFY(s.save());
        }
        QByteArray bytes = test_support::read_file(dir.filePath("settings.json"));
        // This character comes from the default check_style, so defaults are written out and
        // escaped too.
        QVERIFY(bytes.contains("\\u2717"));
        QVERIFY(bytes.contains("Cl\\u00EDnica") || bytes.contains("Cl\\u00ednica"));
        // Without the cast, a signed char would hide raw UTF-8: byte 0xC3 reads as -61, which is
        // below 128.
        for (char c : bytes) QVERIFY(static_cast<unsigned char>(c) < 128);
        // Pins the two-space indent and the key order, with text_field first.
        QVERIFY(bytes.startsWith("{\n  \"text_field\": {\n    \"font_family\": \"Arial\""));
        Settings again(dir.path());
        QCOMPARE(again.get("practice", "name").to_string(), QString::fromUtf8("Cl\u00ednica Pe\u00f1a"));
        QVERIFY(again.save());
        // Loading and saving without a change must give back the same bytes.
        QCOMPARE(test_support::read_file(dir.filePath("settings.json")), bytes);
    }

    void reset_restores_defaults_and_drops_run_time_categories() {
        QTemporaryDir dir;
        Settings s(dir.path());
        s.set("practice", "name", Json("Changed"));
        s.set("print", "date_padding", Json(7));
        QVERIFY(s.save());
        s.reset_to_defaults();
        QCOMPARE(s.get("practice", "name").to_string(), Settings::built_in_defaults().value("practice")["name"].to_string());
        QVERIFY(!s.has_category("print"));
        // The save above put "print" on disk and no save follows the reset, so reset_to_defaults()
        // must rewrite the file itself.
        QVERIFY(!test_support::read_file(dir.filePath("settings.json")).contains("\"print\""));
    }

    void field_settings_fall_back_to_built_in_then_empty() {
        QTemporaryDir dir;
        test_support::write_file(dir.filePath("settings.json"), R"({"number": {"decimals": 4}})");
        Settings s(dir.path());
        QCOMPARE(s.get_field_settings("number").value("decimals").to_int(), qint64(4));
        // The file sets only decimals, so "right" comes from the built-in settings.
        QCOMPARE(s.get_field_settings("number").value("align").to_string(), QString("right"));
        QVERIFY(s.get_field_settings("nosuch").empty());
    }

    void failed_save_reports_false_and_keeps_changes() {
        QTemporaryDir dir;
        Settings s(dir.path());
        s.set("practice", "name", Json("Kept"));
        // Made after Settings has loaded, so only the save meets the obstacle.
        QVERIFY(QDir().mkpath(dir.filePath("settings.json/blocker")));  // a folder where the file should be
        QVERIFY(!s.save());
        QCOMPARE(s.get("practice", "name").to_string(), QString("Kept"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
