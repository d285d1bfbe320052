/*
 * Holds messages for recipients that could not be reached and sends them again when a sign of the
 * recipient arrives. Recipients are kept as lines, by address, port and names, each with its items
 * in written order and at most one flight. Load and Add fill the lines from the store, and Seen
 * launches them. Receipts, key replies and timer ticks drive a flight until Conclude settles it
 * and, unless the recipient stayed silent, launches the next item. The store holds the lasting
 * state; flights points into lines, so a line must not be dropped while it has a flight.
 */
#include "core/msgqueue.h"

#include <arpa/inet.h>

#include <algorithm>
#include <ctime>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "transfer/shareattach.h"
#include "util/textutil.h"

namespace {
// ASCII letters only: the bytes of other UTF-8 characters pass unchanged and no locale plays a
// part, so the keys do not depend on the system's settings.
std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Widened before the shift, which would otherwise lose the upper half: address 0x12345678 and port
// 0x9ABC give 0x123456789ABC.
std::uint64_t AddrPort(std::uint32_t addr, std::uint16_t port) {
    return std::uint64_t(addr) << 16 | port;
}

// user and host must already be lower-case UTF-8; only the peer's side is converted here.
bool Names(const PeerAddr &p, const std::string &user, const std::string &host) {
    return Lower(WireToUtf8(p.userName)) == user && Lower(WireToUtf8(p.hostName)) == host;
}
} // namespace

// One queued message on its way to one recipient: the send logic without a window. Its
// question is answered for it: no retry after the resends (it waits for the next sign),
// and no message to a recipient whose encryption changed.
struct MsgQueue::Flight : SendRetryHost {
    Flight(MsgQueue &q, Item item, int packetNo)
        : item(item), retry(q.msgMng, q.cfg, nullptr, q.crypt, *this, packetNo) {}
    // No timer is started and the interval is ignored. The flag makes MsgQueue::OnTimer tick this
    // send, so its pace is that of those calls.
    bool StartRetryTimer(unsigned) override {
        ticking = true;
        return true;
    }
    void StopRetryTimer() override { ticking = false; }
    RetryAnswer AskRetry(const std::string &, bool) override { return RetryAnswer::Cancel; }
    void CloseQuestion() override {}
    // Only marks the end: destroying the flight here would destroy retry while it is calling.
    // MsgQueue::OnTimer does that afterwards.
    void SendDone() override {
        ended = true;
        ticking = false;
    }
    bool AskKeyChange(const std::string &) override { return false; }
    // A send left without recipients counts as refused, so Conclude fails the message instead of
    // keeping it waiting.
    int State() const {
        return retry.Recipients().empty() ? RCPT_REFUSED : retry.Recipients()[0].state;
    }

    Item item;
    SendRetry retry;
    bool ticking = false, ended = false;
};

MsgQueue::MsgQueue(MsgMng &msgMng, const Cfg &cfg, PeerList &peers, MessageCrypt &crypt,
                   ShareList &shareList, Hooks hooks, Clock clock)
    : msgMng(msgMng), cfg(cfg), peers(peers), crypt(crypt), shareList(shareList),
      hooks(std::move(hooks)), now(std::move(clock)) {
    if (!now)
        now = [] { return std::int64_t(std::time(nullptr)); };
}

MsgQueue::~MsgQueue() = default;

// Names in lower case; a recipient sent to by its address alone (no user name: the host
// name is the address text) is keyed without names.
std::string MsgQueue::KeyOf(std::uint32_t addr, std::uint16_t port, const std::string &user,
                            const std::string &host) {
    // Address and port make a fixed prefix of 4 + 2 bytes. The newline keeps user "ab" with host
    // "c" apart from user "a" with host "bc".
    std::string key(reinterpret_cast<const char *>(&addr), sizeof(addr));
    key.append(reinterpret_cast<const char *>(&port), sizeof(port));
    if (!user.empty())
        key += user + '\n' + host;
    return key;
}

