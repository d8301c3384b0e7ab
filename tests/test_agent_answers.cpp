// The assistant's fixed, knowledge, code and payer answers, checked on their
// distinctive lines, and the ask command of tessaly-cli.
#include "assistant/agent.h"
#include "store/database.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include "reference/icd10_database.h"
#include <QtTest>

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. Most questions go to one shared agent over an empty practice, so its
// conversation history grows from row to row while the custom code list stays empty. Tests that
// need custom codes, a damaged code database or a separate process build their own store, agent or
// folder, so that the shared pair is never altered for the others.
class TestAgentAnswers : public QObject {
    Q_OBJECT

    test_support::IsolatedHome home_;
    // Passed as the reference folder to the shared agent and to several of the local agents below,
    // so those tests work from the same folder instead of each starting with a new one.
    QTemporaryDir reference_;
    QTemporaryDir store_dir_;
    std::unique_ptr<Database> store_;
    // Holds the raw pointer taken from store_. Members are destroyed in reverse order of
    // declaration, so the agent goes first, then the store, then the folders beneath them; keep
    // this order when adding members.
    std::unique_ptr<CMS1500Agent> agent_;

    // Each call also adds to the shared agent's history, so a test that looks into the history
    // must count from its end, as long_messages_are_capped does.
    QString ask(const QString& message) { return agent_->process_message(message); }
    // Empty parts are kept, so a blank line in the answer is an element of its own. Line counts
    // such as the 7 for box 24 include the blank ones.
    static QStringList lines(const QString& answer) { return answer.split('\n'); }

private slots:
    // Qt Test calls this slot once, before the first test. The agent gets the store's address, so
    // the store has to exist first; the second argument is null for every agent in these tests.
    void initTestCase() {
        store_ = std::make_unique<Database>(store_dir_.path());
        agent_ = std::make_unique<CMS1500Agent>(store_.get(), nullptr, reference_.path());
    }

