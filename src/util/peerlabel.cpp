#include "util/peerlabel.h"

#include <arpa/inet.h>
#include <cstdio>

#include "presence/peerlist.h"
#include "settings/cfg.h"

void MakePeerLabel(const Cfg &cfg, const Peer &peer, char *out) {
    char name[MAX_NAMEBUF * 2 + 3];
    if (cfg.NickNameCheck >= 1 && peer.nickName[0]) {
        if (cfg.NickNameCheck == 2)
            snprintf(name, sizeof(name), "%s[%s]", peer.nickName, peer.userName);
        else
            snprintf(name, sizeof(name), "%s", peer.nickName);
    } else {
        snprintf(name, sizeof(name), "%s", peer.userName);
    }
    char addr[32] = "";
    if (cfg.IPAddrCheck) {
        in_addr ia{peer.addr};
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &ia, dotted, sizeof(dotted));
        snprintf(addr, sizeof(addr), "/%s", dotted);
    }
    snprintf(out, MAX_LABELBUF, "%s %s(%s%s%s%s)", name, (peer.status & 0x100) ? "*" : "",
             peer.groupName, peer.groupName[0] ? "/" : "", peer.hostName, addr);
}

void MakePeerLabelByAddr(const Cfg &cfg, const PeerAddr &addr, const PeerList &peers, char *out) {
    if (peers.HasView(PEER_VIEW_ADDR)) {
        const Peer *known = peers.Find(PEER_VIEW_ADDR, addr);
        if (known && IsSamePeer(*known, addr)) {
            MakePeerLabel(cfg, *known, out);
            return;
        }
    }
    Peer bare;
    static_cast<PeerAddr &>(bare) = addr;
    MakePeerLabel(cfg, bare, out);
}
