/*
 * Routes one typed message to one answer. process_message records the message, cuts it when it is
 * too long and hands it to _route_message, where message_forms strips a leading greeting and
 * find_route walks ROUTES from the top until a rule fires. The rule's answer function then calls a
 * handler with whichever form of the message it needs. Testing comes before answering because the
 * box rule leaves its number in the Message for the box handler to read. route_name walks the same
 * table but stops at the name. The history, the report path and the pending repair notes are the
 * state kept between messages.
 */
#include "assistant/agent.h"

#include "assistant/agent_text.h"
#include "assistant/answer_texts.inc"
#include "assistant/coding_answers.h"
#include "assistant/practice_answers.h"
#include "assistant/report_names.h"
#include "reference/cpt_database.h"
#include "assistant/code_answers.h"
#include "reference/code_sets.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/knowledge_base.h"
#include "reference/modifiers_database.h"
#include "platform/paths.h"

#include <QLatin1String>
#include <QRegularExpression>

namespace {

using namespace agent_text;

// The three forms of a message the routing rules look at.
struct Message {
    // When a greeting was stripped, all three text forms hold only the question after it, so rules
    // and handlers work on the same words.
    QString lowered;  // lower-cased and trimmed
    QString raw;      // as typed
    QString upper;    // the raw message upper-cased
    QString box;      // set by the box rule when it fires
    bool greeting_only = false;  // the whole message is a greeting
};

// A greeting as whole words at the start of a message, with the blanks and
// marks after it ("Hi there, ", "good morning! ").
const QRegularExpression& greeting_prefix() {
    // The word boundary after the optional second word keeps "hi" from matching in "history" and
    // "sup" in "supply code". It also lets "hiya" match: "hi" fails at the boundary and the next
    // alternative is tried.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(?:hello|hi|hiya|hey|howdy|greetings|good\s+(?:morning|afternoon|evening)|what's\s+up|sup))"
                       R"((?:\s+(?:there|all|everyone|team|friend|assistant))?\b[\s,.!:;-]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const char* const HELP_PHRASES[] = {"help", "what can you do", "what do you do", "how can you help", "capabilities",
                                    "what are you", "who are you", "introduce yourself"};
// The 42 database phrases, then the report names billers type without the
// word "report" and the name searches that do not say "patient".
const char* const DATABASE_PHRASES[] = {
    "which patient", "what patient", "find patient", "search patient", "which claim", "what claim",
    "find claim", "search claim", "show claim", "list claim", "show patient", "list patient",
    "how many patient", "how many claim", "count patient", "count claim", "patient with", "claim with",
    "patients with", "claims with", "patients have", "claims have", "who has", "who have",
    "recent claim", "recent patient", "last claim", "last patient", "past 6 months", "past 3 months",
    "last 6 months", "last 3 months", "past month", "last month", "this month", "this week",
    "statistics", "summary", "report", "generate report", "claims for patient", "patient named",
    "a/r aging", "ar aging", "days in a/r", "days in ar", "charges by", "claims for", "claim for", "this year", "top patients"};
const char* const POS_PHRASES[] = {"place of service", "pos code", "pos "};
const char* const CPT_PHRASES[] = {"cpt", "procedure code", "cpt code"};
const char* const HCPCS_PHRASES[] = {"hcpcs", "supply code", "dme code", "drug code"};
const char* const DIAGNOSIS_TRIGGERS[] = {
    "icd", "diagnosis", "diagnos", "code for", "broken", "fracture", "sprain", "pain", "infection",
    "disease", "syndrome", "disorder", "injury", "wound", "diabetes", "hypertension", "asthma", "copd",
    "pneumonia", "bronchitis", "anxiety", "depression", "what code"};
const char* const DENIAL_PHRASES[] = {"denied", "denial", "rejected", "rejection"};
const char* const NPI_PHRASES[] = {"npi"};
const char* const INSURANCE_PHRASES[] = {"medicare", "medicaid", "insurance type", "payer"};
const char* const PRIOR_AUTH_PHRASES[] = {"prior auth", "authorization", "pre-auth"};
const char* const EDI_PHRASES[] = {"837", "edi", "electronic", "clearinghouse"};
const char* const TIPS_PHRASES[] = {"tip", "advice", "best practice", "recommend"};

// Modifier asked by its everyday spellings: "mod 25", "modifer 59", "modifiers".
const QRegularExpression& modifier_word() {
    // The boundaries on both sides keep "mod" from firing inside a word such as "moderate".
    static const QRegularExpression re(QStringLiteral(R"(\b(?:modifiers?|modifers?|mods?)\b)"));
    return re;
}

bool is_greeting(Message& m) { return m.greeting_only; }
bool asks_help(Message& m) { return contains_any(m.lowered, HELP_PHRASES); }
// The database phrases, a report by one of its names, or one of the practice's
// own money questions (a box named in it makes it a form question instead).
bool asks_database(Message& m) {
    // A database phrase or a report name decides at once, even when the message also names a box.
    // Only the money questions on the next line give way to a box, and they must extract the
    // number themselves because names_box has not run yet.
    if (contains_any(m.lowered, DATABASE_PHRASES) || !report_names::report_named(m.lowered).isEmpty()) return true;
    return !practice::question_kind(m.lowered).isEmpty() && CMS1500Agent::_extract_box_number(m.lowered).isEmpty();
}
bool names_box(Message& m) {
    // Kept in the message so that the answer function does not have to extract it again; this
    // write is why the rules take a non-const Message.
    m.box = CMS1500Agent::_extract_box_number(m.lowered);
    return !m.box.isEmpty();
}
// The answer text is itself the test: it is built here to see whether it is empty and built again
// when the rule answers.
bool asks_everyday_coding(Message& m) { return !coding_answers::answer_for(m.lowered).isEmpty(); }
bool asks_pos(Message& m) {
    static const QRegularExpression pos_word(QStringLiteral(R"(\bpos\b)"));
    // The phrase "pos " needs a blank after it, which "which pos?" does not have; the whole-word
    // pattern covers that case and a message ending in "pos".
    return contains_any(m.lowered, POS_PHRASES) || m.lowered.contains(pos_word);
}
// Uses the same five-digit pattern as _handle_cpt_question, so a code that fires the rule is also
// the one explained. A message that also mentions a denial or a diagnosis still comes here, since
// those rules stand lower in the table.
bool asks_cpt(Message& m) { return five_digit_word().match(m.raw).hasMatch() || contains_any(m.lowered, CPT_PHRASES); }
bool asks_hcpcs(Message& m) { return hcpcs_word().match(m.upper).hasMatch() || contains_any(m.lowered, HCPCS_PHRASES); }
bool asks_modifier(Message& m) { return modifier_word().match(m.lowered).hasMatch(); }
// A diagnosis code of any shape ("icd u07.1", "is F32A billable") or a taxonomy code.
bool names_icd10_code(Message& m) {
    return icd10_word().match(m.upper).hasMatch() || code_answers::named_code(m.raw).has_value();
}
// Broad on purpose of its place: the code-shaped rules for CPT, HCPCS, modifiers and ICD-10 have
// already been tried when these everyday words are looked for.
bool names_diagnosis(Message& m) {
    return contains_any(m.lowered, DIAGNOSIS_TRIGGERS) || !lay_term_search_words(m.lowered).isEmpty();
}
bool asks_denial(Message& m) {
    return contains_any(m.lowered, DENIAL_PHRASES) || reason_code_word().match(m.upper).hasMatch();
}
bool asks_npi(Message& m) { return contains_any(m.lowered, NPI_PHRASES); }
bool asks_insurance(Message& m) { return contains_any(m.lowered, INSURANCE_PHRASES); }
bool asks_prior_auth(Message& m) { return contains_any(m.lowered, PRIOR_AUTH_PHRASES); }
bool asks_edi(Message& m) { return contains_any(m.lowered, EDI_PHRASES); }
bool asks_tips(Message& m) { return contains_any(m.lowered, TIPS_PHRASES); }
// One word of letters, perhaps with a question mark or full stop after it.
bool is_single_word(Message& m) {
    // Needs at least three unaccented letters, so "anemia?" fires while "flu 2" and "ab" fall
    // through to the general answer.
    static const QRegularExpression one_word(QStringLiteral(R"(^\s*[a-z]{3,}\s*[?.!]*\s*$)"));
    return one_word.match(m.lowered).hasMatch();
}
bool always(Message&) { return true; }

// One row of the routing table. `fires` may write to the message, and `answer` reads what it
// wrote. The functions are plain pointers, so the lambdas in the table cannot capture anything and
// get the agent as an argument.
struct Route {
    const char* name;
    bool (*fires)(Message&);
    QString (*answer)(CMS1500Agent&, const Message&);
};

// The routing rules in the order they are tried; the first that fires answers.
const Route ROUTES[] = {
    {"greeting", is_greeting, [](CMS1500Agent& a, const Message&) { return a._handle_greeting(); }},
    {"help", asks_help, [](CMS1500Agent& a, const Message&) { return a._handle_help(); }},
    {"database", asks_database, [](CMS1500Agent& a, const Message& m) { return a._handle_database_query(m.lowered, m.raw); }},
    {"box", names_box, [](CMS1500Agent& a, const Message& m) { return a._handle_box_question(m.box, m.lowered); }},
    {"everyday coding", asks_everyday_coding, [](CMS1500Agent&, const Message& m) { return coding_answers::answer_for(m.lowered); }},
    {"pos", asks_pos, [](CMS1500Agent& a, const Message& m) { return a._handle_pos_question(m.lowered); }},
    {"cpt", asks_cpt, [](CMS1500Agent& a, const Message& m) { return a._handle_cpt_question(m.raw); }},
    {"hcpcs", asks_hcpcs, [](CMS1500Agent& a, const Message& m) { return a._handle_hcpcs_question(m.raw); }},
    {"modifier", asks_modifier, [](CMS1500Agent& a, const Message& m) { return a._handle_modifier_question(m.lowered, m.raw); }},
    {"icd10_code", names_icd10_code, [](CMS1500Agent& a, const Message& m) { return a._handle_diagnosis_question(m.raw); }},
    {"diagnosis", names_diagnosis, [](CMS1500Agent& a, const Message& m) { return a._handle_diagnosis_question(m.raw); }},
    {"denial", asks_denial, [](CMS1500Agent& a, const Message& m) { return a._handle_denial_question(m.lowered); }},
    {"npi", asks_npi, [](CMS1500Agent& a, const Message& m) { return a._handle_npi_question(m.lowered); }},
    {"insurance", asks_insurance, [](CMS1500Agent& a, const Message& m) { return a._handle_insurance_question(m.lowered); }},
    {"prior_auth", asks_prior_auth, [](CMS1500Agent& a, const Message& m) { return a._handle_prior_auth_question(m.lowered); }},
    {"edi", asks_edi, [](CMS1500Agent& a, const Message& m) { return a._handle_edi_question(m.lowered); }},
    {"tips", asks_tips, [](CMS1500Agent& a, const Message&) { return a._handle_tips_request(); }},
    {"single word", is_single_word, [](CMS1500Agent& a, const Message& m) { return a._handle_single_word(m.raw); }},
    {"general", always, [](CMS1500Agent& a, const Message& m) { return a._handle_general_query(m.raw); }},
};

// A message that is only a greeting is one; a greeting with a question after
// it ("hey, what is box 21") is routed by the question alone.
Message message_forms(const QString& lowered, const QString& raw) {
    QRegularExpressionMatch greeting = greeting_prefix().match(raw);
    if (!greeting.hasMatch()) return Message{lowered, raw, raw.toUpper(), QString()};
    // For "hey, what is box 21" the match ends after "hey, ", leaving "what is box 21". For "good
    // morning! " nothing is left, and the next line marks the message as a greeting while keeping
    // its full text.
    const QString question = raw.mid(greeting.capturedEnd()).trimmed();
    if (question.isEmpty()) return Message{lowered, raw, raw.toUpper(), QString(), true};
    return Message{question.toLower(), question, question.toUpper(), QString()};
}

QString lowered_form(const QString& message) { return message.toLower().trimmed(); }

// Order decides between rules that would both fire, so moving a row changes answers. The last row
// must stay one that fires on everything, because it is also what the fallback returns.
const Route& find_route(Message& m) {
    for (const Route& route : ROUTES)
        if (route.fires(m)) return route;
    return ROUTES[std::size(ROUTES) - 1];
}

}  // namespace

