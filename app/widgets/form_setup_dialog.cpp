/*
 * Runs the modal setup window for practice details, field defaults, code libraries, electronic
 * claim values and payers. There are two ways of saving: the code tabs write to the database with
 * each add, update, delete or import, while the practice, defaults and electronic claims controls
 * are read back only by Save & Close. The constructor builds the tabs first and loads them
 * afterwards, because loading writes straight into the controls. Each code tab keeps its controls
 * and the id of its selected code in `code_tabs_` under the code type. After a change to the
 * library the table is filled again from the database, and the id is what finds the selected row.
 */
#include "widgets/form_setup_dialog.h"

#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <algorithm>
#include "widgets/store_page.h"

#include "print/print_layout.h"

#include "edi/edi_settings.h"
#include "widgets/payer_list_editor.h"
#include "platform/atomic_file.h"
#include "widgets/code_sets_page.h"
#include "widgets/color_picker.h"
#include "store/database.h"
#include "platform/console.h"
#include "platform/settings.h"
#include "ui_logic/file_folders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGraphicsDropShadowEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// The order of the table's columns, which the header labels must follow. ColumnId is hidden and
// carries the database id of the row's code; ColumnCount has to stay last because it gives the
// number of columns.
enum CodeColumn { ColumnCode, ColumnDescription, ColumnCategory, ColumnFee, ColumnId, ColumnCount };

// Every button of the dialog: the dark red gradient with a soft drop shadow.
QPushButton* dark_red_button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3d0000, stop:0.5 #6B0000,"
        " stop:1 #8B0000); color: white; font-weight: bold; font-size: 12px; border: 1px solid #2d0000;"
        " border-radius: 5px; padding: 6px 14px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4d0000, stop:0.5 #7B0000,"
        " stop:1 #9B0000); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2d0000, stop:0.5 #5B0000,"
        " stop:1 #7B0000); }"));
    // Each button needs its own effect: a graphics effect serves one widget at a time, and the
    // widget takes ownership of it.
    auto* shadow = new QGraphicsDropShadowEffect(button);
    shadow->setBlurRadius(12);
    shadow->setOffset(3, 3);
    shadow->setColor(QColor(0, 0, 0, 180));
    button->setGraphicsEffect(shadow);
    return button;
}

// A max_width of 0 leaves the width open.
QLineEdit* line_edit(const QString& hint, int max_width = 0) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    if (max_width > 0) edit->setMaximumWidth(max_width);
    return edit;
}

QComboBox* choice_combo(const ChoiceList& list) {
    auto* combo = new QComboBox;
    combo->addItems(list.choices);
    combo->setMinimumWidth(200);
    return combo;
}

// The range goes in before any value, since a spin box cuts a value to its range and starts out
// with 0 to 99.
QSpinBox* number_spin(const NumberRange& range) {
    auto* spin = new QSpinBox;
    spin->setRange(range.minimum, range.maximum);
    spin->setMinimumWidth(80);
    return spin;
}

// A group of the Field Defaults tab whose controls keep their own width.
QFormLayout* defaults_form(QGroupBox* group) {
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignLeft);
    return form;
}

}  // namespace

