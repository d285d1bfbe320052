// Dispatch, the recent-packet ring, refusal, delayed answers, the known-peer list,
// announcing and refreshing, on a real loopback socket.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "presence_fixture.h"

using namespace presence_test;

namespace {
int CountOf(const std::vector<unsigned> &ids, unsigned id) {
    return int(std::count(ids.begin(), ids.end(), id));
}

// Reads exactly one datagram, so callers must list their expectations in the order of sending. The
// command is compared whole, option bits included, and the extension at exOffset must hold the
// group. The ASSERT leaves only this helper when nothing arrives; the calling test carries on.
void ExpectEntry(Wire &wire, std::uint32_t command, const char *text, const char *group) {
    Packet packet;
    ASSERT_TRUE(wire.Receive(&packet));
    EXPECT_EQ(packet.command, command);
    EXPECT_STREQ(packet.msgBuf, text);
    EXPECT_STREQ(packet.msgBuf + packet.exOffset, group);
}

void ExpectNoop(Wire &wire) {
    Packet packet;
    ASSERT_TRUE(wire.Receive(&packet));
    EXPECT_EQ(packet.command, std::uint32_t(CMD_NOOP));
    // The undecoded bytes in raw are needed here, because the decoded packet can't show how many
    // terminators were on the wire. With the last byte a NUL and the first NUL at the last
    // position, there is exactly one.
    EXPECT_EQ(wire.raw.back(), '\0');
    EXPECT_EQ(wire.raw.find('\0'), wire.raw.size() - 1); // no text, no extension
}
} // namespace

using PresenceTest = PresenceFixture;

TEST_F(PresenceTest, HellosWhileTheTimerRunsAreAnsweredInOneBurst) {
    Wire a("127.0.0.2"), b("127.0.0.3");
    a.Send(port, a.As("alice"), CMD_HELLO, "Alice", "dev");
    ASSERT_TRUE(Pump());
    ASSERT_TRUE(host.Running(TIMER_ANSWER));
    // With fewer than 50 known peers the delay is drawn under the smallest mask, 1023, so the
    // answer waits about a second at most.
    EXPECT_LE(host.timers[TIMER_ANSWER], 1023u);
    EXPECT_TRUE(a.Silent());

    b.Send(port, b.As("bob"), CMD_HELLO, "Bob", "ops");
    ASSERT_TRUE(Pump());
    // The second HELLO joins the queue without setting the timer again. Restarting it would push
    // back the answer alice is already waiting for.
    EXPECT_EQ(CountOf(host.setTimerCalls, TIMER_ANSWER), 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"insert alice", "insert bob"}));
    EXPECT_EQ(host.tipUpdates, 2);
    Peer *alice = Known("alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_STREQ(alice->nickName, "Alice");
    EXPECT_STREQ(alice->groupName, "dev");
    EXPECT_EQ(alice->priority, DEFAULT_PRIORITY);
    EXPECT_TRUE(b.Silent());

    EXPECT_TRUE(presence->OnTimer(TIMER_ANSWER));
    EXPECT_FALSE(host.Running(TIMER_ANSWER));
    EXPECT_FALSE(presence->AnswerPending());
    for (Wire *wire : {&a, &b}) {
        ExpectEntry(*wire, presence->StatusWord() | CMD_HELLO_REPLY, "me", "grp");
        EXPECT_TRUE(wire->Silent());
    }
}

// All the names share one socket, so every reply can be counted there. Since each new name at that
// address replaces the peer before it, a queued answer has to survive the removal of its peer from
// the list.
TEST_F(PresenceTest, FullAnswerPoolAnswersAtOnce) {
    Wire a;
    for (int i = 0; i < ANSWER_SLOTS; i++) {
        std::string name = "p" + std::to_string(i);
        presence->RoutePacket(*Decode(a.As(name.c_str()), CMD_HELLO, "x", "g"));
    }
    EXPECT_TRUE(a.Silent());
    // With every slot taken, this caller gets its reply during the call itself, while the queued
    // ones keep waiting for the timer.
    presence->RoutePacket(*Decode(a.As("late"), CMD_HELLO, "x", "g"));
    ExpectEntry(a, presence->StatusWord() | CMD_HELLO_REPLY, "me", "grp");
    EXPECT_TRUE(a.Silent());

    presence->OnTimer(TIMER_ANSWER);
    Packet packet;
    int replies = 0;
    // Drains the socket until 200 ms pass without a datagram, so that a surplus reply would be
    // counted as well as a missing one.
    while (a.Receive(&packet, 200))
        replies++;
    EXPECT_EQ(replies, ANSWER_SLOTS);
    // The slots are free again: the next entry is queued, not answered at once.
    presence->RoutePacket(*Decode(a.As("again"), CMD_HELLO, "x", "g"));
    EXPECT_TRUE(a.Silent());
}

// Entries beyond the slots that come in one wake-up are answered once its datagrams are
// read, more than one batch of sends, each once and under a packet number of its own.
TEST_F(PresenceTest, FullAnswerPoolAnswersTheRestOfAWakeUpTogether) {
    Wire a;
    for (int i = 0; i < ANSWER_SLOTS; i++) {
        std::string name = "p" + std::to_string(i);
        presence->RoutePacket(*Decode(a.As(name.c_str()), CMD_HELLO, "x", "g"));
    }
    const int late = SOCK_BATCH_MAX + 6;
    for (int i = 0; i < late; i++) {
        std::string name = "late" + std::to_string(i);
        a.Send(port, a.As(name.c_str()), CMD_HELLO, "x", "g");
    }
    ASSERT_TRUE(Readable(msg.GetUdpSocket(), 1000));
    usleep(50000);
    presence->DispatchPacket();
    std::set<int> numbers;
    Packet packet;
    while (a.Receive(&packet, 200)) {
        EXPECT_EQ(packet.command, presence->StatusWord() | CMD_HELLO_REPLY);
        numbers.insert(packet.packetNo);
    }
    EXPECT_EQ(numbers.size(), size_t(late));
    EXPECT_TRUE(presence->AnswerPending()); // the pool's answers wait for their timer
}

