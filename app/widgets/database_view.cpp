/*
 * Builds the practice's patient list as an accordion: closed patients are single painted rows, and
 * an open patient is a section holding a table of its claims. Every change of sort order, search
 * text, open patient or stored data ends in refresh(), which throws the list away and rebuilds it
 * through build_list(). Until the store is loaded, patients and claims can come from a page reader
 * instead, and finish_loading() switches to the store. Caches of the sorted patients, claim counts
 * and last search keep rebuilds cheap, and they are checked by object identity. Deleting,
 * creating, backup, import and 837/835 exchange start here and normally finish with another
 * refresh().
 */
#include "widgets/database_view.h"
#include "billing/stored_records.h"

#include "store/backup.h"
#include "store/store_events.h"
#include "platform/console.h"
#include "store/database.h"
#include "store/practice_pages.h"
#include "widgets/busy_cursor.h"
#include "widgets/edi_dialogs.h"
#include "widgets/plain_text.h"
#include "widgets/posting_dialog.h"
#include "ui_logic/delete_confirmations.h"
#include "util/display_text.h"
#include "ui_logic/file_folders.h"
#include "ui_logic/records_browser_rules.h"
#include "platform/settings.h"
#include "util/values.h"

#include <optional>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace {

// The very same objects in the same order: the lists hold references, so an
// address is never reused for another object while both are alive.
bool same_objects(const std::vector<Json>& a, const std::vector<Json>& b) {
    // Only addresses are compared, so the check costs one step per element however large the
    // objects are. Two lists with equal contents in different objects count as different, which at
    // worst causes a sort or a count to be done again.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (&a[i].object() != &b[i].object()) return false;
    return true;
}

const QColor BRAND_RED(0x6B, 0x00, 0x00);
const QColor ROW_HIGHLIGHT(0xFF, 0xEC, 0xF1);
// Holds the claim's index in claims_. The role after Qt::UserRole is used because the number cell
// keeps the record id in Qt::UserRole itself. Sorting moves the items but not claims_, so this
// number is the link from a displayed row back to its claim.
const int CLAIM_INDEX_ROLE = Qt::UserRole + 1;

// The dark-red gradient button of the browser ("New Claim", the chooser's buttons).
QString dark_red_button_style(const QString& selector, const QString& font, const QString& padding) {
    // The three-argument arg() fills the markers in one pass, so the selector lands in the normal,
    // hover and pressed rules alike, and a percent sign inside the font or padding text is not
    // taken for another marker. The selector must therefore be one that still works with ":hover"
    // appended.
    return QStringLiteral(
               "%1 { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000, stop:1 #8B0000);"
               " color: white; border: 1px solid #2d0000; border-radius: 5px; padding: %3; %2 }"
               "%1:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000, stop:1 #9B0000); }"
               "%1:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000, stop:1 #7B0000); }")
        .arg(selector, font, padding);
}

void add_drop_shadow(QWidget* widget) {
    // A graphics effect belongs to one widget at a time, and the widget deletes it. That is why a
    // new effect is made for each call instead of one being shared between buttons.
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(12);
    shadow->setOffset(3, 3);
    shadow->setColor(QColor(0, 0, 0, 180));
    widget->setGraphicsEffect(shadow);
}

// The size is in pixels, so text drawn by hand inside a fixed pixel height, such as the patient
// rows and the template badge, keeps its proportions whatever the font resolution. point_font() is
// for text that should follow that resolution.
QFont pixel_font(int pixels, bool bold, const QString& family = QStringLiteral("Segoe UI")) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont point_font(int points, bool bold) {
    QFont font(QStringLiteral("Segoe UI"), points);
    font.setBold(bold);
    return font;
}

// Header texts and widths of the 121 columns, measured once.
struct ColumnLayout {
    QStringList headers;
    std::vector<int> widths;
};

// The layout is computed by the first call and then shared by every table, since measuring more
// than a hundred headers for each opened patient would be wasted work. The first call needs a
// running QApplication, because font metrics depend on it.
const ColumnLayout& column_layout() {
    static const ColumnLayout layout = [] {
        ColumnLayout l;
        // The eight headers here and the eight widths below describe the fixed columns in the same
        // order, and the box columns follow directly after them. A fixed column added or moved
        // must be changed in both lists and in the column constants, or widths and cells land
        // under the wrong header.
        l.headers << QStringLiteral("Last Modified") << QString() << QString() << QStringLiteral("#")
                  << QStringLiteral("Billed") << QStringLiteral("Paid") << QStringLiteral("Balance") << QStringLiteral("Status");
        QFontMetrics date_metrics(point_font(9, false));
        // Room for a six-figure-style sample amount plus 16 pixels of padding. Billed, Paid and
        // Balance share the width, so the three columns line up as equals.
        const int money_width = date_metrics.horizontalAdvance(QStringLiteral("$99,999.99")) + 16;
        l.widths = {date_metrics.horizontalAdvance(QStringLiteral("MAR-22-2026  (09:02 PM)")) + 14, 55, 72, 30,
                    money_width, money_width, money_width, date_metrics.horizontalAdvance(QStringLiteral("Denied")) + 24};
        QFontMetrics header_metrics(point_font(10, true));
        for (const BoxColumn& column : box_columns()) {
            QString header = clean_field_name(QString::fromUtf8(column.label));
            l.headers << header;
            // A box column is as wide as its cleaned header in the bold header font plus 14
            // pixels, so a header measuring 80 pixels gives a 94-pixel column. Cell contents are
            // not measured.
            l.widths.push_back(header_metrics.horizontalAdvance(header) + 14);
        }
        return l;
    }();
    return layout;
}

}  // namespace

// ---------------------------------------------------------------- items

NumericTableWidgetItem::NumericTableWidgetItem(const QString& text) : QTableWidgetItem(text) {}

// has_sort_value is kept apart from the value itself because an empty sort value is legitimate: an
// empty box still has to be compared by value and not by its displayed text.
NumericTableWidgetItem::NumericTableWidgetItem(const QString& text, const QString& value)
    : QTableWidgetItem(text), sort_value(value), has_sort_value(true) {}

// Used by the table when sorting. With a sort value on both sides, the values are compared as
// numbers if both read as numbers, otherwise as text; without one, the displayed texts are
// compared. Values reading as 9 and 10 thus sort 9 first, where a text comparison would put "10"
// first.
bool NumericTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    auto* numeric = dynamic_cast<const NumericTableWidgetItem*>(&other);
    if (!has_sort_value || !numeric || !numeric->has_sort_value) return text() < other.text();
    std::optional<double> mine = cell_sort_number(sort_value);
    std::optional<double> theirs = cell_sort_number(numeric->sort_value);
    if (mine && theirs) return *mine < *theirs;
    return sort_value < numeric->sort_value;
}

void ClaimsTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Ordinary cells, and badge cells of claims that are not templates, take the standard drawing.
    // Only a badge cell with a text goes on to the pill below.
    if (index.column() != BADGE_COLUMN || index.data().toString().isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The template badge: small white capitals on a dark-red pill, over the cell's
    // own background (the item's text is cleared after initStyleOption reads it,
    // or the word would show behind the pill).
    QStyleOptionViewItem plain = option;
    initStyleOption(&plain, index);
    plain.text.clear();
    // The option can arrive without a widget, in which case the application's style draws the cell
    // background.
    QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
    // The painter is shared with the cells drawn after this one, so its pen, brush, font and
    // antialiasing are put back by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = pixel_font(9, true);
    QFontMetrics metrics(font);
    QString text = index.data().toString();
    // The pill is sized from the text, with 5 pixels to spare on the left and right and 2 above
    // and below, and then centred in the cell. A word measuring 50 by 11 pixels gives a 60 by 15
    // pill.
    QRect badge(0, 0, metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    badge.moveCenter(option.rect.center());
    painter->setPen(Qt::NoPen);
    painter->setBrush(BRAND_RED);
    painter->drawRoundedRect(badge, 3, 3);
    painter->setPen(Qt::white);
    painter->setFont(font);
    painter->drawText(badge, Qt::AlignCenter, text);
    painter->restore();
}

// ---------------------------------------------------------------- claims table

ClaimsTable::ClaimsTable(const std::vector<Json>& ordered_claims, const QString& highlighted_id,
                         const QString& active_id, const ClaimBalances* balances, QWidget* parent)
    : QWidget(parent), claims_(ordered_claims) {
    // The table is filled once and never updated in place: a changed claim shows up because the
    // view builds a new ClaimsTable. claims_ keeps the order given, and each row's cells record
    // their index in it.
    const ColumnLayout& columns = column_layout();
    const std::vector<BoxColumn>& boxes = box_columns();
    const int row_count = int(claims_.size());
    const int column_count = FIXED_COLUMN_COUNT + int(boxes.size());

    actual_table = new QTableWidget(row_count, column_count, this);
    actual_table->setObjectName(QStringLiteral("claims_table"));
    actual_table->setItemDelegate(new ClaimsTableDelegate(actual_table));
    actual_table->setFont(point_font(9, false));
    actual_table->setHorizontalHeaderLabels(columns.headers);
    actual_table->setAlternatingRowColors(false);
    actual_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows can be picked (Ctrl/Shift-click) for actions on the selected claims.
    actual_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    actual_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The table is made tall enough for all its rows at the end of this constructor, so scrolling
    // up and down belongs to the patient list around it. A second vertical scroll bar here would
    // only compete with that one.
    actual_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actual_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    actual_table->setWordWrap(false);
    actual_table->setStyleSheet(QStringLiteral(
        "QTableWidget { gridline-color: #ddd; background: #f5f5f5; color: #333333; border: none;"
        " font-family: 'Segoe UI'; font-size: 9pt; }"
        "QTableWidget::item:selected { background: #FFECF1; color: black; }"
        "QHeaderView::section { background: #f0f0f0; font-size: 10px; font-weight: bold; border: 1px solid #ddd;"
        " padding: 2px 4px; }"));

    QHeaderView* vertical = actual_table->verticalHeader();
    vertical->hide();
    // Every row must have exactly row_height() pixels, because the total height set below is
    // computed from that figure and not measured from the rows.
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setDefaultSectionSize(row_height());

    QHeaderView* header = actual_table->horizontalHeader();
    // Dragging a header changes only where a column is seen. Cells and click signals keep using
    // the logical column numbers, so the column constants stay right after a move.
    header->setSectionsMovable(true);
    header->setTextElideMode(Qt::ElideNone);
    header->setMinimumHeight(20);
    header->setHighlightSections(false);
    // Both sides come from box_columns(): the widths hold the fixed columns plus one entry per
    // box, which must equal column_count for this unchecked index to stay in range.
    for (int c = 0; c < column_count; ++c) header->resizeSection(c, columns.widths[size_t(c)]);
    // The date column is measured in the font the cells are drawn in, so its text is never cut.
    actual_table->ensurePolished();
    int date_width = QFontMetrics(actual_table->font()).horizontalAdvance(QStringLiteral("MAR-22-2026  (09:02 PM)")) + 14;
    header->resizeSection(DATE_COLUMN, std::max(columns.widths[DATE_COLUMN], date_width));
    // The user cannot resize this column, so the full date and time stay readable. The other
    // columns keep the header's adjustable mode.
    header->setSectionResizeMode(DATE_COLUMN, QHeaderView::Fixed);

    const QBrush highlight_brush(ROW_HIGHLIGHT);
    const QBrush black_brush(Qt::black);
    const QBrush empty_brush(QColor(0x99, 0x99, 0x99));
    const QBrush delete_brush(QColor(0x8B, 0x00, 0x00));
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

    // One entry per claim, in the order of claims_. A value of zero or less means the claim has no
    // number, and its cell is left blank.
    const std::vector<int> numbers = claim_numbers(claims_);
    for (int row = 0; row < row_count; ++row) {
        const Json& claim = claims_[size_t(row)];
        const QString id = ClaimView(claim).id();
        // The test for an empty id matters: highlighted_id and active_id are empty when nothing is
        // marked, so a claim without an id would otherwise match them and be highlighted.
        const bool marked = !id.isEmpty() && (id == highlighted_id || id == active_id);
        // Applies the flags to a cell and, in a marked row, the highlight colours. Cells with
        // colours of their own, such as the delete icon and the template badge, set their flags
        // directly so the highlight does not replace those colours.
        auto mark = [&](QTableWidgetItem* item) {
            item->setFlags(flags);
            if (marked) {
                item->setBackground(highlight_brush);
                item->setForeground(black_brush);
            }
        };

        QString modified = claim_modified_text(claim);
        // The cell shows the formatted date but sorts by the claim's own modified text, because a
        // display form such as "MAR-22-2026" would sort by month name.
        auto* date = new NumericTableWidgetItem(format_claim_date(modified), modified);
        mark(date);
        actual_table->setItem(row, DATE_COLUMN, date);

        auto* remove = new QTableWidgetItem(QStringLiteral("🗑"));
        remove->setFlags(flags);
        remove->setTextAlignment(Qt::AlignCenter);
        remove->setForeground(delete_brush);
        remove->setToolTip(QStringLiteral("Delete this claim"));
        actual_table->setItem(row, DELETE_COLUMN, remove);

        bool is_template = ClaimView(claim).is_template();
        // The item's text is only the signal for ClaimsTableDelegate, which draws the pill from
        // it. An empty text makes the delegate fall back to a plain cell.
        auto* badge = new QTableWidgetItem(is_template ? QStringLiteral("TEMPLATE") : QString());
        if (is_template) {
            badge->setFlags(flags);
            badge->setToolTip(QStringLiteral("This record is a Template"));
        } else {
            mark(badge);
        }
        actual_table->setItem(row, BADGE_COLUMN, badge);

        const int claim_number = numbers[size_t(row)];
        const QString number_text = claim_number > 0 ? QString::number(claim_number) : QString();
        auto* number = new NumericTableWidgetItem(number_text, number_text);
        // Two lookups depend on this cell: row_of_record() finds a row by the id, and
        // claim_at_row() finds the claim by the index. Both keep working after a sort because the
        // data travels with the item.
        number->setData(Qt::UserRole, id);
        number->setData(CLAIM_INDEX_ROLE, row);
        mark(number);
        actual_table->setItem(row, ROW_NUMBER_COLUMN, number);

        // Where the claim stands, from the same exact cents as the receivables.
        const ClaimBalances::const_iterator known = balances ? balances->constFind(id) : ClaimBalances::const_iterator();
        const ClaimMoneyCells money = is_template ? template_money_cells()
                                                  : claim_money_cells(balances && known != balances->constEnd() ? &*known : nullptr);
        const std::pair<int, QString> money_cells[] = {
            {BILLED_COLUMN, money.billed}, {PAID_COLUMN, money.paid}, {BALANCE_COLUMN, money.balance}, {STATUS_COLUMN, money.status}};
        // Postings left out of the figures because an amount does not read are named on the cells.
        const QString not_counted = !is_template && balances && known != balances->constEnd() && !known->not_counted.isEmpty()
                                        ? QStringLiteral("Not counted: ") + known->not_counted.join(QLatin1Char('\n'))
                                        : QString();
        // The same text serves for display and as the sort value. The three amounts are aligned
        // right so their digits line up, while the status is a word and keeps the default
        // alignment.
        for (const auto& [column, text] : money_cells) {
            auto* cell = new NumericTableWidgetItem(text, text);
            mark(cell);
            if (!not_counted.isEmpty()) cell->setToolTip(not_counted);
            if (column != STATUS_COLUMN) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            actual_table->setItem(row, column, cell);
        }

        // claim_row_texts() has to return one text for each box column in the order of
        // box_columns(), since the loop below indexes it without a check.
        const QStringList texts = claim_row_texts(claim);
        for (size_t b = 0; b < boxes.size(); ++b) {
            const QString& text = texts[int(b)];
            // The displayed text is wrapped for reading direction, but the sort value is the raw
            // box text. Sorting on the wrapped text would let the added characters take part in
            // the comparison and stop numbers from being read as numbers.
            auto* cell = new NumericTableWidgetItem(isolated_for_display(text), text);
            cell->setFlags(flags);
            // The first box cell repeats the claim index as a fallback for claim_at_row(), for a
            // row that has no number cell.
            if (b == 0) cell->setData(CLAIM_INDEX_ROLE, row);
            if (marked) {
                cell->setBackground(highlight_brush);
                cell->setForeground(black_brush);
            } else if (text.isEmpty()) {
                cell->setForeground(empty_brush);
            }
            actual_table->setItem(row, FIXED_COLUMN_COUNT + int(b), cell);
        }
    }

    // Sorting by a header click; the rows start in the order given, no column sorted.
    header->setSortIndicatorShown(false);
    // A click on the column already sorted upwards turns it downwards; any other click starts
    // upwards. Three clicks on a fresh column give ascending, descending, ascending. The table's
    // built-in sorting is not switched on, so the rows stay in the given order until this first
    // runs.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
        sort_order_ = (column == sort_column_ && sort_order_ == Qt::AscendingOrder) ? Qt::DescendingOrder
                                                                                      : Qt::AscendingOrder;
        sort_column_ = column;
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, sort_order_);
        actual_table->sortItems(column, sort_order_);
    });
    // The row is translated through claim_at_row() because after a sort it no longer equals the
    // index in claims_. The claim is held in a local value before the signal goes out, since a
    // receiver may rebuild the list this table belongs to.
    connect(actual_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        Json claim = claim_at_row(row);
        if (!claim.is_null()) emit claim_double_clicked(claim);
    });
    connect(actual_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != DELETE_COLUMN) return;
        Json claim = claim_at_row(row);
        if (!claim.is_null()) emit delete_claim_clicked(claim);
    });

    int header_height = header->sizeHint().height();
    // A style that reports no usable header height gets 35 pixels, so the total below is not short
    // by a whole header.
    if (header_height <= 0) header_height = 35;
    // The table's height is the sum of header, rows, horizontal scroll bar and 4 pixels for
    // borders. With a 20-pixel header, ten rows of 30 and a 15-pixel bar that is 20 + 300 + 15 + 4
    // = 339. The widget gets the same fixed height, so the list's layout can neither squeeze nor
    // stretch it.
    int height = header_height + row_count * row_height() + actual_table->horizontalScrollBar()->sizeHint().height() + 4;
    actual_table->setFixedHeight(height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(actual_table);
    setFixedHeight(height);
}

