#include "presence/presence.h"

#include <cstdlib>
#include <cstring>

#include "platform/sockets.h"
#include "presence/bcasttargets.h"
#include "util/textutil.h"

namespace {
constexpr std::uint32_t BROADCAST_ADDR = 0xFFFFFFFFu;
constexpr int ABSENCE_REPLYBUF = MAX_PATH + 16;

// Same first three octets; the address is in network byte order.
bool IsSameNet24(std::uint32_t a, std::uint32_t b) {
    return std::memcmp(&a, &b, 3) == 0;
}
} // namespace

// The result has all low bits set, so it masks a random number into a delay in milliseconds. With
// 120 known peers and a sender in another /24 it is 2047, a delay of 0 to 2047 ms; larger networks
// spread their answers wider.
unsigned AnswerMask(int knownCount, std::uint32_t senderAddr, std::uint32_t ownAddr) {
    if (knownCount < 50 || IsSameNet24(senderAddr, ownAddr))
        return 1023;
    return knownCount < 300 ? 2047 : 4095;
}

Presence::Presence(MsgMng &msgMng, Cfg &cfg, PeerList &peers, int portNo, PresenceHost &host)
    : msgMng(msgMng), cfg(cfg), peers(peers), portNo(portNo), host(host),
      answerPool(ANSWER_SLOTS, sizeof(AnswerSlot)) {}

Presence::~Presence() {
    // Quietly: the windows that were told about the peers are gone by now.
    while (peers.Count()) {
        Peer *peer = peers.Item(PEER_VIEW_NAME, 0);
        // The count is tested only after the removal: a record still counted then is also held as
        // a saved host and must stay alive.
        peers.Remove(peer);
        if (peer->refCnt == 0)
            delete peer;
    }
}

void Presence::DispatchPacket() {
    // Read even when the event reports an error: the read is what re-arms the watch, and
    // it reports a real socket error itself. Everything waiting is read now: the entries
    // of a whole network arrive at once and would overrun the buffer one event apiece.
    // Datagrams come in batches of one system call each; none is left in a batch when
    // this returns, since no readiness event would come for it.
    dispatching++;
    for (int i = 0; i < DRAIN_MAX || msgMng.PacketsInBatch(); i++) {
        Packet packet; // per read: handlers may wait and dispatch further packets meanwhile
        if (msgMng.NextPacket(&packet))
            RoutePacket(packet);
        if (!msgMng.MorePackets())
            break;
    }
    dispatching--;
    SendNowAnswers();
}

// Setting 1 refuses saved hosts of negative priority, 2 or more also those of priority 0. A sender
// that is not saved is never refused.
bool Presence::IsRefused(const PeerAddr &sender) const {
    if (cfg.PriorityReject == 0)
        return false;
    Peer *saved = SavedHost(sender);
    return saved && (saved->priority < 0 || (saved->priority == 0 && cfg.PriorityReject >= 2));
}

void Presence::RoutePacket(Packet &packet) {
    if (packet.exOffset < 0 || packet.exOffset >= MAX_UDPBUF)
        return;
    // Heard from again: no longer shown as silent.
    if (Peer *from = peers.Find(PEER_VIEW_ADDR, packet); from && from->silent) {
        from->silent = false;
        host.UpdatePeer(from);
    }
    std::uint32_t mode = GET_MODE(packet.command);
    if (IsRefused(packet)) {
        // Not for a goodbye: two copies refusing each other would trade goodbyes forever.
        if (mode != CMD_GOODBYE)
            SendEntry(packet.addr, packet.portNo, CMD_GOODBYE);
        if (mode != CMD_HELLO_REPLY)
            return;
    }

    const char *nick = packet.msgBuf;
    const char *group = packet.msgBuf + packet.exOffset;
    RecentPacket seen = {packet.packetNo, packet.addr, packet.portNo};
    switch (mode) {
    case CMD_HELLO:
        ForgetPacketsOf(packet);
        AnswerHello(packet);
        EnterPeer(packet, packet.command, nick, group);
        return;
    case CMD_GOODBYE:
        ForgetPacketsOf(packet);
        OnGoodbye(packet);
        return;
    case CMD_HELLO_REPLY:
    case CMD_STATUS_CHANGE:
        EnterPeer(packet, packet.command, nick, group);
        return;
    case CMD_LIST_OFFER:
    case CMD_LIST_REQUEST:
    case CMD_LIST_REPLY:
    case CMD_LIST_PROBE2:
        OnListPacket(packet);
        return;
    case CMD_MESSAGE:
        host.OnMessage(packet);
        break;
    case CMD_MESSAGE_ACK:
    case CMD_OPENED:
    case CMD_OPENED_ACK:
    case CMD_VERSION_REPLY:
    case CMD_AWAY_REPLY:
        host.OnNotice(packet);
        break;
    case CMD_VERSION_QUERY:
        if (AnswersQuery(packet))
            AnswerVersion(packet);
        break;
    case CMD_AWAY_QUERY:
        if (AnswersQuery(packet))
            AnswerAbsence(packet);
        break;
    case CMD_FILES_RELEASE:
        host.OnFilesRelease(packet);
        break;
    case CMD_KEY_REQUEST:
        if (AnswersQuery(packet))
            host.AnswerKeyRequest(packet);
        break;
    case CMD_KEY_REPLY:
        host.TakeKeyReply(packet);
        break;
    default:
        break;
    }
    // The handler may have changed the packet; the ring keeps what arrived.
    recent[recentIdx] = seen;
    recentIdx = (recentIdx + 1) % RECENT_PACKETS;
}