// Starts over with another store, or with an empty queue when from is null. The offers of running
// flights are withdrawn first, while flights still has their numbers.
void MsgQueue::Load(HistStore *from) {
    for (auto &[no, line] : flights)
        if (ShareEntry *entry = shareList.FindEntry(no))
            shareList.RemoveEntry(entry);
    flights.clear();
    lines.clear();
    linesAt.clear();
    remaining.clear();
    waitingCount = 0;
    store = from;
    std::vector<HistQueued> rows;
    if (store && store->QueuedRecipients(&rows))
        for (const HistQueued &q : rows)
            Index(q);
    lastSweep = now();
    Sweep();
    Changed();
}

void MsgQueue::Index(const HistQueued &q) {
    std::string user = Lower(q.user), host = user.empty() ? std::string() : Lower(q.host);
    auto [it, fresh] = lines.try_emplace(KeyOf(q.addr, q.port, user, host));
    Line &line = it->second;
    // linesAt counts lines, not items, so it grows only with a new line; Drop takes the count
    // back.
    if (fresh)
        linesAt[AddrPort(q.addr, q.port)]++;
    // A line emptied by Pop stays in the map until Sweep drops it, and is filled in again here
    // when it is reused.
    if (line.items.empty() && !line.flight) {
        line.addr = q.addr;
        line.port = q.port;
        line.user = std::move(user);
        line.host = std::move(host);
    }
    // Written order: a send queued late may have been written before the last one.
    auto at = line.items.end();
    // Equal times keep their order of arrival: with 10, 20 and 30 waiting, a new 20 goes in just
    // before the 30.
    while (at != line.items.begin() && std::prev(at)->time > q.time)
        --at;
    line.items.insert(at, Item{q.id, q.index, q.time});
    waitingCount++;
    remaining[q.id]++;
}

// To be called once for a message: nothing here checks whether a recipient is already in line.
// Recipients in other states than Queued are passed over.
void MsgQueue::Add(std::int64_t id) {
    HistMessage m;
    if (!store || !store->Get(id, &m) || m.dir != HistDir::Out)
        return;
    for (size_t i = 0; i < m.peers.size(); i++) {
        const HistPeer &p = m.peers[i];
        if (p.state == HistState::Queued)
            Index(HistQueued{id, int(i), m.time, p.addr, p.port, p.user, p.host});
    }
    Changed();
}

void MsgQueue::Seen(const PeerAddr &peer) {
    std::uint32_t addr = ntohl(peer.addr);
    auto port = std::uint16_t(ntohs(std::uint16_t(peer.portNo)));
    // Both keys below begin with this address and port, so without a count here neither can exist.
    if (linesAt.find(AddrPort(addr, port)) == linesAt.end())
        return;
    // Those queued by address alone, then those queued under its names there.
    for (const std::string &key :
         {KeyOf(addr, port, {}, {}),
          KeyOf(addr, port, Lower(WireToUtf8(peer.userName)), Lower(WireToUtf8(peer.hostName)))}) {
        auto it = lines.find(key);
        // A line in flight is left to finish; Conclude decides what follows.
        if (it != lines.end() && !it->second.flight)
            Launch(it->second, &peer);
    }
}

// Runs until a flight has started or the line is empty. Each turn without a flight removes the
// front item, through Pop or Done, so the loop ends.
void MsgQueue::Launch(Line &line, const PeerAddr *seen) {
    while (!line.flight && !line.items.empty()) {
        // Refers into line.items and is dead once Pop or Done has run, so nothing may use it after
        // them.
        const Item &item = line.items.front();
        HistMessage m;
        bool waits = store && store->Get(item.id, &m) && item.index < int(m.peers.size()) &&
                     m.peers[size_t(item.index)].state == HistState::Queued;
        if (!waits) { // cancelled or cleared meanwhile
            Pop(line);
            continue;
        }
        // An item exactly QUEUE_KEEP_SEC old is already given up, the same limit as in Sweep.
        if (now() - item.time >= QUEUE_KEEP_SEC) {
            Done(line, HistState::Failed);
            if (hooks.expired)
                hooks.expired(1);
            continue;
        }
        if (!Start(line, m, item, seen))
            Done(line, HistState::Failed);
    }
}

