// Which answer the assistant's router picks for a message, the box-number
// extraction, and the conversation history.
#include "assistant/agent.h"
#include "test_support.h"

#include "reference/icd10_database.h"
#include <QtTest>

// Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot of the same
// name without the ending runs once per row. The slots that need an agent build their own, with
// null for the first two arguments and a temporary folder for the reference data, so no history
// carries over from one slot to the next.
class TestAgentRouting : public QObject {
    Q_OBJECT
private slots:
    // A message can fit several rules, and the row names the one that must win. "diabetes type 2"
    // goes to diagnosis, but "Can you help me code diabetes?" goes to help, because that rule is
    // tried earlier. Moving a rule in the router shows up here as a changed route.
    void routes_message_to_first_matching_rule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        // a greeting is whole words, and only a message that is nothing else is one
        QTest::newRow("hi") << "hi" << "greeting";
        QTest::newRow("hello there") << "Hello there" << "greeting";
        QTest::newRow("leading blanks trimmed") << "   good morning!" << "greeting";
        // "hip", "history", "HIV" and "High" all begin with the letters of "hi", so these rows
        // fail as soon as a greeting is matched as a prefix.
        QTest::newRow("hip fracture is not a greeting") << "hip fracture code" << "diagnosis";
        QTest::newRow("supply code is not a greeting") << "supply code for crutches" << "hcpcs";
        QTest::newRow("history is not a greeting") << "history of stroke" << "diagnosis";
        QTest::newRow("hiv is not a greeting") << "HIV diagnosis code" << "diagnosis";
        QTest::newRow("high blood pressure") << "High blood pressure code" << "diagnosis";
        QTest::newRow("walker") << "supply code for a walker" << "hcpcs";
        // A greeting with more text after it does not end the search: the rest of the message
        // decides the route.
        QTest::newRow("greeting then a question") << "hey, what is box 21" << "box";
        QTest::newRow("greeting then help") << "Hi there! Can you help?" << "help";
        QTest::newRow("greeting with a mark") << "Hey!" << "greeting";
        QTest::newRow("heart attack") << "heart attack" << "diagnosis";
        // One letter and three digits without a point still count as a diagnosis code, while a
        // letter and four digits, as in E0601 below, go to hcpcs.
        QTest::newRow("dotless code") << "E119" << "icd10_code";
        QTest::newRow("mod") << "mod 25" << "modifier";
        QTest::newRow("modifer") << "modifer 59" << "modifier";
        QTest::newRow("box with hyphen") << "box-21" << "box";
        QTest::newRow("co16") << "CO16" << "denial";
        QTest::newRow("report names") << "A/R aging" << "database";
        QTest::newRow("charges by payer") << "charges by payer" << "database";
        QTest::newRow("name in the other order") << "claims for Jane Doe" << "database";
        QTest::newRow("help before diagnosis") << "Can you help me code diabetes?" << "help";
        QTest::newRow("who are you") << "Who are you?" << "help";
        // database phrases before every code rule
        QTest::newRow("denial report is a database question") << "Show me a denial report" << "database";
        QTest::newRow("charges by provider report") << "charges by provider report" << "database";
        QTest::newRow("recent claims") << "show recent claims this week" << "database";
        QTest::newRow("charges by provider alone") << "charges by provider" << "database";
        QTest::newRow("box with letter j") << "What goes in Box 24J?" << "box";
        QTest::newRow("box hash") << "box#21" << "box";
        QTest::newRow("pos as a word") << "what is pos" << "pos";
        QTest::newRow("pos with code") << "what is pos 11" << "pos";
        QTest::newRow("place of service") << "Which place of service for a nursing home?" << "pos";
        // The word telehealth takes this question away from the pos rule that answers the nursing
        // home row above.
        QTest::newRow("telehealth place of service") << "Which place of service for telehealth?" << "everyday coding";
        QTest::newRow("five digits") << "What is 99213?" << "cpt";
        // The five digits must stand alone. 992134 contains 99213, but no code rule may pick a
        // part out of a longer number.
        QTest::newRow("six digits are not cpt") << "What is 992134?" << "general";
        QTest::newRow("cpt word") << "cpt for knee replacement" << "cpt";
        QTest::newRow("hcpcs code") << "What is E0601?" << "hcpcs";
        QTest::newRow("hcpcs lower case") << "what is e0601" << "hcpcs";
        QTest::newRow("modifier") << "When do I use modifier 25?" << "modifier";
        QTest::newRow("icd code") << "What is I10?" << "icd10_code";
        QTest::newRow("icd code with point") << "E11.9" << "icd10_code";
        QTest::newRow("x12 has the shape of a diagnosis code") << "What is X12 837?" << "icd10_code";
        // W is outside the HCPCS letters but inside the diagnosis letters
        QTest::newRow("w code has the diagnosis shape") << "What is W1234?" << "icd10_code";
        QTest::newRow("code for is a diagnosis trigger") << "What code for office visit?" << "diagnosis";
        QTest::newRow("diabetes") << "diabetes type 2" << "diagnosis";
        QTest::newRow("denial") << "What does denial code CO-16 mean?" << "denial";
        QTest::newRow("denial code alone") << "CO-16" << "denial";
        QTest::newRow("npi") << "Where does the NPI go?" << "npi";
        // "Medicare" contains the letters "edi" just as "medical" does two rows below, so
        // insurance has to win over edi for this row to hold.
        QTest::newRow("medicare") << "Medicare secondary" << "insurance";
        QTest::newRow("prior auth") << "Do I need prior auth?" << "prior_auth";
        QTest::newRow("medical contains edi") << "Is this a medical necessity issue?" << "edi";
        QTest::newRow("clearinghouse") << "which clearinghouse" << "edi";
        QTest::newRow("tips") << "Give me tips for cleaner claims" << "tips";
        // One word goes to the diagnosis search when it names a condition, else to the general answer.
        QTest::newRow("one word") << "Anemia?" << "single word";
        QTest::newRow("anything else") << "what about the signature" << "general";
        // Blanks are trimmed away first, so this row and the empty message end in the same
        // fallback.
        QTest::newRow("only blanks") << "   " << "general";
        QTest::newRow("empty") << "" << "general";
    }
    // route_name is called on the class, so the table needs neither an agent nor reference data.
    void routes_message_to_first_matching_rule() {
        QFETCH(QString, message);
        QFETCH(QString, route);
        QCOMPARE(CMS1500Agent::route_name(message), route);
    }

    // The questions the fixed answers suggest, routed as they stand; the help
    // ends with an example question for each of the 21 reports and the 9 practice questions.
    void suggested_questions_route_as_their_rules_say() {
        // Locals are destroyed in reverse order, so the agent goes before the folder it was given.
        test_support::IsolatedHome home;
        QTemporaryDir reference;
        CMS1500Agent agent(nullptr, nullptr, reference.path());
        const QRegularExpression quoted(QStringLiteral("\"([^\"]+)\""));
        // Collects the route of each quoted text in the order it stands in the answer. The
        // comparisons below therefore fix the order and the number of the suggestions as well as
        // their routes.
        auto routes_of = [&](const QString& answer) {
            QStringList routes;
            for (auto it = quoted.globalMatch(answer); it.hasNext();) routes << CMS1500Agent::route_name(it.next().captured(1));
            return routes;
        };
        QCOMPARE(routes_of(agent._handle_greeting()), QStringList{"box"});
        // Eleven fixed routes come first and 21 + 9 = 30 database questions follow, 41 in all. A
        // new example question in the help needs its route added at the same place here.
        QStringList help_routes{"box", "box", "diagnosis", "diagnosis", "pos", "diagnosis", "modifier", "modifier", "denial",
                                "denial", "tips"};
        for (int i = 0; i < 21 + 9; ++i) help_routes << "database";
        QCOMPARE(routes_of(agent._handle_help()), help_routes);
        // "zzz" names nothing the router knows. The first text quoted in the answer is itself a
        // single word, and the six after it are suggested questions.
        QCOMPARE(routes_of(agent.process_message("zzz")),
                 QStringList({"single word", "box", "diagnosis", "modifier", "pos", "denial", "tips"}));
    }

    // The rows are all in lower case, as the column name says, so the table settles nothing about
    // capitals.
    void extracts_box_number_data() {
        QTest::addColumn<QString>("lowered");
        QTest::addColumn<QString>("box");
        QTest::newRow("box 21") << "what is box 21?" << "21";
        QTest::newRow("box#24") << "box#24" << "24";
        QTest::newRow("box 9a") << "box 9a" << "9a";
        QTest::newRow("field 17") << "field 17" << "17";
        QTest::newRow("item 11c") << "item 11c" << "11c";
        QTest::newRow("21 box") << "the 21 box" << "21";
        QTest::newRow("33a field") << "33a field" << "33a";
        QTest::newRow("hash") << "what goes in #21" << "21";
        QTest::newRow("letter of a service line column") << "box 24e" << "24e";
        // Only the letter is dropped, not the whole match: "24k" still gives box 24.
        QTest::newRow("letter beyond j") << "box 24k" << "24";
        // The "a" belongs to the word "and", so it is not taken as a box letter and the result is
        // "1", not "1a".
        QTest::newRow("letter starting a word") << "box 1and 2" << "1";
        QTest::newRow("hyphen") << "box-21" << "21";
        // "field 3" stands first in the text, yet 5 is expected: the word box outranks the word
        // field, whatever their positions.
        QTest::newRow("box before field") << "field 3 or box 5" << "5";
        // An empty string is the answer for a message without a box number.
        QTest::newRow("none") << "what is the npi" << "";
    }
    void extracts_box_number() {
        QFETCH(QString, lowered);
        QFETCH(QString, box);
        QCOMPARE(CMS1500Agent::_extract_box_number(lowered), box);
    }

    // The blanks around "Hello!" must survive in the history, although routing works on the
    // trimmed text.
    void keeps_history_of_raw_messages_and_answers() {
        test_support::IsolatedHome home;
        QTemporaryDir reference;
        CMS1500Agent agent(nullptr, nullptr, reference.path());
        QString answer = agent.process_message("  Hello!  ");
        agent.process_message("tips");
        const auto& history = agent.conversation_history();
        // Two messages give four entries, user and assistant in turn, so index 2 is the second
        // message.
        QCOMPARE(int(history.size()), 4);
        QCOMPARE(history[0].role, QString("user"));
        QCOMPARE(history[0].content, QString("  Hello!  "));
        QCOMPARE(history[1].role, QString("assistant"));
        QCOMPARE(history[1].content, answer);
        QCOMPARE(history[2].content, QString("tips"));
        QVERIFY(agent.last_report_path().isEmpty());
    }

    // The message is recorded before its handler runs and the answer only afterwards, so an
    // exception in between leaves one entry.
    void handler_failure_escapes_and_leaves_only_the_message_in_history() {
        test_support::IsolatedHome home;
        QTemporaryDir reference;
        // The agent reads a current copy in its folder, which then goes away.
        QVERIFY(QFile::copy(ICD10Database(reference.path()).db_path(), QDir(reference.path()).filePath("icd10.db")));
        CMS1500Agent agent(nullptr, nullptr, reference.path());
        // The file has to go first, since a folder cannot be made under a name that is still
        // taken.
        QVERIFY(QFile::remove(QDir(reference.path()).filePath("icd10.db")));
        QVERIFY(QDir(reference.path()).mkdir("icd10.db"));  // now a folder: cannot be opened
        bool thrown = false;
        try {
            agent.process_message("broken leg");
        } catch (const std::exception&) {
            // process_message does not turn a handler's exception into an answer, so its caller
            // has to catch it.
            thrown = true;
        }
        QVERIFY(thrown);
        // Code that walks the history in pairs has to allow for a message without an answer.
        QCOMPARE(int(agent.conversation_history().size()), 1);
        QCOMPARE(agent.conversation_history()[0].role, QString("user"));
    }
};

// This main creates no GUI application, which is enough because the agent is tested without
// widgets.
QTEST_GUILESS_MAIN(TestAgentRouting)
#include "test_agent_routing.moc"
