#pragma once
// One known copy of the program on the network.
#include <cstdint>

#include "net/peeraddr.h"
#include "peers/keyrecord.h"

// The identity comes first, so a Peer can be used wherever a PeerAddr key is asked for.
struct Peer : PeerAddr {
    char nickName[MAX_NAMEBUF] = {};
    char groupName[MAX_NAMEBUF] = {};
    uint32_t status = 0;    // command word of its last entry packet, low byte cleared
    int32_t updateTime = 0; // NowSeconds of its last entry or goodbye
    int32_t priority = 0;
    int32_t refCnt = 0; // number of PeerLists holding this record
    // It missed every resend of a message; any packet from it clears this.
    bool silent = false;
    KeyRecord pubKey;

    Peer() : PeerAddr{} {}
};

// Same person: user and host names equal ignoring ASCII letter case. Address and port
// are not compared.
bool IsSamePeer(const PeerAddr &a, const PeerAddr &b);
