#pragma once
// One Presence for a fuzz target: a real socket on a free loopback port, settings with
// a refused saved host, and a host that only answers.
#include <cstdint>
#include <memory>

#include "../support/quiethost.h"
#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "presence/presence.h"
#include "settings/cfg.h"
#include "util/textutil.h"

struct FuzzPresence {
    // Port 0: the system picks a free one, so runs never collide.
    FuzzPresence() : cfg(0), msg(0), presence(msg, cfg, peers, 0, host) {
        SetMessageBoxTestHandler([](HWND, std::string_view, std::string_view, unsigned) {
            return IDOK; // the broadcasts fail where only loopback exists
        });
        cfg.priorityHosts.EnableView(PEER_VIEW_NAME);
        auto *refused = new Peer;
        CopyBounded(refused->userName, "bad", MAX_NAMEBUF);
        CopyBounded(refused->hostName, "pc", MAX_NAMEBUF);
        refused->priority = -1;
        cfg.priorityHosts.Add(refused);
        cfg.PriorityReject = 1;
    }
    // Replies go to the discard port of loopback.
    static void AddressFromLoopback(PeerAddr *addr) {
        addr->addr = ParseDottedAddr("127.0.0.1");
        addr->portNo = PortToNet(9);
    }

    QuietHost host;
    Cfg cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    MsgMng msg;
    Presence presence;
};
