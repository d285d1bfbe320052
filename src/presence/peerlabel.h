#pragma once
// The one-line peer label of lists, receive window headers, notices and the log:
// "Li[li] *(Sales/PC7/10.0.0.5)". Wire text.
#include "net/peeraddr.h"

class Cfg;
class PeerList;
struct Peer;

// Room for the longest label: three names, the address and the marks.
constexpr int MAX_PEERLABEL = 256;

// Writes the label of peer into out (MAX_PEERLABEL bytes). NickNameCheck picks the name
// form, IPAddrCheck adds the address.
void MakePeerLabel(const Cfg &cfg, const Peer &peer, char *out);

// The label of the listed record at addr's address and port when the list keeps its
// address view and the record is the same person; else the label of the bare identity.
void MakePeerLabelByAddr(const Cfg &cfg, const PeerAddr &addr, const PeerList &list, char *out);
