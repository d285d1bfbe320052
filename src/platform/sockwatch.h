#pragma once
// Asynchronous readiness of sockets as window messages: the socket arrives in the first
// parameter, the event bit and error << 16 in the second, one message per event.
#include <functional>

#include "platform/winmsg.h"

// events: FD_ bits; 0 cancels every notification of the socket. Registering makes the
// socket non-blocking. False when no window system watches sockets.
bool AsyncSelectSocket(int sd, HWND wnd, UINT msg, long events);

using SocketWatchBackend = std::function<bool(int sd, HWND wnd, UINT msg, long events)>;
// The window layer installs its watcher here.
void SetSocketWatchBackend(SocketWatchBackend backend);
