// The chat's pure rules: an answer's text as HTML (shown as typed, bold, the
// "Report:" size, line breaks, and the code links in their order), and where a
// clicked code goes in the form, including the split Box 21 cells.
#include "ui_logic/chat_markup.h"
#include "assistant/agent_text.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

using namespace chat_markup;

namespace {

// The row marker ("1a", "1b") occurs twice in a cell id, after "_21_" and at the end. These ids
// stand for the form's fields in the insertion tests, so changing one marker alone changes which
// cells pair up.
const QString CELL_1A = QStringLiteral(
    "page1_0_21_1a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1a");
const QString CELL_1B = QStringLiteral(
    "page1_0_21_1b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_1b");
const QString CELL_3B = QStringLiteral(
    "page1_0_21_3b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_3b");
const QString CELL_3A = QStringLiteral(
    "page1_0_21_3a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_3a");
// The shipped form's row-4 left cell ends in "line_4b", like its right cell.
const QString CELL_4A = QStringLiteral(
    "page1_0_21_4a_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b");
// Swapping both markers here gives an id ending in "line_4a", which is not CELL_4A. The left cell
// of this row can therefore only be found by looking through the form's ids.
const QString CELL_4B = QStringLiteral(
    "page1_0_21_4b_diagnosis_or_nature_of_illness_or_injury_relate_items_1_2_3_or_4_to_item_24e_by_line_4b");
const QString CPT_24D = QStringLiteral("page1_0_24d_1_procedures_services_or_supplies_cpt_hcpcs");

// The message as the chat shows it: its plain text and its links as "text=target".
struct Shown {
    // toPlainText() returns paragraph and line breaks as "\n" and non-breaking spaces as plain
    // ones, so this can be compared directly with the typed message.
    QString text;
    QStringList links;
    // One entry for each fragment of bold weight or heavier. A bold run that also holds a link
    // would give several entries, because the format changes inside it.
    QStringList bold;
    QStringList large;   // runs shown at 16 px
};

// Loads the HTML into a QTextDocument and reads back what Qt made of it, so the tests check what a
// reader sees and not how the tags are spelled. Escaped characters come back as themselves, and a
// tag that slipped through unescaped would vanish from the text.
Shown show(const QString& message) {
    QTextDocument document;
    document.setHtml(message_html(message));
    Shown shown;
    shown.text = document.toPlainText();
    // Blocks are walked in document order and fragments in order within each block, so the lists
    // can be compared by position. A fragment is a run of text with a single character format.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor()) shown.links << fragment.text() + QLatin1Char('=') + format.anchorHref();
            if (format.fontWeight() >= QFont::Bold) shown.bold << fragment.text();
            if (format.hasProperty(QTextFormat::FontPixelSize) && format.intProperty(QTextFormat::FontPixelSize) == 16)
                shown.large << fragment.text();
        }
    }
    return shown;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in "_data" is not a test