TEST(AnswerMask, ScalesWithPeerCountOutsideTheOwnNetwork) {
    struct Case {
        int count;
        const char *sender;
        unsigned mask;
    } cases[] = {
        {60, "10.1.2.3", 2047},    {60, "10.1.5.9", 1023},  {49, "10.1.2.3", 1023},
        {50, "10.1.2.3", 2047},    {299, "10.2.5.7", 2047}, {300, "10.1.2.3", 4095},
        {300, "10.1.5.200", 1023}, {500, "11.1.5.7", 4095},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " with " + std::to_string(c.count));
        EXPECT_EQ(AnswerMask(c.count, Ip(c.sender), Ip("10.1.5.7")), c.mask);
    }
}

TEST_F(PresenceTest, AnswerDelayUsesTheScaledMask) {
    for (int i = 0; i < 60; i++) {
        std::string name = "n" + std::to_string(i);
        // One address with 60 different ports makes 60 separate records, since a record is
        // replaced only when address and port both match. Sixty is past the limit of 50, so
        // senders outside the own network get the wider mask.
        presence->EnterPeer(Addr(name.c_str(), "pc", "10.9.9.9", 3000 + i), CMD_HELLO, "", "");
    }
    std::uint32_t own = msg.GetLocalHost().addr;
    std::uint32_t outside = own ^ 0x40;         // first octet differs
    std::uint32_t inside = own ^ (0x40u << 24); // last octet differs
    for (auto [sender, mask] : {std::pair{outside, 2047u}, std::pair{inside, 1023u}}) {
        unsigned longest = 0;
        for (int i = 0; i < 64; i++) {
            PeerAddr from = Addr("x", "pc", "0.0.0.0", 4000);
            from.addr = sender;
            host.timers.clear();
            presence->RoutePacket(*Decode(from, CMD_HELLO, "", ""));
            // Has to come before the lookup below: operator[] on the map would insert a zero for a
            // timer that isn't set, and zero passes the mask check.
            ASSERT_TRUE(host.Running(TIMER_ANSWER));
            // The mask is a run of low one bits, so a result of zero means the delay lies between
            // 0 and the mask.
            EXPECT_EQ(host.timers[TIMER_ANSWER] & ~mask, 0u);
            longest = std::max(longest, host.timers[TIMER_ANSWER]);
            // Firing the timer empties the queue. Otherwise the next HELLO would join the pending
            // answer and no new delay would be drawn.
            presence->OnTimer(TIMER_ANSWER);
        }
        // 64 draws all below half the mask would be a 2^-64 chance.
        EXPECT_GT(longest, mask / 2);
    }
}

// The host asks IsDuplicate while it handles a packet, so a first arrival reads as new only if the
// packet is recorded after the handler has run. Recording it earlier would make every message look
// like a repeat of itself.
TEST_F(PresenceTest, RecentPacketRingTellsRepeats) {
    PeerAddr from = Addr("alice", "pc", "10.0.0.5", 2425);
    PeerAddr otherPort = Addr("alice", "pc", "10.0.0.5", 2426);
    auto route = [&](const PeerAddr &addr, std::uint32_t command, int no) {
        presence->RoutePacket(*Decode(addr, command, "", nullptr, no));
    };
    route(from, CMD_MESSAGE, 7);
    route(from, CMD_MESSAGE, 7);
    route(otherPort, CMD_MESSAGE, 7);
    route(from, CMD_MESSAGE, NEVER_DUPLICATE_NO);
    route(from, CMD_MESSAGE, NEVER_DUPLICATE_NO);
    route(from, CMD_HELLO, 9); // not recorded
    route(from, CMD_MESSAGE, 9);
    // Only the sender and the number count, not the command: this notice is a repeat because the
    // message before it used 9. The HELLO with 9 left no trace, so that message was still new.
    route(from, CMD_OPENED, 9);
    EXPECT_EQ(host.handled,
              (std::vector<std::string>{"message 7 new", "message 7 dup", "message 7 new",
                                        "message 2425 new", "message 2425 new", "message 9 new",
                                        "notice 9 dup"}));

    // Sixteen slots: the 16th recorded packet after it overwrites it.
    route(from, CMD_MESSAGE, 100);
    // Packet 100 and these fifteen, numbered 200 to 214, fill the sixteen slots, so 100 is now the
    // oldest entry but still found. Number 300 below then takes its slot.
    for (int i = 0; i < RECENT_PACKETS - 1; i++)
        route(from, CMD_NOOP, 200 + i);
    EXPECT_TRUE(presence->IsDuplicate(*Decode(from, CMD_MESSAGE, "", nullptr, 100)));
    route(from, 0x99, 300); // unknown commands are recorded too
    EXPECT_FALSE(presence->IsDuplicate(*Decode(from, CMD_MESSAGE, "", nullptr, 100)));

    // A copy started again numbers from the clock anew: after its entry or its goodbye
    // its old numbers are no repeats; another sender's are kept.
    for (std::uint32_t fresh : {CMD_HELLO, CMD_GOODBYE}) {
        route(from, CMD_MESSAGE, 400);
        route(otherPort, CMD_MESSAGE, 400);
        // The entry sent in the first round has already been noted here, so the list is emptied to
        // show what this round's packet alone does.
        host.forgotten.clear();
        route(from, fresh, 401);
        EXPECT_EQ(host.forgotten, std::vector<std::string>{"alice"});
        EXPECT_FALSE(presence->IsDuplicate(*Decode(from, CMD_MESSAGE, "", nullptr, 400)));
        // The user, host and address are the same as in from; only the port differs. Forgetting by
        // name or by address would wrongly clear this sender too.
        EXPECT_TRUE(presence->IsDuplicate(*Decode(otherPort, CMD_MESSAGE, "", nullptr, 400)));
    }
}

