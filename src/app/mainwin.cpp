// The main window's life: construction, creation, the message handlers that are not
// menus or tray, the presence logic's window services, and the shut-down.
#include "app/mainwin.h"

#include <arpa/inet.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "crypto/cryptsetup.h"
#include "crypto/keyexchange.h"
#include "crypto/keystore.h"
#include "framework/winlist.h"
#include "platform/codepage.h"
#include "platform/gui/sessionend.h"
#include "platform/gui/trayhost.h"
#include "platform/gui/uilanguage.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/quitsignals.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"
#include "platform/netif.h"
#include "platform/netlink.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "platform/umsg.h"
#include "res/menus.h"
#include "sending/sendcrypt.h"

namespace {
MainWin *mainWin = nullptr;
} // namespace

MainWin *GetMainWin() {
    return mainWin;
}

MainWin::MainWin(int portNo_) : portNo(portNo_) {
    msgMng = std::make_unique<MsgMng>(portNo, true);
    cfg = std::make_unique<Cfg>(portNo);
    cfg->Load();
    LoadUiLanguage(ChosenUiLanguage(cfg->UILanguage)); // before the first window
    logMng = std::make_unique<LogMng>(*cfg);
    presence = std::make_unique<Presence>(*msgMng, *cfg, peers, portNo, *this);
    crypt = std::make_unique<SendCrypt>(*cfg);
    recvMsg = std::make_unique<RecvMsg>(*msgMng, *cfg, peers, *logMng, *this, *this, recvWins,
                                        noticeWins);
    shareList = std::make_unique<ShareList>(*cfg);
    shareStat = std::make_unique<ShareStatDlg>(*shareList, *cfg);
    settingsDlgs = std::make_unique<SettingsDlgs>(*cfg, peers, *this);
    netChange = std::make_unique<NetChange>(*presence, *this);
    InitIconResources();
    LoadIcons();
    if (!msgMng->GetStatus())
        PostQuitMessage(0);
    hAccel = LoadMainAccel();
}

MainWin::~MainWin() {
    fileServer.reset();
    DeleteAllWins(sendWins);
    recvMsg->CloseAll();
    if (mainWin == this)
        mainWin = nullptr;
}

bool MainWin::OnCreate(LPARAM) {
    mainWin = this;
    if (!msgMng->GetStatus())
        return true;

    // Hidden; the notification area may come later (or never), so start-up goes on.
    tray = std::make_unique<TrayIcon>(hWnd, UM_TRAY_NOTIFY, TRAY_ICON_ID);
    trayIcon = cfg->AbsenceCheck ? hRevIcon : hMainIcon;
    trayTip = "Tessaly";
    if (!AddTrayIcon())
        ::SetTimer(hWnd, TIMER_TRAY_RETRY, unsigned(trayRetryMsec));
    taskbarMsg = RegisterTaskbarCreated(hWnd);
    SetTrayIcon(trayIcon);
    SetTrayTip();
    ApplyAppIcon();

    DismissTestBoxes();
    // Without a usable key pair the program runs on in clear.
    if (!InitCrypt())
        MessageBoxU8(hWnd, "CryptoAPI 不能使用，请安装请版本的 IE 浏览器！", "提示", MB_OK);
    HWND self = hWnd;
    fileServer = std::make_unique<FileServer>(*msgMng, *shareList, *cfg, hWnd, [self](int sd) {
        PostWinMessage(self, UM_TCP_EVENT, WPARAM(sd), FD_CLOSE);
    });
    ::SetTimer(hWnd, TIMER_FILESERVER, PENDING_CHECK_MSEC);
    msgMng->AsyncSelect(hWnd);
    ApplyHotKeys();
    HWND h = hWnd;
    WatchQuitSignals([h] { SendWinMessage(h, WM_COMMAND, MENU_EXIT, 0); });
    WatchSessionEnd(hWnd);
    WatchTestCommands();
    WatchTestOffers();
    WatchTestModal();
    WatchNetChanges();
    StartScript();
    presence->StartEntry();
    return true;
}

