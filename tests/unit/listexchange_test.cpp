// The list exchange: slices byte for byte, slices taken back, hostile slices, and a
// whole list fetched from a running copy across several slices.
#include <cstdio>
#include <string>
#include <vector>

#include "presence_fixture.h"

using namespace presence_test;
using namespace std::string_literals;

namespace {
std::string Header(int next, int rows) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%5d\x07%5d\x07", next, rows);
    return buf;
}

std::string Row(const std::string &user, const std::string &host, long status,
                const std::string &ip, int wirePort, const std::string &nick,
                const std::string &group) {
    const std::string sep = "\x07";
    return user + sep + host + sep + std::to_string(status) + sep + ip + sep +
           std::to_string(wirePort) + sep + nick + sep + group + sep;
}

// Rows of peers named r0, r1 ... at 10.0.x.y:2425.
std::string Rows(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; i++)
        text += Row("r" + std::to_string(i), "pc", 0,
                    "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 30985,
                    "\x08", "\x08");
    return text;
}
} // namespace

class ListExchangeTest : public PresenceFixture {
protected:
    // Sends text as a CMD_LIST_REPLY from the wire and routes it.
    void Reply(Wire &wire, const std::string &text) {
        presence->RoutePacket(*Decode(wire.As("holder"), CMD_LIST_REPLY, text.c_str(), nullptr));
    }
    // The start index the presence asks the wire for next, or -1 when it asks nothing.
    int Requested(Wire &wire) {
        Packet packet;
        if (!wire.Receive(&packet, 300))
            return -1;
        EXPECT_EQ(packet.command, std::uint32_t(CMD_LIST_REQUEST));
        return atoi(packet.msgBuf);
    }
    // Starts a list fetch that holder offers to answer.
    void AwaitList(Wire &holder) {
        cfg.ListGet = 1;
        presence->StartEntry();
        ASSERT_NE(presence->ListWaitStart(), 0);
        presence->RoutePacket(*Decode(holder.As("holder"), CMD_LIST_OFFER, "", nullptr));
        ASSERT_EQ(Requested(holder), 0);
    }
};

TEST_F(ListExchangeTest, SliceIsByteExact) {
    presence->EnterPeer(Addr("carol", "pc3", "192.168.1.20", 2425), CMD_HELLO_REPLY, "Caro", "g");
    presence->EnterPeer(Addr("alice", "pc1", "10.0.0.1", 2425),
                        std::uint32_t(CMD_HELLO) | OPT_FILE_SERVER, "Al", "dev");
    presence->EnterPeer(Addr("bob", "pc2", "10.0.0.2", 2426),
                        std::uint32_t(CMD_STATUS_CHANGE) | OPT_ABSENT, "", "");
    // Port 2425 lies in memory as 09 79, read little-endian 30985; 2426 gives 31241.
    const std::string alice = Row("alice", "pc1", 0x200000, "10.0.0.1", 30985, "Al", "dev");
    const std::string bob = Row("bob", "pc2", 0x100, "10.0.0.2", 31241, "\x08", "\x08");
    const std::string carol = Row("carol", "pc3", 0, "192.168.1.20", 30985, "Caro", "g");
    struct Case {
        const char *request;
        std::string slice;
    } cases[] = {
        {"", Header(0, 3) + alice + bob + carol},   {"0", Header(0, 3) + alice + bob + carol},
        {"1", Header(0, 2) + bob + carol},          {"5", Header(0, 0)},
        {"-3", Header(0, 3) + alice + bob + carol},
    };
    Wire getter;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        host.now += STRANGER_LIST_SEC; // "", "0" and "-3" all ask from index 0
        getter.Send(port, getter.As("getter"), CMD_LIST_REQUEST, c.request);
        ASSERT_TRUE(Pump());
        Packet packet;
        ASSERT_TRUE(getter.Receive(&packet));
        EXPECT_EQ(packet.command, std::uint32_t(CMD_LIST_REPLY));
        EXPECT_EQ(std::string(packet.msgBuf), c.slice);
        EXPECT_EQ(packet.msgBuf[packet.exOffset], '\0');
    }

    cfg.AllowSendList = 0;
    getter.Send(port, getter.As("getter"), CMD_LIST_REQUEST, "");
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(getter.Silent());
}