TEST_F(PresenceTest, OtherPartsGetTheirPackets) {
    PeerAddr from = Addr("alice", "pc", "10.0.0.5", 2425);
    struct Case {
        std::uint32_t command;
        const char *kind;
    } cases[] = {
        {std::uint32_t(CMD_MESSAGE) | OPT_RECEIPT, "message"},
        {CMD_MESSAGE_ACK, "notice"},
        {CMD_OPENED, "notice"},
        {CMD_OPENED_ACK, "notice"},
        {CMD_VERSION_REPLY, "notice"},
        {CMD_AWAY_REPLY, "notice"},
        {CMD_FILES_RELEASE, "release"},
        {CMD_KEY_REQUEST, "keyrequest"},
        {CMD_KEY_REPLY, "keyreply"},
    };
    // All cases come from one sender, so each needs a number of its own or it would be reported as
    // a repeat. The number is raised only in the comparison, after the packet has been routed with
    // it.
    int no = 1;
    for (const Case &c : cases) {
        host.handled.clear();
        presence->RoutePacket(*Decode(from, c.command, "1", nullptr, no));
        EXPECT_EQ(host.handled,
                  std::vector<std::string>{c.kind + (" " + std::to_string(no++)) + " new"});
    }
}

// A peer is refused when reject is not 0 and its priority is below reject - 1: at 1 that means
// below 0, at 2 below 1. What handled stands for depends on the command: a message reached the
// host, or a goodbye removed the peer. The reply case doesn't read it.
struct RefusalCase {
    const char *name;
    int reject;
    int priority;
    std::uint32_t command;
    bool goodbye; // answered with CMD_GOODBYE
    bool handled;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// output instead of the raw bytes of the struct.
void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class RefusalTest : public PresenceFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, LowPriorityPeersAreTurnedAway) {
    const RefusalCase &c = GetParam();
    cfg.PriorityReject = c.reject;
    // The store must have the record before the peer is entered, because entering takes over the
    // saved record and with it the priority that decides about refusal.
    AddSavedHost("alice", c.priority);
    Wire a;
    presence->EnterPeer(a.As("alice"), CMD_HELLO, "", ""); // known, so a goodbye can drop it
    host.calls.clear();

    a.Send(port, a.As("alice"), c.command, "hi", "g");
    ASSERT_TRUE(Pump());
    Packet packet;
    if (c.goodbye) {
        ASSERT_TRUE(a.Receive(&packet));
        // Only the mode is compared, as the goodbye carries the status options in the same word.
        EXPECT_EQ(GET_MODE(packet.command), std::uint32_t(CMD_GOODBYE));
        EXPECT_STREQ(packet.msgBuf, "me");
    }
    EXPECT_TRUE(a.Silent());

    switch (GET_MODE(c.command)) {
    case CMD_MESSAGE:
        EXPECT_EQ(host.handled.size(), c.handled ? 1u : 0u);
        break;
    case CMD_HELLO_REPLY:
        EXPECT_EQ(host.calls, std::vector<std::string>{"update alice"}); // nick changed
        break;
    case CMD_GOODBYE:
        // The two sides must agree: a goodbye that was handled leaves no alice, while one from a
        // refused peer is ignored and leaves her in the list.
        EXPECT_EQ(Known("alice") == nullptr, c.handled);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Presence, RefusalTest,
    ::testing::Values(RefusalCase{"MinusOneRefused", 1, -1, CMD_MESSAGE, true, false},
                      RefusalCase{"ZeroKeptAtOne", 1, 0, CMD_MESSAGE, false, true},
                      RefusalCase{"ZeroRefusedAtTwo", 2, 0, CMD_MESSAGE, true, false},
                      RefusalCase{"OneKeptAtTwo", 2, 1, CMD_MESSAGE, false, true},
                      RefusalCase{"RefusalOff", 0, -1, CMD_MESSAGE, false, true},
                      // A refused peer's reply is still entered.
                      RefusalCase{"ReplyEntered", 1, -1, CMD_HELLO_REPLY, true, true},
                      // Two copies refusing each other must not trade goodbyes.
                      RefusalCase{"GoodbyeNotAnswered", 1, -1, CMD_GOODBYE, false, false},
                      RefusalCase{"GoodbyeDrops", 0, -1, CMD_GOODBYE, false, true}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// Each case starts from alice entered with no options, nick "Al" and group "g", then enters her
// once more with one difference. The dial-up and sort bits are stored without telling the host;
// the absent, file-server and encrypt bits, the nick and the group do cause an update.
TEST_F(PresenceTest, OnlyShownChangesUpdateTheSendWindows) {
    struct Case {
        std::uint32_t command;
        const char *nick;
        const char *group;
        bool update;
    } cases[] = {
        {CMD_HELLO, "Al", "g", false},
        {std::uint32_t(CMD_HELLO_REPLY) | OPT_DIALUP, "Al", "g", false},
        {std::uint32_t(CMD_STATUS_CHANGE) | OPT_SORT_LAST, "Al", "g", false},
        {std::uint32_t(CMD_STATUS_CHANGE) | OPT_ABSENT, "Al", "g", true},
        {std::uint32_t(CMD_HELLO) | OPT_FILE_SERVER, "Al", "g", true},
        {std::uint32_t(CMD_HELLO) | OPT_CAN_ENCRYPT, "Al", "g", true},
        {CMD_HELLO, "Alf", "g", true},
        {CMD_HELLO, "Al", "", true},
    };
    PeerAddr alice = Addr("alice", "pc", "10.0.0.1", 2425);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nick + std::string("/") + c.group);
        presence->EnterPeer(alice, CMD_HELLO, "Al", "g");
        host.calls.clear();
        // Moves the clock between the two entries, so that the updateTime check below can't be met
        // by the first one.
        host.now++;
        presence->EnterPeer(alice, c.command, c.nick, c.group);
        Peer *peer = Known("alice");
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(host.calls,
                  c.update ? std::vector<std::string>{"update alice"} : std::vector<std::string>{});
        EXPECT_EQ(peer->status, GET_OPT(c.command));
        EXPECT_EQ(peer->updateTime, host.now);
        EXPECT_STREQ(peer->nickName, c.nick);
        // Without this the next case would begin from a record that still carries this case's
        // status and names.
        presence->DropAllPeers();
    }
}

TEST_F(PresenceTest, OverlongNamesAreStoredCutAndCompareAsStored) {
    std::string nick(80, 'n');
    std::string group(200, 'g');
    PeerAddr alice = Addr("alice", "pc", "10.0.0.1", 2425);
    presence->EnterPeer(alice, CMD_HELLO, nick.c_str(), group.c_str());
    // The same names again must cause no update. If the full 80-character nick were compared with
    // its stored, cut copy, the two would differ on every entry and each one would update the
    // windows.
    presence->EnterPeer(alice, CMD_HELLO, nick.c_str(), group.c_str());
    EXPECT_EQ(host.calls, std::vector<std::string>{"insert alice"});
    EXPECT_EQ(std::string(Known("alice")->nickName), nick.substr(0, MAX_NAMEBUF - 1));
    EXPECT_EQ(std::string(Known("alice")->groupName), group.substr(0, MAX_NAMEBUF - 1));
}

TEST_F(PresenceTest, KnownPeerMovingKeepsItsRecordAndReplacesTheOneThere) {
    presence->EnterPeer(Addr("alice", "pc", "10.0.0.1", 2425), CMD_HELLO, "", "");
    presence->EnterPeer(Addr("bob", "pc", "10.0.0.2", 2425), CMD_HELLO, "", "");
    Peer *alice = Known("alice");
    host.calls.clear();

    PeerAddr moved = Addr("alice", "pc", "10.0.0.2", 2425);
    // Alice takes the address bob held. Her record stays the same object, so pointers to it remain
    // good, and it must be filed again in the address view; bob's record goes, because one address
    // and port can belong to one peer only.
    presence->EnterPeer(moved, CMD_HELLO, "", "");
    EXPECT_EQ(Known("alice"), alice);
    EXPECT_EQ(Known("bob"), nullptr);
    EXPECT_EQ(peers.Find(PEER_VIEW_ADDR, moved), alice);
    EXPECT_EQ(peers.Count(), 1);
    EXPECT_EQ(host.calls, std::vector<std::string>{"remove bob"});

    // A new peer at a known address replaces the record there.
    host.calls.clear();
    // The name decides who a peer is. An unknown name at a known address gets a new record and the
    // old one is removed, rather than the old record being renamed.
    presence->EnterPeer(Addr("carol", "pc", "10.0.0.2", 2425), CMD_HELLO, "", "");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"remove alice", "insert carol"}));
    EXPECT_EQ(peers.Count(), 1);
}