// The claims come back in the order they stand on screen, because the selection model reports rows
// in the order they were picked. Rows that lead to no claim are left out, and no selection gives
// an empty list, which callers must handle.
std::vector<Json> ClaimsTable::selected_claims() const {
    std::vector<int> rows;
    for (const QModelIndex& index : actual_table->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    std::vector<Json> claims;
    for (int row : rows) {
        Json claim = claim_at_row(row);
        if (!claim.is_null()) claims.push_back(std::move(claim));
    }
    return claims;
}

// Translates a displayed row into its claim through the index stored in the cells. A missing row,
// missing data or an index outside claims_ gives a null Json, so callers test is_null() before
// they act.
Json ClaimsTable::claim_at_row(int row) const {
    QTableWidgetItem* item = actual_table->item(row, ROW_NUMBER_COLUMN);
    if (!item) item = actual_table->item(row, FIXED_COLUMN_COUNT);
    if (!item) return Json();
    bool ok = false;
    int index = item->data(CLAIM_INDEX_ROLE).toInt(&ok);
    if (!ok || index < 0 || index >= int(claims_.size())) return Json();
    return claims_[size_t(index)];
}

// Searches the rows as they stand now, because a sort may have moved the record. Gives -1 when no
// row carries the id.
int ClaimsTable::row_of_record(const QString& record_id) const {
    for (int row = 0; row < actual_table->rowCount(); ++row) {
        QTableWidgetItem* item = actual_table->item(row, ROW_NUMBER_COLUMN);
        if (item && item->data(Qt::UserRole).toString() == record_id) return row;
    }
    return -1;
}

// ---------------------------------------------------------------- patient rows

PatientHeaderRow::PatientHeaderRow(const QString& id, const QString& name, int claim_count, QWidget* parent)
    : QWidget(parent), template_id(id), display_name(name), count_text(claim_count_text(claim_count)) {
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
    // Tells Qt not to clear the background before painting. In return paintEvent() has to cover
    // every pixel of the row in both of its states, or leftovers of earlier drawing would show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PatientHeaderRow::set_flashed(bool flashed) {
    flashed_ = flashed;
    update();
}

void PatientHeaderRow::paintEvent(QPaintEvent*) {
    // The fonts are static so that they are made once for all rows; a list can hold many of these
    // rows and repaints them while scrolling.
    static const QFont arrow_font = pixel_font(11, true);
    static const QFont name_font = pixel_font(13, true);
    static const QFont count_font = pixel_font(11, false);
    QPainter p(this);
    if (flashed_) {
        // The rounded rectangle leaves the corners uncovered, so the window colour is laid down
        // first to keep the promise of opaque painting.
        p.fillRect(rect(), palette().window());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xFF, 0xD7, 0x00), 2));
        p.setBrush(QColor(0xFF, 0xF3, 0xCD));
        // The outline is 2 pixels wide and centred on the rectangle's edge, so moving the edge in
        // by 1 pixel keeps the whole line inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        p.setRenderHint(QPainter::Antialiasing, false);
    } else {
        p.fillRect(rect(), QColor(0xEC, 0xEF, 0xF1));
        p.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xDD, 0xDD, 0xDD));
    }
    QRect line = rect().adjusted(10, 5, -10, -5);
    int x = line.left();
    // Draws one piece of text at x and moves x past it, so the order of the calls is the order on
    // screen. The arrow is followed by 6 pixels; name and count have no gap between them, so any
    // space there has to come from count_text.
    auto draw = [&](const QFont& font, const QColor& colour, const QString& text, int gap) {
        p.setFont(font);
        p.setPen(colour);
        QFontMetrics metrics(font);
        p.drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += metrics.horizontalAdvance(text) + gap;
    };
    draw(arrow_font, BRAND_RED, QStringLiteral("▶"), 6);
    draw(name_font, Qt::black, display_name, 0);
    draw(count_font, QColor(0x55, 0x55, 0x55), count_text, 0);
}

// The click counts on release and only inside the row, so a press can still be called off by
// dragging away before letting go.
void PatientHeaderRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) emit clicked(template_id);
}

OpenPatientSection::OpenPatientSection(const Json& patient_, const std::vector<Json>& ordered_claims, bool highlighted,
                                       const QString& highlighted_record_id, const QString& active_record_id,
                                       const ClaimBalances* balances, QWidget* parent)
    : QFrame(parent), template_id(PatientView(patient_).id()), patient(patient_) {
    // highlight_template() adds a style rule for this object name when it flashes an open patient.
    // Renaming it here alone would stop the flash from showing.
    setObjectName(QStringLiteral("open_patient_section"));
    // arg() applies to the first literal only, and the button's rules are appended afterwards
    // already filled in. Only the header's background depends on whether the patient is
    // highlighted.
    setStyleSheet(
        QStringLiteral("QFrame#open_patient_header { background: %1; }"
                       "QLabel#open_patient_arrow { color: black; font-size: 13px; }"
                       "QLabel#open_patient_name { color: black; font-size: 16px; font-weight: bold; }"
                       "QPushButton#delete_patient_button { background: transparent; color: #8B0000; border: none;"
                       " font-size: 16px; }"
                       "QPushButton#delete_patient_button:hover { color: #cc0000; }"
                       "QPushButton#delete_patient_button:pressed { color: #550000; }"
                       "QLabel#no_claims_label { color: #666; font-style: italic; padding: 20px; }")
            .arg(highlighted ? QStringLiteral("#FFECF1") : QStringLiteral("white")) +
        dark_red_button_style(QStringLiteral("QPushButton#new_claim_button"), QStringLiteral("font-size: 13px; font-weight: normal;"),
                              QStringLiteral("6px 14px")));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("open_patient_header"));
    header->setFixedHeight(32);
    header->setCursor(Qt::PointingHandCursor);
    // A QFrame has no click signal, so eventFilter() below watches the header for mouse releases.
    // The two buttons on the header handle their own mouse events, so using them does not also
    // close the section.
    header->installEventFilter(this);
    header_line = header;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 2, 10, 2);
    auto* arrow = new QLabel(QStringLiteral("▼"), header);
    arrow->setObjectName(QStringLiteral("open_patient_arrow"));
    arrow->setFixedWidth(20);
    row->addWidget(arrow);
    // "Untitled" stands in only when the patient has no name key at all. A name that is present
    // but null still goes through clean_display_name().
    QString name = patient[record_keys::NAME].is_null() && !patient.contains(record_keys::NAME)
                       ? QStringLiteral("Untitled")
                       : clean_display_name(patient[record_keys::NAME].display_text());
    name_label = plain_label(isolated_for_display(name), header);
    name_label->setObjectName(QStringLiteral("open_patient_name"));
    name_label->setFont(point_font(13, true));
    row->addWidget(name_label);
    row->addStretch();
    new_claim_button = new QPushButton(QStringLiteral("New Claim"), header);
    new_claim_button->setObjectName(QStringLiteral("new_claim_button"));
    new_claim_button->setCursor(Qt::PointingHandCursor);
    add_drop_shadow(new_claim_button);
    row->addWidget(new_claim_button);
    delete_button = new QPushButton(QStringLiteral("🗑"), header);
    delete_button->setObjectName(QStringLiteral("delete_patient_button"));
    delete_button->setFixedSize(32, 32);
    delete_button->setToolTip(QStringLiteral("Delete this patient"));
    delete_button->setCursor(Qt::PointingHandCursor);
    row->addWidget(delete_button);
    layout->addWidget(header);

    // Exactly one of the two widgets is made: the table for a patient with claims, the hint
    // otherwise. Code that uses records_table from outside therefore tests it for null first.
    if (!ordered_claims.empty()) {
        records_table = new ClaimsTable(ordered_claims, highlighted_record_id, active_record_id, balances, this);
        layout->addWidget(records_table);
    } else {
        no_claims_label = new QLabel(QStringLiteral("No claims yet. Click 'New Claim' to add one."), this);
        no_claims_label->setObjectName(QStringLiteral("no_claims_label"));
        no_claims_label->setAlignment(Qt::AlignCenter);
        no_claims_label->setFixedHeight(80);
        layout->addWidget(no_claims_label);
    }
}

bool OpenPatientSection::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_line && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && header_line->rect().contains(mouse->pos())) {
            // The slot connected to this rebuilds the list and so retires this very section. That
            // works because refresh() releases the old list with deleteLater(), leaving the
            // section alive until this event has been dealt with.
            emit header_clicked(template_id);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the browser

DatabaseView::DatabaseView(Database& db_, Settings& settings_, QWidget* parent)
    : QWidget(parent), db(db_), settings(settings_) {
    // The file choosers are replaceable functions, and the backup, import and 837/835 code in this
    // class asks for files through them. Replacing them lets a caller supply a path without a
    // window opening.
    choose_save_file = [](QWidget* p, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(p, title, start, filter);
    };
    choose_open_file = [](QWidget* p, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(p, title, start, filter);
    };

    // What another program (a command, another window) changes shows here too.
    auto* store_events = new StoreEvents(db, this);
    connect(store_events, &StoreEvents::changed_outside, this, [this] {
        if (loading()) return;  // pages_poll_ looks meanwhile
        // A hidden view is only marked as stale, and showEvent() fills it later. The signal after
        // it goes out either way, so listeners learn of the change even when the list is out of
        // sight.
        if (isVisible()) refresh();
        else fill_when_shown_ = true;
        emit changed_outside();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* sort_bar = new QFrame(this);
    sort_bar->setObjectName(QStringLiteral("patient_sort_bar"));
    sort_bar->setFixedHeight(28);
    sort_bar->setStyleSheet(QStringLiteral("QFrame#patient_sort_bar { background: #e0e0e0; border-bottom: 1px solid #bbb; }"
                                           "QLabel { color: black; font-size: 12px; font-weight: bold; background: transparent; }"));
    auto* sort_row = new QHBoxLayout(sort_bar);
    sort_row->setContentsMargins(10, 0, 10, 0);
    sort_label_ = new QLabel(QStringLiteral("Patient Name  ▲"), sort_bar);
    sort_label_->setCursor(Qt::PointingHandCursor);
    sort_label_->setToolTip(QStringLiteral("Click to sort patients A→Z / Z→A"));
    // A QLabel has no click signal; this object's eventFilter() turns a mouse release on the label
    // into a change of sort order.
    sort_label_->installEventFilter(this);
    sort_row->addWidget(sort_label_);
    sort_row->addSpacing(16);
    page_note_ = new QLabel(sort_bar);
    page_note_->setObjectName(QStringLiteral("page_note"));
    // Plain text keeps the note from being read as markup, since part of it is the loading message
    // handed in by a caller.
    page_note_->setTextFormat(Qt::PlainText);
    page_note_->setStyleSheet(QStringLiteral("QLabel#page_note { color: #6B0000; font-size: 11px; font-weight: normal; }"));
    page_note_->hide();
    sort_row->addWidget(page_note_);
    sort_row->addStretch();
    patient_search = new QLineEdit(sort_bar);
    patient_search->setObjectName(QStringLiteral("patient_search"));
    patient_search->setPlaceholderText(QStringLiteral("Find patient: name, account # or insured ID"));
    patient_search->setClearButtonEnabled(true);
    patient_search->setFixedSize(320, 22);
    patient_search->setStyleSheet(QStringLiteral(
        "QLineEdit#patient_search { background: white; color: black; border: 1px solid #bbb; border-radius: 3px;"
        " padding: 0 6px; font-size: 12px; }"
        "QLineEdit#patient_search:focus { border: 1px solid #6B0000; }"));
    patient_search->installEventFilter(this);
    // A large practice is filtered once typing pauses rather than at every keystroke.
    auto* search_pause = new QTimer(this);
    search_pause->setSingleShot(true);
    search_pause->setInterval(250);
    // The timer fires once, 250 ms after the last change, because starting a running timer begins
    // its wait again. Typing five letters in quick succession thus rebuilds a large list once.
    connect(search_pause, &QTimer::timeout, this, [this] { refresh(); });
    connect(patient_search, &QLineEdit::textChanged, this, [this, search_pause] {
        // Without pages the list is filled with the search applied once the store is read.
        if (loading() && !reads_pages()) return;
        const size_t filter_at_once_below = 1000;  // patients
        // The size of the last sorted list decides: 999 patients are filtered at every keystroke,
        // 1000 or more only after the pause.
        if (patients_sorted_.size() >= filter_at_once_below) {
            search_pause->start();
            return;
        }
        // A wait left over from when the list was larger would otherwise rebuild the list a second
        // time shortly after this refresh.
        search_pause->stop();
        refresh();
    });
    sort_row->addWidget(patient_search);
    layout->addWidget(sort_bar);

    scroll_area_ = new QScrollArea(this);
    scroll_area_->setObjectName(QStringLiteral("patient_list"));
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_area_, 1);
    // While a claim is active, the list is held at its end: each time laying out the rows changes
    // the scrolling range, the bar is moved to the new maximum.
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (!active_record_id.isEmpty()) scroll_area_->verticalScrollBar()->setValue(maximum);
    });
    // Only the user's own scrolling to the end adds rows (a scroll made by the program does not).
    connect(scroll_area_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        QScrollBar* bar = scroll_area_->verticalScrollBar();
        if (rows_pending_from_ < rows_pending_.size() && bar->sliderPosition() >= bar->maximum() - bar->pageStep())
            show_more_rows();
    });

    // While pages are shown, another program's change is looked for as the store's events do.
    pages_poll_ = new QTimer(this);
    // The timer is only set up here. refresh() starts it once a page reader has been opened, and
    // finish_loading() stops it.
    pages_poll_->setInterval(1000);
    connect(pages_poll_, &QTimer::timeout, this, [this] {
        if (!reads_pages() || !pages_->changed()) return;
        // build_list() shows a remembered problem and tries nothing further, so the problem has to
        // be dropped before the pages can be read afresh.
        page_problem_.clear();  // read again
        if (isVisible()) refresh_keeping_place();
        else fill_when_shown_ = keep_place_when_shown_ = true;
    });

    // A store still being read is not touched: the list says so until finish_loading().
    if (!db.loaded()) loading_message_ = QStringLiteral("Loading claims\u2026");
    refresh();
}

