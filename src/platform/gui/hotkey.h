#pragma once
// System-wide hotkeys: a key pressed anywhere on the desktop arrives at the window as
// WM_HOTKEY (id). X11 only; elsewhere (Wayland, offscreen) registration fails.
#include "platform/winmsg.h"

enum : UINT { MOD_ALT = 0x1, MOD_CONTROL = 0x2, MOD_SHIFT = 0x4, MOD_WIN = 0x8 };

// vk: an upper-case letter, a digit or VK_F1 ... VK_F12. A second registration of the
// same id replaces the first.
bool RegisterHotKey(HWND h, int id, UINT modifiers, UINT vk);
bool UnregisterHotKey(HWND h, int id);
// Whether this desktop lets a program have keys of its own (false on Wayland, offscreen).
bool HotKeysOffered();
