/*
 * Turns claims and ready-made figures into PDF files. A generating method fills a Story from top
 * to bottom (practice block, title, date line, tables, closing line) and passes it to
 * write_report, which builds the document and supplies _draw_page_logo as the page decoration. The
 * constructor registers the paragraph styles that the methods later look up by name, and loads the
 * practice data and the logo they share. A practice change through set_practice shows in the next
 * story that is built. The code cells of the tables come from the two extraction methods, which
 * scan a claim's field ids and gather what they find in a CodeList.
 */
#include "reports/report_generator.h"
#include "billing/stored_records.h"

#include "billing/claim_keys.h"
#include "form/cms1500_fields.h"
#include "reports/logo_data.h"
#include "platform/paths.h"
#include "util/values.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QSet>

using namespace report;

const QColor ReportGenerator::HEADER_COLOR = QColor(0x6B, 0x00, 0x00);

namespace {

const QColor GRID_COLOR(0xCC, 0xCC, 0xCC);
// Paired with white in the row_backgrounds calls below, which start at row 1 so that the header
// keeps its own colour.
const QColor BAND_COLOR(0xF5, 0xF4, 0xEF);

// The word mark beside the small logo: three words in turn, then a small suffix.
struct WordMarkPart {
    const char* text;
    // Written without an alpha byte: the QColor constructor used when drawing ignores alpha and
    // makes the colour opaque.
    QRgb color;
    double size;
};
// The order is the drawing order, since each part starts where the one before it ended. The first
// two parts form a single word in two colours.
const WordMarkPart WORD_MARK[] = {
    {"Tess", 0x080808, 10}, {"aly", 0x780000, 10}, {"Bill", 0x989898, 10}, {".com", 0x989898, 5},
};

// Works on its own copy of `base`, so the style passed in stays as it was. Whatever is not a
// parameter here, such as border_padding or keep_with_previous, carries over from the base.
ParagraphStyle style_from(ParagraphStyle base, const char* name, const char* font, double size, double leading,
                          Align align, const QColor& color, double before, double after) {
    base.name = QString::fromLatin1(name);
    base.font_name = QString::fromLatin1(font);
    base.font_size = size;
    base.leading = leading;
    base.alignment = align;
    base.text_color = color;
    base.space_before = before;
    base.space_after = after;
    return base;
}

// A claim's name as shown in tables: "Unnamed" when it has none.
QString claim_name(const Json& claim) {
    const Json& name = claim[record_keys::NAME];
    // Only a null name gets the placeholder; an empty text is not null and is shown as it stands.
    return name.is_null() ? QStringLiteral("Unnamed") : name.display_text();
}

// createdAt as MM/DD/YYYY; a text that does not read shows its first 10 characters.
QString claim_date(const Json& claim) {
    QString created = ClaimView(claim).created_at();
    // The stored value is tested as well as the text made from it, so a null date gives a blank
    // cell whatever text created_at() returns for it.
    if (claim[record_keys::CREATED_AT].is_null() || created.isEmpty()) return QString();
    std::optional<QDateTime> when = read_iso_datetime(created);
    // A creation time on 5 March 2026 shows as "03/05/2026". If the text were "2026-03-05 morning"
    // and did not parse, the cell would show "2026-03-05".
    return when ? when->toString(QStringLiteral("MM/dd/yyyy")) : created.left(10);
}

// Plain substring search that respects case: the caller lowers the key first, and the parts must
// be written in lower case.
bool key_has_any(const QString& lowered, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (lowered.contains(QLatin1String(part))) return true;
    return false;
}

// Box 24 column D as an id part of its own ("_24_1_d_cpt"), not any "d" in the id.
bool names_column_d(const QString& lowered) {
    // "_24_1_d_cpt" splits into "", "24", "1", "d" and "cpt", so it matches. "_24_1_modifier" has
    // a "d" only inside a longer part and does not.
    return lowered.split(QLatin1Char('_')).contains(QStringLiteral("d"));
}

// The ids of box 21 cells that hold half a diagnosis: the form's own cells and the
// catalogue's "_21_dx_a" | "_21_dx_a2" pairs. The binding joins each pair into one code.
bool is_split_diagnosis_cell(const QString& key) {
    // Built on the first call and kept for the life of the program, so the form table is walked
    // once and not for every key of every claim.
    static const QSet<QString> cells = [] {
        QSet<QString> ids;
        for (const FormWidgetRow& row : shipped_form_widgets()) {
            // The test is on the row's suffix, but the set holds the full field id, because that
            // is what a claim's data is keyed by.
            if (QString::fromLatin1(row.id_suffix).startsWith(QLatin1String("21_"))) ids.insert(shipped_field_id(row));
            // A row may have no catalogue id, so the pointer is tested before a string is made
            // from it.
            if (row.catalogue_id && QString::fromLatin1(row.catalogue_id).startsWith(QLatin1String("_21_dx_")))
                ids.insert(QString::fromLatin1(row.catalogue_id));
        }
        return ids;
    }();
    // The earlier layout's split cells, which older claims still hold.
    return cells.contains(key) || (is_older_form_field(key) && key.contains(QLatin1String("21_")));
}

// A box 24E pointer ("A", "AB") names diagnoses by their letter; it is not a code itself.
bool is_diagnosis_pointer(const QString& lowered_key) { return lowered_key.contains(QLatin1String("pointer")); }

// Gathers codes in the order they are first seen, dropping blanks and repeats. The limit applies
// to the text produced, not to what is gathered.
class CodeList {
public:
    explicit CodeList(int limit) : limit_(limit) {}
    void add(const QString& raw) {
        QString code = raw.trimmed();
        // Trimming comes before the comparison, so "99213 " and "99213" count as one code. The
        // comparison respects case, so "e11.9" and "E11.9" would both be kept.
        if (!code.isEmpty() && !codes_.contains(code)) codes_ << code;
    }
    // With a limit of 4 and five codes gathered, the first four are joined and the fifth is left
    // out without any mark.
    QString text() const { return codes_.isEmpty() ? QStringLiteral("N/A") : codes_.mid(0, limit_).join(QStringLiteral(", ")); }

private:
    int limit_;
    QStringList codes_;
};

// Swaps characters one for one, so the length stays the same: "A/B: C" becomes "A-B- C". Control
// characters below 0x20 are replaced too. The parameter is a copy, so the caller's text is
// untouched.
QString safe_file_stem(QString stem) {
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    for (QChar& ch : stem)
        if (unsafe.contains(ch) || ch.unicode() < 0x20) ch = QLatin1Char('-');
    return stem;
}

// Expects two cells in each row, to match the two column widths, and the headings in row 0, which
// gets the header look.
Table summary_table(std::vector<std::vector<Cell>> rows) {
    Table table;
    table.rows = std::move(rows);
    table.column_widths = {3.0 * INCH, 2.0 * INCH};
    table.style.font_size(all_cells(), 11)
        .background(row_range(0), ReportGenerator::HEADER_COLOR)
        .text_color(row_range(0), Qt::white)
        .font_name(row_range(0), QStringLiteral("Helvetica-Bold"))
        .align(column_range(1), Align::Center)
        .grid(all_cells(), 0.5, GRID_COLOR)
        .row_backgrounds(rows_from(1), {Qt::white, BAND_COLOR})
        .top_padding(all_cells(), 8)
        .bottom_padding(all_cells(), 8);
    return table;
}

// The closing totals row of a table: bold on a light rule, never banded.
void totals_row_look(TableStyle& style) {
    // Row -1 is the last row of the table. On a table holding nothing but its header that would be
    // the header itself, so callers apply this only after adding a totals row.
    style.font_name(row_range(-1), QStringLiteral("Helvetica-Bold"))
        .background(row_range(-1), QColor(0xE8, 0xE4, 0xDA))
        .box(row_range(-1), 1, ReportGenerator::HEADER_COLOR);
}

// Header row look shared by the list tables: dark red, white bold text, banded body, light grid.
void list_table_look(TableStyle& style, double size) {
    // The plain font goes on all cells first and the bold name on row 0 afterwards, since the
    // first range covers the header as well. The bold call changes only the name, so the header
    // keeps `size`.
    style.font(all_cells(), QStringLiteral("Helvetica"), size)
        .background(row_range(0), ReportGenerator::HEADER_COLOR)
        .text_color(row_range(0), Qt::white)
        .font_name(row_range(0), QStringLiteral("Helvetica-Bold"))
        .grid(all_cells(), 0.5, GRID_COLOR)
        .row_backgrounds(rows_from(1), {Qt::white, BAND_COLOR})
        .valign(rows_from(1), VAlign::Middle)  // wrapping and plain cells of a row on one line
        .top_padding(all_cells(), 6)
        .bottom_padding(all_cells(), 6);
}

}  // namespace

