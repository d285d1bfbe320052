// 10,000 forged entries, each CMD_HELLO with the dial-up option under a new name from a
// port of its own, routed into a copy that already knows 0, 40,000 or 50,000 peers: CPU
// time per 10,000, and how many known and dial-up peers are left (every dial-up peer gets
// a copy of each entry broadcast and of the goodbye). The reference, in the same run, is
// the same 10,000 entries under the names of peers already known (updates, no inserts).
#include <benchmark/benchmark.h>
#include <netinet/in.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/support/quiethost.h"
#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "presence/presence.h"
#include "settings/cfg.h"

namespace {
constexpr int FORGED = 10000;

struct Node {
    Node() : cfg(0), msg(0), presence(msg, cfg, peers, 0, host) {}
    QuietHost host;
    Cfg cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    MsgMng msg;
    Presence presence;
};

// Peer i: "forged<i>" from 10.<i> at a port of its own; scrambled so that inserts land
// all over the table.
std::unique_ptr<Packet> Entry(int i, std::uint32_t command) {
    auto p = std::make_unique<Packet>();
    int k = int((long long)(i)*7919 % 1000003);
    std::snprintf(p->userName, sizeof(p->userName), "forged%07d", k);
    std::snprintf(p->hostName, sizeof(p->hostName), "PC-%07d", k);
    p->addr = htonl(0x0A000000u + std::uint32_t(k));
    p->portNo = htons(std::uint16_t(1024 + k % 60000));
    p->command = command;
    p->exOffset = 0;
    return p;
}

int CountDialUp(Cfg &cfg) {
    int n = 0;
    for (TListObj *o = cfg.dialUpList.First(); o; o = cfg.dialUpList.Next(o))
        n++;
    return n;
}

// Argument: peers known before; second argument 1: the entries name known peers.
void BM_ForgedEntries(benchmark::State &state) {
    SetMessageBoxTestHandler([](HWND, std::string_view, std::string_view, unsigned) { return 1; });
    const int known = int(state.range(0));
    const bool updates = state.range(1) != 0;
    std::vector<std::unique_ptr<Packet>> forged;
    for (int i = 0; i < FORGED; i++)
        forged.push_back(Entry(updates ? i : known + i, std::uint32_t(CMD_HELLO) | OPT_DIALUP));
    for (auto _ : state) {
        state.PauseTiming();
        auto node = std::make_unique<Node>();
        for (int i = 0; i < known; i++) {
            auto p = Entry(i, CMD_HELLO);
            node->presence.EnterPeer(*p, p->command, "", "");
        }
        state.ResumeTiming();
        for (auto &p : forged)
            node->presence.RoutePacket(*p);
        state.PauseTiming();
        state.counters["known_after"] = node->peers.Count();
        state.counters["dialup_after"] = CountDialUp(node->cfg);
        node.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(BM_ForgedEntries)
    ->Args({0, 0})
    ->Args({40000, 0})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
