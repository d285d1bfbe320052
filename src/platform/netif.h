#pragma once
// The machine's IPv4 interfaces as getifaddrs lists them, one record per address.
#include <cstdint>
#include <string>
#include <vector>

enum : unsigned {
    NETIF_UP = 1,
    NETIF_RUNNING = 2, // carrier present
    NETIF_LOOPBACK = 4,
    NETIF_BROADCAST = 8,
};

struct NetIf {
    std::string name;
    int ifIndex = 0;
    std::uint32_t addr = 0; // network byte order
    std::uint32_t netmask = 0;
    std::uint32_t broadAddr = 0; // 0 when the interface names none
    unsigned flags = 0;          // NETIF_ bits
};

std::vector<NetIf> ListNetInterfaces();
// The first up, non-loopback IPv4 interface address, or 0.
std::uint32_t FirstInterfaceAddr();

// The source address the system gives a datagram to 255.255.255.255 (the interface it
// leaves by), or 0 when it has no route.
std::uint32_t LimitedBroadcastSource();
