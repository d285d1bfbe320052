// Starting the entry and fetching the peer list from a running copy.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "presence/presence.h"

std::int32_t Presence::ListGuardEnd() const {
    std::int64_t end = std::int64_t(listWaitStart) + cfg.ListGetMSec / 1000;
    return std::int32_t(std::min<std::int64_t>(end, std::numeric_limits<std::int32_t>::max()));
}

bool Presence::EntryGuarded() const {
    return ListGuardEnd() > host.Now();
}

void Presence::StartEntry() {
    std::int32_t now = host.Now();
    if (ListGuardEnd() > now)
        return;
    listWaitStart = now;
    ForgetListHolder();
    if (cfg.ListGet == 1) {
        if (host.SetTimer(TIMER_LIST_PROBE, unsigned(cfg.ListGetMSec)))
            listTimer = TIMER_LIST_PROBE;
        BroadcastEntry(CMD_LIST_PROBE2);
    } else {
        BroadcastEntry(CMD_HELLO);
    }
}

void Presence::OnListProbeTimer() {
    host.KillTimer(TIMER_LIST_PROBE);
    listTimer = 0;
    if (!listWaitStart)
        return;
    listWaitStart = host.Now();
    if (host.SetTimer(TIMER_LIST_RETRY, unsigned(cfg.ListGetMSec)))
        listTimer = TIMER_LIST_RETRY;
    BroadcastEntry(std::uint32_t(CMD_LIST_PROBE2) | OPT_LIST_RETRY);
}

void Presence::OnListRetryTimer() {
    host.KillTimer(TIMER_LIST_RETRY);
    listTimer = 0;
    if (!listWaitStart)
        return;
    EndListFetch();
}

bool Presence::IsFetchingList() const {
    return cfg.ListGet && listWaitStart != 0;
}

void Presence::ForgetListHolder() {
    listHolder.addr = listHolder.portNo = 0;
}

void Presence::EndListFetch() {
    listWaitStart = 0;
    ForgetListHolder();
    if (cfg.ListGet)
        BroadcastEntry(CMD_HELLO);
}

bool Presence::IsListHolder(const PeerAddr &from) const {
    return from.addr == listHolder.addr && from.portNo == listHolder.portNo;
}

void Presence::OnListPacket(Packet &packet) {
    switch (GET_MODE(packet.command)) {
    case CMD_LIST_PROBE2:
        // List getters themselves answer only the second probe.
        if (cfg.AllowSendList && host.Now() > ListGuardEnd() &&
            (!cfg.ListGet || (packet.command & OPT_LIST_RETRY))) {
            OfferList(packet);
        }
        break;
    case CMD_LIST_OFFER:
        // The list comes from the first holder that offers it; only its replies count.
        if (!IsFetchingList() || (listHolder.addr && !IsListHolder(packet)))
            break;
        listHolder = packet;
        msgMng.SendCommandTo(packet, CMD_LIST_REQUEST);
        break;
    case CMD_LIST_REQUEST:
        if (cfg.AllowSendList)
            AnswerListRequest(packet, ParseWireNumber(packet.msgBuf));
        break;
    case CMD_LIST_REPLY:
        // A stranger's reply would fill the known peers with anything it likes.
        if (IsFetchingList() && IsListHolder(packet))
            TakeList(packet);
        break;
    default:
        break;
    }
}

// A request's source is whatever the sender wrote: a slice (up to 16 KB for a packet of
// 40 bytes) goes out for the same requester and start at most once in a few seconds, to a
// requester that is no known peer once in STRANGER_LIST_SEC, and only so many go out per
// second in all. A request over that cap waits for the next second in the one deferred
// slot, so a known getter paging through a long list still gets every slice.
void Presence::AnswerListRequest(const PeerAddr &from, int start) {
    start = std::max(start, 0);
    if (!listLimit.HasRoom(host.Now())) {
        deferredList = from;
        deferredStart = start;
        if (!listDeferred)
            listDeferred = host.SetTimer(TIMER_LIST_DEFER, 1000);
        return;
    }
    if (!MayAnswerList(from, start))
        return;
    if (!listLimit.Allow(from.addr, from.portNo, start, host.Now()))
        return;
    int next = SendList(from, start);
    if (ListChain *chain = FindChain(from)) {
        chain->next = next;
        chain->done = next == 0;
    }
}

