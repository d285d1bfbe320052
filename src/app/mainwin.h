#pragma once
// The program's hidden top-level window: it owns the transport, the settings, the known
// peers and the presence logic, lives in the notification area (or, without one, in a
// small window of its own), and receives every packet, timer and hotkey of the program.
#include <memory>
#include <string>
#include <vector>

#include "app/recvmsg.h"
#include "core/appcore.h"
#include "core/corehost.h"
#include "framework/twin.h"
#include "histwin/histdlg.h"
#include "notify/notifier.h"
#include "platform/gui/icon.h"
#include "platform/gui/menu.h"
#include "platform/gui/tray.h"
#include "send/senddlg.h"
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
    TIMER_TRAY_TIP = 270,      // the tip reaches the tray and the stand-in once per burst
};
// The core's timers run on this window too.
constexpr bool IsCoreTimer(unsigned id) {
    return IsPresenceTimer(id) || id == TIMER_CLOCK_CHECK || id == TIMER_FILESERVER ||
           id == TIMER_QUEUE;
}
static_assert(!IsCoreTimer(TIMER_FLASH) && !IsCoreTimer(TIMER_TRAY_RETRY) &&
                  !IsCoreTimer(TIMER_STANDIN_BRIEF) && !IsCoreTimer(TIMER_TEST_STATUS) &&
                  !IsCoreTimer(TIMER_TEST_MODAL) && !IsCoreTimer(TIMER_TRAY_TIP),
              "a timer id of the main window is taken by the core");

constexpr UINT TRAY_ICON_ID = 2425;
constexpr int FLASH_MSEC = 500;
constexpr int TRAY_RETRY_MSEC = 1000;
constexpr int STANDIN_AFTER_RETRIES = 3; // tries without a notification area
constexpr int STANDIN_BRIEF_MSEC = 3000;
constexpr int TEST_STATUS_MSEC = 20; // changes in a burst are written once
constexpr int TRAY_TIP_MSEC = 100;   // a tip shown to the desktop costs a repaint
constexpr int TEST_MODAL_MSEC = 50;