// A copy that starts again may reuse its packet numbers; left in the ring, the old ones would make
// its new messages look like duplicates.
void Presence::ForgetPacketsOf(const Packet &packet) {
    for (RecentPacket &slot : recent)
        if (slot.addr == packet.addr && slot.port == packet.portNo)
            slot = {};
    host.ForgetPacketsOf(packet);
}

bool Presence::IsDuplicate(const Packet &packet) const {
    if (packet.packetNo == NEVER_DUPLICATE_NO)
        return false;
    for (const RecentPacket &slot : recent) {
        // Senders number their packets independently, so the number counts only together with
        // address and port.
        if (slot.packetNo == packet.packetNo && slot.addr == packet.addr &&
            slot.port == packet.portNo)
            return true;
    }
    return false;
}

bool Presence::OnTimer(unsigned id) {
    switch (id) {
    case TIMER_LIST_PROBE:
        OnListProbeTimer();
        return true;
    case TIMER_LIST_RETRY:
        OnListRetryTimer();
        return true;
    case TIMER_EXTEND_ENTRY:
        host.KillTimer(TIMER_EXTEND_ENTRY);
        msgMng.BeginRound(); // the entry's own round has told what there was to tell
        SendToTargets(CMD_HELLO);
        msgMng.EndRound(false);
        return true;
    case TIMER_ANSWER:
        FlushAnswers();
        return true;
    case TIMER_LIST_DEFER:
        OnListDeferTimer();
        return true;
    default:
        return false;
    }
}

// Worked out anew from the current settings for each use, so a changed option shows in the next
// packet without further bookkeeping.
std::uint32_t Presence::StatusWord() const {
    std::uint32_t word = 0;
    if (msgMng.GetTcpSocket() >= 0)
        word |= OPT_FILE_SERVER;
    if (cfg.DialUpCheck)
        word |= OPT_DIALUP;
    if (cfg.AbsenceCheck)
        word |= OPT_ABSENT;
    if (host.CanEncrypt())
        word |= OPT_CAN_ENCRYPT;
    return word;
}

// out must hold ENTRY_TEXTBUF bytes. An absence choice outside the list gives an empty head
// instead of reading past its end.
int Presence::EntryText(char *out) const {
    int choice = cfg.AbsenceChoice;
    const char *head = choice >= 0 && choice < int(cfg.AbsenceHead.size())
                           ? cfg.AbsenceHead[size_t(choice)].data()
                           : "";
    return MakeEntryText(out, ENTRY_TEXTBUF, cfg.NickNameStr, msgMng.GetLocalHost().userName,
                         cfg.AbsenceCheck != 0, head);
}

void Presence::AnswerHello(const Packet &packet) {
    if (auto *slot = static_cast<AnswerSlot *>(answerPool.Take(POOL_FREE))) {
        slot->addr = packet.addr;
        slot->port = packet.portNo;
        answerPool.Put(POOL_QUEUED, slot);
        if (ScheduleAnswer(packet))
            return;
    }
    // No slot free: answered at once, together with the others of this wake-up.
    if (!dispatching) {
        char entry[ENTRY_TEXTBUF];
        EntryText(entry);
        msgMng.SendCommandTo(packet, StatusWord() | CMD_HELLO_REPLY, entry, cfg.GroupNameStr);
        return;
    }
    if (nowCount == SOCK_BATCH_MAX)
        SendNowAnswers();
    nowTo[nowCount++] = {packet.addr, packet.portNo};
}

