/*
 * Matches peers by name alone, so a changed address keeps identity.
 */
#include "peers/peer.h"

#include "peers/peercompare.h"

bool IsSamePeer(const PeerAddr &a, const PeerAddr &b) {
    return CompareName(a.userName, b.userName) == 0 && CompareName(a.hostName, b.hostName) == 0;
}
