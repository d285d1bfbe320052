// Codec throughput: MakePacket and ResolvePacket for a typical message and a 16 KB one,
// beside a plain memcpy of the same bytes as the reference.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

#include "net/packet.h"

namespace {
PeerAddr Self() {
    PeerAddr self;
    strcpy(self.userName, "li");
    strcpy(self.hostName, "PC7");
    return self;
}

std::string Text(int kind) {
    if (kind == 0)
        return "See you at the meeting at three.\r\nBring the printouts.";
    std::string big;
    while (big.size() < MAX_UDPBUF)
        big += "A line of a long message to fill the packet.\r\n";
    return big;
}

void BM_MakePacket(benchmark::State &state) {
    PeerAddr self = Self();
    std::string text = Text(int(state.range(0)));
    char buf[MAX_UDPBUF];
    int no = 1, len = 0;
    for (auto _ : state) {
        MakePacket(self, buf, no++, CMD_MESSAGE | OPT_RECEIPT, text.c_str(), "group", &len);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * len);
}

void BM_ResolvePacket(benchmark::State &state) {
    PeerAddr self = Self();
    std::string text = Text(int(state.range(0)));
    char wire[MAX_UDPBUF];
    int len = 0;
    MakePacket(self, wire, 1, CMD_MESSAGE | OPT_RECEIPT, text.c_str(), "group", &len);
    len = std::min(len, MAX_UDPBUF - 1); // what a receiver reads
    static RecvBuf buf;
    static Packet packet;
    for (auto _ : state) {
        memcpy(buf.msgBuf, wire, size_t(len)); // the decoder tokenizes in place
        buf.size = len;
        benchmark::DoNotOptimize(ResolvePacket(&buf, &packet));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * len);
}

// Reference: copying the same bytes once, the least any codec must do.
void BM_CopyReference(benchmark::State &state) {
    std::string text = Text(int(state.range(0)));
    static char buf[MAX_UDPBUF];
    size_t len = std::min(text.size(), sizeof(buf));
    for (auto _ : state) {
        std::copy_n(text.data(), len, buf);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

// Argument 0: a typical two-line message; 1: a 16 KB message.
BENCHMARK(BM_MakePacket)->Arg(0)->Arg(1);
BENCHMARK(BM_ResolvePacket)->Arg(0)->Arg(1);
BENCHMARK(BM_CopyReference)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
