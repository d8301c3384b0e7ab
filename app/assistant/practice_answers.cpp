/*
 * Answers questions about the practice's own claims and money, from a patient's balance to days in
 * A/R. question_kind tests the lowered message against an ordered list of rules and gives the name
 * of the first that fires; answer takes that name, reads a fresh ledger and hands both to the
 * matching answer function. That function works out its figures from the ledger, writes the chat
 * lines and, for most kinds, adds a grouped report of the same rows. Nothing is kept between
 * questions. The kind names are plain strings that the rules and answer_from must spell alike.
 */
#include "assistant/practice_answers.h"

#include "assistant/agent_text.h"
#include "assistant/denial_meanings.h"
#include "assistant/practice_figures.h"
#include "billing/claim_index.h"
#include "store/database.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <exception>
#include <map>

namespace practice {

namespace {

using agent_text::shown;
using agent_text::utf8;

QString join(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }
QString day_text(const QDate& day) { return day.toString(QStringLiteral("MM/dd/yyyy")); }
// A claim without a creation time is shown as "undated" and not dropped, so lists and totals still
// agree.
QString created_text(const Claim& c) { return c.created ? day_text(c.created->date()) : QStringLiteral("undated"); }
// Only exactly 1 takes the singular, so 0 gives "0 claims". %L1 groups digits by the default
// locale: 1200 reads "1,200 claims" in US English.
QString plural(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%L1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

// Patterns are case-sensitive and written in lower case, so the text must be lowered first. The
// expression is built anew on each call.
bool has(const QString& text, const char* pattern) {
    return text.contains(QRegularExpression(QString::fromLatin1(pattern)));
}

// A period word anywhere in the message.
bool names_period(const QString& m) {
    // The unit after the word is optional, so a bare "last" or "this" already counts as naming a
    // period.
    return has(m, R"(\b(?:today|yesterday|this|last|past|previous)\s*(?:week|month|year|\d+)?\b|\bytd\b|\bmtd\b|\byear to date\b)");
}

// Tells a payer from the people asking: in "how much did we pay" the captured words are "we",
// which name no payer.
const char* const PERSON_WORDS = R"(\b(?:we|us|our|i|you|they|the practice)\b)";

// The payer a question names: "how much did medicare pay", "payments from aetna".
QString asked_payer(const QString& m) {
    // The patterns are tried in order, and the lazy capture stops at the first word that can end a
    // name: "payments from aetna this month" gives "aetna". The last pattern also ends at
    // punctuation or at the end of the message.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral(R"(\bhow\s+much\s+(?:did|has|have|does)\s+(.+?)\s+(?:pay|paid)\b)")),
        QRegularExpression(QStringLiteral(R"(\bwhat\s+(?:did|has)\s+(.+?)\s+(?:pay|paid)\b)")),
        QRegularExpression(QStringLiteral(R"(\b(?:payments?|paid|money)\s+(?:received\s+)?from\s+(.+?)(?:\s+(?:this|last|today|yesterday|in|since|for|during|over)\b|[?.!]|$))")),
    };
    for (const QRegularExpression& pattern : patterns) {
        QRegularExpressionMatch match = pattern.match(m);
        if (!match.hasMatch()) continue;
        QString payer = match.captured(1).trimmed();
        // Drops a leading article, so "the va" is searched as "va"; with the article left on, it
        // would not be found inside a payment's source.
        payer.remove(QRegularExpression(QStringLiteral(R"(^(?:the|a)\s+)")));
        // The first pattern that matches decides. A capture with a person word in it ends the
        // search with no payer, and the later patterns aren't tried.
        if (payer.isEmpty() || payer.contains(QRegularExpression(QString::fromLatin1(PERSON_WORDS)))) return QString();
        return payer;
    }
    return QString();
}

// The age a question asks about: "claims over 90 days", "older than 60 days".
int asked_age(const QString& m) {
    // Each spelling fills its own group: "over 90 days" the first, "90+ days" the second, "> 60
    // days" the third. At most four digits are taken, so toInt can't overflow.
    static const QRegularExpression age(
        QStringLiteral(R"(\b(?:over|older\s+than|more\s+than|greater\s+than|beyond|above)\s*(\d{1,4})\s*(?:\+\s*)?(?:days?|d)\b|(\d{1,4})\s*\+\s*days?\b|>\s*(\d{1,4})\s*days?\b)"));
    QRegularExpressionMatch match = age.match(m);
    if (!match.hasMatch()) return -1;
    for (int i = 1; i <= 3; ++i)
        if (!match.captured(i).isEmpty()) return match.captured(i).toInt();
    // -1 stands for no age asked, because 0 is an age that a message can name.
    return -1;
}

// Three tests must agree: a denial word, no sign of a question about a code or advice, and a
// listing word or a period. "denied claims this month" passes, while "why was it denied" and
// "CO-16 denial" are turned away. The reason code pattern expects capitals, hence the upper-cased
// copy.
bool asks_denied_claims(const QString& m) {
    if (!has(m, R"(\bdenied\b|\bdenials?\b|\bdenies\b)")) return false;
    if (agent_text::reason_code_word().match(m.toUpper()).hasMatch()) return false;  // a code's meaning
    if (has(m, R"(\bwhy\b|\bmean\b|\bhow (?:do|to|can|should)\b|\bappeal\b)")) return false;
    return has(m, R"(\blist\b|\bshow\b|\bwhich\b|\bhow many\b|\bnumber of\b|\bcount\b|\btotal\b|\bour\b|\bmy claims\b|\bclaims? (?:were|got|was) denied\b|\bdenied claims\b)") ||
           names_period(m);
}

// The words of a patient name in a balance question, the question words taken out.
QString asked_balance_name(const QString& raw) {
    // Removes the words of the question so that only the name is left: "pt smith balance" gives
    // "smith", and "total outstanding balance" gives nothing, which the total outstanding rule
    // relies on. It ignores case because it also runs on the message as typed.
    static const QRegularExpression filler(QStringLiteral(
        R"(\b(?:pt|pts|patient|patients|balances?|for|of|on|the|what|what's|whats|is|are|does|do|did|owes?|owed|owing|how|much|)"
        R"(account|acct|total|current|show|me|tell|find|get|please|check|outstanding|due|amount|by|name|named|in|with|open|)"
        R"(from|has|have|still|a/r|ar|money|left|remaining|now|today|can|you|see|look|up|give|list)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = raw;
    // The possessive goes before the filler words: "what's garcia's balance" becomes "what garcia
    // balance" and then "garcia".
    text.replace(QRegularExpression(QStringLiteral(R"(['’]s\b)")), QString());
    text.remove(filler);
    text.replace(QRegularExpression(QStringLiteral(R"([?!:;"()]+)")), QStringLiteral(" "));
    text = text.simplified();
    // Strips the commas and points left at the ends once the filler is gone, one character a pass,
    // so the loop ends. The comma inside "SMITH, JOHN" stays.
    while (text.startsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char(',')) || text.endsWith(QLatin1Char('.')))
        text = (text.startsWith(QLatin1Char(',')) ? text.mid(1) : text.chopped(1)).trimmed();
    return text;
}

// name is the string answer_from compares with; a spelling that it doesn't know leads to an empty
// answer. fires gets the lowered message.
struct KindRule {
    const char* name;
    bool (*fires)(const QString& m);
};

// "what claims were rejected", "rejected claims this week", "accepted claims": the
// receiver's acknowledgements; "why was it rejected" or "how to fix" asks for advice.
bool asks_acknowledged(const QString& m, const char* verdict) {
    if (has(m, R"(\bwhy\b|\bmeans?\b|\bhow\s+(?:do|to|can|should)\b|\bfix\b)")) return false;
    const QString v = QString::fromLatin1(verdict);
    // The verdict fills both places of %1, so "rejected claims" and "claims were rejected" both
    // match. The verb is optional, which lets "claim rejected" through as well.
    const QString pattern =
        QStringLiteral(R"(\b%1\s+(?:claims?|list|report)\b|\bclaims?\s+(?:that\s+)?(?:were|was|got|have\s+been|has\s+been|are|is)?\s*%1\b)").arg(v);
    return m.contains(QRegularExpression(pattern)) ||
           (v == QLatin1String("rejected") && has(m, R"(\brejections?\s+(?:list|report)\b|\b(?:list|show)\s+(?:of\s+)?(?:the\s+)?rejections\b)"));
}

// The first rule that fires wins, so the order is part of the logic and the narrow rules stand
// before the broad ones. "open claims over 90 days" fits two rules and must reach "claims over
// days" before "open claims"; "credit balances" must come before "patient balance", which fires on
// any mention of a balance and therefore stands last. The kinds "ar aging" and "days in ar" have
// no rule here, so question_kind never returns them.
const KindRule KIND_RULES[] = {
    {"rejected claims", [](const QString& m) { return asks_acknowledged(m, "rejected"); }},
    {"accepted claims", [](const QString& m) { return asks_acknowledged(m, "accepted"); }},
    {"credit balances",
     [](const QString& m) {
         return has(m, R"(\bcredit\s*balances?\b|\bcredits?\s+(?:owed|due|on)\b|\brefunds?\s+(?:owed|due|to\s+(?:issue|give|send|make))\b|\bover\s?paid\b|\boverpayments?\b|\b(?:owe|owed)\s+back\b|\bpaid\s+more\s+than\b)");
     }},
    {"denial reasons",
     [](const QString& m) {
         return has(m, R"(\btop\s+(?:\d+\s+)?denial|\bdenial\s+reasons\b|\bmost\s+common\s+denials?\b|\breasons?\s+for\s+(?:our\s+|my\s+)?denials\b|\bdenial\s+codes?\s+(?:we|our)\b|\btop\s+(?:\d+\s+)?reasons?\b.*\bdenied\b)");
     }},
    {"denied claims", asks_denied_claims},
    // "how much does medicare pay for 99213" asks a fee, not the practice's payments.
    {"payer paid", [](const QString& m) { return !asked_payer(m).isEmpty() && !has(m, R"(\b\d{5}\b|\b[a-z]\d{4}\b)"); }},
    {"claims over days",
     [](const QString& m) {
         // An age alone is not enough: "over 90 days" needs a word such as claims, unpaid or a/r
         // beside it before it counts as a question about claims.
         return asked_age(m) >= 0 && has(m, R"(\bclaims?\b|\ba/?r\b|\bunpaid\b|\bopen\b|\boutstanding\b|\bbalances?\b|\breceivables?\b|\bold\b)");
     }},
    {"total outstanding",
     [](const QString& m) {
         // The phrase alone would also catch "outstanding balance for smith". There
         // asked_balance_name still finds "smith", so this rule holds back and the question
         // reaches "patient balance".
         return has(m, R"(\btotal\s+(?:outstanding|a/?r\b|open|unpaid|receivables?|balance|owed|accounts\s+receivable)|\boutstanding\s+(?:balance|a/?r\b|amount|total|receivables?)|\bhow\s+much\s+(?:is\s+|money\s+is\s+)?(?:outstanding|owed\s+to\s+us|do\s+we\s+have\s+outstanding|are\s+we\s+owed|is\s+owed)|\ball\s+balances\b|\btotal\s+due\b)") &&
                asked_balance_name(m).isEmpty();
     }},
    {"open claims",
     [](const QString& m) {
         return has(m, R"(\bunpaid\b|\bopen\s+claims?\b|\boutstanding\s+claims?\b|\bclaims?\s+(?:that\s+are\s+)?(?:still\s+)?(?:open|outstanding|unpaid|not\s+(?:yet\s+)?paid)\b|\bnot\s+(?:been\s+|yet\s+)?paid\b)");
     }},
    {"payments posted",
     [](const QString& m) {
         // A payment word must come with a period or a sign that a figure is wanted. "payments
         // this month" fires; "how to post a payment" is a request for advice and is turned away
         // on the next line.
         if (!has(m, R"(\bpayments?\b|\bcollected\b|\bdeposits?\b|\bposted\b|\breceived\b|\bcollections?\s+(?:this|last|today))")) return false;
         if (has(m, R"(\bhow\s+(?:do|to|can|should)\b)")) return false;  // how to post a payment
         return names_period(m) || has(m, R"(\bposted\b|\bhow\s+much\b|\btotal\b)");
     }},
    {"patient balance",
     [](const QString& m) {
         // "Balance billing" names a billing practice and not an account, so the word balance in
         // it must not start a patient search.
         if (has(m, R"(\bbalance\s+billing\b)")) return false;
         return has(m, R"(\bbalances?\b|\bowes?\b|\bowed\b|\bowing\b)");
     }},
};

// ---------------------------------------------------------------- shared pieces

QString money(Money m) { return m.format(); }

// The lines that say what the figures leave out, after the answer.
QStringList left_out_lines(const Ledger& ledger) {
    // The empty first entry makes the joined text begin with a newline, so callers append it
    // straight to a finished answer; a ledger with nothing left out adds nothing at all. At most
    // five entries are shown: of eight, the last line counts "3 more".
    if (ledger.left_out.isEmpty()) return {};
    QStringList lines{QString(), utf8("⚠️ **Not counted:**")};
    for (int i = 0; i < ledger.left_out.size() && i < 5; ++i) lines << QStringLiteral("- ") + shown(ledger.left_out[i]);
    if (ledger.left_out.size() > 5) lines << QStringLiteral("- ... and %1 more").arg(ledger.left_out.size() - 5);
    return lines;
}

// The report gets every left-out entry, including those the chat answer cuts after five. Lines
// passed in after are printed before them.
ReportNotes notes_for(const Ledger& ledger, const QString& scope, QStringList after = {}) {
    ReportNotes notes;
    notes.scope = scope;
    for (const QString& line : ledger.left_out) after << QStringLiteral("Not counted: ") + line;
    notes.after_table = after;
    return notes;
}

// Report rows carry names as stored. Only chat lines pass them through shown, whose backslashes
// would otherwise be printed in the report.
QString claim_row_label(const Claim& c) { return QStringLiteral("%1 (%2)").arg(c.name, created_text(c)); }

// The returned text is what report_lines says about the report, and callers add it to the end of
// the answer. The lambda refers to this function's arguments, so it must have run by the time
// report_lines returns.
QString grouped_pdf(Question& q, const GroupedData& rows, const QString& title, const QString& group_label,
                    const QString& description, const GroupedLabels& labels, const ReportNotes& notes) {
    return q.report_lines([&](ReportGenerator& g) {
        return g.generate_grouped_report(rows, title, group_label, description, QString(), labels, notes);
    });
}

// The amount word serves twice: "Open balance" heads the column and becomes "Total open balance"
// for the sum.
GroupedLabels claim_balance_labels(const QString& amount) {
    return {QStringLiteral("Claims"), QStringLiteral("Total ") + amount.toLower(), QStringLiteral("Claims"), amount};
}

// Open claims oldest first: "1. **name** - 10/01/2026 (93 days) - open $120.00".
QStringList open_claim_lines(const std::vector<const Claim*>& claims, size_t listed = 10) {
    QStringList lines;
    for (size_t i = 0; i < claims.size() && i < listed; ++i) {
        const Claim& c = *claims[i];
        // The number is filled in first because the call that takes several values accepts strings
        // only. The strings then go in together in one pass, so a claim name holding something
        // like "%4" is not mistaken for a place to fill. A negative age_days leaves out the
        // bracket with the age.
        lines << QStringLiteral("%1. **%2** - %3%4 - open %5 - %6")
                     .arg(i + 1)
                     .arg(shown(c.name), created_text(c),
                          c.age_days >= 0 ? QStringLiteral(" (%1)").arg(plural(c.age_days, "day", "days")) : QString(),
                          money(c.open()), shown(c.status()));
    }
    if (claims.size() > listed)
        lines << QString() << QStringLiteral("... and %1 more (every one is in the report).").arg(claims.size() - listed);
    return lines;
}

// Returns pointers into ledger.claims, which hold only while the ledger lives unchanged. Settled
// claims and credits are left out. With older_than at -1 no age limit applies; otherwise the limit
// itself is excluded, so 90 finds claims of 91 days and more.
std::vector<const Claim*> open_claims(const Ledger& ledger, int older_than = -1) {
    std::vector<const Claim*> found;
    for (const Claim& c : ledger.claims)
        if (c.open().is_positive() && (older_than < 0 || c.age_days > older_than)) found.push_back(&c);
    // Claims of equal age keep their ledger order, so repeated questions list them alike.
    std::stable_sort(found.begin(), found.end(), [](const Claim* a, const Claim* b) { return a->age_days > b->age_days; });
    return found;
}

// A credit is a negative open balance. With owed_back set, -$25.00 becomes $25.00, to stand under
// the "Owed back" heading.
GroupedData claim_rows(const std::vector<const Claim*>& claims, bool owed_back = false) {
    GroupedData rows;
    for (const Claim* c : claims) rows.push_back({claim_row_label(*c), 1, owed_back ? -c->open() : c->open()});
    return rows;
}

// ---------------------------------------------------------------- the answers

QString patient_balance(Question& q, const Ledger& ledger) {
    // Taken from the raw message so that the answer repeats the name as the user wrote it.
    const QString name = asked_balance_name(q.raw);
    const QStringList words = name_words(name);
    if (words.isEmpty())
        return QStringLiteral("Which patient? Type the last name, e.g. \"pt smith balance\", \"what does garcia owe\" or "
                              "\"balance for SMITH, JOHN\".\n\nFor the whole practice ask \"total outstanding balance\".");
    // Claims are grouped by the patient stored on them, so two patients who fit the same words get
    // separate totals and not one mixed sum. The map also sorts the patients by name.
    std::map<QString, std::vector<const Claim*>> by_patient;
    for (const Claim& c : ledger.claims)
        if (names_claim(c, words)) by_patient[c.patient].push_back(&c);
    if (by_patient.empty()) return QStringLiteral("No claims found for a patient named **%1**.").arg(shown(name));

    QStringList lines{QStringLiteral("**Patient Balance: %1**").arg(shown(name)), QString()};
    if (by_patient.size() > 1) lines << QStringLiteral("%1 patients match:").arg(by_patient.size()) << QString();
    GroupedData rows;
    qint64 counted = 0;
    for (const auto& [patient, claims] : by_patient) {
        // The totals run over all of the patient's claims, settled ones included, and the balance
        // is net of credits: $120.00 open on one claim and a $20.00 credit on another give
        // $100.00.
        Money billed, paid, adjusted, balance;
        for (const Claim* c : claims) {
            billed += c->balance.billed;
            paid += c->balance.paid;
            adjusted += c->balance.adjusted;
            balance += c->open();
        }
        counted += qint64(claims.size());
        lines << QStringLiteral("**%1** - balance **%2** on %3 (billed %4, paid %5, adjusted %6)")
                     .arg(shown(patient), money(balance), plural(qint64(claims.size()), "claim", "claims"), money(billed),
                          money(paid), money(adjusted));
        for (const Claim* c : claims) {
            // A settled claim is already in the totals above; it gets no line and no report row.
            if (c->open().is_zero()) continue;
            lines << (c->open().is_negative()
                          ? QStringLiteral("- %1 - %2: credit, **%3 owed back**").arg(shown(c->name), created_text(*c), money(-c->open()))
                          : QStringLiteral("- %1 - %2: open %3 - %4").arg(shown(c->name), created_text(*c), money(c->open()), shown(c->status())));
            rows.push_back({patient + QStringLiteral(": ") + claim_row_label(*c), 1, c->open()});
        }
        lines << QString();
    }
    const QString scope = scope_line(QStringLiteral("all dates"), counted, QStringLiteral("claims"));
    lines << scope;
    // With every claim settled there is nothing to put in a table, so the answer ends without a
    // report.
    if (rows.empty()) return join(lines) + join(left_out_lines(ledger));
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, rows, QStringLiteral("Patient Balance"), QStringLiteral("Claim"),
                       QStringLiteral("Open and credit balances of patients named ") + name, claim_balance_labels(QStringLiteral("Balance")),
                       notes_for(ledger, scope));
}

// An older_than of -1 means every open claim, and a value from 0 up adds the age limit and the
// wording for it. Both questions share this function so that their lists follow the same rules.
QString open_claims_answer(Question& q, const Ledger& ledger, int older_than) {
    const std::vector<const Claim*> found = open_claims(ledger, older_than);
    // Covers the whole ledger, not just the claims found: it supplies the total A/R for the
    // percentage and the credits for the closing note.
    const Aging aging = aging_of(ledger);
    const QString title = older_than >= 0 ? QStringLiteral("Open Claims Over %1 Days").arg(older_than) : QStringLiteral("Open Claims");
    if (found.empty()) {
        QString none = older_than >= 0 ? QStringLiteral("No open claims are older than %1 days.").arg(older_than)
                                       : QStringLiteral("No open claims: every claim is paid, adjusted or has nothing billed.");
        // When nothing is found, the scope line counts all the claims looked through, not the open
        // ones.
        return QStringLiteral("**%1**\n\n%2\n\n%3").arg(title, none, scope_line(QStringLiteral("all dates"), qint64(ledger.claims.size()), QStringLiteral("claims"))) +
               join(left_out_lines(ledger));
    }
    // Each claim in found has a positive balance, so credits can't lower this sum. If it comes to
    // $300.00 and the total A/R is $1,200.00, the answer reads 25.0%.
    Money total;
    for (const Claim* c : found) total += c->open();
    QStringList lines{QStringLiteral("**%1**").arg(title), QString()};
    if (older_than >= 0)
        lines << QStringLiteral("**%1** older than %2 days are still open: **%3** (%4% of the total A/R of %5).")
                     .arg(plural(qint64(found.size()), "claim", "claims"))
                     .arg(older_than)
                     .arg(money(total), QString::number(percent_of(total, aging.open_total), 'f', 1), money(aging.open_total));
    else
        lines << QStringLiteral("**%1** open (unpaid balance above zero): **%2**, oldest first.")
                     .arg(plural(qint64(found.size()), "claim", "claims"), money(total));
    // The chat shows the first ten, while the report below gets the whole of found.
    lines << QString() << open_claim_lines(found);
    if (!aging.credits.empty())
        lines << QString() << QStringLiteral("Credit balances are not in this list: %1, %2 owed back (ask \"credit balances\").")
                                  .arg(plural(qint64(aging.credits.size()), "claim", "claims"), money(aging.credit_total));
    const QString scope = scope_line(QStringLiteral("all dates"), qint64(found.size()), QStringLiteral("open claims"),
                                     qint64(ledger.claims.size()));
    lines << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, claim_rows(found), title, QStringLiteral("Claim"),
                       older_than >= 0 ? QStringLiteral("Open claims created more than %1 days ago, oldest first").arg(older_than)
                                       : QStringLiteral("Claims with a balance still open, oldest first"),
                       claim_balance_labels(QStringLiteral("Open balance")), notes_for(ledger, scope));
}

// Payments grouped by who paid, largest first.
std::vector<std::pair<QString, std::pair<qint64, Money>>> by_source(const std::vector<Posting>& payments) {
    // groups keeps the sources in the order first met, and index gives each one's position in it.
    // Payments of $100.00 from Aetna, $50.00 from Medicare and $25.00 from Aetna give Aetna with 2
    // and $125.00, then Medicare with 1 and $50.00.
    std::vector<std::pair<QString, std::pair<qint64, Money>>> groups;
    QHash<QString, size_t> index;
    for (const Posting& p : payments) {
        auto found = index.constFind(p.source);
        if (found == index.constEnd()) {
            // The size before push_back is the position the new group is about to take, so these
            // two lines must stay in this order.
            index.insert(p.source, groups.size());
            groups.push_back({p.source, {0, Money()}});
            // The old iterator is the end marker and the insert may have moved the table, so the
            // entry has to be looked up again before it is read.
            found = index.constFind(p.source);
        }
        groups[*found].second.first += 1;
        groups[*found].second.second += p.amount;
    }
    // Sorting moves the groups and leaves the positions in index stale, so it has to come after
    // the last lookup. Equal sums keep the order in which they were first met.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
    return groups;
}

// Several postings on one claim count once, so three payments on two claims read "3 (on 2
// claims)".
qint64 distinct_claims(const std::vector<Posting>& postings) {
    QSet<QString> ids;
    for (const Posting& p : postings) ids.insert(p.claim_id);
    return ids.size();
}

// An empty payer means payments from everyone; otherwise only those matching the name are kept.
// Either way the period is tested on the payments and not on the claims they belong to.
QString payments_answer(Question& q, const Ledger& ledger, const QString& payer) {
    const Period period = period_in(q.lowered, ledger.today, 30);
    std::vector<Posting> payments = postings_of(ledger, QStringLiteral("payment"), period);
    if (!payer.isEmpty()) {
        const QString wanted = payer.toLower();
        // A payment stays when its source contains the asked name in any case, so "aetna" also
        // finds "AETNA PPO".
        payments.erase(std::remove_if(payments.begin(), payments.end(),
                                      [&](const Posting& p) {
                                          if (p.source.toLower().contains(wanted)) return false;
                                          const Claim* c = ledger.claim(p.claim_id);
                                          // The claim's payer is consulted only when the source is
                                          // "Unknown". A payment with a named source that doesn't
                                          // match is dropped even if the claim belongs to the
                                          // asked payer, as with a patient's own payment on an
                                          // Aetna claim. An unknown source whose claim isn't in
                                          // the ledger is dropped too.
                                          return !(c && p.source == QLatin1String("Unknown") && c->payer.toLower().contains(wanted));
                                      }),
                       payments.end());
    }
    const QString title = payer.isEmpty() ? QStringLiteral("Payments Posted") : QStringLiteral("Payments from ") + payer;
    const QString scope = scope_line(period.label + QStringLiteral(" (by payment date)"), qint64(payments.size()), QStringLiteral("payments"));
    if (payments.empty()) {
        QStringList lines{QStringLiteral("**%1**").arg(shown(title)), QString(),
                          payer.isEmpty() ? QStringLiteral("No payments posted %1.").arg(period.label)
                                          : QStringLiteral("No payments from **%1** posted %2.").arg(shown(payer), period.label)};
        if (!payer.isEmpty()) {
            QStringList sources;
            // payments has been filtered down to nothing by now, so the postings are fetched again
            // without the name, to show who did pay in that period.
            for (const auto& g : by_source(postings_of(ledger, QStringLiteral("payment"), period))) sources << shown(g.first);
            if (!sources.isEmpty()) lines << QString() << QStringLiteral("Payers with payments in that period: ") + sources.join(QStringLiteral(", "));
        }
        return join(lines) + join(left_out_lines(ledger));
    }
    Money paid, adjusted;
    for (const Posting& p : payments) {
        paid += p.amount;
        adjusted += p.contractual_adj;
    }
    // The title may contain the payer as the user typed it, so it goes through shown here but
    // reaches the report unescaped.
    QStringList lines{QStringLiteral("**%1 - %2**").arg(shown(title), period.label), QString(),
                      QStringLiteral("**Total Payments:** ") + money(paid),
                      QStringLiteral("**Payment Count:** %1 (on %2)").arg(payments.size()).arg(plural(distinct_claims(payments), "claim", "claims")),
                      QStringLiteral("**Contractual Adjustments:** ") + money(adjusted), QString(),
                      QStringLiteral("Counted by each payment's own date; claims created in the period are not payments."),
                      QString(), QStringLiteral("**By Payment Source:**")};
    GroupedData rows;
    for (const auto& g : by_source(payments)) {
        lines << QStringLiteral("- **%1:** %2, %3").arg(shown(g.first), plural(g.second.first, "payment", "payments"), money(g.second.second));
        rows.push_back({g.first, g.second.first, g.second.second});
    }
    lines << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, rows, title, QStringLiteral("Payment Source"), QStringLiteral("Payments by their payment date"),
                       GroupedLabels::postings(QStringLiteral("Payments"), QStringLiteral("Payments")), notes_for(ledger, scope));
}

// One function serves both denial questions: the period, the postings and the opening figures are
// the same, and reasons only chooses whether they are grouped by code or by claim.
QString denials_answer(Question& q, const Ledger& ledger, bool reasons) {
    const Period period = period_in(q.lowered, ledger.today, 0);
    const std::vector<Posting> denials = postings_of(ledger, QStringLiteral("denial"), period);
    const QString title = reasons ? QStringLiteral("Top Denial Reasons") : QStringLiteral("Denied Claims");
    const QString scope = scope_line(period.label + QStringLiteral(" (by denial date)"), qint64(denials.size()), QStringLiteral("denials"));
    if (denials.empty())
        return QStringLiteral("**%1 - %2**\n\nNo denials posted for %2.\n\nDenials are counted from the denial postings (entered by hand or read from an 835 remittance).")
                   .arg(title, period.label) +
               join(left_out_lines(ledger));
    Money denied;
    // Appeals are marked on the postings, so a claim with two denials under appeal counts as two.
    qint64 appeals = 0;
    for (const Posting& p : denials) {
        denied += p.amount;
        if (p.will_appeal) ++appeals;
    }
    QStringList lines{QStringLiteral("**%1 - %2**").arg(title, period.label), QString(),
                      QStringLiteral("**Denials:** %1 on %2, denied amount %3")
                          .arg(denials.size()).arg(plural(distinct_claims(denials), "claim", "claims"), money(denied)),
                      QStringLiteral("**Pending Appeals:** %1").arg(appeals), QString()};
    GroupedData rows;
    if (reasons) {
        struct Reason { QString code; qint64 count = 0; Money amount; };
        std::vector<Reason> list;
        QHash<QString, size_t> index;
        for (const Posting& p : denials) {
            if (!index.contains(p.denial_code)) {
                index.insert(p.denial_code, list.size());
                list.push_back({p.denial_code, 0, Money()});
            }
            // Taken only after the push_back above, which may move the whole list; a reference
            // from before it could point at freed memory.
            Reason& r = list[index.value(p.denial_code)];
            r.count += 1;
            r.amount += p.amount;
        }
        // The count decides and the amount only breaks ties: 3 denials worth $50.00 come before 2
        // worth $900.00.
        std::stable_sort(list.begin(), list.end(), [](const Reason& a, const Reason& b) {
            return a.count != b.count ? a.count > b.count : a.amount > b.amount;
        });
        lines << QStringLiteral("**By reason, most frequent first:**");
        for (size_t i = 0; i < list.size(); ++i) {
            // Looked up for every code and not just the ten shown, because the report row below
            // uses it too.
            const QString meaning = denial_meanings::meaning_of(list[i].code);
            if (i < 10)
                lines << QStringLiteral("%1. **%2** - %3: %4, %5")
                             .arg(i + 1)
                             .arg(shown(list[i].code), meaning.isEmpty() ? QStringLiteral("code not in my tables") : meaning,
                                  plural(list[i].count, "denial", "denials"), money(list[i].amount));
            // The report lists a code without a known meaning on its own, where the chat line says
            // that it isn't in the tables.
            rows.push_back({meaning.isEmpty() ? list[i].code : list[i].code + QStringLiteral(" - ") + meaning, list[i].count, list[i].amount});
        }
        if (list.size() > 10) lines << QStringLiteral("... and %1 more codes (all in the report).").arg(list.size() - 10);
        lines << QString() << QStringLiteral("Ask about a code (\"what does CO-16 mean\") for what to do next.");
    } else {
        // Each denied claim once, with its codes, denied amount and what is still open.
        struct Denied { const Claim* claim = nullptr; QString claim_id; QStringList codes; qint64 count = 0; Money amount; QDate last; };
        std::vector<Denied> list;
        QHash<QString, size_t> index;
        for (const Posting& p : denials) {
            if (!index.contains(p.claim_id)) {
                index.insert(p.claim_id, list.size());
                // The ledger may not hold the claim a posting refers to, so the pointer can be
                // null and each use below tests it. claim_id is kept alongside to give such a
                // denial a name.
                list.push_back({ledger.claim(p.claim_id), p.claim_id, {}, 0, Money(), p.date});
            }
            Denied& d = list[index.value(p.claim_id)];
            // A code is listed once per claim, but every posting adds to the count and the amount:
            // two CO-16 denials of $40.00 show as CO-16 with $80.00.
            if (!d.codes.contains(p.denial_code)) d.codes << p.denial_code;
            d.count += 1;
            d.amount += p.amount;
            // Keeps the latest denial date whatever order the postings arrive in; the sort below
            // depends on it.
            d.last = std::max(d.last, p.date);
        }
        std::stable_sort(list.begin(), list.end(), [](const Denied& a, const Denied& b) { return a.last > b.last; });
        Money still_open;
        qint64 open_count = 0;
        // Runs over the grouped list, where each claim stands once. Summing by posting would add
        // the open balance of a twice-denied claim twice. Claims not found and claims with nothing
        // open are passed over.
        for (const Denied& d : list)
            if (d.claim && d.claim->open().is_positive()) {
                still_open += d.claim->open();
                ++open_count;
            }
        lines << QStringLiteral("**Still Open:** %1, %2").arg(plural(open_count, "claim", "claims"), money(still_open)) << QString()
              << QStringLiteral("**Denied claims, latest denial first:**");
        for (size_t i = 0; i < list.size(); ++i) {
            const Denied& d = list[i];
            const QString name = d.claim ? d.claim->name : QStringLiteral("claim %1 (not found)").arg(d.claim_id);
            if (i < 10)
                lines << QStringLiteral("%1. **%2** - %3 on %4 - denied %5%6")
                             .arg(i + 1)
                             .arg(shown(name), shown(d.codes.join(QStringLiteral(", "))), day_text(d.last), money(d.amount),
                                  d.claim ? QStringLiteral(" - open %1 - %2").arg(money(d.claim->open()), shown(d.claim->status())) : QString());
            rows.push_back({name + QStringLiteral(" - ") + d.codes.join(QStringLiteral(", ")), d.count, d.amount});
        }
        if (list.size() > 10) lines << QString() << QStringLiteral("... and %1 more (every one is in the report).").arg(list.size() - 10);
    }
    lines << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, rows, title, reasons ? QStringLiteral("Denial Reason") : QStringLiteral("Claim"),
                       reasons ? QStringLiteral("Denial reasons of the practice's claims, most frequent first")
                               : QStringLiteral("Claims with a denial posted"),
                       GroupedLabels::postings(QStringLiteral("Denials"), QStringLiteral("Denied amount")), notes_for(ledger, scope));
}

