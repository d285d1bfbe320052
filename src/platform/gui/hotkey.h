#pragma once
// System-wide hotkeys: a key pressed anywhere on the desktop arrives at the window as
// WM_HOTKEY (id). On X11 the program grabs the key; elsewhere (Wayland) the desktop portal
// binds it where it offers global shortcuts, and registration fails where it does not.
#include "platform/winmsg.h"

enum : UINT { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, MOD_WIN = 0x8 };

// vk: an upper-case letter, a digit or VK_F1 ... VK_F12. A second registration of the
// same id replaces the first. description (a program text) says what the key does where
// the desktop shows it (the portal's dialog); the portal may bind another key.
bool RegisterHotKey(HWND h, int id, UINT modifiers, UINT vk, const char *description = "");
bool UnregisterHotKey(HWND h, int id);
// Whether this desktop lets a program have keys of its own: X11, or a portal that offers
// global shortcuts (asked once).
bool HotKeysOffered();
