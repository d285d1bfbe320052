// Costs of Find, Add and Remove on a known-peer list (views by name and by address) at
// 100, 1,000, 10,000 and 50,000 peers (50,000: the ceiling of the known peers). The
// reference is a plain linear scan by name over the same records, the cost a list without
// sorted views would pay on every arriving packet.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "peers/peercompare.h"
#include "peers/peerlist.h"

namespace {

std::vector<std::unique_ptr<Peer>> MakePeers(int n) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < n; i++) {
        auto p = std::make_unique<Peer>();
        // Scrambled so that insertions land all over the arrays.
        int k = static_cast<int>((static_cast<long long>(i) * 7919) % n);
        std::snprintf(p->userName, sizeof p->userName, "user%05d", k);
        std::snprintf(p->hostName, sizeof p->hostName, "PC-%05d", k);
        p->addr = htonl(0x0A000000u + static_cast<uint32_t>(k) + 1);
        p->portNo = htons(2425);
        peers.push_back(std::move(p));
    }
    return peers;
}

struct Filled {
    std::vector<std::unique_ptr<Peer>> peers;
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    explicit Filled(int n) : peers(MakePeers(n)) {
        for (auto &p : peers)
            list.Add(p.get());
    }
};

template <int View> void BM_Find(benchmark::State &state) {
    Filled f(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const Peer &key = *f.peers[i++ % f.peers.size()];
        benchmark::DoNotOptimize(f.list.Find(View, key));
    }
}

void BM_FindLinearReference(benchmark::State &state) {
    Filled f(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const Peer &key = *f.peers[i++ % f.peers.size()];
        const Peer *hit = nullptr;
        for (auto &p : f.peers)
            if (ComparePeerAddr(PEER_VIEW_NAME, key, *p) == 0) {
                hit = p.get();
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
}

// One Remove and one Add of the same record, so the list keeps its size.
void BM_RemoveAdd(benchmark::State &state) {
    Filled f(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        Peer *p = f.peers[i++ % f.peers.size()].get();
        benchmark::DoNotOptimize(f.list.Remove(p));
        benchmark::DoNotOptimize(f.list.Add(p));
    }
}

// Filling an empty list with n peers, per added peer.
void BM_AddFromEmpty(benchmark::State &state) {
    int n = static_cast<int>(state.range(0));
    auto peers = MakePeers(n);
    for (auto _ : state) {
        PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
        for (auto &p : peers)
            list.Add(p.get());
        state.PauseTiming();
        for (auto &p : peers)
            p->refCnt = 0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_Find<PEER_VIEW_NAME>)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_Find<PEER_VIEW_ADDR>)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FindLinearReference)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_RemoveAdd)->Arg(100)->Arg(1000)->Arg(10000)->Arg(50000);
BENCHMARK(BM_AddFromEmpty)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK_MAIN();