// itself: it fills the table for the slot of the same name, which then runs once for each row, so
// the two must be renamed together.
class TestChatMarkup : public QObject {
    Q_OBJECT

private slots:
    // Codes become links of their kind; text around them stays as it was.
    void codes_become_links_in_order_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("icd-10 with point") << "Use E11.9 for diabetes" << QStringList{"E11.9=icd10:E11.9"};
        QTest::newRow("icd-10 without point") << "I10 is hypertension" << QStringList{"I10=icd10:I10"};
        // The hyphen belongs to neither link: it stays as plain text between "99213" and "25".
        QTest::newRow("cpt with modifier, two links")
            << "Bill 99213-25 today" << QStringList{"99213=cpt:99213", "25=modifier:25"};
        QTest::newRow("seven characters with placeholders link only the category")
            << "S02.0XXA fracture" << QStringList{"S02=icd10:S02"};
        // Five digits standing alone are linked by their shape, whatever the words around them
        // say. This row and the next pin that down.
        QTest::newRow("a ZIP code is a CPT link") << "Springfield, IL 62704" << QStringList{"62704=cpt:62704"};
        QTest::newRow("a payer id is a CPT link") << "Medicare - Payer ID: 00001" << QStringList{"00001=cpt:00001"};
        QTest::newRow("hcpcs") << "J1234 injection" << QStringList{"J1234=hcpcs:J1234"};
        // The first three characters, "E06", would also fit a diagnosis category. The letter with
        // four digits must win as one HCPCS link, with no icd10 link to "E06".
        QTest::newRow("hcpcs that starts like a diagnosis") << "E0601 CPAP" << QStringList{"E0601=hcpcs:E0601"};
        QTest::newRow("all three kinds") << "**E11.9** with 99214 and A4253"
                                         << QStringList{"E11.9=icd10:E11.9", "99214=cpt:99214", "A4253=hcpcs:A4253"};
        // No link may be cut out of a longer number: "123456" must not yield "12345".
        QTest::newRow("six digits are no code") << "claim 123456 and 1234" << QStringList{};
        QTest::newRow("lower-case letters are no code") << "e11.9 and j1234" << QStringList{};
        // The code before the hyphen keeps its link when the digits after it do not qualify, and
        // "256" must not give a modifier "25".
        QTest::newRow("modifier needs exactly two digits") << "99213-256" << QStringList{"99213=cpt:99213"};
    }
    void codes_become_links_in_order() {
        QFETCH(QString, message);
        QFETCH(QStringList, links);
        const Shown shown = show(message);
        QCOMPARE(shown.links, links);
        // remove() changes the fetched message in place, so this has to come after show() has used
        // it.
        QCOMPARE(shown.text, message.remove(QStringLiteral("**")));
    }

    // Checked on the raw HTML because Shown records neither colour nor underline.
    void links_are_pink_and_not_underlined() {
        const QString html = message_html(QStringLiteral("E11.9"));
        QVERIFY(html.contains(QStringLiteral("color:#E875A1")));
        QVERIFY(html.contains(QStringLiteral("text-decoration:none")));
    }

    void answer_markup_is_rendered() {
        const Shown shown = show(QStringLiteral("**CMS-1500 AI Assistant**\n\nI can help:\n"
                                                "• **Modifier guidance** - When\n- plain bullet\n**Report: Claims List**"));
        QCOMPARE(shown.text, QStringLiteral("CMS-1500 AI Assistant\n\nI can help:\n• Modifier guidance - When\n"
                                            "- plain bullet\nReport: Claims List"));
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(shown.bold, (QStringList{"CMS-1500 AI Assistant", "Modifier guidance", "Report: Claims List"}));
        QCOMPARE(shown.large, QStringList{"Report: Claims List"});
        // A bold run needs text between its asterisks; lone asterisks stay.
        QCOMPARE(show(QStringLiteral("a **** b * c")).text, QStringLiteral("a **** b * c"));
        // Runs of blanks stay as typed.
        QCOMPARE(show(QStringLiteral("Total:    $1,200.00")).text, QStringLiteral("Total:    $1,200.00"));
    }

    // Stored names and codes are shown as typed: no markup or link can come from them.
    void text_is_shown_as_typed_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("angle brackets and ampersand") << "Patient: O'Neil <Jr> & Sons" << QStringList{};
        QTest::newRow("html tags") << "<b>bold?</b> <i>no</i> <br> line" << QStringList{};
        // Were the typed tag live, the link would read "click=cpt:00000". The expected one comes
        // from the five digits inside the tag's visible text.
        QTest::newRow("a link written into a name")
            << "<a href=\"cpt:00000\">click</a>" << QStringList{"00000=cpt:00000"};
        QTest::newRow("an entity") << "&lt;E11.9&gt; &amp; &#65;" << QStringList{"E11.9=icd10:E11.9"};
        QTest::newRow("bold around markup") << "**<script>x</script>**" << QStringList{};
    }
    void text_is_shown_as_typed() {
        QFETCH(QString, message);
        QFETCH(QStringList, links);
        const Shown shown = show(message);
        // Works on a copy, since the unchanged message is rendered again below.
        QCOMPARE(shown.text, QString(message).remove(QStringLiteral("**")));
        QCOMPARE(shown.links, links);
        QVERIFY(!message_html(message).contains(QStringLiteral("<b>bold")));
    }

    // A value set in an answer through the escape cannot turn bold on or off
    // nor reverse the text after it.
    void stored_values_keep_the_answer_markup_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("plain");
        QTest::newRow("one star") << "Star*Clinic" << "Star*Clinic";
        // Unescaped, this pair could match the asterisks that open "after" and shift the bold.
        QTest::newRow("two stars") << "A**B" << "A**B";
        QTest::newRow("backslash before a star") << "C:\\*" << "C:\\*";
        // The break becomes a space, so the value cannot start a line of its own in the answer.
        QTest::newRow("line break") << "Doe\n- John" << "Doe - John";
        QTest::newRow("direction override") << QString::fromUtf8("evil\u202Eexe.live") << "evilexe.live";
    }
    void stored_values_keep_the_answer_markup() {
        QFETCH(QString, value);
        QFETCH(QString, plain);
        // Only the value goes through the escape. The asterisks around "Provider:" and "after"
        // must stay live, as the bold list below checks.
        const Shown shown = show(QStringLiteral("**Provider:** ") + agent_text::shown(value) + QStringLiteral(" and **after**"));
        QCOMPARE(shown.text, QStringLiteral("Provider: ") + plain + QStringLiteral(" and after"));
        QCOMPARE(shown.bold, QStringList({QStringLiteral("Provider:"), QStringLiteral("after")}));
    }

    // A run without blanks gets break opportunities, so wrapping it never has
    // to search for one; the text itself is unchanged.
    void long_runs_can_wrap() {
        const QString run(100000, QChar('x'));
        const QString html = message_html(run);
        // U+200B is the zero-width space. For 100000 characters this asks for at least 100000 / 40
        // - 1 = 2499 of them, about one in every 40 characters.
        QVERIFY(html.count(QChar(0x200B)) >= run.size() / 40 - 1);
        QCOMPARE(show(run).text.remove(QChar(0x200B)), run);
    }

    // Confirmations name the box the field belongs to.
    void field_box_names_data() {
        QTest::addColumn<QString>("field_id");
        QTest::addColumn<QString>("name");
        QTest::newRow("service line column") << CPT_24D << "Box 24D, line 1 (Procedures, Services, or Supplies)";
        QTest::newRow("diagnosis cell") << CELL_1A << "Box 21 (Diagnosis or Nature of Illness or Injury)";
        QTest::newRow("id written as the box") << "Box 21 B" << "Box 21, B (Diagnosis or Nature of Illness or Injury)";
        QTest::newRow("sub-box") << "page1_0_1a_insureds_id" << "Box 1A (Insured's ID Number)";
        // An id that names no box comes back unchanged.
        QTest::newRow("no box") << "page1_0_header_carrier_name" << "page1_0_header_carrier_name";
    }
    void field_box_names() {
        QFETCH(QString, field_id);
        QFETCH(QString, name);
        QCOMPARE(field_box_name(field_id), name);
    }

    void link_targets_split_at_the_first_colon() {
        const CodeLink link = split_link_target(QStringLiteral("modifier:25"));
        QCOMPARE(link.code_type, QStringLiteral("modifier"));
        QCOMPARE(link.code, QStringLiteral("25"));
        QCOMPARE(split_link_target(QStringLiteral("icd10:E11.9:x")).code, QStringLiteral("E11.9:x"));
    }

    void code_insertion_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("split");
        QTest::addColumn<QString>("left_id");
        QTest::addColumn<QString>("right_id");
        QTest::addColumn<QString>("left_part");
        QTest::addColumn<QString>("right_part");
        QTest::newRow("left cell") << CELL_1A << "E11.9" << true << CELL_1A << CELL_1B << "E11" << "9";
        // Focus in either cell of a row gives the same plan: the category goes left and the rest
        // goes right.
        QTest::newRow("right cell") << CELL_1B << "E11.9" << true << CELL_1A << CELL_1B << "E11" << "9";
        // The point itself goes into neither cell: "S02.0XXA" becomes "S02" and "0XXA".
        QTest::newRow("row 3 right, long code") << CELL_3B << "S02.0XXA" << true << CELL_3A << CELL_3B << "S02" << "0XXA";
        QTest::newRow("row 4 left") << CELL_4A << "M54.5" << true << CELL_4A << CELL_4B << "M54" << "5";
        QTest::newRow("row 4 right finds the form's left cell")
            << CELL_4B << "M54.5" << true << CELL_4A << CELL_4B << "M54" << "5";
        QTest::newRow("split at the first point") << CELL_1A << "A1.2.3" << true << CELL_1A << CELL_1B << "A1" << "2.3";
        QTest::newRow("no point goes whole") << CELL_1A << "I10" << false << "" << "" << "" << "";
        QTest::newRow("box 24 field goes whole") << CPT_24D << "E11.9" << false << "" << "" << "" << "";
        QTest::newRow("box 21 field without a cell marker") << "_21_dx_a" << "E11.9" << false << "" << "" << "" << "";
    }
    void code_insertion() {
        QFETCH(QString, focused);
        QFETCH(QString, code);
        QFETCH(bool, split);
        const QStringList form_ids{CELL_1A, CELL_1B, CELL_3A, CELL_3B, CELL_4A, CELL_4B, CPT_24D};
        const CodeInsertion plan = plan_code_insertion(focused, code, form_ids);
        QCOMPARE(plan.split, split);
        QCOMPARE(plan.code, code);
        // Without a split the whole code goes to the focused field. The four cell columns are
        // empty in those rows and are not compared.
        if (!split) {
            QCOMPARE(plan.field_id, focused);
            return;
        }
        QTEST(plan.left_id, "left_id");
        QTEST(plan.right_id, "right_id");
        QTEST(plan.left_part, "left_part");
        QTEST(plan.right_part, "right_part");
    }

    // Without the form's ids the other cell is named by swapping the row marker.
    void other_cell_by_marker_swap() {
        // Both occurrences of "2b" must turn into "2a", the one after "_21_" and the one at the
        // end.
        const CodeInsertion plan = plan_code_insertion(QStringLiteral("x_21_2b_line_2b"), QStringLiteral("E11.9"));
        QCOMPARE(plan.left_id, QStringLiteral("x_21_2a_line_2a"));
        QCOMPARE(plan.right_id, QStringLiteral("x_21_2b_line_2b"));
    }

    void diagnosis_cells_are_recognised() {
        QCOMPARE(diagnosis_cell(CELL_4A).row, 4);
        QVERIFY(diagnosis_cell(CELL_4A).left);
        QVERIFY(!diagnosis_cell(CELL_4B).left);
        QCOMPARE(diagnosis_cell(CELL_1A.toUpper()).row, 1);
        // Row 0 means the field is not a diagnosis cell. This id does hold "1a", but as the box
        // number and not as a row of Box 21.
        QCOMPARE(diagnosis_cell(QStringLiteral("page1_0_1a_insureds_id_number")).row, 0);
    }

    // The two flags say whether the left and the right cell were filled, in that order. A half
    // that went in is still reported, along with the side that was missing.
    void split_insertion_messages() {
        const CodeInsertion plan = plan_code_insertion(CELL_1A, QStringLiteral("E11.9"));
        QCOMPARE(split_insertion_message(plan, true, true), QStringLiteral("✓ Inserted **E11.9** → **E11** | **9**"));
        QCOMPARE(split_insertion_message(plan, true, false), QStringLiteral("✓ Inserted **E11** (right field not found)"));
        QCOMPARE(split_insertion_message(plan, false, true), QStringLiteral("✓ Inserted **9** (left field not found)"));
        QCOMPARE(split_insertion_message(plan, false, false), QStringLiteral("⚠️ Could not find fields to insert the code."));
    }
};

// The class is declared in a source file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestChatMarkup)
#include "test_chat_markup.moc"
