/*
 * Builds the services that live for the whole run, joins them by callbacks and takes them down
 * again. Socket events and timers come in through OnWindowMessage and OnTimer; the presence logic
 * hands datagrams back through the PresenceHost methods, which pass messages on to the router.
 * Accepted messages go to the history first and to the scripts second, and those without a window
 * wait in a list until BringWaiting or OpenMessage fetches them. The router, queue, file server
 * and script service do not exist before Start, so the methods that use them test for null.
 */
#include "core/appcore.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "crypto/cryptsetup.h"
#include "crypto/keyexchange.h"
#include "crypto/keystore.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/netif.h"
#include "platform/netlink.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "platform/umsg.h"
#include "sending/sendcrypt.h"
#include "settings/passwordform.h"

AppCore::AppCore(int portNo, CoreHost &host, std::future<PreparedKeys> keysAhead)
    : host(host), portNo(portNo) {
    msgMng = std::make_unique<MsgMng>(portNo, true);
    this->keysAhead = std::move(keysAhead);
    // Started before the settings load, so that both run side by side. A future handed in by the
    // caller is kept instead. Without a transport no worker is started here, as Start then returns
    // before InitCrypt would take the result.
    if (!this->keysAhead.valid() && IsReady())
        this->keysAhead = PrepareKeysAhead();
    cfg = std::make_unique<Cfg>(portNo);
    cfg->Load();
    logMng = std::make_unique<LogMng>(*cfg);
    presence = std::make_unique<Presence>(*msgMng, *cfg, peers, portNo, *this);
    crypt = std::make_unique<SendCrypt>(*cfg);
    absence = std::make_unique<Absence>(*cfg, [this] {
        presence->BroadcastEntry(CMD_STATUS_CHANGE);
        this->host.AbsenceChanged();
    });
    shareList = std::make_unique<ShareList>(*cfg);
    netChange = std::make_unique<NetChange>(*presence, *this);
    history = std::make_unique<MsgHistory>(
        *cfg, peers, [this](const std::string &text) { this->host.ReportProblem(text); });
}

// Both go while the members they were given references to still exist. Left to the member order,
// the script service would be destroyed before the file server; here it goes after it.
AppCore::~AppCore() {
    fileServer.reset();
    script.reset();
}

bool AppCore::IsReady() const {
    return msgMng->GetStatus();
}

// The order of the steps counts: the router comes first because the sockets' notifications end in
// it, the history opens before the queue loads from it, and the keys are set up before the entry
// tells others about this host.
void AppCore::Start(HWND wnd_, RecvHost &messages_, bool withScript) {
    wnd = wnd_;
    messages = &messages_;
    router = std::make_unique<MsgRouter>(
        *msgMng, *cfg, peers, *logMng, *absence, *messages,
        MsgRouter::Hooks{
            [this](const Packet &p) { return presence->IsDuplicate(p); },
            [this](std::uint32_t addr, std::uint32_t port, std::uint32_t command) {
                presence->SendEntry(addr, port, command);
            },
            [this](const PeerAddr &from, int number) { return OfferReceipt(from, number); },
            [this](RecvMessage &m) { Accepted(m); },
            [this](int packetNo, const PeerAddr &receiver) {
                shareList->ReleaseRecipient(packetNo, receiver, -1, false);
                host.StatusChanged();
            },
            [this](const Packet &p) { return history->MayKeepUnread(p); },
            [this](std::unique_ptr<RecvMessage> m) { Deferred(std::move(m)); }});
    // Without a transport only the router exists from here on; queue and file server stay null,
    // and no timer of the core runs.
    if (!IsReady())
        return;
    (void)history->Open(HistoryDir());
    queue = std::make_unique<MsgQueue>(
        *msgMng, *cfg, peers, *crypt, *shareList,
        MsgQueue::Hooks{[this] { host.QueueChanged(); },
                        [this](int count) { host.QueueExpired(count); },
                        [this](std::uint32_t packetNo, const std::string &recipient) {
                            if (script)
                                script->NotifyDelivered(packetNo, recipient);
                        },
                        [this](std::uint32_t addr, int packetNo) { NoteSealed(addr, packetNo); }});
    history->SetQueuedHook([this](std::int64_t id) { queue->Add(id); });
    queue->Load(history->Store());
    // A resend interval under 100 ms is raised to 100: a setting of 20 gives 100, one of 3000
    // stays 3000.
    host.SetTimer(TIMER_QUEUE, unsigned(std::max(cfg->RetryMSec2, 100)));
    // Without a usable key pair the program runs on in clear.
    if (!InitCrypt())
        MessageBoxU8(nullptr, "CryptoAPI 不能使用，请安装请版本的 IE 浏览器！", "提示", MB_OK);
    // The server's callback only posts a close event. It comes back through OnWindowMessage to
    // OnTcpEvent, like a close reported by the socket itself, and so is not handled inside the
    // callback.
    fileServer = std::make_unique<FileServer>(*msgMng, *shareList, *cfg, wnd, [this](int sd) {
        host.Post(UM_TCP_EVENT, WPARAM(sd), FD_CLOSE);
    });
    host.SetTimer(TIMER_FILESERVER, PENDING_CHECK_MSEC);
    msgMng->AsyncSelect(wnd);
    WatchNetChanges();
    if (withScript)
        StartScript();
    // After StartScript, because Announce does nothing without a script service and the messages
    // brought back would go by unreported.
    BringBack();
    presence->StartEntry();
}

