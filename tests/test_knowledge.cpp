/*
 * Pins the contents, order and search behaviour of the billing reference data held by
 * CMS1500KnowledgeBase and ModifiersDatabase. The table checks flatten each table into a list of
 * codes or boxes and compare it with a literal list, so an entry that is added, dropped or moved
 * fails until the literal is changed too. The lookup and search checks are mostly data-driven: a
 * slot ending in _data supplies rows, and the slot without that ending runs once per row. The
 * slots keep no state between them, and the modifier checks build their own ModifiersDatabase
 * where they need an instance.
 */
#include "reference/knowledge_base.h"
#include "reference/modifiers_database.h"
#include "test_support.h"

#include <QtTest>

using KB = CMS1500KnowledgeBase;

namespace {

// Empty parts are skipped, so a doubled blank inside a literal does no harm. A blank is still
// needed where a list continues in the next string literal: without it the last code of one piece
// and the first of the next would fuse into one word.
QStringList split_words(const char* words) { return QString::fromLatin1(words).split(' ', Qt::SkipEmptyParts); }

// Boxes in table order whose entry has a non-empty value for `has`.
template <typename Has>
QStringList boxes_with(Has has) {
    QStringList boxes;
    for (const FieldKnowledge& entry : KB::FIELD_KNOWLEDGE())
        if (has(entry)) boxes << entry.box;
    return boxes;
}

// Keeps table order and duplicates, so comparing the result with a literal list checks membership,
// order and repetition at once.
QStringList codes_of(const QVector<CodeDescription>& table) {
    QStringList codes;
    for (const CodeDescription& entry : table) codes << entry.code;
    return codes;
}

// Flattens search results to "type:key:score" joined by blanks, for example "field:12:15
// field:13:13". The key is the box for a field result and the code for the other types. An empty
// result list gives an empty string, which is how the rows for no hits are written.
QString describe(const QVector<KnowledgeResult>& results) {
    QStringList parts;
    for (const KnowledgeResult& r : results)
        parts << QStringLiteral("%1:%2:%3").arg(r.type, r.type == "field" ? r.box : r.code).arg(r.score);
    return parts.join(' ');
}

}  // namespace

// Qt Test finds the tests through the private slots, so a new check has to be declared under that
// heading to run. A _data slot is paired with its test by name alone; rename both together, or the
// test loses its rows.
class TestKnowledge : public QObject {
    Q_OBJECT
private slots:
    void box_table_has_every_box_in_form_order() {
        // The predicate accepts every entry, so this compares the whole table. Boxes with parts,
        // such as 10 and 24, have an entry of their own that comes just before their lettered
        // parts.
        QCOMPARE(boxes_with([](const FieldKnowledge&) { return true; }),
                 split_words("1 1a 2 3 4 5 6 7 8 9 9a 9b 9c 9d 10 10a 10b 10c 10d 11 11a 11b 11c 11d 12 13 14 15 16 17 17a 17b "
                             "18 19 20 21 22 23 24 24a 24b 24c 24d 24e 24f 24g 24h 24i 24j 25 26 27 28 29 30 31 32 32a 32b "
                             "33 33a 33b"));
        // Reached only if the comparison above held, because a failed QCOMPARE returns from the
        // slot at once.
        QCOMPARE(KB::get_field_info("17a")->name, QString("Other ID Number"));
        QCOMPARE(KB::get_field_info("33")->name, QString("Billing Provider Info & Ph #"));
        QCOMPARE(KB::get_field_info("14")->name, QString("Date of Current Illness, Injury, or Pregnancy (LMP)"));
        for (const FieldKnowledge& entry : KB::FIELD_KNOWLEDGE()) {
            QVERIFY2(!entry.name.isEmpty() && !entry.description.isEmpty(), qPrintable(entry.box));
            // An empty value equals its trimmed self, so box 24, which has no instructions or
            // tips, passes. Only stray blanks or line ends around the text fail, and the message
            // names the box.
            for (const QString& value : {entry.description, entry.instructions, entry.tips})
                QVERIFY2(value == value.trimmed(), qPrintable(entry.box));
        }
    }

