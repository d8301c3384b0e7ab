/*
 * Turns an answer's plain text into chat HTML through a fixed chain of passes, and works out which
 * claim form fields a clicked code belongs in. message_html hides escaped markup, adds wrap
 * points, escapes HTML, applies bold and line breaks, then runs link_plain_text once per kind of
 * code; each pass reads what the one before it left, so the order matters. split_link_target takes
 * a link's type and code apart again. For insertion, plan_code_insertion relies on diagnosis_cell
 * to recognise split cells, and split_insertion_message words the outcome. Only the compiled
 * patterns outlive a call.
 */
#include "ui_logic/chat_markup.h"

#include "reference/knowledge_base.h"

#include <QRegularExpression>
#include <functional>

namespace chat_markup {

namespace {

using Linker = std::function<QString(const QRegularExpressionMatch&)>;

// All three values go in with one arg call, so a "%2" inside a value is not filled in by a later
// one. Nothing is escaped here: callers pass pattern captures, which hold only capital letters,
// digits and points.
QString link(const QString& target, const QString& shown) {
    return QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none;\">%3</a>")
        .arg(target, QLatin1String(LINK_COLOUR), shown);
}

// Applies `linker` to every match of `pattern` in the text between tags and
// outside existing links, so a later link kind never reaches into an earlier
// link or into a tag. With `skip_after_link`, a match that starts right at the
// end of a link is left alone.
QString link_plain_text(const QString& html, const QRegularExpression& pattern, const Linker& linker,
                        bool skip_after_link = false) {
    QString out;
    out.reserve(html.size() * 2);
    bool inside_link = false;
    bool after_link = false;
    int pos = 0;
    while (pos < html.size()) {
        if (html[pos] == QLatin1Char('<')) {
            int end = html.indexOf(QLatin1Char('>'), pos);
            // A "<" that is never closed makes the rest of the string count as a tag, so the loop
            // still ends and no text is lost.
            if (end < 0) end = html.size() - 1;
            const QString tag = html.mid(pos, end - pos + 1);
            if (tag.startsWith(QLatin1String("<a "))) inside_link = true;
            // Only a closing link tag sets this, and any other tag or run of text clears it, so it
            // means that the link ended exactly at pos.
            after_link = tag == QLatin1String("</a>");
            if (after_link) inside_link = false;
            out += tag;
            pos = end + 1;
            continue;
        }
        int next_tag = html.indexOf(QLatin1Char('<'), pos);
        if (next_tag < 0) next_tag = html.size();
        const QString text = html.mid(pos, next_tag - pos);
        if (inside_link) {
            out += text;
        } else {
            int last = 0;
            // Each run between tags is matched as a string of its own, so \b also holds at its
            // start and end, whatever stands beyond the tag.
            QRegularExpressionMatchIterator it = pattern.globalMatch(text);
            while (it.hasNext()) {
                QRegularExpressionMatch m = it.next();
                // last stays where it is, so the skipped match is copied unchanged with the text
                // that follows it.
                if (skip_after_link && after_link && m.capturedStart() == 0) continue;
                out += text.mid(last, m.capturedStart() - last);
                out += linker(m);
                last = m.capturedEnd();
            }
            out += text.mid(last);
        }
        after_link = false;
        pos = next_tag;
    }
    return out;
}

// A run may not contain a live star, but it may span lines, because [^*] also accepts line ends.
// An escaped star inside it does no harm, since it is a private-use character by then.
const QRegularExpression& bold_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(\*\*([^*]+)\*\*)"));
    return re;
}
// The closing \b keeps this off longer codes: "M54.5" matches whole, while "J1100" does not match
// as "J11" because a digit follows.
const QRegularExpression& icd10_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(\b([A-Z]\d{2}(?:\.\d{1,4}[A-Z]?)?)\b)"));
    return re;
}
// The modifier must be exactly two digits. "99213-25" gives both groups, but in "12345-6789" the
// optional part fails at the last \b and only "12345" matches.
const QRegularExpression& cpt_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(\b(\d{5})(?:-(\d{2}))?\b)"));
    return re;
}
const QRegularExpression& hcpcs_pattern() {
    static const QRegularExpression re(QStringLiteral(R"(\b([A-Z]\d{4})\b)"));
    return re;
}