DatabaseView::~DatabaseView() = default;

// Decides between pages and store for the whole view. It turns false as soon as the store is
// loaded, even if finish_loading() has not yet closed the reader, so from that moment lists come
// from the store.
bool DatabaseView::reads_pages() const { return loading() && pages_ && !db.loaded(); }

QString DatabaseView::_clean_display_name(const QString& name) { return clean_display_name(name); }
QString DatabaseView::_clean_field_name(const QString& label) { return clean_field_name(label); }
QString DatabaseView::_format_date(const QString& iso_text) { return format_claim_date(iso_text); }

bool DatabaseView::eventFilter(QObject* watched, QEvent* event) {
    // Esc clears a search and stops there. With the box already empty the key is passed on, so it
    // keeps whatever meaning it has for the surrounding window.
    if (watched == patient_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !patient_search->text().isEmpty()) {
        patient_search->clear();
        return true;
    }
    if (watched == sort_label_ && event->type() == QEvent::MouseButtonRelease) {
        _toggle_patient_sort();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DatabaseView::_toggle_patient_sort() {
    bool to_za = patient_sort_order == QLatin1String("az");
    // build_list() reads this text to choose the patient order, treating "za" as Z to A and
    // anything else as A to Z. The arrow on the label is changed along with it so the two agree.
    patient_sort_order = to_za ? QStringLiteral("za") : QStringLiteral("az");
    sort_label_->setText(to_za ? QStringLiteral("Patient Name  ▼") : QStringLiteral("Patient Name  ▲"));
    refresh();
}

// Rebuilds the list from nothing: the old content is taken out, the bookkeeping of rows is
// emptied, and a new content widget is filled with a loading text, a problem, or the patients.
// Scroll position and extra rows already shown are not kept; refresh_keeping_place() is the
// variant that restores them.
void DatabaseView::refresh() {
    fill_when_shown_ = false;
    // takeWidget() hands the old content over to this code, so it must be released here.
    // setWidget() further down would otherwise delete it at once, perhaps in the middle of a click
    // on one of its rows.
    if (QWidget* old = scroll_area_->takeWidget()) {
        // The old list may hold the widget whose click led here, so it goes once the event is done.
        old->hide();
        old->deleteLater();
    }
    patient_widgets_.clear();
    rows_pending_.clear();
    rows_pending_from_ = 0;
    list_content_ = new QWidget;
    list_content_->setObjectName(QStringLiteral("patient_list_content"));
    list_layout_ = new QVBoxLayout(list_content_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    try {
        // The page reader is opened once, when the list is first filled while the store is read
        // (none on JSON files: the list then says it is loading, as before).
        if (loading() && !db.loaded() && !pages_tried_ && isVisible()) {
            pages_tried_ = true;
            QString error;
            pages_ = PracticePages::open(db.store_record(), db.data_dir, &error);
            if (!error.isEmpty()) page_problem_ = QStringLiteral("The patients could not be read: %1").arg(error);
            if (pages_) pages_poll_->start();
        }
        // A remembered problem counts as paged here so that build_list() gets to show it; without
        // that the list would go on saying that it is loading.
        const bool paged = reads_pages() || (loading() && !db.loaded() && !page_problem_.isEmpty());
        // A refresh of the hidden view cannot open the pages, so the view asks to be filled again
        // when it appears.
        if (loading() && !db.loaded() && !isVisible() && !pages_tried_) fill_when_shown_ = true;
        if (loading() && !db.loaded() && !paged) {
            loading_label_ = new QLabel(loading_message_, list_content_);
            loading_label_->setObjectName(QStringLiteral("loading_label"));
            loading_label_->setAlignment(Qt::AlignCenter);
            loading_label_->setStyleSheet(QStringLiteral("color: #666; font-size: 14px; padding: 40px;"));
            list_layout_->addWidget(loading_label_);
            list_layout_->addStretch(1);
        } else {
            build_list();
        }
    } catch (const std::exception& e) {
        // An error while building is logged and the list is still put in place below, with
        // whatever rows were finished, so the scroll area is never left without content.
        console_line(QStringLiteral("Error in refresh: %1").arg(QString::fromUtf8(e.what())));
    }
    // The content is handed over only after it has been filled, and from here the scroll area owns
    // it.
    scroll_area_->setWidget(list_content_);
    // On the sort bar, so the list does not move when the note goes.
    const bool paged = reads_pages() && page_problem_.isEmpty();
    page_note_->setVisible(paged);
    if (paged) {
        page_note_->setText(patient_search_text().isEmpty()
                                ? QStringLiteral("%1 Saving waits until they are read.").arg(loading_message_)
                                : QStringLiteral("%1 Until then names only are searched.").arg(loading_message_));
        page_note_->setToolTip(QStringLiteral(
            "The list is read from the practice a page at a time while the whole practice is read. Until then a "
            "search looks at patient names only (account numbers and insured IDs are searched as soon as it is "
            "read), and a save or delete waits for it."));
    }

    if (!active_record_id.isEmpty()) {
        // New widgets have no final position until the event loop has laid them out, so the scroll
        // waits for it. The second call corrects the position if the layout has settled further
        // within 150 ms.
        QTimer::singleShot(0, this, [this] { scroll_claims_table_to_bottom(); });
        QTimer::singleShot(150, this, [this] { scroll_claims_table_to_bottom(); });
    }
}

void DatabaseView::show_loading(const QString& message) {
    loading_message_ = message;
    refresh();
}

void DatabaseView::finish_loading() {
    // Makes a second call harmless: once loading has ended, nothing is reset or rebuilt again.
    if (!loading()) return;
    loading_message_.clear();
    // Must be read before the reader is closed below. It decides whether the user was already
    // looking at a list whose place is worth keeping, or only at the loading text.
    const bool from_pages = pages_ != nullptr;
    pages_poll_->stop();
    pages_.reset();
    page_problem_.clear();
    // What another program changed after the store read it (pages showed it) is brought in.
    db.refresh_changed_lists();
    // A list out of sight (the form is showing) is filled when it is shown.
    if (isVisible()) from_pages ? refresh_keeping_place() : refresh();
    else fill_when_shown_ = true, keep_place_when_shown_ = from_pages;
}

// Rebuilds the list, then adds batches until at least as many patients are shown as before, and
// only then restores the scroll position. If 120 patients were shown and the rebuild made 50, rows
// are added until there are 120 or none are left.
void DatabaseView::refresh_keeping_place() {
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    const int scrolled = bar->value();
    const int rows_shown = patient_widgets().size();
    refresh();
    while (show_more_ && patient_widgets().size() < rows_shown) {
        const int before = patient_widgets().size();
        show_more_rows();
        // show_more_rows() can return without adding anything, for example when claims could not
        // be counted. Without this exit the loop would then never end.
        if (patient_widgets().size() == before) break;
    }
    // The layout is brought up to date at once so the scroll bar knows the new height. Otherwise
    // setValue() would be cut down to the range of a list not yet laid out and the place would be
    // lost.
    if (list_content_->layout()) list_content_->layout()->activate();
    scroll_area_->widget()->adjustSize();
    bar->setValue(scrolled);
}

QWidget* DatabaseView::build_empty_state() {
    auto* panel = new QWidget(list_content_);
    panel->setObjectName(QStringLiteral("empty_state"));
    auto* column = new QVBoxLayout(panel);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignCenter);
    auto add = [&](const QString& text, const QFont& font, const QString& colour, int top_margin) {
        auto* label = new QLabel(text, panel);
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: %1; margin-top: %2px;").arg(colour).arg(top_margin));
        column->addWidget(label);
        return label;
    };
    QFont icon_font;
    icon_font.setPixelSize(64);
    add(QStringLiteral("📋"), icon_font, QStringLiteral("#6B0000"), 0);
    add(QStringLiteral("No Patient Records Found"), point_font(22, true), QStringLiteral("#6B0000"), 0);
    add(QStringLiteral("To create a New Record, navigate back to the  \"1  -  Create New Record\"  page."), point_font(13, false),
        QStringLiteral("#444"), 0);
    add(QStringLiteral("Use the  <  arrow or click  \"1\"  above to get started."), point_font(11, false), QStringLiteral("#888"), 10);
    return panel;
}

// Trimming makes a search of blanks only the same as no search, so it neither filters the list nor
// changes the messages.
QString DatabaseView::patient_search_text() const { return patient_search ? patient_search->text().trimmed() : QString(); }

// The one place that chooses where patients come from. On false, page_problem_ holds the text to
// show and the caller must stop building, because *stored is then not a usable list.
bool DatabaseView::read_patients(std::vector<Json>* stored) {
    if (!reads_pages()) {
        *stored = db.get_templates();
        return true;
    }
    QString error;
    *stored = pages_->patients(&error);
    if (error.isEmpty()) return true;
    page_problem_ = QStringLiteral("The patients could not be read: %1").arg(error);
    return false;
}

// Adds the counts for patients from..until-1 to those already known, so each batch of rows costs
// one query for its own patients only. With the store loaded it has nothing to do, as build_list()
// counts from the claims. On false, page_problem_ has been set for the caller to show.
bool DatabaseView::count_claims(const std::vector<Json>& patients, size_t from, size_t until) {
    if (!reads_pages()) return true;
    QStringList ids;
    for (size_t i = from; i < until && i < patients.size(); ++i) ids << PatientView(patients[i]).id();
    QString error;
    const QHash<QString, int> counts = pages_->claim_counts(ids, &error);
    if (!error.isEmpty()) {
        page_problem_ = QStringLiteral("The patients' claims could not be counted: %1").arg(error);
        return false;
    }
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) claim_counts_.insert(it.key(), it.value());
    // Counted again from the store's claims once it is read.
    claims_counted_.clear();
    return true;
}

void DatabaseView::show_page_problem() {
    page_problem_label_ = new QLabel(
        QStringLiteral("%1\n\nThe list is shown as soon as the whole practice is read.").arg(page_problem_), list_content_);
    page_problem_label_->setObjectName(QStringLiteral("page_problem_label"));
    page_problem_label_->setAlignment(Qt::AlignCenter);
    page_problem_label_->setWordWrap(true);
    page_problem_label_->setTextFormat(Qt::PlainText);
    page_problem_label_->setStyleSheet(QStringLiteral("color: #8B0000; font-size: 13px; padding: 30px;"));
    list_layout_->addWidget(page_problem_label_);
    list_layout_->addStretch(1);
}

// Fills the new content widget in fixed steps: read and sort the patients, apply the search, count
// the claims, find the open patient, then build the first rows and leave the rest pending. Each
// step that finds nothing to show or cannot read its data puts its own message in the list and
// returns.
void DatabaseView::build_list() {
    // A page that could not be read is told until the practice changes or is read whole.
    if (loading() && !db.loaded() && !page_problem_.isEmpty()) {
        show_page_problem();
        return;
    }
    // Sorted again only when the patients or the order changed (not on every keystroke of a search).
    const PatientOrder order = patient_sort_order == QLatin1String("za") ? PatientOrder::ZtoA : PatientOrder::AtoZ;
    std::vector<Json> stored;
    if (!read_patients(&stored)) {
        show_page_problem();
        return;
    }
    // patients_sorted_from_ keeps the unsorted list the order was made from. Holding on to those
    // objects is what allows the next call to compare addresses. It is stored after sorting, since
    // the move empties the local list.
    if (!same_objects(patients_sorted_from_, stored) || patients_sorted_order_ != order) {
        patients_sorted_ = sort_patients(stored, order);
        patients_sorted_from_ = std::move(stored);
        patients_sorted_order_ = order;
    }
    // A working list of its own, because a search replaces it below while patients_sorted_ must
    // remain the complete order for the next refresh.
    std::vector<Json> patients = patients_sorted_;
    if (patients.empty()) {
        empty_state_ = build_empty_state();
        list_layout_->addWidget(empty_state_, 1);
        return;
    }

    const bool paged = reads_pages();
    const std::vector<Json> claims = paged ? std::vector<Json>() : db.get_records();
    if (!patient_search_text().isEmpty()) {
        // Pages: the names only (no claim is read), searched again in full once the store is read.
        std::vector<Json> matching = paged ? filter_patients(patients, claims, patient_search_text()) : search_patients(patients);
        // A patient the main window is about to scroll to (a claim just saved) is never hidden by the search.
        bool hides_target = !_scroll_to_template_id.isEmpty() &&
                            std::none_of(matching.begin(), matching.end(), [this](const Json& p) {
                                return PatientView(p).id() == _scroll_to_template_id;
                            });
        if (hides_target) {
            // Clearing the box would send textChanged and start another refresh() inside this one.
            // With the signal held back, patients simply stays the full list and the target is
            // among its rows.
            QSignalBlocker quiet(patient_search);
            patient_search->clear();
        } else {
            patients = std::move(matching);
        }
    }
    if (patients.empty()) {
        no_match_label_ = new QLabel(QStringLiteral("No patient matches \u201c%1\u201d. Press Esc to show all patients.")
                                         .arg(patient_search_text()),
                                     list_content_);
        no_match_label_->setObjectName(QStringLiteral("no_match_label"));
        no_match_label_->setAlignment(Qt::AlignCenter);
        no_match_label_->setTextFormat(Qt::PlainText);
        no_match_label_->setStyleSheet(QStringLiteral("color: #666; font-style: italic; padding: 20px;"));
        list_layout_->addWidget(no_match_label_);
        list_layout_->addStretch(1);
        return;
    }
    // Counted again only when the claims changed (not on every keystroke of a search).
    if (!paged && !same_objects(claims_counted_, claims)) {
        claim_counts_.clear();
        for (const Json& claim : claims)
            if (ClaimView(claim).counts_as_claim()) ++claim_counts_[Database::owner_id(claim)];
        claims_counted_ = claims;
    }

    // The position of the open patient among those listed, or -1 when none is open or the search
    // hides it.
    int open_index = -1;
    if (!expanded_templates.isEmpty()) {
        for (int i = 0; i < int(patients.size()) && open_index < 0; ++i)
            if (expanded_templates.contains(PatientView(patients[size_t(i)]).id())) open_index = i;
        // A patient the search only hides stays open for when the search is cleared.
        if (open_index < 0 && patient_search_text().isEmpty()) expanded_templates.clear();
    }

    AccordionRange range = accordion_range(int(patients.size()), open_index);
    // The first rows are built now, through any patient the view must reach; the rest wait.
    int built_until = std::min(int(patients.size()), range.first + ROWS_AT_ONCE);
    for (int i = built_until; i < int(patients.size()); ++i) {
        const QString id = PatientView(patients[size_t(i)]).id();
        if (id == _scroll_to_template_id || id == highlighted_template_id)
            built_until = i + 1;
    }
    // The counts are fetched before any row is made, because each row takes its count text when it
    // is constructed.
    if (!count_claims(patients, size_t(range.first), size_t(built_until))) {
        show_page_problem();
        return;
    }
    for (int i = range.first; i < built_until; ++i) {
        const Json& patient = patients[size_t(i)];
        const QString id = PatientView(patient).id();
        if (i == range.open) {
            // balances stays empty when the figures are unknown. The section then receives a null
            // pointer, which is different from claims that are known to have no payments.
            std::vector<Json> own;
            std::optional<ClaimBalances> balances;
            if (paged) {
                // Through the index by patient, and the postings of those claims by theirs.
                QString error;
                own = pages_->claims_of(id, &error);
                if (error.isEmpty()) balances = pages_->balances(own, &error);
                if (!error.isEmpty()) {
                    page_problem_ = QStringLiteral("The claims of %1 could not be read: %2")
                                        .arg(clean_display_name(PatientView(patient).name()), error);
                    show_page_problem();
                    return;
                }
            } else {
                for (const Json& claim : claims)
                    if (Database::owner_id(claim) == id) own.push_back(claim);
                // One reading of the postings gives every claim's balance; when they
                // cannot be read the money cells show "—" (the tooltip says why).
                try {
                    // Asked for only when a patient is open, as this reads the postings. A failure
                    // is swallowed on purpose: the claims are still listed, only without their
                    // figures.
                    balances = db.claim_balances();
                } catch (const std::exception&) {
                }
                // A payment history set aside gives no payments, not none made: the figures are unknown.
                if (db.set_aside_notice(db.postings_file)) balances.reset();
            }
            auto* section = new OpenPatientSection(patient, order_claims_for_table(std::move(own)),
                                                   !highlighted_template_id.isEmpty() && id == highlighted_template_id,
                                                   highlighted_record_id, active_record_id,
                                                   balances ? &*balances : nullptr, list_content_);
            connect(section, &OpenPatientSection::header_clicked, this, &DatabaseView::_toggle_template);
            // The lambda captures its own Json value. The list that patient refers to is local to
            // this function and is gone by the time the button is pressed.
            connect(section->new_claim_button, &QPushButton::clicked, this,
                    [this, patient] { emit new_record_requested(patient); });
            connect(section->delete_button, &QPushButton::clicked, this,
                    [this, patient] { _confirm_delete_template(patient); });
            if (section->records_table) {
                connect(section->records_table, &ClaimsTable::claim_double_clicked, this,
                        [this](const Json& claim) { emit record_selected(claim); });
                connect(section->records_table, &ClaimsTable::delete_claim_clicked, this,
                        &DatabaseView::_confirm_delete_record);
                // "Post Payment" in the row's context menu, the open balance in its tooltip.
                ClaimsTable* table = section->records_table;
                // A posting changes the balances shown, so the first function rebuilds the list
                // after it. The second adds the export entries to the same context menu, which
                // spares the table a second menu.
                attach_posting_actions(table, db, [this] { refresh(); }, [this, table](QMenu& menu, const Json& claim) {
                    add_claim_export_action(menu, table, claim);
                });
            }
            attach_patient_export_menu(section, id);
            list_layout_->addWidget(section);
            patient_widgets_.append(section);
        } else {
            add_header_row(patient);
        }
    }
    if (built_until < int(patients.size())) {
        // The remaining patients are kept as data, with no widgets, until the user asks for them
        // or scrolls near the end. rows_pending_from_ was set to 0 in refresh() and counts how
        // many of them have been used.
        rows_pending_.assign(patients.begin() + built_until, patients.end());
        show_more_ = new QPushButton(list_content_);
        show_more_->setObjectName(QStringLiteral("show_more_patients"));
        show_more_->setFlat(true);
        show_more_->setCursor(Qt::PointingHandCursor);
        show_more_->setStyleSheet(QStringLiteral("QPushButton#show_more_patients { color: #6B0000; padding: 10px; }"));
        connect(show_more_, &QPushButton::clicked, this, &DatabaseView::show_more_rows);
        list_layout_->addWidget(show_more_);
        // The L in %L1 writes the number in the locale's style, so 1234 appears as 1,234 in an
        // English setting.
        show_more_->setText(QStringLiteral("Show more patients (%L1 not shown yet)").arg(rows_pending_.size()));
    }
    list_layout_->addStretch(1);
    // Sent once in the life of the view, after the first list read from pages stands complete,
    // however many refreshes follow.
    if (paged && !pages_told_) {
        pages_told_ = true;
        emit pages_shown();
    }
}

void DatabaseView::add_header_row(const Json& patient) {
    const QString id = PatientView(patient).id();
    // "Unnamed" is used only when the name key is missing. The claim count comes from
    // claim_counts_, which gives 0 for a patient without an entry.
    QString name = patient.contains(record_keys::NAME) ? clean_display_name(patient[record_keys::NAME].display_text())
                                                            : QStringLiteral("Unnamed");
    // Shown as the chat shows names: in their own reading order, never reversed by controls inside them.
    auto* row = new PatientHeaderRow(id, isolated_for_display(name), claim_counts_.value(id), list_content_);
    connect(row, &PatientHeaderRow::clicked, this, &DatabaseView::_toggle_template);
    attach_patient_export_menu(row, id);
    // Rows go before the "show more" button when there is one.
    const int at = show_more_ ? list_layout_->indexOf(show_more_) : list_layout_->count();
    list_layout_->insertWidget(at, row);
    patient_widgets_.append(row);
}

// Builds the next batch of at most ROWS_AT_ONCE pending patients. Called by the button, by
// scrolling near the end and by refresh_keeping_place(). With 120 pending and a batch of 50, three
// calls add 50, 50 and 20, and the last one removes the button.
void DatabaseView::show_more_rows() {
    const size_t until = std::min(rows_pending_.size(), rows_pending_from_ + size_t(ROWS_AT_ONCE));
    if (!count_claims(rows_pending_, rows_pending_from_, until)) {
        // Shown in place of the list; the rows come back once the store is read.
        QTimer::singleShot(0, this, [this] { refresh(); });
        return;
    }
    // Used patients are passed over by moving the index, not erased from the front, so each batch
    // costs only its own rows. The vector is emptied when the last one has been shown.
    for (; rows_pending_from_ < until; ++rows_pending_from_) add_header_row(rows_pending_[rows_pending_from_]);
    if (!show_more_) return;
    const size_t left = rows_pending_.size() - rows_pending_from_;
    if (left == 0) {
        show_more_->hide();
        // The button may be the sender of the click being handled, so it is hidden now and deleted
        // later. Clearing the pointer makes later rows go to the end of the layout.
        show_more_->deleteLater();
        show_more_ = nullptr;
        rows_pending_.clear();
        rows_pending_from_ = 0;
        return;
    }
    show_more_->setText(QStringLiteral("Show more patients (%L1 not shown yet)").arg(left));
}

// Searches patients together with their claims, using an index of the claims that later searches
// can use again. The result and what it was based on are kept in last_search_ for the next
// keystroke.
std::vector<Json> DatabaseView::search_patients(const std::vector<Json>& patients) {
    const QString text = patient_search_text();
    // The first search reads every claim's boxes (about a second at 50,000 claims).
    std::optional<BusyCursor> busy;
    // The wait cursor appears only when the index still has to read claims, and it goes when this
    // function returns.
    if (claim_index_reads_data(db.records)) busy.emplace();
    const auto index = claim_index(db.records, ClaimFacts::All);
    // A text that grew from the last one can only keep fewer patients and claims,
    // so only those the last search kept are looked at again.
    const bool narrows = !last_search_.text.isEmpty() && text.contains(last_search_.text, Qt::CaseInsensitive) &&
                         last_search_.index == index && same_objects(last_search_.patients, patients);
    PatientSearchResult found =
        narrows ? filter_patients(last_search_.matching_patients, db.records, *index, text, &last_search_.matching_claims)
                : filter_patients(patients, db.records, *index, text);
    last_search_ = LastSearch{text, patients, index, found.patients, std::move(found.matching_claims)};
    return found.patients;
}

// Reads the current version of a claim and its patient straight from the pages, for use while the
// store is still loading. True means the reading worked, not that both were found: a claim or
// patient no longer stored leaves its optional empty, and the caller has to check.
bool DatabaseView::read_stored_claim(const Json& claim, std::optional<Json>* stored, std::optional<Json>* patient) {
    const QString id = ClaimView(claim).id();
    const QString owner = ClaimView(claim).owner_id();
    QString error;
    const std::vector<Json> claims = pages_ ? pages_->claims_of(owner, &error) : std::vector<Json>();
    const std::vector<Json>& patients = pages_ && error.isEmpty() ? pages_->patients(&error) : std::vector<Json>();
    // Both failures end here: no open reader, and a reader that reported an error. The user has
    // been told when false is returned, and *stored and *patient are left as they were.
    if (!pages_ || !error.isEmpty()) {
        show_plain_message(this, QMessageBox::Critical, QStringLiteral("Claim Not Opened"),
                           QStringLiteral("The claim could not be read: %1").arg(pages_ ? error : QStringLiteral("the practice is not open")));
        return false;
    }
    stored->reset();
    patient->reset();
    for (const Json& c : claims)
        if (ClaimView(c).id() == id) *stored = c;
    for (const Json& p : patients)
        if (PatientView(p).id() == owner) *patient = p;
    // A change made from this claim is checked against the version read here.
    if (*stored) db.note_page_version(id, pages_->claim_version(id));
    return true;
}

// The list holds guarded pointers, so widgets deleted in the meantime are passed over. Patients
// that are still pending have no widget and do not appear here.
QList<QWidget*> DatabaseView::patient_widgets() const {
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : patient_widgets_)
        if (w) out.append(w);
    return out;
}

