#pragma once
// Accelerator tables: key combinations that become WM_COMMAND with their command ids.
#include <initializer_list>
#include <vector>

#include "platform/winmsg.h"

enum : unsigned char { FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

struct ACCEL {
    unsigned char fVirt; // FSHIFT | FCONTROL | FALT; keys are always key codes
    WORD key;            // VK_ code, or an upper-case letter or digit
    WORD cmd;
};

struct AccelTable {
    std::vector<ACCEL> entries;
    AccelTable(std::initializer_list<ACCEL> list) : entries(list) {}
};
using HACCEL = const AccelTable *;

// When msg is a key press matching an entry (modifiers exactly as given), sends
// WM_COMMAND (MAKEWPARAM(cmd, 1), 0) to h and gives true.
bool TranslateAccelerator(HWND h, HACCEL table, const MSG &msg);
