#pragma once
// The kernel's reports of IPv4 address and link changes (rtnetlink).
#include <cstdint>
#include <vector>

enum NetEventKind { NETEV_ADDR_NEW, NETEV_ADDR_DEL, NETEV_LINK, NETEV_LOST };

struct NetEvent {
    NetEventKind kind;
    int ifIndex = 0;
    std::uint32_t addr = 0; // address events, network byte order
    bool running = false;   // link events: up with carrier
    bool loopback = false;  // link events
};

// A non-blocking NETLINK_ROUTE socket subscribed to IPv4 address and link changes, or -1.
int NetlinkOpen();

// The events of one netlink datagram; truncated and unknown messages are skipped.
std::vector<NetEvent> ParseNetEvents(const char *buf, int len);

// Reads every datagram waiting on the socket and appends their events. A lost report
// (the kernel's queue overran) appends NETEV_LOST.
void NetlinkRead(int sd, std::vector<NetEvent> *events);
