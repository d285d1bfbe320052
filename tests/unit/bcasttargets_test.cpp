// Which directed broadcast addresses an entry round adds, from made-up interface lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sockets.h"
#include "presence/bcasttargets.h"

namespace {
constexpr unsigned UP_BCAST = NETIF_UP | NETIF_RUNNING | NETIF_BROADCAST;

NetIf If(const char *addr, const char *mask, unsigned flags = UP_BCAST, const char *bcast = "") {
    NetIf n;
    n.name = "if";
    n.addr = ParseDottedAddr(addr);
    n.netmask = ParseDottedAddr(mask);
    n.broadAddr = *bcast ? ParseDottedAddr(bcast) : 0;
    n.flags = flags;
    return n;
}

std::vector<std::string> Dotted(const std::vector<std::uint32_t> &addrs) {
    std::vector<std::string> out;
    for (std::uint32_t a : addrs) {
        char buf[16];
        FormatDottedAddr(a, buf);
        out.push_back(buf);
    }
    return out;
}

struct Case {
    const char *name;
    std::vector<NetIf> ifs;
    // Own address of the interface that sends the limited broadcast, whose network then needs no
    // directed one; empty when no route carries it.
    const char *limitedSource;
    // Addresses that are targets before the call and must not come back in the result.
    std::vector<const char *> skip;
    std::vector<std::string> expect;
};
} // namespace

TEST(DirectedBroadcasts, FromInterfaceLists) {
    const Case cases[] = {
        {"one interface carrying the limited broadcast adds nothing",
         {If("127.0.0.1", "255.0.0.0", NETIF_UP | NETIF_LOOPBACK),
          If("10.99.0.1", "255.255.255.0")},
         "10.99.0.1",
         {},
         {}},
        {"one interface without a route for the limited broadcast",
         {If("10.99.0.1", "255.255.255.0")},
         "",
         {},
         {"10.99.0.255"}},
        {"two interfaces: the second one's network",
         {If("10.99.0.1", "255.255.255.0"), If("192.168.7.20", "255.255.254.0")},
         "10.99.0.1",
         {},
         {"192.168.7.255"}},
        {"the broadcast address the system names wins over the computed one",
         {If("10.98.0.1", "255.255.0.0", UP_BCAST, "10.98.0.255")},
         "",
         {},
         {"10.98.0.255"}},
        {"down, loopback, point-to-point and address-less interfaces add nothing",
         {If("10.1.0.1", "255.255.255.0", NETIF_BROADCAST),
          If("127.0.0.1", "255.0.0.0", NETIF_UP | NETIF_LOOPBACK | NETIF_BROADCAST),
          If("10.2.0.1", "255.255.255.0", NETIF_UP | NETIF_RUNNING), If("0.0.0.0", "255.255.255.0"),
          If("10.3.0.1", "0.0.0.0")},
         "",
         {},
         {}},
        {"a broadcast address equal to the own one stands for none",
         {If("10.98.0.1", "255.255.255.0", UP_BCAST, "10.98.0.1")},
         "",
         {},
         {"10.98.0.255"}},
        {"/31 and /32 networks have no broadcast address",
         {If("10.4.0.1", "255.255.255.254"), If("10.5.0.1", "255.255.255.255")},
         "",
         {},
         {}},
        {"each address once, also from another interface on the limited broadcast's network",
         {If("10.99.0.1", "255.255.255.0"), If("10.99.0.9", "255.255.255.0"),
          If("10.7.0.1", "255.255.0.0"), If("10.7.3.3", "255.255.0.0")},
         "10.99.0.1",
         {},
         {"10.7.255.255"}},
        {"addresses among the targets already are left out",
         {If("10.7.0.1", "255.255.0.0"), If("10.8.0.1", "255.255.0.0")},
         "",
         {"10.8.255.255"},
         {"10.7.255.255"}},
        {"a broadcast address of 255.255.255.255 is the limited one",
         {If("10.9.0.1", "255.255.255.0", UP_BCAST, "255.255.255.255")},
         "",
         {},
         {}},
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> skip;
        for (const char *s : c.skip)
            skip.push_back(ParseDottedAddr(s));
        // 0 stands for no route, the same answer LimitedBroadcastSource gives in the test below.
        std::uint32_t limited = *c.limitedSource ? ParseDottedAddr(c.limitedSource) : 0;
        EXPECT_EQ(Dotted(DirectedBroadcasts(c.ifs, limited, skip)), c.expect) << c.name;
    }
}

TEST(DirectedBroadcasts, TheMachineListsItsInterfaces) {
    // The sandbox has loopback only; it is up and never a target.
    std::vector<NetIf> ifs = ListNetInterfaces();
    // With an empty list the loop would check nothing and the empty result after it would prove
    // nothing.
    ASSERT_FALSE(ifs.empty());
    for (const NetIf &n : ifs)
        EXPECT_TRUE(n.name != "lo" || (n.flags & NETIF_LOOPBACK)) << n.name;
    // The real list goes through the same selection as the made-up ones, so this result depends on
    // the machine: a second interface that is up and can broadcast would add a target here.
    EXPECT_TRUE(DirectedBroadcasts(ifs, LimitedBroadcastSource()).empty());
    EXPECT_EQ(LimitedBroadcastSource(), 0u); // no route for it
}