// Reading and testing the key pairs takes a good part of the start; it runs beside the
// rest of it and is joined before the first entry, which announces what it found. The
// login name in its wire form is looked up there too (the code page's converter loads).
std::future<PreparedKeys> AppCore::PrepareKeysAhead() {
    return std::async(std::launch::async, [] { return PrepareKeys(KeyEnv(LocalUserWireName())); });
}

KeySetupEnv AppCore::KeyEnv(const std::string &userName) {
    return {KeyStoreDir(), userName,
            [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

bool AppCore::InitCrypt() {
    KeySetupEnv env = KeyEnv(msgMng->GetLocalHost().userName);
    // get() waits for the worker if it is still busy and leaves the future invalid, so another
    // call would prepare the keys on the spot.
    return ::InitCrypt(cfg->crypt, env, keysAhead.valid() ? keysAhead.get() : PrepareKeys(env));
}

bool AppCore::CanEncrypt() const {
    return HasOwnKey(cfg->crypt);
}

bool AppCore::StartScript() {
    script = std::make_unique<ScriptService>(*msgMng, *cfg, peers, *logMng, *crypt, *shareList,
                                             *this, portNo);
    // Set before Register, so that the history is already watching when the first script can send.
    // If registering fails the service is dropped, and a non-null script therefore means a
    // registered one.
    script->SetSendWatch(history.get());
    if (!script->Register())
        script.reset();
    return script != nullptr;
}

void AppCore::ShutDown() {
    if (terminating)
        return;
    // Set before anything is closed: a second call that arrives while the steps below run returns
    // at once, and scripts that ask IsTerminating already get true.
    terminating = true;
    if (!IsReady())
        return;

    // Scripts learn how their sends and downloads ended while the goodbye still lets
    // messages out.
    if (script)
        script->EndAll();
    // Needs the sockets, which are closed only further down, after the transfers and windows have
    // ended.
    presence->BroadcastExit();
    if (fileServer)
        fileServer->EndAll();
    host.CloseAll();

    // Each peer still in the list gets the time of this exit before the save, so the stored
    // entries carry it as their last update.
    std::int32_t now = Now();
    for (int i = 0; i < peers.Count(); i++)
        peers.Item(PEER_VIEW_NAME, i)->updateTime = now;
    cfg->Save(SAVE_PEERS | SAVE_PEERS_PRUNE);
    msgMng->CloseSockets();
    if (script)
        script->Unregister();
    // The watch is removed before the descriptor is closed, since the system may give the same
    // number to the next one opened. The -1 makes OnNetEvent ignore a report that is still in the
    // message queue.
    AsyncSelectSocket(netlinkSd, wnd, 0, 0);
    SockClose(netlinkSd);
    netlinkSd = -1;
}

// Without the reports (no netlink here) the program still runs; it learns of a new
// network only from the clock check and the user's refresh.
void AppCore::WatchNetChanges() {
    // Opened before the interfaces are listed: a change between the two steps then arrives as an
    // event, where the other order could lose it.
    netlinkSd = NetlinkOpen();
    netChange->Seed(ListNetInterfaces());
    if (netlinkSd >= 0 && !AsyncSelectSocket(netlinkSd, wnd, UM_NET_EVENT, FD_READ)) {
        SockClose(netlinkSd);
        netlinkSd = -1;
    }
    // Hands over a first pair of clock readings now instead of one timer interval later.
    CheckClock();
    host.SetTimer(TIMER_CLOCK_CHECK, CLOCK_CHECK_MSEC);
}

void AppCore::OnNetEvent() {
    if (netlinkSd < 0)
        return;
    std::vector<NetEvent> events;
    NetlinkRead(netlinkSd, &events);
    netChange->OnEvents(events);
}

void AppCore::CheckClock() {
    using namespace std::chrono;
    // On Linux steady_clock stands still while the machine sleeps and system_clock does not. After
    // an hour asleep the first value has grown by 3,600,000 ms more than the second, and that gap
    // is what gives a resume away.
    auto ms = [](auto clockNow) {
        return std::int64_t(duration_cast<milliseconds>(clockNow.time_since_epoch()).count());
    };
    netChange->OnClockCheck(ms(system_clock::now()), ms(steady_clock::now()));
}

bool AppCore::OnWindowMessage(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case UM_UDP_EVENT:
        presence->DispatchPacket();
        return true;
    case UM_NET_EVENT:
        OnNetEvent();
        return true;
    case UM_TCP_EVENT:
        if (fileServer)
            fileServer->OnTcpEvent(int(w), l);
        host.StatusChanged(); // a transfer that ended may have taken its offer
        return true;
    default:
        return false;
    }
}

// The core's own ids count as handled even when their service is null. Other ids go to the network
// watch first, and the presence logic is asked only when that one declines.
bool AppCore::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_FILESERVER:
        if (fileServer)
            fileServer->DropStalePending();
        return true;
    case TIMER_CLOCK_CHECK:
        CheckClock();
        return true;
    case TIMER_QUEUE:
        if (queue)
            queue->OnTimer();
        return true;
    default:
        return netChange->OnTimer(id) || presence->OnTimer(id);
    }
}