TEST_F(ListExchangeTest, LongListIsSentInSlicesThatFit) {
    // Rows of about 218 bytes: 75 of them would end within 40 bytes of the limit, where the
    // packet's header no longer fits beside the slice.
    const std::string name(49, 'u');
    for (int i = 0; i < 300; i++) {
        std::string user = name.substr(0, 45) + std::to_string(1000 + i);
        presence->EnterPeer(Addr(user.c_str(), name.c_str(), "10.0.0.10", 3000 + i), CMD_HELLO,
                            name.c_str(), name.c_str());
    }
    Wire getter;
    presence->EnterPeer(getter.As("getter"), CMD_HELLO_REPLY, "", ""); // a known getter
    int start = 0;
    int slices = 0;
    do {
        host.now++; // within the slices a second
        getter.Send(port, getter.As("getter"), CMD_LIST_REQUEST, std::to_string(start).c_str());
        ASSERT_TRUE(Pump());
        Packet packet;
        ASSERT_TRUE(getter.Receive(&packet)); // refused when longer than a receiver reads
        int next = 0, announced = 0;
        int rows = ResolveListSlice(packet.msgBuf, &next, &announced, [](const ListRow &) {});
        ASSERT_GT(rows, 0);
        EXPECT_EQ(rows, announced);
        start = next;
        slices++;
    } while (start != 0);
    EXPECT_GE(slices, 3);
}

TEST_F(ListExchangeTest, SlicesAreTakenUntilTheLastOne) {
    Wire holder;
    AwaitList(holder);
    host.timers.clear();

    Reply(holder, Header(150, 150) + Rows(0, 150));
    EXPECT_EQ(peers.Count(), 150);
    EXPECT_EQ(Requested(holder), 150);
    EXPECT_EQ(host.timers[TIMER_LIST_RETRY], 3000u);
    EXPECT_EQ(presence->ListTimer(), int(TIMER_LIST_RETRY));

    // An incomplete last row: asked again from the first missing one.
    Reply(holder, Header(0, 3) + Rows(150, 2) + "r152\x07pc\x07");
    EXPECT_EQ(peers.Count(), 152);
    EXPECT_EQ(Requested(holder), 1); // |0 + 2 - 3|, as computed on the wire

    size_t waits = host.waits.size();
    Reply(holder, Header(0, 2) + Rows(152, 2));
    EXPECT_EQ(peers.Count(), 154);
    EXPECT_EQ(Requested(holder), -1);
    EXPECT_EQ(presence->ListWaitStart(), 0);
    EXPECT_EQ(host.waits.size(), waits + 1); // the entry broadcast follows

    Peer *row = Known("r7");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->addr, Ip("10.0.0.8"));
    EXPECT_EQ(row->portNo, PortToNet(2425));
    EXPECT_STREQ(row->nickName, "");

    // Not waiting any more: further slices are ignored.
    Reply(holder, Header(0, 1) + Rows(500, 1));
    EXPECT_EQ(Known("r500"), nullptr);
}

TEST_F(ListExchangeTest, HostileSlicesAreBounded) {
    const std::string longName(300, 'x');
    struct Case {
        const char *what;
        std::string slice;
        int entered;
        int request; // -1: none
    } cases[] = {
        {"empty", "", 0, -1},
        {"no count", "    0\x07", 0, -1},
        {"no rows, count only", Header(0, 0), 0, -1},
        {"10,000 rows announced", Header(0, 10000) + Rows(0, 3), 3, 9997},
        {"absurd numbers", "2147483647\x07-2147483648\x07" + Rows(0, 1), 1, 2147483647},
        {"negative next", "-5\x07-5\x07" + Rows(0, 1), 1, 1},
        {"separators only", "\x07\x07\x07\x07\x07\x07\x07\x07\x07", 0, -1},
        {"over-long fields (last: looked at below)",
         Header(0, 1) +
             Row(longName, longName, 99999999999L, "999.1.1.1", 99999999, longName, longName),
         1, -1},
    };
    Wire holder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        presence->DropAllPeers();
        AwaitList(holder);
        Reply(holder, c.slice);
        EXPECT_EQ(peers.Count(), c.entered);
        EXPECT_EQ(Requested(holder), c.request);
        host.now += 10; // past the list guard for the next start
    }
    Peer *odd = peers.Count() ? peers.Item(PEER_VIEW_NAME, 0) : nullptr;
    ASSERT_NE(odd, nullptr); // the over-long row is entered cut
    EXPECT_EQ(std::string(odd->userName), longName.substr(0, MAX_NAMEBUF - 1));
    EXPECT_EQ(std::string(odd->nickName), longName.substr(0, MAX_NAMEBUF - 1));
}

