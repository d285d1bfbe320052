// Reading the kernel's change reports: address and link messages, foreign families and
// kinds, and truncated or lying lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/netlink.h"
#include "platform/sockets.h"

namespace {
// Adds raw bytes, then zeros up to the next multiple of four. The padding is worked out from the
// whole string, so the string must start at a message or body boundary.
void Append(std::string *out, const void *p, size_t n) {
    out->append(static_cast<const char *>(p), n);
    out->resize(NLMSG_ALIGN(out->size()), '\0');
}

std::string Message(std::uint16_t type, const std::string &body) {
    nlmsghdr hdr{};
    // The length counts header and body but not the padding: a 3-byte body gives 19, while the
    // message takes up 20 bytes. A reader has to round up to find the next message.
    hdr.nlmsg_len = std::uint32_t(NLMSG_HDRLEN + body.size());
    hdr.nlmsg_type = type;
    std::string out;
    Append(&out, &hdr, sizeof(hdr));
    out += body;
    out.resize(NLMSG_ALIGN(out.size()), '\0');
    return out;
}

// Builds a 32-byte message: 16 of header, 8 of ifaddrmsg and 8 of one IFA_LOCAL attribute. The
// address is four bytes even when the family is AF_INET6, so such a message can be turned down by
// its family alone.
std::string AddrMessage(std::uint16_t type, int family, int index, const char *local) {
    ifaddrmsg ifa{};
    ifa.ifa_family = std::uint8_t(family);
    ifa.ifa_prefixlen = 24;
    ifa.ifa_index = std::uint32_t(index);
    std::string body;
    Append(&body, &ifa, sizeof(ifa));
    rtattr attr{};
    // An attribute's length includes its own 4-byte header, so this is 8.
    attr.rta_len = RTA_LENGTH(4);
    attr.rta_type = IFA_LOCAL;
    std::uint32_t addr = ParseDottedAddr(local);
    std::string a(reinterpret_cast<char *>(&attr), sizeof(attr));
    a.append(reinterpret_cast<char *>(&addr), 4);
    body += a;
    return Message(type, body);
}

// Carries no attributes: index and flags in the fixed part are all that the link events are read
// from.
std::string LinkMessage(std::uint16_t type, int index, unsigned flags) {
    ifinfomsg ifi{};
    ifi.ifi_family = AF_UNSPEC;
    ifi.ifi_index = index;
    ifi.ifi_flags = flags;
    std::string body;
    Append(&body, &ifi, sizeof(ifi));
    return Message(type, body);
}

std::vector<NetEvent> Parse(const std::string &bytes) {
    // The length is passed along because the messages are full of zero bytes.
    return ParseNetEvents(bytes.data(), int(bytes.size()));
}
} // namespace

TEST(NetlinkParse, AddressAndLinkReports) {
    std::string bytes = AddrMessage(RTM_NEWADDR, AF_INET, 3, "10.98.0.1") +
                        AddrMessage(RTM_DELADDR, AF_INET, 3, "10.98.0.1") +
                        AddrMessage(RTM_NEWADDR, AF_INET6, 3, "1.2.3.4") + // not IPv4
                        LinkMessage(RTM_NEWLINK, 4, IFF_UP | IFF_RUNNING) +
                        LinkMessage(RTM_NEWLINK, 4, IFF_UP) +               // no carrier
                        LinkMessage(RTM_DELLINK, 5, IFF_UP | IFF_RUNNING) + // gone
                        LinkMessage(RTM_NEWLINK, 1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK) +
                        Message(RTM_NEWROUTE, std::string(12, '\0'));
    std::vector<NetEvent> ev = Parse(bytes);
    // Eight messages give six events. The IPv6 address and the route are skipped without ending
    // the reading, so ev[2] comes from the fourth message.
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[0].kind, NETEV_ADDR_NEW);
    EXPECT_EQ(ev[0].ifIndex, 3);
    EXPECT_EQ(ev[0].addr, ParseDottedAddr("10.98.0.1"));
    EXPECT_EQ(ev[1].kind, NETEV_ADDR_DEL);
    EXPECT_EQ(ev[2].kind, NETEV_LINK);
    // A link counts as running when it is up and has carrier. The deleted link, ev[4], is not
    // running although its flags still say so.
    EXPECT_TRUE(ev[2].running);
    EXPECT_FALSE(ev[3].running);
    EXPECT_FALSE(ev[4].running);
    EXPECT_EQ(ev[4].ifIndex, 5);
    EXPECT_TRUE(ev[5].loopback);
}

// A length that cannot be right ends the reading, since the next message can no longer be found;
// events read before it are kept. A body too short for its kind costs just that message, and the
// good one after it is still read.
TEST(NetlinkParse, TruncatedAndLyingLengthsStopTheReading) {
    std::string good = LinkMessage(RTM_NEWLINK, 4, IFF_UP | IFF_RUNNING);
    std::string addr = AddrMessage(RTM_NEWADDR, AF_INET, 3, "10.98.0.1");
    struct {
        const char *name;
        std::string bytes;
        size_t events;
    } cases[] = {
        {"empty", "", 0},
        {"half a header", good.substr(0, 7), 0},
        {"cut in the body", good + addr.substr(0, addr.size() - 6), 1},
        {"body too short for its kind", Message(RTM_NEWADDR, std::string(3, '\0')) + good, 1},
        {"length below the header",
         [&] {
             std::string b = good;
             // Below the 16 bytes of a header. The sound message that follows must not be reached.
             std::uint32_t len = 4;
             std::memcpy(b.data(), &len, 4);
             return b + good;
         }(),
         0},
        {"length beyond the datagram",
         [&] {
             std::string b = good;
             // Seen as a signed 32-bit number this is -16, so a signed comparison with the bytes
             // left would let it pass.
             std::uint32_t len = 0xFFFFFFF0u;
             std::memcpy(b.data(), &len, 4);
             return b;
         }(),
         0},
        {"attribute longer than its message",
         [&] {
             std::string b = addr;
             std::uint16_t len = 400;
             // Overwrites rta_len at offset 24, behind the 16-byte header and the 8-byte
             // ifaddrmsg. The message's own length is still right, so its event is reported even
             // though the attribute cannot be read.
             std::memcpy(b.data() + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg)), &len, 2);
             return b;
         }(),
         1},
    };
    for (auto &c : cases)
        EXPECT_EQ(Parse(c.bytes).size(), c.events) << c.name;
}

TEST(NetlinkParse, TheSocketOpensAndReadsNothingWhenQuiet) {
    int sd = NetlinkOpen();
    ASSERT_GE(sd, 0);
    std::vector<NetEvent> events;
    // Must return at once when no report is waiting; a blocking read would hang the test here.
    NetlinkRead(sd, &events);
    EXPECT_TRUE(events.empty());
    close(sd);
}