void ReportGenerator::set_practice(const JsonObject& practice_settings) {
    // Cleared first so that a key absent from the new settings does not keep its old value.
    practice.clear();
    for (const auto& member : practice_settings)
        practice.insert(member.first, member.second.is_null() ? QString() : member.second.display_text());
}

// The sample sheet must be in place before the body runs, because several styles below are derived
// from its "Normal" and "Heading2".
ReportGenerator::ReportGenerator(const JsonObject& practice_settings) : styles(StyleSheet::sample()) {
    set_practice(practice_settings);

    const ParagraphStyle& body = styles[QStringLiteral("Normal")];
    const ParagraphStyle& heading = styles[QStringLiteral("Heading2")];
    const QColor dark(0x33, 0x33, 0x33);
    // The names given here are the keys the reports use for lookup, so a renamed style must be
    // renamed at each use. This one starts from a default ParagraphStyle and takes nothing from
    // "Normal".
    styles.add(style_from(ParagraphStyle(), "ReportTitle", "Helvetica-Bold", 18, 22, Align::Center, dark, 0, 12));
    styles.add(style_from(body, "ReportSubtitle", "Helvetica", 11, 12, Align::Center, QColor(0x66, 0x66, 0x66), 0, 6));
    styles.add(style_from(ParagraphStyle(), "PracticeName", "Helvetica-Bold", 16, 20, Align::Center, Qt::black, 0, 4));
    styles.add(style_from(body, "PracticeInfo", "Helvetica", 9, 12, Align::Center, QColor(0x88, 0x88, 0x88), 0, 2));
    // Held in a variable before it is added, because style_from has no parameter for the border
    // padding.
    ParagraphStyle section = style_from(heading, "SectionHeader", "Helvetica-Bold", 12, 18, Align::Left, dark, 12, 6);
    section.border_padding = 4;
    styles.add(section);
    styles.add(style_from(body, "TableCell", "Helvetica", 9, 11, Align::Left, Qt::black, 0, 0));

    // Bytes that do not decode leave a null image, which _draw_page_logo tests for; construction
    // itself goes on.
    logo = QImage::fromData(get_logo_bytes());
    assets_dir = paths::ASSETS_DIR();
}