TEST_F(PresenceTest, DialUpPeersAreKeptOncePerAddress) {
    PeerAddr alice = Addr("alice", "pc", "10.0.0.1", 2425);
    presence->EnterPeer(alice, std::uint32_t(CMD_HELLO) | OPT_DIALUP, "", "");
    presence->EnterPeer(alice, std::uint32_t(CMD_HELLO) | OPT_DIALUP, "", "");
    EXPECT_EQ(Count(cfg.dialUpList), 1);
    // Bob's dial-up bit comes with a reply instead of a HELLO, and that adds no entry, so alice's
    // stays the only one.
    presence->EnterPeer(Addr("bob", "pc", "10.0.0.2", 2425),
                        std::uint32_t(CMD_HELLO_REPLY) | OPT_DIALUP, "", "");
    // Carries the own user and host names at a foreign address, so the own copy has to be
    // recognised by name to be kept out of the list.
    PeerAddr self = msg.GetLocalHost();
    self.addr = Ip("10.0.0.3");
    presence->EnterPeer(self, std::uint32_t(CMD_HELLO) | OPT_DIALUP, "", "");
    EXPECT_EQ(Count(cfg.dialUpList), 1);

    // Dropping the peer has to take its dial-up entry along, or later broadcasts would still be
    // sent to that address.
    presence->DropPeer(Known("alice"));
    EXPECT_EQ(Count(cfg.dialUpList), 0);
}

TEST_F(PresenceTest, DialUpEntriesFollowTheirPeerAndAreBounded) {
    auto dialUpAt = [&](const char *ip, int port) {
        for (TListObj *obj = cfg.dialUpList.First(); obj; obj = cfg.dialUpList.Next(obj)) {
            // The cast relies on dialUpList holding nothing but AddrEntry objects.
            auto *e = static_cast<AddrEntry *>(obj);
            if (e->addr == Ip(ip) && e->portNo == PortToNet(port))
                return true;
        }
        return false;
    };
    const std::uint32_t dialUpHello = std::uint32_t(CMD_HELLO) | OPT_DIALUP;
    presence->EnterPeer(Addr("alice", "pc", "10.0.0.1", 2425), dialUpHello, "", "");
    presence->EnterPeer(Addr("alice", "pc", "10.0.0.9", 2425), dialUpHello, "", ""); // moved
    EXPECT_FALSE(dialUpAt("10.0.0.1", 2425));
    EXPECT_TRUE(dialUpAt("10.0.0.9", 2425));
    // Bob has no dial-up bit, so the count falls to zero: removing alice's record removes her
    // entry too, and his arrival adds none.
    presence->EnterPeer(Addr("bob", "pc", "10.0.0.9", 2425), CMD_HELLO, "", ""); // replaces her
    EXPECT_EQ(Count(cfg.dialUpList), 0);

    // Different ports on one address keep all these peers apart, so the limit is met by distinct
    // entries and not by duplicates being merged.
    for (int i = 0; i < MAX_DIALUP_PEERS + 5; i++)
        presence->EnterPeer(Addr(("d" + std::to_string(i)).c_str(), "pc", "10.0.1.1", 3000 + i),
                            dialUpHello, "", "");
    EXPECT_EQ(Count(cfg.dialUpList), MAX_DIALUP_PEERS);
}

