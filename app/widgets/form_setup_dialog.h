#pragma once
// The form setup dialog: the practice's data (used in reports), the default
// look of form fields and the library of the practice's own CPT, HCPCS and
// ICD-10 codes, with import from JSON or CSV and export to JSON.
#include "ui_logic/form_setup_rules.h"

#include <QDialog>
#include <functional>
#include <map>

class ColorPickerButton;
class Database;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class Settings;
class StorePage;

class FormSetupDialog : public QDialog {
    Q_OBJECT
public:
    FormSetupDialog(Database& database, Settings& settings, QWidget* parent = nullptr);

    // One code tab's controls and the id of the code selected in its table.
    struct CodeTabControls {
        QString code_type;
        QWidget* page = nullptr;
        QLineEdit* search_edit = nullptr;
        QTableWidget* table = nullptr;
        QLineEdit* code_edit = nullptr;
        QTextEdit* description_edit = nullptr;
        QLineEdit* category_edit = nullptr;
        QDoubleSpinBox* fee_spin = nullptr;
        QPushButton* add_button = nullptr;
        QPushButton* update_button = nullptr;
        QPushButton* delete_button = nullptr;
        QPushButton* clear_button = nullptr;
        QString selected_id;
    };

    // The controls, for the main window's tests and screenshots.
    QTabWidget* tabs() const { return tabs_; }
    StorePage* store_page() const { return store_page_; }
    CodeTabControls& code_tab(const QString& code_type);
    QLineEdit* practice_edit(const QString& key) const { return practice_edits_.at(key); }
    QComboBox* font_combo() const { return font_combo_; }
    QSpinBox* font_size_spin() const { return font_size_spin_; }
    ColorPickerButton* font_color_button() const { return font_color_button_; }
    QCheckBox* bold_check() const { return bold_check_; }
    QCheckBox* italic_check() const { return italic_check_; }
    QSpinBox* decimals_spin() const { return decimals_spin_; }
    QComboBox* number_align_combo() const { return number_align_combo_; }
    QComboBox* date_format_combo() const { return date_format_combo_; }
    QComboBox* print_font_combo() const { return print_font_combo_; }
    QCheckBox* print_capitals_check() const { return print_capitals_check_; }
    QComboBox* check_style_combo() const { return check_style_combo_; }
    QSpinBox* check_size_spin() const { return check_size_spin_; }
    QPushButton* import_button() const { return import_button_; }
    QPushButton* export_button() const { return export_button_; }
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* save_button() const { return save_button_; }

    void _load_settings();
    void _load_custom_codes(const QString& code_type);
    void _add_code(const QString& code_type);
    void _update_code(const QString& code_type);
    void _delete_code(const QString& code_type);
    void _clear_code_form(const QString& code_type);
    void _on_code_selected(const QString& code_type);
    void _filter_codes(const QString& code_type, const QString& text);
    void _import_codes();
    void _export_codes();
    void _reset_defaults();
    void _save_and_close();

    // The Electronic Claims tab: the `edi` settings the 837P header needs.
    QLineEdit* edi_edit(const QString& key) const { return edi_edits_.at(key); }
    QComboBox* edi_usage_combo() const { return edi_usage_combo_; }
    QSpinBox* edi_control_spin() const { return edi_control_spin_; }
    class PayerListEditor* payer_editor() const { return payer_editor_; }
    // File choice for the code import and export, replaceable so they can run without a file dialog.
    using FileChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start,
                                              const QString& filter)>;
    FileChooser choose_open_file;
    FileChooser choose_save_file;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_practice_tab();
    QWidget* build_field_defaults_tab();
    QWidget* build_code_tab(const QString& code_type);
    QWidget* build_edi_tab();
    void load_edi_tab();
    QString store_edi_tab();  // why the values were not stored; empty when they were
    // The type of the code tab in front; empty when another tab is in front.
    QString current_code_type() const;
    void reload_all_code_tables();
    // Shows the failure of the last write of the code library; true when there was one.
    bool report_code_write_failure(const QString& what);
    // Stores the codes in one write, with a progress bar over a long list; throws like
    // Database::import_custom_codes.
    int import_codes_with_progress(const JsonArray& codes);
    void remember_codes_folder(const QString& chosen_file);

    Database& database;
    Settings& settings;

    QTabWidget* tabs_ = nullptr;
    StorePage* store_page_ = nullptr;
    std::map<QString, QLineEdit*> practice_edits_;
    std::map<QString, CodeTabControls> code_tabs_;
    QComboBox* font_combo_ = nullptr;
    QSpinBox* font_size_spin_ = nullptr;
    ColorPickerButton* font_color_button_ = nullptr;
    QCheckBox* bold_check_ = nullptr;
    QCheckBox* italic_check_ = nullptr;
    QSpinBox* decimals_spin_ = nullptr;
    QComboBox* number_align_combo_ = nullptr;
    QComboBox* date_format_combo_ = nullptr;
    QComboBox* print_font_combo_ = nullptr;
    QCheckBox* print_capitals_check_ = nullptr;
    QComboBox* check_style_combo_ = nullptr;
    QSpinBox* check_size_spin_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    std::map<QString, QLineEdit*> edi_edits_;
    QComboBox* edi_usage_combo_ = nullptr;
    QSpinBox* edi_control_spin_ = nullptr;
    class PayerListEditor* payer_editor_ = nullptr;
};