TEST_F(ListExchangeTest, ProbesAreAnsweredByRule) {
    struct Case {
        int allow;
        int listGet;
        std::uint32_t probe;
        bool waiting; // the own list fetch started just now
        bool offer;
    } cases[] = {
        {1, 0, CMD_LIST_PROBE2, false, true},
        {0, 0, CMD_LIST_PROBE2, false, false},
        {1, 1, CMD_LIST_PROBE2, false, false},
        {1, 1, std::uint32_t(CMD_LIST_PROBE2) | OPT_LIST_RETRY, false, true},
        {1, 0, CMD_LIST_PROBE2, true, false},
    };
    Wire getter;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.allow) + std::to_string(c.listGet) + std::to_string(c.probe) +
                     std::to_string(c.waiting));
        host.now += 10;
        cfg.AllowSendList = c.allow;
        cfg.ListGet = c.listGet;
        if (c.waiting)
            presence->StartEntry();
        getter.Send(port, getter.As("getter"), c.probe, "g", "grp");
        ASSERT_TRUE(Pump());
        Packet packet;
        if (c.offer) {
            ASSERT_TRUE(getter.Receive(&packet));
            EXPECT_EQ(packet.command, std::uint32_t(CMD_LIST_OFFER));
            EXPECT_STREQ(packet.msgBuf, "");
        }
        EXPECT_TRUE(getter.Silent());
    }
}

TEST_F(ListExchangeTest, ListsAreTakenOnlyFromTheHolderAsked) {
    Wire holder("127.0.0.2"), stranger("127.0.0.3");
    // Not fetching (list fetching off, the entry just sent): an offer is not answered, a
    // reply not taken.
    presence->StartEntry();
    presence->RoutePacket(*Decode(holder.As("holder"), CMD_LIST_OFFER, "", nullptr));
    EXPECT_EQ(Requested(holder), -1);
    Reply(holder, Header(0, 1) + Rows(0, 1));
    EXPECT_EQ(peers.Count(), 0);

    host.now += cfg.ListGetMSec / 1000; // past the guard of a new entry
    AwaitList(holder);
    presence->RoutePacket(*Decode(stranger.As("other"), CMD_LIST_OFFER, "", nullptr));
    EXPECT_EQ(Requested(stranger), -1); // the first holder to offer is the one asked
    Reply(stranger, Header(0, 1) + Rows(0, 1));
    EXPECT_EQ(peers.Count(), 0);
    Reply(holder, Header(2, 1) + Rows(1, 1));
    EXPECT_EQ(peers.Count(), 1);
    EXPECT_EQ(Requested(holder), 2);

    // Rows carrying the dial-up option do not make dial-up peers: only entries do.
    Reply(holder, Header(0, 1) + Row("dial", "pc", 0x10000, "10.0.9.9", 30985, "\x08", "\x08"));
    EXPECT_NE(Known("dial"), nullptr);
    EXPECT_EQ(Count(cfg.dialUpList), 0);
    EXPECT_EQ(presence->ListWaitStart(), 0);
}