// Uses the credits that aging_of has set apart, for all dates. The chat shows up to fifteen and
// the report has them all.
QString credit_balances_answer(Question& q, const Ledger& ledger) {
    const Aging aging = aging_of(ledger);
    const QString scope = scope_line(QStringLiteral("all dates"), qint64(ledger.claims.size()), QStringLiteral("claims"));
    if (aging.credits.empty())
        return QStringLiteral("**Credit Balances**\n\nNo credit balances: no claim has been paid or adjusted more than it billed.\n\n") +
               scope + join(left_out_lines(ledger));
    QStringList lines{QStringLiteral("**Credit Balances**"), QString(),
                      QStringLiteral("**%1** paid or adjusted more than billed: **%2 owed back**.")
                          .arg(plural(qint64(aging.credits.size()), "claim", "claims"), money(aging.credit_total)),
                      QString()};
    for (size_t i = 0; i < aging.credits.size() && i < 15; ++i) {
        const Claim& c = *aging.credits[i];
        // A credit's open() is negative, so the sign is turned for display: -$25.00 reads "owed
        // back $25.00".
        lines << QStringLiteral("%1. **%2** (%3) - billed %4, paid %5, adjusted %6 - **owed back %7**")
                     .arg(i + 1)
                     .arg(shown(c.name), shown(c.patient), money(c.balance.billed), money(c.balance.paid), money(c.balance.adjusted),
                          money(-c.open()));
    }
    if (aging.credits.size() > 15) lines << QStringLiteral("... and %1 more (every one is in the report).").arg(aging.credits.size() - 15);
    lines << QString() << QStringLiteral("Refund the overpayment to whoever paid it (payer or patient), or apply it as the payer's rules allow; "
                                         "post the refund as an adjustment so the balance returns to $0.00.")
          << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, claim_rows(aging.credits, true), QStringLiteral("Credit Balances"), QStringLiteral("Claim"),
                       QStringLiteral("Claims paid or adjusted more than they billed"), claim_balance_labels(QStringLiteral("Owed back")),
                       notes_for(ledger, scope));
}

