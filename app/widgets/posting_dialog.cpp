/*
 * Shows a claim's billed, paid, adjusted and open figures with its postings, lets the user add and
 * delete postings, and ties this dialog and a balance tooltip to the claims table. The dialog
 * builds its widgets once; refresh() then rereads the postings, fills the figures and rows, and
 * runs again after an add or a delete. Adding checks the fields of the chosen type and compares
 * the result with the open balance the last refresh() left. The claims table learns of a change
 * from the dialog's return value and has its window updated later from the event loop.
 */
#include "widgets/posting_dialog.h"

#include "widgets/button_styles.h"
#include "billing/claim_keys.h"
#include "billing/stored_records.h"
#include "store/database.h"
#include "widgets/database_view.h"
#include "widgets/date_picker_dialog.h"
#include "billing/posting_rules.h"
#include "ui_logic/records_browser_rules.h"
#include "util/display_text.h"
#include "util/values.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// The values are the table's column numbers, so their order must match the header labels in
// build_list() and the cell texts in refresh(). COLUMN_COUNT has to stay last, as it sizes the
// table and the span of the placeholder row.
enum PostingColumn { DATE, TYPE, AMOUNT, DETAILS, REMOVE, COLUMN_COUNT };

const QString ERROR_COLOUR = QStringLiteral("#B00020");
const QString INPUT_STYLE = QStringLiteral(
    "QLineEdit, QComboBox { background: white; border: 1px solid #bbb; border-radius: 4px;"
    " padding: 4px 6px; min-height: 20px; }"
    "QLineEdit:focus, QComboBox:focus { border: 1px solid #6B0000; }");
// Has the same padding, border width and minimum height as INPUT_STYLE, so marking an input as
// wrong changes its colours without moving the form.
const QString INPUT_ERROR_STYLE = QStringLiteral(
    "QLineEdit, QComboBox { background: #FFF5F5; border: 1px solid #B00020; border-radius: 4px;"
    " padding: 4px 6px; min-height: 20px; }");

QFont interface_font(int points, bool bold = false) {
    QFont font(QStringLiteral("Segoe UI"), points);
    font.setBold(bold);
    return font;
}

QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #333; font-weight: bold; background: transparent;"));
    return label;
}

// Offers a list but accepts free text. With NoInsert a typed value does not become a new list
// entry, so callers must read currentText() and not the current index, which can still point at an
// unrelated entry.
QComboBox* editable_combo(const QStringList& items) {
    auto* combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    // Long entries (the denial reasons) must not widen the form's column.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under this size policy the width comes from these 12 characters instead of the longest
    // entry.
    combo->setMinimumContentsLength(12);
    combo->setStyleSheet(INPUT_STYLE);
    return combo;
}

QLineEdit* line_edit(const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setStyleSheet(INPUT_STYLE);
    QPalette palette = edit->palette();
    // The grey sets a hint such as "0.00" apart from a typed value. The hint is not part of
    // text(), so an untouched amount still reads as empty.
    palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
    edit->setPalette(palette);
    return edit;
}

// A layout with no margins filling `owner` top to bottom.
QVBoxLayout* plain_column(QWidget* owner, int spacing) {
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QLabel* section_heading(const QString& text) {
    auto* heading = new QLabel(text);
    heading->setStyleSheet(QStringLiteral("color: #6B0000; font-size: 13px; font-weight: bold; background: transparent;"));
    return heading;
}

// The message line under an input, hidden while there is no message.
QLabel* message_line(const QString& field) {
    auto* label = new QLabel;
    label->setObjectName(field + QStringLiteral("_error"));
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;").arg(ERROR_COLOUR));
    label->setWordWrap(true);
    label->hide();
    return label;
}

// The last return covers "collection" and also any type not named above it. build_form() measures
// the caption for "collection" to reserve the width of the caption column, so a longer caption
// added here needs that measurement changed too.
QString amount_caption(const QString& type) {
    if (type == QLatin1String("payment")) return QStringLiteral("Amount paid");
    if (type == QLatin1String("adjustment")) return QStringLiteral("Amount adjusted");
    if (type == QLatin1String("denial")) return QStringLiteral("Amount denied");
    return QStringLiteral("Amount in collection");
}

// The list order: by the event date, postings of one day in the order they were stored.
std::vector<Json> in_list_order(std::vector<Json> postings) {
    // Compares calendar days first and ignores the time of day in the date. Postings whose date
    // does not read go to the end, and within one day, or among the unreadable ones, created_at
    // decides. Example: postings dated March 2, March 1 and "abc" come out as March 1, March 2,
    // "abc".
    std::stable_sort(postings.begin(), postings.end(), [](const Json& a, const Json& b) {
        std::optional<QDateTime> da = read_iso_datetime(a["date"].to_string());
        std::optional<QDateTime> db = read_iso_datetime(b["date"].to_string());
        if (da && db && da->date() != db->date()) return da->date() < db->date();
        if (bool(da) != bool(db)) return bool(da);
        return a["created_at"].to_string() < b["created_at"].to_string();
    });
    return postings;
}

// An amount that is not a number, or that Money cannot read, is shown as it is stored, so the row
// still tells the user what is in it.
QString amount_text(const Json& posting) {
    const Json& amount = posting["amount"];
    const std::optional<Money> read = amount.is_number() ? Money::from_json(amount) : std::nullopt;
    return read ? read->format() : amount.display_text();
}

// Shows the row's own tooltip with the claim's open balance added, so hovering
// anywhere on a claim row tells what is still owed.
class BalanceTooltips : public QObject {
public:
    // The table is the filter's parent and deletes it, so nobody has to keep the pointer. The
    // database is held by reference and must outlive the table.
    BalanceTooltips(ClaimsTable* table, Database& db) : QObject(table), table_(table), db_(db) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returning false passes the event on, so the table's ordinary tooltip handling still runs
        // for the cases this filter declines: other events, empty space, the delete column, rows
        // without a claim, and templates.
        if (event->type() != QEvent::ToolTip) return false;
        auto* help = static_cast<QHelpEvent*>(event);
        // The filter sits on the table's viewport, so the event's position is already in the
        // coordinates itemAt() expects.
        QTableWidgetItem* item = table_->actual_table->itemAt(help->pos());
        if (!item || item->column() == DELETE_COLUMN) return false;
        Json claim = table_->claim_at_row(item->row());
        if (claim.is_null()) return false;
        QString text = item->toolTip();
        // A template is never billed: it has no balance to show or to post against.
        if (ClaimView(claim).is_template()) return false;
        // The balance is worked out from the database at the moment of hovering, so it needs no
        // update when postings change.
        QString balance = open_balance_tooltip(db_, claim) + QStringLiteral("\nRight-click the row for \"Post Payment\".");
        QToolTip::showText(help->globalPos(), text.isEmpty() ? balance : text + QLatin1Char('\n') + balance,
                           qobject_cast<QWidget*>(watched));
        // Consumes the event; otherwise the table would go on to show the item's plain tooltip in
        // place of this one.
        return true;
    }

private:
    ClaimsTable* table_;
    Database& db_;
};

}  // namespace