// Both pointers may be null, and _handle_database_query checks for a missing database. The
// reference objects are owned by the agent and built here, so a handler can use them without
// testing for null.
CMS1500Agent::CMS1500Agent(Database* database, Settings* settings, const QString& reference_dir)
    : database_(database), settings_(settings) {
    QString folder = reference_dir.isEmpty() ? code_sets::reference_folder() : reference_dir;
    kb = std::make_unique<CMS1500KnowledgeBase>();
    icd10_db = std::make_unique<ICD10Database>(folder);
    cpt_db = std::make_unique<CPTDatabase>(folder);
    hcpcs_db = std::make_unique<HCPCSDatabase>(folder);
    modifiers_db = std::make_unique<ModifiersDatabase>();
    // Only the three databases opened from the folder can have a repair note. The casts give the
    // list one element type, as the three classes differ. The notes wait here until
    // process_message has an answer to put them in front of.
    for (const CodeDatabase* db : {static_cast<const CodeDatabase*>(icd10_db.get()), static_cast<const CodeDatabase*>(cpt_db.get()),
                                   static_cast<const CodeDatabase*>(hcpcs_db.get())})
        if (!db->repair_note().isEmpty()) repair_notes_ << utf8("ℹ️ ") + db->repair_note();
}

// Defined here rather than in the header because the unique_ptr members need the complete
// reference classes to delete them, and the header only forward-declares those.
CMS1500Agent::~CMS1500Agent() = default;