TEST_F(ListExchangeTest, ForgedRequestsGetFewSlices) {
    presence->EnterPeer(Addr("alice", "pc1", "10.0.0.1", 2425), CMD_HELLO, "", "");
    auto slices = [](Wire &wire) {
        int n = 0;
        Packet packet;
        while (wire.Receive(&packet, 50))
            n += packet.command == std::uint32_t(CMD_LIST_REPLY);
        return n;
    };
    auto request = [&](Wire &wire, const char *start) {
        presence->RoutePacket(*Decode(wire.As("getter"), CMD_LIST_REQUEST, start, nullptr));
    };
    Wire one, stranger;
    presence->EnterPeer(one.As("getter"), CMD_HELLO_REPLY, "", "");
    for (int i = 0; i < 5; i++)
        request(one, "0");
    request(one, "1");
    EXPECT_EQ(slices(one), 2); // repeats of one start: one slice
    host.now += LIST_REPEAT_SEC;
    request(one, "0");
    EXPECT_EQ(slices(one), 1);

    // A requester nobody knows: one slice in STRANGER_LIST_SEC, whatever start it asks.
    for (int i = 0; i < 5; i++)
        request(stranger, std::to_string(i).c_str());
    EXPECT_EQ(slices(stranger), 1);
    host.now += STRANGER_LIST_SEC - 1;
    request(stranger, "7");
    EXPECT_EQ(slices(stranger), 0);
    host.now += 1;
    request(stranger, "8");
    EXPECT_EQ(slices(stranger), 1);

    // So many per second in all; one more waits for the next second.
    host.now += LIST_REPEAT_SEC;
    std::vector<std::unique_ptr<Wire>> wires;
    for (int i = 0; i < LIST_REPLIES_PER_SEC + 3; i++) {
        wires.push_back(std::make_unique<Wire>());
        request(*wires.back(), "0");
    }
    int answered = 0;
    for (auto &wire : wires)
        answered += slices(*wire);
    EXPECT_EQ(answered, LIST_REPLIES_PER_SEC);
    ASSERT_TRUE(host.Running(TIMER_LIST_DEFER));
    host.now++;
    EXPECT_TRUE(presence->OnTimer(TIMER_LIST_DEFER));
    EXPECT_EQ(slices(*wires.back()), 1); // the last one held over
    EXPECT_FALSE(host.Running(TIMER_LIST_DEFER));
}

// The getter's side of a second copy in the same process.
struct Copy {
    explicit Copy(int port)
        : port(port), cfg(port), msg(port), presence(msg, cfg, peers, port, host) {}
    bool Pump(int ms) {
        if (!Readable(msg.GetUdpSocket(), ms))
            return false;
        presence.DispatchPacket();
        return true;
    }
    int port;
    FakeHost host;
    Cfg cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    MsgMng msg;
    Presence presence;
};

TEST_F(ListExchangeTest, WholeListIsFetchedFromARunningCopy) {
    const std::string pad(40, 'p');
    for (int i = 0; i < 400; i++) {
        std::string user = "user" + std::to_string(i) + pad;
        std::string nick = "nick" + std::to_string(i) + pad;
        presence->EnterPeer(Addr(user.c_str(), ("host" + pad).c_str(), "10.1.0.1", 5000 + i),
                            CMD_HELLO | (i % 3 ? 0u : std::uint32_t(OPT_ABSENT)), nick.c_str(),
                            i % 2 ? "" : "group");
    }
    Copy getter(FreePort());
    ASSERT_TRUE(getter.msg.GetStatus());
    getter.cfg.ListGet = 1;
    getter.presence.StartEntry();
    getter.presence.SendEntry(Ip("127.0.0.1"), PortToNet(port),
                              std::uint32_t(CMD_LIST_PROBE2) | OPT_LIST_RETRY);

    int requests = 0;
    for (int step = 0; step < 200 && getter.presence.ListWaitStart() != 0; step++) {
        if (Pump(50)) // the holder answers probes and requests
            requests++;
        if (host.Running(TIMER_LIST_DEFER)) { // over the slices a second: a second later
            host.now++;
            presence->OnTimer(TIMER_LIST_DEFER);
        }
        getter.Pump(50);
    }
    EXPECT_EQ(getter.presence.ListWaitStart(), 0);
    EXPECT_GE(requests, 4); // the probe and at least three slices
    ASSERT_EQ(getter.peers.Count(), peers.Count());
    for (int i = 0; i < peers.Count(); i++) {
        const Peer *want = peers.Item(PEER_VIEW_NAME, i);
        const Peer *got = getter.peers.Find(PEER_VIEW_NAME, *want);
        ASSERT_NE(got, nullptr) << want->userName;
        EXPECT_EQ(got->addr, want->addr);
        EXPECT_EQ(got->portNo, want->portNo);
        EXPECT_EQ(got->status, want->status);
        EXPECT_STREQ(got->nickName, want->nickName);
        EXPECT_STREQ(got->groupName, want->groupName);
    }
}