// Gives either a record of the peer list or a newly allocated one, so the caller may delete it
// only by its refCnt.
Peer *MsgQueue::RecordFor(const Line &line, const HistPeer &queued, const PeerAddr *seen) const {
    PeerAddr at{};
    at.addr = htonl(line.addr);
    at.portNo = htons(line.port);
    // A line without a user name takes whoever is at the address. Otherwise both names must match,
    // so that another user's record and key are not used for the one the message was queued for.
    auto named = [&line](const PeerAddr &p) {
        return line.user.empty() || Names(p, line.user, line.host);
    };
    // The known record carries the encryption it announces and its key.
    if (Peer *known = peers.HasView(PEER_VIEW_ADDR) ? peers.Find(PEER_VIEW_ADDR, at) : nullptr;
        known && named(*known))
        return known;
    auto *peer = new Peer;
    // Names just seen are copied as they came in wire bytes; the stored ones have to be converted
    // back from UTF-8.
    const PeerAddr *names = seen && named(*seen) ? seen : nullptr;
    if (names) {
        CopyBounded(peer->userName, names->userName, MAX_NAMEBUF);
        CopyBounded(peer->hostName, names->hostName, MAX_NAMEBUF);
    } else {
        CopyWireBounded(peer->userName, Utf8ToWire(queued.user), MAX_NAMEBUF);
        CopyWireBounded(peer->hostName, Utf8ToWire(queued.host), MAX_NAMEBUF);
    }
    CopyWireBounded(peer->nickName, Utf8ToWire(queued.nick), MAX_NAMEBUF);
    CopyWireBounded(peer->groupName, Utf8ToWire(queued.group), MAX_NAMEBUF);
    peer->addr = at.addr;
    peer->portNo = at.portNo;
    return peer;
}

bool MsgQueue::Start(Line &line, const HistMessage &m, const Item &item, const PeerAddr *seen) {
    Peer *peer = RecordFor(line, m.peers[size_t(item.index)], seen);
    // A new number for this attempt. The flight, the share entry and the receipts go by it, while
    // the stored message keeps its own.
    int packetNo = msgMng.MakePacketNo();
    std::uint32_t command = CMD_MESSAGE | OPT_RECEIPT;
    // A locked message is sealed as well: HIST_LOCKED alone gives OPT_SEALED, OPT_OPEN_ACK and
    // OPT_LOCKED.
    if (m.flags & (HIST_SEALED | HIST_LOCKED))
        command |= OPT_SEALED | OPT_OPEN_ACK;
    if (m.flags & HIST_LOCKED)
        command |= OPT_LOCKED;

    // The files that are still there are offered anew; the others are noted as gone.
    std::string listText;
    LogAttachList paths;
    bool withList = false;
    if (!m.files.empty()) {
        ShareEntry *entry = shareList.AddEntry(packetNo);
        bool any = false;
        for (size_t i = 0; i < m.files.size(); i++) {
            const HistFile &f = m.files[i];
            // Needs the entry, a stored path and AddFile's consent. With one of two files gone,
            // the other is still offered.
            bool added =
                entry && !f.path.empty() &&
                shareList.AddFile(entry, Utf8ToWire(f.path).c_str()) == AddFileResult::Added;
            any |= added;
            if (!added && !f.gone)
                (void)store->SetFileGone(m.id, int(i));
        }
        ShareAttach attach(shareList, packetNo);
        withList = any && attach.Register({peer}, &listText, &paths);
        // When no file could be offered, the share entry is released and the message goes as text
        // alone.
        if (withList)
            command |= OPT_ATTACH;
        else
            attach.Release();
    }

    // Entered before the send starts and taken out again if it fails, because Launch goes on only
    // while the line has no flight.
    line.flight = std::make_unique<Flight>(*this, item, packetNo);
    flights[packetNo] = &line;
    std::string text = Utf8ToWire(m.text);
    if (!line.flight->retry.Start(command, {peer}, text.c_str(),
                                  withList ? listText.c_str() : nullptr,
                                  withList ? &paths : nullptr)) {
        // Deleted only when nothing holds a reference, as RecordFor may have returned a record
        // that belongs to the peer list.
        if (peer->refCnt == 0)
            delete peer;
        flights.erase(packetNo);
        line.flight.reset();
        return false;
    }
    if ((command & OPT_SEALED) && hooks.sealed)
        hooks.sealed(peer->addr, packetNo);
    return true;
}

