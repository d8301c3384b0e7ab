#pragma once
// The collapsible assistant panel at the right of the main window: the chat
// with the billing assistant (codes in answers are links that write the code
// into the form field the user left), the reports the assistant wrote, and a
// configuration page of reference lists kept on screen only.
#include <QFileInfoList>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <memory>
#include <vector>

class CMS1500Agent;
class Database;
class PDFFormView;
class Settings;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTextBrowser;
class QVBoxLayout;

// One line of text painted turned 90 degrees clockwise (read top to bottom).
class VerticalLabel : public QWidget {
    Q_OBJECT
public:
    explicit VerticalLabel(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont label_font() const;
    QString text_;
};

// One chat entry: the message rendered with its markup and code links.
class ChatMessage : public QFrame {
    Q_OBJECT
public:
    // `width` is the width the entry is laid out at first; the height follows
    // the text whenever the entry's width changes, so nothing is ever cut off.
    ChatMessage(const QString& text, bool is_user, int width, QWidget* parent = nullptr);

    // Shows "View" and "Download" under the message, for the PDF it announced.
    void set_report_path(const QString& path);
    QString report_path() const { return report_path_; }
    QString text() const { return text_; }

    const bool is_user;
    QTextBrowser* browser = nullptr;
    QPushButton* view_button = nullptr;
    QPushButton* download_button = nullptr;

signals:
    // A code link was clicked; `code_type` is "icd10", "cpt", "modifier" or "hcpcs".
    void code_clicked(const QString& code, const QString& code_type);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_height(int width);
    QString text_;
    QString report_path_;
    QWidget* actions_ = nullptr;
};

class BillingPanel : public QWidget {
    Q_OBJECT
public:
    explicit BillingPanel(QWidget* parent = nullptr);
    ~BillingPanel() override;

    // The store and settings are handed to the assistant when it is made, or at
    // once when it exists. The panel does not own them.
    void set_database(Database* database);
    void set_settings(Settings* settings);
    void set_form_view(PDFFormView* form_view);

    // The chat entries, oldest first.
    std::vector<ChatMessage*> chat_messages() const;
    // The rows of a configuration list ("carc", "provider", ... "status") as shown.
    QStringList config_items(const QString& type) const;
    // The PDFs in the report folder, newest first.
    static QFileInfoList report_files();

    Database* database = nullptr;
    Settings* settings = nullptr;
    Database* pending_database = nullptr;
    Settings* pending_settings = nullptr;
    std::unique_ptr<CMS1500Agent> agent;
    QPointer<PDFFormView> form_view;
    QString focused_field_name;
    bool is_collapsed = false;
    const int collapsed_width = 52;
    // Folder the assistant builds its code databases in; empty for the program's own.
    QString reference_dir;

    // Header, ribbon, tab bar, pages.
    QPushButton* collapse_button = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* reports_button = nullptr;
    QFrame* ribbon = nullptr;
    VerticalLabel* ribbon_label = nullptr;
    QFrame* tab_bar = nullptr;
    QPushButton* agent_tab_button = nullptr;
    QPushButton* setup_tab_button = nullptr;
    QStackedWidget* pages = nullptr;
    // Chat page.
    QScrollArea* chat_scroll = nullptr;
    QWidget* chat_container = nullptr;
    QVBoxLayout* chat_layout = nullptr;
    QPlainTextEdit* input_box = nullptr;
    QPushButton* send_button = nullptr;

public slots:
    // The form's focused field; `field_info` is not used.
    void on_field_focused(const QString& field_name, const QVariantMap& field_info = QVariantMap());
    void _toggle_collapse();
    void _send_ai_message();
    ChatMessage* _add_ai_message(const QString& text, bool is_user);
    void _handle_code_click(const QString& code, const QString& code_type);
    void _restore_form_focus(QWidget* widget);
    // The report folder's PDFs, newest first, each to open or save elsewhere.
    void _show_reports();
    void _add_config_item(const QString& type);

signals:
    void panel_collapsed(bool collapsed);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_header();
    QWidget* build_tab_bar();
    QWidget* build_chat_page();
    QWidget* build_config_page();
    void ensure_config_page();
    void show_page(int index);
    void set_collapsed_look(bool collapsed);
    void add_config_row(const QString& type, const QString& text);
    void edit_config_row(const QString& type, QLabel* label);
    void delete_config_row(QWidget* row, QLabel* label);
    // True when creating the assistant will build a missing code database.
    bool reference_databases_missing() const;
    int chat_entry_width() const;
    bool programmatic_field_focus_ = false;  // the latest field focus was given by the program

    struct ConfigSection {
        QString type;
        QVBoxLayout* rows = nullptr;
    };
    std::vector<ConfigSection> config_sections_;
    QWidget* config_page_ = nullptr;  // built on first use
};