    void optional_box_fields_are_on_the_listed_boxes() {
        // removeAll compares whole strings, so only the heading box "24" goes and "24a" to "24j"
        // stay in the expected list.
        QStringList all_but_24 = boxes_with([](const FieldKnowledge&) { return true; });
        all_but_24.removeAll("24");
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.instructions.isEmpty(); }), all_but_24);
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.tips.isEmpty(); }), all_but_24);
        // From here on the literals name exactly the boxes that fill each optional field. Filling
        // a field on a further box, or clearing one, means changing the matching literal as well.
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.format.isEmpty(); }),
                 split_words("1a 2 3 4 5 9 10b 11 12 14 16 17b 18 20 21 24a 24b 24c 24d 24e 24f 24g 24i 24j 25 28 33a"));
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.examples.isEmpty(); }),
                 split_words("1a 2 9d 10d 11c 24a 24b 24d 24e 24f 24g 24i 24j"));
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.options.isEmpty(); }), split_words("1 6 10"));
        QCOMPARE(boxes_with([](const FieldKnowledge& e) { return !e.common_errors.isEmpty(); }),
                 split_words("1 1a 2 3 4 5 6 7 9 9a 10 10a 10b 10c 11 11d 12 17b 21 23 24a 24b 24c 24d 24e 24f 24g 24i 24j 28 33a"));
        for (const FieldKnowledge& e : KB::FIELD_KNOWLEDGE()) {
            // The lists above settle which boxes have examples and errors; this bounds how many. A
            // filled list needs 2 to 3 examples or 2 to 4 errors, so a single entry fails while an
            // empty list is skipped.
            if (!e.examples.isEmpty()) QVERIFY2(e.examples.size() >= 2 && e.examples.size() <= 3, qPrintable(e.box));
            if (!e.common_errors.isEmpty())
                QVERIFY2(e.common_errors.size() >= 2 && e.common_errors.size() <= 4, qPrintable(e.box));
        }
    }

    void options_keep_their_keys_in_order() {
        // Also checks that each option has text: an option without it contributes an empty string
        // in place of its key. The expected lists come from split_words, which yields no empty
        // words, so the comparison then fails.
        auto keys = [](const char* box) {
            QStringList list;
            for (const FieldOption& o : KB::get_field_info(box)->options) list << (o.text.isEmpty() ? QString() : o.key);
            return list;
        };
        QCOMPARE(keys("1"), split_words("medicare medicaid tricare champva group feca other"));
        QCOMPARE(keys("6"), split_words("self spouse child other"));
        QCOMPARE(keys("10"), split_words("10a_employment 10b_auto 10c_other"));
    }

    void box_21_entry_is_as_given() {
        const FieldKnowledge* box = KB::get_field_info("21");
        // Must come before the fields are read, since a box that is not found comes back as a null
        // pointer.
        QVERIFY(box);
        QCOMPARE(box->name, QString("Diagnosis or Nature of Illness or Injury"));
        QCOMPARE(box->description,
                 QString("ICD-10-CM diagnosis codes, with the ICD indicator that says which code set they come from"));
        QCOMPARE(box->instructions, QString("Enter 0 (ICD-10-CM) as the ICD Ind. in the upper right of the box, then up "
                                            "to 12 ICD-10-CM codes in A to L. List the primary diagnosis first."));
        QCOMPARE(box->format, QString("ICD Ind. 0; ICD-10-CM codes (e.g., J06.9, E11.9)"));
        QCOMPARE(box->tips, QString("Primary diagnosis goes in A. Code to highest specificity available."));
        // The size is settled first because the index reads below go up to 3 and would run past a
        // shorter list.
        QCOMPARE(box->common_errors.size(), 4);
        QVERIFY(box->common_errors[0].contains("ICD indicator"));
        QVERIFY(box->common_errors[1].contains("ICD-9"));
        QVERIFY(box->common_errors[3].contains("decimal point"));
    }

    // Box 24 is the exception that optional_box_fields_are_on_the_listed_boxes takes out of its
    // lists; here each optional field is checked to be empty on it.
    void box_24_has_only_a_description() {
        const FieldKnowledge* box = KB::get_field_info("24");
        QVERIFY(box);
        QCOMPARE(box->name, QString("Service Line Information"));
        QVERIFY(!box->description.isEmpty());
        QVERIFY(box->instructions.isEmpty() && box->tips.isEmpty() && box->format.isEmpty());
        QVERIFY(box->examples.isEmpty() && box->options.isEmpty() && box->common_errors.isEmpty());
    }

    // The rows fix how lenient the lookup is: the word "box" in either case, a "#", outer blanks
    // and letter case are ignored, alone or combined as in "box#24". What remains must name an
    // existing box, so "34" finds nothing, and neither does "box", where nothing remains.
    void field_lookup_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("box");   // empty: not found
        QTest::newRow("plain") << "9a" << "9a";
        QTest::newRow("box word") << "Box 21" << "21";
        QTest::newRow("lower box word") << "box 33b" << "33b";
        QTest::newRow("hash") << "#21" << "21";
        QTest::newRow("box and hash") << "box#24" << "24";
        QTest::newRow("blanks") << "  17b  " << "17b";
        QTest::newRow("upper letter ignores case") << "9A" << "9a";
        QTest::newRow("10a has a box of its own") << "10a" << "10a";
        QTest::newRow("service line column") << "24J" << "24j";
        QTest::newRow("unknown") << "34" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only the word") << "box" << "";
    }
    void field_lookup() {
        QFETCH(QString, query);
        QFETCH(QString, box);
        // The returned entry is compared by its stored box, so "9A" has to lead to the entry
        // spelled "9a".
        const FieldKnowledge* entry = KB::get_field_info(query);
        if (box.isEmpty()) {
            QVERIFY(!entry);
        } else {
            QVERIFY(entry);
            QCOMPARE(entry->box, box);
        }
    }

    // Unlike the box lookup, this one has no null result: a code outside the table yields the text
    // "Unknown POS code". The code is not padded either, so "1" does not find the entry "01".
    void place_of_service_table_and_lookup_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("office") << "11" << "Office";
        QTest::newRow("telehealth outside home") << "02" << "Telehealth - Outside Patient Home";
        QTest::newRow("telehealth home") << "10" << "Telehealth - Patient Home";
        QTest::newRow("er") << "23" << "Emergency Room - Hospital";
        QTest::newRow("lab") << "81" << "Independent Laboratory";
        QTest::newRow("other") << "99" << "Other Place of Service";
        QTest::newRow("outreach site") << "27" << "Outreach Site/Street";
        QTest::newRow("pace center") << "66" << "Programs of All-Inclusive Care for the Elderly (PACE) Center";
        QTest::newRow("gap in the codes") << "28" << "Unknown POS code";
        QTest::newRow("one digit") << "1" << "Unknown POS code";
        QTest::newRow("empty") << "" << "Unknown POS code";
    }
    void place_of_service_table_and_lookup() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QCOMPARE(KB::get_pos_code(code), name);
    }

    void fixed_tables_have_their_entries_in_order() {
        const QStringList pos = codes_of(KB::PLACE_OF_SERVICE());
        QCOMPARE(pos.size(), 52);
        QCOMPARE(pos.first(), QString("01"));
        QCOMPARE(pos.last(), QString("99"));
        // Sorting as text gives numeric order here because the codes are written with two digits,
        // "01" before "11".
        QStringList sorted = pos;
        sorted.sort();
        QCOMPARE(pos, sorted);

        // This table is not sorted as a whole: after XU it starts again at 90. The order matters
        // beyond this check, because search hits with equal scores appear in it, such as modifier
        // 90 before 91 for "laboratory".
        QCOMPARE(codes_of(KB::MODIFIERS()),
                 split_words("25 26 50 51 52 53 54 55 56 57 58 59 76 77 78 79 80 81 82 AS GY GZ KX LT RT TC XE XP XS XU "
                             "90 91 93 95 FQ FS GA GC GT GV GW JW JZ PT QW SL"));
        for (const CodeDescription& m : KB::MODIFIERS()) QVERIFY2(!m.description.isEmpty(), qPrintable(m.code));

        QCOMPARE(codes_of(KB::DENIAL_REASONS()),
                 split_words("CO-4 CO-11 CO-16 CO-18 CO-22 CO-29 CO-45 CO-50 CO-59 CO-96 CO-97 CO-109 CO-119 PR-1 PR-2 PR-3 OA-23 "
                             "CO-5 CO-6 CO-15 CO-24 CO-26 CO-27 CO-31 CO-49 CO-55 CO-140 CO-146 CO-151 CO-167 CO-170 CO-181 "
                             "CO-185 CO-197 CO-204 CO-236 CO-242 CO-252 CO-253 PR-204"));

        const QStringList& tips = KB::BILLING_TIPS();
        QCOMPARE(tips.size(), 12);
        QCOMPARE(tips.first(), QString("Always verify patient eligibility before the visit"));
        QCOMPARE(tips.last(), QString("For Medicare, always indicate if accepting assignment"));
    }

    // Denial codes must match character for character, including case and hyphen: "co-16" and
    // "PR1" find nothing, although box lookup forgives such differences. An unknown code gives a
    // null entry and an empty list of steps.
    void denial_lookup_is_exact() {
        QCOMPARE(KB::get_denial_reason("CO-16")->description,
                 QString("Claim/service lacks information or has submission/billing error(s)"));
        QCOMPARE(KB::get_denial_reason("PR-2")->description, QString("Coinsurance amount"));
        QCOMPARE(KB::get_denial_reason("OA-23")->description,
                 QString("The impact of prior payer(s) adjudication including payments and/or adjustments"));
        // every reason has next steps of its own
        QSet<QString> first_steps;
        // Uniqueness is checked by counting: the set drops repeats, so the 40 reasons must leave
        // 40 different first steps. If two reasons opened with the same step, the set would hold
        // 39. Later steps are not compared. The empty check has to come before first(), which
        // needs a non-empty list.
        for (const CodeDescription& reason : KB::DENIAL_REASONS()) {
            const QStringList steps = KB::denial_next_steps(reason.code);
            QVERIFY2(!steps.isEmpty(), qPrintable(reason.code));
            first_steps.insert(steps.first());
        }
        QCOMPARE(first_steps.size(), KB::DENIAL_REASONS().size());
        QVERIFY(KB::denial_next_steps("CO-17").isEmpty());
        QVERIFY(!KB::get_denial_reason("CO-17"));
        QVERIFY(!KB::get_denial_reason("co-16"));
        QVERIFY(!KB::get_denial_reason("PR1"));
    }

    // Each expected string fixes hits, scores and order together. Results run from high to low
    // score across all types, so for "office" the place of service with 5 stands before boxes 32
    // and 33 with 2. On equal scores boxes come first, then places of service, then modifiers,
    // each in table order. A change to the weighting of any searched text shows up here as
    // different numbers.
    void knowledge_search_scores_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("results");
        QTest::newRow("signature: name, instructions, tips") << "signature" << "field:12:15 field:13:13 field:31:13";
        QTest::newRow("case does not matter") << "SIGNATURE" << "field:12:15 field:13:13 field:31:13";
        QTest::newRow("icd-10-cm in box 21 and the pointer box") << "icd-10-cm" << "field:21:8 field:24e:3";
        QTest::newRow("places of service by name") << "telehealth"
                                                   << "pos:02:5 pos:10:5 field:24b:3";
        QTest::newRow("modifier by code") << "xs" << "modifier:XS:5";
        QTest::newRow("modifier by description") << "technical component" << "modifier:TC:5";
        QTest::newRow("nothing") << "w1234" << "";
        QTest::newRow("empty finds nothing") << "" << "";
        QTest::newRow("blanks find nothing") << "   " << "";
        QTest::newRow("quotes and percent are plain text") << "\"%_[" << "";
        QTest::newRow("one box, then places of service") << "hospital"
            << "field:18:20 field:24b:5 pos:19:5 pos:21:5 pos:22:5 pos:23:5 pos:52:5";
        QTest::newRow("equal scores: boxes before places of service") << "laboratory"
            << "field:20:5 field:23:5 pos:81:5 modifier:90:5 modifier:91:5";
        QTest::newRow("a place of service outranks weak boxes") << "office"
                                                                << "field:24b:5 pos:11:5 field:32:2 field:33:2";
        // Exactly ten results are expected. Four boxes tie at 18 and keep table order 2, 3, 16,
        // 26, which a sort that reorders equal scores could break.
        QTest::newRow("ten best kept, stable among equals") << "patient"
            << "field:2:18 field:3:18 field:16:18 field:26:18 field:6:17 field:5:15 field:12:13 field:10:10 "
               "field:18:10 field:10a:8";
    }
    void knowledge_search_scores() {
        QFETCH(QString, query);
        QFETCH(QString, results);
        QCOMPARE(describe(KB::search_knowledge(query)), results);
    }

    void knowledge_search_results_carry_their_entries() {
        // The indexes below follow the "hospital" row of knowledge_search_scores_data: box 18 is
        // first, 24b second and place of service 19 third, at index 2. If that order changes, both
        // places need changing.
        const QVector<KnowledgeResult> results = KB::search_knowledge("hospital");
        // Compares pointers, not contents: the result has to refer to the same entry object that
        // get_field_info returns, not to a copy.
        QCOMPARE(results[0].info, KB::get_field_info("18"));
        QCOMPARE(results[2].description, KB::get_pos_code("19"));
        const QVector<KnowledgeResult> modifiers = KB::search_knowledge("assistant surgeon");
        QCOMPARE(describe(modifiers), QString("modifier:80:5 modifier:81:5 modifier:82:5"));
        QCOMPARE(modifiers[0].description, QString("Assistant surgeon"));
        // Modifier results have no box entry behind them, so code that reads info has to allow for
        // null.
        QVERIFY(!modifiers[0].info);
    }

    // The table mixes two kinds of entry: records, which may carry an example and a note, and
    // plain ones, which have a description alone. The loop sorts the codes into lists in one pass,
    // so each list stays in table order and can be compared with a literal.
    void modifier_table_has_its_entries_in_order() {
        const QVector<ModifierEntry>& table = ModifiersDatabase::MODIFIERS_DATA();
        QStringList codes, records, with_example, with_note;
        for (const ModifierEntry& e : table) {
            codes << e.code;
            QVERIFY2(!e.description.isEmpty(), qPrintable(e.code));
            if (e.is_record()) records << e.code;
            if (!e.example.isEmpty()) with_example << e.code;
            if (!e.note.isEmpty()) with_note << e.code;
            // The reverse is not required: a record may lack an example, a note or both. Only a
            // plain entry that carries either one fails.
            if (!e.is_record()) QVERIFY2(e.example.isEmpty() && e.note.isEmpty(), qPrintable(e.code));
        }
        QCOMPARE(codes,
                 split_words("LT RT 50 E1 E2 E3 E4 FA F1 F2 F3 F4 F5 F6 F7 F8 F9 TA T1 T2 T3 T4 T5 T6 T7 T8 T9 LC LD LM "
                             "RC RI 24 25 27 57 22 26 TC 51 52 53 73 74 59 XE XP XS XU 63 62 66 76 77 78 79 80 81 82 AS 99 "
                             "54 55 56 58 AA AD QK QS QX QY QZ G8 G9 P1 P2 P3 P4 P5 P6 23 47 32 33 GA GX GY GZ KX Q5 Q6 GO "
                             "GP GN 96 97 CO CQ NU RR UE RA RB KH KI KJ 95 GT FQ AI AQ AR CA CR ET Q0 SC SG QM QN QL GM RH "
                             "HR HH NH HN SH HS CS 90 91 92 93 FS JW JZ QW GC GV GW PT SL"));
        // 97 records and 46 plain entries make 143, the number the database object must also
        // report, so no entry is lost or merged on the way from the table.
        QCOMPARE(records.size(), 97);
        QCOMPARE(codes.size() - records.size(), 46);
        QCOMPARE(with_example, split_words("LT RT 50 24 25 27 57 22 26 TC 51 52 53 73 74 59 63 62 66 76 77 78 79 80 81 99 54 55 "
                                           "56 58 23 32 GY KX 96 97 NU RR 90 91 92 93 JW JZ QW PT SL"));
        QCOMPARE(with_note, split_words("50 25 57 22 26 TC 51 73 74 59 XE XP XS XU 63 62 66 78 80 82 AS 99 AA 47 33 GA GX GZ "
                                        "GO GP GN 96 97 95 GT FQ SC CS 90 91 92 93 FS JW JZ QW PT"));
        ModifiersDatabase db;
        QCOMPARE(db.modifiers().size(), 143);
    }

    // The category is worked out from the code alone and needs no table entry, so codes that are
    // no modifiers can be tested too. Neighbouring numbers can differ: 76 and 77 are Procedure,
    // while 78 and 79 are Global Period.
    void modifier_categories_data() {
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("category");
        QTest::newRow("anatomical") << "LT RT 50 E1 E4 FA F1 F9 TA T1 T9 LC LD RC RI LM" << "Anatomical/Laterality";
        QTest::newRow("anesthesia") << "AA AD G8 G9 QK QS QX QY QZ P1 P6 23 47" << "Anesthesia";
        QTest::newRow("e/m") << "24 25 27 57 AI" << "Evaluation and Management";
        QTest::newRow("global") << "54 55 56 58 78 79" << "Global Period";
        QTest::newRow("procedure, 53 discontinued") << "22 26 51 52 53 59 62 63 66 73 74 76 77 80 81 82 AS TC XE XP XS XU" << "Procedure";
        QTest::newRow("payment") << "32 33 GA GX GY GZ KX Q5 Q6" << "Payment/Compliance";
        QTest::newRow("therapy") << "GO GP GN CO CQ 96 97" << "Therapy Services";
        QTest::newRow("dme") << "NU RR UE RA RB KH KI KJ" << "DME";
        QTest::newRow("telehealth, GT included") << "95 GT FQ" << "Telehealth";
        // E5, F0, T0 and P7 lie just outside E1 to E4, F1 to F9, T1 to T9 and P1 to P6, so they
        // catch a range that is one too wide or that tests the first letter only. General is also
        // the fallback for codes such as ZZ that are not in the table.
        QTest::newRow("general") << "E5 F0 T0 P7 CS SC QM RH AQ ET ZZ 99 IS" << "General";
    }
    void modifier_categories() {
        QFETCH(QString, codes);
        QFETCH(QString, category);
        // This split keeps empty parts, unlike split_words, so the rows must separate codes with
        // single blanks; a doubled one would have an empty code looked up.
        for (const QString& code : codes.split(' ')) QCOMPARE(ModifiersDatabase::_get_category(code), category);
    }

    // Usage is what tells the two kinds of entry apart here: records such as 25 have it, plain
    // entries such as F5 do not. "IS" has a category, General, yet is not found, because lookup
    // goes by the table and not by the category rules.
    void modifier_lookup_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("code");   // empty: not found
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("has_usage");
        QTest::newRow("25 record") << "25" << "25" << "Evaluation and Management" << true;
        QTest::newRow("lower-case letters") << "lt" << "LT" << "Anatomical/Laterality" << true;
        QTest::newRow("blanks trimmed") << " gy " << "GY" << "Payment/Compliance" << true;
        QTest::newRow("plain entry") << "F5" << "F5" << "Anatomical/Laterality" << false;
        QTest::newRow("plain general") << "QL" << "QL" << "General" << false;
        QTest::newRow("not a modifier") << "IS" << "" << "" << false;
        QTest::newRow("empty") << "" << "" << "" << false;
    }
    void modifier_lookup() {
        QFETCH(QString, query);
        QFETCH(QString, code);
        QFETCH(QString, category);
        QFETCH(bool, has_usage);
        ModifiersDatabase db;
        const std::optional<ModifierInfo> info = db.get_modifier(query);
        if (code.isEmpty()) {
            QVERIFY(!info);
            // Ends the row before the optional is read; the category and usage columns of a
            // not-found row are therefore never compared.
            return;
        }
        QVERIFY(info);
        QCOMPARE(info->code, code);
        QCOMPARE(info->category, category);
        QVERIFY(!info->description.isEmpty());
        QCOMPARE(!info->usage.isEmpty(), has_usage);
    }

    void modifier_25_record_fields() {
        ModifiersDatabase db;
        const std::optional<ModifierInfo> info = db.get_modifier("25");
        QVERIFY(info);
        QVERIFY(info->description.contains("separately identifiable"));
        QVERIFY(info->example.contains("99213-25"));
        QVERIFY(!info->note.isEmpty());
        // XE is a record with a note but no example, which shows that the two fields are filled
        // independently of each other.
        const std::optional<ModifierInfo> xe = db.get_modifier("XE");
        QVERIFY(xe && xe->example.isEmpty() && !xe->note.isEmpty());
    }

    // Hits come in table order and are not ranked by match type: for "x", LC matches by
    // description and still precedes XE, which matches by code. The limit of 6 is used up at QX,
    // so GX and KX further down the table are not reached. The query is matched as one phrase, so
    // "is there a  left side" finds nothing although "left" does.
    void modifier_search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("results");   // code:match_type in order
        QTest::newRow("bilateral finds 50 alone") << "bilateral" << 8 << "50:description";
        QTest::newRow("code, trimmed, any case") << "  Xu " << 20 << "XU:code";
        QTest::newRow("code and description hits in table order") << "x" << 6
            << "LC:description XE:code XP:code XS:code XU:code QX:code";
        QTest::newRow("description, table order") << "eyelid" << 20
                                                  << "E1:description E2:description E3:description E4:description";
        QTest::newRow("limit stops the walk") << "left" << 3 << "LT:description E1:description E2:description";
        QTest::newRow("nothing") << "is there a  left side" << 8 << "";
    }
    void modifier_search() {
        QFETCH(QString, query);
        QFETCH(int, limit);
        QFETCH(QString, results);
        ModifiersDatabase db;
        QStringList got;
        for (const ModifierMatch& m : db.search(query, limit)) {
            // Ties search to the same category rules that modifier_categories checks, so the two
            // cannot drift apart unnoticed.
            QCOMPARE(m.category, ModifiersDatabase::_get_category(m.code));
            got << m.code + ':' + m.match_type;
        }
        QCOMPARE(got.join(' '), results);
    }

    void modifier_search_default_limit_is_20() {
        ModifiersDatabase db;
        // A full 20 shows that the default limit applies and that enough entries contain "a" to
        // reach it. The first hit is 50 because LT and RT, which stand before it in the table, do
        // not match.
        QCOMPARE(db.search("a").size(), 20);
        QCOMPARE(db.search("a").first().code, QString("50"));
    }
};

QTEST_GUILESS_MAIN(TestKnowledge)
#include "test_knowledge.moc"
