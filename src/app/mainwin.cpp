// The main window's life: construction, creation, the message handlers that are not
// menus or tray, the core's window services, and the shut-down.
#include "app/mainwin.h"

#include <utility>

#include "framework/winlist.h"
#include "platform/gui/sessionend.h"
#include "platform/gui/trayhost.h"
#include "platform/gui/uilanguage.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/quitsignals.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"
#include "platform/umsg.h"
#include "res/menus.h"

MainWin::MainWin(int portNo, std::future<PreparedKeys> keysAhead) {
    // Hands out *this before the window exists: hWnd is only usable once the window is created,
    // which is why the core is started from OnCreate and not here.
    core = std::make_unique<AppCore>(portNo, *this, std::move(keysAhead));
    Cfg &cfg = core->GetCfg();
    LoadUiLanguage(ChosenUiLanguage(cfg.UILanguage)); // before the first window
    recvMsg = std::make_unique<RecvMsg>(core->GetMsgMng(), cfg, *this, recvWins, noticeWins);
    shareStat = std::make_unique<ShareStatDlg>(core->GetShareList(), cfg);
    histDlg = std::make_unique<HistDlg>([this] { return core->History(); });
    histDlg->SetCancelQueued([this](std::int64_t id) { return core->CancelQueued(id); });
    // Attachments can be saved only while a receive window still holds their offer. The first
    // callback answers whether one does; the second finds the window again by id, so the history
    // window never keeps a pointer to it.
    histDlg->SetSaveAttachments([this](std::int64_t id) { return RecvWithOffer(id) != nullptr; },
                                [this](std::int64_t id) { SaveFromHistory(id); });
    settingsDlgs = std::make_unique<SettingsDlgs>(cfg, core->GetPeers(), *this);
    InitIconResources();
    LoadIcons();
    // Construction still runs to its end, since the destructor uses recvMsg; OnCreate then returns
    // early, without tray, timers or a started core.
    if (!core->IsReady())
        PostQuitMessage(0);
    hAccel = LoadMainAccel();
}

MainWin::~MainWin() {
    // Done in the body, because core and the other members are destroyed only after it and the
    // windows use them.
    DeleteAllWins(sendWins);
    recvMsg->CloseAll();
}

bool MainWin::OnCreate(LPARAM) {
    if (!core->IsReady())
        return true;

    // Hidden; the notification area may come later (or never), so start-up goes on.
    tray = std::make_unique<TrayIcon>(hWnd, UM_TRAY_NOTIFY, TRAY_ICON_ID);
    trayIcon = core->GetAbsence().IsOn() ? hRevIcon : hMainIcon;
    trayTip = "Tessaly";
    if (!AddTrayIcon())
        ::SetTimer(hWnd, TIMER_TRAY_RETRY, unsigned(trayRetryMsec));
    taskbarMsg = RegisterTaskbarCreated(hWnd);
    SetTrayIcon(trayIcon);
    StartNotifier();
    SetTrayTip();
    ApplyAppIcon(hMainIcon);

    DismissTestBoxes();
    HWND h = hWnd;
    // A quit signal takes the same way as the Exit menu item, through OnCommand, so ShutDown runs
    // before the loop is told to end. The lambda holds a copy of the handle, not this object.
    WatchQuitSignals([h] { SendWinMessage(h, WM_COMMAND, MENU_EXIT, 0); });
    WatchSessionEnd(hWnd);
    WatchTestCommands();
    WatchTestOffers();
    WatchTestModal();
    // Started after the notifier is made: messages it lets in reach Announce, which shows no
    // notification while notifier is null.
    core->Start(hWnd, *recvMsg);
    // After the first entry: a desktop without keys of its own asks its portal over the
    // session bus and waits for the answer.
    ApplyHotKeys();
    return true;
}

// Only the stand-in window has a close box a user can reach: it goes to the task bar
// (its menu has the way out). Any other close quits.
bool MainWin::OnClose() {
    if (IsTrayStandInShown(hWnd)) {
        ShowWindow(hWnd, SW_MINIMIZE);
        return true;
    }
    ShutDown();
    PostQuitMessage(0);
    return true;
}

bool MainWin::OnEndSession(BOOL ending, LPARAM) {
    // False means the session goes on after all, so everything stays open.
    if (ending) {
        ShutDown();
        PostQuitMessage(0);
    }
    return true;
}

void MainWin::ShutDown() {
    core->ShutDown();
}

void MainWin::CloseAll() {
    // Cleared before the windows are deleted: a UM_SEND_DONE still in the queue would otherwise
    // hand DeleteWinIn pointers to windows already gone.
    sendDone.clear();
    DeleteAllWins(sendWins);
    recvMsg->CloseAll();
    tray->Remove();
    HideTrayStandIn(hWnd);
}

bool MainWin::OnTimer(WPARAM id, LPARAM) {
    // A tick that arrives after shutdown has begun stops its own timer and does nothing else, so
    // no handler below works on closed windows.
    if (core->IsTerminating()) {
        ::KillTimer(hWnd, UINT(id));
        return true;
    }
    switch (id) {
    case TIMER_FLASH:
        FlashStep(false);
        return true;
    case TIMER_TRAY_RETRY:
        OnTrayRetry();
        return true;
    case TIMER_TRAY_TIP:
        ShowTrayTip();
        return true;
    case TIMER_STANDIN_BRIEF:
        ::KillTimer(hWnd, TIMER_STANDIN_BRIEF);
        if (tray->IsShown())
            HideTrayStandIn(hWnd);
        return true;
    case TIMER_TEST_STATUS:
        WriteTestStatus();
        return true;
    case TIMER_TEST_MODAL:
        CheckTestModal();
        return true;
    default:
        // Ids not listed above belong to the core; the static_assert in the header keeps the two
        // sets apart.
        return core->OnTimer(unsigned(id));
    }
}

