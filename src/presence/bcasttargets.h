#pragma once
// Where an entry round goes besides 255.255.255.255: the directed broadcast address of
// every IPv4 interface that is up, can broadcast and is no loopback. Linux sends the
// limited broadcast out of one interface only.
#include <cstdint>
#include <vector>

#include "platform/netif.h"

// Each address once, none equal to 255.255.255.255 or in skip (addresses already sent to
// at the own port). The network of the interface whose address is limitedSource has the
// limited broadcast already and is left out. /31 and /32 networks have no broadcast.
std::vector<std::uint32_t> DirectedBroadcasts(const std::vector<NetIf> &ifs,
                                              std::uint32_t limitedSource,
                                              const std::vector<std::uint32_t> &skip = {});
