#pragma once
// Who sent a packet or who a peer is: the first part of every Packet and Peer.
#include <cstdint>

constexpr int MAX_NAMEBUF = 50; // 49 bytes of text and the terminator

struct PeerAddr {
    char userName[MAX_NAMEBUF] = {}; // wire bytes, NUL-terminated
    char hostName[MAX_NAMEBUF] = {};
    std::uint32_t addr = 0;   // IPv4, network byte order
    std::uint32_t portNo = 0; // 16-bit port in network byte order
};
