#pragma once
// A thin progress bar along the bottom edge of a push button, under the button's own
// text: the attachment button shows how far a transfer has come.
#include "platform/winmsg.h"

enum : int {
    PROGRESS_NONE = -1, // no bar
    PROGRESS_BUSY = -2, // a bar that moves without a known end
};

// permille: 0 to 1000, or one of the values above.
void ButtonSetProgress(HWND button, int permille);
// What the bar shows; PROGRESS_NONE when the button has none.
int ButtonGetProgress(HWND button);