LRESULT MainWin::OnHotKey(WPARAM id) {
    switch (id) {
    case UM_SHOW_RECEIVED:
    case UM_OPEN_SEND:
    case UM_CLOSE_NOTICES:
        // The hotkey ids are the UM_ message numbers themselves, as ApplyHotKeys registers them,
        // so the id is posted unchanged and OnAppMessage does the work.
        PostMsg(UINT(id), 0, 0);
        return 1;
    default:
        return 0;
    }
}

LRESULT MainWin::OnAppMessage(UINT msg, WPARAM w, LPARAM l) {
    // taskbarMsg is 0 until OnCreate registers it; the first test keeps a zero from counting as a
    // match.
    if (taskbarMsg && msg == taskbarMsg) {
        if (!AddTrayIcon())
            ::SetTimer(hWnd, TIMER_TRAY_RETRY, unsigned(trayRetryMsec));
        return 1;
    }
    if (taskbarMsg && msg == TASKBAR_LOST) {
        OnTrayLost();
        return 1;
    }
    switch (msg) {
    case UM_TRAY_NOTIFY:
        // The tray layer has posted the click already; the modifiers are read now.
        OnMouseButton(UINT(l), 0, 0);
        return 1;
    case UM_ICONS_CHANGED:
        LoadIcons();
        SetTrayIcon(core->GetAbsence().IsOn() ? hRevIcon : hMainIcon);
        ApplyAppIcon(hMainIcon);
        return 1;
    case UM_SHOW_RECEIVED:
        ShowReceived();
        return 1;
    case UM_OPEN_SEND:
        OpenSendWindow(nullptr, nullptr);
        return 1;
    case UM_RECV_DONE:
    case UM_NOTICE_DONE:
        recvMsg->DeleteDone();
        if (msg == UM_RECV_DONE)
            core->BringWaiting(false); // a window freed
        ScheduleTestStatus();
        return 1;
    case UM_HISTORY_PROBLEM:
        ShowProblems();
        return 1;
    case UM_SEND_DONE:
        // The list is emptied before anything is deleted. If two windows finish before the loop
        // turns, the first UM_SEND_DONE deletes both and the second finds nothing; a window
        // finishing during the deletes goes into the fresh list with a message of its own.
        for (TWin *win : std::exchange(sendDone, {}))
            DeleteWinIn(sendWins, win);
        ScheduleTestStatus();
        return 1;
    case UM_CLOSE_NOTICES:
        recvMsg->CloseNotices();
        return 1;
    case UM_TOGGLE_HIDE:
        windowsShown = !windowsShown;
        ShowAllWindows(windowsShown);
        return 1;
    case UM_REFRESH:
        core->GetPresence().RefreshPeers(w != 0);
        return 1;
    default:
        return core->OnWindowMessage(msg, w, l);
    }
}

bool MainWin::SetTimer(unsigned id, unsigned ms) {
    // The leading :: is needed, as a plain SetTimer would find this member and not the platform
    // function.
    return ::SetTimer(hWnd, id, ms);
}

void MainWin::KillTimer(unsigned id) {
    ::KillTimer(hWnd, id);
}

void MainWin::WaitPumping(int ms) {
    // A negative wait becomes 0; cast directly, -1 would turn into the largest UINT and wait for
    // weeks.
    TWin::WaitPumping(UINT(ms > 0 ? ms : 0));
}

bool MainWin::Post(UINT msg, WPARAM w, LPARAM l) {
    return PostWinMessage(hWnd, msg, w, l);
}

void MainWin::ReportProblem(const std::string &text) {
    problems.push_back(text);
    PostMsg(UM_HISTORY_PROBLEM, 0, 0);
}

void MainWin::ShowProblems() {
    // More problems can be reported while a box is up. They go into the emptied list and post
    // their own message, so the loop never runs over a vector that grows.
    for (const std::string &text : std::exchange(problems, {}))
        MessageBoxU8(hWnd, text, "提示", MB_OK);
}

void MainWin::Quit() {
    // Posted, so the caller inside the core returns before OnCommand shuts that core down.
    PostMsg(WM_COMMAND, MENU_EXIT, 0);
}

void MainWin::RecvDone(RecvDlg &dlg) {
    // Comes first because it reads the dialog's packet and looks for other waiting messages of the
    // same sender. The dialog may still be on the call stack, so deleting it is left to
    // UM_RECV_DONE.
    NoticeOpened(dlg);
    recvMsg->RecvDone(dlg);
    PostMsg(UM_RECV_DONE, 0, 0);
}

void MainWin::NoticeDone(NoticeBox &box) {
    recvMsg->NoticeDone(box);
    PostMsg(UM_NOTICE_DONE, 0, 0);
}

void MainWin::SendDone(SendDlg &dlg) {
    // Only noted here; the dialog may be the caller, so it is deleted at UM_SEND_DONE.
    sendDone.push_back(&dlg);
    PostMsg(UM_SEND_DONE, 0, 0);
}

bool MainWin::IsFlashing() {
    return flashTimer != 0;
}

void MainWin::StartFlashing() {
    FlashStep(true);
    // flashTimer is set only when the timer really started, so a failed start does not make
    // IsFlashing answer true.
    if (::SetTimer(hWnd, TIMER_FLASH, FLASH_MSEC))
        flashTimer = TIMER_FLASH;
}
