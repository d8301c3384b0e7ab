#pragma once
// The payer list of the Electronic Claims setup: one row per payer the practice
// bills (name, payer id, address, claim filing code, timely filing limit), and
// the payers named in the stored claims' own carrier blocks offered to add.
#include "edi/edi_settings.h"

#include <QWidget>

class Database;
class QPushButton;
class QTableWidget;

class PayerListEditor : public QWidget {
    Q_OBJECT
public:
    enum Column { NameColumn, IdColumn, AddressColumn, CityColumn, FilingColumn, DaysColumn, ColumnCount };
    explicit PayerListEditor(Database& database, QWidget* parent = nullptr);

    void set_payers(const std::vector<PayerEntry>& payers);
    // The rows as entries (empty rows left out); `problem` receives why a row cannot be read.
    std::vector<PayerEntry> payers(QString* problem = nullptr) const;

    QTableWidget* table() const { return table_; }
    QPushButton* add_button() const { return add_button_; }
    QPushButton* remove_button() const { return remove_button_; }
    QPushButton* from_claims_button() const { return from_claims_button_; }
    // Adds a row for each carrier in the stored claims that the list lacks; returns how many.
    int add_from_claims();

private:
    void add_row(const PayerEntry& entry);
    Database& database_;
    QTableWidget* table_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* remove_button_ = nullptr;
    QPushButton* from_claims_button_ = nullptr;
};