// ---------------------------------------------------------------- dialog

PostingDialog::PostingDialog(Database& db, const Json& claim, QWidget* parent)
    : QDialog(parent), db_(db), claim_(claim), claim_id_(claim["id"].to_string()) {
    // The order of the steps below matters: the build functions create the widgets, the
    // connections need them, and the first show_type_fields() and refresh() write into them. The
    // snapshot of typed values is taken last, once the starting values are in place.
    setWindowTitle(QStringLiteral("Post Payment"));
    setModal(true);
    setObjectName(QStringLiteral("postingDialog"));
    setFont(interface_font(10));
    setStyleSheet(QStringLiteral(
        "QDialog#postingDialog { background: #f5f5f5; }"
        "QDialog#postingDialog QLabel { font-family: 'Segoe UI'; }"));
    setMinimumSize(760, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(12);
    layout->addWidget(build_header());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 0);
    body->setSpacing(12);
    body->addWidget(build_summary());
    body->addWidget(build_list(), 1);
    body->addWidget(build_form());
    layout->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 0, 16, 0);
    status_label = new QLabel;
    status_label->setObjectName(QStringLiteral("postingStatus"));
    status_label->setStyleSheet(QStringLiteral("color: #1a7a1a; font-weight: bold;"));
    buttons->addWidget(status_label, 1);
    add_button = new QPushButton(QStringLiteral("Add Posting"));
    add_button->setObjectName(QStringLiteral("addPostingButton"));
    add_button->setStyleSheet(button_styles::dark_red() +
                              QStringLiteral("QPushButton { font-size: 13px; font-weight: bold; padding: 7px 18px; }"));
    add_button->setAutoDefault(false);
    add_button->setDefault(true);
    add_button_shadow(add_button, 12, 3);
    close_button = new QPushButton(QStringLiteral("Close"));
    close_button->setStyleSheet(button_styles::white() + QStringLiteral("QPushButton { font-size: 13px; padding: 7px 18px; }"));
    close_button->setAutoDefault(false);
    buttons->addWidget(add_button);
    buttons->addSpacing(8);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);

    connect(add_button, &QPushButton::clicked, this, [this] { _add_posting(); });
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    // Connected only after build_form() has filled the list. Adding the first type already changes
    // the current index, and at that moment the amount caption and the other fields do not exist
    // yet. That is why show_type_fields() is called once by hand below.
    connect(type_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { show_type_fields(); });
    connect(calendar_button, &QPushButton::clicked, this, &PostingDialog::_pick_date);

    show_type_fields();
    refresh();
    // The editable list would otherwise start on its first entry. Setting the text to the payer
    // leaves the box empty when the claim names none, so the user has to say who paid.
    source_combo->setCurrentText(payer_);
    // Tab follows the form as it reads: down the left column, then down the right one, then the buttons.
    QWidget* chain[] = {type_combo, amount_edit, contractual_edit, date_edit, source_combo, adj_type_combo,
                        denial_combo, will_appeal_check, status_combo, add_button, close_button, postings_table};
    for (size_t i = 0; i + 1 < sizeof(chain) / sizeof(chain[0]); ++i) setTabOrder(chain[i], chain[i + 1]);
    // Has to come after the payer and today's date are filled in; taken earlier, those prefilled
    // values would count as typing and closing an untouched dialog would ask about discarding.
    typed_snapshot_ = typed_values();
    resize(820, 660);
    amount_edit->setFocus();
}

// Returns the first of the two values that is not blank after trimming, or an empty string when
// both are. A carrier name made only of spaces therefore falls through to the insurance plan name.
QString claim_payer_name(const JsonObject& data) {
    // The carrier block above box 1 names who is billed; box 11c is the insured's plan.
    for (const char* key : {"_carrier_name", "box11c_insurance_plan_name"}) {
        QString name = claim_keys::value(data, QString::fromLatin1(key)).trimmed();
        if (!name.isEmpty()) return name;
    }
    return QString();
}

// Holds the inputs of all four types, including hidden ones, but not the type itself: switching
// the type alone does not count as a posting begun. An input added to the form must be added here
// too, or closing would drop its text without asking.
QStringList PostingDialog::typed_values() const {
    return {date_edit->text(), amount_edit->text(), contractual_edit->text(),
            source_combo->currentText(), adj_type_combo->currentText(), denial_combo->currentText(),
            will_appeal_check->isChecked() ? QStringLiteral("X") : QString(), status_combo->currentText()};
}

// Compares with the snapshot and not with empty fields, since the date, the payer and the
// preselected list entries are filled in without the user typing. Text changed and then typed back
// to its old value counts as unchanged.
bool PostingDialog::has_typed_posting() const { return typed_values() != typed_snapshot_; }

