#pragma once
// The program's hidden top-level window: it owns the transport, the settings, the known
// peers and the presence logic, lives in the notification area (or, without one, in a
// small window of its own), and receives every packet, timer and hotkey of the program.
#include <memory>
#include <string>
#include <vector>

#include "app/recvmsg.h"
#include "framework/twin.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "platform/gui/icon.h"
#include "platform/gui/menu.h"
#include "platform/gui/tray.h"
#include "presence/netchange.h"
#include "presence/presence.h"
#include "presence/presencehost.h"
#include "script/scripthost.h"
#include "script/scriptservice.h"
#include "send/senddlg.h"
#include "settings/cfg.h"
#include "setup/settingsdlgs.h"
#include "setup/setuphost.h"
#include "share/sharestatdlg.h"
#include "transfer/fileserver.h"
#include "transfer/sharelist.h"

// The main window's own timers; the presence logic drives others of the same window.
enum : unsigned {
    TIMER_FLASH = 256,         // tray icon flashing while received messages wait
    TIMER_TRAY_RETRY = 257,    // adding the tray icon again while there is no notification area
    TIMER_STANDIN_BRIEF = 259, // the stand-in shown at a second start goes again
    TIMER_TEST_STATUS = 263,   // tests only: the tray tip reaches the status file
    TIMER_TEST_MODAL = 269,    // tests only: a modal window that came or went reaches it too
    TIMER_CLOCK_CHECK = 267,   // a wall-clock jump against the monotonic clock: a resume
    TIMER_FILESERVER = 280,    // connections that never sent their request are closed
};
static_assert(!IsPresenceTimer(TIMER_FLASH) && !IsPresenceTimer(TIMER_TRAY_RETRY) &&
                  !IsPresenceTimer(TIMER_STANDIN_BRIEF) && !IsPresenceTimer(TIMER_TEST_STATUS) &&
                  !IsPresenceTimer(TIMER_TEST_MODAL) && !IsPresenceTimer(TIMER_CLOCK_CHECK) &&
                  !IsPresenceTimer(TIMER_FILESERVER),
              "a timer id of the main window is taken by the presence logic");

constexpr UINT TRAY_ICON_ID = 2425;
constexpr int FLASH_MSEC = 500;
constexpr int TRAY_RETRY_MSEC = 1000;
constexpr int STANDIN_AFTER_RETRIES = 3; // tries without a notification area
constexpr int STANDIN_BRIEF_MSEC = 3000;
constexpr int TEST_STATUS_MSEC = 20; // changes in a burst are written once
constexpr int TEST_MODAL_MSEC = 50;

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuOwner = std::unique_ptr<Menu, MenuDeleter>;

