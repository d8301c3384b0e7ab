#pragma once
// Rules of the assistant chat that need no window: turning an answer's text
// into the HTML the chat shows (escaping, bold, line breaks, code links), and
// deciding where a clicked code goes in the claim form.
#include <QString>
#include <QStringList>

namespace chat_markup {

// Colour of every code link in the chat.
inline constexpr const char* LINK_COLOUR = "#E875A1";

// HTML for one chat message. The text is escaped first, so characters such as
// "<" and "&" show as typed and nothing inside the text can add markup or links;
// then **bold** (a bold run beginning with "Report:" at 16 px), line breaks, and
// the code links in this order: ICD-10 ("icd10:"), CPT with an optional
// two-digit modifier after a hyphen ("cpt:", "modifier:"), HCPCS ("hcpcs:").
QString message_html(const QString& text);

// A link target split at its first colon: "cpt:99213" -> type "cpt", code "99213".
struct CodeLink {
    QString code_type;
    QString code;
};
CodeLink split_link_target(const QString& target);

// One of the eight Box 21 cells that hold a diagnosis code split at its point:
// row 1 to 4, the left cell (before the point) or the right one (after it).
struct DiagnosisCell {
    int row = 0;
    bool left = true;
};
// The cell a field id names (its id contains "_21_" and "_1a" ... "_4b"), or
// row 0 when the field is not a split diagnosis cell.
DiagnosisCell diagnosis_cell(const QString& field_id);

// Where a clicked code is written. A code with a point clicked into a split
// diagnosis cell goes in two parts into the row's left and right cells;
// anything else goes whole into the focused field. The other cell's id is the
// focused id with its row marker swapped ("_1a" <-> "_1b"); when `form_field_ids`
// are given and lack that id, it is the form's field that names the other cell
// (the shipped form's row-4 left cell ends in "line_4b", like its right cell).
struct CodeInsertion {
    bool split = false;
    QString code;
    QString field_id;        // whole code: the focused field
    QString left_id;         // split: the row's left and right cells
    QString right_id;
    QString left_part;       // split: the code before and after its first point
    QString right_part;
};
CodeInsertion plan_code_insertion(const QString& focused_field_id, const QString& code,
                                  const QStringList& form_field_ids = QStringList());

// The box a form field belongs to, as a biller names it: "Box 24D, line 1
// (Procedures, Services, or Supplies)", "Box 21, B (Diagnosis or Nature of
// Illness or Injury)". A field of no known box is named by its id.
QString field_box_name(const QString& field_id);

// The chat line after a split insertion, by which of the two cells were written.
QString split_insertion_message(const CodeInsertion& plan, bool left_written, bool right_written);

}  // namespace chat_markup
