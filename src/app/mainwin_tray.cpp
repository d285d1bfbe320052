// The main window in the notification area: icons, tip, clicks, the tray menu, and the
// small window that stands in when the desktop has no notification area.
#include <cstdio>

#include "app/mainwin.h"
#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "res/menus.h"
#include "res/umsg.h"

namespace {
constexpr const char *MENU_BUTTON_TEXT = "菜单";
} // namespace

NOTIFYICONDATA MainWin::TrayData(UINT flags) const {
    NOTIFYICONDATA data;
    data.hWnd = hWnd;
    data.uID = TRAY_ICON_ID;
    data.uFlags = flags;
    data.uCallbackMessage = UM_TRAY_NOTIFY;
    data.hIcon = trayIcon;
    data.tip = trayTip;
    return data;
}

bool MainWin::AddTrayIcon() {
    trayAdded = Shell_NotifyIcon(NIM_ADD, TrayData(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    if (trayAdded) {
        ::KillTimer(hWnd, TIMER_TRAY_RETRY);
        HideTrayStandIn(hWnd);
    }
    return trayAdded;
}

void MainWin::OnTrayRetry() {
    if (AddTrayIcon())
        return;
    if (++trayRetries == STANDIN_AFTER_RETRIES)
        ShowTrayStandIn(TrayData(NIF_MESSAGE | NIF_ICON | NIF_TIP), MENU_BUTTON_TEXT);
}

void MainWin::SetTrayIcon(const HICON &icon) {
    trayIcon = icon;
    Shell_NotifyIcon(NIM_MODIFY, TrayData(NIF_ICON));
}

void MainWin::SetTrayTip() {
    char tip[64];
    snprintf(tip, sizeof(tip), "Tessaly (%d)", peers.Count());
    trayTip = tip;
    Shell_NotifyIcon(NIM_MODIFY, TrayData(NIF_TIP));
    ScheduleTestStatus();
}

void MainWin::LoadIcons() {
    hMainIcon = *cfg->Icon ? LoadIconFile(WireToUtf8(cfg->Icon)) : nullptr;
    if (!hMainIcon)
        hMainIcon = LoadIconResource(105);
    hRevIcon = *cfg->RevIcon ? LoadIconFile(WireToUtf8(cfg->RevIcon)) : nullptr;
    if (!hRevIcon)
        hRevIcon = LoadIconResource(108);
}

void ApplyAppIcon() {
    static HICON applied; // one record for the whole program
    MainWin *win = GetMainWin();
    if (!win || !win->MainIcon() || win->MainIcon() == applied)
        return;
    applied = win->MainIcon();
    SetAppIcon(applied);
}

void MainWin::FlashStep(bool restart) {
    if (restart)
        flashCount = 0;
    SetTrayIcon((flashCount++ % 2) == 0 ? hRevIcon : hMainIcon);
}

bool MainWin::ShowReceived() {
    bool shown = false;
    for (TWin *win : recvWins) {
        if (win->hWnd)
            continue;
        win->CreateWin();
        win->ShowWin(SW_SHOWNORMAL);
        shown = true;
    }
    if (shown) {
        ::KillTimer(hWnd, TIMER_FLASH);
        flashTimer = 0;
        SetTrayIcon(cfg->AbsenceCheck ? hRevIcon : hMainIcon);
    }
    return shown;
}

bool MainWin::OnMouseButton(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetForegroundWindow(hWnd);
        if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0) {
            PostMsg(WM_COMMAND, MENU_SHOWALL, 0);
            return true;
        }
        // Send windows that are sending come forward here once they exist.
        if (ShowReceived())
            return true;
        if (cfg->OneClickPopup)
            PostMsg(UM_OPEN_SEND, 0, 0);
        return true;
    case WM_LBUTTONDBLCLK:
        if (!cfg->OneClickPopup)
            PostMsg(UM_OPEN_SEND, 0, 0);
        return true;
    case WM_RBUTTONUP:
        TrayMenu();
        return true;
    default:
        return false;
    }
}

// The menu key on the stand-in window (its right button arrives as WM_RBUTTONUP).
LRESULT MainWin::OnContextMenu(WPARAM, WORD x, WORD y) {
    if (x == 0xFFFF && y == 0xFFFF)
        TrayMenu();
    return 1;
}

Menu MainWin::MakeTrayMenu() const {
    Menu menu = LoadMainMenu();
    // The transfer counts join the item once the share list exists.
    InsertMenuItem(menu, 0, {MF_SEPARATOR, 0, "", {}});
    InsertMenuItem(menu, 0, {MF_STRING, MENU_SHARESTAT, "文件传送监视器", {}});
    AddAbsenceMenu(menu, 2);
    return menu;
}

void MainWin::AddAbsenceMenu(Menu &menu, int skip) const {
    MenuItem absence{MF_POPUP, 0, "离开", {}};
    for (int i = int(cfg->AbsenceHead.size()) - 1; i >= 0; i--)
        absence.popup.push_back({MF_STRING,
                                 UINT(MENU_ABSENCE_START + i),
                                 WireToUtf8(cfg->AbsenceHead[size_t(i)].data()),
                                 {}});
    absence.popup.push_back({MF_SEPARATOR, 0, "", {}});
    absence.popup.push_back({MF_STRING, MENU_ABSENCEDLG, "自定义...", {}});

    int pos = std::max(int(menu.size()) - skip, 0);
    InsertMenuItem(menu, pos, std::move(absence));
    if (cfg->AbsenceCheck) {
        int choice = cfg->AbsenceChoice;
        std::string head = choice >= 0 && choice < int(cfg->AbsenceHead.size())
                               ? WireToUtf8(cfg->AbsenceHead[size_t(choice)].data())
                               : std::string();
        InsertMenuItem(menu, pos + 1, {MF_STRING, MENU_ABSENCE, "上线  (" + head + ")", {}});
    }
}

void MainWin::TrayMenu() {
    SetForegroundWindow(hWnd);
    TrackPopupMenu(MakeTrayMenu(), GetCursorPos(), hWnd);
}