// --- shared pieces ---

QString ReportGenerator::default_report_dir() {
    // Only composes the path under the user's home folder; it does not create the folder.
    return QDir(QDir::homePath()).filePath(QStringLiteral(".tessaly/reports"));
}

QString ReportGenerator::default_output_path(const QString& stem, const QDateTime& when) {
    // Two reports of one kind within the same second get "_2", "_3", ... so an
    // earlier report is never overwritten.
    QDir folder(default_report_dir());
    // The stem is cleaned before the time stamp joins it: "claims: march" on 5 March 2026 at
    // 14:07:09 gives "claims- march_20260305_140709".
    QString base = safe_file_stem(stem) + QLatin1Char('_') + when.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString path = folder.filePath(base + QStringLiteral(".pdf"));
    // Each try starts again from `base`, so the names run "_2", "_3" and not "_2_3". The number is
    // put into the short literal alone, so a "%1" in the stem is not taken for a placeholder.
    for (int n = 2; QFileInfo::exists(path); ++n) path = folder.filePath(base + QStringLiteral("_%1.pdf").arg(n));
    return path;
}

QString ReportGenerator::generation_line(const QDateTime& when, bool with_time) {
    // The C locale keeps month names and AM/PM in English whatever the system language is.
    const QLocale c = QLocale::c();
    QString line = QStringLiteral("Generated: ") + c.toString(when.date(), QStringLiteral("MMMM dd, yyyy"));
    // With "AP" in the format, "hh" counts in twelve hours: 14:07 prints as "02:07 PM".
    if (with_time) line += QStringLiteral(" at ") + c.toString(when.time(), QStringLiteral("hh:mm AP"));
    return line;
}