void AppCore::AnnounceEntry(bool dialUpChanged) {
    // Only an entry makes the others add or keep a dial-up peer; names ride on either.
    presence->BroadcastEntry(dialUpChanged ? CMD_HELLO : CMD_STATUS_CHANGE);
}

bool AppCore::SetTimer(unsigned id, unsigned ms) {
    return host.SetTimer(id, ms);
}

void AppCore::KillTimer(unsigned id) {
    host.KillTimer(id);
}

// A negative wait becomes 0: -5 gives 0, 200 stays 200.
void AppCore::WaitPumping(int ms) {
    host.WaitPumping(ms > 0 ? ms : 0);
}

// This and the other peer list callbacks update the host first and tell the scripts afterwards.
void AppCore::InsertPeer(Peer *peer) {
    host.InsertPeer(peer);
    NotifyScriptPeers();
}

void AppCore::UpdatePeer(Peer *peer) {
    host.UpdatePeer(peer);
    NotifyScriptPeers();
}

void AppCore::PeerSilent(Peer &peer) {
    // Compared by address, not by name. A temporary Peer with a listed name finds the listed
    // object, which is a different one, and is dropped, so the host never gets a pointer to
    // something that dies with its send.
    if (peers.Find(PEER_VIEW_NAME, peer) == &peer)
        UpdatePeer(&peer);
}

void AppCore::RemovePeer(Peer *peer) {
    host.RemovePeer(peer);
    NotifyScriptPeers();
}

void AppCore::ClearPeers() {
    host.ClearPeers();
    NotifyScriptPeers();
}

void AppCore::PeerSeen(const Peer &peer) {
    if (queue)
        queue->Seen(peer);
}

bool AppCore::CancelQueued(std::int64_t historyId) {
    return queue && queue->Cancel(historyId);
}