    // Each string in "expected" is one complete line of the answer, including its trailing blanks:
    // the POS 11 row needs the two spaces after "Home". Two literals with no comma between them
    // form a single string, which is how the long denial reasons are split over two source lines.
    void answers_contain_their_distinctive_lines_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("greeting") << "hi"
            << QStringList{"Hello! I'm your Tessaly Assistant.", "- **Billing Tips** - Best practices to avoid denials",
                           "Just ask me about any box number (e.g., \"What goes in Box 21?\") or any billing topic!"};
        // The message names a condition, yet the help text is expected and not a list of diabetes
        // codes: a plea for help takes precedence over the code search here. The first expected
        // line ends in a space.
        QTest::newRow("help") << "Can you help me code diabetes?"
            << QStringList{"I'm here to help you complete the CMS-1500 claim form correctly! ", "**What I can help with:**",
                           "🔧 **Modifiers**", "Just type your question and I'll do my best to help!"};
        QTest::newRow("tips") << "any advice?"
            << QStringList{"**CMS-1500 Best Practices**", "1. Always verify patient eligibility before the visit",
                           "12. For Medicare, always indicate if accepting assignment", "- Submitting after timely filing deadline",
                           "Would you like details on any specific tip?"};
        QTest::newRow("box 9a") << "What is box 9a?" << QStringList{"**Box 9a: Other Insured's Policy or Group Number**"};
        QTest::newRow("box 21 format and errors") << "what goes in box 21"
            << QStringList{"**Box 21: Diagnosis or Nature of Illness or Injury**",
                           "Enter 0 (ICD-10-CM) as the ICD Ind. in the upper right of the box, then up to 12 ICD-10-CM codes in A to L. List the primary diagnosis first.",
                           "📏 **Format:** ICD Ind. 0; ICD-10-CM codes (e.g., J06.9, E11.9)", "**Common Errors:**",
                           "**Tip:** Primary diagnosis goes in A. Code to highest specificity available."};
        QTest::newRow("box 1 options") << "box 1" << QStringList{"🔘 **Options:**"};
        QTest::newRow("box 10a") << "What is box 10a?" << QStringList{"**Box 10a: Condition Related to Employment?**"};
        // The letter is matched without regard to case and shown in lower case, so "24J" gives the
        // heading "Box 24j".
        QTest::newRow("box 24j with its letter") << "What goes in Box 24J?" << QStringList{"**Box 24j: Rendering Provider ID #**"};
        QTest::newRow("box with a hyphen") << "box-21" << QStringList{"**Box 21: Diagnosis or Nature of Illness or Injury**"};
        // Box 9 has no entry for the letter e, so the answer falls back to the box itself. Box 34
        // in the next row has no entry at all and gets the explanation of the valid numbers
        // instead.
        QTest::newRow("letter the box lacks") << "what is box 9e"
            << QStringList{"**Box 9: Other Insured's Name**"};
        QTest::newRow("box not in table") << "What is box 34?"
            << QStringList{"I don't have specific information about Box 34. ",
                           "The CMS-1500 form has boxes 1-33 with some having sub-boxes (like 1a, 17a, 17b, etc.)."};
        QTest::newRow("pos 11") << "What is POS 11?"
            << QStringList{"**Place of Service Code 11**", "📍 **Description:** Office", "- **12** - Home  ",
                           "Need information on a different POS code? Just ask!"};
        QTest::newRow("pos 27") << "What is POS 27?" << QStringList{"📍 **Description:** Outreach Site/Street"};
        QTest::newRow("pos 66") << "What is POS 66?"
            << QStringList{"📍 **Description:** Programs of All-Inclusive Care for the Elderly (PACE) Center"};
        QTest::newRow("pos 28 unassigned") << "What is POS 28?"
            << QStringList{"**28 is not an assigned place-of-service code** (it is unassigned in the CMS list), so a claim with it in Box 24B is rejected."};
        QTest::newRow("pos overview") << "pos code list"
            << QStringList{"**Place of Service (POS) Codes**", "- **10** - Telehealth (in patient's home)"};
        QTest::newRow("modifier 25") << "What is modifier 25?"
            << QStringList{"**Modifier 25**", "**Category:** Evaluation and Management",
                           "**Placement:** Modifiers go in Box 24D after the CPT/HCPCS code"};
        QTest::newRow("modifier -25") << "modifier -25" << QStringList{"**Modifier 25**"};
        QTest::newRow("modifier search") << "modifier for bilateral"
            << QStringList{"**Modifiers matching \"bilateral\"**", "Ask about any specific modifier for detailed usage information!"};
        // Although the message goes on with "for left side", the general overview is expected,
        // unlike the row above, where "modifier for bilateral" runs a search.
        QTest::newRow("IS taken as code then overview") << "Is there a modifier for left side?"
            << QStringList{"**CPT/HCPCS Modifiers**", "Ask me about any specific modifier for detailed usage guidelines!"};
        // The shared store holds no custom codes, so the answer comes from the number range: 99213
        // is placed by its first three digits, 992. The same question is answered from the custom
        // list in cpt_answers_from_custom_list_with_its_fee.
        QTest::newRow("cpt range e/m") << "What is 99213?"
            << QStringList{"**CPT Code: 99213**", "- This is an **Evaluation & Management (E/M)** code based on the 992xx range",
                           "**Where to look it up:**"};
        // The leading zeros must survive: 00100 belongs to "001xx", which would be lost if the
        // code were turned into a plain number.
        QTest::newRow("cpt anesthesia") << "What is 00100?"
            << QStringList{"- This is an **Anesthesia** code based on the 001xx range"};
        QTest::newRow("cpt unknown") << "What is 99999?"
            << QStringList{"- This is an **Unknown Category** code based on the 999xx range"};
        QTest::newRow("cpt search") << "What is the CPT code for knee arthroscopy?"
            << QStringList{"**Searching for: \"knee arthroscopy\"**", "**CPT Code Ranges by Category:**", "- **80047-89398** - Pathology/Lab"};
        QTest::newRow("cpt overview") << "cpt"
            << QStringList{"**CPT Codes (Current Procedural Terminology)**", "**CPT Code Ranges I Can Identify:**",
                           "What can I help you find?"};
        QTest::newRow("hcpcs found") << "What is E0601?"
            << QStringList{"**HCPCS Code: E0601**", "This code goes in **Box 24D** of the CMS-1500."};
        // A code of the right shape that the release lacks must be refused outright, not answered
        // with a general text about HCPCS.
        QTest::newRow("hcpcs not in the release") << "What is E9999?"
            << QStringList{"**E9999** is not in the HCPCS January 2026 release ❌: it is not a valid HCPCS Level II code on a claim."};
        QTest::newRow("hcpcs search") << "hcpcs code for wheelchair"
            << QStringList{"**HCPCS Codes for \"wheelchair\"**", "These codes go in **Box 24D** (Procedures/Services)."};
        QTest::newRow("hcpcs overview") << "hcpcs" << QStringList{"**HCPCS Level II Codes**", "**HCPCS Code Categories:**"};
        QTest::newRow("icd found") << "What is I10?"
            << QStringList{"**ICD-10 Code: I10**", "**Category:** I10", "**Billable:** Yes ✓",
                           "This code goes in **Box 21** of the CMS-1500."};
        QTest::newRow("icd search") << "What is the ICD-10 code for diabetes?"
            << QStringList{"**ICD-10 Codes for \"diabetes\"**", "✓ = Billable code  ○ = Category/header code"};
        QTest::newRow("icd code with placeholder X") << "What is S82.90XA?" << QStringList{"**ICD-10 Code: S82.90XA**", "**Billable:** Yes ✓"};
        QTest::newRow("icd no hits") << "diagnosis for zzzqqq"
            << QStringList{"I couldn't find ICD-10 codes matching \"zzzqqq\".", "What condition are you trying to code?"};
        QTest::newRow("icd overview") << "diagnosis" << QStringList{"**ICD-10-CM Diagnosis Codes**", "**Box 21 Tips:**"};
        QTest::newRow("denial overview") << "Why was my claim denied?"
            << QStringList{"**Common Claim Denial Reasons**", "What denial are you dealing with?"};
        // This row and the two after it write the denial code with a space, with nothing and
        // without a hyphen: "PR 2", "pr1" and "CO16". The first two must come back in the one form
        // with a hyphen, PR-2 and PR-1.
        QTest::newRow("denial pr 2") << "denied with PR 2"
            << QStringList{"**Denial Code: PR-2**", "**Reason:** Coinsurance amount", "**What to do next:**",
                           "- Not a denial: this is the patient's share of the allowed amount"};
        QTest::newRow("denial pr1 without separator") << "denial pr1"
            << QStringList{"**Denial Code: PR-1**", "- Not a denial: the payer applied this amount to the patient's deductible"};
        QTest::newRow("co16 without hyphen") << "What does CO16 mean?"
            << QStringList{"**Reason:** Claim/service lacks information or has submission/billing error(s)",
                           "- Read the remark code (RARC) on the remittance: it names the missing or wrong item"};
        QTest::newRow("co-97 is bundling") << "CO-97"
            << QStringList{"**Reason:** The benefit for this service is included in the payment/allowance for another "
                           "service/procedure that has already been adjudicated",
                           "- Check the code pair against the NCCI bundling edits"};
        QTest::newRow("co-50 is medical necessity") << "denied co 50"
            << QStringList{"**Reason:** These are non-covered services because this is not deemed a 'medical necessity' by the payer",
                           "- A Medicare patient may be billed only with a signed ABN on file (modifier GA)"};
        QTest::newRow("co-45 is a write-off") << "denial CO-45"
            << QStringList{"- This is a contractual adjustment, not a denial: post the difference as a contractual write-off"};
        // how billers ask, and what the code set says today
        QTest::newRow("greeting before a question") << "hey, what is box 21"
            << QStringList{"**Box 21: Diagnosis or Nature of Illness or Injury**"};
        // The point belongs after the third character, so E119 is read as E11.9.
        QTest::newRow("dotless diagnosis code") << "what is E119" << QStringList{"**ICD-10 Code: E11.9**", "**Billable:** Yes ✓"};
        // One letter and four digits is the shape of an HCPCS code as well as of a diagnosis code
        // without its point. E1165 is unknown as the former, so it is read as E11.65, and the
        // answer tells the user about the switch. E0601 has the same shape but is found as HCPCS.
        QTest::newRow("dotless code of the hcpcs shape") << "E1165"
            << QStringList{"**E1165** is not an HCPCS code I know; as a diagnosis code it is **E11.65**.",
                           "**ICD-10 Code: E11.65**"};
        // A category must not end in a bare refusal: the answer also names the codes below it that
        // can be billed, such as M54.50.
        QTest::newRow("category lists its billable codes") << "what is M54.5"
            << QStringList{"**Billable:** No ❌ - **M54.5** is a category since FY2022 (October 1, 2021), not valid on a claim.",
                           "- **M54.50** - Low back pain, unspecified"};
        QTest::newRow("code not in the code set") << "what is Z91.019"
            << QStringList{"**Billable:** No ❌ - **Z91.019** is not an ICD-10-CM code; payers reject it."};
        QTest::newRow("terminated hcpcs") << "what is J1030"
            << QStringList{"**Status:** Terminated ❌ - not valid for services after 03/31/2024."};
        QTest::newRow("active hcpcs") << "what is J1100" << QStringList{"**Status:** Active ✓"};
        // The heading gives both numbers, 10 found and 8 shown, so a list that has been cut says
        // so. The empty string stands for a blank line in the answer.
        QTest::newRow("back pain lists the billable code first") << "back pain"
            << QStringList{"Found 10 matching codes (showing 8 of 10):", "", "✓ **M54.50** - Low back pain, unspecified"};
        QTest::newRow("depression") << "depression" << QStringList{"✓ **F32.9** - Major depressive disorder, single episode, unspecified"};
        QTest::newRow("gerd") << "GERD code" << QStringList{"✓ **K21.9** - Gastro-esophageal reflux disease without esophagitis"};
        QTest::newRow("hip fracture") << "hip fracture code"
            << QStringList{"✓ **S72.031A** - Displaced midcervical fracture of right femur, initial encounter for closed fracture"};
        QTest::newRow("heart attack") << "heart attack" << QStringList{"✓ **I21.4** - Non-ST elevation (NSTEMI) myocardial infarction"};
        QTest::newRow("high blood pressure") << "High blood pressure code" << QStringList{"✓ **I10** - Essential (primary) hypertension"};
        // The words "history of" change the code that is wanted: a past stroke is coded as
        // personal history, Z86.73, not as a current one.
        QTest::newRow("history of stroke") << "history of stroke"
            << QStringList{"✓ **Z86.73** - Personal history of transient ischemic attack (TIA), and cerebral infarction without residual deficits"};
        QTest::newRow("walker") << "supply code for a walker" << QStringList{"- **E0130** - Walker, rigid (pickup), adjustable or fixed height"};
        // The short form "mod" and, in the next row, the misspelling "modifer" must lead to the
        // same answer as the full word.
        QTest::newRow("mod") << "mod 25" << QStringList{"**Modifier 25**"};
        QTest::newRow("modifer") << "modifer 59" << QStringList{"**Modifier 59**"};
        QTest::newRow("modifier 53 is a procedure modifier") << "what is modifier 53" << QStringList{"**Category:** Procedure"};
        QTest::newRow("gt is telehealth") << "modifier GT" << QStringList{"**Category:** Telehealth"};
        QTest::newRow("modifier 92") << "modifier 92"
            << QStringList{"**Modifier 92**", "**Description:** Alternative laboratory platform testing"};
        QTest::newRow("modifier 96 is therapy") << "when do I use modifier 96" << QStringList{"**Category:** Therapy Services"};
        QTest::newRow("box 10b") << "what goes in box 10b" << QStringList{"**Box 10b: Condition Related to Auto Accident?**"};
        QTest::newRow("box 24e") << "box 24E" << QStringList{"**Box 24e: Diagnosis Pointer**"};
        QTest::newRow("npi") << "npi" << QStringList{"**National Provider Identifier (NPI)**", "**Where NPIs Go on CMS-1500:**"};
        QTest::newRow("insurance") << "payer types"
            << QStringList{"**Insurance Types (Box 1)**", "Check only ONE box to indicate the type of primary insurance:"};
        QTest::newRow("prior auth") << "pre-auth" << QStringList{"**Prior Authorization (Box 23)**",
                                                                  "The prior authorization number goes in **Box 23**."};
        QTest::newRow("edi") << "837" << QStringList{"**837P Electronic Claims**",
                                                      "The 837P (Professional) is the electronic format of the CMS-1500."};
        // A word that matches no topic, code or box. The fallback repeats the message in its
        // answer, which is why the length of that answer matters in long_messages_are_capped.
        QTest::newRow("general not found") << "xyzzy"
            << QStringList{"I'm not sure about \"xyzzy\", but I can help with:",
                           "Could you rephrase your question, or ask about one of these topics?"};
    }
    // A row passes when every expected line occurs somewhere in the answer as a whole line; order
    // and neighbours play no part. The first missing line ends the row and prints the full answer,
    // so a changed wording can be compared at once.
    void answers_contain_their_distinctive_lines() {
        QFETCH(QString, message);
        QFETCH(QStringList, expected);
        QStringList got = lines(ask(message));
        for (const QString& line : expected)
            QVERIFY2(got.contains(line), qPrintable(QString("missing line: %1\n--- answer:\n%2").arg(line, got.join('\n'))));
    }

    // A condition named by one word, alone or asked for its code, lists the unspecified code first;
    // a word that names no condition still gets the general answer.
    void one_condition_word_lists_its_unspecified_code_first_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("first");
        QTest::newRow("anemia") << "anemia" << "D64.9";
        QTest::newRow("pneumonia") << "pneumonia" << "J18.9";
        QTest::newRow("asthma: 'Unspecified asthma, uncomplicated'") << "asthma" << "J45.909";
        QTest::newRow("migraine: the 9 of its subcategory") << "migraine" << "G43.909";
    }
    void one_condition_word_lists_its_unspecified_code_first() {
        QFETCH(QString, word);
        QFETCH(QString, first);
        // For "anemia" the four messages are "anemia", "ANEMIA?", "icd code for anemia" and
        // "ICD-10 code for anemia". All must put the same code first.
        for (const QString& message : {word, word.toUpper() + "?", "icd code for " + word, "ICD-10 code for " + word}) {
            // Keeps the lines that start with one character, a space and bold text, such as "✓
            // **D64.9** - ...". Headings start directly with the asterisks and drop out, so the
            // first line left is the top hit. The asterisks around the code in the check below
            // keep a longer code with the same beginning from passing.
            QStringList listed = lines(ask(message)).filter(QRegularExpression("^. \\*\\*"));
            QVERIFY2(!listed.isEmpty() && listed.first().contains("**" + first + "**"),
                     qPrintable(message + ": " + listed.join(" | ")));
        }
        // The counterpart: a single word that is no condition must not be forced into a diagnosis
        // search.
        QVERIFY(ask("signature").startsWith("Here's what I found related to your question:"));
    }

    // Pins the first line, the last line and the total, so an added section shows up even if the
    // wording of the others is unchanged.
    void box_24_has_description_and_no_instructions_only() {
        QStringList got = lines(ask("box 24"));
        QCOMPARE(got.first(), QString("**Box 24: Service Line Information**"));
        QCOMPARE(got.last(), QString("No specific instructions available"));
        QCOMPARE(got.size(), 7);
    }

    // Only the lines of the form "- **" are hits, and there must be exactly one. The row in the
    // table above checks just the text around the list.
    void modifier_search_lists_only_modifier_50() {
        QStringList got = lines(ask("modifier for bilateral"));
        QStringList listed = got.filter(QRegularExpression("^- \\*\\*"));
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().startsWith("- **50** - "));
    }

    // The three newlines before the closing question leave two blank lines after the last box.
    // Both ends of the answer are compared exactly, spacing included.
    void signature_finds_boxes_12_13_31_in_that_order() {
        QString answer = ask("signature");
        QStringList headings = lines(answer).filter(QRegularExpression("^\\*\\*Box "));
        QCOMPARE(headings.size(), 3);
        QVERIFY(headings[0].startsWith("**Box 12:"));
        QVERIFY(headings[1].startsWith("**Box 13:"));
        QVERIFY(headings[2].startsWith("**Box 31:"));
        QVERIFY(answer.startsWith("Here's what I found related to your question:\n\n"));
        QVERIFY(answer.endsWith("\n\n\nWould you like more details on any of these?"));
    }

    // Uses a store of its own, since 99213 in the shared one would turn the range answer expected
    // in the table into a custom one.
    void cpt_answers_from_custom_list_with_its_fee() {
        QTemporaryDir dir;
        Database store(dir.path());
        store.add_custom_code("99213", "Office visit, established patient", "CPT", "E/M", 75.0);
        // A fee of 0.0 counts as no fee: the search below must list this code without an amount,
        // while 99213 ends in "($75.00)".
        store.add_custom_code("27447", "Total knee arthroplasty", "CPT", "", 0.0);
        CMS1500Agent agent(&store, nullptr, reference_.path());
        QStringList got = lines(agent.process_message("What is 99213?"));
        QCOMPARE(got[0], QString("**CPT Code: 99213** ✓ (From Your Custom List)"));
        QVERIFY(got.contains("**Description:** Office visit, established patient"));
        QVERIFY(got.contains("- **Category:** E/M"));
        QVERIFY(got.contains("- **Default Fee:** $75.00"));
        QCOMPARE(got.last(), QString("**Need to update this code?** Go to **Tools → Custom Code Lists**"));

        got = lines(agent.process_message("cpt code for knee"));
        QVERIFY(got.contains("**From Your Custom Code List:**"));
        QVERIFY(got.contains("- **27447** - Total knee arthroplasty"));
        got = lines(agent.process_message("cpt code for office"));
        QVERIFY(got.contains("- **99213** - Office visit, established patient ($75.00)"));
    }

    // A stored fee that is not a number makes the agent pass over the custom entry, both when
    // asked for the code and in a search. The line break in the expected beginning matters,
    // because a custom answer has more text after the code on that line. "office" occurs in the
    // description, so without the bad fee the search would have something to find.
    void cpt_custom_code_with_unusable_fee_falls_back_to_range() {
        QTemporaryDir dir;
        Database store(dir.path());
        Json code = store.add_custom_code("99214", "Office visit", "CPT");
        QVERIFY(store.update_custom_code(code["id"].to_string(), JsonObject{{"fee", "abc"}}));  // as a hand-edited file could hold
        CMS1500Agent agent(&store, nullptr, reference_.path());
        QString answer = agent.process_message("What is 99214?");
        QVERIFY(answer.startsWith("**CPT Code: 99214**\n"));
        QVERIFY(!agent.process_message("cpt code for office").contains("**From Your Custom Code List:**"));
    }

    void hcpcs_hits_cut_long_descriptions() {
        QStringList listed = lines(ask("hcpcs code for wheelchair")).filter(QRegularExpression("^- \\*\\*[A-Z]\\d{4}\\*\\* - "));
        QVERIFY(!listed.isEmpty());
        QVERIFY(listed.size() <= 8);
        for (const QString& line : listed) {
            // Takes everything after the first " - ", so a description that contains the same
            // separator is measured whole. "- **E0130** - Walker, rigid" gives "Walker, rigid".
            QString description = line.section(" - ", 1);
            QVERIFY(description.size() <= 58);
        }
    }

    // Feeds hostile_messages_never_crash further down. The rows hold characters with a meaning in
    // SQL strings, LIKE patterns, full-text queries or regular expressions, which must reach the
    // searches as plain text.
    void hostile_messages_never_crash_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("quotes") << "icd for \"broken\" 'leg'";
        QTest::newRow("percent underscore") << "diagnosis 100% _pain_";
        QTest::newRow("brackets") << "hcpcs code for (oxygen] {tank}";
        QTest::newRow("backslashes") << "cpt code for \\\\knee\\";
        QTest::newRow("fts operators") << "diagnosis NEAR(pain AND OR NOT *)";
        QTest::newRow("sql") << "icd code for x'); DROP TABLE icd10_codes; --";
        QTest::newRow("non-ascii") << "diagnóstico de diabetes 糖尿病 ü";
        // 5 characters repeated 4000 times make 20,000, well past the 5,000 that are read, so this
        // row also takes the path that cuts the message.
        QTest::newRow("long") << QString("pain ").repeated(4000);
        QTest::newRow("blanks") << "        ";
        QTest::newRow("modifier only symbols") << "modifier ?? -- ::";
    }
    // A pasted wall of text is read up to the cap, and the answer says so.
    void long_messages_are_capped() {
        const QString wall(1000000, QChar('x'));
        const QString answer = ask(wall);
        QVERIFY(answer.startsWith("ℹ️ Your message is 1,000,000 characters long; only its first 5,000 were read.\n\n"));
        // The fallback answer quotes the message, so without the cap it would be about a million
        // characters long. The bound leaves room for the 5,000 that were read and the fixed text
        // around them.
        QVERIFY(answer.size() < 20000);
        // The last two entries are the user's message and the answer to it. The history keeps the
        // message in full; only the part that is interpreted is cut.
        QCOMPARE(agent_->conversation_history()[agent_->conversation_history().size() - 2].content.size(), wall.size());
        // A message of exactly the maximum length is still read whole, so no notice may appear.
        QVERIFY(!ask(QString("x").repeated(CMS1500Agent::MAX_MESSAGE_CHARS)).startsWith("ℹ️"));
    }

    // A code database that fails its integrity check is set aside and built
    // again, and the first answer says so in one line.
    void damaged_code_database_is_rebuilt() {
        QTemporaryDir folder;
        // A current copy in the folder (as one built there when no prebuilt file was at hand).
        const QString file = QDir(folder.path()).filePath("icd10.db");
        // QFile::copy does not overwrite, so this also fails if db_path() already points into this
        // folder. The temporary database object is gone by the end of the statement, before the
        // copy is damaged and opened again.
        QVERIFY(QFile::copy(ICD10Database(folder.path()).db_path(), file));
        QFile db(file);
        QVERIFY(db.open(QIODevice::ReadWrite));
        // Overwrites 8192 bytes in the middle and leaves the beginning of the file as it was, so
        // the damage lies inside the contents and not in the first bytes.
        db.seek(db.size() / 2);
        db.write(QByteArray(8192, '\xA5'));
        db.close();
        // The store is null here; diagnosis questions are answered from the reference folder
        // alone.
        CMS1500Agent agent(nullptr, nullptr, folder.path());
        const QStringList got = lines(agent.process_message("what is I10"));
        QVERIFY2(got[0].startsWith("ℹ️ The ICD-10 code database was damaged; it was set aside as icd10.db.damaged-"), qPrintable(got[0]));
        QVERIFY(got.contains("**ICD-10 Code: I10**"));
        // The notice belongs to the first answer only. With the single set-aside file checked
        // below, this shows that the rebuilt database was accepted and not replaced a second time.
        QVERIFY(!agent.process_message("what is I10").startsWith("ℹ️"));
        QCOMPARE(QDir(folder.path()).entryList({"icd10.db.damaged-*"}).size(), 1);
    }

    // Every shape a biller types a code in, answered about that code from the release.
    void code_questions_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("absent");  // a text the answer must not hold
        QTest::newRow("icd U07.1") << "icd U07.1" << QStringList{"**ICD-10 Code: U07.1**", "**Description:** COVID-19", "**Billable:** Yes ✓"} << "Z91.019";
        QTest::newRow("lower case") << "u07.1" << QStringList{"**ICD-10 Code: U07.1**"} << "";
        QTest::newRow("letter after the point, no point") << "code F32A" << QStringList{"**ICD-10 Code: F32.A**", "**Description:** Depression, unspecified"} << "";
        QTest::newRow("is billable") << "is m79.a11 billable" << QStringList{"**ICD-10 Code: M79.A11**", "**Billable:** Yes ✓"} << "";
        QTest::newRow("everyday codes") << "what is O80" << QStringList{"**ICD-10 Code: O80**", "**Billable:** Yes ✓"} << "";
        // A code that cannot be billed must not come with the advice that it goes in Box 21, which
        // the I10 row expects for a valid one. The deleted S30.1XXA and, with Box 24D, the
        // terminated J0135 follow the same rule.
        QTest::newRow("three characters and a header") << "icd E11" << QStringList{"**Billable:** No ❌ - **E11** is a category (header), not valid on a claim.", "**Bill one of its codes instead:**"} << "Box 21";
        QTest::newRow("added in FY2026") << "what is E11.A" << QStringList{"**Valid since:** FY2026 (October 1, 2025)"} << "";
        QTest::newRow("deleted in FY2026") << "icd S30.1XXA" << QStringList{"**Billable:** No ❌ - deleted in FY2026 (October 1, 2025): valid only for services through September 30, 2025."} << "Box 21";
        // An unknown code must be refused without a description, since one would make it look
        // real.
        QTest::newRow("in no release") << "icd Z91.019" << QStringList{"**Billable:** No ❌ - **Z91.019** is not an ICD-10-CM code; payers reject it."} << "Food allergy";
        QTest::newRow("hcpcs alone") << "G2211" << QStringList{"**HCPCS Code: G2211**", "**Short description:** Complex e/m visit add on", "**Status:** Active ✓", "**Dates:** added 01/01/2021, last action 01/01/2021 (code N)"} << "";
        QTest::newRow("hcpcs lower case") << "what is q2035" << QStringList{"**HCPCS Code: Q2035**", "**Status:** Active ✓"} << "";
        QTest::newRow("terminated during 2025") << "is J0135 still valid" << QStringList{"**Status:** Terminated ❌ - not valid for services after 12/31/2024.", "**Release:** HCPCS January 2026"} << "Box 24D";
        QTest::newRow("taxonomy") << "what is 207Q00000X" << QStringList{"**Taxonomy Code: 207Q00000X** (NUCC 25.1)", "**Classification:** Family Medicine"} << "";
        // Differs from the row above in a single digit, so it has the shape of a taxonomy code and
        // only the lookup in the list can reject it.
        QTest::newRow("unknown taxonomy") << "what is 207Q00001X" << QStringList{"**207Q00001X** is not a provider taxonomy code of the NUCC 25.1 list. Check it against the provider's NPI record."} << "";
    }
    void code_questions() {
        QFETCH(QString, message);
        // QFETCH declares a local variable with the column's name, which hides the helper lines()
        // in this function. That is why the answer is split by hand below.
        QFETCH(QStringList, lines);
        QFETCH(QString, absent);
        const QString answer = ask(message);
        const QStringList got = answer.split('\n');
        for (const QString& line : lines) QVERIFY2(got.contains(line), qPrintable("missing: " + line + "\n--- answer:\n" + answer));
        // The guard is needed because every string contains the empty one; without it, rows with
        // nothing to exclude would fail.
        if (!absent.isEmpty()) QVERIFY2(!answer.contains(absent), qPrintable(answer));
    }

    void hostile_messages_never_crash() {
        QFETCH(QString, message);
        QString answer = ask(message);
        // Even the row of blanks must get some answer; what it says is left open.
        QVERIFY(!answer.isEmpty());
        QVERIFY(!ask("broken leg").isEmpty());  // the database is intact afterwards
    }

    void cli_ask_prints_the_answer_and_report_errors() {
        QString cli = QDir(QCoreApplication::applicationDirPath()).filePath("tessaly-cli");
        if (!QFileInfo::exists(cli)) QSKIP("tessaly-cli not built beside the tests");
        QTemporaryDir root;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process gets the temporary folder as its home, so whatever it looks up there
        // stays away from the home of the user running the tests.
        env.insert("HOME", root.path());
        process.setProcessEnvironment(env);
        QString data = QDir(root.path()).filePath("practice");
        // The question arrives as four separate arguments, as a shell would pass it unquoted, and
        // the command has to join them with spaces to match the message used below.
        process.start(cli, {"ask", "--data", data, "--settings", QDir(root.path()).filePath("settings"), "What", "is", "POS", "11?"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        // An agent inside the test gives the expected text, so the comparison covers the whole
        // output, with the one line break the command adds, and needs no copy of the wording here.
        CMS1500Agent local(nullptr, nullptr, reference_.path());
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), local.process_message("What is POS 11?") + "\n");
        // The code databases are the data folder's, in its reference area; nothing is built beside it.
        QVERIFY(!QFileInfo::exists(QDir(root.path()).filePath("data")));

        // An ordinary file stands where a parent folder would have to be, so the practice folder
        // cannot be created under it. The command must then exit with 1 and write to standard
        // error only, which keeps an error from being taken for an answer.
        QVERIFY(test_support::write_file(QDir(root.path()).filePath("blocker"), "not a folder"));
        process.start(cli, {"ask", "--data", QDir(root.path()).filePath("blocker/practice"), "hi"});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("Error: "));
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }
};

// Creates a QCoreApplication and no GUI, so the tests run without a display; applicationDirPath()
// above depends on that object. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAgentAnswers)
#include "test_agent_answers.moc"