void Presence::SendNowAnswers() {
    SendAnswers(nowTo, nowCount);
    nowCount = 0;
}

bool Presence::ScheduleAnswer(const Packet &packet) {
    if (answerPending)
        return true; // the queued slot goes out with the others
    unsigned mask = AnswerMask(peers.Count(), packet.addr, msgMng.GetLocalHost().addr);
    // The first hello of a batch sets the delay for all that follow it. With mask 2047, a random
    // 5000 becomes 904 ms.
    answerPending = host.SetTimer(TIMER_ANSWER, unsigned(std::rand()) & mask);
    return answerPending;
}

void Presence::FlushAnswers() {
    host.KillTimer(TIMER_ANSWER);
    answerPending = false;
    AnswerTo to[SOCK_BATCH_MAX];
    int count = 0;
    while (auto *slot = static_cast<AnswerSlot *>(answerPool.Take(POOL_QUEUED))) {
        to[count++] = {slot->addr, slot->port};
        answerPool.Put(POOL_FREE, slot);
        if (count == SOCK_BATCH_MAX) {
            SendAnswers(to, count);
            count = 0;
        }
    }
    SendAnswers(to, count);
}

// Answers to entries, a batch to a system call.
void Presence::SendAnswers(const AnswerTo *to, int count) {
    if (count == 0)
        return;
    char entry[ENTRY_TEXTBUF];
    EntryText(entry);
    std::uint32_t word = StatusWord() | CMD_HELLO_REPLY;
    SockDatagram grams[SOCK_BATCH_MAX];
    int batched = 0;
    char built[MAX_UDPBUF];
    for (int i = 0; i < count && i < SOCK_BATCH_MAX; i++) {
        int len = 0;
        msgMng.MakePacket(built, msgMng.MakePacketNo(), word, entry, cfg.GroupNameStr, &len);
        if (len > ANSWER_BYTES) {
            msgMng.SendPacket(to[i].addr, to[i].port, built, len);
            continue;
        }
        char *bytes = answerBytes + size_t(batched) * ANSWER_BYTES;
        std::memcpy(bytes, built, size_t(len));
        grams[batched++] = {bytes, len, to[i].addr, to[i].port};
    }
    msgMng.SendPackets(grams, batched);
}

// Anyone can ask with a forged source: the answers go out bounded. A packet sent again
// (the same number) is the same query.
bool Presence::AnswersQuery(const Packet &packet) {
    // A yes is counted at once, so ask once per packet. Version, absence and key queries draw on
    // this same limit.
    return queryLimit.Allow(packet.addr, packet.portNo, packet.packetNo, host.Now());
}

void Presence::AnswerVersion(const Packet &packet) {
    char text[64];
    MakeVersionReply(text, sizeof(text));
    msgMng.SendCommandTo(packet, CMD_VERSION_REPLY, text);
}

void Presence::AnswerAbsence(const Packet &packet) {
    int choice = cfg.AbsenceChoice;
    const char *absence = choice >= 0 && choice < int(cfg.AbsenceStr.size())
                              ? cfg.AbsenceStr[size_t(choice)].data()
                              : "";
    char text[ABSENCE_REPLYBUF];
    MakeAbsenceReply(text, sizeof(text), cfg.AbsenceCheck != 0, absence);
    msgMng.SendCommandTo(packet, CMD_AWAY_REPLY, text);
}

void Presence::OnGoodbye(const Packet &packet) {
    // This time decides when a saved host is forgotten.
    if (Peer *saved = SavedHost(packet))
        saved->updateTime = host.Now();
    // Whoever is listed at the sender's address is dropped, even under another name.
    DropPeerByAddr(packet);
    host.ReleaseRecipient(packet);
}

void Presence::SendEntryWord(std::uint32_t addr, std::uint32_t port, std::uint32_t word) {
    char entry[ENTRY_TEXTBUF];
    EntryText(entry);
    msgMng.SendCommand(addr, port, word, entry, cfg.GroupNameStr);
}

