#pragma once
// Dispatch of every arriving packet and the presence logic: announcing, answering
// entries after a delay that grows with the network, keeping the known peers current,
// the list exchange, refreshing and the goodbye. Needs no display: the owning window
// forwards UM_UDP_EVENT and its timers and provides the rest through PresenceHost.
#include <cstdint>
#include <vector>

#include "base/tlist.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "presence/answerlimit.h"
#include "presence/presencehost.h"
#include "settings/cfg.h"

constexpr int RECENT_PACKETS = 16;
constexpr int ANSWER_SLOTS = 100;
constexpr int NEVER_DUPLICATE_NO = 2425;           // a packet number never taken for a repeat
constexpr int REFRESH_GUARD_SEC = 5;               // at most one refresh in this many seconds
constexpr int DRAIN_MAX = 256;                     // datagrams read for one readiness event
constexpr int ENTRY_TEXTBUF = MAX_NAMEBUF * 2 + 3; // "name[head]"
// List slices: one per requester and start index in this many seconds, so many per second
// in all. A slice is up to 16 KB for a request of some 30 bytes: two a second keep a flood
// of forged requests under twice its own bytes, while a getter paging through 300 peers
// (three slices) has them within two seconds.
constexpr int LIST_REPEAT_SEC = 3;
constexpr int LIST_REPLIES_PER_SEC = 2;
// A requester that is no known peer gets one slice in this many seconds, whatever start it
// asks for: a flood of forged requests then gets less than twice its bytes back. A getter
// that was offered the list within that time pages through it once, slice after slice.
constexpr int STRANGER_LIST_SEC = 10;
constexpr int LIST_CHAINS = 8;
// Version, absence and key queries: one answer per packet a second, so many a second in
// all (a key reply is some ten times its request).
constexpr int QUERY_REPEAT_SEC = 1;
constexpr int QUERY_ANSWERS_PER_SEC = 8;
// Ceilings of what forged entries can grow: known peers beyond this are not taken (one
// line on standard error per minute says so), dial-up peers beyond this get no copies.
constexpr int MAX_KNOWN_PEERS = 50000;
constexpr int MAX_DIALUP_PEERS = 1000;
constexpr int CEILING_NOTE_SEC = 60;

// Milliseconds mask of the answer delay: wider for senders outside the own /24 network
// once the network is large, so that answers to one entry spread out.
unsigned AnswerMask(int knownCount, std::uint32_t senderAddr, std::uint32_t ownAddr);

class Presence {
public:
    // peers: the known peers with views 0 and 1; portNo in host byte order. Destroy
    // before cfg: the known peers that only this list holds are freed here.
    Presence(MsgMng &msgMng, Cfg &cfg, PeerList &peers, int portNo, PresenceHost &host);
    ~Presence();
    Presence(const Presence &) = delete;
    Presence &operator=(const Presence &) = delete;

    // UM_UDP_EVENT: reads and routes every datagram waiting (a bounded number).
    void DispatchPacket();
    // Refusal, routing and the recent-packet ring for a decoded packet.
    void RoutePacket(Packet &packet);
    // Timers 260, 261, 262 and 265; false for any other id.
    bool OnTimer(unsigned id);

    bool IsDuplicate(const Packet &packet) const;

    void StartEntry();
    void BroadcastEntry(std::uint32_t command);
    // addr and port in network byte order; command 0 sends a bare CMD_NOOP.
    void SendEntry(std::uint32_t addr, std::uint32_t port, std::uint32_t command);
    void BroadcastExit();
    // False when a guard kept it from running.
    bool RefreshPeers(bool keep);
    // StartEntry would return at once: an entry went out or a list fetch began lately.
    bool EntryGuarded() const;

    void EnterPeer(const PeerAddr &rec, std::uint32_t command, const char *nick, const char *group);
    void DropPeer(Peer *peer);
    void DropAllPeers();
    void DropPeerByAddr(const PeerAddr &addr);

    // A slice of the known peers from start on, to the requester; the start of the next
    // slice, 0 after the last.
    int SendList(const PeerAddr &to, int start);
    void TakeList(Packet &reply);

    std::uint32_t StatusWord() const;
    // The text of every entry packet into out (ENTRY_TEXTBUF bytes); returns its length.
    int EntryText(char *out) const;