TEST_F(PresenceTest, TheKnownPeerTableHasACeiling) {
    // In the order of both views, so that each insert appends.
    for (int i = 0; i < MAX_KNOWN_PEERS; i++) {
        char user[16];
        // The zero padding makes the order of the names match the order of the numbers, as u000009
        // sorts before u000010 while u9 would sort after u10.
        snprintf(user, sizeof(user), "u%06d", i);
        PeerAddr rec = Addr(user, "pc", "10.0.0.1", 0);
        // Set directly instead of through PortToNet, whose swapped bytes would not rise with i on
        // a little-endian machine.
        rec.portNo = std::uint32_t(i + 1);
        presence->EnterPeer(rec, CMD_HELLO, "", "");
    }
    ASSERT_EQ(peers.Count(), MAX_KNOWN_PEERS);
    // Capturing starts once the table is full, so the line count covers just the two refusals that
    // follow.
    testing::internal::CaptureStderr();
    presence->EnterPeer(Addr("late", "pc", "10.0.0.2", 2425), CMD_HELLO, "", "");
    presence->EnterPeer(Addr("later", "pc", "10.0.0.3", 2425), CMD_HELLO, "", "");
    std::string noted = testing::internal::GetCapturedStderr();
    EXPECT_EQ(peers.Count(), MAX_KNOWN_PEERS);
    EXPECT_EQ(Known("late"), nullptr);
    EXPECT_EQ(std::count(noted.begin(), noted.end(), '\n'), 1) << noted; // one line a minute
    // Known peers are still kept current.
    PeerAddr first = Addr("u000000", "pc", "10.0.0.1", 0);
    first.portNo = 1;
    // The ceiling applies to new records only; this entry finds an existing one and changes it in
    // place.
    presence->EnterPeer(first, CMD_HELLO, "new nick", "");
    EXPECT_STREQ(Known("u000000")->nickName, "new nick");
}

TEST_F(PresenceTest, SavedHostRecordIsSharedWithTheStore) {
    Peer *saved = AddSavedHost("carol", 3);
    presence->EnterPeer(Addr("carol", "pc", "10.0.0.7", 2425), CMD_HELLO, "C", "g");
    presence->EnterPeer(Addr("dave", "pc", "10.0.0.8", 2425), CMD_HELLO, "D", "g");
    EXPECT_EQ(Known("carol"), saved);
    // One reference belongs to the store and one to the known-peer list. Dropping the peer gives
    // back the second, which is why saved can still be read afterwards.
    EXPECT_EQ(saved->refCnt, 2);
    EXPECT_EQ(saved->priority, 3);
    EXPECT_STREQ(saved->nickName, "C");
    EXPECT_EQ(Known("dave")->priority, DEFAULT_PRIORITY);

    // Gives the record a key so that its removal can be seen: DropPeer must clear key and
    // capabilities even though the record itself lives on in the store.
    saved->pubKey.key.assign(64, 0x55);
    saved->pubKey.capa = 3;
    presence->DropPeer(saved);
    EXPECT_EQ(Known("carol"), nullptr);
    EXPECT_EQ(cfg.priorityHosts.Find(PEER_VIEW_NAME, *saved), saved);
    EXPECT_EQ(saved->refCnt, 1);
    EXPECT_FALSE(saved->pubKey.HasKey());
    EXPECT_EQ(saved->pubKey.capa, 0u);
}

TEST_F(PresenceTest, GoodbyeDropsThePeerAndReleasesItsShares) {
    Peer *saved = AddSavedHost("alice", 5);
    Wire a;
    a.Send(port, a.As("alice"), CMD_HELLO_REPLY, "Al", "g");
    ASSERT_TRUE(Pump());
    ASSERT_EQ(Known("alice"), saved);
    host.calls.clear();
    // Tells the time of the goodbye from that of the entry, so the updateTime check proves that
    // leaving also stamps the saved record.
    host.now += 100;

    a.Send(port, a.As("alice"), CMD_GOODBYE, "Al", "g");
    ASSERT_TRUE(Pump());
    EXPECT_EQ(Known("alice"), nullptr);
    EXPECT_EQ(peers.Count(), 0);
    // The order matters here: the peer leaves the windows first, and its shares are released after
    // that.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"remove alice", "release alice"}));
    EXPECT_EQ(saved->updateTime, host.now);
    EXPECT_EQ(saved->refCnt, 1);
}