bool MainWin::InitCrypt() {
    KeySetupEnv env{KeyStoreDir(), msgMng->GetLocalHost().userName,
                    [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
    return ::InitCrypt(cfg->crypt, env);
}

bool MainWin::CanEncrypt() const {
    return HasOwnKey(cfg->crypt);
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
    if (ending) {
        ShutDown();
        PostQuitMessage(0);
    }
    return true;
}

void MainWin::ShutDown() {
    if (terminating)
        return;
    terminating = true;
    if (!msgMng->GetStatus())
        return;

    // Scripts learn how their sends and downloads ended while the goodbye still lets messages out.
    if (script)
        script->EndAll();
    presence->BroadcastExit();
    if (fileServer)
        fileServer->EndAll();
    DeleteAllWins(sendWins);
    recvMsg->CloseAll();
    tray->Remove();
    HideTrayStandIn(hWnd);

    std::int32_t now = Now();
    for (int i = 0; i < peers.Count(); i++)
        peers.Item(PEER_VIEW_NAME, i)->updateTime = now;
    cfg->Save(SAVE_PEERS | SAVE_PEERS_PRUNE);
    msgMng->CloseSockets();
    if (script)
        script->Unregister();
    AsyncSelectSocket(netlinkSd, hWnd, 0, 0);
    SockClose(netlinkSd);
    netlinkSd = -1;
}

// Without the reports (no netlink here) the program still runs; it learns of a new
// network only from the clock check and the user's refresh.
void MainWin::WatchNetChanges() {
    netlinkSd = NetlinkOpen();
    netChange->Seed(ListNetInterfaces());
    if (netlinkSd >= 0 && !AsyncSelectSocket(netlinkSd, hWnd, UM_NET_EVENT, FD_READ)) {
        SockClose(netlinkSd);
        netlinkSd = -1;
    }
    CheckClock();
    ::SetTimer(hWnd, TIMER_CLOCK_CHECK, CLOCK_CHECK_MSEC);
}

void MainWin::OnNetEvent() {
    if (netlinkSd < 0)
        return;
    std::vector<NetEvent> events;
    NetlinkRead(netlinkSd, &events);
    netChange->OnEvents(events);
}

void MainWin::CheckClock() {
    using namespace std::chrono;
    auto ms = [](auto clockNow) {
        return std::int64_t(duration_cast<milliseconds>(clockNow.time_since_epoch()).count());
    };
    netChange->OnClockCheck(ms(system_clock::now()), ms(steady_clock::now()));
}

bool MainWin::OnTimer(WPARAM id, LPARAM) {
    if (terminating) {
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
    case TIMER_FILESERVER:
        fileServer->DropStalePending();
        return true;
    case TIMER_CLOCK_CHECK:
        CheckClock();
        return true;
    default:
        return netChange->OnTimer(unsigned(id)) || presence->OnTimer(unsigned(id));
    }
}

LRESULT MainWin::OnHotKey(WPARAM id) {
    switch (id) {
    case UM_SHOW_RECEIVED:
    case UM_OPEN_SEND:
    case UM_CLOSE_NOTICES:
        PostMsg(UINT(id), 0, 0);
        return 1;
    default:
        return 0;
    }
}

LRESULT MainWin::OnAppMessage(UINT msg, WPARAM w, LPARAM l) {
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
        SetTrayIcon(cfg->AbsenceCheck ? hRevIcon : hMainIcon);
        ApplyAppIcon();
        return 1;
    case UM_SHOW_RECEIVED:
        ShowReceived();
        return 1;
    case UM_OPEN_SEND:
        // A reply's packet is taken only from a live receive window.
        recvMsg->OnOpenSend(w, l);
        if (!w || recvMsg->ReplyTarget())
            OpenSendWindow(recvMsg->ReplyTarget(), recvMsg->ReplyPacket());
        return 1;
    case UM_SEND_SENT:
        OnSendSent(l);
        return 1;
    case UM_RECV_DONE:
        recvMsg->OnRecvDone(l);
        ScheduleTestStatus();
        return 1;
    case UM_SEND_DONE:
        DeleteWinIn(sendWins, reinterpret_cast<TWin *>(l));
        ScheduleTestStatus();
        return 1;
    case UM_NOTICE_DONE:
        recvMsg->OnNoticeDone(l);
        ScheduleTestStatus();
        return 1;
    case UM_CLOSE_NOTICES:
        recvMsg->CloseNotices();
        return 1;
    case UM_TOGGLE_HIDE:
        windowsShown = !windowsShown;
        ShowAllWindows(windowsShown);
        return 1;
    case UM_UDP_EVENT:
        presence->DispatchPacket();
        return 1;
    case UM_NET_EVENT:
        OnNetEvent();
        return 1;
    case UM_TCP_EVENT:
        if (fileServer)
            fileServer->OnTcpEvent(int(w), l);
        ScheduleTestStatus(); // a transfer that ended may have taken its offer
        return 1;
    case UM_REFRESH:
        presence->RefreshPeers(w != 0);
        return 1;
    default:
        return 0;
    }
}

bool MainWin::SetTimer(unsigned id, unsigned ms) {
    return ::SetTimer(hWnd, id, ms);
}

void MainWin::KillTimer(unsigned id) {
    ::KillTimer(hWnd, id);
}

void MainWin::WaitPumping(int ms) {
    TWin::WaitPumping(UINT(ms > 0 ? ms : 0));
}

// The share list's side of goodbyes and releases.
void MainWin::ForgetPacketsOf(const PeerAddr &from) {
    recvMsg->ForgetPacketsOf(from);
}

void MainWin::ReleaseRecipient(const PeerAddr &leaving) {
    shareList->ReleasePeer(leaving);
    ScheduleTestStatus();
}
void MainWin::ReleaseFiles(int packetNo, const PeerAddr &receiver) {
    shareList->ReleaseRecipient(packetNo, receiver, -1, false);
    ScheduleTestStatus();
}

void MainWin::AnswerKeyRequest(Packet &packet) {
    ::AnswerKeyRequest(*msgMng, cfg->crypt, packet);
}
void MainWin::TakeKeyReply(Packet &packet) {
    ::TakeKeyReply(cfg->crypt, packet, [this](const PeerAddr &from, const KeyRecord &key) {
        return OfferKeyReply(from, key);
    });
}

void MainWin::OnMessage(Packet &packet) {
    recvMsg->OnMessage(packet);
    ScheduleTestStatus();
}
void MainWin::OnNotice(Packet &packet) {
    recvMsg->OnNotice(packet);
    ScheduleTestStatus();
}
void MainWin::OnFilesRelease(Packet &packet) {
    recvMsg->OnFilesRelease(packet);
}
bool MainWin::IsDuplicate(const Packet &packet) {
    return presence->IsDuplicate(packet);
}
void MainWin::SendEntry(std::uint32_t addr, std::uint32_t port, std::uint32_t command) {
    presence->SendEntry(addr, port, command);
}
bool MainWin::IsFlashing() {
    return flashTimer != 0;
}
void MainWin::StartFlashing() {
    FlashStep(true);
    if (::SetTimer(hWnd, TIMER_FLASH, FLASH_MSEC))
        flashTimer = TIMER_FLASH;
}

void MainWin::StartScript() {
    script = std::make_unique<ScriptService>(*msgMng, *cfg, peers, *logMng, *crypt, *shareList,
                                             *this, portNo);
    if (!script->Register())
        script.reset();
}

void MainWin::SetAbsence(int slot) {
    if (slot >= 0)
        OnCommand(0, WORD(MENU_ABSENCE_START + slot), 0);
    else if (cfg->AbsenceCheck)
        ToggleAbsence();
}

void MainWin::Quit() {
    PostMsg(WM_COMMAND, MENU_EXIT, 0);
}

void MainWin::MessageShown(RecvDlg &dlg) {
    if (!script)
        return;
    const Packet &packet = dlg.GetPacket();
    ScriptMessage m;
    m.from = WireToUtf8(packet.userName) + "@" + WireToUtf8(packet.hostName);
    char dotted[INET_ADDRSTRLEN] = {};
    FormatDottedAddr(packet.addr, dotted);
    m.address = dotted;
    m.time = std::int64_t(std::time(nullptr));
    m.sealed = packet.command & OPT_SEALED;
    m.locked = packet.command & OPT_LOCKED;
    m.addr = packet.addr;
    m.port = packet.portNo;
    m.packetNo = packet.packetNo;
    // A sealed or locked message tells neither its text nor its files before it is
    // opened in its window: the names are content too, and a save would pass the lock.
    bool withheld = m.sealed || m.locked;
    if (!withheld) {
        m.text = WireToUtf8(packet.msgBuf);
        m.attachments = dlg.GetShareInfo();
    }
    std::uint64_t id = script->NotifyReceived(m);
    if (withheld)
        dlg.SetOpenedHook([this, id, m, &dlg](const Packet &opened) mutable {
            if (!script)
                return;
            m.text = WireToUtf8(opened.msgBuf);
            m.attachments = dlg.GetShareInfo();
            script->NotifyOpened(id, m);
        });
}
