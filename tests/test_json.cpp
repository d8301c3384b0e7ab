#include "util/json.h"

#include <QtTest>

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void writes_indented_text_like_the_usual_json_output_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty containers") << QByteArray("{\"a\":[],\"b\":{}}") << QByteArray("{\n  \"a\": [],\n  \"b\": {}\n}");
        QTest::newRow("numbers") << QByteArray("[1, 1.0, 0.1, -2.5, 100]") << QByteArray("[\n  1,\n  1.0,\n  0.1,\n  -2.5,\n  100\n]");
        QTest::newRow("escapes") << QByteArray("[\"q\\\"b\\\\n\\nt\\tc\\u0001\"]") << QByteArray("[\n  \"q\\\"b\\\\n\\nt\\tc\\u0001\"\n]");
        QTest::newRow("utf8 kept") << QByteArray("[\"Pe\xc3\xb1" "a \\ud83d\\ude00\"]") << QByteArray("[\n  \"Pe\xc3\xb1" "a \xf0\x9f\x98\x80\"\n]");
        QTest::newRow("literals") << QByteArray("[true,false,null]") << QByteArray("[\n  true,\n  false,\n  null\n]");
    }
    void writes_indented_text_like_the_usual_json_output() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        JsonParseResult parsed = parse_json(input);
        QVERIFY2(parsed.ok, qPrintable(parsed.error));
        QCOMPARE(write_json(parsed.value), expected);
    }

    void ascii_mode_escapes_everything_outside_ascii() {
        Json v(JsonArray{Json(QString::fromUtf8("\u2717 \xf0\x9f\x98\x80"))});
        QCOMPARE(write_json(v, JsonAscii::Escape), QByteArray("[\n  \"\\u2717 \\ud83d\\ude00\"\n]"));
    }

    void objects_keep_member_order_and_repeated_keys_stay_correct() {
        QByteArray text = "[{\"z\": 1, \"a\": 2}, {\"z\": 3, \"b\": 4}, {\"a\": 5}]";
        JsonParseResult parsed = parse_json(text);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.value.array()[0].object().keys(), QStringList({"z", "a"}));
        QCOMPARE(parsed.value.array()[1].object().keys(), QStringList({"z", "b"}));
        QCOMPARE(parsed.value.array()[2]["a"].to_int(), qint64(5));
        QCOMPARE(parse_json(write_json(parsed.value)).value, parsed.value);
    }

    void copies_are_independent() {
        Json a(JsonObject{{"k", "v"}});
        Json b = a;
        b.set("k", "changed");
        QCOMPARE(a["k"].to_string(), QString("v"));
        QCOMPARE(b["k"].to_string(), QString("changed"));
    }

    void broken_text_is_reported() {
        for (const char* bad : {"", "[1,", "{\"a\" 1}", "[\"\xff\"]", "nul"}) {
            JsonParseResult r = parse_json(QByteArray(bad));
            QVERIFY2(!r.ok, bad);
            QVERIFY(!r.error.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
