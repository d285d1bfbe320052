#pragma once
// The end of the desktop session as a window message.
#include "platform/winmsg.h"

// h gets WM_ENDSESSION (TRUE) when the session manager ends the session (the user logs
// out).
void WatchSessionEnd(HWND h);