void ReportGenerator::_build_header(Story& story) const {
    // QMap::value gives an empty string for an absent key, so a missing setting and a blank one
    // are handled alike below.
    auto info = [this](const QString& key) { return practice.value(key); };
    const ParagraphStyle& info_style = styles[QStringLiteral("PracticeInfo")];

    QString name = info(QStringLiteral("name"));
    // The name line is always present, with a general wording when no name is set; the lines after
    // it appear only when they have content.
    story.push_back(Paragraph(name.isEmpty() ? QStringLiteral("Medical Practice") : name, styles[QStringLiteral("PracticeName")]));

    if (!info(QStringLiteral("domain")).isEmpty()) story.push_back(Paragraph(info(QStringLiteral("domain")), info_style));

    QStringList address_parts;
    if (!info(QStringLiteral("address")).isEmpty()) address_parts << info(QStringLiteral("address"));
    // The parts are joined from lists so that a gap leaves no stray separator. City "Springfield"
    // and state "IL" with no zip give "Springfield, IL", and " | " appears only if a street line
    // stands before it.
    QStringList place;
    for (const char* key : {"city", "state", "zip"})
        if (!info(QString::fromLatin1(key)).isEmpty()) place << info(QString::fromLatin1(key));
    if (!place.isEmpty()) address_parts << place.join(QStringLiteral(", "));
    if (!address_parts.isEmpty()) story.push_back(Paragraph(address_parts.join(QStringLiteral(" | ")), info_style));

    QStringList contact;
    if (!info(QStringLiteral("phone")).isEmpty()) contact << QStringLiteral("Phone: ") + info(QStringLiteral("phone"));
    if (!info(QStringLiteral("fax")).isEmpty()) contact << QStringLiteral("Fax: ") + info(QStringLiteral("fax"));
    if (!info(QStringLiteral("email")).isEmpty()) contact << QStringLiteral("Email: ") + info(QStringLiteral("email"));
    if (!contact.isEmpty()) story.push_back(Paragraph(contact.join(QStringLiteral(" | ")), info_style));

    story.push_back(Spacer{0.25 * INCH});
}

void ReportGenerator::_draw_page_logo(QPainter& canvas, const ReportDocument& document) const {
    if (logo.isNull()) return;
    // A failure while drawing costs the page its logo but not the report: the exception stops
    // here. Both ways out restore the painter, so the hint, font and pen set below do not leak
    // into the page's content.
    try {
        canvas.save();
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        const QString banner_path = QDir(assets_dir).filePath(QStringLiteral("header_logo.png"));
        // A missing file and one that cannot be read as an image both end as a null banner and
        // lead to the embedded logo.
        QImage banner = QFileInfo::exists(banner_path) ? QImage(banner_path) : QImage();
        // The height is a divisor in the width below, so it has to be above zero.
        if (!banner.isNull() && banner.height() > 0) {
            const double height = 0.6 * INCH;
            // Width follows from the fixed height to keep the proportions: an image of 300 x 100
            // pixels becomes 1.8 by 0.6 inches. Its top lies 0.3 inch below the page edge and its
            // foot at 0.9 inch.
            const double width = height * banner.width() / banner.height();
            canvas.drawImage(QRectF((document.page_width - width) / 2, 0.9 * INCH - height, width, height), banner);
        } else {
            const double height = 0.4 * INCH;
            const double width = height * logo.width() / std::max(1, logo.height());
            // Puts the logo's right edge 0.6 inch inside the right margin; the word mark starts
            // just after that edge.
            const double left = document.page_width - document.right_margin - width - 0.6 * INCH;
            const double bottom = 0.5 * INCH;
            // The rectangle is given by its top left corner, so the height is taken off `bottom`:
            // the logo spans 0.1 to 0.5 inch from the page top.
            canvas.drawImage(QRectF(left, bottom - height, width, height), logo);
            double x = left + width + 4;
            // drawText places text by its baseline, not its top. Here that is 0.14 inch above the
            // logo's foot, and the small suffix shares it with the larger words.
            const double baseline = bottom - 0.35 * height;
            for (const WordMarkPart& part : WORD_MARK) {
                QFont font = report_font(QStringLiteral("Helvetica"), part.size);
                canvas.setFont(font);
                canvas.setPen(QColor(part.color));
                const QString text = QString::fromLatin1(part.text);
                canvas.drawText(QPointF(x, baseline), text);
                // Measured for the device being painted on, since text widths depend on its
                // resolution; screen metrics could leave gaps or overlaps between the parts.
                x += QFontMetricsF(font, canvas.device()).horizontalAdvance(text);
            }
        }
        canvas.restore();
    } catch (...) {
        canvas.restore();
    }
}