FormSetupDialog::FormSetupDialog(Database& database, Settings& settings, QWidget* parent)
    : QDialog(parent), database(database), settings(settings) {
    // Import and export ask for their paths through these two members, so another chooser can be
    // put in without touching the handlers. An empty path means the user cancelled.
    choose_open_file = [](QWidget* p, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getOpenFileName(p, title, start, filter);
    };
    choose_save_file = [](QWidget* p, const QString& title, const QString& start, const QString& filter) {
        return QFileDialog::getSaveFileName(p, title, start, filter);
    };
    setWindowTitle(QStringLiteral("Form Setup"));
    setMinimumSize(950, 650);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Form Setup"));
    heading->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: #8B0000;"));
    layout->addWidget(heading);

    tabs_ = new QTabWidget;
    tabs_->addTab(build_practice_tab(), QStringLiteral("Practice Info"));
    // build_code_tab also creates the entry that code_tab() looks up, so a type has to pass
    // through here before its table can be loaded.
    for (const CodeTab& tab : code_tabs())
        tabs_->addTab(build_code_tab(QLatin1String(tab.code_type)), QLatin1String(tab.title));
    tabs_->addTab(build_field_defaults_tab(), QStringLiteral("Field Defaults"));
    // _save_and_close finds this tab by its title, so the two texts must stay the same.
    tabs_->addTab(build_edi_tab(), QStringLiteral("Electronic Claims"));
    tabs_->addTab(new CodeSetsPage, QStringLiteral("Code Sets"));
    store_page_ = new StorePage(database, settings);
    tabs_->addTab(store_page_, QStringLiteral("Store"));
    layout->addWidget(tabs_, 1);

    auto* buttons = new QHBoxLayout;
    import_button_ = dark_red_button(QStringLiteral("Import Codes..."));
    export_button_ = dark_red_button(QStringLiteral("Export Codes..."));
    reset_button_ = dark_red_button(QStringLiteral("Reset Defaults"));
    // The doubled ampersand shows as one; a single one would mark a shortcut letter.
    save_button_ = dark_red_button(QStringLiteral("Save && Close"));
    // Enter pressed in a line edit triggers the default button and so saves.
    save_button_->setDefault(true);
    connect(import_button_, &QPushButton::clicked, this, &FormSetupDialog::_import_codes);
    connect(export_button_, &QPushButton::clicked, this, &FormSetupDialog::_export_codes);
    connect(reset_button_, &QPushButton::clicked, this, &FormSetupDialog::_reset_defaults);
    connect(save_button_, &QPushButton::clicked, this, &FormSetupDialog::_save_and_close);
    buttons->addWidget(import_button_);
    buttons->addWidget(export_button_);
    buttons->addStretch();
    buttons->addWidget(reset_button_);
    buttons->addWidget(save_button_);
    layout->addLayout(buttons);

    // Needs the practice, defaults and electronic claims tabs to exist, as it fills their controls
    // without testing for null.
    _load_settings();
    reload_all_code_tables();
    // A large practice on JSON files is told once that SQLite would serve it better.
    const QString suggestion = store_page_->take_sqlite_suggestion();
    // The zero timer lets the constructor finish and opens the box from the event loop. With
    // `this` as context nothing runs if the dialog is destroyed first.
    if (!suggestion.isEmpty())
        QTimer::singleShot(0, this, [this, suggestion] {
            tabs_->setCurrentWidget(store_page_);
            QMessageBox box(QMessageBox::Information, QStringLiteral("A Faster Store"), suggestion, QMessageBox::Ok, this);
            // Keeps Qt from guessing at rich text, so any "<" in the message is shown as it
            // stands.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        });
}

// --- building ---

QWidget* FormSetupDialog::build_practice_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);

    // Files each edit under its settings key. The keys used below must cover those of
    // practice_fields(), because loading and saving look them up with at(), which throws for a
    // missing one.
    auto add_edit = [this](const char* key, const QString& hint, int max_width = 0) {
        QLineEdit* edit = line_edit(hint, max_width);
        practice_edits_[QLatin1String(key)] = edit;
        return edit;
    };

    auto* practice_group = new QGroupBox(QStringLiteral("Practice Information (Used in Reports)"));
    auto* form = new QFormLayout(practice_group);
    form->addRow(QStringLiteral("Practice Name:"), add_edit("name", QStringLiteral("Your Medical Practice")));
    form->addRow(QStringLiteral("Domain/Website:"), add_edit("domain", QStringLiteral("www.yourpractice.com")));
    form->addRow(QStringLiteral("Address:"), add_edit("address", QStringLiteral("123 Medical Drive")));
    auto* city_row = new QHBoxLayout;
    city_row->addWidget(add_edit("city", QStringLiteral("City")));
    city_row->addWidget(new QLabel(QStringLiteral("State:")));
    city_row->addWidget(add_edit("state", QStringLiteral("ST"), 50));
    city_row->addWidget(new QLabel(QStringLiteral("ZIP:")));
    city_row->addWidget(add_edit("zip", QStringLiteral("00000"), 80));
    form->addRow(QStringLiteral("City:"), city_row);
    auto* phone_row = new QHBoxLayout;
    phone_row->addWidget(add_edit("phone", QStringLiteral("(000) 000-0000")));
    phone_row->addWidget(new QLabel(QStringLiteral("Fax:")));
    phone_row->addWidget(add_edit("fax", QStringLiteral("(000) 000-0000")));
    form->addRow(QStringLiteral("Phone:"), phone_row);
    form->addRow(QStringLiteral("Email:"), add_edit("email", QStringLiteral("billing@yourpractice.com")));
    layout->addWidget(practice_group);

    auto* ids_group = new QGroupBox(QStringLiteral("Billing Identifiers"));
    auto* ids_form = new QFormLayout(ids_group);
    ids_form->addRow(QStringLiteral("NPI:"), add_edit("npi", QStringLiteral("10-digit NPI"), 150));
    ids_form->addRow(QStringLiteral("Tax ID:"), add_edit("tax_id", QStringLiteral("XX-XXXXXXX"), 150));
    layout->addWidget(ids_group);
    layout->addStretch();
    return page;
}