// Lists every bucket in the order of aging.buckets, empty ones too, so that a gap in the ages
// shows as zero.
QStringList aging_lines(const Aging& aging) {
    QStringList lines;
    for (const AgingBucket& b : aging.buckets)
        lines << QStringLiteral("- **%1:** %2, %3").arg(b.label, plural(b.count, "claim", "claims"), money(b.amount));
    return lines;
}

// Has no bullet, bold or closing point, because callers set it in bold, add a bracket after it or
// end it with a point of their own.
QString credit_line(const Aging& aging) {
    return QStringLiteral("Credit balances: %1, %2 owed back")
        .arg(plural(qint64(aging.credits.size()), "claim", "claims"), money(aging.credit_total));
}

// Uses the same bucket fields as aging_lines, so the report and the chat answer can't show
// different figures.
GroupedData aging_rows(const Aging& aging) {
    GroupedData rows;
    for (const AgingBucket& b : aging.buckets) rows.push_back({b.label, b.count, b.amount});
    return rows;
}

QString aging_pdf(Question& q, const Ledger& ledger, const Aging& aging, const QString& scope) {
    QStringList after;
    // Credits go into the notes and not into a row, because a row for them would change the total
    // of the A/R table.
    if (!aging.credits.empty()) after << credit_line(aging) + QStringLiteral(" (not in the A/R above)");
    return grouped_pdf(q, aging_rows(aging), QStringLiteral("A/R Aging Report"), QStringLiteral("Aging Bucket"),
                       QStringLiteral("Accounts receivable by aging period"), GroupedLabels::open_balances(),
                       notes_for(ledger, scope, after));
}