// Walks the claim's fields in their stored order and takes codes from those whose id speaks of
// diagnoses. Order matters, because only the first six distinct codes are shown.
QString ReportGenerator::_extract_diagnoses(const Json& claim) const {
    const Json& data = ClaimView(claim).data();
    if (!data.is_object()) return QStringLiteral("N/A");
    CodeList codes(6);
    // The form keeps a diagnosis in two cells (E11 | 9): list the whole codes the
    // binding joins, where the first of those cells stands, instead of the halves.
    const QStringList joined = claim_keys::diagnosis_codes(data.object());
    bool joined_listed = false;
    // Adds the joined codes at most once, however many split cells the loop meets.
    auto list_joined = [&] {
        if (joined_listed) return;
        for (const QString& code : joined) codes.add(code);
        joined_listed = true;
    };
    for (const auto& entry : data.object()) {
        if (!entry.second.is_string() || entry.second.string_ref().isEmpty()) continue;
        const QString key = entry.first.toLower();
        // Pointer fields are excluded by name because an id can match one of the diagnosis parts
        // and still hold only letters such as "AB".
        if (!key_has_any(key, {"_21_", "dx_", "diag"}) || is_diagnosis_pointer(key)) continue;
        // Takes the id in its original case, unlike the tests above, because the set holds the ids
        // exactly as the form defines them.
        if (is_split_diagnosis_cell(entry.first)) {
            list_joined();
            continue;
        }
        codes.add(entry.second.string_ref());
    }
    // Covers claims in which the loop met no filled split cell. If the codes are already listed
    // this does nothing.
    list_joined();
    return codes.text();
}

// Scans the field ids first and then adds the codes from the binding. A code found both ways is
// listed once, and the limit of four counts over both sources.
QString ReportGenerator::_extract_procedures(const Json& claim) const {
    const Json& data = ClaimView(claim).data();
    if (!data.is_object()) return QStringLiteral("N/A");
    CodeList codes(4);
    for (const auto& entry : data.object()) {
        if (!entry.second.is_string() || entry.second.string_ref().isEmpty()) continue;
        const QString key = entry.first.toLower();
        // "_24_1_d_cpt" passes by its column part and an id with "proc" by that word, but both
        // need "_24_". An id with "24d_" lacks that piece, so it is left to the binding.
        if (key.contains(QLatin1String("_24_")) && (key.contains(QLatin1String("proc")) || names_column_d(key)))
            codes.add(entry.second.string_ref());
    }
    // The form's own box 24D ids ("24d_1_procedures_...") come through the binding.
    for (const QString& code : claim_keys::procedure_codes(data.object())) codes.add(code);
    return codes.text();
}

// The closing line never stands alone on a last page: the gap before it
// shrinks at a page's foot, and the content before it comes over with it.
void ReportGenerator::add_closing(Story& story) const {
    story.push_back(Spacer{0.5 * INCH, true});
    // A copy, so that keep_with_previous is set for this one line and not for the subtitles that
    // share the style.
    ParagraphStyle closing = styles[QStringLiteral("ReportSubtitle")];
    closing.keep_with_previous = true;
    story.push_back(Paragraph(QString::fromUtf8("\u2014 End of Report \u2014"), closing));
}