// Only builds the controls. One added here keeps its value between sessions only if _load_settings
// and _save_and_close each get a line for it.
QWidget* FormSetupDialog::build_field_defaults_tab() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);

    auto* text_group = new QGroupBox(QStringLiteral("Text Fields (Text, Input, Multiline)"));
    auto* text_form = defaults_form(text_group);
    font_combo_ = choice_combo(font_choices());
    font_size_spin_ = number_spin(font_size_range());
    // The black given here lasts only until _load_settings puts the stored colour in.
    font_color_button_ = new ColorPickerButton(QStringLiteral("#000000"));
    bold_check_ = new QCheckBox(QStringLiteral("Bold"));
    italic_check_ = new QCheckBox(QStringLiteral("Italic"));
    auto* style_row = new QHBoxLayout;
    style_row->addWidget(bold_check_);
    style_row->addWidget(italic_check_);
    style_row->addStretch();
    text_form->addRow(QStringLiteral("Font:"), font_combo_);
    text_form->addRow(QStringLiteral("Size:"), font_size_spin_);
    text_form->addRow(QStringLiteral("Color:"), font_color_button_);
    text_form->addRow(QString(), style_row);
    layout->addWidget(text_group);

    auto* number_group = new QGroupBox(QStringLiteral("Number Fields"));
    auto* number_form = defaults_form(number_group);
    decimals_spin_ = number_spin(decimals_range());
    number_align_combo_ = choice_combo(number_align_choices());
    number_form->addRow(QStringLiteral("Decimals:"), decimals_spin_);
    number_form->addRow(QStringLiteral("Align:"), number_align_combo_);
    layout->addWidget(number_group);

    auto* date_group = new QGroupBox(QStringLiteral("Date Fields"));
    auto* date_form = defaults_form(date_group);
    date_format_combo_ = choice_combo(date_format_choices());
    date_form->addRow(QStringLiteral("Format:"), date_format_combo_);
    layout->addWidget(date_group);

    // The text printed onto pre-printed red forms: every value goes to its place on the form's
    // 10-per-inch grid; payers' scanners read the fixed-pitch font in capitals best.
    auto* print_group = new QGroupBox(QStringLiteral("Printed Text (pre-printed forms)"));
    auto* print_form = defaults_form(print_group);
    // The order of these choices carries meaning: the first entry is taken as the fixed-pitch font
    // when loading and saving, so entries cannot simply be moved.
    print_font_combo_ = choice_combo(print_font_choices());
    print_capitals_check_ = new QCheckBox(QStringLiteral("Capitals, no accents"));
    print_capitals_check_->setToolTip(QStringLiteral("Off: values print in mixed case, as typed."));
    print_form->addRow(QStringLiteral("Font:"), print_font_combo_);
    print_form->addRow(QString(), print_capitals_check_);
    layout->addWidget(print_group);

    auto* check_group = new QGroupBox(QStringLiteral("Checkbox / Radio"));
    auto* check_form = defaults_form(check_group);
    check_style_combo_ = choice_combo(check_style_choices());
    check_size_spin_ = number_spin(check_size_range());
    check_form->addRow(QStringLiteral("Check style:"), check_style_combo_);
    check_form->addRow(QStringLiteral("Size:"), check_size_spin_);
    layout->addWidget(check_group);
    layout->addStretch();

    auto* scroll = new QScrollArea;
    // Lets the page follow the width of the scroll area; otherwise it would stay at its own size
    // hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QWidget* FormSetupDialog::build_code_tab(const QString& code_type) {
    // Creates the entry for this type; code_tab() expects to find it later.
    CodeTabControls& c = code_tabs_[code_type];
    c.code_type = code_type;
    c.page = new QWidget;
    auto* layout = new QVBoxLayout(c.page);

    auto* search_row = new QHBoxLayout;
    search_row->addWidget(new QLabel(QStringLiteral("Search:")));
    c.search_edit = line_edit(QStringLiteral("Search %1 codes...").arg(code_type));
    search_row->addWidget(c.search_edit);
    layout->addLayout(search_row);

    auto* splitter = new QSplitter(Qt::Horizontal);
    c.table = new QTableWidget(0, ColumnCount);
    c.table->setHorizontalHeaderLabels(
        {QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Category"), QStringLiteral("Fee"),
         QStringLiteral("ID")});
    // Hidden from the user, but its cells can still be read, which is how a selected row gives its
    // id.
    c.table->setColumnHidden(ColumnId, true);
    c.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    c.table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Codes are changed through the form on the right, so a change passes the checks and reaches
    // the database instead of staying in a cell.
    c.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.table->verticalHeader()->setVisible(false);
    c.table->horizontalHeader()->setSectionResizeMode(ColumnDescription, QHeaderView::Stretch);
    c.table->setColumnWidth(ColumnCode, 90);
    c.table->setColumnWidth(ColumnCategory, 120);
    // Wide enough for the largest fee the box takes ("$99999.99").
    c.table->setColumnWidth(ColumnFee,
                            c.table->fontMetrics().horizontalAdvance(QStringLiteral("$99999.99")) + 24);
    splitter->addWidget(c.table);

    auto* edit_group = new QGroupBox(QStringLiteral("Add / Edit Code"));
    auto* edit_layout = new QVBoxLayout(edit_group);
    auto* form = new QFormLayout;
    c.code_edit = line_edit(QStringLiteral("Enter %1 code").arg(code_type));
    c.code_edit->setMaxLength(10);
    c.description_edit = new QTextEdit;
    c.description_edit->setMaximumHeight(80);
    // Pasted text loses its formatting on entry, so the box shows just what toPlainText will hand
    // over for storing.
    c.description_edit->setAcceptRichText(false);
    c.description_edit->setPlaceholderText(QStringLiteral("Enter description"));
    c.category_edit = line_edit(QStringLiteral("e.g., Office Visit, Surgery, Lab"));
    c.fee_spin = new QDoubleSpinBox;
    // The Fee column's width above is measured from this same maximum, so the two belong together.
    c.fee_spin->setRange(0.0, 99999.99);
    c.fee_spin->setDecimals(2);
    c.fee_spin->setPrefix(QStringLiteral("$"));
    form->addRow(QStringLiteral("Code:"), c.code_edit);
    form->addRow(QStringLiteral("Description:"), c.description_edit);
    form->addRow(QStringLiteral("Category:"), c.category_edit);
    form->addRow(QStringLiteral("Default Fee:"), c.fee_spin);
    edit_layout->addLayout(form);

    c.add_button = dark_red_button(QStringLiteral("Add New"));
    c.update_button = dark_red_button(QStringLiteral("Update"));
    c.delete_button = dark_red_button(QStringLiteral("Delete"));
    c.clear_button = dark_red_button(QStringLiteral("Clear Form"));
    auto* action_row = new QHBoxLayout;
    action_row->addWidget(c.add_button);
    action_row->addWidget(c.update_button);
    action_row->addWidget(c.delete_button);
    edit_layout->addLayout(action_row);
    edit_layout->addWidget(c.clear_button);
    edit_layout->addStretch();
    splitter->addWidget(edit_group);
    // Shares rather than fixed widths: the splitter spreads the room it really has in this
    // proportion.
    splitter->setSizes({550, 300});
    layout->addWidget(splitter, 1);

    // The handlers copy the code type and look the controls up when they run; the parameter is a
    // reference that may be gone by then.
    connect(c.search_edit, &QLineEdit::textChanged, this,
            [this, code_type](const QString& text) { _filter_codes(code_type, text); });
    // This signal also fires when the program changes the selection, so code that must not refill
    // the edit boxes blocks the table's signals first.
    connect(c.table, &QTableWidget::itemSelectionChanged, this, [this, code_type] { _on_code_selected(code_type); });
    connect(c.add_button, &QPushButton::clicked, this, [this, code_type] { _add_code(code_type); });
    connect(c.update_button, &QPushButton::clicked, this, [this, code_type] { _update_code(code_type); });
    connect(c.delete_button, &QPushButton::clicked, this, [this, code_type] { _delete_code(code_type); });
    connect(c.clear_button, &QPushButton::clicked, this, [this, code_type] { _clear_code_form(code_type); });
    return c.page;
}

