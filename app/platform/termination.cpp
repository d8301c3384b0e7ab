/*
 * Turns a readable termination descriptor into requested() signals on the event loop, emitting one
 * per queued request until none is left; without a descriptor, nothing is watched.
 */
#include "platform/termination.h"

#include "util/os_calls.h"

#include <QSocketNotifier>

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    const int fd = os_calls::termination_request_fd();
    if (fd < 0) return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        while (const int signal_number = os_calls::next_termination_request()) emit requested(signal_number);
    });
}
