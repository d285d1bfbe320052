// The main window in the notification area: icons, tip, clicks, the tray menu, and the
// small window that stands in when the desktop has no notification area.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "app/mainwin.h"
#include "platform/codepage.h"
#include "platform/gui/trayhost.h"
#include "platform/gui/window.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "res/menus.h"

namespace {
constexpr const char *MENU_BUTTON_TEXT = "菜单";
} // namespace

bool MainWin::AddTrayIcon() {
    if (!trayIcon || !tray->Add(*trayIcon, trayTip))
        return false;
    ::KillTimer(hWnd, TIMER_TRAY_RETRY);
    trayRetries = 0;
    HideTrayStandIn(hWnd);
    return true;
}

void MainWin::OnTrayRetry() {
    if (AddTrayIcon())
        return;
    if (++trayRetries == STANDIN_AFTER_RETRIES)
        ShowStandIn();
}

// The panel went away and the icon with it: the same wait as at start, then the stand-in.
void MainWin::OnTrayLost() {
    tray->Remove();
    trayRetries = 0;
    ::SetTimer(hWnd, TIMER_TRAY_RETRY, unsigned(trayRetryMsec));
}

void MainWin::ShowStandIn() {
    ShowTrayStandIn(hWnd, UM_TRAY_NOTIFY, TRAY_ICON_ID, *trayIcon, trayTip, MENU_BUTTON_TEXT);
    ScheduleTestStatus();
}

void MainWin::ComeForward() {
    if (!tray) // no transport: nothing runs here
        return;
    bool any = IsTrayStandInShown(hWnd);
    if (any)
        ShowWindow(hWnd, SW_SHOWNORMAL);
    for (auto *list : {&recvWins, &sendWins, &noticeWins})
        for (TWin *win : *list)
            any = any || win->hWnd;
    if (any) {
        OnCommand(0, MENU_SHOWALL, 0);
        return;
    }
    if (ShowReceived())
        return;
    ShowStandIn();
    if (tray->IsShown())
        ::SetTimer(hWnd, TIMER_STANDIN_BRIEF, STANDIN_BRIEF_MSEC);
}

// The icon is recorded even before a tray exists, so a later AddTrayIcon starts with the right
// one.
void MainWin::SetTrayIcon(const HICON &icon) {
    trayIcon = icon;
    if (!tray) // no transport: the window was never set up
        return;
    tray->Modify(*trayIcon, trayTip);
    UpdateTrayStandIn(hWnd, *trayIcon, trayTip);
}

void MainWin::PeerCountChanged() {
    SetTrayTip();
}

void MainWin::QueueChanged() {
    SetTrayTip();
}

void MainWin::QueueExpired(int count) {
    expiredCount += count;
    SetTrayTip();
}

void MainWin::SetTrayTip() {
    // Set on every entry of a flood: the count without a format.
    char tip[96] = "Tessaly (";
    char *end = std::to_chars(tip + 9, tip + sizeof(tip) - 2, GetPeers().Count()).ptr;
    *end++ = ')';
    trayTip.assign(tip, end);
    if (int queued = core->QueuedCount()) {
        snprintf(tip, sizeof(tip), UiText("  待发 %d"), queued);
        trayTip += tip;
    }
    if (expiredCount) {
        snprintf(tip, sizeof(tip), UiText(" · %d 条待发消息过期未送达"), expiredCount);
        trayTip += tip;
    }
    if (int unread = recvMsg->HiddenCount()) {
        snprintf(tip, sizeof(tip), UiText(" · %d 条未读"), unread);
        trayTip += tip;
    }
    // A flood of entries changes the count with every packet: the desktop hears of it
    // once for a burst.
    if (tray && !trayTipPending)
        trayTipPending = ::SetTimer(hWnd, TIMER_TRAY_TIP, TRAY_TIP_MSEC);
    ScheduleTestStatus();
}

void MainWin::ShowTrayTip() {
    ::KillTimer(hWnd, TIMER_TRAY_TIP);
    trayTipPending = false;
    tray->SetTip(trayTip);
    UpdateTrayStandIn(hWnd, *trayIcon, trayTip);
}

void MainWin::LoadIcons() {
    const Cfg &cfg = GetCfg();
    hMainIcon = *cfg.Icon ? LoadIconFile(WireToUtf8(cfg.Icon)) : nullptr;
    if (!hMainIcon)
        hMainIcon = LoadIconResource(105);
    hRevIcon = *cfg.RevIcon ? LoadIconFile(WireToUtf8(cfg.RevIcon)) : nullptr;
    if (!hRevIcon)
        hRevIcon = LoadIconResource(108);
}

