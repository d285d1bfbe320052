#pragma once
// The notification-area icon. Clicks reach the owner as its callback message with the
// icon id in the first parameter and WM_LBUTTONDOWN, WM_LBUTTONDBLCLK or WM_RBUTTONUP
// in the second; modifier keys are read with GetKeyState when it is handled. Without a
// notification area Add fails and may be retried later (it never waits).
#include <QIcon>
#include <memory>
#include <string_view>

#include "platform/winmsg.h"

class QSystemTrayIcon;

class TrayIcon {
public:
    TrayIcon(HWND owner, UINT callbackMsg, UINT id);
    ~TrayIcon();

    static bool Available();
    bool Add(const QIcon &icon, std::string_view tip);
    bool Modify(const QIcon &icon, std::string_view tip);
    bool SetTip(std::string_view tip);
    void Remove();
    bool IsShown() const;

private:
    HWND owner;
    UINT callbackMsg;
    UINT id;
    std::unique_ptr<QSystemTrayIcon> icon;
};
