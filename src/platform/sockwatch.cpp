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
    if (!Backend())
        return false;
    if (events && !SockSetNonBlocking(sd, true))
        return false;
    return Backend()(sd, wnd, msg, events);
}