// States the A/R and the credits separately before the net, since one sum alone would hide money
// owed back. A/R of $1,000.00 with $50.00 in credits gives a net of $950.00.
QString total_outstanding_answer(Question& q, const Ledger& ledger) {
    const Aging aging = aging_of(ledger);
    const QString scope = scope_line(QStringLiteral("all dates"), aging.open_count, QStringLiteral("open claims"), qint64(ledger.claims.size()));
    QStringList lines{QStringLiteral("**Total Outstanding**"), QString(),
                      QStringLiteral("**Total A/R:** %1 on %2").arg(money(aging.open_total), plural(aging.open_count, "open claim", "open claims"))};
    if (!aging.credits.empty())
        lines << QStringLiteral("**%1**").arg(credit_line(aging))
              << QStringLiteral("**Net (A/R less credits):** ") + money(aging.open_total - aging.credit_total);
    lines << QString() << QStringLiteral("**By age:**") << aging_lines(aging) << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) + aging_pdf(q, ledger, aging, scope);
}

// Shares its buckets and report with total_outstanding_answer but shows no net figure; it only
// mentions the credits as standing outside the A/R.
QString ar_aging_answer(Question& q, const Ledger& ledger) {
    const Aging aging = aging_of(ledger);
    const QString scope = scope_line(QStringLiteral("all dates"), aging.open_count, QStringLiteral("open claims"), qint64(ledger.claims.size()));
    QStringList lines{QStringLiteral("**Report: A/R Aging**"), QString(), QStringLiteral("**Total A/R:** ") + money(aging.open_total),
                      QStringLiteral("**Open Claims:** %1").arg(aging.open_count), QString(), QStringLiteral("**Aging Buckets:**")};
    lines << aging_lines(aging);
    if (!aging.credits.empty()) lines << QString() << QStringLiteral("**%1** (not in the A/R above; ask \"credit balances\")").arg(credit_line(aging));
    lines << QString() << scope;
    QString text = join(lines) + join(left_out_lines(ledger)) + aging_pdf(q, ledger, aging, scope);
    // With no open claims the buckets are all the user would see, so a tip on posting payments is
    // added, after the report text so that it comes last.
    if (aging.open_count == 0)
        text += QStringLiteral("\n\n*Tip: post payments with \"Post Payment\" (right-click the claim in the records browser) or import an 835 remittance to see accurate A/R data.*");
    return text;
}

