/*
 * Brings SIGTERM, SIGINT and SIGHUP into the Qt event loop: the handler writes a byte to one end
 * of a socket pair, and a notifier on the other end calls onSignal as ordinary code.
 */
#include "platform/gui/quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    char byte = 1;
    // Only async-signal-safe calls here: the loop reads the byte.
    [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}
} // namespace

void WatchQuitSignals(std::function<void()> onSignal) {
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal] {
        char buf[16];
        // Takes up to 16 waiting bytes at once, so signals in quick succession may share one call.
        [[maybe_unused]] ssize_t n = read(signalPipe[0], buf, sizeof(buf));
        onSignal();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaction(sig, &sa, nullptr);
}