void CMS1500Agent::set_database(Database* database) { database_ = database; }
void CMS1500Agent::set_settings(Settings* settings) { settings_ = settings; }

QString CMS1500Agent::process_message(const QString& message) {
    conversation_history_.push_back({QStringLiteral("user"), message});
    // Cleared before routing, otherwise an answer that writes no report would still offer the PDF
    // of an earlier one.
    last_report_path_.clear();
    QString answer;
    // A message of exactly 5000 characters is read whole; one of 5001 loses its last character and
    // the answer says so. The history keeps the full text either way.
    if (message.size() > MAX_MESSAGE_CHARS) {
        const QString read = message.left(MAX_MESSAGE_CHARS);
        answer = utf8("ℹ️ Your message is %L1 characters long; only its first %L2 were read.\n\n")
                     .arg(message.size())
                     .arg(MAX_MESSAGE_CHARS) +
                 _route_message(lowered_form(read), read);
    } else {
        answer = _route_message(lowered_form(message), message);
    }
    // Emptied once shown, so the notes appear in one answer only. If a handler throws, this point
    // is not reached and they wait for the next answer.
    if (!repair_notes_.isEmpty()) {
        answer = repair_notes_.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + answer;
        repair_notes_.clear();
    }
    conversation_history_.push_back({QStringLiteral("assistant"), answer});
    return answer;
}