// Nothing is caught here, so an error from the build reaches the caller of the report method and
// no path is returned. `title` is set as the document's title; the heading on the page is already
// in the story.
void ReportGenerator::write_report(const Story& story, const QString& path, const QString& title) const {
    ReportDocument document(path);
    document.title = title;
    document.build(story, [this](QPainter& canvas, const ReportDocument& doc) { _draw_page_logo(canvas, doc); });
}

// --- the reports ---

QString ReportGenerator::generate_claims_report(const std::vector<Json>& claims, const QString& title,
                                                const QString& subtitle, const QString& output_path,
                                                const QHash<QString, QString>& statuses) {
    // A path given by the caller is used exactly as it is; the cleaning and numbering apply to
    // default names only.
    const QString path = output_path.isEmpty() ? default_output_path(QStringLiteral("report")) : output_path;
    const ParagraphStyle& cell_style = styles[QStringLiteral("TableCell")];
    Story story;
    _build_header(story);
    story.push_back(Paragraph(title, styles[QStringLiteral("ReportTitle")]));
    if (!subtitle.isEmpty()) story.push_back(Paragraph(subtitle, styles[QStringLiteral("ReportSubtitle")]));
    story.push_back(Paragraph(generation_line(QDateTime::currentDateTime(), true), styles[QStringLiteral("ReportSubtitle")]));
    story.push_back(Spacer{0.25 * INCH});
    story.push_back(Paragraph(QStringLiteral("Total Records: %1").arg(claims.size()), styles[QStringLiteral("SectionHeader")]));
    story.push_back(Spacer{0.1 * INCH});

    // An empty list still produces a full report, with this sentence in place of the table.
    if (claims.empty()) {
        story.push_back(Paragraph(QStringLiteral("No records found matching the criteria."), styles[QStringLiteral("Normal")]));
    } else {
        Table table;
        // This one flag decides the heading, the cell in each row and the set of widths, so that
        // the three agree on the number of columns.
        const bool with_status = !statuses.isEmpty();
        table.rows.push_back({"#", "Claim Name", "Date Created", "Diagnosis Codes", "Procedures"});
        if (with_status) table.rows.back().push_back(QStringLiteral("Status"));
        int number = 0;
        for (const Json& claim : claims) {
            // Name and codes are paragraphs so that they wrap inside their columns; the row number
            // and date are short enough for plain text. Code lists are also clipped, which limits
            // how tall a row can grow.
            table.rows.push_back({QString::number(++number), Paragraph(claim_name(claim), cell_style),
                                  claim_date(claim), Paragraph(clip_text(_extract_diagnoses(claim), 50), cell_style),
                                  Paragraph(clip_text(_extract_procedures(claim), 40), cell_style)});
            // A claim whose id is not in the map gets a blank cell, as QHash::value returns an
            // empty string for it.
            if (with_status)
                table.rows.back().push_back(Paragraph(statuses.value(claim["id"].to_string()), cell_style));
        }
        // Both sets add up to 6.8 inches: the status column takes its 1.1 inches from the name,
        // diagnosis and procedure columns. A change to one width needs a matching change
        // elsewhere.
        if (with_status) table.column_widths = {0.4 * INCH, 1.8 * INCH, 0.9 * INCH, 1.5 * INCH, 1.1 * INCH, 1.1 * INCH};
        else table.column_widths = {0.4 * INCH, 2.0 * INCH, 0.9 * INCH, 2.0 * INCH, 1.5 * INCH};
        table.repeat_rows = 1;
        // Styled here and not through list_table_look, as this table has a larger header font,
        // top-aligned rows and an outer frame. Ranges read first column, first row, last column,
        // last row, so {0, 1, 0, -1} is the number column below the header.
        table.style.background(row_range(0), HEADER_COLOR)
            .text_color(row_range(0), Qt::white)
            .font(row_range(0), QStringLiteral("Helvetica-Bold"), 10)
            .align(row_range(0), Align::Center)
            .top_padding(row_range(0), 8)
            .bottom_padding(row_range(0), 8)
            .font(rows_from(1), QStringLiteral("Helvetica"), 9)
            .align({0, 1, 0, -1}, Align::Center)
            .align({2, 1, 2, -1}, Align::Center)
            .valign(rows_from(1), VAlign::Top)
            .top_padding(rows_from(1), 6)
            .bottom_padding(rows_from(1), 6)
            .row_backgrounds(rows_from(1), {Qt::white, BAND_COLOR})
            .grid(all_cells(), 0.5, GRID_COLOR)
            .box(all_cells(), 1, HEADER_COLOR);
        story.push_back(std::move(table));
    }
    add_closing(story);
    write_report(story, path, title);
    return path;
}

