#pragma once
// The system's request to end the program (SIGTERM, and SIGHUP when the
// session ends), turned into a signal of the Qt event loop so the program can
// keep what was typed and close instead of being cut off mid-write. Only the
// first request of each kind is caught: a second one ends the process at once.
// Where the system has no such signals, nothing is ever emitted.
#include <QObject>

class QSocketNotifier;

class TerminationRequests : public QObject {
    Q_OBJECT
public:
    explicit TerminationRequests(QObject* parent = nullptr);
    bool is_watching() const { return notifier_ != nullptr; }

signals:
    // Emitted from the event loop with the number of the signal received.
    void requested(int signal_number);

private:
    QSocketNotifier* notifier_ = nullptr;
};
