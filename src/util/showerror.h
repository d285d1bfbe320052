#pragma once
// The message box for a failed system call.
#include "platform/wintypes.h"

// Shows "<title> error = <errno in hex>" with caption "提示" and an OK button. title is
// wire text and may be null.
void ShowLastError(const char *title, HWND owner = nullptr);
