#pragma once
// Asynchronous readiness of sockets as window messages: the socket arrives in the first
// parameter, the event bit and error << 16 in the second, one message per event.
#include <functional>

#include "platform/wintypes.h"

#if __has_include("platform/winmsg.h")
#include "platform/winmsg.h"
#else
// Temporary until the window layer's message numbers land.
enum : long { FD_READ = 1, FD_WRITE = 2, FD_ACCEPT = 8, FD_CONNECT = 16, FD_CLOSE = 32 };
#endif

// events: FD_ bits; 0 cancels every notification of the socket. Registering makes the
// socket non-blocking. False when no window system watches sockets.
bool AsyncSelectSocket(int sd, HWND wnd, UINT msg, long events);

using SocketWatchBackend = std::function<bool(int sd, HWND wnd, UINT msg, long events)>;
// The window layer installs its watcher here.
void SetSocketWatchBackend(SocketWatchBackend backend);
