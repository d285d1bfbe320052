// Copies on real networks in the lab: a copy on two bridges lists the peers of both, and
// copies whose cables were pulled and plugged in again list each other again. The
// reference, measured in the same run, is the same copies started on one bridge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "labwatch.h"

namespace {
constexpr int TIMEOUT_MS = 60000;

// Host 0 is on both bridges, the others on one each, half and half.
void BM_TwoBridges(benchmark::State &state) {
    const int copies = int(state.range(0));
    const bool split = state.range(1) != 0;
    for (auto _ : state) {
        std::vector<int> bridgeOf(size_t(copies), 0);
        for (int host = 1; split && host < copies; host++)
            bridgeOf[size_t(host)] = host % 2;
        std::string whyNot;
        auto lab = Lab::Create(copies, &whyNot, bridgeOf);
        if (!lab || (split && !lab->Attach(0, 1, "eth1"))) {
            state.SkipWithError(lab ? "cannot attach the second interface" : whyNot.c_str());
            return;
        }
        std::vector<std::unique_ptr<LabProcess>> procs;
        for (int host = 0; host < copies; host++)
            procs.push_back(StartCopy(*lab, host));
        auto lastStart = LabClock::now();
        auto listsAll = [&](size_t, int count) { return count == copies; };
        long ms = Slowest(WaitAll(*lab, {0}, listsAll, lastStart, TIMEOUT_MS));
        state.SetIterationTime(double(ms >= 0 ? ms : TIMEOUT_MS) / 1000.0);
        state.counters["copies"] = copies;
        state.counters["bridges"] = split ? 2 : 1;
        state.counters["host0_listed"] = PeerCount(*lab, 0);
        state.counters["s_until_host0_lists_all"] = double(ms) / 1000.0;
    }
}

// Every copy's cable is pulled (its link loses the carrier) and plugged in again once
// the copies noticed; the time from plugging in until every copy lists every other.
// Arg 1 0: the reference, copies started afresh instead of plugged in.
void BM_CableBounce(benchmark::State &state) {
    const int copies = int(state.range(0));
    const bool bounce = state.range(1) != 0;
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(copies, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        std::vector<int> hosts;
        auto listsAll = [&](size_t, int count) { return count == copies; };
        auto alone = [](size_t, int count) { return count == 1; };
        std::vector<std::unique_ptr<LabProcess>> procs;
        for (int host = 0; host < copies; host++) {
            procs.push_back(StartCopy(*lab, host));
            hosts.push_back(host);
        }
        auto start = LabClock::now();
        long ms = Slowest(WaitAll(*lab, hosts, listsAll, start, TIMEOUT_MS));
        if (bounce && ms >= 0) {
            std::vector<std::string> down, up;
            for (int host : hosts) {
                down.push_back("link set " + lab->CablePort(host) + " down");
                up.push_back("link set " + lab->CablePort(host) + " up");
            }
            lab->BridgeIp(down);
            // Unplugged, each copy refreshes and keeps only itself.
            long gone = Slowest(WaitAll(*lab, hosts, alone, LabClock::now(), TIMEOUT_MS));
            state.counters["s_until_all_alone"] = double(gone) / 1000.0;
            lab->BridgeIp(up);
            start = LabClock::now();
            ms = Slowest(WaitAll(*lab, hosts, listsAll, start, TIMEOUT_MS));
        }
        state.SetIterationTime(double(ms >= 0 ? ms : TIMEOUT_MS) / 1000.0);
        state.counters["copies"] = copies;
        state.counters["s_until_all_list_all"] = double(ms) / 1000.0;
    }
}
} // namespace

BENCHMARK(BM_TwoBridges)
    ->Args({21, 0})
    ->Args({21, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CableBounce)
    ->Args({50, 0})
    ->Args({50, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
