/*
 * Builds the one-line label of a peer, either from a full record or from an address looked up in
 * the peer list. Both ways end in MakePeerLabel, so the format is decided in one place.
 */
#include "peers/peerlabel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>

#include "net/packet.h"
#include "peers/peerlist.h"
#include "util/textutil.h"

void MakePeerLabel(const PeerLabelForm &form, const Peer &peer, char *out) {
    std::string label;
    // With nickName 2, an absent peer "Li" with user "li", host "PC7" and no group becomes "Li[li]
    // *(PC7)".
    if (form.nickName >= 1 && peer.nickName[0]) {
        label = peer.nickName;
        if (form.nickName == 2)
            label = label + "[" + peer.userName + "]";
    } else {
        label = peer.userName;
    }
    label += ' ';
    if (peer.status & OPT_ABSENT)
        label += '*';
    label = label + "(" + peer.groupName;
    if (peer.groupName[0])
        label += '/';
    label += peer.hostName;
    if (form.withAddr) {
        in_addr in{};
        in.s_addr = peer.addr;
        char addr[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, addr, sizeof(addr));
        label = label + "/" + addr;
    }
    label += ')';
    CopyBounded(out, label.c_str(), MAX_PEERLABEL);
}

void MakePeerLabelByAddr(const PeerLabelForm &form, const PeerAddr &addr, const PeerList &list,
                         char *out) {
    // Find needs an active view, so this test must come first.
    if (list.HasView(PEER_VIEW_ADDR)) {
        const Peer *listed = list.Find(PEER_VIEW_ADDR, addr);
        if (listed && IsSamePeer(*listed, addr)) {
            MakePeerLabel(form, *listed, out);
            return;
        }
    }
    // The blank record has no nick name, group or status, which leaves the user name, host and
    // optional address.
    Peer bare;
    static_cast<PeerAddr &>(bare) = addr;
    MakePeerLabel(form, bare, out);
}
