/*
 * Builds the label form from the settings anew on each call and hands it to the peer label
 * functions, so a changed setting shows in the next label made.
 */
#pragma once
// Peer labels in the form the settings choose (NickNameCheck, IPAddrCheck).
#include "peers/peerlabel.h"
#include "settings/cfg.h"

inline PeerLabelForm LabelForm(const Cfg &cfg) {
    return {cfg.NickNameCheck, cfg.IPAddrCheck != 0};
}

inline void MakePeerLabel(const Cfg &cfg, const Peer &peer, char *out) {
    MakePeerLabel(LabelForm(cfg), peer, out);
}

inline void MakePeerLabelByAddr(const Cfg &cfg, const PeerAddr &addr, const PeerList &list,
                                char *out) {
    MakePeerLabelByAddr(LabelForm(cfg), addr, list, out);
}