void MsgQueue::Conclude(Line &line) {
    // State and number are read while the flight still exists. It must be gone before Launch,
    // which does nothing for a line with a flight.
    int state = line.flight->State();
    int packetNo = line.flight->retry.PacketNo();
    flights.erase(packetNo);
    line.flight.reset();
    // After delivery the share entry is left in place, so that the files can still be fetched.
    if (state == RCPT_DONE) {
        Done(line, HistState::Delivered);
        Launch(line, nullptr); // it is there: the next one follows
        return;
    }
    // Silent: the offer goes; the message waits for the next sign.
    if (ShareEntry *entry = shareList.FindEntry(packetNo))
        shareList.RemoveEntry(entry);
    // A refusal is final for this item, and the next one is tried. After silence the item keeps
    // its place and stays Queued in the store.
    if (state == RCPT_REFUSED) {
        Done(line, HistState::Failed);
        Launch(line, nullptr);
    }
}

void MsgQueue::Done(Line &line, HistState state) {
    const Item item = line.items.front();
    HistMessage m;
    // If the message is no longer in the store, the delivered hook is skipped, but the item still
    // leaves the line.
    bool known = store && store->Get(item.id, &m) && item.index < int(m.peers.size());
    if (store)
        (void)store->SetRecipientState(item.id, item.index, state);
    if (state == HistState::Delivered && known && hooks.delivered) {
        // The name given at the first send wins, then user@host, then address:port for a recipient
        // without names. The hook gets the stored packet number, not the one of this attempt.
        const HistPeer &p = m.peers[size_t(item.index)];
        std::string name = p.named;
        if (name.empty() && !p.user.empty())
            name = p.user + "@" + p.host;
        if (name.empty()) {
            char dotted[INET_ADDRSTRLEN] = {};
            FormatDottedAddr(htonl(p.addr), dotted);
            name = std::string(dotted) + ":" + std::to_string(p.port);
        }
        hooks.delivered(std::uint32_t(m.packetNo), name);
    }
    Pop(line);
}

// The line must not be empty. remaining counts the recipients a message still waits for: with
// three queued, the third Pop brings it to 0 and removes the entry.
void MsgQueue::Pop(Line &line) {
    std::int64_t id = line.items.front().id;
    line.items.pop_front();
    waitingCount--;
    if (auto it = remaining.find(id); it != remaining.end() && --it->second <= 0)
        remaining.erase(it);
    Changed();
}

void MsgQueue::OnTimer() {
    // Gathered first, because Conclude erases from flights and may add to it, which would upset a
    // loop over the map itself.
    std::vector<Line *> ticking;
    for (auto &[no, line] : flights)
        if (line->flight->ticking)
            ticking.push_back(line);
    for (Line *line : ticking)
        line->flight->retry.OnTimer();
    for (Line *line : ticking)
        if (line->flight && line->flight->ended)
            Conclude(*line);
    std::int64_t t = now();
    // The second test covers a clock set back, which would otherwise hold up the sweeps until it
    // had caught up.
    if (t - lastSweep >= QUEUE_SWEEP_SEC || t < lastSweep) {
        lastSweep = t;
        Sweep();
    }
}

