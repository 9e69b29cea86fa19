/*
 * Carries termination signals out of the signal handler and into the Qt event loop. The handler
 * writes to one end of a socket pair, a notifier watches the other, and readPending() emits
 * requested(). The pair and the saved handlers are shared by the whole process, so only one
 * instance may exist at a time.
 */
#include "app/TerminationRequests.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pair[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

void onTerminationSignal(int) {
    // write() may be called in a signal handler, but it can change errno, which the interrupted
    // code may be about to read.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationRequests::TerminationRequests(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pair) != 0)
        return;
    notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationRequests::readPending);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationRequests::~TerminationRequests() {
    if (!notifier)
        return;
    // The old handlers return before the sockets close, so that no signal writes to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete notifier;
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void TerminationRequests::readPending() {
    char bytes[16];
    // Several signals before one read still ask once.
    if (::read(g_pair[1], bytes, sizeof bytes) > 0)
        emit requested();
}
