// The assistant's answers about form boxes, places of service, modifiers,
// CPT, HCPCS and ICD-10-CM codes and denials.
#include "assistant/agent.h"

#include "assistant/agent_text.h"
#include "assistant/code_answers.h"
#include "assistant/answer_texts.inc"
#include "assistant/denial_meanings.h"
#include "store/database.h"
#include "reference/code_sets.h"
#include "reference/hcpcs_database.h"
#include "reference/icd10_database.h"
#include "reference/knowledge_base.h"
#include "reference/modifiers_database.h"

#include <QRegularExpression>
#include <algorithm>
#include <QStringList>
#include <exception>

namespace {

using namespace agent_text;

// The lowered message with every match of each pattern removed in order, then
// every "?"; the rest, trimmed, when it is at least `min_length` long.
QString search_terms(const QString& message, const std::vector<QRegularExpression>& removals, int min_length) {
    // Lower-casing first lets the removal patterns be written in lower case. With the CPT list,
    // "What is the CPT code for knee brace?" becomes " knee brace?", then "knee brace". An empty
    // result tells the caller there is nothing to search for.
    QString text = message.toLower();
    for (const QRegularExpression& pattern : removals) text.remove(pattern);
    text.remove(QLatin1Char('?'));
    text = text.trimmed();
    return text.size() >= min_length ? text : QString();
}

// The expressions are case-sensitive and so fit only text that is already lower-case, as in
// search_terms.
std::vector<QRegularExpression> patterns(std::initializer_list<const char*> sources) {
    std::vector<QRegularExpression> out;
    for (const char* source : sources) out.emplace_back(QString::fromLatin1(source));
    return out;
}

const std::vector<QRegularExpression>& cpt_removals() {
    // The full question comes before the bare "cpt code for". The other way round, the short
    // pattern would take the middle out of "what is the cpt code for mri" and leave "what is the"
    // among the search words.
    static const auto list = patterns({
        R"(what\s*(is|are)\s*(the)?\s*cpt\s*(code[s]?)?\s*(for)?)",
        R"(cpt\s*(code[s]?)?\s*(for)?)",
        R"(find\s*(the)?\s*(cpt)?\s*code[s]?\s*(for)?)",
        R"(procedure\s*code\s*(for)?)",
    });
    return list;
}

const std::vector<QRegularExpression>& hcpcs_removals() {
    // Besides "hcpcs" itself, the supply, DME and drug wordings that the routing rule accepts are
    // removed, so "drug code for insulin" searches for "insulin".
    static const auto list = patterns({
        R"(what\s*(is|are)\s*(the)?\s*hcpcs\s*(code[s]?)?\s*(for)?)",
        R"(hcpcs\s*(code[s]?)?\s*(for)?)",
        R"(find\s*(the)?\s*(hcpcs)?\s*code[s]?\s*(for)?)",
        R"(supply\s*code\s*(for)?)",
        R"(dme\s*code\s*(for)?)",
        R"(drug\s*code\s*(for)?)",
    });
    return list;
}

const std::vector<QRegularExpression>& icd10_removals() {
    // The ICD name is accepted as "icd", "icd10", "icd 10", "icd-10" and "icd-10-cm". Questions
    // that do not name the code set are covered too: "how do you code asthma" leaves "asthma".
    static const auto list = patterns({
        R"(what\s*(is|are)\s*(the)?\s*icd(?:[\s-]?10(?:-cm)?)?\s*(code[s]?)?\s*(for)?)",
        R"(\bicd(?:[\s-]?10(?:-cm)?)?\s*(code[s]?)?\s*(for)?)",
        R"(find\s*(the)?\s*(icd[\s-]?10)?\s*code[s]?\s*(for)?)",
        R"(what\s*code\s*(is|for))",
        R"(code\s*for)",
        R"(diagnosis\s*(code[s]?)?\s*(for)?)",
        R"(how\s*do\s*(i|you)\s*code)",
        R"(what\s*is\s*the\s*code\s*for)",
        R"(look\s*up)",
        R"(search\s*(for)?)",
        R"(can\s*you\s*find)",
    });
    return list;
}

const std::vector<QRegularExpression>& modifier_removals() {
    // Takes the same short and misspelled forms as the routing rule, so "mods for bilateral
    // procedure" leaves "bilateral procedure".
    static const auto list = patterns({
        R"(what\s*(is|are)\s*(the)?\s*(modifier|modifer|mod)[s]?\s*(for)?)",
        R"(\b(modifier|modifer|mod)[s]?\b\s*(for)?)",
        R"(which\s*modifier)",
    });
    return list;
}

// "Found 10 matching codes (showing 8 of 10):" when the list shows fewer than it found.
QString found_line(size_t found, size_t shown) {
    // The count is the length of the list the caller holds, which the callers limit to 10, so "10"
    // can stand for more matches in the code set.
    if (found <= shown) return QStringLiteral("Found %1 matching codes:").arg(found);
    return QStringLiteral("Found %1 matching codes (showing %2 of %1):").arg(found).arg(shown);
}

QString cut(const QString& text, int length) {
    // A text of exactly `length` characters stays whole; a longer one ends up three characters
    // over the limit because of the dots.
    return text.size() > length ? text.left(length) + QStringLiteral("...") : text;
}

// A custom code's fee: 0 when absent or empty; throws when it is not a number.
double custom_fee(const Json& code) {
    // A fee stored as text, such as "45.00", throws as well, since only numbers and booleans are
    // accepted. _lookup_custom_code and _search_custom_codes call this inside their try blocks so
    // that the CPT handler can call it again without one.
    const Json& fee = code["fee"];
    if (!fee.truthy()) return 0.0;
    if (fee.is_number() || fee.is_bool()) return fee.is_bool() ? 1.0 : fee.to_double();
    throw std::invalid_argument("fee is not a number");
}

QString two_decimals(double value) { return QString::number(value, 'f', 2); }

// Words that carry no meaning in a code search ("a walker", "code for GERD").
QString without_filler(const QString& terms) {
    // Whole words only, so the "a" goes from "a walker" but "walker" is left alone. The result can
    // be shorter than the minimum search_terms enforced, or empty, so callers must check the
    // length again.
    static const QRegularExpression filler(QStringLiteral(R"(\b(?:codes?|a|an|the|please|me)\b)"));
    return QString(terms).remove(filler).simplified();
}

// A search hit's status words when it may not go on a claim: " (category since FY2022)".
QString hit_status_note(const CodeStatus& status) {
    // A code whose status is not known gets no note, because nothing can be said about whether it
    // may be submitted.
    if (!status.known() || status.valid_for_submission()) return QString();
    return QStringLiteral(" (") + status.text + QLatin1Char(')');
}

}  // namespace

