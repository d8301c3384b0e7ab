// Billers' everyday wording: coding questions in lay terms and with typos,
// modifier comparisons, telehealth, places of service by name and unassigned
// numbers, every modifier and denial code of the tables, and codes the
// tables do not know.
#include "assistant/agent.h"
#include "assistant/denial_meanings.h"
#include "reference/knowledge_base.h"
#include "reference/modifiers_database.h"
#include "test_support.h"

#include <QtTest>

// Sends billers' messages through CMS1500Agent and looks for fixed phrases in the replies. One
// agent, built in initTestCase with two null arguments and an empty temporary directory, serves
// the whole run. The table-driven tests take a message or code from their _data slot, pass it to
// process_message, and match fragments rather than whole replies, so surrounding text may change
// freely. Routing is checked separately through route_name. The last test leaves the agent out and
// asks the denial_meanings tables directly.
class TestEverydayWording : public QObject {
    Q_OBJECT

    QTemporaryDir reference_;
    // Declared after reference_, so it is destroyed first and the directory still exists for as
    // long as the agent does.
    std::unique_ptr<CMS1500Agent> agent_;

private slots:
    void initTestCase() { agent_ = std::make_unique<CMS1500Agent>(nullptr, nullptr, reference_.path()); }

    // Each row gives a message, the route it must take and fragments its answer must contain. The
    // list needs at least one entry, because the test reads lines.first().
    void questions_in_billers_words_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("flu shot") << "flu shot code" << "everyday coding"
            << QStringList{"**Z23** - Encounter for immunization", "**G0008**", "**90686**"};
        QTest::newRow("flu vaccine") << "what do i bill for a flu vaccine" << "everyday coding" << QStringList{"**Z23**"};
        QTest::newRow("covid test") << "covid test" << "everyday coding"
            << QStringList{"**Z20.822**", "**Z11.52**", "**87811**, with modifier **QW**", "**87635**"};
        QTest::newRow("tdap") << "tdap" << "everyday coding" << QStringList{"**90715**", "**Z23**"};
        QTest::newRow("ekg") << "ekg" << "everyday coding" << QStringList{"**93000**", "**93010**"};
        QTest::newRow("ecg") << "ECG code?" << "everyday coding" << QStringList{"**93005**"};
        QTest::newRow("annual wellness visit") << "annual wellness visit code" << "everyday coding"
            << QStringList{"**G0438**", "**G0439**", "**Z00.00**"};
        QTest::newRow("hypertension with ckd: the combination code") << "hypertension with ckd code" << "everyday coding"
            << QStringList{"**I12.9**", "**I12.0**", "a code from **N18** for the stage", "not as I10 plus CKD"};
        // Naming the stage and reversing the order must still lead to the combination code I12.9,
        // as in the row above.
        QTest::newRow("ckd with hypertension, other order") << "ckd stage 3 and high blood pressure" << "everyday coding"
            << QStringList{"**I12.9**"};
        QTest::newRow("59 vs xu") << "59 modifier vs xu" << "everyday coding"
            << QStringList{"**XU** - Unusual non-overlapping service", "never 59 and an X modifier on the same line"};
        QTest::newRow("gz vs ga") << "gz vs ga" << "everyday coding"
            << QStringList{"**GA** - a signed ABN", "**GZ** - the service is expected to be denied and no ABN was signed"};
        QTest::newRow("telehealth modifier") << "telehealth modifier" << "everyday coding"
            << QStringList{"**95**", "**GT**", "**93**", "**FQ**", "**02** - Telehealth", "**10** - Telehealth"};
        QTest::newRow("urgent care pos") << "which pos for urgent care" << "pos" << QStringList{"- **20** - Urgent Care Facility"};
        QTest::newRow("unassigned pos") << "pos 45" << "pos"
            << QStringList{"**45 is not an assigned place-of-service code**"};
        QTest::newRow("assigned pos") << "pos 20" << "pos" << QStringList{"Urgent Care Facility", "**Box 24B**"};
        // The message has neither "code" nor "diagnosis" in it, yet it must route to the diagnosis
        // search.
        QTest::newRow("bad back is a diagnosis search") << "bad back" << "diagnosis" << QStringList{"M54.50"};
        QTest::newRow("typo pnuemonia") << "pnuemonia" << "diagnosis" << QStringList{"J18.9"};
        // Pins both numbers: a change to how many codes are listed, or to how many match "back
        // pain", fails this row.
        QTest::newRow("code list says how many it shows") << "icd 10 code for back pain" << "diagnosis"
            << QStringList{"(showing 8 of 10):"};
    }
    void questions_in_billers_words() {
        QFETCH(QString, message);
        QFETCH(QString, route);
        QFETCH(QStringList, lines);
        // The route is compared first, so a wrongly routed message fails here, before its answer
        // is examined.
        QCOMPARE(CMS1500Agent::route_name(message), route);
        const QString answer = agent_->process_message(message);
        // The first missing fragment ends the row, and the failure message prints the whole answer
        // beside it.
        for (const QString& line : lines) QVERIFY2(answer.contains(line), qPrintable(QString("missing %1 in:\n%2").arg(line, answer)));
        // An unassigned place of service gets no box advice.
        if (lines.first().contains("not an assigned")) QVERIFY(!answer.contains("This code goes in **Box 24B**"));
    }

    void added_modifiers_answer_with_their_meaning() {
        // These codes share one test function, so the first failure hides the codes after it. The
        // message prints the answer, whose heading should name the modifier.
        for (const char* code : {"91", "93", "FS", "JW", "JZ", "QW", "GC", "GV", "GW", "PT", "SL", "90"}) {
            const QString answer = agent_->process_message(QString("modifier %1").arg(code));
            QVERIFY2(answer.startsWith(QString("**Modifier %1**").arg(code)), qPrintable(answer));
            QVERIFY2(answer.contains("**When to Use:**"), qPrintable(answer));
        }
    }

    void denial_codes_answer_with_meaning_and_next_steps_data() {
        QTest::addColumn<QString>("code");
        // Each code is its own row and is reported under its own name. CO-204 and PR-204 share a
        // reason number, which shows that the group must come from the message and not from the
        // number.
        for (const char* code : {"CO-5", "CO-6", "CO-15", "CO-24", "CO-26", "CO-27", "CO-31", "CO-49", "CO-55", "CO-140", "CO-146",
                                 "CO-151", "CO-167", "CO-170", "CO-181", "CO-185", "CO-197", "CO-204", "CO-236", "CO-242",
                                 "CO-252", "CO-253", "PR-204"})
            QTest::newRow(code) << QString(code);
    }
    void denial_codes_answer_with_meaning_and_next_steps() {
        QFETCH(QString, code);
        const QString answer = agent_->process_message("what does " + code + " mean");
        QVERIFY2(answer.startsWith("**Denial Code: " + code + "**"), qPrintable(answer));
        QVERIFY(answer.contains("**What to do next:**"));
        // The two letters before the dash are the group, so PR-204 must give "**Group:** PR".
        QVERIFY(answer.contains("**Group:** " + code.left(2)));
        // A known code must get its own answer, not the general list of denial reasons.
        QVERIFY(!answer.contains("Common Claim Denial Reasons"));
    }

    void codes_outside_the_tables_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        // Between known and unknown: the reason has a published meaning but no next steps, and the
        // answer has to say so.
        QTest::newRow("published reason, not in the table") << "denied with CO-8"
            << QStringList{"**Reason:** The procedure code is inconsistent with the provider type/specialty (taxonomy)",
                           "**Group:** CO (Contractual Obligation)", "I have no specific next steps for this reason"};
        QTest::newRow("unknown reason keeps its group") << "what does OA-999 mean"
            << QStringList{"**OA-999 is not a code I know:**", "**Group:** OA (Other Adjustment)"};
        // Lower case and a blank in place of the dash must still be read as PR-998.
        QTest::newRow("patient responsibility group") << "pr 998 denial"
            << QStringList{"**PR-998 is not a code I know:**", "**Group:** PR (Patient Responsibility)"};
        QTest::newRow("payer initiated group") << "PI-999?" << QStringList{"**Group:** PI (Payer Initiated Reduction)"};
    }
    void codes_outside_the_tables() {
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        const QString answer = agent_->process_message(message);
        for (const QString& line : lines) QVERIFY2(answer.contains(line), qPrintable(QString("missing %1 in:\n%2").arg(line, answer)));
        // Even a code that is not known must not fall back to the general list.
        QVERIFY(!answer.contains("Common Claim Denial Reasons"));
    }

    void the_reason_list_knows_stopped_codes() {
        // Reasons are looked up by bare number, without the group. Number 15 has a stop date, yet
        // CO-15 must still be answered in the denial code test above.
        const std::optional<denial_meanings::Reason> stopped = denial_meanings::reason("15");
        QVERIFY(stopped);
        QCOMPARE(stopped->stopped, QString("2018-05-01"));
        QVERIFY(!denial_meanings::reason("16")->meaning.endsWith('.'));
        QVERIFY(!denial_meanings::reason("9999"));
        // Unlike reason(), meaning_of() takes the code with its group prefix.
        QCOMPARE(denial_meanings::meaning_of("CO-197"), QString("Precertification/authorization/notification/pre-treatment absent"));
    }
};

// Generates main(), which runs the private slots. The moc file is included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestEverydayWording)
#include "test_everyday_wording.moc"
