#include "presence/bcasttargets.h"

#include <algorithm>
#include <arpa/inet.h>

namespace {
constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;

// The interface's broadcast address, or 0 when it has none worth sending to.
std::uint32_t BroadcastOf(const NetIf &nif) {
    unsigned need = NETIF_UP | NETIF_BROADCAST;
    if ((nif.flags & need) != need || (nif.flags & NETIF_LOOPBACK) || !nif.addr)
        return 0;
    std::uint32_t mask = ntohl(nif.netmask);
    if (mask == 0 || mask >= 0xFFFFFFFEu) // no mask, /31, /32
        return 0;
    // An address added without one reads back with its own address as broadcast address.
    if (nif.broadAddr && nif.broadAddr != nif.addr)
        return nif.broadAddr;
    return htonl(ntohl(nif.addr) | ~mask);
}
} // namespace

std::vector<std::uint32_t> DirectedBroadcasts(const std::vector<NetIf> &ifs,
                                              std::uint32_t limitedSource,
                                              const std::vector<std::uint32_t> &skip) {
    // The network the limited broadcast leaves on has it already, by whichever interface.
    std::uint32_t covered = LIMITED_BROADCAST;
    for (const NetIf &nif : ifs)
        if (limitedSource && nif.addr == limitedSource && BroadcastOf(nif))
            covered = BroadcastOf(nif);
    std::vector<std::uint32_t> out;
    for (const NetIf &nif : ifs) {
        std::uint32_t bcast = BroadcastOf(nif);
        if (!bcast || bcast == LIMITED_BROADCAST || bcast == covered)
            continue;
        auto seen = [&](const std::vector<std::uint32_t> &v) {
            return std::find(v.begin(), v.end(), bcast) != v.end();
        };
        if (!seen(out) && !seen(skip))
            out.push_back(bcast);
    }
    return out;
}