// Works on text that is already HTML-escaped, so the tags added here are the first real ones in
// the string and the captured text can go back in as it is.
QString apply_bold(const QString& escaped) {
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = bold_pattern().globalMatch(escaped);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        out += escaped.mid(last, m.capturedStart() - last);
        const QString inner = m.captured(1);
        if (inner.startsWith(QLatin1String("Report:")))
            out += QStringLiteral("<b><span style=\"font-size:16px;\">") + inner + QStringLiteral("</span></b>");
        else
            out += QStringLiteral("<b>") + inner + QStringLiteral("</b>");
        last = m.capturedEnd();
    }
    out += escaped.mid(last);
    return out;
}

// Escaped markup characters ("\*", "\\") stand in for themselves: they are
// swapped for private-use characters before the markup is read and back after.
const QChar ESCAPED_STAR(0xE000);
const QChar ESCAPED_BACKSLASH(0xE001);

QString hide_escapes(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Pairs are read from left to right and both characters consumed, so two backslashes
        // before a star give one hidden backslash and a live star. A backslash before anything
        // else, or at the very end, stays as typed.
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size() &&
            (text[i + 1] == QLatin1Char('*') || text[i + 1] == QLatin1Char('\\'))) {
            out += text[i + 1] == QLatin1Char('*') ? ESCAPED_STAR : ESCAPED_BACKSLASH;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A run of characters without a blank gets a zero-width break opportunity
// every LONG_RUN characters, so a pasted run of thousands of characters wraps
// at once instead of making the layout search for a break that is not there.
constexpr int LONG_RUN = 40;

QString break_long_runs(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / LONG_RUN);
    int run = 0;
    for (QChar c : text) {
        if (c.isSpace()) {
            // A star never gets a break in front of it, as that could part the two stars of a bold
            // mark; the break waits for the next other character. The character after a break
            // counts as the first of the new run, so 100 letters get breaks before the 41st and
            // the 81st.
            run = 0;
        } else if (++run > LONG_RUN && c != QLatin1Char('*')) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

}  // namespace

QString message_html(const QString& text) {
    // Breaks go in before the HTML escaping, so none can land inside an entity such as "&amp;".
    // Bold comes after it, or its own tags would be escaped too.
    QString html = apply_bold(break_long_runs(hide_escapes(text)).toHtmlEscaped());
    // The pair is replaced first; otherwise "\r\n" would turn into two line breaks.
    html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));

    html = link_plain_text(html, icd10_pattern(), [](const QRegularExpressionMatch& m) {
        return link(QStringLiteral("icd10:") + m.captured(1), m.captured(1));
    });
    html = link_plain_text(
        html, cpt_pattern(),
        [](const QRegularExpressionMatch& m) {
            QString out = link(QStringLiteral("cpt:") + m.captured(1), m.captured(1));
            if (m.capturedLength(2) > 0)
                out += QLatin1Char('-') + link(QStringLiteral("modifier:") + m.captured(2), m.captured(2));
            return out;
        },
        true);
    html = link_plain_text(html, hcpcs_pattern(), [](const QRegularExpressionMatch& m) {
        return link(QStringLiteral("hcpcs:") + m.captured(1), m.captured(1));
    });
    // Comes after every pass that reads markup, so a restored star can no longer open or close a
    // bold run.
    html.replace(ESCAPED_STAR, QLatin1Char('*'));
    html.replace(ESCAPED_BACKSLASH, QLatin1Char('\\'));
    // Runs of blanks in an answer (aligned figures, indented lines) stay as typed.
    return QStringLiteral("<div style=\"white-space:pre-wrap;\">") + html + QStringLiteral("</div>");
}

CodeLink split_link_target(const QString& target) {
    const int colon = target.indexOf(QLatin1Char(':'));
    // Without a colon the type is empty and the whole target is the code.
    if (colon < 0) return {QString(), target};
    return {target.left(colon), target.mid(colon + 1)};
}

