#pragma once
// The notification-area icon of a window. Its clicks arrive at the window as the
// callback message (icon id, WM_LBUTTONDOWN / WM_LBUTTONDBLCLK / WM_RBUTTONUP), sent
// while the modifier keys of that moment are in force. Without a notification area
// the window itself can stand in for it.
#include <string>
#include <string_view>

#include "platform/gui/icon.h"
#include "platform/winmsg.h"

enum : UINT { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum : UINT { NIF_MESSAGE = 0x1, NIF_ICON = 0x2, NIF_TIP = 0x4 };

struct NOTIFYICONDATA {
    HWND hWnd = nullptr;
    UINT uID = 0;
    UINT uFlags = 0;
    UINT uCallbackMessage = 0;
    HICON hIcon;
    std::string tip; // UTF-8
};

// False when there is no notification area to add to, or nothing to modify or delete.
// Modifying also updates a stand-in window.
bool Shell_NotifyIcon(UINT message, const NOTIFYICONDATA &data);
bool IsTrayAvailable();

// The message posted to h whenever a notification area appears after there was none
// (the desktop's panel restarted): the icons must be added again.
UINT RegisterTaskbarCreated(HWND h);

// The window data.hWnd shows the icon, the tip and a menu button, and comes into view;
// a click on the button arrives like the icon's right button.
void ShowTrayStandIn(const NOTIFYICONDATA &data, std::string_view buttonText);
void HideTrayStandIn(HWND h);
bool IsTrayStandInShown(HWND h);