    // Observed by tests.
    int ListTimer() const { return listTimer; }
    std::int32_t ListWaitStart() const { return listWaitStart; }
    bool AnswerPending() const { return answerPending; }

private:
    struct RecentPacket {
        std::int32_t packetNo;
        std::uint32_t addr;
        std::uint32_t port;
    };
    // A getter offered the list: the slice it may ask for next.
    struct ListChain {
        std::uint32_t addr = 0, port = 0;
        int next = 0;
        bool done = false; // the pass ended: no further slice
        std::int64_t offered = INT64_MIN / 2;
    };
    struct AnswerSlot : TListObj {
        std::uint32_t addr;
        std::uint32_t port;
    };
    struct AnswerTo {
        std::uint32_t addr, port;
    };
    enum : int { POOL_FREE = 0, POOL_QUEUED = 1 };

    bool IsRefused(const PeerAddr &sender) const;
    void Record(const Packet &packet);
    void OnListPacket(Packet &packet);
    void OnGoodbye(const Packet &packet);
    // The sender's entry or goodbye: its slots of the ring, and the host's memory of its
    // packets, go.
    void ForgetPacketsOf(const Packet &packet);
    void AnswerHello(const Packet &packet);
    bool ScheduleAnswer(const Packet &packet);
    void FlushAnswers();
    void SendAnswers(const AnswerTo *to, int count);
    void SendNowAnswers();
    void OnListProbeTimer();
    void OnListRetryTimer();
    void OnListDeferTimer();
    void AnswerListRequest(const PeerAddr &from, int start);
    bool IsFetchingList() const;
    bool IsListHolder(const PeerAddr &from) const;
    bool MayAnswerList(const PeerAddr &from, int start);
    void OfferList(const PeerAddr &to);
    ListChain *FindChain(const PeerAddr &from);
    void ForgetListHolder();
    void EndListFetch();
    bool HasRoomForPeer();
    void AnswerVersion(const Packet &packet);
    void AnswerAbsence(const Packet &packet);
    bool AnswersQuery(const Packet &packet);

    Peer *SavedHost(const PeerAddr &addr) const;
    void RemovePeerAt(const PeerAddr &rec);
    void AddDialUp(const PeerAddr &rec);
    void RemoveDialUp(const PeerAddr &addr);
    void SendToTargets(std::uint32_t command);
    std::vector<std::uint32_t> DirectedTargets() const;
    void SendEntryWord(std::uint32_t addr, std::uint32_t port, std::uint32_t word);
    std::int32_t ListGuardEnd() const;

    MsgMng &msgMng;
    Cfg &cfg;
    PeerList &peers;
    int portNo; // host byte order
    PresenceHost &host;

    // Room for the answers of one batch: an entry answer is some 300 bytes at most.
    static constexpr int ANSWER_BYTES = 512;
    char answerBytes[SOCK_BATCH_MAX * ANSWER_BYTES];
    // Entries answered at once (no slot was free), sent when the datagrams read are done.
    AnswerTo nowTo[SOCK_BATCH_MAX];
    int nowCount = 0;
    int dispatching = 0; // DispatchPacket runs (handlers may nest it)

    RecentPacket recent[RECENT_PACKETS] = {};
    int recentIdx = 0;
    TPoolList answerPool;
    bool answerPending = false;
    std::int32_t lastRefresh = 0;
    std::int32_t listWaitStart = 0; // 0: no list awaited
    int listTimer = 0;              // 0, TIMER_LIST_PROBE or TIMER_LIST_RETRY
    PeerAddr listHolder;            // the copy asked for the list; address 0 until one offers
    AnswerLimit listLimit{LIST_REPEAT_SEC, LIST_REPLIES_PER_SEC};
    AnswerLimit strangerListLimit{STRANGER_LIST_SEC, LIST_REPLIES_PER_SEC};
    ListChain chains[LIST_CHAINS];
    int nextChain = 0;
    AnswerLimit queryLimit{QUERY_REPEAT_SEC, QUERY_ANSWERS_PER_SEC};
    PeerAddr deferredList; // requester of the request held over the cap
    int deferredStart = 0;
    bool listDeferred = false;     // TIMER_LIST_DEFER runs
    std::int32_t ceilingNoted = 0; // when the known-peer ceiling was last reported
};
