#pragma once
// The application core: everything that lives for the whole run and has no window. It
// owns the transport, the settings, the known peers and the presence logic, the log
// writer, the share list and the file server, the keys, absence, the routing of arriving
// messages, the scripting service and the network watch, starts and stops them in order,
// and reports to its host (the tray window, or a copy without windows) through CoreHost
// and RecvHost.
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>

#include "core/absence.h"
#include "core/corehost.h"
#include "core/msghistory.h"
#include "core/msgqueue.h"
#include "core/msgrouter.h"
#include "core/recvhost.h"
#include "crypto/cryptmsg.h"
#include "crypto/cryptsetup.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "presence/netchange.h"
#include "presence/presence.h"
#include "presence/presencehost.h"
#include "script/scripthost.h"
#include "script/scriptservice.h"
#include "settings/cfg.h"
#include "transfer/fileserver.h"
#include "transfer/sharelist.h"

// The core's own timers; the presence logic drives others.
enum : unsigned {
    TIMER_CLOCK_CHECK = 267, // a wall-clock jump against the monotonic clock: a resume
    TIMER_FILESERVER = 280,  // connections that never sent their request are closed
    TIMER_QUEUE = 281,       // the resends of queued messages, and their expiry
};
static_assert(!IsPresenceTimer(TIMER_CLOCK_CHECK) && !IsPresenceTimer(TIMER_FILESERVER) &&
                  !IsPresenceTimer(TIMER_QUEUE),
              "a timer id of the core is taken by the presence logic");

class AppCore : public PresenceHost, public ScriptHost {
public:
    // portNo in host byte order. Sockets bound and settings loaded here; IsReady tells
    // whether the transport could be set up.
    // keysAhead: the first key setup, started by PrepareKeysAhead before the window system;
    // without it the core starts its own.
    AppCore(int portNo, CoreHost &host, std::future<PreparedKeys> keysAhead = {});
    // Reads and tests the key pairs on a worker, beside the rest of the start.
    static std::future<PreparedKeys> PrepareKeysAhead();
    ~AppCore() override;
    AppCore(const AppCore &) = delete;
    AppCore &operator=(const AppCore &) = delete;

    bool IsReady() const;
    int PortNo() const { return portNo; }

    // Runs once the host's window exists: keys (a box when there are none), the file
    // server, the sockets' notifications to wnd, the network watch, the scripting service
    // unless withScript is off, and the entry announcement. messages keeps the accepted
    // messages from then on.
    void Start(HWND wnd, RecvHost &messages, bool withScript = true);
    // The scripting service on the session bus; false (after one line on standard error)
    // when there is none or the name is taken.
    bool StartScript();
    // Runs once: goodbye, transfers ended, the host's windows closed, priority hosts
    // saved, sockets closed.
    void ShutDown();

    // UM_UDP_EVENT, UM_TCP_EVENT and UM_NET_EVENT for the core's window; false for others.
    bool OnWindowMessage(UINT msg, WPARAM w, LPARAM l);
    // The core's and the presence logic's timers; false for other ids.
    bool OnTimer(unsigned id);

    // A settings dialog changed the names or the dial-up option.
    void AnnounceEntry(bool dialUpChanged);
    // A sealed message went to addr (network byte order): its opened notice may be shown.
    void NoteSealed(std::uint32_t addr, int packetNo) override;

    Cfg &GetCfg() { return *cfg; }
    MsgMng &GetMsgMng() { return *msgMng; }
    PeerList &GetPeers() { return peers; }
    LogMng &GetLogMng() { return *logMng; }
    Presence &GetPresence() { return *presence; }
    ShareList &GetShareList() { return *shareList; }
    MessageCrypt &GetCrypt() { return *crypt; }
    Absence &GetAbsence() { return *absence; }
    // Null while the history is off; the send windows report to it.
    MsgHistory *GetHistory() { return history->Store() ? history.get() : nullptr; }
    // Messages kept in the history for want of a window come into the host: those whose
    // sender has a share free, or (asked) as many as fit. True when one came.
    bool BringWaiting(bool asked);
    MsgRouter *GetRouter() { return router.get(); }
    // Messages waiting for recipients who were not there (0 before Start).
    int QueuedCount() const { return queue ? queue->Count() : 0; }
    // Sent message historyId no longer waits for its recipients: those still queued fail.
    // False when none of them was queued.
    bool CancelQueued(std::int64_t historyId) override;
    // Removes every message of the history (the queue with them); false when it failed.
    bool ClearHistory();
    FileServer *GetFileServer() { return fileServer.get(); }