void PostingDialog::reject() {
    // Esc, Close and the window's close button all come here: a posting begun is not dropped silently.
    if (has_typed_posting()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Discard Posting?"),
                        QStringLiteral("The posting you started has not been added. Discard it and close?"),
                        QMessageBox::NoButton, this);
        QPushButton* discard = box.addButton(QStringLiteral("&Discard"), QMessageBox::DestructiveRole);
        QPushButton* keep = box.addButton(QStringLiteral("&Keep Editing"), QMessageBox::RejectRole);
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        box.exec();
        // Tests for Discard and not for Keep, so any other way out of the question leaves the
        // dialog open with its values.
        if (box.clickedButton() != discard) return;
    }
    QDialog::reject();
}

QWidget* PostingDialog::build_header() {
    auto* header = new QFrame;
    header->setObjectName(QStringLiteral("postingHeader"));
    header->setStyleSheet(QStringLiteral(
        "QFrame#postingHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000,"
        " stop:1 #8B0000); }"
        "QFrame#postingHeader QLabel { color: white; background: transparent; }"));
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(16, 12, 16, 12);
    header_layout->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Post Payment"));
    title->setFont(interface_font(14, true));
    header_layout->addWidget(title);

    // Claim data that is missing or not an object is treated as an empty form, so the header still
    // builds, with the patient and payer left out and the service date given as "none entered".
    const JsonObject data = claim_["data"].is_object() ? claim_["data"].object() : JsonObject();
    QStringList facts;
    facts << QStringLiteral("Claim: ") + isolated_for_display(clean_display_name(claim_["name"].display_text()));
    QString patient = claim_keys::value(data, QStringLiteral("_2_patient_name")).trimmed();
    if (!patient.isEmpty()) facts << QStringLiteral("Patient: ") + isolated_for_display(patient);
    QString payer = claim_payer_name(data);
    if (!payer.isEmpty()) facts << QStringLiteral("Payer: ") + isolated_for_display(payer);
    QString service_date = claim_keys::value(data, QStringLiteral("_24_1_a_dos_from")).trimmed();
    facts << QStringLiteral("Date of service: ") + (service_date.isEmpty() ? QStringLiteral("none entered") : service_date);
    auto* subtitle = new QLabel(facts.join(QStringLiteral("   ·   ")));
    subtitle->setTextFormat(Qt::PlainText);  // names and payers are typed text, never markup
    subtitle->setFont(interface_font(10));
    subtitle->setWordWrap(true);
    header_layout->addWidget(subtitle);
    return header;
}

// Creates the labels that refresh() later fills. The two warning lines start hidden, and the cards
// stay blank until the first refresh.
QWidget* PostingDialog::build_summary() {
    auto* summary = new QWidget;
    QVBoxLayout* column = plain_column(summary, 4);
    history_warning = new QLabel;
    history_warning->setObjectName(QStringLiteral("historyWarning"));
    history_warning->setWordWrap(true);
    history_warning->setStyleSheet(QStringLiteral(
        "QLabel#historyWarning { background: #FFF5F5; color: %1; border: 1px solid %1; border-radius: 6px;"
        " padding: 8px 10px; font-weight: bold; }").arg(ERROR_COLOUR));
    history_warning->hide();
    column->addWidget(history_warning);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    // Adds one titled card to the row and returns its value label, which the caller keeps for
    // refresh(). The title label is not kept, as it does not change.
    auto card = [&](const QString& title, bool emphasised) {
        auto* frame = new QFrame;
        frame->setObjectName(QStringLiteral("balanceCard"));
        // The rules name the frame's object name because QLabel is itself a QFrame: a rule for
        // plain QFrame would draw the card's border around the two labels inside it as well.
        frame->setStyleSheet(
            emphasised ? QStringLiteral("QFrame#balanceCard { background: #FFECF1; border: 1px solid #6B0000; border-radius: 6px; }")
                       : QStringLiteral("QFrame#balanceCard { background: white; border: 1px solid #ddd; border-radius: 6px; }"));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(12, 8, 12, 8);
        inner->setSpacing(2);
        auto* name = new QLabel(title);
        name->setStyleSheet(QStringLiteral("color: #666; font-size: 11px; background: transparent; border: none;"));
        auto* value = new QLabel;
        value->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: bold; background: transparent; border: none;")
                                 .arg(emphasised ? QStringLiteral("#6B0000") : QStringLiteral("#333")));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inner->addWidget(name);
        inner->addWidget(value);
        cards->addWidget(frame, 1);
        return value;
    };
    billed_value = card(QStringLiteral("Billed"), false);
    paid_value = card(QStringLiteral("Paid"), false);
    adjusted_value = card(QStringLiteral("Adjusted"), false);
    balance_value = card(QStringLiteral("Open Balance"), true);
    billed_value->setObjectName(QStringLiteral("billedValue"));
    paid_value->setObjectName(QStringLiteral("paidValue"));
    adjusted_value->setObjectName(QStringLiteral("adjustedValue"));
    balance_value->setObjectName(QStringLiteral("balanceValue"));
    column->addLayout(cards);
    summary_error = new QLabel;
    summary_error->setWordWrap(true);
    summary_error->setStyleSheet(QStringLiteral("color: %1;").arg(ERROR_COLOUR));
    summary_error->hide();
    column->addWidget(summary_error);
    return summary;
}

