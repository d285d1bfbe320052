#pragma once
// The main window's menus and accelerators: command ids, menu 107 (the tray menu) and
// accelerator table 124 (the main window's and the notice boxes').
#include "platform/gui/accel.h"
#include "platform/gui/menu.h"

enum : UINT {
    MENU_SETUP = 10001,
    MENU_EXIT = 10003,
    MENU_ABOUT = 10008,
    MENU_SHOWALL = 10011,
    MENU_ABSENCE = 10012,
    MENU_LOGVIEW = 10014,
    MENU_HIDE = 10021,
    MENU_ABSENCEDLG = 10030,
    MENU_SHARESTAT = 10031,
    MENU_DELALLNOTICE = 10034,
    MENU_DELALLNOTICE_KEY = 10035,
    MENU_HISTORY = 10040,
    MENU_ABSENCE_START = 11000, // absence head i is 11000 + i
};

// The pop-up of menu 107; the caller destroys it.
HMENU LoadMainMenu();

// Table 124: Ctrl+A, Ctrl+D, Ctrl+Alt+D and Ctrl+F; also the receive windows' table.
HACCEL LoadMainAccel();

// The built-in icons (icons.qrc) become readable; once, before the first icon is loaded.
void InitIconResources();