// Throws for a type that has no tab. Using operator[] instead would quietly add an entry with no
// controls in it.
FormSetupDialog::CodeTabControls& FormSetupDialog::code_tab(const QString& code_type) {
    return code_tabs_.at(code_type);
}

// Compares pages, not tab positions, so tabs can be reordered freely. On a tab without codes, such
// as Practice Info, the result is empty, and import and export then ask the user to choose a code
// tab.
QString FormSetupDialog::current_code_type() const {
    QWidget* front = tabs_->currentWidget();
    for (const auto& entry : code_tabs_)
        if (entry.second.page == front) return entry.first;
    return QString();
}

// --- practice data and field defaults ---

void FormSetupDialog::_load_settings() {
    // Also run by _reset_defaults, so it must be able to fill controls that already hold
    // something.
    JsonObject practice = settings.get_field_settings(QStringLiteral("practice"));
    for (const PracticeField& field : practice_fields()) {
        const Json& value = practice.value(QLatin1String(field.key));
        // A null value is shown as an empty box.
        practice_edits_.at(QLatin1String(field.key))->setText(value.is_null() ? QString() : value.display_text());
    }

    FieldDefaults d = load_field_defaults(settings);
    // These boxes cannot be edited, so setCurrentText picks a matching entry and changes nothing
    // when there is none; a stored name outside the choices leaves the box where it was.
    font_combo_->setCurrentText(d.font_family);
    font_size_spin_->setValue(d.font_size);
    font_color_button_->set_color(d.font_color);
    bold_check_->setChecked(d.bold);
    italic_check_->setChecked(d.italic);
    decimals_spin_->setValue(d.decimals);
    number_align_combo_->setCurrentText(d.number_align);
    date_format_combo_->setCurrentText(d.date_format);
    const PrintStyle print = stored_print_style(settings);
    // The setting is a yes or no and the box a list: index 0 means fixed pitch, index 1 the other
    // font. _save_and_close reads it back by the same rule.
    print_font_combo_->setCurrentIndex(print.fixed_pitch ? 0 : 1);
    print_capitals_check_->setChecked(print.plain_capitals);
    check_size_spin_->setValue(d.check_size);
    load_edi_tab();
}

// Puts the controls' values into the settings in memory and then writes them to disk once. Each
// early return leaves the dialog open: a problem with the electronic claims stops before save(),
// and a failed write stops before accept().
void FormSetupDialog::_save_and_close() {
    for (const PracticeField& field : practice_fields())
        settings.set(QStringLiteral("practice"), QLatin1String(field.key),
                     practice_edits_.at(QLatin1String(field.key))->text());

    FieldDefaults d;
    d.font_family = font_combo_->currentText();
    d.font_size = font_size_spin_->value();
    d.font_color = font_color_button_->get_color();
    d.bold = bold_check_->isChecked();
    d.italic = italic_check_->isChecked();
    d.decimals = decimals_spin_->value();
    d.number_align = number_align_combo_->currentText();
    d.date_format = date_format_combo_->currentText();
    PrintStyle print;
    print.fixed_pitch = print_font_combo_->currentIndex() == 0;
    print.plain_capitals = print_capitals_check_->isChecked();
    set_print_style(settings, print);
    d.check_size = check_size_spin_->value();
    // An empty answer means the tab's values were taken over; otherwise it holds the problems to
    // show, and none of that tab's values were stored.
    const QString edi_problem = store_edi_tab();
    if (!edi_problem.isEmpty()) {
        // Looked up by title because its position depends on how many code tabs come before it.
        // Bringing it to the front puts the entries to correct in view.
        for (int i = 0; i < tabs_->count(); ++i)
            if (tabs_->tabText(i) == QLatin1String("Electronic Claims")) tabs_->setCurrentIndex(i);
        QMessageBox::warning(this, QStringLiteral("Electronic Claims"),
                             QStringLiteral("The Electronic Claims settings were not saved:\n") + edi_problem);
        return;
    }
    // Reached only once the electronic claims values were accepted, so a refusal leaves the stored
    // field defaults untouched.
    save_field_defaults(settings, d);

    // A failed write keeps the dialog open so the user learns it; the values stay in memory.
    if (!settings.save()) {
        QMessageBox::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save settings: ") + settings.last_error());
        return;
    }
    accept();
}