bool AppCore::ClearHistory() {
    HistStore *store = history->Store();
    if (!store || !store->ClearAll())
        return false;
    // The queue's entries refer to messages just removed, so it is loaded again from the emptied
    // store. Entries in waiting may stay: BringOne finds no unread message for them and they fall
    // away.
    if (queue)
        queue->Load(store);
    return true;
}

void AppCore::SetTrayTip() {
    host.PeerCountChanged();
}

void AppCore::NotifyScriptPeers() {
    if (script)
        script->NotifyPeersChanged();
}

// The share list's side of goodbyes.
void AppCore::ReleaseRecipient(const PeerAddr &leaving) {
    shareList->ReleasePeer(leaving);
    host.StatusChanged();
}

void AppCore::ForgetPacketsOf(const PeerAddr &from) {
    if (messages)
        messages->ForgetPacketsOf(from);
}

void AppCore::OnMessage(Packet &packet) {
    if (router)
        router->OnMessage(packet);
    // A message from a recipient of queued ones: it is there.
    if (queue && GET_MODE(packet.command) == CMD_MESSAGE)
        queue->Seen(packet);
    host.StatusChanged();
}

void AppCore::OnNotice(Packet &packet) {
    if (router)
        router->OnNotice(packet);
    host.StatusChanged();
}

void AppCore::OnFilesRelease(Packet &packet) {
    if (router)
        router->OnFilesRelease(packet);
}

void AppCore::AnswerKeyRequest(Packet &packet) {
    ::AnswerKeyRequest(*msgMng, cfg->crypt, packet);
}

void AppCore::TakeKeyReply(Packet &packet) {
    ::TakeKeyReply(cfg->crypt, packet, [this](const PeerAddr &from, const KeyRecord &key) {
        return OfferKeyReply(from, key);
    });
}

// Host, scripts and queue are asked in this order, and the first to return true ends the search;
// the others do not see the receipt. OfferKeyReply works the same way.
bool AppCore::OfferReceipt(const PeerAddr &from, int number) {
    return host.OfferReceipt(from, number) || (script && script->OfferReceipt(from, number)) ||
           (queue && queue->OnReceipt(from, number));
}

bool AppCore::OfferKeyReply(const PeerAddr &from, const KeyRecord &key) {
    return host.OfferKeyReply(from, key) ||
           (script &&
            script->OfferKeyReply(from, key.key.data(), key.KeyLen(), key.exponent, key.capa)) ||
           (queue && queue->OnKeyReply(from, key.key.data(), key.KeyLen(), key.exponent, key.capa));
}

void AppCore::NoteSealed(std::uint32_t addr, int packetNo) {
    if (router)
        router->Sealed().Note(addr, packetNo);
}

void AppCore::SetAbsence(int slot) {
    absence->Set(slot);
}

void AppCore::Quit() {
    host.Quit();
}

void AppCore::Accepted(RecvMessage &message) {
    // Committed here, before the receipt promises the message is kept.
    message.SetHistory(history.get(), history->Received(message.GetPacket()));
    Announce(message, false);
}

void AppCore::Announce(RecvMessage &message, bool repeat) {
    if (!script)
        return;
    const Packet &packet = message.GetPacket();
    ScriptMessage m;
    m.id = std::uint64_t(message.HistoryId());
    m.repeat = repeat;
    m.from = WireToUtf8(packet.userName) + "@" + WireToUtf8(packet.hostName);
    char dotted[INET_ADDRSTRLEN] = {};
    FormatDottedAddr(packet.addr, dotted);
    m.address = dotted;
    // A local copy, because mktime takes a pointer it may write through to normalise the fields.
    // The result is in seconds since 1970.
    std::tm at = message.RecvTime();
    m.time = std::int64_t(std::mktime(&at));
    m.sealed = packet.command & OPT_SEALED;
    m.locked = packet.command & OPT_LOCKED;
    m.addr = packet.addr;
    m.port = packet.portNo;
    m.packetNo = packet.packetNo;
    // A sealed or locked message tells neither its text nor its files before it is
    // opened: the names are content too, and a save would pass the lock.
    bool withheld = m.sealed || m.locked;
    if (!withheld) {
        m.text = WireToUtf8(packet.msgBuf);
        m.attachments = message.GetShareInfo();
    }
    // The returned id is kept in the message and in the hook below, so that the later opened
    // notice names the same message as this one.
    std::uint64_t id = script->NotifyReceived(m);
    message.SetScriptId(id);
    if (withheld)
        message.SetOpenedHook([this, id, m, &message](const Packet &opened) mutable {
            if (!script)
                return;
            m.text = WireToUtf8(opened.msgBuf);
            m.attachments = message.GetShareInfo();
            script->NotifyOpened(id, m);
        });
}

