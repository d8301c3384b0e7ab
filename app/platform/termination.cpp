#include "platform/termination.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe the handler writes the signal number into; -1 while nobody watches.
volatile sig_atomic_t write_end = -1;
int read_end = -1;

const int WATCHED[] = {SIGTERM, SIGHUP};

extern "C" void on_termination_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    if (write_end >= 0) (void)!::write(write_end, &byte, 1);
    errno = saved_errno;
}

}  // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    if (write_end >= 0) return;  // another object already watches
    int ends[2];
    if (::pipe(ends) != 0) return;
    for (int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    read_end = ends[0];
    write_end = ends[1];
    for (int signal_number : WATCHED) {
        struct sigaction old_action = {};
        ::sigaction(signal_number, nullptr, &old_action);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (old_action.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        // Caught once: a second request while closing ends the process as usual.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        ::sigaction(signal_number, &action, nullptr);
    }
    notifier_ = new QSocketNotifier(read_end, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(read_end, &byte, 1) == 1) emit requested(int(byte));
    });
}

TerminationRequests::~TerminationRequests() {
    if (!notifier_) return;
    for (int signal_number : WATCHED) {
        struct sigaction current = {};
        ::sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == on_termination_signal) ::signal(signal_number, SIG_DFL);
    }
    const int fd = write_end;
    write_end = -1;
    ::close(fd);
    ::close(read_end);
    read_end = -1;
}

#else

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {}
TerminationRequests::~TerminationRequests() = default;

#endif
