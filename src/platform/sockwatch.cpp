/*
 * Forwards socket watch requests to one process-wide backend; without one, registering fails
 * before the socket is touched and rearming does nothing.
 */
#include "platform/sockwatch.h"

#include "platform/sockets.h"

namespace {
SocketWatchBackend &Backend() {
    static SocketWatchBackend backend;
    return backend;
}
} // namespace

void SetSocketWatchBackend(SocketWatchBackend backend) {
    Backend() = std::move(backend);
}

bool AsyncSelectSocket(int sd, HWND wnd, UINT msg, long events) {
    if (!Backend().select)
        return false;
    // Cancelling with events 0 leaves the blocking mode alone.
    if (events && !SockSetNonBlocking(sd, true))
        return false;
    return Backend().select(sd, wnd, msg, events);
}

void RearmSocketWatch(int sd) {
    if (Backend().rearm)
        Backend().rearm(sd);
}
