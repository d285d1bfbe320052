// Presence of many copies in the lab: the time from starting them until every copy lists
// every other. The reference, measured in the same run, is the same for 3 copies.
#include <benchmark/benchmark.h>

#include <vector>

#include "lab.h"

namespace {
void BM_Converge(benchmark::State &state) {
    const int copies = int(state.range(0));
    for (auto _ : state) {
        Lab lab;
        if (!lab.Ok()) {
            state.SkipWithError(lab.Error().c_str());
            return;
        }
        std::vector<int> hosts;
        for (int i = 0; i < copies; i++)
            hosts.push_back(lab.AddHost());
        std::vector<QuillProc *> procs;
        auto start = LabClock::now();
        for (int host : hosts)
            procs.push_back(lab.Start(host));
        // Bounded: a copy that has not converged after a minute counts as not converged.
        int converged = 0;
        for (QuillProc *q : procs)
            converged += q->WaitPeerCount(copies, 60000) ? 1 : 0;
        double seconds =
            double(std::chrono::duration_cast<std::chrono::milliseconds>(LabClock::now() - start)
                       .count()) /
            1000.0;
        state.SetIterationTime(seconds);
        state.counters["copies"] = copies;
        state.counters["converged"] = converged;
        state.counters["s_until_all_list_all"] = seconds;
    }
}
} // namespace

BENCHMARK(BM_Converge)
    ->Arg(3)
    ->Arg(50)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
