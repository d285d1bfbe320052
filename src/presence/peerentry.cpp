// Keeping the known peers: entering, moving, replacing and dropping them.
#include <cstdio>
#include <cstring>

#include "presence/presence.h"
#include "util/textutil.h"

namespace {
// Bits whose change the send windows show: OPT_ABSENT, OPT_FILE_SERVER, OPT_CAN_ENCRYPT.
constexpr std::uint32_t SHOWN_STATUS = 0x600100;

bool IsSameAddr(const PeerAddr &a, const PeerAddr &b) {
    return a.addr == b.addr && a.portNo == b.portNo;
}

// Compared as it would be stored: cut to the name field.
bool IsSameName(const char *stored, const char *text) {
    char cut[MAX_NAMEBUF];
    CopyBounded(cut, text, MAX_NAMEBUF);
    return std::strcmp(stored, cut) == 0;
}

void FillPeer(Peer *peer, const PeerAddr &rec, std::uint32_t command, const char *nick,
              const char *group, std::int32_t now, int priority) {
    peer->status = GET_OPT(command);
    static_cast<PeerAddr &>(*peer) = rec;
    peer->userName[MAX_NAMEBUF - 1] = peer->hostName[MAX_NAMEBUF - 1] = 0;
    peer->updateTime = now;
    peer->priority = priority;
    peer->silent = false; // its entry was heard
    CopyBounded(peer->nickName, nick, MAX_NAMEBUF);
    CopyBounded(peer->groupName, group, MAX_NAMEBUF);
}
} // namespace

Peer *Presence::SavedHost(const PeerAddr &addr) const {
    if (!cfg.priorityHosts.HasView(PEER_VIEW_NAME))
        return nullptr;
    return cfg.priorityHosts.Find(PEER_VIEW_NAME, addr);
}

void Presence::AddDialUp(const PeerAddr &rec) {
    int count = 0;
    for (TListObj *obj = cfg.dialUpList.First(); obj; obj = cfg.dialUpList.Next(obj), count++) {
        auto *entry = static_cast<AddrEntry *>(obj);
        if (entry->addr == rec.addr && entry->portNo == rec.portNo)
            return;
    }
    // Every entry costs a copy of each entry broadcast and of the goodbye.
    if (count >= MAX_DIALUP_PEERS)
        return;
    auto *entry = new AddrEntry;
    entry->addr = rec.addr;
    entry->portNo = rec.portNo;
    cfg.dialUpList.Append(entry);
}

void Presence::RemoveDialUp(const PeerAddr &addr) {
    for (TListObj *obj = cfg.dialUpList.First(); obj; obj = cfg.dialUpList.Next(obj)) {
        auto *entry = static_cast<AddrEntry *>(obj);
        if (entry->addr == addr.addr && entry->portNo == addr.portNo) {
            Unlink(entry);
            delete entry;
            return;
        }
    }
}

// Another copy now answers at rec's address: the record there is gone.
void Presence::RemovePeerAt(const PeerAddr &rec) {
    Peer *old = peers.Find(PEER_VIEW_ADDR, rec);
    if (!old)
        return;
    host.RemovePeer(old);
    RemoveDialUp(*old);
    peers.Remove(old);
    if (old->refCnt == 0)
        delete old;
    host.SetTrayTip();
}

// Forged entries from ever new names would grow the table without end.
bool Presence::HasRoomForPeer() {
    if (peers.Count() < MAX_KNOWN_PEERS)
        return true;
    std::int32_t now = host.Now();
    if (!ceilingNoted || now - std::int64_t(ceilingNoted) >= CEILING_NOTE_SEC ||
        now < ceilingNoted) {
        ceilingNoted = now;
        std::fprintf(stderr, "quill: %d peers known, further new peers are not taken\n",
                     MAX_KNOWN_PEERS);
    }
    return false;
}

void Presence::EnterPeer(const PeerAddr &rec, std::uint32_t command, const char *nick,
                         const char *group) {
    std::int32_t now = host.Now();
    // Directed copies go to the address the peer has now, and only while it is known.
    bool dialUp = GET_MODE(command) == CMD_HELLO && (command & OPT_DIALUP) &&
                  !IsSamePeer(rec, msgMng.GetLocalHost());

    Peer *saved = SavedHost(rec);
    int priority = saved ? saved->priority : DEFAULT_PRIORITY;

    Peer *known = peers.Find(PEER_VIEW_NAME, rec);
    if (known) {
        if (!IsSameAddr(*known, rec)) {
            RemovePeerAt(rec);
            RemoveDialUp(*known);
            peers.Remove(known);
            known->addr = rec.addr;
            known->portNo = rec.portNo;
            if (!peers.Add(known)) { // only when memory runs out
                host.RemovePeer(known);
                if (known->refCnt == 0)
                    delete known;
                host.SetTrayTip();
                return;
            }
        }
        if (((command ^ known->status) & SHOWN_STATUS) || !IsSameName(known->nickName, nick) ||
            !IsSameName(known->groupName, group)) {
            FillPeer(known, rec, command, nick, group, now, priority);
            host.UpdatePeer(known);
        } else {
            known->status = GET_OPT(command);
            known->updateTime = now;
        }
        if (dialUp)
            AddDialUp(rec);
        host.PeerSeen(*known);
        return;
    }

    RemovePeerAt(rec);
    if (!HasRoomForPeer())
        return;
    // A saved host's record itself joins the list: the priority shown is the one saved.
    Peer *peer = saved ? saved : new Peer;
    FillPeer(peer, rec, command, nick, group, now, priority);
    if (!peers.Add(peer)) {
        if (!saved)
            delete peer;
        return;
    }
    if (dialUp)
        AddDialUp(rec);
    host.SetTrayTip();
    host.InsertPeer(peer);
    host.PeerSeen(*peer);
}

void Presence::DropPeer(Peer *peer) {
    host.RemovePeer(peer);
    RemoveDialUp(*peer);
    if (peers.Remove(peer)) {
        if (peer->refCnt == 0)
            delete peer;
        else
            peer->pubKey.Clear(); // still a saved host: only the key goes
    }
    host.SetTrayTip();
}

void Presence::DropAllPeers() {
    host.ClearPeers();
    while (peers.Count())
        DropPeer(peers.Item(PEER_VIEW_NAME, 0));
}

void Presence::DropPeerByAddr(const PeerAddr &addr) {
    if (Peer *peer = peers.Find(PEER_VIEW_ADDR, addr))
        DropPeer(peer);
}
