#pragma once
// The one-line peer label of receive windows, notices and the log: Li[li] *(Sales/PC7).
#include "net/peeraddr.h"

class Cfg;
class PeerList;
struct Peer;

constexpr int MAX_LABELBUF = 256; // the longest label with its terminator

// Wire text into out (MAX_LABELBUF bytes).
void MakePeerLabel(const Cfg &cfg, const Peer &peer, char *out);

// The label of the known peer at addr's address and port when it is the same person,
// else of the bare identity.
void MakePeerLabelByAddr(const Cfg &cfg, const PeerAddr &addr, const PeerList &peers, char *out);
