/*
 * Shows the payer list as an editable table and turns its rows back into entries when asked. The
 * table holds the working copy of the list: set_payers replaces its rows, typing and the three
 * buttons change them, and payers() reads them cell by cell. Adding payers from claims first reads
 * the current rows, so carriers are compared with what is on screen, and then appends what
 * edi_export::payers_offered returns.
 */
#include "widgets/payer_list_editor.h"

#include "edi/edi_export.h"
#include "store/database.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

PayerListEditor::PayerListEditor(Database& database, QWidget* parent) : QWidget(parent), database_(database) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* intro = new QLabel(QStringLiteral(
        "Each claim goes to its own payer: the carrier id above the form when it is filled, else the payer of this list "
        "named in the carrier block or box 11c. Filing code (SBR09) overrides box 1, e.g. BL for Blue Cross."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    table_ = new QTableWidget(0, ColumnCount, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Payer ID"), QStringLiteral("Address"),
                                       QStringLiteral("City, State ZIP"), QStringLiteral("Filing Code"),
                                       QStringLiteral("Timely Filing (days)")});
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    table_->setMinimumHeight(160);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    add_button_ = new QPushButton(QStringLiteral("Add Payer"), this);
    remove_button_ = new QPushButton(QStringLiteral("Remove"), this);
    from_claims_button_ = new QPushButton(QStringLiteral("Add Payers from Claims"), this);
    from_claims_button_->setToolTip(QStringLiteral("Adds the carriers named in the stored claims that the list does not have yet."));
    buttons->addWidget(add_button_);
    buttons->addWidget(remove_button_);
    buttons->addWidget(from_claims_button_);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The new row opens for typing at its name. editItem needs an existing item, which add_row has
    // created for each column even though the entry is blank.
    connect(add_button_, &QPushButton::clicked, this, [this] {
        add_row(PayerEntry{});
        table_->setCurrentCell(table_->rowCount() - 1, NameColumn);
        table_->editItem(table_->item(table_->rowCount() - 1, NameColumn));
    });
    // The current row is -1 when no cell is current, and the click then removes nothing.
    connect(remove_button_, &QPushButton::clicked, this, [this] {
        if (table_->currentRow() >= 0) table_->removeRow(table_->currentRow());
    });
    connect(from_claims_button_, &QPushButton::clicked, this, [this] {
        const int added = add_from_claims();
        QMessageBox::information(this, QStringLiteral("Payers from Claims"),
                                 added == 0 ? QStringLiteral("Every carrier named in the claims is already in the list.")
                                            : QStringLiteral("Added %1 %2 from the claims' carrier blocks; fill in any "
                                                             "missing payer id.").arg(added).arg(added == 1 ? "payer" : "payers"));
    });
}

// Appends one row at the end and gives each column an item. A missing filing limit becomes an
// empty cell, which payers() reads back as missing rather than as 0.
void PayerListEditor::add_row(const PayerEntry& entry) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QString days = entry.timely_filing_days ? QString::number(*entry.timely_filing_days) : QString();
    // The texts must stand in the order of the Column enum, because the loop uses one index for
    // both.
    const QString texts[ColumnCount] = {entry.name, entry.payer_id, entry.address, entry.city_state_zip, entry.claim_filing_code, days};
    for (int column = 0; column < ColumnCount; ++column) table_->setItem(row, column, new QTableWidgetItem(texts[column]));
}

void PayerListEditor::set_payers(const std::vector<PayerEntry>& payers) {
    // Dropping the old rows first makes this a replacement; add_row alone would append to them.
    table_->setRowCount(0);
    for (const PayerEntry& entry : payers) add_row(entry);
    table_->resizeColumnsToContents();
}

// Each text is trimmed and the filing code put in capitals, so " bl " comes back as "BL". A limit
// that is not a whole number, such as "90 days", leaves the entry without a limit but still in the
// list. `problem` keeps the first such row only, so it must be empty when passed in.
std::vector<PayerEntry> PayerListEditor::payers(QString* problem) const {
    std::vector<PayerEntry> list;
    for (int row = 0; row < table_->rowCount(); ++row) {
        auto text = [&](int column) {
            const QTableWidgetItem* item = table_->item(row, column);
            return item ? item->text().trimmed() : QString();
        };
        PayerEntry entry{text(NameColumn), text(IdColumn), text(AddressColumn), text(CityColumn), text(FilingColumn).toUpper(), {}};
        const QString days = text(DaysColumn);
        if (!days.isEmpty()) {
            bool ok = false;
            const int n = days.toInt(&ok);
            if (ok) entry.timely_filing_days = n;
            else if (problem && problem->isEmpty())
                *problem = QStringLiteral("The timely filing limit of %1 must be a number of days.").arg(entry.name);
        }
        // A filing code or a day count alone does not make a payer: without a name, id, address or
        // city the row is left out.
        if (entry.name.isEmpty() && entry.payer_id.isEmpty() && entry.address.isEmpty() && entry.city_state_zip.isEmpty()) continue;
        list.push_back(entry);
    }
    return list;
}

int PayerListEditor::add_from_claims() {
    // No `problem` is passed here, so an unreadable day count does not hold up the offer.
    const std::vector<PayerEntry> offered = edi_export::payers_offered(database_, payers());
    for (const PayerEntry& entry : offered) add_row(entry);
    return int(offered.size());
}
