#pragma once
// The message box of the window system (installed as the message-box backend).
#include <string_view>

#include "platform/winmsg.h"

int QtMessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type);
// Rejects (cancels) the boxes open over owner.
void CloseQtMessageBox(HWND owner);