DiagnosisCell diagnosis_cell(const QString& field_id) {
    const QString id = field_id.toLower();
    if (!id.contains(QLatin1String("_21_"))) return {};
    for (int row = 1; row <= 4; ++row) {
        // The "a" marker is tested first, so an id that holds both "_4a" and "_4b" counts as the
        // left cell.
        if (id.contains(QStringLiteral("_%1a").arg(row))) return {row, true};
        if (id.contains(QStringLiteral("_%1b").arg(row))) return {row, false};
    }
    return {};
}

CodeInsertion plan_code_insertion(const QString& focused_field_id, const QString& code,
                                  const QStringList& form_field_ids) {
    CodeInsertion plan;
    plan.code = code;
    plan.field_id = focused_field_id;
    const DiagnosisCell cell = diagnosis_cell(focused_field_id);
    const int point = code.indexOf(QLatin1Char('.'));
    // Plain insertion is the default: outside a split cell, or for a code without a point, the
    // plan leaves here with only code and field_id set. Otherwise "M54.5" becomes "M54" and "5".
    if (cell.row == 0 || point < 0) return plan;

    plan.split = true;
    plan.left_part = code.left(point);
    plan.right_part = code.mid(point + 1);
    const QString own = QStringLiteral("_%1%2").arg(cell.row).arg(cell.left ? 'a' : 'b');
    const QString other = QStringLiteral("_%1%2").arg(cell.row).arg(cell.left ? 'b' : 'a');
    QString partner = focused_field_id;
    partner.replace(own, other, Qt::CaseInsensitive);
    // With no list of ids the swapped id is taken unchecked. With a list that lacks it, the first
    // field read as the same row's other cell is used; if there is none, the swapped id stays in
    // the plan.
    if (!form_field_ids.isEmpty() && !form_field_ids.contains(partner, Qt::CaseInsensitive)) {
        for (const QString& id : form_field_ids) {
            const DiagnosisCell candidate = diagnosis_cell(id);
            if (candidate.row == cell.row && candidate.left != cell.left) {
                partner = id;
                break;
            }
        }
    }
    plan.left_id = cell.left ? focused_field_id : partner;
    plan.right_id = cell.left ? partner : focused_field_id;
    return plan;
}

QString field_box_name(const QString& field_id) {
    // The shipped form's ids ("page1_0_24d_1_procedures...") and ids typed as
    // the box ("Box 21 B").
    static const QRegularExpression form_id(QStringLiteral(R"(^(?:page\d+_\d+_)?(\d+[a-j]?)(?:_(\d)(?=_|$))?)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression box_id(QStringLiteral(R"(^\s*box\s*(\d+[a-j]?)(?:\s+([a-l]))?\s*$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString box, part;
    QRegularExpressionMatch match = box_id.match(field_id);
    if (match.hasMatch()) {
        box = match.captured(1).toLower();
        part = match.captured(2).toUpper();
    } else if ((match = form_id.match(field_id)).hasMatch()) {
        box = match.captured(1).toLower();
        if (match.capturedLength(2)) part = QStringLiteral("line ") + match.captured(2);
    }
    const FieldKnowledge* info = box.isEmpty() ? nullptr : CMS1500KnowledgeBase::get_field_info(box);
    // A lettered box without an entry of its own falls back to its number, "24d" to "24"; the name
    // returned still shows the full box.
    if (!info && box.size() > 1 && box.back().isLetter()) info = CMS1500KnowledgeBase::get_field_info(box.chopped(1));
    if (!info) return field_id;
    QString name = QStringLiteral("Box ") + box.toUpper();
    if (!part.isEmpty()) name += QStringLiteral(", ") + part;
    return name + QStringLiteral(" (") + info->name + QLatin1Char(')');
}

QString split_insertion_message(const CodeInsertion& plan, bool left_written, bool right_written) {
    // The ** marks become bold once the line goes through message_html. When one cell was written,
    // only the part that reached it is named.
    if (left_written && right_written)
        return QStringLiteral("✓ Inserted **%1** → **%2** | **%3**").arg(plan.code, plan.left_part, plan.right_part);
    if (left_written) return QStringLiteral("✓ Inserted **%1** (right field not found)").arg(plan.left_part);
    if (right_written) return QStringLiteral("✓ Inserted **%1** (left field not found)").arg(plan.right_part);
    return QStringLiteral("⚠️ Could not find fields to insert the code.");
}

}  // namespace chat_markup
