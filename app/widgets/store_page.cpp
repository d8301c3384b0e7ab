/*
 * Shows which engine holds the practice and moves it to another one. Both buttons end in move_to,
 * which asks, runs the migration with a progress bar, reopens the database on success and
 * refreshes the page. The page works on the caller's Database and Settings by reference, so both
 * must outlive it. The description and the buttons are read afresh from the database after every
 * move.
 */
#include "widgets/store_page.h"

#include "platform/settings.h"
#include "store/database.h"
#include "store/store_migration.h"
#include "widgets/busy_cursor.h"
#include "widgets/button_styles.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Anything but SQLite maps to SQLite, so a practice on PostgreSQL is offered SQLite as well.
static StoreRecord::Engine other_engine(StoreRecord::Engine engine) {
    return engine == StoreRecord::Engine::Sqlite ? StoreRecord::Engine::JsonFiles : StoreRecord::Engine::Sqlite;
}

StorePage::StorePage(Database& db, Settings& settings, QWidget* parent) : QWidget(parent), db_(db), settings_(settings) {
    setObjectName(QStringLiteral("store_page"));
    // A public, replaceable hook: move_to goes on only when it returns true. No is the default
    // button, so a stray Enter does not start a move.
    confirm = [](QWidget* parent_widget, const QString& question) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Move the Practice"), question,
                        QMessageBox::Yes | QMessageBox::No, parent_widget);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    auto* layout = new QVBoxLayout(this);
    description_ = new QLabel(this);
    description_->setObjectName(QStringLiteral("store_description"));
    description_->setTextFormat(Qt::PlainText);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(description_);
    move_button_ = new QPushButton(this);
    move_button_->setStyleSheet(button_styles::dark_red());
    move_button_->setObjectName(QStringLiteral("store_move_button"));
    connect(move_button_, &QPushButton::clicked, this, &StorePage::move_practice);
    auto* row = new QHBoxLayout;
    row->addWidget(move_button_);
    row->addStretch();
    layout->addLayout(row);
    // An office sharing one practice: the database's address, never a password
    // (libpq finds that in ~/.pgpass, PGPASSWORD or a service file).
    auto* shared_row = new QHBoxLayout;
    postgresql_address_ = new QLineEdit(this);
    postgresql_address_->setObjectName(QStringLiteral("store_postgresql_address"));
    postgresql_address_->setPlaceholderText(QStringLiteral("postgresql://USER@HOST:PORT/DATABASE"));
    postgresql_address_->setToolTip(QStringLiteral("The password is not typed here: put it in ~/.pgpass (mode 0600)"));
    postgresql_button_ = new QPushButton(QStringLiteral("Move to PostgreSQL…"), this);
    postgresql_button_->setObjectName(QStringLiteral("store_postgresql_button"));
    postgresql_button_->setStyleSheet(button_styles::dark_red());
    connect(postgresql_button_, &QPushButton::clicked, this, &StorePage::move_to_postgresql);
    shared_row->addWidget(postgresql_address_, 1);
    shared_row->addWidget(postgresql_button_);
    layout->addLayout(shared_row);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("store_move_progress"));
    progress_->hide();
    layout->addWidget(progress_);
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("store_move_result"));
    result_->setTextFormat(Qt::PlainText);
    result_->setWordWrap(true);
    layout->addWidget(result_);
    layout->addStretch();
    // Fills the description and the first button's text, which were left blank above.
    show_description();
}

// Call this whenever the engine or the store's state may have changed. While the store reports a
// problem, both move buttons stay disabled.
void StorePage::show_description() {
    description_->setText(store_description(db_));
    move_button_->setText(QStringLiteral("Move to %1…").arg(engine_display_name(other_engine(db_.engine()))));
    move_button_->setEnabled(db_.store_problem().isEmpty());
    postgresql_button_->setEnabled(db_.store_problem().isEmpty());
}

// Taking the suggestion uses it up: the flag is written before the text is returned, so a second
// call gives an empty string. The flag is set only once the engine and size checks pass, so a
// small practice still gets its suggestion after it has grown.
QString StorePage::take_sqlite_suggestion() {
    if (db_.engine() != StoreRecord::Engine::JsonFiles || !db_.store_problem().isEmpty()) return QString();
    const qint64 claims = qint64(db_.records.size());
    // A count equal to the threshold is not yet enough; the suggestion starts one claim above it.
    if (claims <= SQLITE_SUGGESTED_FROM_CLAIMS) return QString();
    if (settings_.get(QStringLiteral("store"), QStringLiteral("sqlite_suggested")).truthy()) return QString();
    settings_.set(QStringLiteral("store"), QStringLiteral("sqlite_suggested"), Json(true));
    return sqlite_suggestion_text(claims);
}

void StorePage::move_practice() {
    StoreRecord to;
    to.engine = other_engine(db_.engine());
    move_to(to);
}

void StorePage::move_to_postgresql() {
    StoreRecord to;
    QString problem;
    if (!parse_store_address(postgresql_address_->text().trimmed(), &to, &problem) || to.engine != StoreRecord::Engine::PostgreSql) {
        result_->setText(QStringLiteral("The practice was not moved: %1")
                             .arg(problem.isEmpty() ? QStringLiteral("give a postgresql:// address") : problem));
        return;
    }
    move_to(to);
}

void StorePage::move_to(const StoreRecord& target) {
    const StoreRecord::Engine to = target.engine;
    const QString question =
        QStringLiteral("Move the practice to %1?\n\nEvery patient, claim, payment posting and custom code is copied, "
                       "the counts and totals are checked, and the present files are kept renamed in the data "
                       "folder. Other copies of the program that have this practice open must be closed first.")
            .arg(engine_display_name(to));
    // With an empty `confirm` the move starts without a question.
    if (confirm && !confirm(this, question)) return;
    progress_->setValue(0);
    progress_->show();
    result_->clear();
    MigrationResult moved;
    {
        // The inner scope ends the busy cursor before the result is shown, and keeps it on while
        // the database reopens.
        BusyCursor busy;
        moved = migrate_store(db_.data_dir, target, [this](int done, int total) {
            // A total of 0 becomes 1, because a bar running from 0 to 0 would show Qt's endless
            // busy animation.
            progress_->setMaximum(std::max(1, total));
            progress_->setValue(done);
            // Lets the bar repaint while the migration holds this thread. User input is held back,
            // so a click cannot start a second move inside the first.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // Must come before show_description, which reads the engine from `db_`. After a failed
        // move the database is not reopened.
        if (moved.ok) db_.reopen();
    }
    progress_->hide();
    result_->setText(moved.ok ? migration_summary(moved, to) : QStringLiteral("The practice was not moved, nothing changed: %1").arg(moved.error));
    show_description();
}