void FormSetupDialog::_reset_defaults() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Reset Settings"),
                    QStringLiteral("Reset the field defaults (fonts, number and date formats, check box size) to their "
                                   "original values?\n\nPractice information, custom codes, the print calibration and "
                                   "the window layout are kept."),
                    QMessageBox::Yes | QMessageBox::No, this);
    // A plain Enter therefore changes nothing, and any answer other than Yes leaves the function
    // below.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    // The settings are reset first and the controls filled from them afterwards. If the controls
    // kept their old values, the next Save & Close would write those back.
    reset_field_look(settings);
    set_print_style(settings, PrintStyle());  // the printed text's font is a field default too
    _load_settings();
    // The defaults are in use either way; the user learns when they did not reach the disk.
    if (!settings.save())
        QMessageBox::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save settings: ") + settings.last_error());
}

// --- code tables ---

void FormSetupDialog::_load_custom_codes(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    // Emptying the table and selecting a row again would otherwise run _on_code_selected and
    // overwrite what stands in the edit boxes.
    QSignalBlocker block(c.table);
    c.table->clearSelection();
    // Removing the rows also deletes their items, which the table owns; the items made below are
    // handed over in the same way.
    c.table->setRowCount(0);
    int reselect = -1;
    for (const Json& code : database.get_custom_codes(code_type)) {
        int row = c.table->rowCount();
        c.table->insertRow(row);
        c.table->setItem(row, ColumnCode, new QTableWidgetItem(code["code"].display_text()));
        c.table->setItem(row, ColumnDescription, new QTableWidgetItem(code["description"].display_text()));
        c.table->setItem(row, ColumnCategory, new QTableWidgetItem(code["category"].display_text()));
        // The cell holds display text, and _on_code_selected turns it back into a number with
        // fee_from_cell_text. A change to one format needs the matching change in the other.
        c.table->setItem(row, ColumnFee, new QTableWidgetItem(fee_cell_text(code["fee"])));
        QString id = code["id"].display_text();
        c.table->setItem(row, ColumnId, new QTableWidgetItem(id));
        // An empty selected_id means nothing is selected, so it is tested first and cannot match a
        // row whose id is empty too.
        if (!c.selected_id.isEmpty() && id == c.selected_id) reselect = row;
    }
    // Keep the selected code marked after an update, without copying it into the boxes again.
    if (reselect >= 0) c.table->selectRow(reselect);
    // New rows start out visible, so the search text still in the box has to be applied to them
    // again.
    _filter_codes(code_type, c.search_edit->text());
}

void FormSetupDialog::reload_all_code_tables() {
    // Each tab's selected_id outlives the reload, so a row that is still in the library is marked
    // again.
    for (const CodeTab& tab : code_tabs()) _load_custom_codes(QLatin1String(tab.code_type));
}

void FormSetupDialog::_filter_codes(const QString& code_type, const QString& text) {
    CodeTabControls& c = code_tab(code_type);
    // Rows are hidden and not removed, so a shorter search text brings them back without asking
    // the database, and selected_id does not change with the search.
    for (int row = 0; row < c.table->rowCount(); ++row) {
        // item() is not null here, as the fill gives each row an item in all five columns.
        auto cell = [&](int column) { return c.table->item(row, column)->text(); };
        bool shown = code_row_matches(text, cell(ColumnCode), cell(ColumnDescription), cell(ColumnCategory));
        c.table->setRowHidden(row, !shown);
    }
}

void FormSetupDialog::_on_code_selected(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    QList<QTableWidgetItem*> selected = c.table->selectedItems();
    // Losing the selection leaves the boxes and selected_id alone; _clear_code_form is the place
    // that empties them.
    if (selected.isEmpty()) return;
    // The table selects one whole row at a time, so the first cell is enough to know the row.
    int row = selected.first()->row();
    c.code_edit->setText(c.table->item(row, ColumnCode)->text());
    c.description_edit->setPlainText(c.table->item(row, ColumnDescription)->text());
    c.category_edit->setText(c.table->item(row, ColumnCategory)->text());
    c.fee_spin->setValue(fee_from_cell_text(c.table->item(row, ColumnFee)->text()));
    // Update and Delete go by this id and not by the Code box, so the user can type a new code
    // over the old one and still change the same entry.
    c.selected_id = c.table->item(row, ColumnId)->text();
}