// The message is a local that find_route may fill in and that is passed on by reference, which is
// how the box number reaches the handler.
QString CMS1500Agent::_route_message(const QString& lowered, const QString& raw) {
    Message m = message_forms(lowered, raw);
    return find_route(m).answer(*this, m);
}

// Runs only the tests, not the handlers, so it needs no agent and leaves history and reports
// untouched. It does not cut long messages as process_message does.
QString CMS1500Agent::route_name(const QString& message) {
    Message m = message_forms(lowered_form(message), message);
    return QString::fromLatin1(find_route(m).name);
}

QString CMS1500Agent::_extract_box_number(const QString& lowered) {
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"(box\s*[#:-]?\s*(\d+(?:[a-j]\b)?))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(field\s*[#:-]?\s*(\d+(?:[a-j]\b)?))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(item\s*[#:-]?\s*(\d+(?:[a-j]\b)?))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(\b(\d+[a-j]?)\s*(?:field|box))"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(#(\d+[a-j]?)\b)"), QRegularExpression::CaseInsensitiveOption),
    };
    // Patterns are tried in order, and an earlier pattern beats an earlier position: "item 3 in
    // box 21" gives "21" because the "box" pattern comes first. In the first three a letter counts
    // only when it ends the word, so "box 9a" gives "9a" but "box 10days" gives "10". The number
    // is not checked against the form here; _handle_box_question deals with one it does not know.
    for (const QRegularExpression& pattern : patterns) {
        QRegularExpressionMatch match = pattern.match(lowered);
        if (match.hasMatch()) return match.captured(1);
    }
    return QString();
}

