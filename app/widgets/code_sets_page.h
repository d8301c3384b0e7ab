#pragma once
// Form Setup's Code Sets page: the ICD-10-CM and HCPCS releases held, a notice
// when they are out of date, and "Import Code Set Release…" with its progress.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

class CodeSetsPage : public QWidget {
    Q_OBJECT
public:
    explicit CodeSetsPage(QWidget* parent = nullptr);
    ~CodeSetsPage() override;

    // Asks for the release file; replaced by the tests.
    std::function<QString(QWidget*)> choose_release_file;

    QTableWidget* releases_table() const { return table_; }
    QLabel* notice_label() const { return notice_; }
    QLabel* result_label() const { return result_; }
    QPushButton* import_button() const { return import_button_; }
    QProgressBar* progress_bar() const { return progress_; }
    bool importing() const { return importing_; }

public slots:
    void import_release();

signals:
    void import_finished(bool ok, const QString& message);

private:
    void refresh();
    void finish(bool ok, const QString& message);

    QTableWidget* table_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* result_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QProgressBar* progress_ = nullptr;
    bool importing_ = false;
};
