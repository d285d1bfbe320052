// D-Bus Peers() with 10,000 known peers, in the program: the rows built and marshalled as
// the bus sends them, the building alone, and the marshalling alone (the reference: what
// the bus library costs for 10,000 maps of 11 variants).
#include <benchmark/benchmark.h>

#include <QDBusArgument>
#include <QDBusMetaType>

#include <cstdio>
#include <memory>
#include <vector>

#include "../tests/support/makepeer.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "script/peermaps.h"

namespace {
constexpr int PEERS = 10000;

struct Fixture {
    Fixture() {
        qDBusRegisterMetaType<QList<QVariantMap>>();
        for (int i = 0; i < PEERS; i++) {
            auto &p = owned.emplace_back(std::make_unique<Peer>());
            char user[16], group[16], addr[20];
            snprintf(user, sizeof(user), "user%05d", i);
            snprintf(group, sizeof(group), i % 5 ? "g%d" : "\xBF\xAA\xB7\xA2%d", i % 37);
            snprintf(addr, sizeof(addr), "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
            FillPeer(p.get(), {user, "host", "", group, addr});
            peers.Add(p.get());
        }
    }
    ~Fixture() {
        while (peers.Count())
            peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
    }
    std::vector<std::unique_ptr<Peer>> owned;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
};

Fixture &Get() {
    static Fixture f;
    return f;
}

void BM_Peers(benchmark::State &state) {
    for (auto _ : state) {
        QDBusArgument arg;
        arg << PeerMaps(Get().peers, nullptr);
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_Peers)->Unit(benchmark::kMillisecond);

void BM_BuildOnly(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(PeerMaps(Get().peers, nullptr));
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMillisecond);

// Reference: the marshalling alone, of rows built beforehand.
void BM_MarshalOnlyReference(benchmark::State &state) {
    QList<QVariantMap> rows = PeerMaps(Get().peers, nullptr);
    for (auto _ : state) {
        QDBusArgument arg;
        arg << rows;
        benchmark::DoNotOptimize(arg);
    }
}
BENCHMARK(BM_MarshalOnlyReference)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