// ---------------------------------------------------------------- fixed answers

QString CMS1500Agent::_handle_greeting() { return lines_text(GREETING_TEXT); }

// The help ends with every report the assistant can write.
QString CMS1500Agent::_handle_help() {
    // The report list goes between the body of the help and its closing line. Splitting gives at
    // least one piece even for empty text, so takeLast has a line to take.
    QStringList lines = lines_text(HELP_TEXT).split(QLatin1Char('\n'));
    const QString closing = lines.takeLast();
    lines << report_list_text() << QString() << closing;
    return lines.join(QLatin1Char('\n'));
}

QString CMS1500Agent::_handle_npi_question(const QString&) { return lines_text(NPI_TEXT); }
QString CMS1500Agent::_handle_insurance_question(const QString&) { return lines_text(INSURANCE_TEXT); }
QString CMS1500Agent::_handle_prior_auth_question(const QString&) { return lines_text(PRIOR_AUTH_TEXT); }
QString CMS1500Agent::_handle_edi_question(const QString&) { return lines_text(EDI_TEXT); }

QString CMS1500Agent::_handle_tips_request() {
    QStringList lines;
    lines << QString::fromUtf8(TIPS_HEADING) << QString();
    const QStringList& tips = CMS1500KnowledgeBase::BILLING_TIPS();
    // The tip is filled in after its number, so a percent sign within the tip text is not read as
    // a place marker.
    for (int i = 0; i < tips.size(); ++i) lines << QStringLiteral("%1. %2").arg(i + 1).arg(tips[i]);
    lines << QString() << lines_text(TIPS_MISTAKES_TEXT);
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- general query

QString CMS1500Agent::_handle_general_query(const QString& raw) {
    QVector<KnowledgeResult> results = CMS1500KnowledgeBase::search_knowledge(raw);
    if (results.isEmpty())
        return QStringLiteral("I'm not sure about \"") + raw + QStringLiteral("\", but I can help with:\n") +
               lines_text(GENERAL_NOT_FOUND_TOPICS);

    QString text = QStringLiteral("Here's what I found related to your question:\n\n");
    // At most three results are shown, in the order the search returned them. A type other than
    // "field" or "pos" is worded as a modifier, so a new result type would need its own branch.
    for (int i = 0; i < results.size() && i < 3; ++i) {
        const KnowledgeResult& r = results[i];
        if (r.type == QLatin1String("field")) {
            text += QStringLiteral("**Box ") + r.box + QStringLiteral(": ") + (r.info ? r.info->name : QString()) +
                    QStringLiteral("**\n") + (r.info ? r.info->description : QString()) + QStringLiteral("\n\n");
        } else if (r.type == QLatin1String("pos")) {
            text += QStringLiteral("**POS ") + r.code + QStringLiteral(":** ") + r.description + QStringLiteral("\n\n");
        } else {
            text += QStringLiteral("**Modifier ") + r.code + QStringLiteral(":** ") + r.description + QStringLiteral("\n\n");
        }
    }
    return text + QStringLiteral("\nWould you like more details on any of these?");
}