// Looks at the database's latest write, so call it after a change and before another write
// replaces the result. It returns true when it showed a failure, and callers then leave out their
// success message. `what` must read on into the sentence, as in "The imported codes could not be
// saved to disk".
bool FormSetupDialog::report_code_write_failure(const QString& what) {
    const WriteResult& write = database.last_write();
    if (write.ok) return false;
    QMessageBox::critical(this, QStringLiteral("Save Error"),
                          what + QStringLiteral(" could not be saved to disk: ") + write.error);
    return true;
}

void FormSetupDialog::_add_code(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    // Trimmed before the tests, so an entry of spaces counts as empty.
    QString code = c.code_edit->text().trimmed();
    QString description = c.description_edit->toPlainText().trimmed();
    if (code.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please enter a code."));
        return;
    }
    if (description.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please enter a description."));
        return;
    }
    // The typed code is compared in capitals, so "j1100" is refused where "J1100" is stored. Only
    // codes of this type are searched; the same code under another type is no duplicate.
    QString upper = code.toUpper();
    for (const Json& existing : database.get_custom_codes(code_type)) {
        if (existing["code"].display_text() == upper) {
            QMessageBox::warning(this, QStringLiteral("Duplicate"), QStringLiteral("Code %1 already exists.").arg(upper));
            return;
        }
    }
    database.add_custom_code(code, description, code_type, c.category_edit->text().trimmed(), c.fee_spin->value());
    // Kept until the end: the table is refilled and the form emptied either way, and only the
    // success message depends on it.
    bool failed = report_code_write_failure(QStringLiteral("Code %1 was added, but it").arg(upper));
    _load_custom_codes(code_type);
    // Runs after the reload, which may have marked an earlier selected row again. This drops both
    // the mark and its id, so a following Update cannot change that older code by mistake.
    _clear_code_form(code_type);
    if (!failed)
        QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Code %1 added successfully.").arg(upper));
}

void FormSetupDialog::_update_code(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    // The remembered id decides, not the mark in the table.
    if (c.selected_id.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a code to update."));
        return;
    }
    QString code = c.code_edit->text().trimmed();
    QString description = c.description_edit->toPlainText().trimmed();
    // The same trimming and required entries as in _add_code, so an update cannot blank out a code
    // or its description.
    if (code.isEmpty() || description.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Code and description are required."));
        return;
    }
    // Holds the four fields the form can edit; the id is passed beside them and is not part of the
    // change.
    JsonObject changes;
    changes.set(QStringLiteral("code"), code);
    changes.set(QStringLiteral("description"), description);
    changes.set(QStringLiteral("category"), c.category_edit->text().trimmed());
    changes.set(QStringLiteral("fee"), c.fee_spin->value());
    std::optional<Json> updated = database.update_custom_code(c.selected_id, changes);
    QString upper = code.toUpper();
    // No result means the id was not found, for instance because the code was removed after the
    // table was filled.
    if (!updated) {
        QMessageBox::warning(this, QStringLiteral("Error"),
                             QStringLiteral("Code %1 is no longer in the library.").arg(upper));
        // The id is dropped before the reload, since it names nothing any more. The boxes keep
        // their text, so the user can store it again with Add New.
        c.selected_id.clear();
        _load_custom_codes(code_type);
        return;
    }
    bool failed = report_code_write_failure(QStringLiteral("The change to code %1").arg(upper));
    // selected_id is still set, so the reload marks the same row and the user can go on editing
    // it.
    _load_custom_codes(code_type);
    if (!failed) QMessageBox::information(this, QStringLiteral("Success"), QStringLiteral("Code %1 updated.").arg(upper));
}

