#pragma once
// Signals delivered on the GUI thread instead of ending the process, and the end of the
// desktop session.
#include <functional>
#include <initializer_list>

#include "platform/winmsg.h"

// onSignal runs in the event loop after any of sigs arrived; a later call for the
// same signal replaces its handler.
void WatchSignals(std::initializer_list<int> sigs, std::function<void()> onSignal);

// SIGTERM, SIGINT and SIGHUP.
void WatchQuitSignals(std::function<void()> onSignal);

// h gets WM_ENDSESSION (TRUE) when the session manager ends the session (the user logs
// out).
void WatchSessionEnd(HWND h);