// Gives two figures that are easily confused: days in A/R, worked out from the ledger, and the
// average wait for a first payment, which the database supplies. It is the one answer here that
// never adds a report.
QString days_in_ar_answer(Question& q, const Ledger& ledger) {
    const DaysInAr figures = days_in_ar_of(ledger);
    const Aging aging = aging_of(ledger);
    // Days to first payment: the store's figure, over the claims paid by today.
    const Database::DaysInAr to_payment = q.database.days_in_ar_figures();
    // Both end days count, so going back 89 days makes a range of 90: for March 31 in a common
    // year it starts on January 1.
    const QDate from = ledger.today.addDays(-89);
    QStringList lines{QStringLiteral("**Days in A/R Report**"), QString()};
    // days is absent when there are no charges to divide by. Otherwise the steps are printed so
    // that the user can check them: $45,000.00 of A/R over charges of $90,000.00 means $1,000.00 a
    // day and 45.0 days.
    if (figures.days) {
        lines << QStringLiteral("**Days in A/R:** %1 days").arg(QString::number(*figures.days, 'f', 1)) << QString()
              << QStringLiteral("**How it is worked out** (total A/R / average daily charges of the last 90 days):")
              << QStringLiteral("- Total A/R: %1 on %2").arg(money(figures.total_ar), plural(aging.open_count, "open claim", "open claims"))
              << QStringLiteral("- Charges of the last 90 days (by claim date, %1 - %2): %3 on %4")
                     .arg(day_text(from), day_text(ledger.today), money(figures.charges_90_days), plural(figures.claims_90_days, "claim", "claims"))
              << QStringLiteral("- Average daily charges: %1 / 90 = %2").arg(money(figures.charges_90_days), money(figures.average_daily))
              << QStringLiteral("- Days in A/R: %1 / %2 = %3 days")
                     .arg(money(figures.total_ar), money(figures.average_daily), QString::number(*figures.days, 'f', 1));
    } else {
        lines << QStringLiteral("**Days in A/R:** cannot be worked out: no claims were created in the last 90 days (%1 - %2), so there are no daily charges to divide by.")
                     .arg(day_text(from), day_text(ledger.today))
              << QStringLiteral("- Total A/R: %1 on %2").arg(money(figures.total_ar), plural(aging.open_count, "open claim", "open claims"));
    }
    lines << QString() << QStringLiteral("**Industry Benchmarks:**") << QStringLiteral("- Best Practice: < 35 days")
          << QStringLiteral("- Average: 35-50 days") << QStringLiteral("- Needs Improvement: > 50 days") << QString();
    // Without a figure there is nothing to judge, so the benchmarks are printed but no verdict
    // follows.
    if (figures.days) {
        const double d = *figures.days;
        if (d < 35) lines << QStringLiteral("Your days in A/R is within best practice range.");
        else if (d < 50) lines << QStringLiteral("Your days in A/R is average - there may be room for improvement.");
        else lines << utf8("🚨 Your days in A/R is high - review the claims over 90 days (ask \"claims over 90 days\") and your follow-up on denials.");
    }
    lines << QString();
    // With no paid claims there is no average to show, so the answer says so and prints no zero
    // that could pass for a fast payer.
    if (to_payment.claims > 0)
        lines << QStringLiteral("**Average days to first payment:** %1 days over %2 - how long the paid claims waited for their first payment; it leaves out every claim still unpaid, so it is not days in A/R.")
                     .arg(QString::number(to_payment.average, 'f', 1), plural(to_payment.claims, "paid claim", "paid claims"));
    else
        lines << QStringLiteral("**Average days to first payment:** no payments posted yet.");
    if (!aging.credits.empty()) lines << QString() << credit_line(aging) + QStringLiteral(" (not in the A/R).");
    return join(lines) + join(left_out_lines(ledger));
}