QString ReportGenerator::generate_icd10_report(const QString& icd10_code, const std::vector<Json>& claims, int months_back,
                                               const QString& output_path, const QHash<QString, QString>& statuses) {
    // Filters nothing: `claims` must already be the ones holding the code within the period. The
    // code and months only word the subtitle, and 0 months leaves the period out.
    QString subtitle = QStringLiteral("Claims containing ICD-10 code: ") + icd10_code;
    if (months_back != 0) subtitle += QStringLiteral(" (Last %1 months)").arg(months_back);
    return generate_claims_report(claims, QStringLiteral("ICD-10 Code Report"), subtitle, output_path, statuses);
}

QString ReportGenerator::generate_statistics_report(const JsonObject& stats, const std::vector<Json>& recent_claims,
                                                    const QString& output_path) {
    const QString path = output_path.isEmpty() ? default_output_path(QStringLiteral("statistics")) : output_path;
    // Falls back to 0 for a figure that is missing or not a number, so the summary always has its
    // four lines.
    auto count = [&](const char* key) { return QString::number(stats.value(QString::fromLatin1(key)).to_int(0)); };
    Story story;
    _build_header(story);
    story.push_back(Paragraph(QStringLiteral("Claims Statistics Report"), styles[QStringLiteral("ReportTitle")]));
    story.push_back(Paragraph(generation_line(QDateTime::currentDateTime(), false), styles[QStringLiteral("ReportSubtitle")]));
    story.push_back(Spacer{0.25 * INCH});

    story.push_back(Paragraph(QStringLiteral("Summary"), styles[QStringLiteral("SectionHeader")]));
    story.push_back(summary_table({{"Metric", "Value"},
                                   {"Total Claims", count("total_claims")},
                                   {"Total Patients", count("total_patients")},
                                   {"Claims (Last 30 Days)", count("claims_last_30_days")},
                                   {"Claims (Last 90 Days)", count("claims_last_90_days")}}));

    // The whole section, heading included, is dropped when there are no claims to list.
    if (!recent_claims.empty()) {
        story.push_back(Spacer{0.3 * INCH});
        story.push_back(Paragraph(QStringLiteral("Recent Claims"), styles[QStringLiteral("SectionHeader")]));
        Table table;
        table.rows.push_back({"Claim Name", "Date", "Primary Diagnosis"});
        // Long names wrap inside their column rather than running under the next one.
        ParagraphStyle recent_cell = styles[QStringLiteral("TableCell")];
        recent_cell.font_size = 9;
        // Takes the first 50 in the order given, so the caller must put the newest first. Of 120
        // claims, the last 70 are not listed.
        const size_t shown = std::min<size_t>(recent_claims.size(), 50);
        for (size_t i = 0; i < shown; ++i) {
            const Json& claim = recent_claims[i];
            table.rows.push_back({Paragraph(claim_name(claim), recent_cell), Paragraph(claim_date(claim), recent_cell),
                                  Paragraph(clip_text(_extract_diagnoses(claim), 30), recent_cell)});
        }
        table.column_widths = {2.5 * INCH, 1.0 * INCH, 2.0 * INCH};
        table.repeat_rows = 1;
        list_table_look(table.style, 9);
        story.push_back(std::move(table));
    }
    add_closing(story);
    write_report(story, path, QStringLiteral("Claims Statistics Report"));
    return path;
}