static QString template_id_of(QWidget* widget) {
    if (auto* row = qobject_cast<PatientHeaderRow*>(widget)) return row->template_id;
    if (auto* section = qobject_cast<OpenPatientSection*>(widget)) return section->template_id;
    return QString();
}

// Gives null for a patient without a row, which includes patients filtered out by the search and
// those still waiting behind "Show more patients".
QWidget* DatabaseView::patient_widget(const QString& template_id) const {
    for (QWidget* w : patient_widgets())
        if (template_id_of(w) == template_id) return w;
    return nullptr;
}

OpenPatientSection* DatabaseView::open_section() const {
    for (QWidget* w : patient_widgets())
        if (auto* section = qobject_cast<OpenPatientSection*>(w)) return section;
    return nullptr;
}

void DatabaseView::_toggle_template(const QString& template_id) {
    try {
        // A click by the user ends the marks left by an earlier save or jump, so the rebuilt list
        // shows no old highlight.
        highlighted_record_id.clear();
        highlighted_template_id.clear();
        bool was_open = expanded_templates.contains(template_id);
        if (was_open) {
            expanded_templates.remove(template_id);
        } else {
            // Emptying the set before inserting keeps at most one patient open.
            expanded_templates.clear();
            expanded_templates.insert(template_id);
        }
        refresh();
        if (!was_open)
            QTimer::singleShot(100, this, [this] { scroll_area_->verticalScrollBar()->setValue(0); });
    } catch (const std::exception& e) {
        console_line(QStringLiteral("Error in _toggle_template: %1").arg(QString::fromUtf8(e.what())));
    }
}