// Sets up the empty table; the rows come from refresh(), where row n shows postings_[n]. Deleting
// relies on that match, so the table must not be sorted or filtered on its own.
QWidget* PostingDialog::build_list() {
    auto* box = new QWidget;
    QVBoxLayout* column = plain_column(box, 6);
    column->addWidget(section_heading(QStringLiteral("Postings")));

    postings_table = new QTableWidget(0, COLUMN_COUNT);
    postings_table->setObjectName(QStringLiteral("postingsTable"));
    postings_table->setHorizontalHeaderLabels(
        {QStringLiteral("Date"), QStringLiteral("Type"), QStringLiteral("Amount"), QStringLiteral("Details"), QString()});
    postings_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    postings_table->setSelectionMode(QAbstractItemView::SingleSelection);
    postings_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    postings_table->setWordWrap(false);
    postings_table->setFont(interface_font(9));
    postings_table->verticalHeader()->hide();
    postings_table->verticalHeader()->setDefaultSectionSize(26);
    postings_table->setStyleSheet(QStringLiteral(
        "QTableWidget { gridline-color: #ddd; background: white; color: #333333; border: 1px solid #ddd; }"
        "QTableWidget::item:selected { background: #FFECF1; color: black; }"
        "QHeaderView::section { background: #f0f0f0; color: #333; font-size: 10px; font-weight: bold;"
        " border: 1px solid #ddd; padding: 3px 6px; }"));
    QHeaderView* header = postings_table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionResizeMode(DATE, QHeaderView::Fixed);
    header->resizeSection(DATE, 96);
    header->resizeSection(TYPE, 100);
    header->resizeSection(AMOUNT, 110);
    header->setSectionResizeMode(DETAILS, QHeaderView::Stretch);
    header->setSectionResizeMode(REMOVE, QHeaderView::Fixed);
    header->resizeSection(REMOVE, 44);
    postings_table->setMinimumHeight(150);
    // A click in the last column stands for a delete button. The placeholder row of an empty list
    // needs no test here, since _confirm_delete_posting() turns down a row that has no posting
    // behind it.
    connect(postings_table, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == REMOVE) _confirm_delete_posting(row);
    });
    column->addWidget(postings_table, 1);
    return box;
}

QWidget* PostingDialog::build_form() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("postingForm"));
    frame->setStyleSheet(QStringLiteral("QFrame#postingForm { background: white; border: 1px solid #ddd; border-radius: 6px; }") +
                         INPUT_STYLE);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 10, 14, 12);
    column->setSpacing(8);
    column->addWidget(section_heading(QStringLiteral("Add a Posting")));

    // Two columns of caption and input; each input has its message line right
    // under it. The fields of the four types share the cells and show by type.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Caption columns as wide as their longest caption, so the inputs stay put when the type changes.
    QFont caption_font = font();
    caption_font.setBold(true);
    const QFontMetrics caption_metrics(caption_font);
    grid->setColumnMinimumWidth(0, caption_metrics.horizontalAdvance(amount_caption(QStringLiteral("collection"))) + 8);
    grid->setColumnMinimumWidth(2, caption_metrics.horizontalAdvance(QStringLiteral("Collection status")) + 8);
    // Puts a caption, an input and its message line into the grid and registers them. An empty
    // type means the input shows for all types, and an empty field name means it has no message
    // line. The input occupies column_at + 1. Returns the caption label, or null when there is no
    // caption text.
    auto place = [this, grid](const QString& type, const QString& caption_text, QWidget* input, const QString& field,
                              int row, int column_at) {
        QLabel* name = caption_text.isEmpty() ? nullptr : caption(caption_text);
        if (name) grid->addWidget(name, row, column_at);
        grid->addWidget(input, row, column_at + 1);
        if (!field.isEmpty()) {
            QLabel* error = message_line(field);
            error_labels_.insert(field, error);
            error_inputs_.insert(field, input);
            grid->addWidget(error, row + 1, column_at + 1);
        }
        // The message line is left out of the widgets switched by type. It is hidden by clearing
        // the messages instead, which show_type_fields() does after each switch, so a message
        // cannot stay behind under another type's input.
        if (!type.isEmpty()) {
            for (QWidget* w : {static_cast<QWidget*>(name), input}) if (w) type_widgets_[type].append(w);
        }
        return name;
    };

    type_combo = new QComboBox;
    type_combo->setObjectName(QStringLiteral("postingType"));
    type_combo->setStyleSheet(INPUT_STYLE);
    // The label is what the user sees; the type's key travels as item data. selected_type() reads
    // that data, so changing a label does not affect what is stored.
    for (const QString& type : posting_rules::posting_types()) type_combo->addItem(posting_rules::type_label(type), type);
    place(QString(), QStringLiteral("Type"), type_combo, QString(), 0, 0);

    date_edit = line_edit(QStringLiteral("MM/DD/YYYY"));
    date_edit->setObjectName(QStringLiteral("postingDate"));
    date_edit->setText(posting_rules::display_date(QDate::currentDate()));
    calendar_button = new QPushButton(QStringLiteral("📅"));
    calendar_button->setToolTip(QStringLiteral("Pick the date from a calendar"));
    calendar_button->setFixedWidth(36);
    calendar_button->setFocusPolicy(Qt::ClickFocus);  // the date is typed; Tab goes on to the next input
    calendar_button->setAutoDefault(false);
    calendar_button->setStyleSheet(button_styles::dark_red() + QStringLiteral("QPushButton { padding: 4px 6px; }"));
    auto* date_cell = new QWidget;
    date_cell->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* date_row = new QHBoxLayout(date_cell);
    date_row->setContentsMargins(0, 0, 0, 0);
    date_row->setSpacing(6);
    date_row->addWidget(date_edit, 1);
    date_row->addWidget(calendar_button);
    place(QString(), QStringLiteral("Date"), date_cell, QString(), 0, 2);
    // Registered by hand instead of through place(), because place() would record the whole cell
    // as the input. The error style has to go to the line edit alone and leave the calendar button
    // as it is.
    QLabel* date_error = message_line(QStringLiteral("date"));
    error_labels_.insert(QStringLiteral("date"), date_error);
    error_inputs_.insert(QStringLiteral("date"), date_edit);
    grid->addWidget(date_error, 1, 3);

    amount_edit = line_edit(QStringLiteral("0.00"));
    amount_edit->setObjectName(QStringLiteral("postingAmount"));
    // The caption label is kept because its text follows the type, e.g. "Amount paid" becomes
    // "Amount denied".
    amount_label = place(QString(), QStringLiteral("Amount"), amount_edit, QStringLiteral("amount"), 2, 0);

    // Payment: who paid, and the contractual adjustment taken with it.
    const QString payment = QStringLiteral("payment");
    const JsonObject data = claim_["data"].is_object() ? claim_["data"].object() : JsonObject();
    // The claim's own payer comes first, then the plan from box 11c, then the general sources,
    // skipping exact repeats. With "Plan A" as both payer and plan, the list starts with a single
    // "Plan A" followed by the general sources.
    QStringList sources;
    payer_ = claim_payer_name(data);
    if (!payer_.isEmpty()) sources << payer_;
    QString plan = claim_keys::value(data, QStringLiteral("box11c_insurance_plan_name")).trimmed();
    if (!plan.isEmpty() && !sources.contains(plan)) sources << plan;
    for (const QString& source : posting_rules::payment_sources())
        if (!sources.contains(source)) sources << source;
    source_combo = editable_combo(sources);
    source_combo->setObjectName(QStringLiteral("paymentSource"));
    place(payment, QStringLiteral("Paid by"), source_combo, QStringLiteral("source"), 2, 2);
    contractual_edit = line_edit(QStringLiteral("0.00"));
    contractual_edit->setObjectName(QStringLiteral("contractualAdjustment"));
    contractual_edit->setToolTip(QStringLiteral("The contractual adjustment taken with this payment (from the EOB)"));
    place(payment, QStringLiteral("Contractual adj."), contractual_edit, QStringLiteral("contractual_adj"), 4, 0);

    adj_type_combo = editable_combo(posting_rules::adjustment_types());
    adj_type_combo->setObjectName(QStringLiteral("adjustmentType"));
    place(QStringLiteral("adjustment"), QStringLiteral("Adjustment type"), adj_type_combo, QStringLiteral("adj_type"), 2, 2);

    const QString denial = QStringLiteral("denial");
    denial_combo = editable_combo(posting_rules::denial_reason_entries());
    denial_combo->setObjectName(QStringLiteral("denialCode"));
    // Filling the list selects its first entry, so the selection is taken back here. Otherwise a
    // denial could be stored with a reason nobody picked, and the placeholder below would not
    // show.
    denial_combo->setCurrentIndex(-1);
    // The list itself opens wide enough to read the reasons in full.
    denial_combo->view()->setMinimumWidth(denial_combo->view()->sizeHintForColumn(0) + 24);
    denial_combo->lineEdit()->setPlaceholderText(QStringLiteral("e.g. CO-16"));
    place(denial, QStringLiteral("Reason code"), denial_combo, QStringLiteral("denial_code"), 2, 2);
    will_appeal_check = new QCheckBox(QStringLiteral("Will appeal"));
    will_appeal_check->setObjectName(QStringLiteral("willAppeal"));
    QFont appeal_font = will_appeal_check->font();
    appeal_font.setBold(true);
    will_appeal_check->setFont(appeal_font);
    // The caption is empty because the check box carries its own text, and the field name is empty
    // because either state is valid and needs no message. It still registers under the denial
    // type, so it hides with the reason code.
    place(denial, QString(), will_appeal_check, QString(), 4, 2);

    // Unlike the denial reason, this list keeps its first entry selected, as the adjustment types
    // do, so a usual status is ready without typing.
    status_combo = editable_combo(posting_rules::collection_statuses());
    status_combo->setObjectName(QStringLiteral("collectionStatus"));
    place(QStringLiteral("collection"), QStringLiteral("Collection status"), status_combo, QStringLiteral("status"), 2, 2);

    column->addLayout(grid);
    // Enter in a text field posts, as the default button would.
    for (QLineEdit* edit : {date_edit, amount_edit, contractual_edit})
        connect(edit, &QLineEdit::returnPressed, this, [this] { _add_posting(); });
    return frame;
}

