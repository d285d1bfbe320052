#pragma once
// The one-line peer label of lists, receive window headers, notices and the log:
// "Li[li] *(Sales/PC7/10.0.0.5)". Wire text.
#include "net/peeraddr.h"

class PeerList;
struct Peer;

// Room for the longest label: three names, the address and the marks.
constexpr int MAX_PEERLABEL = 256;

// The user's choice of label: nickName 0 shows the user name, 1 the nick name, 2 the
// nick name with the user name in brackets (a nick name is used only when the peer has
// one); withAddr adds the address.
struct PeerLabelForm {
    int nickName = 1;
    bool withAddr = false;
};

// Writes the label of peer into out (MAX_PEERLABEL bytes).
void MakePeerLabel(const PeerLabelForm &form, const Peer &peer, char *out);

// The label of the listed record at addr's address and port when the list keeps its
// address view and the record is the same person; else the label of the bare identity.
void MakePeerLabelByAddr(const PeerLabelForm &form, const PeerAddr &addr, const PeerList &list,
                         char *out);