QString ReportGenerator::generate_grouped_report(const GroupedData& grouped_data, const QString& title,
                                                 const QString& group_label, const QString& description,
                                                 const QString& output_path, const GroupedLabels& labels,
                                                 const ReportNotes& notes) {
    // "Charges by Payer" becomes "charges_by_payer"; characters that a file name cannot hold are
    // dealt with by default_output_path.
    const QString stem = title.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString path = output_path.isEmpty() ? default_output_path(stem) : output_path;
    Story story;
    _build_header(story);
    story.push_back(Paragraph(title, styles[QStringLiteral("ReportTitle")]));
    story.push_back(Paragraph(generation_line(QDateTime::currentDateTime(), false), styles[QStringLiteral("ReportSubtitle")]));
    if (!description.isEmpty()) story.push_back(Paragraph(description, styles[QStringLiteral("ReportSubtitle")]));
    if (!notes.scope.isEmpty()) story.push_back(Paragraph(notes.scope, styles[QStringLiteral("ReportSubtitle")]));
    story.push_back(Spacer{0.25 * INCH});

    // Summed before any table is made, because the summary shows the totals and each row's share
    // needs the full amount.
    qint64 total_count = 0;
    Money total_charges;
    for (const GroupedRow& row : grouped_data) {
        total_count += row.count;
        total_charges += row.charges;
    }

    story.push_back(Paragraph(QStringLiteral("Summary"), styles[QStringLiteral("SectionHeader")]));
    story.push_back(summary_table({{"Metric", "Value"},
                                   {labels.total_count, QString::number(total_count)},
                                   {labels.total_amount, total_charges.format()},
                                   {"Categories", QString::number(grouped_data.size())}}));

    story.push_back(Spacer{0.3 * INCH});
    story.push_back(Paragraph(QStringLiteral("Breakdown by ") + group_label, styles[QStringLiteral("SectionHeader")]));
    Table table;
    table.rows.push_back({group_label, labels.count_column, labels.amount_column, "% of Total"});
    ParagraphStyle category_style = styles[QStringLiteral("TableCell")];
    category_style.font_size = 10;
    category_style.leading = 12;
    // Each share is rounded by itself to one decimal, so 25 of 200 reads "12.5%". Three equal rows
    // read 33.3% each and add up to 99.9, which is why the totals row has a fixed "100.0%". That
    // text is left blank for a negative total as well as for zero.
    auto share_text = [&](Money part) { return QString::number(percent_of(part, total_charges), 'f', 1) + QLatin1Char('%'); };
    for (const GroupedRow& row : grouped_data)
        table.rows.push_back({Paragraph(row.category, category_style),
                              QString::number(row.count), row.charges.format(), share_text(row.charges)});
    // The totals row closes a table that has rows (a share of a zero total is left blank).
    if (!grouped_data.empty())
        table.rows.push_back({"Total", QString::number(total_count), total_charges.format(),
                              total_charges.is_positive() ? QStringLiteral("100.0%") : QString()});
    table.column_widths = {2.5 * INCH, 1.0 * INCH, 1.5 * INCH, 1.0 * INCH};
    table.repeat_rows = 1;
    list_table_look(table.style, 10);
    // Centres the columns from the second to the last, headings included, and keeps the category
    // names on the left.
    table.style.align({1, 0, -1, -1}, Align::Center).align(column_range(0), Align::Left);
    // Applied after the shared look, which bands every row below the header, and under the same
    // condition that added the totals row.
    if (!grouped_data.empty()) totals_row_look(table.style);
    story.push_back(std::move(table));
    // The gap belongs to the notes, so a report without any runs straight on to the closing line.
    if (!notes.after_table.isEmpty()) {
        story.push_back(Spacer{0.15 * INCH});
        for (const QString& line : notes.after_table) story.push_back(Paragraph(line, styles[QStringLiteral("Normal")]));
    }

    add_closing(story);
    write_report(story, path, title);
    return path;
}
