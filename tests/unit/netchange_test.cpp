// Network changes: which reports announce or refresh, one round per settling time, the
// guards of the entry and the refresh, and a resume seen on the clocks.
#include <vector>

#include "presence/netchange.h"
#include "presence_fixture.h"

using namespace presence_test;

namespace {
NetEvent AddrEvent(NetEventKind kind, const char *ip, int index = 2) {
    NetEvent ev{kind};
    ev.ifIndex = index;
    ev.addr = Ip(ip);
    return ev;
}

NetEvent Link(int index, bool running, bool loopback = false) {
    NetEvent ev{NETEV_LINK};
    ev.ifIndex = index;
    ev.running = running;
    ev.loopback = loopback;
    return ev;
}
} // namespace

class NetChangeTest : public PresenceFixture {
protected:
    NetChangeTest() {
        host.now = 2000000;
        host.onWait = nullptr;
    }
    // Timer 266 fires; true when an entry round went out (the list wait starts then).
    bool Settle() {
        std::int32_t before = presence->ListWaitStart();
        EXPECT_TRUE(change.OnTimer(TIMER_NET_SETTLE));
        return presence->ListWaitStart() != before;
    }
    int SettleTimersSet() const {
        int n = 0;
        for (unsigned id : host.setTimerCalls)
            n += id == TIMER_NET_SETTLE;
        return n;
    }
    NetChange change{*presence, host};
};

TEST_F(NetChangeTest, WhichReportsAnnounceOrRefresh) {
    struct {
        const char *name;
        std::vector<NetEvent> events;
        bool announce, refresh;
    } cases[] = {
        {"address added", {AddrEvent(NETEV_ADDR_NEW, "10.98.0.1")}, true, false},
        {"address gone", {AddrEvent(NETEV_ADDR_DEL, "10.98.0.1")}, false, true},
        {"the same address added twice",
         {AddrEvent(NETEV_ADDR_NEW, "10.98.0.1"), AddrEvent(NETEV_ADDR_NEW, "10.98.0.1")},
         true,
         false},
        {"loopback address", {AddrEvent(NETEV_ADDR_NEW, "127.0.0.9")}, false, false},
        {"a new link comes up", {Link(3, true)}, true, false},
        {"a new link appears down", {Link(3, false)}, false, false},
        {"a link goes down", {Link(3, true), Link(3, false)}, true, true},
        {"the same state reported again", {Link(4, false), Link(4, false)}, false, false},
        {"loopback link", {Link(1, true, true)}, false, false},
        {"reports were lost", {NetEvent{NETEV_LOST}}, false, true},
    };
    for (auto &c : cases) {
        NetChange fresh(*presence, host);
        fresh.OnEvents(c.events);
        EXPECT_EQ(fresh.AnnouncePending(), c.announce) << c.name;
        EXPECT_EQ(fresh.RefreshPending(), c.refresh) << c.name;
    }
}

TEST_F(NetChangeTest, LinksAndAddressesAtTheStartAreKnown) {
    NetIf eth0;
    eth0.ifIndex = 2;
    eth0.addr = Ip("10.99.0.1");
    eth0.flags = NETIF_UP | NETIF_RUNNING | NETIF_BROADCAST;
    NetIf lo = eth0;
    lo.ifIndex = 1;
    lo.flags |= NETIF_LOOPBACK;
    change.Seed({eth0, lo});
    // No change of state, and the address again as a renewed lease reports it.
    change.OnEvents({Link(2, true), Link(1, false), AddrEvent(NETEV_ADDR_NEW, "10.99.0.1")});
    EXPECT_FALSE(change.AnnouncePending() || change.RefreshPending());
    change.OnEvents({Link(2, false)});
    EXPECT_TRUE(change.RefreshPending());
    // Gone and back: counts both times.
    change.OnEvents(
        {AddrEvent(NETEV_ADDR_DEL, "10.99.0.1"), AddrEvent(NETEV_ADDR_NEW, "10.99.0.1")});
    EXPECT_TRUE(change.AnnouncePending());
}

TEST_F(NetChangeTest, ManyChangesMakeOneRoundAfterTheSettlingTime) {
    for (int i = 0; i < 50; i++)
        change.OnEvents({Link(3, i % 2 == 0), AddrEvent(NETEV_ADDR_NEW, "10.98.0.1")});
    EXPECT_EQ(SettleTimersSet(), 1);
    EXPECT_EQ(host.timers[TIMER_NET_SETTLE], NET_SETTLE_MSEC);
    EXPECT_EQ(host.waits.size(), 0u); // nothing sent yet

    presence->EnterPeer(Addr("alice", "pc", "10.0.0.7", 2425), CMD_HELLO_REPLY, "A", "");
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(host.Running(TIMER_NET_SETTLE));
    // A link went down among the changes: the refresh dropped the peers, then announced.
    EXPECT_EQ(peers.Count(), 0);
    EXPECT_EQ(host.waits.size(), 1u); // one entry round
    EXPECT_FALSE(change.AnnouncePending() || change.RefreshPending());

    // The next change starts a new settling time.
    host.now += 10;
    change.OnEvents({AddrEvent(NETEV_ADDR_NEW, "10.97.0.1")});
    EXPECT_EQ(SettleTimersSet(), 2);
    EXPECT_TRUE(Settle());
    EXPECT_EQ(host.waits.size(), 2u);
}

TEST_F(NetChangeTest, ARecentEntryOrRefreshPostponesTheRound) {
    presence->StartEntry(); // at start, just before the change
    host.waits.clear();
    change.OnEvents({AddrEvent(NETEV_ADDR_NEW, "10.98.0.1")});
    host.now += 2;
    EXPECT_FALSE(Settle()); // within ListGetMSec of that entry: later, not never
    EXPECT_TRUE(host.Running(TIMER_NET_SETTLE));
    EXPECT_TRUE(change.AnnouncePending());
    host.now += 2;
    EXPECT_TRUE(Settle());
    EXPECT_FALSE(change.AnnouncePending());

    // A refresh a moment ago holds the next one back the same way.
    host.now += 10;
    presence->RefreshPeers(true);
    change.OnEvents({AddrEvent(NETEV_ADDR_DEL, "10.98.0.1")});
    host.now += 4;
    EXPECT_FALSE(Settle());
    EXPECT_TRUE(change.RefreshPending());
    host.now += 2;
    EXPECT_TRUE(Settle());
    EXPECT_FALSE(change.RefreshPending());
}

TEST_F(NetChangeTest, AWallClockJumpIsAResume) {
    struct {
        const char *name;
        std::int64_t wallStep, monoStep;
        bool announce;
    } cases[] = {
        {"both clocks move alike", 5000, 5000, false},
        {"a few seconds of drift", 9000, 5000, false},
        {"an hour asleep", 3600000 + 5000, 5000, true},
        {"the clock set back", -60000, 5000, true},
    };
    for (auto &c : cases) {
        NetChange fresh(*presence, host);
        fresh.OnClockCheck(1000000, 5000);
        EXPECT_FALSE(fresh.AnnouncePending()) << c.name;
        fresh.OnClockCheck(1000000 + c.wallStep, 5000 + c.monoStep);
        EXPECT_EQ(fresh.AnnouncePending(), c.announce) << c.name;
        EXPECT_FALSE(fresh.RefreshPending()) << c.name;
    }
}
