/*
 * Shows the code set releases the program holds, warns when they are out of date, and imports a
 * new release from a file. The import runs on a worker thread that reports back through the page's
 * event queue, so widgets change only on the window's thread. Its end goes through finish(), which
 * reloads the code sets, redraws the table and notice, and emits import_finished. The importing_
 * flag spans the whole run, so one page has one import going at a time.
 */
#include "widgets/code_sets_page.h"

#include "reference/code_set_import.h"
#include "reference/code_sets.h"
#include "widgets/date_picker_dialog.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

CodeSetsPage::CodeSetsPage(QWidget* parent) : QWidget(parent) {
    // Held in a member so that another chooser can take the place of the file dialog. An empty
    // string means the user cancelled.
    choose_release_file = [](QWidget* p) {
        return QFileDialog::getOpenFileName(p, QStringLiteral("Import Code Set Release"), QDir::homePath(),
                                            QStringLiteral("Code set releases (*.zip *.txt);;All files (*)"));
    };
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral(
        "Diagnoses are judged by the ICD-10-CM release in effect on the date of service (fiscal year N runs from "
        "October 1 of N-1 to September 30 of N); HCPCS codes and modifiers by their dates in the newest HCPCS release. "
        "Import a new release as the CDC or CMS publishes it: the zip, the ICD-10-CM order file or the HCPCS TXT file."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    notice_ = new QLabel;
    notice_->setWordWrap(true);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setStyleSheet(QStringLiteral("background: #FFF4E5; border: 1px solid #E0A040; padding: 6px;"));
    layout->addWidget(notice_);

    table_ = new QTableWidget(0, 3);
    table_->setHorizontalHeaderLabels({QStringLiteral("Release"), QStringLiteral("In effect from"), QStringLiteral("Held")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(table_, 1);

    auto* row = new QHBoxLayout;
    import_button_ = new QPushButton(QStringLiteral("Import Code Set Release…"));
    import_button_->setStyleSheet(dark_red_button_style());
    import_button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(import_button_, &QPushButton::clicked, this, &CodeSetsPage::import_release);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->setVisible(false);
    row->addWidget(import_button_);
    row->addWidget(progress_, 1);
    row->addStretch();
    layout->addLayout(row);

    result_ = new QLabel;
    result_->setWordWrap(true);
    result_->setTextFormat(Qt::PlainText);
    layout->addWidget(result_);
    refresh();
}

CodeSetsPage::~CodeSetsPage() = default;

// Rebuilds the table and the notice from what code_sets holds at this moment; it reads no files by
// itself, so after an import code_sets::reload() has to come first.
void CodeSetsPage::refresh() {
    const std::vector<code_sets::Release> releases = code_sets::releases();
    table_->setRowCount(int(releases.size()));
    for (int i = 0; i < int(releases.size()); ++i) {
        const code_sets::Release& release = releases[i];
        table_->setItem(i, 0, new QTableWidgetItem(code_sets::display_name(release.name)));
        table_->setItem(i, 1, new QTableWidgetItem(release.effective.toString(QStringLiteral("MM/dd/yyyy"))));
        table_->setItem(i, 2, new QTableWidgetItem(release.bundled ? QStringLiteral("Bundled with the program")
                                                                   : QStringLiteral("Imported")));
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    const QString notice = code_sets::out_of_date_notice(QDate::currentDate());
    notice_->setText(notice);
    // With nothing to warn about the text is empty, and hiding the label keeps its coloured box
    // from showing as a blank strip.
    notice_->setVisible(!notice.isEmpty());
}

// The import reads and checks the whole release and builds its database
// (seconds for ICD-10-CM) on a thread of its own; the page shows its progress.
void CodeSetsPage::import_release() {
    if (importing_) return;
    const QString file = choose_release_file ? choose_release_file(this) : QString();
    if (file.isEmpty()) return;
    // Set only after a file was chosen, so cancelling the dialog leaves nothing to undo. finish()
    // clears it and enables the button again.
    importing_ = true;
    import_button_->setEnabled(false);
    progress_->setValue(0);
    progress_->setVisible(true);
    result_->setText(QStringLiteral("Importing %1…").arg(QFileInfo(file).fileName()));
    result_->setStyleSheet(QString());
    // Looked up before the thread starts and captured by value, like the file name, so the worker
    // has its own copies.
    const QString folder = code_sets::reference_folder();
    QPointer<CodeSetsPage> page(this);
    QThread* worker = QThread::create([page, file, folder] {
        const CodeSetImport result = import_code_set(file, folder, [page](int percent) {
            // Queued, so the bar is moved by the page's own thread; the second test of the pointer
            // covers a page destroyed while the call was waiting.
            if (page) QMetaObject::invokeMethod(page, [page, percent] { if (page) page->progress_->setValue(percent); }, Qt::QueuedConnection);
        });
        if (page)
            QMetaObject::invokeMethod(page, [page, result] { if (page) page->finish(result.ok, result.message); },
                                      Qt::QueuedConnection);
    });
    // The thread object has no parent, so it deletes itself once its run is over, even if the page
    // is gone by then.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// Runs on the page's thread for success and failure alike; the outcome changes only the message
// and its colour, green or red.
void CodeSetsPage::finish(bool ok, const QString& message) {
    importing_ = false;
    import_button_->setEnabled(true);
    progress_->setVisible(false);
    result_->setText(message);
    result_->setStyleSheet(ok ? QStringLiteral("color: #1B5E20;") : QStringLiteral("color: #B00020;"));
    // Must precede refresh(), or the table and notice would still show the releases as they were
    // before the import.
    code_sets::reload();
    refresh();
    emit import_finished(ok, message);
}