void Presence::SendEntry(std::uint32_t addr, std::uint32_t port, std::uint32_t command) {
    // Command 0 sends a bare packet without status bits or texts.
    if (command == 0) {
        msgMng.SendCommand(addr, port, CMD_NOOP);
        return;
    }
    std::uint32_t word = StatusWord() | command;
    if (cfg.DialUpCheck)
        word |= OPT_DIALUP;
    SendEntryWord(addr, port, word);
}

void Presence::SendToTargets(std::uint32_t command) {
    for (TListObj *obj = cfg.broadcastList.First(); obj; obj = cfg.broadcastList.Next(obj)) {
        auto *target = static_cast<AddrEntry *>(obj);
        SendEntry(target->addr, target->portNo, command);
    }
    // Dial-up peers get real entries only, not the empty packets sent ahead of them.
    if (command == 0)
        return;
    for (TListObj *obj = cfg.dialUpList.First(); obj; obj = cfg.dialUpList.Next(obj)) {
        auto *peer = static_cast<AddrEntry *>(obj);
        SendEntry(peer->addr, peer->portNo, command);
    }
}

std::vector<std::uint32_t> Presence::DirectedTargets() const {
    std::vector<std::uint32_t> targets; // at the own port already
    std::uint32_t port = PortToNet(portNo);
    for (TListObj *obj = cfg.broadcastList.First(); obj; obj = cfg.broadcastList.Next(obj)) {
        auto *target = static_cast<AddrEntry *>(obj);
        // Both ports are in network byte order here. A target at another port does not cover its
        // network for the own port, so it is not skipped.
        if (target->portNo == port)
            targets.push_back(target->addr);
    }
    return DirectedBroadcasts(host.NetInterfaces(), host.LimitedBroadcastSource(), targets);
}

void Presence::BroadcastEntry(std::uint32_t command) {
    // A failed send (no route, as in a namespace with only loopback) changes nothing here.
    // Interfaces listed once per round: one that vanishes meanwhile only fails its send.
    // Without a default route 255.255.255.255 fails while the networks of the interfaces
    // are reached: only an entry that reaches none is told, and never in the middle.
    std::uint32_t port = PortToNet(portNo);
    std::vector<std::uint32_t> everywhere = DirectedTargets();
    everywhere.insert(everywhere.begin(), BROADCAST_ADDR);
    msgMng.BeginRound();
    SendToTargets(0);
    for (std::uint32_t addr : everywhere)
        msgMng.SendCommand(addr, port, CMD_NOOP);
    msgMng.EndRound(false); // the entry that follows tells
    host.WaitPumping(cfg.DelayTime);

    std::uint32_t word = StatusWord() | command;
    msgMng.BeginRound();
    for (std::uint32_t addr : everywhere)
        SendEntryWord(addr, port, word);
    SendToTargets(word);
    msgMng.EndRound();
    if (command == CMD_HELLO && cfg.ExtendEntry)
        host.SetTimer(TIMER_EXTEND_ENTRY, 5000);
}

void Presence::BroadcastExit() {
    // Sent twice, 100 ms apart, because a datagram can get lost: a peer that misses one goodbye
    // may still get the other.
    BroadcastEntry(CMD_GOODBYE);
    host.WaitPumping(100);
    BroadcastEntry(CMD_GOODBYE);
}

// False means that nothing was done, because a list fetch is under way or the last refresh is too
// recent; the caller may try again later. With keep, no peer is dropped beforehand.
bool Presence::RefreshPeers(bool keep) {
    std::int64_t now = host.Now();
    if (cfg.ListGet == 1 && listTimer)
        return false;
    if (!(std::int64_t(lastRefresh) + REFRESH_GUARD_SEC < now))
        return false;
    if (!keep) {
        std::int64_t window = cfg.UpdateTime;
        // With a window of 600 and the last refresh at 1000, a refresh at 1500 drops the peers
        // last heard before 900. At 1601 the last refresh is itself too old, and all go, as they
        // do with window 0.
        if (window && lastRefresh + window >= now) {
            // From the end: dropping shifts only the records behind the index.
            for (int i = peers.Count() - 1; i >= 0; i--) {
                Peer *peer = peers.Item(PEER_VIEW_NAME, i);
                if (peer->updateTime + window < now)
                    DropPeer(peer);
            }
        } else {
            DropAllPeers();
        }
    }
    // Set before the entry, which pumps messages while it waits: a refresh asked for meanwhile
    // then meets the guard.
    lastRefresh = std::int32_t(now);
    StartEntry();
    return true;
}