    // PresenceHost.
    bool SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void WaitPumping(int ms) override;
    void InsertPeer(Peer *peer) override;
    void UpdatePeer(Peer *peer) override;
    void RemovePeer(Peer *peer) override;
    void ClearPeers() override;
    void PeerSeen(const Peer &peer) override;
    void SetTrayTip() override;
    void ReleaseRecipient(const PeerAddr &leaving) override;
    void ForgetPacketsOf(const PeerAddr &from) override;
    void OnMessage(Packet &packet) override;
    void OnNotice(Packet &packet) override;
    void OnFilesRelease(Packet &packet) override;
    void AnswerKeyRequest(Packet &packet) override;
    void TakeKeyReply(Packet &packet) override;
    bool CanEncrypt() const override;

    // ScriptHost.
    bool IsTerminating() const override { return terminating; }
    void SetAbsence(int slot) override;
    void Quit() override;
    OpenResult OpenMessage(std::uint64_t id, const std::string &password,
                           std::string *text) override;
    HistStore *History() override { return history->Store(); }
    // Also for the send windows' sends. Only a peer still known is shown: a recipient
    // that left meanwhile, or an address a script named, lives only as long as its send.
    void PeerSilent(Peer &peer) override;

private:
    static KeySetupEnv KeyEnv(const std::string &userName);
    bool InitCrypt();
    bool OfferReceipt(const PeerAddr &from, int number);
    bool OfferKeyReply(const PeerAddr &from, const KeyRecord &key);
    // A readable message arrived: kept in the history, and the scripts learn of it.
    void Accepted(RecvMessage &message);
    // The scripts learn of a message (again, when repeat: not signalled).
    void Announce(RecvMessage &message, bool repeat);
    // Over its sender's share: it waits in the history.
    void Deferred(std::unique_ptr<RecvMessage> message);
    // The history's unread messages come back at the start.
    void BringBack();
    bool BringOne(std::int64_t id, bool announced);
    void NotifyScriptPeers();
    void WatchNetChanges();
    void OnNetEvent();
    void CheckClock();

    CoreHost &host;
    int portNo; // host byte order
    bool terminating = false;

    // Created in this order (the presence logic holds the answer pool); destroyed the
    // other way round, so the presence logic goes before the settings and the peers.
    std::unique_ptr<MsgMng> msgMng;
    std::future<PreparedKeys> keysAhead; // the first key setup, until InitCrypt takes it
    std::unique_ptr<Cfg> cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    std::unique_ptr<LogMng> logMng;
    std::unique_ptr<Presence> presence;
    std::unique_ptr<MessageCrypt> crypt; // the sends' encryption
    std::unique_ptr<Absence> absence;
    std::unique_ptr<ShareList> shareList; // before the file server, which reports to it
    std::unique_ptr<NetChange> netChange;
    std::unique_ptr<MsgHistory> history; // outlives the sends that report to it
    struct Waiting {
        std::int64_t id;
        std::uint32_t addr; // the sender, network byte order
        bool announced;     // the scripts were told at its arrival
    };
    std::deque<Waiting> waiting;            // in the history, without a window yet; oldest first
    RecvHost *messages = nullptr;           // from Start on
    std::unique_ptr<MsgRouter> router;      // from Start on
    std::unique_ptr<MsgQueue> queue;        // from Start on
    std::unique_ptr<FileServer> fileServer; // from Start on
    std::unique_ptr<ScriptService> script;
    int netlinkSd = -1; // the kernel's network change reports, or -1
    HWND wnd = nullptr;
};
