#pragma once
// The questions a send window asks before a message goes out. Each runs a nested loop.
#include <string>

#include "platform/wintypes.h"

// A recipient's encryption changed since its key was recorded (label: UTF-8): true to
// send all the same.
bool AskKeyChangeBox(HWND owner, const std::string &label);
// The text (total bytes) is longer than the message carries (kept bytes): true to send
// what fits, false to go back to editing.
bool AskTextCutBox(HWND owner, int kept, int total);
