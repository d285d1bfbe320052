#include "presence/netchange.h"

#include "platform/sockets.h"

void NetChange::Seed(const std::vector<NetIf> &ifs) {
    const unsigned up = NETIF_UP | NETIF_RUNNING;
    for (const NetIf &nif : ifs) {
        if (!nif.ifIndex || (nif.flags & NETIF_LOOPBACK))
            continue;
        running[nif.ifIndex] = running[nif.ifIndex] || (nif.flags & up) == up;
        addrs.insert({nif.ifIndex, nif.addr});
    }
}

void NetChange::OnEvents(const std::vector<NetEvent> &events) {
    for (const NetEvent &ev : events) {
        switch (ev.kind) {
        case NETEV_ADDR_NEW:
            // A renewed lease reports its address again: only a new one counts.
            if (!IsLoopbackAddr(ev.addr) && addrs.insert({ev.ifIndex, ev.addr}).second)
                Changed(false);
            break;
        case NETEV_ADDR_DEL:
            addrs.erase({ev.ifIndex, ev.addr});
            if (!IsLoopbackAddr(ev.addr))
                Changed(true);
            break;
        case NETEV_LINK: {
            if (ev.loopback)
                break;
            // Reports repeat for changes of other kinds; only a change of state counts. A
            // link not seen before counts when it comes up, not when it appears down.
            auto it = running.find(ev.ifIndex);
            bool was = it != running.end() && it->second;
            running[ev.ifIndex] = ev.running;
            if (ev.running != was)
                Changed(!ev.running);
            break;
        }
        case NETEV_LOST: // reports were lost: anything may have changed
            Changed(true);
            break;
        }
    }
}

void NetChange::OnClockCheck(std::int64_t wallMs, std::int64_t monoMs) {
    std::int64_t offset = wallMs - monoMs;
    std::int64_t jump = offset - clockOffset;
    if (clockKnown && (jump > RESUME_JUMP_MSEC || jump < -RESUME_JUMP_MSEC))
        Changed(false);
    clockOffset = offset;
    clockKnown = true;
}

void NetChange::Changed(bool lost) {
    (lost ? refresh : announce) = true;
    // Not restarted by later changes: at most one round per settling time.
    if (!settling)
        settling = host.SetTimer(TIMER_NET_SETTLE, NET_SETTLE_MSEC);
}

bool NetChange::OnTimer(unsigned id) {
    if (id != TIMER_NET_SETTLE)
        return false;
    host.KillTimer(TIMER_NET_SETTLE);
    settling = false;
    // An entry that went out just now may have been before the change: try again after
    // it rather than lose the round.
    bool done = !presence.EntryGuarded();
    if (done && refresh)
        done = presence.RefreshPeers(false); // announces as well
    else if (done && announce)
        presence.StartEntry();
    if (done)
        announce = refresh = false;
    else
        settling = host.SetTimer(TIMER_NET_SETTLE, NET_SETTLE_MSEC);
    return true;
}