void FormSetupDialog::_delete_code(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    if (c.selected_id.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Please select a code to delete."));
        return;
    }
    // Name the code that will be removed, even when the Code box was edited after selecting it.
    QString code = c.code_edit->text();
    // Matches by id; the text of the Code box is used only if the id is not found.
    for (const Json& existing : database.get_custom_codes(code_type))
        if (existing["id"].display_text() == c.selected_id) code = existing["code"].display_text();
    auto answer = QMessageBox::question(this, QStringLiteral("Confirm Delete"),
                                        QStringLiteral("Are you sure you want to delete code %1?").arg(code),
                                        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    bool removed = database.delete_custom_code(c.selected_id);
    // With nothing removed the check is skipped, and the user gets the one message that the code
    // is no longer in the library.
    bool failed = removed && report_code_write_failure(QStringLiteral("The deletion of code %1").arg(code));
    // Before the reload here, unlike in _add_code: the id belongs to a code that is meant to be
    // gone, so the refill should look for no row.
    _clear_code_form(code_type);
    _load_custom_codes(code_type);
    if (!removed)
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Code %1 is no longer in the library.").arg(code));
    else if (!failed)
        QMessageBox::information(this, QStringLiteral("Deleted"), QStringLiteral("Code %1 deleted.").arg(code));
}

void FormSetupDialog::_clear_code_form(const QString& code_type) {
    CodeTabControls& c = code_tab(code_type);
    c.code_edit->clear();
    c.description_edit->clear();
    c.category_edit->clear();
    c.fee_spin->setValue(0.0);
    // Without an id, Update and Delete ask for a selection instead of acting on the code chosen
    // before.
    c.selected_id.clear();
    // Keeps the table from reporting the cleared selection to _on_code_selected.
    QSignalBlocker block(c.table);
    c.table->clearSelection();
}

// --- import and export ---

void FormSetupDialog::_import_codes() {
    // The tab in front decides which type the file is read as.
    QString code_type = current_code_type();
    if (code_type.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Select Tab"),
                                 QStringLiteral("Please select a code tab (CPT, HCPCS, or ICD-10) to import into."));
        return;
    }
    QString path = choose_open_file(this, QStringLiteral("Import Codes"), start_folder(&settings, FilePurpose::Codes),
                                    QStringLiteral("JSON Files (*.json);;CSV Files (*.csv);;All Files (*)"));
    if (path.isEmpty()) return;
    // Kept before the file is read, so after a file that turns out bad the next try opens in the
    // same folder.
    remember_codes_folder(path);

    CodeFileRead read = read_code_file(path, code_type);
    if (!read.ok) {
        QMessageBox::critical(this, QStringLiteral("Import Error"), QStringLiteral("Failed to import: ") + read.error);
        return;
    }
    // A file that was read but holds no usable record is not a failed read, so it gets its own
    // message and the database is not touched.
    if (read.records.empty()) {
        QMessageBox::warning(this, QStringLiteral("No Data"), QStringLiteral("No valid codes found in file."));
        return;
    }
    int added = 0;
    try {
        // Given the whole list in one call, so the outcome is a single count or an exception, with
        // no partial count to report.
        added = import_codes_with_progress(read.records);
    } catch (const std::exception& e) {
        // Nothing was stored (the import is one write); the tables show the library as it is.
        reload_all_code_tables();
        QMessageBox::critical(this, QStringLiteral("Import Error"),
                              QStringLiteral("Failed to import: ") + QString::fromUtf8(e.what()));
        return;
    }
    reload_all_code_tables();
    // Asked only when something was added; with nothing added the summary alone tells the outcome.
    // The reload before it only reads, so the import is still the latest write.
    if (added > 0 && report_code_write_failure(QStringLiteral("The imported codes"))) return;
    // Both numbers are given because they can differ: 120 records read with 100 added leaves 20
    // that were not added.
    QMessageBox::information(this, QStringLiteral("Import Complete"), import_summary(int(read.records.size()), added));
}

void FormSetupDialog::_export_codes() {
    QString code_type = current_code_type();
    if (code_type.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Select Tab"),
                                 QStringLiteral("Please select a code tab (CPT, HCPCS, or ICD-10) to export."));
        return;
    }
    QString path = choose_save_file(this, QStringLiteral("Export Codes"),
                                    start_path(&settings, FilePurpose::Codes, export_file_name(code_type)),
                                    QStringLiteral("JSON Files (*.json);;All Files (*)"));
    if (path.isEmpty()) return;

    // Taken from the database and not from the table, so rows hidden by the search are exported as
    // well.
    JsonArray codes = database.export_custom_codes(code_type);
    // Characters outside ASCII are written as escapes, so the file reads the same in programs that
    // assume different encodings.
    WriteResult written = write_file_atomically(path, write_json(Json(codes), JsonAscii::Escape));
    if (!written) {
        QMessageBox::critical(this, QStringLiteral("Export Error"), QStringLiteral("Failed to export: ") + written.error);
        return;
    }
    // Unlike the import, this waits until the file is written; a failed export leaves the
    // remembered folder as it was.
    remember_codes_folder(path);
    // The type and the path go in with one arg call, so a "%" and digit inside a path is not taken
    // for another placeholder.
    QMessageBox::information(this, QStringLiteral("Export Complete"),
                             QStringLiteral("Exported %1 %2 codes to:\n%3").arg(codes.size()).arg(code_type, path));
}

// --- electronic claims ---

