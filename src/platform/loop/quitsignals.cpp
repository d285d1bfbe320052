/*
 * Turns process signals into callbacks on the event loop. OnSignal writes the signal's number as
 * one byte into a socket pair, a notifier on the other end wakes the loop, and the function stored
 * for that number runs there as ordinary code. The application object must exist before the first
 * WatchSignals, because it becomes the notifier's parent.
 */
#include "platform/loop/quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

std::map<int, std::function<void()>> &Handlers() {
    static std::map<int, std::function<void()>> handlers;
    return handlers;
}

void OnSignal(int sig) {
    char byte = char(sig);
    // Only async-signal-safe calls here: the loop reads the byte.
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

bool OpenPipe() {
    if (signalPipe[0] >= 0)
        return true;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto *notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        // Takes up to 16 signals per wakeup; further bytes keep the socket readable, so the
        // notifier fires again.
        char buf[16];
        ssize_t n = read(signalPipe[0], buf, sizeof(buf));
        for (ssize_t i = 0; i < n; i++) {
            auto it = Handlers().find(buf[i]);
            if (it != Handlers().end() && it->second)
                it->second();
        }
    });
    return true;
}
} // namespace

void WatchSignals(std::initializer_list<int> sigs, const std::function<void()> &onSignal) {
    if (!OpenPipe())
        return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Lets restartable system calls resume after the handler instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    for (int sig : sigs) {
        // Stored before sigaction, so that a signal arriving right after it already finds its
        // entry.
        Handlers()[sig] = onSignal;
        sigaction(sig, &sa, nullptr);
    }
}

void WatchQuitSignals(const std::function<void()> &onSignal) {
    WatchSignals({SIGTERM, SIGINT, SIGHUP}, onSignal);
}
