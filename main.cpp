// Process entry: the launcher stage (display name hand-over, single instance,
// launch failures) and the application stage (Qt set-up, store, settings, window).
#include "platform/console.h"
#include "store/database.h"
#include "widgets/main_window.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "widgets/database_view.h"
#include "platform/startup.h"
#include "platform/termination.h"
#include "widgets/pdf_form_view.h"

#include <QApplication>
#include <QGraphicsView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>

#ifndef TESSALY_LAUNCHER_NAME
#define TESSALY_LAUNCHER_NAME "__APP_NAME__"
#endif

namespace {

QString failure_text(const std::exception& e) {
    return QString::fromUtf8(e.what()) + QStringLiteral("\n\n") +
           QStringLiteral("%1 raised during start-up").arg(QString::fromLatin1(typeid(e).name()));
}

QString first_existing(const QString& relative) {
    for (const QString& root : {paths::base_dir(), paths::bundle_dir()}) {
        QString candidate = QDir(root).filePath(relative);
        if (QFileInfo::exists(candidate)) return candidate;
    }
    return QString();
}

// Start-up timing for the benchmarks: TESSALY_QUIT_AFTER=form ends the program
// once the form page has been painted, =browser once the records browser is filled.
QString quit_after_start() { return QString::fromLocal8Bit(qgetenv("TESSALY_QUIT_AFTER")); }

// Runs `then` once, just after the first paint of the watched widget.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QObject* parent, std::function<void()> then) : QObject(parent), then_(std::move(then)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            QTimer::singleShot(0, qApp, std::move(then_));
            then_ = nullptr;
        }
        return false;
    }

private:
    std::function<void()> then_;
};

// A later start of the program asked for this window: show it, un-minimised, on top.
void bring_to_front(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    console_line(QStringLiteral("Another start of the program brought this window to the front."));
}

// The application stage. Set-up failures are caught here and reported.
int app_main(int argc, char** argv, const QString& launcher_name) {
    std::unique_ptr<QApplication> app;
    try {
        QString display_name = _get_app_name(launcher_name);
        // Everything is drawn by Qt's raster engine. Without this, Qt's X11 platform
        // loads the OpenGL driver as the first window is made (with Mesa, its
        // shader compiler too): a third of the start and 50 MB, for nothing.
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
        app = std::make_unique<QApplication>(argc, argv);
        QDir::setCurrent(paths::base_dir());
        QApplication::setApplicationName(display_name);
        QApplication::setOrganizationName(QStringLiteral("Tessaly"));
        QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));

        QString icon = first_existing(QStringLiteral("assets/app_icon_clean.png"));
        if (!icon.isEmpty()) QApplication::setWindowIcon(QIcon(icon));
        QString style = first_existing(QStringLiteral("styles/main.qss"));
        if (!style.isEmpty()) {
            QFile qss(style);
            if (qss.open(QIODevice::ReadOnly)) app->setStyleSheet(QString::fromUtf8(qss.readAll()));
        }

        // The window paints its blank form while the store is read on a worker
        // thread. The store is never freed: the process gives its memory back at exit.
        static Database* db = new Database(QString(), StoreLoading::InBackground);
        static Settings settings;
        static MainWindow* window = new MainWindow(*db, settings, display_name);
        window->show();
        // Ended by the system (shutdown, logout, a kill): keep what was typed and close
        // without questions; a question or dialog open at that moment ends with the loops.
        auto* termination = new TerminationRequests(app.get());
        QObject::connect(termination, &TerminationRequests::requested, window, [](int signal_number) {
            console_line(QStringLiteral("Closing on signal %1; unsaved edits are kept for the next start.").arg(signal_number));
            window->prepare_for_termination();
            QCoreApplication::exit(0);
        });
        auto* raise_requests = new RaiseRequestServer(paths::DATA_LOCAL_DIR(), app.get());
        QObject::connect(raise_requests, &RaiseRequestServer::raise_requested, window, [] { bring_to_front(window); });
        QWidget* form_page = window->pdf_form_view->canvas()->viewport();
        // The store is read once the blank form is on screen (or after a second when
        // the window is not painted, e.g. started minimised).
        auto read_store = [] {
            static bool asked = false;
            if (asked) return;
            asked = true;
            // The timed start to the browser shown page by page (SQLite, PostgreSQL) opens it at
            // once and ends as its first rows are in, without waiting for the whole read (which
            // only reads); on JSON files it ends as the store is read.
            if (quit_after_start() == QLatin1String("pages")) {
                QObject::connect(
                    window->database_view, &DatabaseView::pages_shown, qApp,
                    [] {
                        std::fflush(nullptr);
                        std::_Exit(0);
                    },
                    Qt::QueuedConnection);
                window->show_database_view();
            }
            window->load_store_in_background([] {
                if (quit_after_start() == QLatin1String("browser") || quit_after_start() == QLatin1String("pages"))
                    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                // Stored files set aside as the store was read are told first; then a claim
                // left unsaved by a run that did not close normally is offered back, its
                // patient now known (neither in a timed start that quits by itself).
                if (quit_after_start().isEmpty())
                    QTimer::singleShot(0, window, [] {
                        window->show_stored_file_notices();
                        window->offer_draft_recovery();
                    });
            });
        };
        form_page->installEventFilter(new AfterFirstPaint(qApp, read_store));
        QTimer::singleShot(1000, window, read_store);
        // The timed start ends the process at the form's first paint. Installed last,
        // this filter sees the paint first, so it ends before the store read begins.
        if (quit_after_start() == QLatin1String("form"))
            form_page->installEventFilter(new AfterFirstPaint(qApp, [] {
                std::fflush(nullptr);
                std::_Exit(0);
            }));
        const int status = app->exec();
        db->wait_until_loaded();  // a store still being read (and migrated) finishes before the process ends
        return status;
    } catch (const std::exception& e) {
        QString text = failure_text(e);
        write_failure_file(QStringLiteral("cms1500_crash.txt"), text);  // a failed write is ignored
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        if (app)
            QMessageBox::critical(nullptr, QStringLiteral("CMS-1500 Error"), application_failure_message(QString::fromUtf8(e.what())));
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const QString launcher_name = QStringLiteral(TESSALY_LAUNCHER_NAME);
    const QString display_name = _get_app_name(launcher_name);
    try {
        hand_over_display_name(display_name);
        // One copy per data folder; a later start brings that copy's window to the front.
        SingleInstanceGuard guard(paths::DATA_LOCAL_DIR());
        if (guard.another_instance_runs()) {
            QCoreApplication messenger(argc, argv);
            ask_running_instance_to_raise(paths::DATA_LOCAL_DIR(), 5000);
            return 0;
        }
        return app_main(argc, argv, launcher_name);
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what()) + QStringLiteral("\n\n") + QString::fromLatin1(typeid(e).name());
        QString log = write_failure_file(QStringLiteral("app_launch_error.txt"), text);
        if (!log.isEmpty()) text += QStringLiteral("\n\nFull log saved to:\n") + log;
        std::fprintf(stderr, "%s - Launch Error\n%s\n", display_name.toUtf8().constData(), text.left(2000).toUtf8().constData());
        return 1;
    }
}
