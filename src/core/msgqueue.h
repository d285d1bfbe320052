#pragma once
// Messages kept for recipients who were not there: each goes out when its recipient next
// shows it is there (its entry, its answer to ours, a message from it), as a new send
// with a fresh packet number and the original seal and lock, encrypted by the rules of
// that moment (a key exchange first where needed, a changed key refused), its
// attachments offered anew where the files still exist. Recipients are kept by the
// address and port they were queued with (and their names, when known then): a peer
// with their names at another address gets nothing. One message at a time per
// recipient, in the order they were written; the usual resends; its receipt makes it
// delivered, silence leaves it queued for the next sign. Older than QUEUE_KEEP_SEC it
// fails. Only the index lives in memory; texts are read from the history when they go.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/histstore.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "sending/sendretry.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

constexpr std::int64_t QUEUE_KEEP_SEC = 7 * 24 * 3600;
constexpr std::int64_t QUEUE_SWEEP_SEC = 60; // how often the expired ones are looked for

class MsgQueue {
public:
    struct Hooks {
        // The number of waiting messages changed.
        std::function<void()> changed;
        // count messages failed for having waited too long.
        std::function<void(int count)> expired;
        // A queued message reached recipient: packetNo is the number of its first send,
        // recipient as the sender named it (else user@host, else a.b.c.d:port).
        std::function<void(std::uint32_t packetNo, const std::string &recipient)> delivered;
        // A sealed message went to addr (network byte order) under packetNo.
        std::function<void(std::uint32_t addr, int packetNo)> sealed;
    };
    using Clock = std::function<std::int64_t()>; // Unix seconds

    MsgQueue(MsgMng &msgMng, const Cfg &cfg, PeerList &peers, MessageCrypt &crypt,
             ShareList &shareList, Hooks hooks, Clock now = nullptr);
    ~MsgQueue();
    MsgQueue(const MsgQueue &) = delete;
    MsgQueue &operator=(const MsgQueue &) = delete;

    // Reads every queued recipient of store (null: nothing is queued), in place of what
    // was read before (a cleared history); the expired fail.
    void Load(HistStore *store);
    // Message id (in the store given to Load) has recipients newly queued.
    void Add(std::int64_t id);
    // A peer shows it is there (addr, port in network byte order; names in wire text).
    void Seen(const PeerAddr &peer);
    // The resend tick (every RetryMSec2) and, now and then, the expired ones.
    void OnTimer();
    // A receipt or key reply for one of the queue's sends; true when taken.
    bool OnReceipt(const PeerAddr &from, int number);
    bool OnKeyReply(const PeerAddr &from, const unsigned char *key, int len, std::uint32_t exponent,
                    std::uint32_t capa);
    // Message id (its history id) no longer waits: its queued recipients fail. False when
    // none of them was queued.
    bool Cancel(std::int64_t id);

    // Messages with a recipient still waiting.
    int Count() const { return int(remaining.size()); }
    // Recipients waiting (for the benchmark and the tests).
    size_t Waiting() const { return waitingCount; }
    // Sends on the way now.
    size_t InFlight() const { return flights.size(); }

private:
    struct Item {
        std::int64_t id;
        int index;
        std::int64_t time;
    };
    struct Flight;
    struct Line {
        std::uint32_t addr = 0; // host byte order
        std::uint16_t port = 0;
        std::string user, host; // UTF-8, empty when queued by address alone
        std::deque<Item> items; // in the order written
        std::unique_ptr<Flight> flight;
    };

    static std::string KeyOf(std::uint32_t addr, std::uint16_t port, const std::string &user,
                             const std::string &host);
    void Index(const HistQueued &q);
    // The first waiting message of line goes, unless one is on its way; seen: the packet
    // that showed the peer there, or null.
    void Launch(Line &line, const PeerAddr *seen);
    bool Start(Line &line, const HistMessage &m, const Item &item, const PeerAddr *seen);
    Peer *RecordFor(const Line &line, const HistPeer &queued, const PeerAddr *seen) const;
    void Conclude(Line &line);
    // The first waiting message of line reaches state and leaves the line.
    void Done(Line &line, HistState state);
    void Pop(Line &line);
    void Sweep();
    // Removes a line that neither waits nor sends any more.
    void Drop(std::unordered_map<std::string, Line>::iterator it);
    void Changed();

    MsgMng &msgMng;
    const Cfg &cfg;
    PeerList &peers;
    MessageCrypt &crypt;
    ShareList &shareList;
    Hooks hooks;
    Clock now;
    HistStore *store = nullptr;
    std::unordered_map<std::string, Line> lines;     // by address, port and names
    std::unordered_map<std::uint64_t, int> linesAt;  // lines by address and port: the
                                                     // quick answer for everyone else
    std::unordered_map<std::int64_t, int> remaining; // recipients waiting, by message id
    std::unordered_map<int, Line *> flights;         // by the sends' packet numbers
    size_t waitingCount = 0;
    std::int64_t lastSweep = 0;
};
