#pragma once
// Every persistent setting, with the lists kept beside them. Strings hold wire bytes.
// Interim subset until the settings model lands: the fields the presence logic reads,
// under the same names and types, so the full model replaces this file as it stands.
#include <array>
#include <cstdint>
#include <vector>

#include "framework/tlist.h"
#include "platform/wintypes.h"
#include "presence/peerlist.h"

constexpr int CFG_NAMEBUF = 50;
constexpr int DEFAULT_PRIORITY = 10; // a peer's priority unless HostInfo holds another
constexpr int DEFAULT_ABSENCEMAX = 8;

// A broadcast target or a dial-up peer.
struct AddrEntry : TListObj {
    uint32_t addr = 0;   // network byte order
    uint32_t portNo = 0; // network byte order
};

class Cfg {
public:
    explicit Cfg(int portNo)
        : AbsenceStr(DEFAULT_ABSENCEMAX), AbsenceHead(DEFAULT_ABSENCEMAX), portNo(portNo) {}
    ~Cfg() {
        FreeAddrList(broadcastList);
        FreeAddrList(dialUpList);
        while (priorityHosts.Count()) {
            Peer *peer = priorityHosts.Item(PEER_VIEW_NAME, 0);
            priorityHosts.Remove(peer);
            if (peer->refCnt == 0)
                delete peer;
        }
    }
    Cfg(const Cfg &) = delete;
    Cfg &operator=(const Cfg &) = delete;

    int PortNo() const { return portNo; }

    PeerList priorityHosts; // view by name; saved under HostInfo
    TList broadcastList;    // AddrEntry, saved under BroadCast
    TList dialUpList;       // AddrEntry of peers that announced OPT_DIALUP

    int ListGet = 0;
    int ListGetMSec = 3000;
    int AbsenceCheck = 0;
    int AllowSendList = 1;
    int DelayTime = 500;
    int DialUpCheck = 0;
    char NickNameStr[CFG_NAMEBUF] = {};
    char GroupNameStr[CFG_NAMEBUF] = {};
    int UpdateTime = 10;
    int KeepHostTime = 15552000;
    int ExtendEntry = 1;

    std::vector<std::array<char, MAX_PATH>> AbsenceStr;
    std::vector<std::array<char, CFG_NAMEBUF>> AbsenceHead;
    int AbsenceChoice = 0;

    int PriorityMax = 5;
    int PriorityReject = 0;

private:
    static void FreeAddrList(TList &list) {
        while (TListObj *obj = list.First()) {
            Unlink(obj);
            delete static_cast<AddrEntry *>(obj);
        }
    }

    int portNo;
};