// The offer opens one pass through the list for the prober, at most once in
// STRANGER_LIST_SEC: probes are forged as easily as requests.
void Presence::OfferList(const PeerAddr &to) {
    std::int64_t now = host.Now();
    ListChain *chain = FindChain(to);
    if (chain && now >= chain->offered && now - chain->offered < STRANGER_LIST_SEC)
        return;
    if (!chain) {
        chain = &chains[nextChain];
        nextChain = (nextChain + 1) % LIST_CHAINS;
    }
    *chain = {to.addr, to.portNo, 0, false, now};
    msgMng.SendCommandTo(to, CMD_LIST_OFFER);
}

Presence::ListChain *Presence::FindChain(const PeerAddr &from) {
    for (ListChain &c : chains)
        if (c.addr == from.addr && c.port == from.portNo)
            return &c;
    return nullptr;
}

bool Presence::MayAnswerList(const PeerAddr &from, int start) {
    if (peers.Find(PEER_VIEW_ADDR, from))
        return true;
    std::int64_t now = host.Now();
    ListChain *chain = FindChain(from);
    if (chain && !chain->done && now >= chain->offered &&
        now - chain->offered < STRANGER_LIST_SEC) {
        // Each slice of the offered list once; any other start ends the pass.
        if (start == chain->next)
            return true;
        chain->done = true;
    }
    return strangerListLimit.Allow(from.addr, from.portNo, 0, host.Now());
}

void Presence::OnListDeferTimer() {
    host.KillTimer(TIMER_LIST_DEFER);
    listDeferred = false;
    if (cfg.AllowSendList)
        AnswerListRequest(deferredList, deferredStart);
}

int Presence::SendList(const PeerAddr &to, int start) {
    char buf[MAX_LISTBUF];
    int next = 0;
    MakeListSlice(
        buf, start < 0 ? 0 : start, peers.Count(),
        [this](int index, ListRow *row) {
            const Peer *peer = peers.Item(PEER_VIEW_NAME, index);
            row->addr = *peer;
            row->status = peer->status;
            std::memcpy(row->nickName, peer->nickName, MAX_NAMEBUF);
            std::memcpy(row->groupName, peer->groupName, MAX_NAMEBUF);
        },
        &next);
    msgMng.SendCommandTo(to, CMD_LIST_REPLY, buf);
    return next;
}

void Presence::TakeList(Packet &reply) {
    int next = 0;
    int announced = 0;
    // A row may name ourselves or replace a known peer; like an entry, it is taken as sent.
    // It is entered as an answer, not an entry: the dial-up option counts only when the
    // peer itself announces it.
    int rows = ResolveListSlice(reply.msgBuf, &next, &announced, [this](const ListRow &row) {
        EnterPeer(row.addr, row.status | CMD_HELLO_REPLY, row.nickName, row.groupName);
    });
    if (rows < 0)
        return;
    if (next == 0 && rows >= announced) {
        EndListFetch();
        return;
    }
    // From the first row missing; the numbers come from the wire, hence the wide sum.
    std::int64_t from = std::llabs(std::int64_t(next) + rows - announced);
    from = std::min<std::int64_t>(from, std::numeric_limits<std::int32_t>::max());
    msgMng.SendNumber(reply, CMD_LIST_REQUEST, int(from));
    if (host.SetTimer(TIMER_LIST_RETRY, unsigned(cfg.ListGetMSec)))
        listTimer = TIMER_LIST_RETRY;
}
