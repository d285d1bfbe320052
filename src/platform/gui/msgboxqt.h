#pragma once
// The message box of the window system (installed as the message-box backend).
#include <string_view>

#include "platform/winmsg.h"

// The property that gives a box's own button (not a standard one) its answer number, for
// the test hook that answers boxes by number.
constexpr const char *BOX_BUTTON_ID = "quillAnswer";

int QtMessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type);
// Rejects (cancels) the boxes open over owner.
void CloseQtMessageBox(HWND owner);