void DatabaseView::scroll_claims_table_to_bottom() {
    for (QWidget* w : patient_widgets()) {
        auto* section = qobject_cast<OpenPatientSection*>(w);
        if (!section || !section->records_table) continue;
        ClaimsTable* table = section->records_table;
        // The table's lower edge is expressed in the coordinates of the whole list, which are the
        // scroll bar's coordinates too. With that edge at 1500 and a 600-pixel viewport the bar
        // goes to 1500 - 600 + 4 = 904. A table that fits entirely would give a negative number,
        // hence the floor of 0.
        int bottom = table->mapTo(list_content_, QPoint(0, table->height())).y();
        int viewport = scroll_area_->viewport()->height();
        scroll_area_->verticalScrollBar()->setValue(std::max(0, bottom - viewport + 4));
        return;
    }
}

void DatabaseView::scroll_to_end() {
    QScrollBar* bar = scroll_area_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Does the fill that was put off while the view was hidden. Qt already reports the widget as
// visible here, so refresh() may now open the page reader, which it refuses to do for a hidden
// view.
void DatabaseView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fill_when_shown_) {
        if (keep_place_when_shown_) refresh_keeping_place();
        else refresh();
        keep_place_when_shown_ = false;
    }
    if (!active_record_id.isEmpty()) QTimer::singleShot(0, this, [this] { scroll_to_end(); });
}