// Claims by the receiver's acknowledgement of what was sent: each with its
// status word, newest acknowledgement first. A rejected claim is corrected and sent again.
QString acknowledged_claims_answer(Question& q, const Ledger& ledger, const QString& verdict) {
    // verdict is compared with the stored acknowledgement word for word. Any value but "rejected"
    // gets the wording for accepted claims, so a third verdict would need texts of its own.
    const bool rejected = verdict == QLatin1String("rejected");
    const Period period = period_in(q.lowered, ledger.today, 0);
    std::vector<const Claim*> found;
    qint64 sent = 0;
    for (const Claim& c : ledger.claims) {
        // Counted before the filters below, so it covers every claim sent, whatever its verdict or
        // date. The empty answer uses it to show whether anything was sent at all.
        if (c.balance.sent) ++sent;
        if (c.balance.acknowledgement != verdict) continue;
        const std::optional<QDateTime> at = read_wall_clock(c.balance.acknowledged_at);
        // A claim whose acknowledgement time can't be read fits no period, so it is kept only when
        // all dates are asked for, and its line then says "date not known".
        if (!period.all && !(at && period.holds(at->date()))) continue;
        found.push_back(&c);
    }
    // Compares the stored times as they are and not the parsed dates, so newest first depends on a
    // stored form that sorts in time order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Claim* a, const Claim* b) { return a->balance.acknowledged_at > b->balance.acknowledged_at; });
    const QString title = rejected ? QStringLiteral("Rejected Claims") : QStringLiteral("Accepted Claims");
    const QString scope = scope_line(period.label + QStringLiteral(" (by acknowledgement date)"), qint64(found.size()),
                                     QStringLiteral("claims"), qint64(ledger.claims.size()));
    QStringList lines{QStringLiteral("**%1 - %2**").arg(title, period.label), QString()};
    if (found.empty()) {
        lines << (rejected ? QStringLiteral("No claim was rejected by the receiver (%1).").arg(period.label)
                           : QStringLiteral("No claim was accepted by the receiver (%1).").arg(period.label))
              << QString()
              << QStringLiteral("%1 sent electronically. Acknowledgements (999 and 277CA files) are read with "
                                "\"Import Acknowledgement...\" beside \"Import Remittance (835)...\".")
                     .arg(plural(sent, "claim is", "claims are"))
              << QString() << scope;
        return join(lines) + join(left_out_lines(ledger));
    }
    Money open;
    // A credit counts as zero here, so it can't hide what is open elsewhere: $80.00 open and a
    // $30.00 credit give $80.00. The claim's own line still shows its real balance.
    for (const Claim* c : found) open += c->open().is_positive() ? c->open() : Money();
    lines << (rejected ? QStringLiteral("**%1** rejected by the receiver, **%2** still open:")
                       : QStringLiteral("**%1** accepted by the receiver for processing, **%2** still open:"))
                 .arg(plural(qint64(found.size()), "claim", "claims"), money(open))
          << QString();
    GroupedData rows;
    for (size_t i = 0; i < found.size(); ++i) {
        const Claim& c = *found[i];
        const std::optional<QDateTime> at = read_wall_clock(c.balance.acknowledged_at);
        const QString when = at ? day_text(at->date()) : QStringLiteral("date not known");
        if (i < 15)
            lines << QStringLiteral("%1. **%2** (%3) - acknowledged %4 - open %5 - %6")
                         .arg(i + 1)
                         .arg(shown(c.name), shown(c.patient), when, money(c.open()), shown(c.status()));
        // The status goes into the row label, so the report shows it beside each claim as the chat
        // line does.
        rows.push_back({claim_row_label(c) + QStringLiteral(" - ") + c.status(), 1, c.open()});
    }
    if (found.size() > 15) lines << QStringLiteral("... and %1 more (every one is in the report).").arg(found.size() - 15);
    if (rejected)
        lines << QString()
              << QStringLiteral("Correct what the reason names, save the claim and export it again (Export 837P); "
                                "a rejected claim never reached the payer, so the filing deadline still runs.");
    lines << QString() << scope;
    return join(lines) + join(left_out_lines(ledger)) +
           grouped_pdf(q, rows, title, QStringLiteral("Claim"),
                       rejected ? QStringLiteral("Claims the receiver rejected, with the reason")
                                : QStringLiteral("Claims the receiver accepted for processing"),
                       claim_balance_labels(QStringLiteral("Open")), notes_for(ledger, scope));
}