bool MsgQueue::OnReceipt(const PeerAddr &from, int number) {
    auto it = flights.find(number);
    if (it == flights.end() || number == 0)
        return false;
    Line &line = *it->second;
    // A matching number is not enough: retry is given the sender too and may still decline, and
    // the receipt then counts as not taken.
    if (!line.flight->retry.OnReceipt(from, number))
        return false;
    if (line.flight->retry.AllAcknowledged())
        Conclude(line);
    return true;
}

bool MsgQueue::OnKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                          std::uint32_t exponent, std::uint32_t capa) {
    // No packet number comes with a key reply, so the flights are asked in turn and the first to
    // accept ends the search. Returning at once is also needed because Conclude changes flights.
    for (auto &[no, line] : flights) {
        if (!line->flight->retry.OnKeyReply(from, key, len, exponent, capa))
            continue;
        if (line->flight->retry.AllAcknowledged())
            Conclude(*line);
        return true;
    }
    return false;
}

// True when at least one recipient was still Queued in the store; those in other states are left
// as they are.
bool MsgQueue::Cancel(std::int64_t id) {
    HistMessage m;
    if (!store || !store->Get(id, &m) || m.dir != HistDir::Out)
        return false;
    bool any = false;
    for (size_t i = 0; i < m.peers.size(); i++) {
        const HistPeer &p = m.peers[i];
        if (p.state != HistState::Queued)
            continue;
        any = true;
        auto it = lines.find(KeyOf(p.addr, p.port, Lower(p.user), Lower(p.host)));
        if (it != lines.end()) {
            Line &line = it->second;
            // The flight ends only if it carries this very message and recipient; another message
            // of the same line goes on. The number is read first, since the reset destroys retry.
            if (line.flight && line.flight->item.id == id && line.flight->item.index == int(i)) {
                int packetNo = line.flight->retry.PacketNo();
                flights.erase(packetNo);
                line.flight.reset();
                if (ShareEntry *entry = shareList.FindEntry(packetNo))
                    shareList.RemoveEntry(entry);
            }
            auto gone = std::remove_if(line.items.begin(), line.items.end(), [&](const Item &item) {
                return item.id == id && item.index == int(i);
            });
            // gone marks the start of the removed tail, so its length has to be taken before the
            // erase.
            waitingCount -= size_t(line.items.end() - gone);
            line.items.erase(gone, line.items.end());
            if (line.items.empty() && !line.flight)
                Drop(it);
        }
        (void)store->SetRecipientState(id, int(i), HistState::Failed);
    }
    // These items left without passing through Pop, so the message's count is removed whole, and
    // Changed runs once for all its recipients.
    if (any) {
        remaining.erase(id);
        Changed();
    }
    return any;
}

void MsgQueue::Sweep() {
    std::int64_t t = now();
    int expired = 0;
    for (auto it = lines.begin(); it != lines.end();) {
        Line &line = it->second;
        // The one on its way ends first; the line is in written order.
        while (!line.flight && !line.items.empty() &&
               t - line.items.front().time >= QUEUE_KEEP_SEC) {
            Done(line, HistState::Failed);
            expired++;
        }
        // The iterator moves on before Drop erases the element; erasing leaves the other iterators
        // of the map valid.
        if (line.items.empty() && !line.flight)
            Drop(it++);
        else
            ++it;
    }
    // One call with the sum: two items expired in one line and one in another give 3.
    if (expired && hooks.expired)
        hooks.expired(expired);
}

// Only for a line without items or flight. With two lines at one address and port, the first Drop
// leaves the count at 1 and the second removes it.
void MsgQueue::Drop(std::unordered_map<std::string, Line>::iterator it) {
    auto at = linesAt.find(AddrPort(it->second.addr, it->second.port));
    if (at != linesAt.end() && --at->second <= 0)
        linesAt.erase(at);
    lines.erase(it);
}

void MsgQueue::Changed() {
    if (hooks.changed)
        hooks.changed();
}
