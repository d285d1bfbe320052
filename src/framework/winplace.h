#pragma once
// Places of the send and receive windows: sizes kept as the client size at creation
// grown by the stored differences, a saved corner or a random place about the centre of
// the screen, and the "fix window position" item.
#include "platform/winmsg.h"

inline int RectWidth(const RECT &r) {
    return r.right - r.left;
}
inline int RectHeight(const RECT &r) {
    return r.bottom - r.top;
}

// The window size (right, bottom) whose client area is createClient grown by (dx, dy).
// Sizes are kept as client sizes: the frame is only known once the window is on screen.
RECT FrameSize(HWND h, const RECT &createClient, int dx, int dy);

// Moves h with that size to the saved corner, or to a random place within an eighth of
// the screen around its centre, kept inside the screen.
void PlaceWindow(HWND h, int width, int height, bool savePos, int savedX, int savedY);

// The window rectangle rc moved to the centre of the work area, no corner left of or
// above 0.
RECT CentredOnWorkArea(const RECT &rc);

// Flips *savePos; when it is now set, the window's corner goes to *x, *y.
void ToggleSavedPos(HWND h, int *savePos, int *x, int *y);