// Carries out a scroll request once. Both targets are cleared at the end even if the patient or
// claim was not found, so an old request neither moves the list later nor keeps overriding the
// search in build_list().
void DatabaseView::_do_scroll_to_highlighted() {
    if (_scroll_to_template_id.isEmpty()) return;
    if (QWidget* target = patient_widget(_scroll_to_template_id)) {
        // Leaves 20 pixels above the patient, so the row before it stays partly in view; near the
        // top the position is held at 0.
        scroll_area_->verticalScrollBar()->setValue(std::max(0, target->y() - 20));
        auto* section = qobject_cast<OpenPatientSection*>(target);
        if (!_scroll_to_record_id.isEmpty() && section && section->records_table) {
            ClaimsTable* table = section->records_table;
            int row = table->row_of_record(_scroll_to_record_id);
            if (row >= 0) {
                table->actual_table->scrollToItem(table->actual_table->item(row, ROW_NUMBER_COLUMN));
                table->actual_table->selectRow(row);
            }
        }
    }
    _scroll_to_template_id.clear();
    _scroll_to_record_id.clear();
}

void DatabaseView::highlight_template(const QString& template_id) {
    QWidget* target = patient_widget(template_id);
    if (!target) return;
    // A refresh within the next three seconds deletes this widget. The guarded pointer turns null
    // then, and both timers below check it before touching anything.
    QPointer<QWidget> guarded(target);
    if (auto* row = qobject_cast<PatientHeaderRow*>(target)) {
        row->set_flashed(true);
    } else {
        QString previous = target->styleSheet();
        // The section's own style sheet is stored on the widget itself, so the timer can put back
        // exactly that text without the view having to remember it.
        target->setProperty("flash_previous_style", previous);
        target->setStyleSheet(previous + QStringLiteral("QFrame#open_patient_section { background: #FFF3CD;"
                                                        " border: 2px solid #FFD700; border-radius: 4px; }"));
    }
    // The list may not be laid out yet right after a rebuild, so the scroll waits for it.
    QTimer::singleShot(0, this, [this, guarded] {
        if (guarded) scroll_area_->ensureWidgetVisible(guarded);
    });
    QTimer::singleShot(3000, this, [guarded] {
        if (!guarded || guarded->isHidden()) return;
        if (auto* row = qobject_cast<PatientHeaderRow*>(guarded.data()))
            row->set_flashed(false);
        else
            guarded->setStyleSheet(guarded->property("flash_previous_style").toString());
    });
}

// ---------------------------------------------------------------- deleting

// A delete question whose default is No, so Return alone never deletes.
static bool confirm_delete(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Delete"), question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // The question contains patient names from the records, and plain text shows them literally
    // where the box might otherwise take them for markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void DatabaseView::_confirm_delete_record(const Json& claim) {
    std::optional<Json> patient = db.get_template(ClaimView(claim).owner_id());
    const QString id = ClaimView(claim).id();
    // The number of postings named in the question is also handed to delete_record(), so the store
    // knows which state the user agreed to.
    const int postings = db.claim_deletion_postings(id);
    if (!confirm_delete(this, claim_delete_question(claim, patient ? PatientView(*patient).name() : QString(), postings)))
        return;
    WriteResult written = db.delete_record(id, postings);
    // A deleted claim is no longer the active or highlighted one: its id would
    // keep the list scrolling to its end on every rebuild.
    if (written) forget_claim_marks({id});
    if (!written)
        show_plain_message(this, QMessageBox::Critical, QStringLiteral("Delete Error"),
                           QStringLiteral("The claim could not be deleted: %1").arg(written.error));
    // Runs after a failure as well, so the list shows what the store really holds.
    refresh();
}

void DatabaseView::_confirm_delete_template(const Json& patient) {
    const QString id = PatientView(patient).id();
    QStringList claim_ids;
    int claim_count = 0;
    int template_count = 0;
    for (const Json& claim : db.get_records()) {
        if (Database::owner_id(claim) != id) continue;
        // The conditional picks which of the two counters is incremented, so claims and templates
        // are named separately in the question. The ids of both kinds are collected, as the marks
        // of either must go with the patient.
        ++(ClaimView(claim).counts_as_claim() ? claim_count : template_count);
        claim_ids << ClaimView(claim).id();
    }
    const Database::PatientDeletion shown = db.patient_deletion_counts(id);
    if (!confirm_delete(this, patient_delete_question(patient, claim_count, template_count, shown.postings))) return;
    // An optional hook that runs after the user has agreed and before anything is removed.
    // Returning false stops the deletion with the list and the store unchanged.
    if (before_patient_delete && !before_patient_delete(id)) return;
    expanded_templates.remove(id);
    highlighted_record_id.clear();
    highlighted_template_id.clear();
    WriteResult written = db.delete_template(id, shown);
    if (written) forget_claim_marks(claim_ids);
    if (!written)
        show_plain_message(this, QMessageBox::Critical, QStringLiteral("Delete Error"),
                           QStringLiteral("The patient could not be deleted: %1").arg(written.error));
    refresh();
    // Sent last and only after a successful deletion, so a receiver finds the store and the list
    // already without the patient.
    if (written) emit patient_deleted(id);
}

// Clears only those marks that name a deleted claim; a mark on another claim survives. Call it
// after the write has succeeded, or a claim that still exists would lose its mark.
void DatabaseView::forget_claim_marks(const QStringList& deleted_claim_ids) {
    if (deleted_claim_ids.contains(active_record_id)) active_record_id.clear();
    if (deleted_claim_ids.contains(highlighted_record_id)) highlighted_record_id.clear();
    if (deleted_claim_ids.contains(_scroll_to_record_id)) _scroll_to_record_id.clear();
}

// ---------------------------------------------------------------- new patient

JsonArray DatabaseView::_extract_pdf_fields() {
    return extract_patient_fields(db.get_pdf_path(QStringLiteral("CMS1500_form.pdf")));
}

void DatabaseView::create_new_patient() {
    expanded_templates.clear();
    refresh();
    emit patient_label_clear_requested();

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("new_patient_dialog"));
    dialog.setWindowTitle(QStringLiteral("New Patient"));
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog.setFixedWidth(520);
    dialog.setStyleSheet(
        QStringLiteral("QDialog#new_patient_dialog { background: white; }"
                       "QLabel { color: black; }"
                       "QLineEdit { border: 1px solid #ccc; border-radius: 4px; font-size: 13px; color: #333;"
                       " padding: 0 8px; background: white; }"
                       "QLineEdit:focus { border: 1px solid #6B0000; }"
                       "QPushButton#cancel_button { background: white; color: #333; border: 1px solid #ccc;"
                       " border-radius: 4px; padding: 6px; }"
                       "QPushButton#cancel_button:hover { background: #f0f0f0; }"
                       "QPushButton#create_patient_button { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #3d0000, stop:0.5 #6B0000, stop:1 #8B0000); color: white; border: 1px solid black;"
                       " border-radius: 4px; padding: 6px; }"
                       "QPushButton#create_patient_button:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 #4d0000, stop:0.5 #7B0000, stop:1 #9B0000); }"));
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    auto* heading = new QLabel(QStringLiteral("New Patient"), &dialog);
    heading->setFont(point_font(14, true));
    heading->setStyleSheet(QStringLiteral("color: #6B0000;"));
    column->addWidget(heading);
    auto* name_edit = new QLineEdit(&dialog);
    name_edit->setObjectName(QStringLiteral("new_patient_name"));
    name_edit->setPlaceholderText(QStringLiteral("Last Name, First, Middle Initial"));
    name_edit->setFixedHeight(36);
    column->addWidget(name_edit);
    auto* note = new QLabel(QStringLiteral("Field #2 on the CMS-1500 form will automatically be filled in."), &dialog);
    note->setFont(point_font(10, false));
    note->setWordWrap(true);
    column->addWidget(note);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    cancel->setFixedWidth(90);
    // In a dialog a button can become the default one when it gains focus. Turning that off for
    // Cancel leaves Return to "Create Patient".
    cancel->setAutoDefault(false);
    auto* create = new QPushButton(QStringLiteral("Create Patient"), &dialog);
    create->setObjectName(QStringLiteral("create_patient_button"));
    create->setFixedWidth(130);
    create->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(create, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(name_edit, &QLineEdit::returnPressed, &dialog, &QDialog::accept);
    name_edit->setFocus();

    if (dialog.exec() != QDialog::Accepted) return;
    QString name = name_edit->text().trimmed();
    // A name left empty, or made of blanks, ends the command without a message and without a new
    // patient.
    if (name.isEmpty()) return;

    Json patient = new_patient_object(name, _extract_pdf_fields());
    WriteResult written = db.add_template(patient);
    if (!written) {
        QMessageBox::critical(this, QStringLiteral("Error"),
                              QStringLiteral("The patient could not be saved: %1").arg(written.error));
        refresh();
        return;
    }
    refresh();
    highlight_template(PatientView(patient).id());
    // The id is set only while the signal is being delivered. Directly connected receivers can use
    // it to tell a new patient from an existing one; a queued receiver would find it empty again.
    just_created_template_id = PatientView(patient).id();
    emit new_record_requested(patient);
    just_created_template_id.clear();
}

// ---------------------------------------------------------------- backup, import, export

// A bar over a backup or an import of a large store, shown at once; it cannot be
// cancelled (each is one write of whole files) and closes when the view's work ends.
static std::unique_ptr<QProgressDialog> store_file_progress(QWidget* parent, const QString& title, const QString& text) {
    // A range of 0 to 0 makes the bar show activity with no percentage until the first progress
    // report sets a real maximum.
    auto progress = std::make_unique<QProgressDialog>(text, QString(), 0, 0, parent);
    progress->setObjectName(QStringLiteral("store_file_progress"));
    progress->setWindowTitle(title);
    progress->setWindowModality(Qt::WindowModal);
    progress->setCancelButton(nullptr);
    progress->setMinimumDuration(0);
    // Without these two settings the dialog would hide or reset itself as soon as the value
    // reached the maximum, although the caller may still be working. It goes away when the
    // caller's unique_ptr is destroyed.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    return progress;
}

