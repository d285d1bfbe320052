// Loading a settings file: one key holding many values, and the same number of values
// spread over keys of ten, beside a plain copy of the text as the reference. Per value the
// cost must stay flat as the count grows.
#include <benchmark/benchmark.h>
#include <string>

#include "base/regstore.h"

namespace {
std::string MakeFile(int values, int perKey) {
    std::string text = "REGEDIT4\n";
    for (int i = 0; i < values; i++) {
        if (i % perKey == 0)
            text += "\n[Tessaly\\K" + std::to_string(i / perKey) + "]\n";
        text += "\"Value" + std::to_string(i) + "\"=dword:0000002a\n";
    }
    return text;
}

void Parse(benchmark::State &state, int perKey) {
    std::string text = MakeFile(int(state.range(0)), perKey);
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseRegText(text, "Tessaly"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ParseOneKey(benchmark::State &state) {
    Parse(state, int(state.range(0)));
}

void BM_ParseKeysOfTen(benchmark::State &state) {
    Parse(state, 10);
}

void BM_CopyText(benchmark::State &state) {
    std::string text = MakeFile(int(state.range(0)), 10);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(BM_ParseOneKey)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseKeysOfTen)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