// Compares names, so each string must equal the one in KIND_RULES or the one a caller passes to
// answer directly, as "ar aging" and "days in ar" must be. An unknown kind gives an empty string.
QString answer_from(const QString& kind, Question& q, const Ledger& ledger) {
    if (kind == QLatin1String("patient balance")) return patient_balance(q, ledger);
    if (kind == QLatin1String("open claims")) return open_claims_answer(q, ledger, -1);
    // The kind carries no values, so the age here and the payer on the next line are read from the
    // lowered message again, by the same functions the rules used.
    if (kind == QLatin1String("claims over days")) return open_claims_answer(q, ledger, asked_age(q.lowered));
    if (kind == QLatin1String("payer paid")) return payments_answer(q, ledger, asked_payer(q.lowered));
    if (kind == QLatin1String("payments posted")) return payments_answer(q, ledger, QString());
    if (kind == QLatin1String("denial reasons")) return denials_answer(q, ledger, true);
    if (kind == QLatin1String("denied claims")) return denials_answer(q, ledger, false);
    if (kind == QLatin1String("credit balances")) return credit_balances_answer(q, ledger);
    if (kind == QLatin1String("total outstanding")) return total_outstanding_answer(q, ledger);
    if (kind == QLatin1String("ar aging")) return ar_aging_answer(q, ledger);
    if (kind == QLatin1String("days in ar")) return days_in_ar_answer(q, ledger);
    if (kind == QLatin1String("rejected claims")) return acknowledged_claims_answer(q, ledger, QStringLiteral("rejected"));
    if (kind == QLatin1String("accepted claims")) return acknowledged_claims_answer(q, ledger, QStringLiteral("accepted"));
    return QString();
}

}  // namespace

