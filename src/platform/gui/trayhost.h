#pragma once
// What stands in for the notification area when the desktop has none, and the notice
// that one has (re)appeared.
#include <QIcon>
#include <string_view>

#include "platform/winmsg.h"

// The message posted to h whenever a notification area appears after there was none
// (the desktop's panel started or restarted): icons must be added again.
UINT RegisterTaskbarCreated(HWND h);
// The message posted to h (once RegisterTaskbarCreated watches) whenever the notification
// area goes away: the icon went with it.
constexpr UINT TASKBAR_LOST = 0xC001;

// The window h shows the icon, the tip and a menu button and comes into view; a click on
// the button arrives like the icon's right button: callbackMsg (id, WM_RBUTTONUP). Its
// size is fixed to what it shows.
void ShowTrayStandIn(HWND h, UINT callbackMsg, UINT id, const QIcon &icon, std::string_view tip,
                     std::string_view buttonText);
// Changes icon and tip of a stand-in; nothing when h has none.
void UpdateTrayStandIn(HWND h, const QIcon &icon, std::string_view tip);
void HideTrayStandIn(HWND h);
bool IsTrayStandInShown(HWND h);