TEST_F(PresenceTest, StatusWordAndEntryText) {
    struct Case {
        int dialUp;
        int absent;
        const char *nick;
        const char *head;
        bool canEncrypt;
        std::uint32_t options; // besides OPT_FILE_SERVER
        std::string text;
    } cases[] = {
        {0, 0, "me", "mtg", false, 0, "me"},
        {1, 0, "me", "mtg", false, OPT_DIALUP, "me"},
        {0, 1, "me", "mtg", false, OPT_ABSENT, "me[mtg]"},
        {0, 1, "me", "", false, OPT_ABSENT, "me"},
        {0, 0, "", "", false, 0, msg.GetLocalHost().userName},
        // The seam of the encryption layer: only the host's answer sets the bit.
        {0, 0, "me", "", true, OPT_CAN_ENCRYPT, "me"},
    };
    ASSERT_GE(msg.GetTcpSocket(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        cfg.DialUpCheck = c.dialUp;
        cfg.AbsenceCheck = c.absent;
        CopyBounded(cfg.NickNameStr, c.nick, CFG_NAMEBUF);
        // The absence title is filled in even where AbsenceCheck is 0, which shows that it joins
        // the text only while absent. An empty title adds no brackets, and an empty nick falls
        // back to the user name.
        CopyBounded(cfg.AbsenceHead[0].data(), c.head, CFG_NAMEBUF);
        host.canEncrypt = c.canEncrypt;
        EXPECT_EQ(presence->StatusWord(), OPT_FILE_SERVER | c.options);
        char text[ENTRY_TEXTBUF];
        // The returned length leaves out the terminator: "me[mtg]" gives 7.
        EXPECT_EQ(presence->EntryText(text), int(c.text.size()));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(PresenceTest, VersionAndAbsenceQueriesAreAnswered) {
    // Set before the first away query, which is sent while not absent, so that case also shows the
    // stored text staying out of the reply.
    CopyBounded(cfg.AbsenceStr[0].data(), "out for lunch", MAX_PATH);
    struct Case {
        int absent;
        std::uint32_t query;
        std::uint32_t reply;
        std::string text;
    } cases[] = {
        {0, CMD_VERSION_QUERY, CMD_VERSION_REPLY, "Win32 ed. Ver2.01"},
        {0, CMD_AWAY_QUERY, CMD_AWAY_REPLY, Utf8ToWire("非离开模式")},
        {1, CMD_AWAY_QUERY, CMD_AWAY_REPLY, "out for lunch"},
    };
    Wire a;
    int no = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        cfg.AbsenceCheck = c.absent;
        // Every query gets a fresh number. The same query repeated with the same number from one
        // sender would go unanswered for a while.
        a.Send(port, a.As("alice"), c.query, nullptr, nullptr, no++);
        ASSERT_TRUE(Pump());
        Packet packet;
        ASSERT_TRUE(a.Receive(&packet));
        EXPECT_EQ(packet.command, c.reply);
        EXPECT_EQ(packet.msgBuf, c.text);
    }
}

// A query is some 30 bytes from a source anyone can forge; a key reply is ten times that.
TEST_F(PresenceTest, QueriesFromForgedSendersGetBoundedAnswers) {
    Wire a;
    auto answered = [&](Wire &wire) {
        int n = 0;
        Packet packet;
        while (wire.Receive(&packet, 50))
            n++;
        return n;
    };
    auto ask = [&](Wire &wire, std::uint32_t query, int no) {
        presence->RoutePacket(*Decode(wire.As("alice"), query, "20003", nullptr, no));
    };
    // Three rounds of numbers 40 and 42, plus 41 once, are seven packets but three different
    // queries, hence three answers.
    for (int i = 0; i < 3; i++) { // the same packets again and again
        ask(a, CMD_VERSION_QUERY, 40);
        ask(a, CMD_AWAY_QUERY, 42);
    }
    ask(a, CMD_VERSION_QUERY, 41);
    EXPECT_EQ(answered(a), 3);
    for (int i = 0; i < 3; i++)
        ask(a, CMD_KEY_REQUEST, 50);
    EXPECT_EQ(host.handled, std::vector<std::string>{"keyrequest 50 new"});
    // Once this time has passed a number already answered is answered again, so a repeat is held
    // back for a limited time only.
    host.now += QUERY_REPEAT_SEC;
    ask(a, CMD_VERSION_QUERY, 40);
    EXPECT_EQ(answered(a), 1);

    // So many a second in all, from however many senders.
    host.now += QUERY_REPEAT_SEC;
    std::vector<std::unique_ptr<Wire>> wires;
    int sum = 0;
    for (int i = 0; i < QUERY_ANSWERS_PER_SEC + 3; i++) {
        // These wires share one address and differ in their system-chosen port, which is enough to
        // make each a sender of its own. The vector keeps their sockets open until the answers are
        // counted. The clock stands still meanwhile, so all queries fall into one second and three
        // get no answer.
        wires.push_back(std::make_unique<Wire>());
        ask(*wires.back(), CMD_AWAY_QUERY, 60);
    }
    for (auto &wire : wires)
        sum += answered(*wire);
    EXPECT_EQ(sum, QUERY_ANSWERS_PER_SEC);
}

TEST_F(PresenceTest, EntryBroadcastReachesTargetsAndDialUpPeers) {
    Wire target("127.0.0.4"), dial("127.0.0.5"), caller("127.0.0.6");
    AddEntry(cfg.broadcastList, target);
    AddEntry(cfg.dialUpList, dial);
    // Packets keep arriving during the pause.
    host.onWait = [&] {
        caller.Send(port, caller.As("carol"), CMD_HELLO_REPLY, "C", "g");
        // Runs inside BroadcastEntry, while it pauses: the packet is dispatched and carol entered
        // before the broadcast has finished, so the lists may change under it.
        Pump();
    };
    presence->BroadcastEntry(CMD_HELLO);
    EXPECT_NE(Known("carol"), nullptr);
    EXPECT_EQ(host.waits, std::vector<int>{500});
    std::uint32_t word = presence->StatusWord() | CMD_HELLO;
    // Broadcast targets get a NOOP ahead of the entry, while dial-up peers get the entry alone.
    ExpectNoop(target);
    ExpectEntry(target, word, "me", "grp");
    ExpectEntry(dial, word, "me", "grp");
    EXPECT_TRUE(target.Silent());
    EXPECT_TRUE(dial.Silent());
    EXPECT_EQ(host.timers[TIMER_EXTEND_ENTRY], 5000u);

    // The extended round repeats the entry to both kinds of receiver without another NOOP, and
    // stops its own timer so that it runs once.
    EXPECT_TRUE(presence->OnTimer(TIMER_EXTEND_ENTRY));
    EXPECT_FALSE(host.Running(TIMER_EXTEND_ENTRY));
    ExpectEntry(target, word, "me", "grp");
    ExpectEntry(dial, word, "me", "grp");

    host.onWait = nullptr;
    host.timers.clear();
    cfg.ExtendEntry = 0;
    presence->BroadcastEntry(CMD_HELLO);
    EXPECT_FALSE(host.Running(TIMER_EXTEND_ENTRY));
    presence->BroadcastEntry(CMD_STATUS_CHANGE);
    EXPECT_FALSE(host.Running(TIMER_EXTEND_ENTRY));
}

TEST_F(PresenceTest, ExitSaysGoodbyeTwice) {
    Wire target;
    AddEntry(cfg.broadcastList, target);
    presence->BroadcastExit();
    // Each of the two rounds has the 500 ms pause of a broadcast, and 100 ms lie between them.
    EXPECT_EQ(host.waits, (std::vector<int>{500, 100, 500}));
    std::uint32_t word = presence->StatusWord() | CMD_GOODBYE;
    for (int i = 0; i < 2; i++) {
        ExpectNoop(target);
        ExpectEntry(target, word, "me", "grp");
    }
    EXPECT_TRUE(target.Silent());
}

TEST_F(PresenceTest, DirectedEntryAddsDialUpBitAndLoopbackFindsItself) {
    cfg.DialUpCheck = 1;
    Wire a;
    presence->SendEntry(a.addr, a.port, CMD_HELLO);
    ExpectEntry(a, presence->StatusWord() | OPT_DIALUP | CMD_HELLO, "me", "grp");
    // Command 0 is sent bare: ExpectNoop compares the whole word, so no status options may be
    // added to it.
    presence->SendEntry(a.addr, a.port, 0);
    ExpectNoop(a);

    // What the main window sends when a send window opens on an empty list.
    cfg.DialUpCheck = 0;
    // The packet goes to the presence's own socket, so its own HELLO comes back through dispatch
    // and enters it in the list under its own names.
    presence->SendEntry(Ip("127.0.0.1"), PortToNet(port), CMD_HELLO);
    ASSERT_TRUE(Pump());
    EXPECT_NE(Known(msg.GetLocalHost().userName, msg.GetLocalHost().hostName), nullptr);
}

TEST_F(PresenceTest, ListFetchProbesTwiceThenAnnounces) {
    Wire target;
    AddEntry(cfg.broadcastList, target);
    // With ListGet set, StartEntry asks the others for their list and holds back its own HELLO
    // until that has come to nothing.
    cfg.ListGet = 1;

    presence->StartEntry();
    EXPECT_EQ(presence->ListTimer(), int(TIMER_LIST_PROBE));
    EXPECT_EQ(host.timers[TIMER_LIST_PROBE], 3000u);
    EXPECT_EQ(presence->ListWaitStart(), host.now);
    ExpectNoop(target);
    ExpectEntry(target, presence->StatusWord() | CMD_LIST_PROBE2, "me", "grp");

    // Within ListGetMSec of the last start a second start does nothing.
    presence->StartEntry();
    EXPECT_TRUE(target.Silent());

    // Three seconds match the 3000 ms timer, and make the restarted ListWaitStart differ from the
    // first one.
    host.now += 3;
    presence->OnTimer(TIMER_LIST_PROBE);
    EXPECT_EQ(presence->ListTimer(), int(TIMER_LIST_RETRY));
    EXPECT_FALSE(host.Running(TIMER_LIST_PROBE));
    EXPECT_EQ(host.timers[TIMER_LIST_RETRY], 3000u);
    EXPECT_EQ(presence->ListWaitStart(), host.now);
    ExpectNoop(target);
    ExpectEntry(target, presence->StatusWord() | std::uint32_t(CMD_LIST_PROBE2) | OPT_LIST_RETRY,
                "me", "grp");

    // Nobody answered the retry either, so the fetch is given up: the timer and the start time
    // return to 0 and the ordinary entry goes out.
    presence->OnTimer(TIMER_LIST_RETRY);
    EXPECT_EQ(presence->ListTimer(), 0);
    EXPECT_EQ(presence->ListWaitStart(), 0);
    ExpectNoop(target);
    ExpectEntry(target, presence->StatusWord() | CMD_HELLO, "me", "grp");
    EXPECT_TRUE(target.Silent());
}

TEST_F(PresenceTest, RefreshIsGuardedAndPurgesStalePeers) {
    const std::int32_t t0 = host.now;
    auto enter = [&](const char *user, std::int32_t at) {
        host.now = at;
        // The port follows the current count, so the peers at this one address don't replace each
        // other. The lambda also leaves the clock at the given time, which is why host.now is set
        // again before each refresh.
        presence->EnterPeer(Addr(user, "pc", "10.0.0.1", 2000 + int(peers.Count())), CMD_HELLO, "",
                            "");
    };
    enter("alice", t0 - 5);
    enter("bob", t0);

    host.now = t0;
    presence->RefreshPeers(true); // Ctrl held: keeps everybody
    EXPECT_EQ(peers.Count(), 2);
    EXPECT_EQ(host.waits.size(), 1u);

    // Both ends of the guard stay closed: exactly 5 seconds after the refresh at t0 is still too
    // early. An unchanged number of waits shows that no broadcast went out.
    for (std::int32_t at : {t0 + 3, t0 + 5}) { // at most one refresh in 5 seconds
        host.now = at;
        presence->RefreshPeers(false);
        EXPECT_EQ(peers.Count(), 2);
        EXPECT_EQ(host.waits.size(), 1u);
    }

    enter("carol", t0 + 7);
    host.now = t0 + 8; // within the 10-second window: only the silent ones go
    presence->RefreshPeers(false);
    // Alice was last heard at t0 - 5, before the previous refresh, and goes. Bob was heard at t0,
    // the very moment of that refresh, and stays.
    EXPECT_EQ(Known("alice"), nullptr);
    EXPECT_NE(Known("bob"), nullptr);
    EXPECT_NE(Known("carol"), nullptr);
    EXPECT_EQ(host.waits.size(), 2u);

    host.now = t0 + 40; // long after: the list starts afresh
    host.calls.clear();
    presence->RefreshPeers(false);
    EXPECT_EQ(peers.Count(), 0);
    EXPECT_EQ(host.calls.front(), "clear");
    EXPECT_EQ(host.waits.size(), 3u);

    // A list fetch under way is not interrupted.
    cfg.ListGet = 1;
    host.now = t0 + 50;
    presence->RefreshPeers(false); // starts the fetch: timer 260
    ASSERT_NE(presence->ListTimer(), 0);
    enter("dave", t0 + 60);
    // Thirty seconds after the last refresh the list would normally be emptied, as at t0 + 40
    // above. Dave stays because the list timer is still set.
    host.now = t0 + 80;
    presence->RefreshPeers(false);
    EXPECT_NE(Known("dave"), nullptr);
}

TEST_F(PresenceTest, BadDatagramsAreDroppedAndReadingGoesOn) {
    Wire a;
    for (const char *bytes : {"2:1:u:h:1:x", "1:1:u:h", "", "garbage"}) {
        a.SendBytes(port, bytes);
        // Each datagram must be taken off the socket even when it is rejected; one left behind
        // would be read in place of the next.
        if (*bytes)
            ASSERT_TRUE(Pump());
        else
            presence->DispatchPacket(); // a zero-length datagram
    }
    EXPECT_EQ(peers.Count(), 0);
    EXPECT_TRUE(host.handled.empty());

    a.Send(port, a.As("alice"), CMD_HELLO, "Al", "g");
    ASSERT_TRUE(Pump());
    EXPECT_EQ(peers.Count(), 1);
}

TEST_F(PresenceTest, OneReadinessEventReadsEverythingWaiting) {
    // One address per peer: a peer at another's address replaces it.
    Wire w[] = {Wire("127.0.0.11"), Wire("127.0.0.12"), Wire("127.0.0.13"), Wire("127.0.0.14"),
                Wire("127.0.0.15")};
    const char *users[] = {"u1", "u2", "u3", "u4", "u5"};
    for (int i = 0; i < 5; i++) {
        if (i == 3)
            w[i].SendBytes(port, ""); // an empty datagram in the middle ends nothing
        w[i].Send(port, w[i].As(users[i]), CMD_HELLO_REPLY, users[i], "");
    }
    ASSERT_TRUE(Readable(msg.GetUdpSocket(), 1000));
    // Readable returns at the first datagram. The pause lets the others arrive, so that the single
    // dispatch below has all six to read: five entries and the empty one.
    usleep(50000);
    presence->DispatchPacket();
    EXPECT_EQ(peers.Count(), 5);
    EXPECT_FALSE(msg.DatagramWaiting());
}

TEST_F(PresenceTest, EntryRoundsGoToEveryInterfaceOnce) {
    // Loopback addresses stand in for the broadcast addresses, so the presence's own
    // socket sees what went out.
    auto nif = [](const char *name, const char *addr, const char *mask, const char *bcast) {
        NetIf n;
        n.name = name;
        n.addr = Ip(addr);
        n.netmask = Ip(mask);
        n.broadAddr = Ip(bcast);
        n.flags = NETIF_UP | NETIF_RUNNING | NETIF_BROADCAST;
        return n;
    };
    Wire target("127.0.0.4");
    AddEntry(cfg.broadcastList, target);
    host.netIfs = {nif("eth0", "10.1.0.5", "255.255.255.0", "127.0.0.3"),
                   nif("eth1", "10.2.0.5", "255.255.255.0", "127.0.0.3"),   // the same network
                   nif("eth2", "10.3.0.5", "255.255.255.0", "127.0.0.4"),   // the target has it
                   nif("gone", "10.4.0.5", "255.255.255.0", "10.4.0.255")}; // vanished: no route
    // The target at the own port counts as that address already sent to.
    AddrEntry *atOwnPort = AddEntry(cfg.broadcastList, target);
    // Turns the second entry for the same wire into the presence's own port. Interface eth2
    // broadcasts to that address and port too, so it must not be served a second time.
    atOwnPort->addr = Ip("127.0.0.4");
    atOwnPort->portNo = PortToNet(port);

    presence->BroadcastEntry(CMD_HELLO);
    std::vector<std::uint32_t> seen;
    Packet packet;
    // Takes the packets straight from the transport. Dispatching them would enter peers and queue
    // answers instead of just showing what was sent.
    while (Readable(msg.GetUdpSocket(), 200) && msg.ReceivePacket(&packet))
        seen.push_back(GET_MODE(packet.command));
    // The own-port target and 127.0.0.3, each a NOOP and then the entry.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{CMD_NOOP, CMD_NOOP, CMD_HELLO, CMD_HELLO}));
    // The wire's own port differs from the presence's, so it counts as a separate destination and
    // gets its own NOOP and entry.
    ExpectNoop(target);
    ExpectEntry(target, presence->StatusWord() | CMD_HELLO, "me", "grp");
}

// Without a default route 255.255.255.255 fails in every round: the box comes only for an
// entry that went out nowhere, once, and never for the wake-ups before it.
TEST_F(PresenceTest, OnlyAnEntryThatWentOutNowhereTellsOfTheMissingGateway) {
    Wire target("127.0.0.4");
    AddEntry(cfg.broadcastList, target);
    size_t waitsBefore = 0;
    host.onWait = [&] { waitsBefore = boxes.size(); };
    presence->BroadcastEntry(CMD_HELLO);
    EXPECT_TRUE(boxes.empty()) << "the target had it";

    while (TListObj *entry = cfg.broadcastList.First()) {
        Unlink(entry);
        delete static_cast<AddrEntry *>(entry);
    }
    presence->BroadcastEntry(CMD_HELLO);
    EXPECT_EQ(waitsBefore, 0u) << "not for the wake-ups";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "发送命令失败！\r\n请设置默认的网关。");
    presence->BroadcastEntry(CMD_HELLO);
    EXPECT_EQ(boxes.size(), 1u);
}

// A peer marked silent by a send that missed it is shown again as soon as any packet of
// it arrives; packets of others leave the mark.
TEST_F(PresenceTest, AnyPacketOfASilentPeerClearsItsMark) {
    PeerAddr alice = Addr("alice", "pc", "10.0.0.1", 2425);
    PeerAddr bob = Addr("bob", "pc", "10.0.0.2", 2425);
    for (std::uint32_t command : {std::uint32_t(CMD_MESSAGE_ACK), std::uint32_t(CMD_AWAY_QUERY),
                                  std::uint32_t(CMD_HELLO)}) {
        SCOPED_TRACE(command);
        presence->EnterPeer(alice, CMD_HELLO, "Al", "g");
        presence->EnterPeer(bob, CMD_HELLO, "Bo", "g");
        Known("alice")->silent = true;
        host.calls.clear();
        presence->RoutePacket(*Decode(bob, CMD_MESSAGE_ACK, "1", nullptr));
        EXPECT_TRUE(Known("alice")->silent);
        presence->RoutePacket(*Decode(alice, command, "Al", "g"));
        EXPECT_FALSE(Known("alice")->silent);
        EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "update alice"),
                  host.calls.end());
        presence->DropAllPeers();
    }
}