QString PostingDialog::selected_type() const { return type_combo->currentData().toString(); }

// Changes visibility only: text typed for one type stays in its hidden inputs and returns when the
// type is chosen again. _add_posting() reads just the inputs of the current type, so a contractual
// adjustment left from a payment does not get into a denial.
void PostingDialog::show_type_fields() {
    const QString type = selected_type();
    for (auto it = type_widgets_.constBegin(); it != type_widgets_.constEnd(); ++it)
        for (QWidget* widget : it.value()) widget->setVisible(it.key() == type);
    amount_label->setText(amount_caption(type));
    clear_field_errors();
}

// An empty message hides the line and restores the normal style, so this both sets and clears an
// error. A name with no registered message line is ignored.
void PostingDialog::set_field_error(const QString& field, const QString& message) {
    QLabel* label = error_labels_.value(field);
    if (!label) return;
    label->setText(message);
    label->setVisible(!message.isEmpty());
    // The input found here is not always what place() put in the grid: for the date it is the line
    // edit inside its cell.
    if (QWidget* input = error_inputs_.value(field)) input->setStyleSheet(message.isEmpty() ? INPUT_STYLE : INPUT_ERROR_STYLE);
}

void PostingDialog::clear_field_errors() {
    for (auto it = error_labels_.constBegin(); it != error_labels_.constEnd(); ++it) set_field_error(it.key(), QString());
}

// Gives the message now shown for the field; an empty string means either no error or a field that
// has no message line.
QString PostingDialog::field_error(const QString& field) const {
    QLabel* label = error_labels_.value(field);
    return label ? label->text() : QString();
}

// The warning shown while the payment history could not be read.
static QString unreadable_history_text(const StoredFileNotice& notice) {
    QString text = QStringLiteral("The payment history could not be read, so postings of this claim may be missing.");
    if (!notice.kept_as.isEmpty())
        text += QStringLiteral(" It was kept as %1.").arg(QDir::toNativeSeparators(notice.kept_as));
    return text + QStringLiteral(" Check it before recording a payment again.");
}

