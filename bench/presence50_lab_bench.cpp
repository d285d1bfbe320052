// Presence of many copies in the lab: the time from starting them until every copy lists
// every other. The reference, measured in the same run, is the same for 3 copies.
#include <benchmark/benchmark.h>

#include <vector>

#include "lab.h"
#include "labcopy.h"

namespace {
void BM_Converge(benchmark::State &state) {
    const int copies = int(state.range(0));
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(copies, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        std::vector<std::unique_ptr<LabProcess>> procs;
        auto start = LabClock::now();
        for (int host = 0; host < copies; host++)
            procs.push_back(StartCopy(*lab, host));
        // Bounded: a copy that has not converged after a minute counts as not converged.
        int converged = 0;
        for (int host = 0; host < copies; host++)
            converged += WaitPeerCount(*lab, host, copies, 60000) ? 1 : 0;
        double seconds = double(Millis(LabClock::now() - start)) / 1000.0;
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