// Ends the answers with what was counted, as in "Period: all dates · 12 open claims counted (1,340
// claims stored)". A negative stored leaves out the bracket.
QString scope_line(const QString& period, qint64 counted, const QString& noun, qint64 stored) {
    QString line = QStringLiteral("Period: %1 · %L2 %3 counted").arg(period).arg(counted).arg(noun);
    if (stored >= 0) line += QStringLiteral(" (%L1 claims stored)").arg(stored);
    return line;
}

// Expects lowered text, since the patterns are in lower case. An empty result means that no rule
// claims the message, and the caller can try other answers.
QString question_kind(const QString& lowered) {
    for (const KindRule& rule : KIND_RULES)
        if (rule.fires(lowered)) return QString::fromLatin1(rule.name);
    return QString();
}

QString answer(const QString& kind, Question& q) {
    try {
        // The ledger is read anew for every question, so postings made since the last one are
        // counted. It lives until answer_from returns, which keeps the claim pointers used there
        // valid.
        return answer_from(kind, q, read_ledger(q.database));
    } catch (const std::exception& e) {
        // Catches failures from reading the data and from building the answer or its report alike,
        // so the user gets a message in place of a half-finished answer.
        return utf8("❌ Error reading the claims and postings: ") + QString::fromUtf8(e.what());
    }
}


}  // namespace practice
