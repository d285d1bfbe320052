#pragma once
// Asynchronous readiness of sockets as window messages: the socket arrives in the first
// parameter, the event bit and error << 16 in the second, one message per event.
#include <functional>

#include "platform/winmsg.h"

// events: FD_ bits; 0 cancels every notification of the socket. Registering makes the
// socket non-blocking. False when no event loop watches sockets. After FD_READ or
// FD_ACCEPT the next one comes only once the socket was read or accepted from through
// the wrappers of platform/sockets.h, which call RearmSocketWatch.
bool AsyncSelectSocket(int sd, HWND wnd, UINT msg, long events);
void RearmSocketWatch(int sd);

struct SocketWatchBackend {
    std::function<bool(int sd, HWND wnd, UINT msg, long events)> select;
    std::function<void(int sd)> rearm;
};
// The event loop installs its watcher here; an empty backend removes it.
void SetSocketWatchBackend(SocketWatchBackend backend);