QWidget* FormSetupDialog::build_edi_tab() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* intro = new QLabel(QStringLiteral(
        "What an electronic (837P) claim file needs that the form does not hold. Your clearinghouse or payer gives "
        "you these values. Keep Usage on Test until the receiver tells you to send production files."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* group = new QGroupBox(QStringLiteral("Electronic Claims (837P)"));
    QFormLayout* form = defaults_form(group);
    // The edits are filed under each field's key, and load_edi_tab and store_edi_tab loop over
    // that same map, so a field added to setup_fields() needs no further line in this dialog.
    for (const edi_settings::SetupField& field : edi_settings::setup_fields()) {
        QLineEdit* edit = line_edit(QString::fromUtf8(field.hint));
        edit->setMinimumWidth(520);
        edi_edits_[QLatin1String(field.key)] = edit;
        form->addRow(QString::fromUtf8(field.label) + QLatin1Char(':'), edit);
    }
    edi_usage_combo_ = new QComboBox;
    // The label is what the user sees and the code is kept as item data. Loading and storing use
    // only the data, so labels can be reworded freely.
    for (const auto& [code, label] : edi_settings::usage_choices()) edi_usage_combo_->addItem(label, code);
    form->addRow(QStringLiteral("Usage:"), edi_usage_combo_);
    edi_control_spin_ = new QSpinBox;
    // The spin box works with int, so the largest number has to fit in one. Starting at 1 keeps 0
    // from being chosen.
    edi_control_spin_->setRange(1, int(edi_settings::LARGEST_CONTROL_NUMBER));
    edi_control_spin_->setToolTip(QStringLiteral("Each exported file takes the next number; it is never used twice."));
    edi_control_spin_->setMinimumWidth(140);
    form->addRow(QStringLiteral("Next control number:"), edi_control_spin_);
    layout->addWidget(group);
    auto* payers_group = new QGroupBox(QStringLiteral("Payers"));
    (new QVBoxLayout(payers_group))->addWidget(payer_editor_ = new PayerListEditor(database, payers_group));
    // The stretch gives the spare height of the tab to the payer list.
    layout->addWidget(payers_group, 1);
    return page;
}

void FormSetupDialog::load_edi_tab() {
    const EdiSettings values = edi_settings::read(settings);
    for (const auto& [key, edit] : edi_edits_) edit->setText(edi_settings::text_value(values, key));
    const int usage = edi_usage_combo_->findData(values.usage);
    // findData gives -1 for a stored usage that is not among the choices. The first entry is then
    // shown, and saving stores that one.
    edi_usage_combo_->setCurrentIndex(usage < 0 ? 0 : usage);
    // The spin box holds the number to its range, so a stored 0 would appear as 1.
    edi_control_spin_->setValue(int(values.next_control_number));
    payer_editor_->set_payers(values.payers);
}

// Checks first and writes last. It returns the problems one to a line, or an empty text when the
// values were put in the settings; the disk write is left to _save_and_close.
QString FormSetupDialog::store_edi_tab() {
    // Starts from the stored values, so a setting with no control on this tab is written back
    // unchanged.
    EdiSettings values = edi_settings::read(settings);
    for (const auto& [key, edit] : edi_edits_) edi_settings::set_text_value(values, key, edit->text());
    values.usage = edi_usage_combo_->currentData().toString();
    values.next_control_number = edi_control_spin_->value();
    QString problem;
    values.payers = payer_editor_->payers(&problem);
    // A delimiter would be dropped from the file or break it: refused before anything is saved.
    QStringList refused = edi_settings::delimiter_problems(values) + edi_settings::payer_problems(values.payers);
    // The payer editor's own problem heads the list, and the others still follow it, so the user
    // can correct everything in one go.
    if (!problem.isEmpty()) refused.prepend(problem);
    if (!refused.isEmpty()) return refused.join(QLatin1Char('\n'));
    edi_settings::write(settings, values);
    return QString();
}

// Returns how many codes were added. An exception from the database passes through to
// _import_codes, which reports it.
int FormSetupDialog::import_codes_with_progress(const JsonArray& codes) {
    // Short files import at once; a long one shows how far the import has got. The user's
    // clicks wait while it runs (the events processed between steps exclude them).
    constexpr int PROGRESS_FROM = 500;
    // Stays null for a short list, which the callback tests. As the owner it also removes the
    // window when the import throws.
    std::unique_ptr<QProgressDialog> progress;
    // 499 codes run without the window, 500 show it.
    if (int(codes.size()) >= PROGRESS_FROM) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Importing %1 codes...").arg(codes.size()), QString(),
                                                     0, int(codes.size()), this);
        progress->setObjectName(QStringLiteral("code_import_progress"));
        progress->setWindowTitle(QStringLiteral("Import Codes"));
        progress->setCancelButton(nullptr);  // the import is one write: it cannot stop half-way
        // Qt would otherwise wait up to four seconds before showing the window.
        progress->setMinimumDuration(0);
        progress->setValue(0);
    }
    // The callback holds a reference to a local variable, so it may be called only while this
    // import runs.
    return database.import_custom_codes(codes, [&progress](int done, int total) {
        if (!progress) return;
        // The total reported by the database replaces the one set at the start. It goes in before
        // the value, because a value that reaches the maximum makes the window reset and hide.
        progress->setMaximum(total);
        progress->setValue(done);
        // The import keeps the GUI thread busy, so the window can repaint only when events are
        // handled in between.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
}

void FormSetupDialog::remember_codes_folder(const QString& chosen_file) {
    // The codes were handled; a folder that could not be kept is not worth a box.
    if (!remember_folder(settings, FilePurpose::Codes, chosen_file))
        console_line(QStringLiteral("Could not remember the folder of %1: %2").arg(chosen_file, settings.last_error()));
}

void FormSetupDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Widens itself once shown (the tabs have their styled sizes only then) so that every tab title shows
    // whole; the tab bar scrolls only on a screen too narrow for it.
    const int missing = tabs_->tabBar()->sizeHint().width() - (tabs_->width() - 4);
    // If the titles need 1000 pixels and the tab widget has 950, then 1000 - (950 - 4) = 54 are
    // missing and the dialog grows by 54. At zero or less the titles fit, and the size the user
    // sees is left alone.
    if (missing <= 0) return;
    const QScreen* shown_on = screen();
    // Without a known screen the limit equals the wanted width, so std::min below changes nothing;
    // otherwise the window stops at the width its screen has free.
    const int screen_width = shown_on ? shown_on->availableGeometry().width() : width() + missing;
    resize(std::min(width() + missing, screen_width), height());
}
