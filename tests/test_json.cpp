#include "util/json.h"

#include <QtTest>

#include <thread>

namespace {

// A claim-like record: its own members and a data map of `extra` plus enough
// boxes to count as large.
Json record(const QString& id, const JsonObject& extra = {}, int boxes = 20) {
    // Members of extra come first, and a box of the same name would replace the value in place.
    // The default of 20 boxes makes the map large enough to be kept as text; with 3 boxes it is
    // converted at once, as the row for a small data map shows.
    JsonObject data = extra;
    for (int i = 0; i < boxes; ++i) data.set(QStringLiteral("box%1").arg(i), QStringLiteral("v%1").arg(i));
    return Json(JsonObject{{"id", id}, {"name", "Claim " + id}, {"data", Json(std::move(data))}, {"updatedAt", "2026-01-02"}});
}

// Uses the writer's default indented layout, the one in which the reader can keep data maps as
// text.
QByteArray list_text(const JsonArray& records) { return write_json(Json(records)); }

// Closing the file puts buffered bytes on disk before read_json_file opens it by name. The folder
// and the file are removed on return, after the result is built. If the file cannot be written,
// the caller gets a default result.
JsonParseResult read_file(const QByteArray& bytes, JsonRead how) {
    QTemporaryDir dir;
    QFile f(dir.filePath("claims.json"));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return JsonParseResult();
    f.close();
    return read_json_file(f.fileName(), how);
}

// "y" for each record whose data map is still kept as text.
QString unread_pattern(const Json& list) {
    // Asking for the state does not convert the map. When the second of three records has been
    // read, the result is "yny".
    QString out;
    for (const Json& r : list.array()) out += r["data"].is_unread_text() ? "y" : "n";
    return out;
}

}  // namespace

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

    // Each string as a key and as a value, compact and indented, non-ASCII kept and escaped.
    void strings_are_written_escaped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("kept");     // the encoded text, non-ASCII kept
        QTest::addColumn<QByteArray>("escaped");  // and escaped
        QTest::newRow("empty") << QString() << QByteArray() << QByteArray();
        QTest::newRow("plain") << QString("Doe, Jane 99213") << QByteArray("Doe, Jane 99213") << QByteArray("Doe, Jane 99213");
        QTest::newRow("escapes at both ends") << QString("\"a\\") << QByteArray("\\\"a\\\\") << QByteArray("\\\"a\\\\");
        QTest::newRow("control characters") << QString::fromLatin1("\x01\x08\t\n\x0c\r\x1f\x7f~ ")
                                            << QByteArray("\\u0001\\b\\t\\n\\f\\r\\u001f\x7f~ ")
                                            << QByteArray("\\u0001\\b\\t\\n\\f\\r\\u001f\x7f~ ");
        QTest::newRow("runs between non-ASCII") << QString::fromUtf8("a\u00e9b\u2717c\xf0\x9f\x98\x80" "d")
                                                << QByteArray("a\xc3\xa9" "b\xe2\x9c\x97" "c\xf0\x9f\x98\x80" "d")
                                                << QByteArray("a\\u00e9b\\u2717c\\ud83d\\ude00d");
        QTest::newRow("lone surrogates") << (QString(QChar(0xD800)) + "x" + QChar(0xDC00)) << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd")
                                         << QByteArray("\\ufffdx\\ufffd");
        const QString long_run = QString(1500000, 'a');
        QTest::newRow("longer than the writer's buffer") << (long_run + "\"") << (long_run.toLatin1() + "\\\"")
                                                         << (long_run.toLatin1() + "\\\"");
    }
    void strings_are_written_escaped() {
        QFETCH(QString, text);
        QFETCH(QByteArray, kept);
        QFETCH(QByteArray, escaped);
        const Json object(JsonObject{{text, text}});
        for (auto [ascii, encoded] : {std::pair<JsonAscii, QByteArray>{JsonAscii::Keep, kept}, {JsonAscii::Escape, escaped}}) {
            const QByteArray quoted = "\"" + encoded + "\"";
            QCOMPARE(write_json(Json(text), ascii, false), quoted);
            QCOMPARE(write_json(object, ascii, false), "{" + quoted + ":" + quoted + "}");
            QCOMPARE(write_json(object, ascii, true), "{\n  " + quoted + ": " + quoted + "\n}");
        }
    }

    void ascii_mode_escapes_everything_outside_ascii() {
        // The second character, U+1F600, does not fit in 16 bits and needs two escapes: 0x1F600 -
        // 0x10000 = 0xF600, whose upper ten bits give d83d and lower ten bits de00.
        Json v(JsonArray{Json(QString::fromUtf8("\u2717 \xf0\x9f\x98\x80"))});
        QCOMPARE(write_json(v, JsonAscii::Escape), QByteArray("[\n  \"\\u2717 \\ud83d\\ude00\"\n]"));
    }

    void objects_keep_member_order_and_repeated_keys_stay_correct() {
        // The keys repeat across objects, not inside one: z and a come back in later objects with
        // other neighbours and must still lead to that object's own value.
        QByteArray text = "[{\"z\": 1, \"a\": 2}, {\"z\": 3, \"b\": 4}, {\"a\": 5}]";
        JsonParseResult parsed = parse_json(text);
        QVERIFY(parsed.ok);
        QCOMPARE(parsed.value.array()[0].object().keys(), QStringList({"z", "a"}));
        QCOMPARE(parsed.value.array()[1].object().keys(), QStringList({"z", "b"}));
        QCOMPARE(parsed.value.array()[2]["a"].to_int(), qint64(5));
        QCOMPARE(parse_json(write_json(parsed.value)).value, parsed.value);
    }

    // Large objects find members through a shared key table; every look-up must
    // agree with a walk over the members, through edits and across objects that
    // share some but not all of their keys, and the written text must not change.
    void large_object_lookups_agree_with_a_walk_and_keep_the_text() {
        auto walk = [](const JsonObject& o, const QString& key) -> const Json* {
            for (const auto& m : o)
                if (m.first == key) return &m.second;
            return nullptr;
        };
        auto agrees = [&](const JsonObject& o, const QStringList& probes) {
            // Compares addresses, not values, so find has to return the very member the walk
            // reaches first, and null when the key is missing.
            for (const QString& key : probes)
                if (o.find(key) != walk(o, key) || o.contains(key) != (walk(o, key) != nullptr)) return false;
            return true;
        };
        // Three records: the same 40 keys, the same keys in another order, and the keys with
        // one renamed and a repeated key (the first one counts).
        QStringList keys;
        for (int i = 0; i < 40; ++i) keys << QStringLiteral("page1_0_box%1").arg(i);
        // Values are base plus position, so a value tells which object and place it came from: in
        // the reversed object, key 5 is at position 39 - 5 = 34 and holds 100 + 34 = 134.
        auto object_text = [](const QStringList& ks, int base) {
            QStringList parts;
            for (int i = 0; i < ks.size(); ++i) parts << QStringLiteral("\"%1\": %2").arg(ks[i]).arg(base + i);
            return parts.join(QStringLiteral(", "));
        };
        QStringList reversed(keys.rbegin(), keys.rend());
        QStringList renamed = keys;
        renamed[7] = QStringLiteral("other");
        // Key 3 now stands at positions 3 and 40 with the values 203 and 240; a look-up has to
        // give 203.
        renamed << keys[3];
        QByteArray text = QStringLiteral("[{%1}, {%2}, {%3}]")
                              .arg(object_text(keys, 0), object_text(reversed, 100), object_text(renamed, 200))
                              .toUtf8();
        JsonParseResult parsed = parse_json(text);
        QVERIFY(parsed.ok);
        const QByteArray written = write_json(parsed.value);
        QStringList probes = keys;
        probes << QStringLiteral("other") << QStringLiteral("missing") << QString();

        JsonArray records = parsed.value.array();
        for (const Json& r : records) QVERIFY(agrees(r.object(), probes));
        QCOMPARE(records[0].object().value(keys[5]).to_int(), qint64(5));
        QCOMPARE(records[1].object().value(keys[5]).to_int(), qint64(134));
        QCOMPARE(records[2].object().value(keys[3]).to_int(), qint64(203));
        QVERIFY(!records[2].object().contains(keys[7]));
        QCOMPARE(records[0].object().keys(), keys);
        QCOMPARE(write_json(Json(records)), written);

        // Edits: a value replaced in place, a member added, one removed, one renamed through iteration.
        JsonObject edited = records[0].object();
        edited.set(keys[10], Json("changed"));
        QCOMPARE(edited.keys(), keys);
        edited.set(QStringLiteral("added"), Json(1));
        edited.remove(keys[0]);
        QVERIFY(edited.contains(keys[20]));
        // Iteration hands out the key itself, so this rename goes past set and remove. The key was
        // looked up just before, so a key table that still held the old name would make the checks
        // below fail.
        for (auto& m : edited)
            if (m.first == keys[20]) m.first = QStringLiteral("renamed");
        QVERIFY(agrees(edited, probes + QStringList{"added", "renamed"}));
        QCOMPARE(edited.value(keys[10]).to_string(), QString("changed"));
        QCOMPARE(edited.value(QStringLiteral("renamed")).to_int(), qint64(20));
        QVERIFY(!edited.contains(keys[20]));
        QCOMPARE(edited.keys().last(), QString("added"));
        // The copy it came from is untouched.
        QVERIFY(agrees(records[0].object(), probes));
        QCOMPARE(write_json(parsed.value), written);
    }

    void copies_are_independent() {
        Json a(JsonObject{{"k", "v"}});
        Json b = a;
        b.set("k", "changed");
        QCOMPARE(a["k"].to_string(), QString("v"));
        QCOMPARE(b["k"].to_string(), QString("changed"));
    }

    void broken_text_is_reported() {
        // Stray bytes are repaired only inside strings; outside them the text stays broken.
        for (const char* bad : {"", "[1,", "{\"a\" 1}", "[1,\xff]", "nul", "\xef\xbb\xbf", "[1e999"}) {
            JsonParseResult r = parse_json(QByteArray(bad));
            QVERIFY2(!r.ok, bad);
            QVERIFY(!r.error.isEmpty());
        }
    }

    // What a hand-edited or foreign file holds, and what is read from it.
    void text_is_read_with_repairs_when_only_bytes_or_numbers_are_wrong_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("read_as");  // the value written back as compact JSON
        QTest::addColumn<bool>("repaired");
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf[\"a\"]") << QByteArray("[\"a\"]") << false;
        QTest::newRow("valid UTF-8 untouched") << QByteArray("[\"Pe\xc3\xb1" "a\"]") << QByteArray("[\"Pe\xc3\xb1" "a\"]") << false;
        QTest::newRow("large but finite number") << QByteArray("[1e308]") << QByteArray("[1e308]") << false;
        QTest::newRow("Latin-1 byte in a value") << QByteArray("[\"Jos\xe9\"]") << QByteArray("[\"Jos\xc3\xa9\"]") << true;
        // The bytes 93 and 94 are curly quotes in Windows-1252 but control characters in Latin-1.
        // They have to become U+201C and U+201D, which are e2 80 9c and e2 80 9d in UTF-8.
        QTest::newRow("Windows-1252 quotes") << QByteArray("[\"\x93hi\x94\"]") << QByteArray("[\"\xe2\x80\x9chi\xe2\x80\x9d\"]") << true;
        QTest::newRow("stray byte in a key") << QByteArray("{\"n\xe9\": 1}") << QByteArray("{\"n\xc3\xa9\":1}") << true;
        // c0 af is not valid UTF-8, so each byte is taken by itself: c0 becomes U+00C0 (c3 80) and
        // af becomes U+00AF (c2 af).
        QTest::newRow("overlong form") << QByteArray("[\"\xc0\xaf\"]") << QByteArray("[\"\xc3\x80\xc2\xaf\"]") << true;
        QTest::newRow("byte-order mark and a stray byte") << QByteArray("\xef\xbb\xbf[\"\xe9\"]") << QByteArray("[\"\xc3\xa9\"]") << true;
        // A number too big for a double is kept as a string with its own spelling. Reading it as
        // infinity would lose the digits and leave a value that JSON cannot express.
        QTest::newRow("number beyond a double") << QByteArray("{\"fee\": 1e999, \"n\": 2}") << QByteArray("{\"fee\":\"1e999\",\"n\":2}") << true;
        QTest::newRow("negative number beyond a double") << QByteArray("[-1.5E+999]") << QByteArray("[\"-1.5E+999\"]") << true;
        // Too small is not treated like too big: the value becomes 0.0 and no repair is reported.
        QTest::newRow("number too close to zero") << QByteArray("[1e-999]") << QByteArray("[0.0]") << false;
        QTest::newRow("whole number beyond 64 bits") << QByteArray("[123456789012345678901234567890]")
                                                     << QByteArray("[\"123456789012345678901234567890\"]") << true;
        QTest::newRow("digits in a string stay") << QByteArray("[\"1e999\", 1e999]") << QByteArray("[\"1e999\",\"1e999\"]") << true;
    }
    void text_is_read_with_repairs_when_only_bytes_or_numbers_are_wrong() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, read_as);
        QFETCH(bool, repaired);
        JsonParseResult r = parse_json(input);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(write_json(r.value, JsonAscii::Keep, false), read_as);
        QCOMPARE(!r.repairs.isEmpty(), repaired);
    }

    void a_file_with_a_byte_order_mark_reads_like_one_without() {
        QTemporaryDir dir;
        QString path = dir.filePath("claims.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xef\xbb\xbf[{\"id\": \"record_1\"}]");
        f.close();
        JsonParseResult r = read_json_file(path);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value.array().at(0)["id"].to_string(), QString("record_1"));
        QVERIFY(r.repairs.isEmpty());
    }

    // Records read keeping their data maps as text must read back and write back
    // exactly like records read whole, whatever the data holds; text the writer
    // would not make itself is converted at once instead of kept.
    void records_kept_as_text_read_and_write_like_records_read_whole_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("kept");
        const JsonArray plain{record("a"), record("b"), record("c")};
        QTest::newRow("plain claims") << list_text(plain) << "yyy";
        QTest::newRow("escapes and other scripts")
            << list_text({record("a", {{"q", "say \"hi\" \\ back\nline\ttab\x01 \x7f"},
                                       {"u", QString::fromUtf8("Pe\xc3\xb1" "a \xf0\x9f\x98\x80 \xe2\x80\xa8")}})})
            << "y";
        QTest::newRow("numbers, literals, nested")
            << list_text({record("a", {{"i", 42}, {"neg", -7}, {"d", 0.1}, {"whole", 125.0}, {"big", 1e100},
                                       {"t", true}, {"n", nullptr}, {"list", Json(JsonArray{1, "x", Json(JsonArray())})},
                                       {"inner", Json(JsonObject{{"k", "v"}})}, {"empty", Json(JsonObject())}})})
            << "y";
        QTest::newRow("small data map") << list_text({record("a", {}, 3), record("b")}) << "ny";
        QTest::newRow("a record that is not an object") << list_text({Json(5), record("b")}) << "ny";
        QByteArray four = list_text(plain);
        four.replace("\n  ", "\n    ");
        QTest::newRow("other indentation") << four << "nnn";
        QTest::newRow("one line") << write_json(Json(plain), JsonAscii::Keep, false) << "nnn";
        QByteArray odd = list_text({record("a", {{"d", "X"}}), record("b", {{"d", "Y"}}), record("c", {{"d", "Z"}}),
                                    record("e", {{"d", "W"}}), record("f")});
        odd.replace("\"X\"", "1.50").replace("\"Y\"", "\"\\/\"").replace("\"Z\"", "\"\\u00E9\"").replace("\"W\"", "-0");
        QTest::newRow("values the writer writes otherwise") << odd << "nnnny";
        QByteArray trailing = list_text(plain) + "\n";
        QTest::newRow("a newline after the list") << trailing << "yyy";
    }
    void records_kept_as_text_read_and_write_like_records_read_whole() {
        QFETCH(QByteArray, file);
        QFETCH(QString, kept);
        JsonParseResult whole = read_file(file, JsonRead::Whole);
        // read_file removes the file before returning: mapped texts outlive it.
        for (JsonRead how : {JsonRead::KeepLargeObjectsAsText, JsonRead::KeepLargeObjectsAsMappedText}) {
            JsonParseResult lazy = read_file(file, how);
            QCOMPARE(lazy.ok, whole.ok);
            QCOMPARE(lazy.error, whole.error);
            if (!whole.ok) return;
            QCOMPARE(unread_pattern(lazy.value), kept);
            for (JsonAscii ascii : {JsonAscii::Keep, JsonAscii::Escape})
                for (bool pretty : {true, false})
                    QCOMPARE(write_json(lazy.value, ascii, pretty), write_json(whole.value, ascii, pretty));
            // Nested deeper (as a backup holds the claims) the kept texts are indented further.
            for (JsonAscii ascii : {JsonAscii::Keep, JsonAscii::Escape})
                QCOMPARE(write_json(Json(JsonObject{{"records", lazy.value}}), ascii),
                         write_json(Json(JsonObject{{"records", whole.value}}), ascii));
            QCOMPARE(lazy.value, whole.value);
            for (size_t i = 0; i < whole.value.array().size(); ++i)
                QCOMPARE(lazy.value.array()[i]["data"].object(), whole.value.array()[i]["data"].object());
        }
    }

    // A long list is read piece by piece (16 MB each): records cut by the end of
    // a piece, of every size, read and write back as when the file is read whole.
    void a_list_longer_than_a_piece_reads_as_when_read_whole() {
        JsonArray records;
        qint64 bytes = 0;
        // The target of 34 << 20 = 35651584 leaves room above the 32 MB checked below. 600 is a
        // rough allowance for the rest of a record, and the check on the file's real size catches
        // an estimate that falls short.
        for (int i = 0; bytes < (qint64(34) << 20); ++i) {
            // Note lengths run from 1 to 40000 and, since 7919 and 40000 have no common factor, do
            // not repeat within 40000 records. This varies where in a record a piece can end.
            const QString note(1 + (i * 7919) % 40000, QChar('a' + i % 26));
            records.push_back(record(QString::number(i), {{"note", note}}));
            bytes += note.size() + 600;
        }
        const QByteArray file = list_text(records);
        // Above 32 MB the list needs at least three pieces of 16 MB, so there is a middle piece
        // with a cut at both ends.
        QVERIFY(file.size() > (32 << 20));
        JsonParseResult lazy = read_file(file, JsonRead::KeepLargeObjectsAsText);
        QVERIFY(lazy.ok);
        QCOMPARE(lazy.value.array().size(), records.size());
        QVERIFY(std::all_of(lazy.value.array().begin(), lazy.value.array().end(),
                            [](const Json& r) { return r["data"].is_unread_text(); }));
        QVERIFY(write_json(lazy.value) == file);
        for (size_t i : {size_t(0), records.size() / 2, records.size() - 1})
            QCOMPARE(lazy.value.array()[i], records[i]);
    }

    // A backup (an object of lists in the writer's layout) is read list by list,
    // piece by piece, its records' data maps kept as text; it reads and writes
    // back as when read whole. Anything laid out otherwise is read whole.
    void an_object_of_lists_reads_as_when_read_whole_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("kept");  // unread_pattern of "records"
        JsonObject backup{{"backup_date", "2027-01-02T07:00:00"},
                          {"templates", Json(JsonArray{Json(JsonObject{{"id", "p1"}, {"fields", Json(JsonArray{1, 2})}})})},
                          {"records", Json(JsonArray{record("a"), record("b", {{"q", "a \"quote\" ],\n  ]"}}), record("c", {}, 3)})},
                          {"postings", Json(JsonArray())},
                          {"counters", Json(JsonObject{{"interchange_control_number", 42}, {"other", 7}})},
                          {"none", Json(JsonObject())},
                          {"count", 3}};
        const QByteArray text = write_json(Json(backup), JsonAscii::Escape);
        QTest::newRow("backup") << text << "yyn";
        QTest::newRow("trailing white space") << text + "\n\n" << "yyn";
        QByteArray wide = text;
        wide.replace("\n  ", "\n   ");
        QTest::newRow("other indentation") << wide << "nnn";
        QTest::newRow("one line") << write_json(Json(backup), JsonAscii::Keep, false) << "nnn";
        QTest::newRow("text after the object") << text + "x" << "";
        QTest::newRow("cut short") << text.left(text.size() - 30) << "";
        JsonArray many;
        for (int i = 0; i < 1400; ++i) many.push_back(record(QString::number(i), {{"note", QString(14000, QChar('a' + i % 26))}}));
        QTest::newRow("records past a 16 MB piece")
            << write_json(Json(JsonObject{{"templates", Json(JsonArray())}, {"records", Json(many)}})) << QString(1400, 'y');
    }
    void an_object_of_lists_reads_as_when_read_whole() {
        QFETCH(QByteArray, file);
        QFETCH(QString, kept);
        JsonParseResult whole = read_file(file, JsonRead::Whole);
        JsonParseResult lazy = read_file(file, JsonRead::KeepLargeObjectsAsText);
        QCOMPARE(lazy.ok, whole.ok);
        if (!whole.ok) return;
        QCOMPARE(unread_pattern(lazy.value["records"]), kept);
        QCOMPARE(lazy.value, whole.value);
        QCOMPARE(write_json(lazy.value, JsonAscii::Escape), write_json(whole.value, JsonAscii::Escape));
        // Written as a store's list the claims' kept texts are copied back.
        QCOMPARE(write_json(lazy.value["records"]), write_json(whole.value["records"]));
    }

    // A database row (one record as compact JSON) reads as parse_json reads it,
    // its large objects kept packed in this program's layout, so written into a
    // store's list they are copied back as the writer would make them.
    void a_row_keeps_its_large_objects_packed_data() {
        QTest::addColumn<Json>("row");
        QTest::addColumn<bool>("kept");
        QTest::newRow("claim") << record("a", {{"u", QString::fromUtf8("Pe\xc3\xb1" "a")}, {"n", 1.5}, {"z", Json(JsonArray{1})}}) << true;
        QTest::newRow("small data") << record("b", {}, 3) << false;
        // Every kind of value in a packed data map, as a row's text holds it.
        QByteArray every = "{\"id\":\"w\",\"data\":{\"big\":18446744073709551615,\"neg\":-42,\"exp\":1e300,\"tiny\":2.5e-10,"
                           "\"negzero\":-0.0,\"whole\":3.0,\"empty\":\"\",\"ea\":[],\"eo\":{},\"deep\":[1,[2,{\"x\":null}],[]],"
                           "\"esc\":\"q\\\"b\\\\n\\n\\t\\u0001\\u001f\\u007f \xc3\xa9 \\ud83d\\ude00\",\"k\\\"ey\\u00e9\":true,"
                           "\"dup\":1,\"dup\":2,\"f\":false,\"n\":null,\"eight\":\"12345678\",\"sixteen\":\"1234567812345678\","
                           "\"long\":\"abcdefghij\\\"klmnopqrstu\\\\vwxyz0123456\\n789 \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\\u0001end\\u001f\","
                           "\"nested\":{";
        for (int i = 0; i < 17; ++i) every += (i ? ",\"m" : "\"m") + QByteArray::number(i) + "\":" + QByteArray::number(i);
        every += "}}}";
        QTest::newRow("every kind of value") << parse_json(every).value << true;
        QTest::newRow("patient") << Json(JsonObject{{"id", "p"}, {"fields", Json(JsonArray{"x"})}}) << false;
    }
    void a_row_keeps_its_large_objects_packed() {
        QFETCH(Json, row);
        QFETCH(bool, kept);
        const QByteArray compact = write_json(row, JsonAscii::Keep, false);
        JsonParseResult read = parse_record_packing_text(compact.constData(), size_t(compact.size()));
        QVERIFY(read.ok);
        QCOMPARE(read.value["data"].is_unread_text(), kept);
        for (JsonAscii ascii : {JsonAscii::Keep, JsonAscii::Escape})
            for (bool pretty : {true, false}) {
                QCOMPARE(write_json(Json(JsonArray{read.value}), ascii, pretty), write_json(Json(JsonArray{row}), ascii, pretty));
                QCOMPARE(write_json(read.value, ascii, pretty), write_json(row, ascii, pretty));
            }
        QCOMPARE(read.value, row);
        QVERIFY(!parse_record_packing_text("{\"id\": ", 7).ok);
    }

    // Reading one record's data converts that record only; a change to it parts
    // it from its text while the others are still written from theirs; readers
    // on several threads at once see one conversion.
    void kept_text_is_converted_on_first_read_and_parted_on_change() {
        const JsonArray records{record("a"), record("b"), record("c")};
        JsonParseResult read = read_file(list_text(records), JsonRead::KeepLargeObjectsAsText);
        QVERIFY(read.ok);
        QCOMPARE(read.value.array()[1]["data"]["box3"].to_string(), QString("v3"));
        QCOMPARE(unread_pattern(read.value), QString("yny"));

        std::vector<const JsonObject*> seen(8);
        std::vector<std::thread> readers;
        const Json& third = read.value.array()[2]["data"];
        // Each thread writes to its own slot of seen, so the vector needs no lock, and t is
        // captured by value because the loop changes it. Equal addresses after the joins show that
        // the threads got the same converted object.
        for (size_t t = 0; t < seen.size(); ++t) readers.emplace_back([&, t] { seen[t] = &third.object(); });
        for (std::thread& reader : readers) reader.join();
        for (const JsonObject* s : seen) QCOMPARE(s, seen[0]);
        QCOMPARE(third.object(), records[2]["data"].object());

        Json changed = read.value;
        Json& data = changed.array_mut()[0].object_mut()["data"];
        data.set("box1", "changed");
        // After a change the old text must be gone, not just marked as read; if it were still
        // kept, the writer could put it out in place of the new value.
        QVERIFY(!data.is_unread_text() && !data.kept_text());
        QVERIFY(read.value.array()[0]["data"].is_unread_text());  // the copy read from the file is untouched
        JsonArray expected = records;
        expected[0].object_mut()["data"].set("box1", "changed");
        QCOMPARE(write_json(changed), list_text(expected));
        QCOMPARE(write_json(read.value), list_text(records));
        // Written nested deeper (as in a backup), the text is converted for that write only.
        QCOMPARE(write_json(Json(JsonObject{{"records", read.value}})), write_json(Json(JsonObject{{"records", Json(records)}})));
        // Inside the records member each line is indented two spaces more, so the kept text did
        // not fit that write; the value read from the file must still hold it afterwards.
        QVERIFY(read.value.array()[0]["data"].is_unread_text());
    }

    // A record that does not parse fails the read as reading it whole does, and
    // stray bytes are repaired the same way.
    void a_broken_or_repaired_record_reads_as_when_read_whole_data() {
        QTest::addColumn<QByteArray>("file");
        QByteArray broken = list_text({record("a"), record("b"), record("c")});
        // replace changes every match, so box4 loses its closing quote in each of the three
        // records, and the first one already fails.
        broken.replace("\"v4\"", "\"v4");
        QTest::newRow("unterminated string in the middle") << broken;
        QByteArray stray = list_text({record("a"), record("b")});
        stray.replace("v4", "v\xe9");
        QTest::newRow("a byte that is not UTF-8") << stray;
        QTest::newRow("not a list") << QByteArray("{\n  \"a\": 1\n}");
        QTest::newRow("empty list") << QByteArray("[]");
    }
    void a_broken_or_repaired_record_reads_as_when_read_whole() {
        QFETCH(QByteArray, file);
        // The whole read sets the expected outcome, failure included: no row says whether its text
        // parses, and the test checks that the modes agree on success, error, repairs and value.
        JsonParseResult whole = read_file(file, JsonRead::Whole);
        for (JsonRead how : {JsonRead::KeepLargeObjectsAsText, JsonRead::KeepLargeObjectsAsMappedText}) {
            JsonParseResult lazy = read_file(file, how);
            QCOMPARE(lazy.ok, whole.ok);
            QCOMPARE(lazy.error, whole.error);
            QCOMPARE(lazy.repairs, whole.repairs);
            QCOMPARE(write_json(lazy.value), write_json(whole.value));
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