class MainWin : public TWin,
                public PresenceHost,
                public RecvMsgHost,
                public SetupHost,
                public ScriptHost {
public:
    explicit MainWin(int portNo);
    ~MainWin() override;

    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnSysCommand(WPARAM cmd, WORD x, WORD y) override;
    bool OnCreate(LPARAM createData) override;
    bool OnClose() override;
    bool OnEndSession(BOOL ending, LPARAM reason) override;
    bool OnTimer(WPARAM id, LPARAM callback) override;
    LRESULT OnHotKey(WPARAM id) override;
    bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) override;
    LRESULT OnContextMenu(WPARAM window, WORD x, WORD y) override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;

    // Runs once: goodbye, windows closed, tray icon removed, priority hosts saved,
    // sockets closed.
    void ShutDown();
    bool ShowReceived();
    void FlashStep(bool restart);
    void ShowAllWindows(bool show);
    // A second start on the same port: every window comes forward; with none open, the
    // waiting messages, or else the stand-in for a moment, show that this copy runs.
    void ComeForward();
    void SetTrayIcon(const HICON &icon);
    // The tray menu: menu 107 with the file-transfer item and the absence submenu.
    MenuOwner MakeTrayMenu() const;
    void TrayMenu();
    void AddAbsenceMenu(HMENU menu, int skip) const;
    void LoadIcons();
    void OpenLogFile();
    // A send window for a new message (target none) or to answer target's packet; an
    // answer that is still being written comes forward instead.
    void OpenSendWindow(HWND target, const Packet *packet);
    SendDlg *SendAt(size_t i) const { return static_cast<SendDlg *>(sendWins[i]); }

    Cfg &GetCfg() { return *cfg; }
    MsgMng &GetMsgMng() { return *msgMng; }
    PeerList &GetPeers() { return peers; }
    LogMng &GetLogMng() { return *logMng; }
    Presence &GetPresence() { return *presence; }
    ShareList &GetShareList() { return *shareList; }
    const HICON &MainIcon() const { return hMainIcon; }
    const HICON &RevIcon() const { return hRevIcon; }
    const HICON &TrayIconShown() const { return trayIcon; }
    const std::string &TrayTip() const { return trayTip; }
    bool IsTerminating() const override { return terminating; }
    bool WindowsShown() const { return windowsShown; }
    // The wait between tries to add the tray icon (before the window is made); tests
    // shorten it.
    void SetTrayRetryMsec(int ms) { trayRetryMsec = ms; }

    // Send windows, receive windows and notice boxes, owned; a window that is done posts
    // its done message and is deleted here.
    std::vector<TWin *> sendWins;
    std::vector<TWin *> recvWins;
    std::vector<TWin *> noticeWins;

    // PresenceHost.
    bool SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    using TWin::WaitPumping;
    void WaitPumping(int ms) override;
    void InsertPeer(Peer *peer) override;
    void UpdatePeer(Peer *peer) override;
    void RemovePeer(Peer *peer) override;
    void ClearPeers() override;
    void SetTrayTip() override;
    void ReleaseRecipient(const PeerAddr &leaving) override;
    void ForgetPacketsOf(const PeerAddr &from) override;
    void OnMessage(Packet &packet) override;
    void OnNotice(Packet &packet) override;
    void OnFilesRelease(Packet &packet) override;
    void AnswerKeyRequest(Packet &packet) override;
    void TakeKeyReply(Packet &packet) override;
    bool CanEncrypt() const override;

    // RecvMsgHost.
    bool IsDuplicate(const Packet &packet) override;
    void SendEntry(std::uint32_t addr, std::uint32_t port, std::uint32_t command) override;
    bool OfferReceipt(const PeerAddr &from, int number) override;
    void ReleaseFiles(int packetNo, const PeerAddr &receiver) override;
    bool IsFlashing() override;
    void StartFlashing() override;
    void MessageShown(RecvDlg &dlg) override;
    RecvMsg &GetRecvMsg() { return *recvMsg; }

    // ScriptHost.
    void SetAbsence(int slot) override;
    void Quit() override;
    void NoteSealed(std::uint32_t addr, int packetNo) override;
    // The scripting interface; null without a session bus.
    ScriptService *GetScript() { return script.get(); }
    // SetupHost.
    TWin *HostWin() override { return this; }
    bool ApplyHotKeys() override;
    void AnnounceEntry(bool dialUpChanged) override;
    SettingsDlgs &GetSettingsDlgs() { return *settingsDlgs; }

private:
    bool InitCrypt();
    // A key reply offered to the send windows; true when one took it.
    bool OfferKeyReply(const PeerAddr &from, const KeyRecord &key);
    bool AddTrayIcon();
    void OnTrayRetry();
    void OnTrayLost();
    void ShowStandIn();
    void ToggleAbsence();
    void DismissTestBoxes();
    void WatchTestCommands();
    void WatchTestOffers();
    void OfferForTest(const std::string &line);
    void RunTestCommand(HWND h, const std::string &line);
    void RunTestToken(HWND h, const std::string &token);
    void ScheduleTestStatus();
    void WriteTestStatus();
    void WatchTestModal();
    void CheckTestModal();
    void OnSendSent(LPARAM window);
    void StartScript();
    void NotifyScriptPeers();
    void WatchNetChanges();
    void OnNetEvent();
    void CheckClock();

    // Created in this order (the presence logic holds the answer pool); destroyed the
    // other way round, so the presence logic goes before the settings and the peers.
    std::unique_ptr<MsgMng> msgMng;
    std::unique_ptr<Cfg> cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    std::unique_ptr<LogMng> logMng; // handed to the send and receive windows
    std::unique_ptr<Presence> presence;
    std::unique_ptr<RecvMsg> recvMsg;
    std::unique_ptr<MessageCrypt> crypt; // the send windows' encryption
    std::unique_ptr<SettingsDlgs> settingsDlgs;
    std::unique_ptr<ShareList> shareList;    // before the file server, which reports to it
    std::unique_ptr<ShareStatDlg> shareStat; // the transfer monitor of the share list
    std::unique_ptr<FileServer> fileServer;  // from the creation of the window on
    std::unique_ptr<ScriptService> script;
    std::unique_ptr<NetChange> netChange;
    int netlinkSd = -1; // the kernel's network change reports, or -1

    int portNo; // host byte order
    unsigned flashTimer = 0;
    int flashCount = 0;
    UINT taskbarMsg = 0;
    bool terminating = false;
    bool windowsShown = true;
    bool testStatusPending = false;
    std::string testModal; // title of the innermost modal window in the status file
    int trayRetries = 0;
    int trayRetryMsec = TRAY_RETRY_MSEC;
    HICON hMainIcon;
    HICON hRevIcon;
    std::unique_ptr<TrayIcon> tray;
    HICON trayIcon;      // what the tray shows now
    std::string trayTip; // UTF-8
};

// The main window, set when it is created; other windows post to it through this.
MainWin *GetMainWin();

// Every window of the program takes the main window's normal icon as last loaded.
void ApplyAppIcon();
