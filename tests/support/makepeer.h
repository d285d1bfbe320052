/*
 * Turns a short row of plain values into a filled Peer, so a test names just the fields it cares
 * about and the defaults supply the rest.
 */
#pragma once
// Peer records for tests and benchmarks of the send window's list.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>

#include "peers/peer.h"

struct PeerRow {
    const char *user;
    const char *host;
    const char *nick = "";
    const char *group = "";
    const char *addr = "10.0.0.1";
    int priority = 10;
    std::uint32_t status = 0;
    int port = 2425;
};

inline void FillPeer(Peer *p, const PeerRow &s) {
    // snprintf cuts a name that is too long and still terminates it.
    snprintf(p->userName, sizeof(p->userName), "%s", s.user);
    snprintf(p->hostName, sizeof(p->hostName), "%s", s.host);
    snprintf(p->nickName, sizeof(p->nickName), "%s", s.nick);
    snprintf(p->groupName, sizeof(p->groupName), "%s", s.group);
    inet_pton(AF_INET, s.addr, &p->addr);
    p->portNo = htons(std::uint16_t(s.port));
    p->priority = s.priority;
    p->status = s.status;
}