void AppCore::Deferred(std::unique_ptr<RecvMessage> message) {
    if (!message->HistoryId())
        return; // not kept after all (a fault): as refused, though its receipt went
    // Its files stay offered: they come back with it from the history.
    message->KeepOffer();
    // The true marks the message as already announced, so its return is passed to Announce as a
    // repeat. BringBack enters false, because the scripts of this run have not heard of those.
    waiting.push_back({message->HistoryId(), message->GetPacket().addr, true});
    messages->MessagesWaiting();
}

void AppCore::BringBack() {
    for (MsgHistory::Unread &u : history->TakeUnread())
        waiting.push_back({u.id, u.packet->addr, false});
    BringWaiting(false);
    if (!waiting.empty())
        messages->MessagesWaiting();
}

bool AppCore::BringWaiting(bool asked) {
    // With a maximum of 10 and a divisor of 4 the share would be 2. A maximum of 3 would give 0,
    // which is raised to 1, as otherwise no waiting message could come in unasked.
    int share = std::max(RecvMaxOf(*cfg) / RECV_SHARE_PER_ADDR, 1);
    bool brought = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
        if (messages->MessageCount() >= RecvMaxOf(*cfg))
            break;
        std::uint32_t addr = it->addr;
        auto from = [addr](const Packet &p) { return p.addr == addr; };
        // The host is counted anew for each entry, since each one brought in raises the number. An
        // entry over its share keeps its place and the search goes on, so a sender with many
        // messages does not hold up the others.
        if (!asked && messages->MessagesWhere(from) >= share) {
            ++it;
            continue;
        }
        // Copied because erase destroys the element. An entry whose message is no longer unread is
        // dropped as well, but does not count as brought.
        Waiting w = *it;
        it = waiting.erase(it);
        brought |= BringOne(w.id, w.announced);
    }
    return brought;
}

bool AppCore::BringOne(std::int64_t id, bool announced) {
    MsgHistory::Unread u;
    if (!history->UnreadOne(id, &u))
        return false; // opened or closed meanwhile, or gone with a cleared history
    auto message = std::make_unique<RecvMessage>(*msgMng, *u.packet, peers, *cfg, *logMng, u.time,
                                                 std::move(u.files));
    message->SetHistory(history.get(), id);
    // Needs the history id set just above, and must come before the move below, after which
    // message is null.
    Announce(*message, announced);
    messages->TakeMessage(std::move(message));
    return true;
}

OpenResult AppCore::OpenMessage(std::uint64_t id, const std::string &password, std::string *text) {
    RecvMessage *message = messages ? messages->FindMessage(id) : nullptr;
    if (!message) {
        // One waiting in the history comes into the host first.
        auto it = std::find_if(waiting.begin(), waiting.end(),
                               [id](const Waiting &w) { return std::uint64_t(w.id) == id; });
        if (it == waiting.end())
            return OpenResult::UnknownMessage;
        // The entry is taken off even when BringOne then fails. Entries exist only after Start, so
        // messages cannot be null here; the second lookup is needed because the host now owns the
        // message.
        Waiting w = *it;
        waiting.erase(it);
        if (!BringOne(w.id, w.announced) || !(message = messages->FindMessage(id)))
            return OpenResult::UnknownMessage;
    }
    const Packet &packet = message->GetPacket();
    // Password and opening belong to the first time only; for an opened message the call goes
    // straight to its text. A wrong password leaves it unopened, but one fetched from the history
    // stays in the host.
    if (!message->IsOpened()) {
        if ((packet.command & OPT_LOCKED) &&
            !message->CheckPassword(TypedPassword(std::string(password)).Text()))
            return OpenResult::WrongPassword;
        messages->Opened(*message, message->Open());
    }
    *text = WireToUtf8(packet.msgBuf);
    return OpenResult::Opened;
}
