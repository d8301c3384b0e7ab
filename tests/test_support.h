#pragma once
// Shared helpers for the test programs (header-only).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <deque>
#include <functional>
#include <sys/resource.h>

namespace test_support {

// Points HOME and TMPDIR at fresh folders so nothing touches the real home folder.
struct IsolatedHome {
    QTemporaryDir home;
    QTemporaryDir temp;
    QByteArray old_home = qgetenv("HOME");
    QByteArray old_tmp = qgetenv("TMPDIR");
    IsolatedHome() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("TMPDIR", temp.path().toUtf8());
    }
    ~IsolatedHome() {
        qputenv("HOME", old_home);
        qputenv("TMPDIR", old_tmp);
    }
};

// While alive, every file write past 4 KB fails as on a full disk (even for root).
struct FullDisk {
    struct rlimit old_limit;
    void (*old_handler)(int);
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &old_limit);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_limit;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
    }
};

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline bool write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// Answers modal dialogs and message boxes that a widget opens with exec():
// a timer polls for the active modal widget and hands each new one to the next
// step, in order. Message boxes are logged as "Title | text" for assertions.
// Keep the script alive until the action under test has returned.
class ModalScript {
public:
    using Step = std::function<void(QWidget* modal)>;

    ModalScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    // Runs `step` on the next modal widget that appears.
    ModalScript& then(Step step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    // Clicks the button with this text (ignoring "&") in the next modal widget.
    ModalScript& click(const QString& button_text) {
        return then([button_text](QWidget* modal) { click_button(modal, button_text); });
    }
    int pending() const { return int(steps_.size()); }
    const QStringList& log() const { return log_; }

    static bool click_button(QWidget* modal, const QString& button_text) {
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
            if (button->text().remove(QLatin1Char('&')) == button_text) {
                button->click();
                return true;
            }
        }
        return false;
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == answered_.data() || steps_.empty()) return;
        // A progress window is not a question: it closes by itself, and on a busy machine it
        // may show before the box a step is meant for.
        if (qobject_cast<QProgressDialog*>(modal)) return;
        answered_ = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            log_ << box->windowTitle() + QStringLiteral(" | ") + box->text();
        else
            log_ << modal->windowTitle();
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // Run the step from its own event: a dialog it opens runs a nested loop, and
        // this timer is not fired again while its own handler is still running.
        QPointer<QWidget> guarded(modal);
        QTimer::singleShot(0, modal, [step, guarded] {
            if (guarded) step(guarded);
        });
    }

    QTimer timer_;
    std::deque<Step> steps_;
    QPointer<QWidget> answered_;
    QStringList log_;
};

}  // namespace test_support
