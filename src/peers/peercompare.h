#pragma once
// The orders of the peer-list views. They only serve the searches; nobody shows them.
#include "net/peeraddr.h"

// Names compare with ASCII letters folded, other bytes as unsigned bytes.
int CompareName(const char *a, const char *b);
// Compares a and b under the key of view (PEER_VIEW_ values); <0, 0, >0.
int ComparePeerAddr(int view, const PeerAddr &a, const PeerAddr &b);