struct MenuDeleter {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using MenuOwner = std::unique_ptr<Menu, MenuDeleter>;

class MainWin : public TWin,
                public CoreHost,
                public RecvMsgHost,
                public SendHost,
                public SetupHost {
public:
    // keysAhead: see AppCore.
    explicit MainWin(int portNo, std::future<PreparedKeys> keysAhead = {});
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
    // A reply typed in sender's notification: sent to the sender from a send window of its
    // own that answers the newest of its messages, without the quote and out of sight.
    void ReplyInline(Notifier::SenderKey sender, const std::string &text);
    // "回复" in sender's notification: its messages come up, the newest answered as its
    // window's Reply answers it.
    void ReplyFromNotice(Notifier::SenderKey sender);
    SendDlg *SendAt(size_t i) const { return static_cast<SendDlg *>(sendWins[i]); }

    AppCore &GetCore() { return *core; }
    Cfg &GetCfg() { return core->GetCfg(); }
    MsgMng &GetMsgMng() { return core->GetMsgMng(); }
    PeerList &GetPeers() { return core->GetPeers(); }
    Presence &GetPresence() { return core->GetPresence(); }
    const HICON &MainIcon() const { return hMainIcon; }
    const HICON &RevIcon() const { return hRevIcon; }
    const HICON &TrayIconShown() const { return trayIcon; }
    const std::string &TrayTip() const { return trayTip; }
    bool IsTerminating() const { return core->IsTerminating(); }
    bool WindowsShown() const { return windowsShown; }
    // The wait between tries to add the tray icon (before the window is made); tests
    // shorten it.
    void SetTrayRetryMsec(int ms) { trayRetryMsec = ms; }
    // Packets as the dispatch hands them on.
    void OnMessage(Packet &packet) { core->OnMessage(packet); }
    void OnNotice(Packet &packet) { core->OnNotice(packet); }

    // Send windows, receive windows and notice boxes, owned; a window that is done says
    // so and is deleted here once its done message comes.
    std::vector<TWin *> sendWins;
    std::vector<TWin *> recvWins;
    std::vector<TWin *> noticeWins;

    // CoreHost.
    bool SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    using TWin::WaitPumping;
    void WaitPumping(int ms) override;
    bool Post(UINT msg, WPARAM w, LPARAM l) override;
    void InsertPeer(Peer *peer) override;
    void UpdatePeer(Peer *peer) override;
    void RemovePeer(Peer *peer) override;
    void ClearPeers() override;
    void PeerCountChanged() override;
    void QueueChanged() override;
    void QueueExpired(int count) override;
    bool OfferReceipt(const PeerAddr &from, int number) override;
    bool OfferKeyReply(const PeerAddr &from, const KeyRecord &key) override;
    void AbsenceChanged() override;
    void StatusChanged() override { ScheduleTestStatus(); }
    void CloseAll() override;
    void ReportProblem(const std::string &text) override;
    void Quit() override;

    // RecvMsgHost and SendHost.
    bool IsFlashing() override;
    void StartFlashing() override;
    void Announce(const RecvMessage &message, bool popsUp) override;
    TWin *CommandWin() override { return this; }
    void ReplyTo(RecvDlg &dlg) override;
    void RecvDone(RecvDlg &dlg) override;
    void TransferEnded(RecvDlg &dlg, bool ok) override;
    void NoticeDone(NoticeBox &box) override;
    void SendSent(SendDlg &dlg) override;
    void SendDone(SendDlg &dlg) override;
    void PeerSilent(Peer &peer) override { core->PeerSilent(peer); }
    void OpenHistory(const std::string &user, const std::string &host) override;
    // The receive window of history message historyId while it holds the offer of its
    // attachments and fetches none; null when there is none.
    RecvDlg *RecvWithOffer(std::int64_t historyId);
    // The history window's save: that receive window comes forward with its save dialog.
    void SaveFromHistory(std::int64_t historyId);
    RecvMsg &GetRecvMsg() { return *recvMsg; }

    // SetupHost.
    TWin *HostWin() override { return this; }
    bool ApplyHotKeys() override;
    void AnnounceEntry(bool dialUpChanged) override;
    bool ClearHistory() override;
    SettingsDlgs &GetSettingsDlgs() { return *settingsDlgs; }

private:
    bool AddTrayIcon();
    void OnTrayRetry();
    void OnTrayLost();
    void ShowStandIn();
    void SetTrayTip();
    void ShowTrayTip();
    // A send window, not yet made, kept with the others.
    SendDlg *NewSendWindow(HWND target, const Packet *packet);
    // Desktop notifications (mainwin_notify.cpp).
    void StartNotifier();
    void NoticeOpened(const RecvDlg &dlg);
    void OpenTransferWindow(Notifier::TransferKey transfer);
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
    void ShowProblems();

    // First made, last gone: the windows below use what it owns.
    std::unique_ptr<AppCore> core;
    std::unique_ptr<RecvMsg> recvMsg;
    std::unique_ptr<SettingsDlgs> settingsDlgs;
    std::unique_ptr<ShareStatDlg> shareStat; // the transfer monitor of the share list
    std::unique_ptr<HistDlg> histDlg;        // the history window
    std::unique_ptr<Notifier> notifier;      // from OnCreate on

    std::vector<TWin *> sendDone; // finished send windows, deleted at UM_SEND_DONE
    unsigned flashTimer = 0;
    int flashCount = 0;
    int expiredCount = 0; // queued messages given up since the tray was last clicked
    UINT taskbarMsg = 0;
    bool windowsShown = true;
    bool testStatusPending = false;
    int testStatusWanted = -1; // whether the test status file is asked for; -1: not read yet
    std::string testModal;     // title of the innermost modal window in the status file
    std::vector<std::string> testAside; // titles of the boxes shown aside there
    int trayRetries = 0;
    int trayRetryMsec = TRAY_RETRY_MSEC;
    HICON hMainIcon;
    HICON hRevIcon;
    std::unique_ptr<TrayIcon> tray;
    HICON trayIcon;                    // what the tray shows now
    std::string trayTip;               // UTF-8
    bool trayTipPending = false;       // TIMER_TRAY_TIP runs
    std::vector<std::string> problems; // to be shown, once out of the call that found them
};

// Every window of the program takes this icon (the main window's normal icon as last
// loaded) from the next one made on.
void ApplyAppIcon(const HICON &icon);
