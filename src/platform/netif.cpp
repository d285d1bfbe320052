/*
 * Lists the machine's IPv4 addresses and picks one to work from. ListNetInterfaces copies what
 * getifaddrs reports into NetIf records, and FirstInterfaceAddr filters a fresh list on each call,
 * so nothing here goes stale. LimitedBroadcastSource does not use that list: it has the kernel
 * choose a route on a short-lived socket and reads back the source address.
 */
#include "platform/netif.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
std::uint32_t InAddr(const sockaddr *sa) {
    return sa && sa->sa_family == AF_INET
               ? reinterpret_cast<const sockaddr_in *>(sa)->sin_addr.s_addr
               : 0;
}

unsigned FlagBits(unsigned ifFlags) {
    unsigned flags = 0;
    if (ifFlags & IFF_UP)
        flags |= NETIF_UP;
    if (ifFlags & IFF_RUNNING)
        flags |= NETIF_RUNNING;
    if (ifFlags & IFF_LOOPBACK)
        flags |= NETIF_LOOPBACK;
    if (ifFlags & IFF_BROADCAST)
        flags |= NETIF_BROADCAST;
    return flags;
}
} // namespace

std::vector<NetIf> ListNetInterfaces() {
    std::vector<NetIf> all;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return all;
    for (ifaddrs *p = list; p; p = p->ifa_next) {
        // An interface without an address has a null ifa_addr. One with two IPv4 addresses is
        // listed twice and gives two records.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        NetIf nif;
        nif.name = p->ifa_name ? p->ifa_name : "";
        // 0 when the interface has vanished since getifaddrs listed it.
        nif.ifIndex = int(if_nametoindex(nif.name.c_str()));
        nif.addr = InAddr(p->ifa_addr);
        nif.netmask = InAddr(p->ifa_netmask);
        nif.flags = FlagBits(p->ifa_flags);
        // The field shares its storage with a point-to-point link's peer address; only this flag
        // makes it a broadcast address.
        if (p->ifa_flags & IFF_BROADCAST)
            nif.broadAddr = InAddr(p->ifa_broadaddr);
        all.push_back(nif);
    }
    freeifaddrs(list);
    return all;
}

std::uint32_t FirstInterfaceAddr() {
    for (const NetIf &nif : ListNetInterfaces())
        if ((nif.flags & NETIF_UP) && !(nif.flags & NETIF_LOOPBACK))
            return nif.addr;
    return 0;
}

std::uint32_t LimitedBroadcastSource() {
    int sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sd < 0)
        return 0;
    // Without SO_BROADCAST the kernel refuses the connect below with EACCES.
    int on = 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = INADDR_BROADCAST;
    to.sin_port = htons(9);
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    // Connecting a datagram socket sends nothing; it only picks the route.
    bool ok = setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0 &&
              connect(sd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) == 0 &&
              getsockname(sd, reinterpret_cast<sockaddr *>(&from), &len) == 0;
    close(sd);
    return ok ? from.sin_addr.s_addr : 0;
}