static StoreFileProgress progress_into(QProgressDialog& dialog) {
    // The returned function keeps a reference, so the dialog has to outlive it. A report of 3 of
    // 10 sets exactly that; 0 of 0 becomes 1 of 1, a full bar, because a maximum of 0 would switch
    // back to the activity display.
    return [&dialog](int done, int total) {
        dialog.setMaximum(std::max(total, 1));
        dialog.setValue(total > 0 ? done : 1);
    };
}

void DatabaseView::_backup_data() {
    QString start = start_path(&settings, FilePurpose::Backup, default_backup_file_name(QDate::currentDate()));
    QString path = choose_save_file(this, QStringLiteral("Backup Database"), start,
                                    QStringLiteral("JSON Files (*.json);;All Files (*)"));
    if (path.isEmpty()) return;
    StoreFileResult result;
    {
        // The inner block ends the wait cursor and closes the progress dialog before one of the
        // message boxes below opens.
        BusyCursor busy;
        std::unique_ptr<QProgressDialog> progress =
            store_file_progress(this, QStringLiteral("Backup Database"), QStringLiteral("Backing up the patients and claims…"));
        result = write_backup_file(db, path, progress_into(*progress));
    }
    if (!result.write) {
        QMessageBox::critical(this, QStringLiteral("Backup Error"),
                              QStringLiteral("Failed to create backup: %1").arg(result.write.error));
        return;
    }
    // The folder is kept only after a backup has been written, so a place that could not be
    // written to is not offered next time.
    remember_chosen_folder(FilePurpose::Backup, path);
    QMessageBox::information(this, QStringLiteral("Backup Complete"), backup_summary_text(result, path));
}

void DatabaseView::remember_chosen_folder(FilePurpose purpose, const QString& chosen_file) {
    // The file itself was handled; a folder that could not be kept is not worth a box.
    if (!remember_folder(settings, purpose, chosen_file))
        console_line(QStringLiteral("Could not remember the folder of %1: %2").arg(chosen_file, settings.last_error()));
}

void DatabaseView::_show_import_export_dialog() {
    QDialog chooser(this);
    chooser.setObjectName(QStringLiteral("import_export_dialog"));
    chooser.setWindowTitle(QStringLiteral("Import/Export Database"));
    chooser.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    chooser.setStyleSheet(dark_red_button_style(QStringLiteral("QPushButton"), QStringLiteral("font-size: 12px; font-weight: bold;"),
                                                QStringLiteral("10px 20px")));
    auto* column = new QVBoxLayout(&chooser);
    column->setSpacing(16);
    auto* label = new QLabel(QStringLiteral("Choose an action:"), &chooser);
    label->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    column->addWidget(label);
    auto* row = new QHBoxLayout;
    auto* export_button = new QPushButton(QStringLiteral("Export Database"), &chooser);
    auto* import_button = new QPushButton(QStringLiteral("Import Database"), &chooser);
    for (QPushButton* button : {export_button, import_button}) {
        button->setMinimumWidth(150);
        // Without a default button, Return does not start an export or import by accident.
        button->setAutoDefault(false);
        add_drop_shadow(button);
        row->addWidget(button);
    }
    column->addLayout(row);
    // 300 by 150, widened only as far as the two buttons need.
    chooser.setFixedSize(std::max(300, chooser.sizeHint().width()), 150);
    // Capturing the local chooser by reference holds because exec() below does not return until
    // the dialog is finished. Closing it is left to the called method.
    connect(export_button, &QPushButton::clicked, this, [this, &chooser] { _export_database(&chooser); });
    connect(import_button, &QPushButton::clicked, this, [this, &chooser] { _import_database(&chooser); });
    chooser.exec();
}

void DatabaseView::_export_database(QDialog* chooser) {
    QString start = start_path(&settings, FilePurpose::Export, QStringLiteral("cms1500_database_export.json"));
    QString path = choose_save_file(this, QStringLiteral("Export Database"), start, QStringLiteral("JSON Files (*.json)"));
    if (path.isEmpty()) return;
    StoreFileResult result = write_export_file(db, path);
    if (!result.write) {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("Failed to export: %1").arg(result.write.error));
        return;
    }
    remember_chosen_folder(FilePurpose::Export, path);
    QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Database exported to:\n%1").arg(path));
    // Only a finished export closes the chooser. After a cancelled file dialog or an error it
    // stays open, so the user can try again.
    if (chooser) chooser->accept();
}

// Works in an order that leaves the store untouched until the end: choose the file, read it
// completely, check that the store may be written, ask the user, and only then merge. Each earlier
// exit leaves the data as it was and the chooser open.
void DatabaseView::_import_database(QDialog* chooser) {
    QString path = choose_open_file(this, QStringLiteral("Import Database"), start_folder(&settings, FilePurpose::Import),
                                    QStringLiteral("JSON Files (*.json)"));
    if (path.isEmpty()) return;
    // Unlike backup and export, the folder is remembered before the outcome is known, so a file
    // that proves unreadable still brings the user back to the same folder.
    remember_chosen_folder(FilePurpose::Import, path);
    ImportContent content;
    {
        BusyCursor busy;
        content = read_import_file(path);
    }
    if (!content.ok) {
        QMessageBox::critical(this, QStringLiteral("Import Error"),
                              QStringLiteral("Import failed, nothing changed: %1").arg(content.error));
        return;
    }
    // Merging into a store whose file was set aside would write the store without it.
    QString refusal = import_refusal_for_set_aside(db.set_aside_files());
    // An empty text means there is no objection. The check stands before the question, so the user
    // is not asked to confirm an import that would then be refused.
    if (!refusal.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Import Error"), refusal, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    QMessageBox confirm(QMessageBox::Question, QStringLiteral("Import Database"),
                        QStringLiteral("This will merge imported data with existing data. Continue?"),
                        QMessageBox::Yes | QMessageBox::No, this);
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes) return;
    ImportResult result;
    {
        BusyCursor busy;
        std::unique_ptr<QProgressDialog> progress =
            store_file_progress(this, QStringLiteral("Import Database"), QStringLiteral("Importing the patients and claims…"));
        result = merge_import(db, content, progress_into(*progress));
    }
    if (!result.ok) {
        QMessageBox::critical(this, QStringLiteral("Import Error"),
                              QStringLiteral("Import failed, nothing changed: %1").arg(result.error));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Import Complete"), import_summary_text(result, content));
    refresh();
    if (chooser) chooser->accept();
}

// ---------------------------------------------------------------- electronic claims

void DatabaseView::add_claim_export_action(QMenu& menu, ClaimsTable* table, const Json& claim) {
    // The export covers the selected rows, and falls back on the claim whose menu was opened when
    // nothing is selected. The claims are copied into the actions below, so they do not depend on
    // the table.
    std::vector<Json> claims = table->selected_claims();
    if (claims.empty()) claims.push_back(claim);
    QAction* action = menu.addAction(claims.size() == 1 ? QStringLiteral("Export 837P…")
                                                        : QStringLiteral("Export 837P… (%1 claims)").arg(claims.size()));
    action->setObjectName(QStringLiteral("export837Action"));
    // From the event loop: the export refreshes the list, which deletes this table.
    connect(action, &QAction::triggered, this, [this, claims] {
        QTimer::singleShot(0, this, [this, claims] { _export_claims_837(claims); });
    });
    QAction* secondary = menu.addAction(QStringLiteral("Export 837P to Secondary Payer…"));
    secondary->setObjectName(QStringLiteral("exportSecondary837Action"));
    connect(secondary, &QAction::triggered, this, [this, claims] {
        // This entry goes straight to export_claims_837() because _export_claims_837() passes no
        // payer role. It is put off to the event loop for the same reason as the action above.
        QTimer::singleShot(0, this, [this, claims] {
            export_claims_837(this, db, settings, claims, choose_save_file, [this] { refresh(); }, claim_837::PayerRole::Secondary);
        });
    });
}

void DatabaseView::attach_patient_export_menu(QWidget* patient_row, const QString& patient_id) {
    patient_row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(patient_row, &QWidget::customContextMenuRequested, this, [this, patient_row, patient_id](const QPoint& pos) {
        QMenu menu(patient_row);
        QAction* action = menu.addAction(QStringLiteral("Export 837P… (all claims of this patient)"));
        action->setObjectName(QStringLiteral("exportPatient837Action"));
        // exec() returns the chosen action, or null when the menu is dismissed, so anything but
        // this entry ends here.
        if (menu.exec(patient_row->mapToGlobal(pos)) != action) return;
        // The export may rebuild the list and delete the row whose menu is still being handled, so
        // it starts from the event loop. Only the id is captured, not the row.
        QTimer::singleShot(0, this, [this, patient_id] { _export_patient_claims_837(patient_id); });
    });
}

void DatabaseView::_export_claims_837(const std::vector<Json>& claims) {
    export_claims_837(this, db, settings, claims, choose_save_file, [this] { refresh(); });
}

void DatabaseView::_export_patient_claims_837(const QString& patient_id) {
    // The patient's claims are gathered when the export runs, not when the menu is attached, so
    // claims added since the row was built are included.
    _export_claims_837(edi_export::patient_claims(db, patient_id));
}

void DatabaseView::_import_remittance_835() {
    // The shared import routine gets this view's file chooser and a refresh to call, so the list
    // can show the balances after payments have been taken in.
    import_remittance_835(this, db, settings, choose_open_file, [this] { refresh(); });
}

void DatabaseView::_import_acknowledgement() {
    import_acknowledgement(this, db, settings, choose_open_file, [this] { refresh(); });
}