// Why paid, adjusted and open show no figure while the payment history is set aside.
static const char UNKNOWN_FIGURE_TIP[] =
    "The payment history could not be read, so what was paid and what is still open are not known.";

// Brings the figures and the list in line with the database. It also sets the state other methods
// lean on: postings_, whose index is the table row, and open_balance_ with balance_known_, which
// _add_posting() consults. It must therefore run after every change to the postings.
void PostingDialog::refresh() {
    postings_ = in_list_order(db_.get_claim_postings(claim_id_));
    // Asked after reading, as the read itself may set the file aside. Postings
    // added since are only part of the history, so the figures stay unknown.
    const std::optional<StoredFileNotice> unread = db_.set_aside_notice(db_.postings_file);
    // An earlier refresh may have set the "not known" tooltip; it is cleared first so it does not
    // linger once the history reads again or the balance fails for another reason.
    for (QLabel* value : {paid_value, adjusted_value, balance_value}) value->setToolTip(QString());
    try {
        posting_rules::ClaimBalance balance = posting_rules::claim_balance(claim_, postings_);
        // The billed amount is shown even when the history could not be read, as the tooltip for
        // that case covers only the paid, adjusted and open figures.
        billed_value->setText(balance.billed.format());
        open_balance_ = balance.open();
        // While the history is set aside, open_balance_ still gets a number, but from an
        // incomplete list. This flag keeps _add_posting() from comparing a new posting with it.
        balance_known_ = !unread;
        if (unread) {
            for (QLabel* value : {paid_value, adjusted_value, balance_value}) {
                value->setText(QStringLiteral("—"));
                value->setToolTip(QString::fromUtf8(UNKNOWN_FIGURE_TIP));
            }
        } else {
            paid_value->setText(balance.paid.format());
            adjusted_value->setText(balance.adjusted.format());
            balance_value->setText(open_balance_.format());
        }
        // A posting whose amount does not read is left out of the balance: say which.
        summary_error->setText(balance.not_counted.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Not counted: ") + balance.not_counted.join(QStringLiteral("; ")));
        summary_error->setVisible(!balance.not_counted.isEmpty());
    } catch (const std::exception& e) {
        // No balance came back, so all four figures get a dash, leaving none from an earlier
        // refresh on screen. The list of postings below is still filled, so a posting that causes
        // the failure can be found and deleted.
        for (QLabel* value : {billed_value, paid_value, adjusted_value, balance_value}) value->setText(QStringLiteral("—"));
        balance_known_ = false;
        summary_error->setText(QStringLiteral("The balance cannot be computed: ") + QString::fromStdString(e.what()));
        summary_error->show();
    }
    history_warning->setVisible(bool(unread));
    history_warning->setText(unread ? QStringLiteral("⚠ ") + unreadable_history_text(*unread) : QString());
    history_warning->setToolTip(unread ? unread->message_text() : QString());

    // With no postings this first removes all rows, so the placeholder row added further down
    // starts from fresh cells instead of covering old ones.
    postings_table->setRowCount(int(postings_.size()));
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    for (int row = 0; row < int(postings_.size()); ++row) {
        const Json& posting = postings_[size_t(row)];
        const QString cells[] = {posting_rules::display_posting_date(posting["date"].to_string()),
                                 posting_rules::type_label(posting["type"].to_string()), amount_text(posting),
                                 posting_rules::posting_details(posting), QStringLiteral("🗑")};
        for (int column = 0; column < COLUMN_COUNT; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setFlags(flags);
            if (column == AMOUNT) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (column == REMOVE) {
                item->setTextAlignment(Qt::AlignCenter);
                item->setForeground(QColor(0x8B, 0x00, 0x00));
                item->setToolTip(QStringLiteral("Delete this posting"));
            }
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // refreshes do not pile up items.
            postings_table->setItem(row, column, item);
        }
    }
    if (postings_.empty()) {
        postings_table->setRowCount(1);
        // An empty list from a payment history that could not be read is not "no postings":
        // saying so would invite posting a payment a second time.
        auto* none = new QTableWidgetItem(unread ? QStringLiteral("No postings can be listed: the payment history could not "
                                                                  "be read (see the warning above).")
                                                 : QStringLiteral("No postings yet. Record the first one below."));
        // Enabled but not selectable, so the placeholder cannot be highlighted like a posting.
        none->setFlags(Qt::ItemIsEnabled);
        none->setForeground(unread ? QColor(0x8B, 0x00, 0x00) : QColor(0x66, 0x66, 0x66));
        QFont italic = postings_table->font();
        italic.setItalic(true);
        none->setFont(italic);
        postings_table->setItem(0, 0, none);
        postings_table->setSpan(0, 0, 1, COLUMN_COUNT);
    } else {
        // Removes the span left by the placeholder; without this the first real posting would show
        // its date across the whole row and hide the other cells.
        postings_table->clearSpans();
    }
}

// Checks the form, asks when the posting would overdraw the claim, stores it and readies the form
// for the next one. Returns true only when the posting was stored; after false the typed values
// are still in place to correct.
bool PostingDialog::_add_posting() {
    clear_field_errors();
    status_label->clear();
    const QString type = selected_type();
    // A failed check does not return at once but clears this flag, so one attempt marks all the
    // wrong fields together. The posting may be built only in part meanwhile; the flag is tested
    // before anything is stored.
    bool sound = true;
    auto fail = [&](const QString& field, const QString& message) {
        set_field_error(field, message);
        sound = false;
    };

    posting_rules::DateReading date = posting_rules::read_date(date_edit->text());
    if (!date.date) fail(QStringLiteral("date"), date.error);
    posting_rules::AmountReading amount = posting_rules::read_amount(amount_edit->text());
    if (!amount.amount) fail(QStringLiteral("amount"), amount.error);

    JsonObject posting;
    posting.set(QStringLiteral("claim_id"), claim_id_);
    posting.set(QStringLiteral("type"), type);
    if (date.date) posting.set(QStringLiteral("date"), date.date->toString(Qt::ISODate));
    if (amount.amount) posting.set(QStringLiteral("amount"), amount.amount->to_dollars());
    // Sums what the posting takes off the claim, for the overdraw question. A payment of 80.00
    // with a contractual adjustment of 20.00 takes off 100.00. An unreadable amount counts as zero
    // here, which does no harm because the flag already stops the posting.
    Money taken_off = amount.amount.value_or(Money());

    if (type == QLatin1String("payment")) {
        posting_rules::AmountReading adjustment = posting_rules::read_amount(contractual_edit->text(), false);
        if (!adjustment.amount) fail(QStringLiteral("contractual_adj"), adjustment.error);
        else posting.set(QStringLiteral("contractual_adj"), adjustment.amount->to_dollars());
        taken_off += adjustment.amount.value_or(Money());
        QString source = source_combo->currentText().trimmed();
        if (source.isEmpty()) fail(QStringLiteral("source"), QStringLiteral("Enter who paid, e.g. the insurer's name or Patient."));
        posting.set(QStringLiteral("source"), source);
        // A payment of zero is allowed when a contractual adjustment comes with it: 0.00 paid and
        // 35.00 adjusted passes, while zero in both is turned down. The other three types have no
        // second amount, so for them a zero amount is an error.
        if (amount.amount && adjustment.amount && amount.amount->is_zero() && adjustment.amount->is_zero())
            fail(QStringLiteral("amount"), QStringLiteral("Enter the amount paid or a contractual adjustment."));
    } else {
        if (amount.amount && amount.amount->is_zero()) fail(QStringLiteral("amount"), QStringLiteral("Enter an amount above $0.00."));
        if (type == QLatin1String("denial")) {
            // The box may hold a full list entry or a typed code, so the text goes through
            // denial_code_of() and only the resulting code is stored.
            QString code = posting_rules::denial_code_of(denial_combo->currentText());
            if (code.isEmpty()) fail(QStringLiteral("denial_code"), QStringLiteral("Pick the denial reason or type its code, e.g. CO-16."));
            posting.set(QStringLiteral("denial_code"), code);
            posting.set(QStringLiteral("will_appeal"), will_appeal_check->isChecked());
        } else if (type == QLatin1String("adjustment")) {
            QString kind = adj_type_combo->currentText().trimmed();
            if (kind.isEmpty()) fail(QStringLiteral("adj_type"), QStringLiteral("Enter the kind of adjustment, e.g. Contractual."));
            posting.set(QStringLiteral("adj_type"), kind);
        } else {
            QString status = status_combo->currentText().trimmed();
            if (status.isEmpty()) fail(QStringLiteral("status"), QStringLiteral("Enter the collection status, e.g. Sent to Agency."));
            posting.set(QStringLiteral("status"), status);
        }
    }
    // Ends here before any question or write, so an invalid form never reaches the database.
    if (!sound) return false;

    // Taking off more than is open leaves a credit balance: usually a typing slip, so ask.
    const bool lowers_balance = type == QLatin1String("payment") || type == QLatin1String("adjustment");
    // With 50.00 open, a payment of 40.00 plus 25.00 contractual takes off 65.00, and the question
    // names a credit of 15.00. Exactly 50.00 would pass unasked. If the claim already stands at
    // -10.00, a further 5.00 is described as "only" 0.00 open, thanks to the max(), with a credit
    // of 15.00.
    if (lowers_balance && balance_known_ && taken_off > open_balance_) {
        QString question = QStringLiteral("This posting takes %1 off the claim, but only %2 is open. The claim will show a credit "
                                          "of %3.\n\nPost it anyway?")
                               .arg(taken_off.format(), std::max(Money(), open_balance_).format(),
                                    (taken_off - open_balance_).format());
        if (QMessageBox::question(this, QStringLiteral("Confirm Posting"), question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return false;
    }

    Json stored(posting);
    WriteResult written = db_.add_posting(stored);
    // On failure the method leaves before clearing anything, so the user can try again without
    // retyping.
    if (!written) {
        QMessageBox::critical(this, QStringLiteral("Posting Error"),
                              QStringLiteral("The posting was not saved.\n\n") + written.error);
        return false;
    }
    // Stays true for the rest of the dialog's life. open_posting_dialog() returns it after
    // closing, which is how the caller knows to update.
    changed_ = true;
    status_label->setText(QStringLiteral("✓ %1 of %2 posted.").arg(posting_rules::type_label(type), amount_text(stored)));
    // Clears what belongs to a single posting. The type, date, denial reason, adjustment type and
    // collection status stay, which saves retyping when several postings of one day are entered in
    // a row.
    amount_edit->clear();
    contractual_edit->clear();
    will_appeal_check->setChecked(false);
    source_combo->setCurrentText(payer_);  // the next payment is most often from the same payer
    // Taken after the fields are reset, so the values that stay in the form count as the new
    // starting point and closing now does not ask about discarding.
    typed_snapshot_ = typed_values();
    // Runs before the signal, so a directly connected receiver finds the dialog's balance and list
    // already up to date.
    refresh();
    emit postings_changed();
    amount_edit->setFocus();
    return true;
}

void PostingDialog::_confirm_delete_posting(int row) {
    // Also covers the placeholder row: with no postings the size is 0, so a click on row 0 ends
    // here.
    if (row < 0 || row >= int(postings_.size())) return;
    // A copy, because refresh() replaces postings_; the question and the deletion then speak of
    // the same posting throughout.
    const Json posting = postings_[size_t(row)];
    QString question = QStringLiteral("Delete the %1 of %2 dated %3?")
                           .arg(posting_rules::type_label(posting["type"].to_string()).toLower(), amount_text(posting),
                                posting_rules::display_posting_date(posting["date"].to_string()));
    if (QMessageBox::question(this, QStringLiteral("Confirm Delete"), question, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
        return;
    // Deletes by the posting's id, not by its row, so the right one goes even if the stored order
    // has changed since the list was filled.
    WriteResult written = db_.delete_posting(posting["id"].to_string());
    if (!written) {
        QMessageBox::critical(this, QStringLiteral("Posting Error"),
                              QStringLiteral("The posting was not deleted.\n\n") + written.error);
        // Reads the list again after a failure too, so the table shows what is stored now, e.g.
        // when the posting was already removed elsewhere.
        refresh();
        return;
    }
    changed_ = true;
    status_label->setText(QStringLiteral("Posting deleted."));
    refresh();
    emit postings_changed();
}

void PostingDialog::_pick_date() {
    // A date that reads is handed to the picker as its starting date; text that does not read
    // passes no date and is left alone unless the user accepts a new one.
    posting_rules::DateReading typed = posting_rules::read_date(date_edit->text());
    DatePickerDialog picker(typed.date, this);
    // Stops the calendar at today, so a future date cannot be picked from it.
    picker.calendar()->setMaximumDate(QDate::currentDate());
    if (picker.exec() != QDialog::Accepted) return;
    date_edit->setText(posting_rules::display_date(picker.selected_date()));
    // Only the date's message is cleared, since the picked date settles that one alone; messages
    // on other fields still apply.
    set_field_error(QStringLiteral("date"), QString());
}

// ---------------------------------------------------------------- records browser hooks

bool open_posting_dialog(Database& db, const Json& claim, QWidget* parent) {
    // The claim in the caller's table may be older than the stored one, so the dialog works from a
    // fresh copy and the billed amount is current. When no record with that id is found, it falls
    // back to the claim passed in.
    std::optional<Json> fresh = db.get_record(claim["id"].to_string());
    PostingDialog dialog(db, fresh ? *fresh : claim, parent);
    dialog.exec();
    return dialog.changed();
}

// Turns a failed calculation into text instead of letting the exception out: this runs inside an
// event filter, and Qt does not support exceptions thrown through its event handling.
QString open_balance_tooltip(Database& db, const Json& claim) {
    try {
        posting_rules::ClaimBalance balance =
            posting_rules::claim_balance(claim, db.get_claim_postings(claim["id"].to_string()));
        // Asked after the postings are read above, as that read may be what sets the file aside;
        // asked earlier, the tooltip could state a balance from an incomplete history.
        if (db.set_aside_notice(db.postings_file))
            return QStringLiteral("Open balance: not known, the payment history could not be read (billed %1)")
                .arg(balance.billed.format());
        return QStringLiteral("Open balance: %1 (billed %2, paid %3, adjusted %4)")
            .arg(balance.open().format(), balance.billed.format(), balance.paid.format(), balance.adjusted.format());
    } catch (const std::exception& e) {
        return QStringLiteral("Open balance: cannot be computed (%1)").arg(QString::fromStdString(e.what()));
    }
}

void attach_posting_actions(ClaimsTable* table, Database& db, std::function<void()> after_change,
                            std::function<void(QMenu& menu, const Json& claim)> more_actions) {
    if (!table) return;
    QTableWidget* cells = table->actual_table;
    // Installed on the viewport, not the table, because the viewport is the widget that receives
    // the mouse and tooltip events over the cells.
    cells->viewport()->installEventFilter(new BalanceTooltips(table, db));
    cells->setContextMenuPolicy(Qt::CustomContextMenu);
    // The table is the connection's context, so the handler goes when the table does. The database
    // is captured by reference and must outlive it; the two callbacks are captured as copies.
    QObject::connect(cells, &QWidget::customContextMenuRequested, table, [table, cells, &db, after_change, more_actions](const QPoint& pos) {
        QTableWidgetItem* item = cells->itemAt(pos);
        if (!item) return;
        const Json claim = table->claim_at_row(item->row());
        if (claim.is_null()) return;
        // A right-click inside the selection keeps it (actions may work on every selected claim).
        if (!cells->selectionModel()->isRowSelected(item->row(), QModelIndex())) cells->selectRow(item->row());
        QMenu menu(cells);
        menu.setStyleSheet(QStringLiteral(
            "QMenu { background: white; border: 1px solid #6B0000; padding: 4px 0; }"
            "QMenu::item { padding: 6px 24px; color: #202020; }"
            "QMenu::item:selected { background: #FFECF1; color: black; }"));
        // Stays null for a template, which the test after the menu closes relies on: a dismissed
        // menu also returns null, and without the test for a missing action the two would compare
        // equal and open the dialog.
        QAction* post = nullptr;
        if (!ClaimView(claim).is_template()) {  // a template is never billed, so nothing is paid on it
            post = menu.addAction(QStringLiteral("Post Payment"));
            post->setObjectName(QStringLiteral("postPaymentAction"));
        }
        if (more_actions) more_actions(menu, claim);
        // Happens for a template when the caller adds no actions of its own; an empty popup is not
        // shown.
        if (menu.isEmpty()) return;
        // For a table, the position of a context menu request is given in viewport coordinates, so
        // the viewport has to do the mapping. Mapping from the table itself would shift the menu
        // by the size of its headers.
        QAction* chosen = menu.exec(cells->viewport()->mapToGlobal(pos));
        if (!post || chosen != post) return;
        // The dialog runs its own event loop, during which the window could be destroyed. The
        // guarded pointer turns null in that case and the callback is skipped.
        QPointer<QWidget> window = cells->window();
        bool changed = open_posting_dialog(db, claim, window);
        // The browser rebuilds after the change; from the event loop, since the
        // rebuild deletes this very table.
        if (changed && window && after_change) QTimer::singleShot(0, window.data(), after_change);
    });
}
