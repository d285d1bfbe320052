#pragma once
// Pop-up menus built from (id, text, flags) items. The chosen item arrives at the owner
// as WM_COMMAND (id, 0), posted after the menu has closed.
#include <string>
#include <vector>

#include "platform/winmsg.h"

enum : UINT {
    MF_STRING = 0x0,
    MF_GRAYED = 0x1,
    MF_CHECKED = 0x8,
    MF_POPUP = 0x10,
    MF_SEPARATOR = 0x800
};

struct MenuItem {
    UINT flags = MF_STRING;
    UINT id = 0;
    std::string text;            // UTF-8
    std::vector<MenuItem> popup; // items of a MF_POPUP
};
using Menu = std::vector<MenuItem>;

// Inserts at pos (clamped to the end).
void InsertMenuItem(Menu &menu, int pos, MenuItem item);

// Shows the menu at the screen position; true when an item was chosen.
bool TrackPopupMenu(const Menu &menu, POINT pos, HWND owner);