void ApplyAppIcon(const HICON &icon) {
    static HICON applied; // one record for the whole program
    if (!icon || icon == applied)
        return;
    applied = icon;
    SetAppIcon(applied);
}

void MainWin::FlashStep(bool restart) {
    if (restart)
        flashCount = 0;
    // Even counts show hRevIcon and odd ones hMainIcon, so a restart begins with hRevIcon: 0, 1, 2
    // gives rev, main, rev.
    SetTrayIcon((flashCount++ % 2) == 0 ? hRevIcon : hMainIcon);
}

bool MainWin::ShowReceived() {
    // The user asks for the messages kept without a window too.
    bool brought = core->BringWaiting(true);
    bool shown = recvMsg->ShowReceived() || brought;
    if (shown) {
        ::KillTimer(hWnd, TIMER_FLASH);
        flashTimer = 0;
        SetTrayIcon(core->GetAbsence().IsOn() ? hRevIcon : hMainIcon);
        if (notifier)
            notifier->CloseMessages(); // every waiting message is on screen now
        SetTrayTip();
    }
    return shown;
}

bool MainWin::OnMouseButton(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        SetForegroundWindow(hWnd);
        if (std::exchange(expiredCount, 0))
            SetTrayTip(); // the user has seen it
        if (GetKeyState(VK_SHIFT) < 0 && GetKeyState(VK_MENU) >= 0) {
            PostMsg(WM_COMMAND, MENU_SHOWALL, 0);
            return true;
        }
        for (size_t i = 0; i < sendWins.size(); i++)
            if (SendAt(i)->IsSending() && SendAt(i)->hWnd)
                SetForegroundWindow(SendAt(i)->hWnd);
        if (ShowReceived())
            return true;
        if (GetCfg().OneClickPopup)
            PostMsg(UM_OPEN_SEND, 0, 0);
        return true;
    case WM_LBUTTONDBLCLK:
        if (!GetCfg().OneClickPopup)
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
    // Both coordinates at 0xFFFF (-1) mean the keyboard asked; a mouse request is left to
    // WM_RBUTTONUP, or the menu would open twice.
    if (x == 0xFFFF && y == 0xFFFF)
        TrayMenu();
    return 1;
}

MenuOwner MainWin::MakeTrayMenu() const {
    MenuOwner menu(LoadMainMenu());
    // The transfer counts join the item once the share list exists.
    InsertMenu(menu.get(), 0, MF_BYPOSITION | MF_SEPARATOR, 0, "");
    // Also inserted at 0, which pushes the separator just added down below this item.
    InsertMenu(menu.get(), 0, MF_BYPOSITION | MF_STRING, MENU_SHARESTAT, "文件传送监视器");
    AddAbsenceMenu(menu.get(), 2);
    return menu;
}

void MainWin::AddAbsenceMenu(HMENU menu, int skip) const {
    const Cfg &cfg = core->GetCfg();
    HMENU absence = CreatePopupMenu();
    for (int i = int(cfg.AbsenceHead.size()) - 1; i >= 0; i--)
        AppendMenu(absence, MF_STRING, UINT(MENU_ABSENCE_START + i),
                   WireToUtf8(cfg.AbsenceHead[size_t(i)].data()));
    AppendMenu(absence, MF_SEPARATOR, 0, "");
    AppendMenu(absence, MF_STRING, MENU_ABSENCEDLG, "自定义...");

    UINT pos = UINT(std::max(GetMenuItemCount(menu) - skip, 0));
    InsertMenu(menu, pos, MF_BYPOSITION | MF_POPUP, std::uintptr_t(absence), "离开");
    if (core->GetAbsence().IsOn())
        InsertMenu(menu, pos + 1, MF_BYPOSITION | MF_STRING, MENU_ABSENCE,
                   UiText("上线  (") + WireToUtf8(core->GetAbsence().HeadText()) + ")");
}

void MainWin::TrayMenu() {
    SetForegroundWindow(hWnd);
    POINT at = GetCursorPos();
    // The temporary owner lives until the end of this statement, so the menu is destroyed only
    // after TrackPopupMenu returns.
    TrackPopupMenu(MakeTrayMenu().get(), TPM_RIGHTBUTTON, at.x, at.y, hWnd);
}
