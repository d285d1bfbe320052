#pragma once
// What the presence logic needs from the window that owns it: timers, the nested wait,
// the open send windows, the tray tip, the share list, and the handlers of the packets
// that belong to message arrival, notices and key exchange.
#include <cstdint>
#include <vector>

#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peer.h"
#include "platform/netif.h"

// The main window's timers driven by the presence logic.
enum : unsigned {
    TIMER_LIST_PROBE = 260,   // second list probe
    TIMER_LIST_RETRY = 261,   // list exchange fall-back
    TIMER_EXTEND_ENTRY = 262, // directed entries to targets and dial-up peers
    TIMER_ANSWER = 265,       // delayed answers to entries
    TIMER_NET_SETTLE = 266,   // a network change has settled: announce or refresh
    TIMER_LIST_DEFER = 268,   // a list request held over the cap per second
};

// The owning window checks its own timer ids against these at compile time.
constexpr bool IsPresenceTimer(unsigned id) {
    for (unsigned t : {TIMER_LIST_PROBE, TIMER_LIST_RETRY, TIMER_EXTEND_ENTRY, TIMER_ANSWER,
                       TIMER_NET_SETTLE, TIMER_LIST_DEFER})
        if (t == id)
            return true;
    return false;
}

class PresenceHost {
public:
    virtual ~PresenceHost() = default;

    // One-shot use of the window's timers; starting a running timer restarts it.
    virtual bool SetTimer(unsigned id, unsigned ms) = 0;
    virtual void KillTimer(unsigned id) = 0;
    // Waits ms milliseconds while window messages, arriving packets included, go on.
    virtual void WaitPumping(int ms) = 0;

    // Called on every open send window in turn.
    virtual void InsertPeer(Peer *peer) = 0;
    virtual void UpdatePeer(Peer *peer) = 0;
    virtual void RemovePeer(Peer *peer) = 0;
    virtual void ClearPeers() = 0;
    // Every entry or answer of a peer, changed or not: it is there now.
    virtual void PeerSeen(const Peer &) {}

    // "Tessaly (%d)" with the count of known peers.
    virtual void SetTrayTip() = 0;
    // A peer left: ReleaseRecipient on every share entry in order, no file, completed.
    virtual void ReleaseRecipient(const PeerAddr &leaving) = 0;
    // A copy started or left: a copy started again soon numbers its packets from the
    // clock anew, so its earlier numbers mark no repeats any more.
    virtual void ForgetPacketsOf(const PeerAddr &from) = 0;

    virtual void OnMessage(Packet &packet) = 0;
    // CMD_MESSAGE_ACK, CMD_OPENED, CMD_OPENED_ACK, CMD_VERSION_REPLY, CMD_AWAY_REPLY.
    virtual void OnNotice(Packet &packet) = 0;
    virtual void OnFilesRelease(Packet &packet) = 0;
    virtual void AnswerKeyRequest(Packet &packet) = 0;
    virtual void TakeKeyReply(Packet &packet) = 0;

    // Either own key pair exists: entries then carry OPT_CAN_ENCRYPT.
    virtual bool CanEncrypt() const = 0;

    // The clock of peer times and the list and refresh guards; tests set their own.
    virtual std::int32_t Now() const { return NowSeconds(); }
    // The interfaces an entry round also goes out on; tests give their own.
    virtual std::vector<NetIf> NetInterfaces() const { return ListNetInterfaces(); }
    virtual std::uint32_t LimitedBroadcastSource() const { return ::LimitedBroadcastSource(); }
};