// ---------------------------------------------------------------- boxes

QString CMS1500Agent::_handle_box_question(const QString& box_number, const QString&) {
    const FieldKnowledge* info = CMS1500KnowledgeBase::get_field_info(box_number);
    // A letter the form does not have ("box 9e") asks about the box itself.
    if (!info && box_number.size() > 1 && box_number.back().isLetter())
        info = CMS1500KnowledgeBase::get_field_info(box_number.chopped(1));
    // Reached with null only after the retry without the letter has failed too; the reply then
    // quotes the number as it was asked.
    if (!info)
        return QStringLiteral("I don't have specific information about Box ") + box_number + QStringLiteral(". \n") +
               lines_text(BOX_NOT_FOUND_TAIL);

    QStringList lines;
    // The title takes the box from the entry found, not from the question, so a "9e" answered by
    // the entry for box 9 is headed with that entry's own number.
    lines << QStringLiteral("**Box %1: %2**").arg(info->box, info->name) << QString();
    lines << utf8("📝 **What it is:**")
          << (info->description.isEmpty() ? QStringLiteral("No description available") : info->description) << QString();
    lines << utf8("✏️ **How to fill it:**")
          << (info->instructions.isEmpty() ? QStringLiteral("No specific instructions available") : info->instructions);
    // From here on a section appears only when the entry has something for it, while the two above
    // always appear with a fallback text. Examples and common errors stop at three; options are
    // listed in full because each is a possible entry for the box.
    if (!info->format.isEmpty()) lines << QString() << utf8("📏 **Format:** ") + info->format;
    if (!info->examples.isEmpty()) {
        lines << QString() << utf8("📌 **Examples:**");
        for (const QString& example : info->examples.mid(0, 3)) lines << QStringLiteral("  - ") + example;
    }
    if (!info->options.isEmpty()) {
        lines << QString() << utf8("🔘 **Options:**");
        for (const FieldOption& option : info->options)
            lines << QStringLiteral("  - **%1**: %2").arg(option.key.toUpper(), option.text);
    }
    if (!info->common_errors.isEmpty()) {
        lines << QString() << QStringLiteral("**Common Errors:**");
        for (const QString& error : info->common_errors.mid(0, 3)) lines << QStringLiteral("  - ") + error;
    }
    if (!info->tips.isEmpty()) lines << QString() << QStringLiteral("**Tip:** ") + info->tips;
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- places of service

QString CMS1500Agent::_handle_pos_question(const QString& lowered) {
    // Both boundaries matter: "24b" is not read as code 24, because the letter follows the digits
    // directly.
    static const QRegularExpression two_digit_word(QStringLiteral(R"(\b(\d{2})\b)"));
    QString code = first_capture(two_digit_word, lowered);
    if (code.isEmpty()) {
        // "which pos for urgent care": the places whose names hold the words asked.
        static const QRegularExpression filler(QStringLiteral(
            R"(\b(?:which|what|whats|what's|is|the|a|an|for|of|to|use|do|i|we|code|codes|pos|place|places|service|services|)"
            R"(should|correct|right|in|at|on|number|box|24b|visit|visits|setting)\b)"));
        // "which pos for urgent care?" is reduced to "urgent" and "care". Skipping empty parts
        // matters when nothing is left: a single empty word would be found in every description
        // and list all the places.
        const QStringList words = QString(lowered).remove(QLatin1Char('?')).remove(filler).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList hits;
        if (!words.isEmpty()) {
            for (const CodeDescription& place : CMS1500KnowledgeBase::PLACE_OF_SERVICE()) {
                bool all = true;
                // Every word must occur, in any order and also as part of a longer word, so each
                // added word narrows the list.
                for (const QString& word : words) all = all && place.description.contains(word, Qt::CaseInsensitive);
                if (all) hits << QStringLiteral("- **%1** - %2").arg(place.code, place.description);
            }
        }
        if (hits.isEmpty()) return lines_text(POS_OVERVIEW_TEXT);
        return QStringLiteral("**Place of Service for \"%1\"**\n\n").arg(shown(words.join(QLatin1Char(' ')))) + hits.join(QLatin1Char('\n')) +
               QStringLiteral("\n\nThe code goes in **Box 24B** for each line of service.");
    }
    const QString name = CMS1500KnowledgeBase::get_pos_code(code);
    // The lookup reports an unassigned code through this exact text, so the wording here and in
    // the knowledge base must change together.
    if (name == QLatin1String("Unknown POS code"))
        return QStringLiteral("**Place of Service Code %1**\n\n**%1 is not an assigned place-of-service code** (it is unassigned in the CMS list), "
                              "so a claim with it in Box 24B is rejected.\n\nUse the code of the place where the service was given, "
                              "or **99** (Other Place of Service) when no code fits.")
            .arg(code);
    return QStringLiteral("**Place of Service Code ") + code + QStringLiteral("**\n\n") + utf8("📍 **Description:** ") + name +
           QLatin1Char('\n') + lines_text(POS_CODE_TAIL);
}

// ---------------------------------------------------------------- modifiers

QString CMS1500Agent::_handle_modifier_question(const QString& lowered, const QString& raw) {
    // Case is ignored, so "modifier lt" and "mod-59" both give a code. An ordinary two-letter word
    // straight after "modifier" is captured too; the lookup below decides whether it is one.
    static const QRegularExpression after_word(QStringLiteral(R"(\b(?:modifiers?|modifers?|mods?)\s*[-:#]?\s*(\d{2}|[A-Z]{2})\b)"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression two_digits(QStringLiteral(R"(-?\b(\d{2})\b)"));
    static const QRegularExpression two_letters(QStringLiteral(R"(\b([A-Z]{2})\b)"));

    QString code = first_capture(after_word, raw);
    // Digits are tried before letters because any two-letter word looks like a modifier: "is 25 a
    // modifier" gives 25 here, while the letter pattern would have taken "IS".
    if (code.isEmpty()) code = first_capture(two_digits, raw);
    if (code.isEmpty()) code = first_capture(two_letters, raw.toUpper());
    // The first pattern may have captured lower-case letters, and the code is both looked up and
    // printed in upper case.
    code = code.toUpper();

    if (!code.isEmpty()) {
        // A miss is not reported as an unknown modifier, since the captured letters may be a plain
        // word. The question goes on to the search by words instead.
        if (std::optional<ModifierInfo> info = modifiers_db->get_modifier(code)) {
            QStringList lines;
            lines << QStringLiteral("**Modifier %1**").arg(code) << QString();
            lines << QStringLiteral("**Description:** ") + info->description;
            lines << QStringLiteral("**Category:** ") + info->category;
            if (!info->usage.isEmpty()) lines << QStringLiteral("**When to Use:** ") + info->usage;
            if (!info->example.isEmpty()) lines << QStringLiteral("**Example:** ") + info->example;
            if (!info->note.isEmpty()) lines << QStringLiteral("**Note:** ") + info->note;
            return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(MODIFIER_PLACEMENT_TAIL);
        }
    }

    // Two characters are enough here, where the code searches ask for three. With no words left,
    // or no hits for them, the overview is the answer.
    QString terms = search_terms(lowered, modifier_removals(), 2);
    if (!terms.isEmpty()) {
        QVector<ModifierMatch> results = modifiers_db->search(terms, 8);
        if (!results.isEmpty()) {
            QStringList lines;
            lines << QStringLiteral("**Modifiers matching \"") + shown(terms) + QStringLiteral("\"**") << QString();
            for (const ModifierMatch& match : results)
                lines << QStringLiteral("- **") + match.code + QStringLiteral("** - ") + cut(match.description, 70);
            lines << QString() << QStringLiteral("Ask about any specific modifier for detailed usage information!");
            return lines.join(QLatin1Char('\n'));
        }
    }
    return lines_text(MODIFIER_OVERVIEW_TEXT);
}

// ---------------------------------------------------------------- custom codes

std::optional<Json> CMS1500Agent::_lookup_custom_code(const QString& code, const QString& code_type) {
    if (!database_) return std::nullopt;
    try {
        // The first record that matches wins. An exception from the store or from the fee check
        // ends in the same empty result as no match, so the CPT answer carries on with its general
        // text instead of failing.
        for (const Json& record : database_->get_custom_codes(code_type)) {
            if (record["code"].display_text().compare(code, Qt::CaseInsensitive) == 0) {
                custom_fee(record);  // a fee that cannot be shown makes the lookup find nothing
                return record;
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<Json> CMS1500Agent::_search_custom_codes(const QString& query, const QString& code_type) {
    if (!database_) return {};
    try {
        std::vector<Json> hits = database_->search_custom_codes(query, code_type);
        // One hit with an unreadable fee empties the whole result, not just that entry. In return,
        // the caller can print the fees of the hits it gets without catching anything.
        for (const Json& hit : hits) custom_fee(hit);
        return hits;
    } catch (const std::exception&) {
        return {};
    }
}

// ---------------------------------------------------------------- CPT

QString CMS1500Agent::_get_cpt_category(int code) {
    // Both ends are included and the ranges do not overlap, so their order does not affect the
    // result. Anesthesia starts at 100 because the code arrives as an integer: "00100" becomes
    // 100. A number in a gap, such as 70000 between 69990 and 70010, gets "Unknown Category".
    struct Range { int low, high; const char* category; };
    static const Range RANGES[] = {
        {99201, 99499, "Evaluation & Management (E/M)"},
        {100, 1999, "Anesthesia"},
        {10004, 69990, "Surgery"},
        {70010, 79999, "Radiology"},
        {80047, 89398, "Pathology/Laboratory"},
        {90281, 99199, "Medicine"},
        {99500, 99607, "Home Services"},
    };
    for (const Range& range : RANGES)
        if (code >= range.low && code <= range.high) return QString::fromLatin1(range.category);
    return QStringLiteral("Unknown Category");
}

QString CMS1500Agent::_handle_cpt_question(const QString& raw) {
    QString code = first_capture(five_digit_word(), raw);
    if (!code.isEmpty()) {
        // The practice's own entry comes first because it is the only source of a description and
        // a fee here; without one, the answer tells only what follows from the number.
        if (std::optional<Json> custom = _lookup_custom_code(code, QStringLiteral("CPT"))) {
            QStringList lines;
            lines << utf8("**CPT Code: %1** ✓ (From Your Custom List)").arg(code) << QString();
            QString description = (*custom)["description"].display_text();
            lines << QStringLiteral("**Description:** ") +
                         (description.isEmpty() ? QStringLiteral("No description") : description);
            if ((*custom)["category"].truthy())
                lines << QStringLiteral("- **Category:** ") + (*custom)["category"].display_text();
            double fee = custom_fee(*custom);
            // Zero stands for "no fee entered" as well as for a fee of 0, so neither prints a
            // line.
            if (fee != 0.0) lines << QStringLiteral("- **Default Fee:** $") + two_decimals(fee);
            return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(CPT_CUSTOM_TAIL);
        }
        QStringList lines;
        lines << QStringLiteral("**CPT Code: %1**").arg(code) << QString() << utf8(CPT_AMA_NOTICE) << QString();
        lines << QStringLiteral("**What I can tell you:**");
        // For 99213 this reads "Evaluation & Management (E/M)" and "992xx". The first three digits
        // are taken from the text, so leading zeros are kept.
        lines << QStringLiteral("- This is an **%1** code based on the %2xx range")
                     .arg(_get_cpt_category(code.toInt()), code.left(3));
        lines << QStringLiteral("- CPT codes go in **Box 24D** of the CMS-1500") << QString();
        lines << utf8("**💡 TIP:** You can add your own CPT codes via **Tools → Custom Code Lists**.");
        lines << QStringLiteral("Once added, I'll show you the full description!") << QString();
        lines << QStringLiteral("**Where to look it up:**") << utf8(AMA_CPT_LOOKUP_LINE)
              << QStringLiteral("- Your practice's fee schedule") << QStringLiteral("- Your EHR/PM system") << QString();
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(CPT_HELP_WITH);
    }

    QString terms = search_terms(raw, cpt_removals(), 3);
    if (!terms.isEmpty()) {
        QStringList lines;
        lines << QStringLiteral("**Searching for: \"") + shown(terms) + QStringLiteral("\"**") << QString();
        std::vector<Json> hits = _search_custom_codes(terms, QStringLiteral("CPT"));
        // Finding nothing in the custom list is not an error: the heading with the search words
        // stays, and the code ranges and lookup places follow in either case. At most ten own
        // codes are listed.
        if (!hits.empty()) {
            lines << QStringLiteral("**From Your Custom Code List:**");
            for (size_t i = 0; i < hits.size() && i < 10; ++i) {
                QString line = QStringLiteral("- **") + hits[i]["code"].display_text() + QStringLiteral("** - ") +
                               hits[i]["description"].display_text();
                double fee = custom_fee(hits[i]);
                if (fee != 0.0) line += QStringLiteral(" ($") + two_decimals(fee) + QLatin1Char(')');
                lines << line;
            }
            lines << QString();
        }
        lines << utf8(CPT_AMA_NOTICE) << QString() << QStringLiteral("**CPT Code Ranges by Category:**");
        for (const char* range : CPT_RANGE_LINES) lines << utf8(range);
        lines << QString() << utf8("**💡 TIP:** Add frequently-used codes via **Tools → Custom Code Lists**!") << QString();
        lines << QStringLiteral("**Where to look up CPT codes:**") << utf8(AMA_CPT_LOOKUP_LINE) << utf8(CMS_FEE_SCHEDULE_LINE);
        return lines.join(QLatin1Char('\n'));
    }

    // Reached when the message has neither a code nor at least three characters of search words,
    // as with a bare "cpt".
    QStringList lines;
    lines << QStringLiteral("**CPT Codes (Current Procedural Terminology)**") << QString() << utf8(CPT_AMA_NOTICE) << QString();
    lines << utf8("**💡 TIP:** You can add your own CPT codes via **Tools → Custom Code Lists**.");
    lines << QStringLiteral("I'll then be able to help you with descriptions and fees!") << QString();
    lines << QStringLiteral("**CPT Code Ranges I Can Identify:**");
    for (const char* range : CPT_RANGE_LINES) lines << utf8(range);
    lines << QString() << QStringLiteral("**Where to look up CPT codes:**") << utf8(AMA_CPT_LOOKUP_LINE)
          << utf8(CMS_FEE_SCHEDULE_LINE) << QString();
    lines << lines_text(CPT_HELP_WITH) << QString() << QStringLiteral("What can I help you find?");
    return lines.join(QLatin1Char('\n'));
}

// ---------------------------------------------------------------- HCPCS

QString CMS1500Agent::_handle_hcpcs_question(const QString& raw) {
    QString code = first_capture(hcpcs_word(), raw.toUpper());
    if (!code.isEmpty()) {
        // A letter and four digits is also the shape of a diagnosis code typed
        // without its point (J1100 is J11.00); both are looked up.
        const CodeStatus diagnosis = ICD10Database::code_status(code);
        // A category or a deleted code still counts as a diagnosis code here; only a code outside
        // the set, or one whose status could not be determined, does not.
        const bool is_diagnosis = diagnosis.kind != CodeStatusKind::NotInCodeSet && diagnosis.kind != CodeStatusKind::Unknown;
        // The HCPCS meaning leads when the code has one, and the diagnosis reading is added as a
        // hint. With only a diagnosis reading, the next branch gives the full diagnosis answer.
        // With neither, the reply names the release that was checked.
        if (std::optional<QString> answer = code_answers::hcpcs_answer(code)) {
            QString text = code_answers::first_answer_notice() + *answer;
            if (is_diagnosis)
                text += QStringLiteral("\n\n") +
                        utf8("💡 **%1** is also an ICD-10-CM diagnosis code (%2): %3. Diagnosis codes go in **Box 21**.")
                            .arg(code, diagnosis.code, diagnosis.description);
            return text;
        }
        if (is_diagnosis)
            return code_answers::first_answer_notice() +
                   QStringLiteral("**%1** is not an HCPCS code I know; as a diagnosis code it is **%2**.\n\n")
                       .arg(code, diagnosis.code) +
                   code_answers::diagnosis_answer(code);
        return code_answers::first_answer_notice() +
               utf8("**%1** is not in the %2 release ❌: it is not a valid HCPCS Level II code on a claim.\n\n"
                    "Check the code on the order or the payer's fee schedule, or search by what the supply is: "
                    "\"hcpcs code for a walker\".")
                   .arg(code, code_sets::display_name(hcpcs_db->release()));
    }

    QString terms = without_filler(search_terms(raw, hcpcs_removals(), 3));
    // Tested after the filler words are gone: "hcpcs code for a tv" passes the first check as "a
    // tv", but only "tv" remains, so the overview is given instead of a search on two letters.
    if (terms.size() < 3) return lines_text(HCPCS_OVERVIEW_TEXT);
    // Asks for two more than the eight shown, which lets found_line say that the list goes on.
    std::vector<CodeSearchResult> hits = hcpcs_db->search(terms, 10);
    if (hits.empty())
        return QStringLiteral("I couldn't find HCPCS codes matching \"") + shown(terms) + QStringLiteral("\".\n") +
               lines_text(HCPCS_NO_HITS_TAIL);
    QStringList lines;
    lines << QStringLiteral("**HCPCS Codes for \"") + shown(terms) + QStringLiteral("\"**") << QString();
    lines << found_line(hits.size(), 8) << QString();
    // The status note is added after the description is cut to 55 characters, so a long
    // description cannot push it out.
    for (size_t i = 0; i < hits.size() && i < 8; ++i)
        lines << QStringLiteral("- **") + hits[i].code + QStringLiteral("** - ") + cut(hits[i].description, 55) +
                     hit_status_note(HCPCSDatabase::code_status(hits[i].code));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(HCPCS_HITS_TAIL);
}

// ---------------------------------------------------------------- ICD-10-CM

QString CMS1500Agent::_handle_diagnosis_question(const QString& raw) {
    // A code in the message settles the question, and words around it are not searched. This
    // function serves both diagnosis rules and the single-word rule, so it has to look for a code
    // itself.
    if (std::optional<code_answers::NamedCode> named = code_answers::named_code(raw))
        return code_answers::first_answer_notice() + code_answers::answer(*named);

    QString terms = without_filler(search_terms(raw, icd10_removals(), 3));
    if (terms.size() < 3) return lines_text(ICD10_OVERVIEW_TEXT);
    // Lay words ("heart attack") are searched as the descriptions word them.
    // More hits than are shown, so that billable codes are not crowded out by their headers.
    std::vector<CodeSearchResult> hits = icd10_db->search(with_search_words(terms), 30);
    // Codes that may go on a claim come first; a category or a deleted code follows.
    std::stable_partition(hits.begin(), hits.end(), [](const CodeSearchResult& hit) {
        // A code of unknown status stays in the front group rather than being held back on no
        // evidence. The partition is stable, so within each group the search order is kept.
        const CodeStatus status = ICD10Database::code_status(hit.code);
        return !status.known() || status.valid_for_submission();
    });
    // Must come after the partition. If the first twelve of 30 hits were categories and the
    // thirteenth a billable code, cutting first would lose the billable one; this way it moves to
    // the top and stays.
    if (hits.size() > 10) hits.resize(10);
    if (hits.empty())
        return QStringLiteral("I couldn't find ICD-10 codes matching \"") + shown(terms) + QStringLiteral("\".\n") +
               lines_text(ICD10_NO_HITS_TAIL);
    QStringList lines;
    lines << QStringLiteral("**ICD-10 Codes for \"") + shown(terms) + QStringLiteral("\"**") << QString();
    lines << found_line(hits.size(), 8) << QString();
    // The mark follows the billable flag of the hit itself, and an absent flag shows the open
    // circle. The note at the end comes from a separate status lookup, so the two have different
    // sources.
    for (size_t i = 0; i < hits.size() && i < 8; ++i)
        lines << (hits[i].is_billable.value_or(false) ? utf8("✓") : utf8("○")) + QStringLiteral(" **") + hits[i].code +
                     QStringLiteral("** - ") + hits[i].description + hit_status_note(ICD10Database::code_status(hits[i].code));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(ICD10_HITS_TAIL);
}

QString CMS1500Agent::_handle_single_word(const QString& raw) {
    // "Anemia?" becomes "anemia", the form in which the condition is looked up. The general answer
    // gets the untouched text, since it quotes the question back to the user.
    const QString word = raw.trimmed().toLower().remove(QRegularExpression(QStringLiteral("[?.!\\s]+$")));
    if (icd10_db->condition_title(word)) return _handle_diagnosis_question(word);
    return _handle_general_query(raw);
}

// ---------------------------------------------------------------- denials

QString CMS1500Agent::_handle_denial_question(const QString& lowered) {
    // "CO16", "co 16" and "CO-16" all name CO-16.
    QRegularExpressionMatch match = reason_code_word().match(lowered.toUpper());
    // A denial question without a reason code, such as "why was it denied", has nothing to look up
    // and gets the overview.
    if (!match.hasMatch()) return lines_text(DENIAL_OVERVIEW_TEXT);
    const QString group = match.captured(1);
    // Going through an integer drops leading zeros, so the number has one spelling for both
    // lookups. For "co 16" the parts are "CO" and "16", joined below as "CO-16".
    const QString number = QString::number(match.captured(2).toInt());
    const QString code = group + QLatin1Char('-') + number;
    const QString group_line = QStringLiteral("**Group:** ") + denial_meanings::group_meaning(group);
    // This table is keyed by group and number together and is the only one with next steps made
    // for the code, so it is tried before the published list.
    if (const CodeDescription* reason = CMS1500KnowledgeBase::get_denial_reason(code)) {
        QStringList lines{QStringLiteral("**Denial Code: ") + code + QStringLiteral("**"), QString(),
                          QStringLiteral("**Reason:** ") + reason->description, group_line, QString(),
                          QStringLiteral("**What to do next:**")};
        for (const QString& step : CMS1500KnowledgeBase::denial_next_steps(code)) lines << QStringLiteral("- ") + step;
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + lines_text(DENIAL_CODE_TAIL);
    }
    // Not in the table of common denials: the published meaning when the reason
    // list has it, else said to be unknown; never the overview in its place.
    QStringList lines{QStringLiteral("**Denial Code: ") + code + QStringLiteral("**"), QString()};
    // Looked up by the number alone, so the same reason under another group gets the same meaning.
    // The group line, added in both branches, tells the two apart.
    if (std::optional<denial_meanings::Reason> published = denial_meanings::reason(number)) {
        lines << QStringLiteral("**Reason:** ") + published->meaning;
        // A retired reason still shows its meaning, followed by the warning. The stored ISO date
        // is turned into month/day/year, and a note goes in brackets after it; for a reason still
        // in use the note gets a line of its own.
        if (!published->stopped.isEmpty())
            lines << utf8("⚠️ Reason %1 is no longer in use since %2%3.")
                         .arg(number, QDate::fromString(published->stopped, Qt::ISODate).toString(QStringLiteral("MM/dd/yyyy")),
                              published->note.isEmpty() ? QString() : QStringLiteral(" (") + published->note + QLatin1Char(')'));
        else if (!published->note.isEmpty())
            lines << QStringLiteral("**Note:** ") + published->note;
        lines << group_line << QString()
              << QStringLiteral("I have no specific next steps for this reason; in general:");
    } else {
        // Says plainly that the code is unknown instead of guessing a meaning. The group is still
        // explained, because that depends only on the letters.
        lines << QStringLiteral("**%1 is not a code I know:** reason %2 is not in the published claim adjustment reason code list, "
                                "so check the code on the remittance.").arg(code, number)
              << group_line << QString() << QStringLiteral("**In general:**");
    }
    // These general steps close both branches, for published and unknown reasons alike, as neither
    // has steps of its own.
    lines << QStringLiteral("- Read the remark code (RARC) on the same line of the remittance: it says what is missing or wrong")
          << QStringLiteral("- Check the claim against the payer's policy for the service, then correct and resend it or appeal")
          << QStringLiteral("- Call the payer with the claim number when the remittance does not explain it");
    return lines.join(QLatin1Char('\n'));
}
