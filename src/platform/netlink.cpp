/*
 * Turns the kernel's rtnetlink notifications into NetEvent records. NetlinkOpen subscribes a
 * socket, NetlinkRead drains it datagram by datagram, and ParseNetEvents walks the messages packed
 * in each one, with AddrOf searching an address message's attributes. Lengths are checked before
 * the bytes they cover are read, and headers are copied out, so the parser does not depend on the
 * buffer's alignment.
 */
#include "platform/netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sockwatch.h"

namespace {
constexpr int MAX_READS = 64; // per readiness event; the watch comes back for the rest

// The IPv4 address of an address message: IFA_LOCAL, else IFA_ADDRESS.
std::uint32_t AddrOf(const char *body, std::size_t len) {
    std::uint32_t local = 0, address = 0;
    // Attributes follow the 8-byte ifaddrmsg. One holding an IPv4 address has length 8 (4 header,
    // 4 address), so after the first at 8 the next starts at 16.
    std::size_t at = NLMSG_ALIGN(sizeof(ifaddrmsg));
    while (at + sizeof(rtattr) <= len) {
        rtattr attr;
        std::memcpy(&attr, body + at, sizeof(attr));
        // A length of 0 would keep the loop on the same attribute forever, and one beyond the
        // message would make the copy read outside it.
        if (attr.rta_len < sizeof(rtattr) || attr.rta_len > len - at)
            break;
        if (attr.rta_len >= RTA_LENGTH(4) &&
            (attr.rta_type == IFA_LOCAL || attr.rta_type == IFA_ADDRESS))
            std::memcpy(attr.rta_type == IFA_LOCAL ? &local : &address, body + at + RTA_LENGTH(0),
                        4);
        at += RTA_ALIGN(attr.rta_len);
    }
    // On a point-to-point link IFA_ADDRESS is the peer's address, so IFA_LOCAL wins whichever came
    // first.
    return local ? local : address;
}
} // namespace

int NetlinkOpen() {
    int sd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (sd < 0)
        return -1;
    sockaddr_nl sa{};
    sa.nl_family = AF_NETLINK;
    sa.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(sd);
        return -1;
    }
    return sd;
}

std::vector<NetEvent> ParseNetEvents(const char *buf, int len) {
    std::vector<NetEvent> events;
    std::size_t left = len > 0 ? std::size_t(len) : 0;
    // at never exceeds left, so the unsigned subtraction cannot wrap; the check on step below
    // keeps it so.
    for (std::size_t at = 0; left - at >= sizeof(nlmsghdr);) {
        nlmsghdr hdr;
        std::memcpy(&hdr, buf + at, sizeof(hdr));
        if (hdr.nlmsg_len < sizeof(nlmsghdr) || hdr.nlmsg_len > left - at)
            break; // truncated: the rest cannot be trusted
        const char *body = buf + at + NLMSG_HDRLEN;
        std::size_t bodyLen = hdr.nlmsg_len - NLMSG_HDRLEN;
        if ((hdr.nlmsg_type == RTM_NEWADDR || hdr.nlmsg_type == RTM_DELADDR) &&
            bodyLen >= sizeof(ifaddrmsg)) {
            ifaddrmsg ifa;
            std::memcpy(&ifa, body, sizeof(ifa));
            if (ifa.ifa_family == AF_INET) {
                NetEvent ev{hdr.nlmsg_type == RTM_NEWADDR ? NETEV_ADDR_NEW : NETEV_ADDR_DEL};
                ev.ifIndex = int(ifa.ifa_index);
                ev.addr = AddrOf(body, bodyLen);
                events.push_back(ev);
            }
        } else if ((hdr.nlmsg_type == RTM_NEWLINK || hdr.nlmsg_type == RTM_DELLINK) &&
                   bodyLen >= sizeof(ifinfomsg)) {
            ifinfomsg ifi;
            std::memcpy(&ifi, body, sizeof(ifi));
            NetEvent ev{NETEV_LINK};
            ev.ifIndex = ifi.ifi_index;
            // A removed link counts as not running, whatever flags its last message carries.
            ev.running = hdr.nlmsg_type == RTM_NEWLINK && (ifi.ifi_flags & IFF_UP) &&
                         (ifi.ifi_flags & IFF_RUNNING);
            ev.loopback = ifi.ifi_flags & IFF_LOOPBACK;
            events.push_back(ev);
        }
        std::size_t step = NLMSG_ALIGN(hdr.nlmsg_len);
        // The last message may lack its padding: with 21 bytes left and a length of 21, step is
        // 24. Adding it would push at past left.
        if (step > left - at)
            break;
        at += step;
    }
    return events;
}

void NetlinkRead(int sd, std::vector<NetEvent> *events) {
    // A longer datagram is cut to this size; ParseNetEvents then stops at the message the cut went
    // through.
    alignas(nlmsghdr) char buf[16384];
    for (int i = 0; i < MAX_READS; i++) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof(from);
        ssize_t n = recvfrom(sd, buf, sizeof(buf), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr *>(&from), &fromLen);
        int err = errno;
        if (n < 0 && err == ENOBUFS) {
            // The overrun is reported once and then cleared, while datagrams queued before it can
            // still be read, so reading goes on.
            events->push_back(NetEvent{NETEV_LOST});
            continue;
        }
        if (n < 0)
            break;
        if (from.nl_pid != 0)
            continue; // only the kernel reports changes
        std::vector<NetEvent> more = ParseNetEvents(buf, int(n));
        events->insert(events->end(), more.begin(), more.end());
    }
    RearmSocketWatch(sd);
}
