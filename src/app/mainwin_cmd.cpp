// Commands of the main window: menu items, accelerators and forwarded commands, and
// what they run (absence switching, showing and hiding, the log file, hotkeys).
#include "app/mainwin.h"
#include "history/histstore.h"
#include "platform/codepage.h"
#include "platform/gui/hotkey.h"
#include "platform/gui/shellexec.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"
#include "platform/umsg.h"
#include "res/menus.h"
#include "res/recvres.h"

bool MainWin::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDCANCEL:
    case MENU_EXIT:
        ShutDown();
        PostQuitMessage(0);
        return true;
    case MENU_SETUP:
        settingsDlgs->OpenSetup();
        return true;
    case MENU_ABOUT:
        settingsDlgs->OpenAbout();
        return true;
    case MENU_ABSENCEDLG:
        settingsDlgs->OpenAbsence();
        return true;
    case MENU_SHARESTAT:
        shareStat->Open();
        return true;
    case MENU_SHOWALL:
        // Sets the flag directly, so that the next UM_TOGGLE_HIDE hides the windows, whatever the
        // state was before.
        windowsShown = true;
        ShowAllWindows(true);
        return true;
    case MENU_ABSENCE:
        core->GetAbsence().Toggle();
        return true;
    case MENU_LOGVIEW:
        OpenLogFile();
        return true;
    case MENU_HISTORY:
        histDlg->Open();
        return true;
    case MENU_HIDE:
        // Posted, so windowsShown flips in OnAppMessage after this command has returned.
        PostMsg(UM_TOGGLE_HIDE, 0, 0);
        return true;
    case MENU_DELALLNOTICE:
    case MENU_DELALLNOTICE_KEY:
        recvMsg->CloseNotices();
        return true;
    default:
        break;
    }
    // Ids from MENU_ABSENCE_START on carry the index of an absence entry: start + 2 chooses entry
    // 2. A lower id that matched no case gives false, and Choose is not called.
    return id >= MENU_ABSENCE_START && core->GetAbsence().Choose(int(id) - MENU_ABSENCE_START);
}

bool MainWin::OnSysCommand(WPARAM cmd, WORD, WORD) {
    switch (cmd) {
    case MENU_SETUP:
    case MENU_EXIT:
    case MENU_ABOUT:
    case MENU_SHOWALL:
    case MENU_ABSENCE:
    case MENU_LOGVIEW:
    case MENU_HISTORY:
    case MENU_ABSENCEDLG:
    case MENU_SHARESTAT:
    case MENU_DELALLNOTICE:
        return OnCommand(0, WORD(cmd), 0);
    default:
        // Tested on the full value before WORD cuts it to 16 bits, so a large system command
        // cannot turn into an absence entry. With three entries the offsets 0 to 2 pass, and 3
        // returns false as not handled.
        if (cmd >= MENU_ABSENCE_START && cmd < MENU_ABSENCE_START + GetCfg().AbsenceHead.size())
            return OnCommand(0, WORD(cmd), 0);
        return false;
    }
}

void MainWin::AbsenceChanged() {
    SetTrayIcon(core->GetAbsence().IsOn() ? hRevIcon : hMainIcon);
}

void MainWin::AnnounceEntry(bool dialUpChanged) {
    core->AnnounceEntry(dialUpChanged);
}

void MainWin::OpenHistory(const std::string &user, const std::string &host) {
    histDlg->OpenAt(user, host);
}

RecvDlg *MainWin::RecvWithOffer(std::int64_t historyId) {
    for (int i = 0; i < recvMsg->RecvCount(); i++) {
        RecvDlg *dlg = recvMsg->RecvAt(i);
        const DownloadState *download = dlg->GetDownload();
        // Each test rules out a window that cannot save now: not yet created, showing another
        // message, without attachments, still unopened, or already fetching. hWnd is checked
        // because the list can hold dialogs without a window. The history window relies on the
        // same answer to tell whether saving is possible.
        if (dlg->hWnd && dlg->Message().HistoryId() == historyId && dlg->GetShareInfo() &&
            dlg->IsOpened() && !(download && download->IsRunning()))
            return dlg;
    }
    return nullptr;
}

void MainWin::SaveFromHistory(std::int64_t historyId) {
    // Looked up anew, since the window may have closed or begun its download after the history
    // window last asked.
    RecvDlg *dlg = RecvWithOffer(historyId);
    if (!dlg)
        return;
    if (!IsWindowVisible(dlg->hWnd))
        ShowReceived(); // as the tray click: what waits hidden comes up
    SetForegroundWindow(dlg->hWnd);
    // Posted: the save dialog runs from the receive window's own loop turn.
    PostWinMessage(dlg->hWnd, WM_COMMAND, IDC_ATTACHBUTTON, 0);
}

bool MainWin::ClearHistory() {
    bool cleared = core->ClearHistory();
    // Refreshed whether or not the clearing worked, so the list shows what is stored now; the
    // caller still gets the result.
    histDlg->Refresh();
    return cleared;
}

void MainWin::ShowAllWindows(bool show) {
    settingsDlgs->ShowAll(show);
    // Windows are raised in list order: receive windows, send windows, then notices, so a notice
    // asks for the foreground last.
    for (auto *list : {&recvWins, &sendWins, &noticeWins}) {
        for (TWin *win : *list) {
            // A dialog can be in the list before its window is made; there is nothing to show or
            // hide yet.
            if (!win->hWnd)
                continue;
            if (show) {
                win->ShowWin(SW_SHOWDEFAULT);
                SetForegroundWindow(win->hWnd);
            } else {
                win->ShowWin(SW_HIDE);
            }
        }
    }
    // The foreground would otherwise stay with a window that has just been hidden.
    if (!show)
        SetForegroundWindow(hWnd);
}

void MainWin::OpenLogFile() {
    int result = ShellOpenDocument(WireToUtf8(GetCfg().LogFile));
    // Results follow ShellExecute, where low values are errors. The missing association is tested
    // first because it lies within the range up to 31 and would otherwise get the general text.
    if (result == 27 || result == SE_ERR_NOASSOC)
        ShowMessageBox("没有打开记录文件的默认程序！", "提示", MB_OK);
    else if (result <= 31)
        ShowMessageBox("无法打开记录文件！", "提示", MB_OK);
}

bool MainWin::ApplyHotKeys() {
    const Cfg &cfg = GetCfg();
    // The id is also the message that OnHotKey posts, so a new key needs a UM_ number here, a case
    // there and a handler in OnAppMessage.
    const struct {
        int id;
        int key;
        const char *description; // where the desktop's portal lists the keys
    } keys[] = {
        {UM_OPEN_SEND, cfg.HotKeySend, "打开发送窗口"},
        {UM_SHOW_RECEIVED, cfg.HotKeyRecv, "显示收到的消息"},
        {UM_CLOSE_NOTICES, cfg.HotKeyMisc, "关闭提示窗口"},
    };
    // A key taken by another program, or a desktop without global keys, is no error.
    for (const auto &k : keys) {
        // One pass serves both settings: with HotKeyCheck off, the same three ids are released, so
        // turning the option off takes effect at the next call. All three keys share one modifier
        // setting.
        if (cfg.HotKeyCheck)
            RegisterHotKey(hWnd, k.id, UINT(cfg.HotKeyModify), UINT(k.key), k.description);
        else
            UnregisterHotKey(hWnd, k.id);
    }
    return true;
}
