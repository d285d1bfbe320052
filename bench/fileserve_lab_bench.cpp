// The file server of a real copy sending one 2 GiB file across the lab bridge to a client
// that discards it: MB/s and the copy's CPU seconds per GiB (to the nanosecond), beside a
// plain sender that hands the same file to the socket with blocking sendfile, between
// the same two hosts in the same run. The median of three rounds, taking turns.
// QUILL_BENCH_BIG_MIB sets a smaller file for a quick run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lab.h"
#include "labcopy.h"
#include "net/packet.h"

namespace {
constexpr int PORT = 2425;
constexpr int PLAIN_PORT = 5001;
constexpr int ROUNDS = 3;
constexpr size_t PLAIN_PIECE = 8 << 20;

const std::uint64_t SIZE = [] {
    const char *mib = std::getenv("QUILL_BENCH_BIG_MIB");
    std::uint64_t size = mib ? std::strtoull(mib, nullptr, 10) << 20 : 0;
    return size ? size : 2ull << 30;
}();

// Reads and drops want bytes; the seconds it took from the start to the last byte.
double Discard(int fd, std::uint64_t want, LabClock::time_point start, std::uint64_t *got) {
    // A short count in got is how a caller learns that the peer closed or recv failed; the seconds
    // returned then cover only what arrived.
    std::vector<char> buf(1 << 18);
    *got = 0;
    while (*got < want) {
        ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        *got += std::uint64_t(n);
    }
    return std::chrono::duration<double>(LabClock::now() - start).count();
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Round {
    double mbps = 0, cpu = 0;
    bool complete = false;
};

// The reference: the file sent by blocking sendfile from host 0 to the same discarding
// client in host 1.
Round PlainSendfile(Lab &lab, const std::string &path) {
    Round r;
    int listener = lab.TcpListen(0, PLAIN_PORT);
    int client = lab.TcpConnect(1, lab.Addr(0), PLAIN_PORT);
    int server = accept(listener, nullptr, nullptr);
    auto start = LabClock::now();
    std::thread sender([&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        double cpu0 = ThreadCpuSeconds();
        off_t offset = 0;
        while (fd >= 0 && std::uint64_t(offset) < SIZE)
            if (sendfile(server, fd, &offset, PLAIN_PIECE) <= 0)
                break;
        r.cpu = ThreadCpuSeconds() - cpu0;
        if (fd >= 0)
            close(fd);
    });
    std::uint64_t got = 0;
    double sec = Discard(client, SIZE, start, &got);
    sender.join();
    close(server);
    close(client);
    close(listener);
    r.mbps = double(got) / 1e6 / sec;
    r.complete = got == SIZE;
    return r;
}

void BM_FileServe(benchmark::State &state) {
    for (auto _ : state) {
        std::string whyNot;
        auto lab = Lab::Create(2, &whyNot);
        if (!lab) {
            state.SkipWithError(whyNot.c_str());
            return;
        }
        std::string path = lab->HostDir(0) + "/big.bin";
        {
            std::vector<char> block(8 << 20);
            for (size_t i = 0; i < block.size(); i++)
                block[i] = char(i * 31);
            std::ofstream out(path, std::ios::binary);
            for (std::uint64_t done = 0; done < SIZE; done += block.size())
                out.write(block.data(),
                          std::streamsize(std::min<std::uint64_t>(block.size(), SIZE - done)));
        }

        auto copy = StartCopy(*lab, 0);
        auto peer = lab->Peer(1, PORT);
        PeerAddr me = MakePeerAddr("li", lab->HostName(1).c_str(), PORT);
        Received r;
        for (int i = 0; i < 50; i++) {
            peer->SendTo(lab->Addr(0), PORT, EncodePacket(me, 1, CMD_MESSAGE | OPT_RECEIPT, "hi"));
            if (WaitForCommand(*peer, CMD_MESSAGE_ACK, &r, 200))
                break;
        }
        std::vector<double> serverRate, serverCpu, plainRate, plainCpu, ratios;
        bool complete = true;
        for (int round = 0; round < ROUNDS; round++) {
            Round plain = PlainSendfile(*lab, path);

            // The copy's file server, a fresh offer each round.
            OfferFiles(*lab, 0, *copy, lab->Addr(1), PORT, me, {path});
            if (!WaitForCommand(*peer, CMD_MESSAGE, &r, 5000)) {
                state.SkipWithError("no offer from the copy");
                return;
            }
            char text[64];
            snprintf(text, sizeof(text), "%x:0:0:", r.packet.packetNo);
            std::string request = EncodePacket(me, 2 + round, CMD_FILE_REQUEST, text);
            double cpu0 = CpuSeconds(copy->Pid());
            int client = lab->TcpConnect(1, lab->Addr(0), PORT);
            auto start = LabClock::now();
            send(client, request.data(), request.size(), MSG_NOSIGNAL);
            std::uint64_t got = 0;
            double sec = Discard(client, SIZE, start, &got);
            double cpu = CpuSeconds(copy->Pid()) - cpu0;
            close(client);

            const double gib = double(SIZE) / double(1ull << 30);
            double rate = double(got) / 1e6 / sec;
            fprintf(stderr,
                    "round %d MB/s (CPU s/GiB): server %.0f (%.3f), plain sendfile %.0f (%.3f)\n",
                    round + 1, rate, cpu / gib, plain.mbps, plain.cpu / gib);
            complete = complete && got == SIZE && plain.complete;
            serverRate.push_back(rate);
            serverCpu.push_back(cpu / gib);
            plainRate.push_back(plain.mbps);
            plainCpu.push_back(plain.cpu / gib);
            ratios.push_back(plain.mbps > 0 ? rate / plain.mbps : 0);
        }
        state.SetIterationTime(Median(serverRate) > 0 ? double(SIZE) / 1e6 / Median(serverRate)
                                                      : 0);
        state.counters["complete"] = complete ? 1 : 0;
        state.counters["server_MBps"] = Median(serverRate);
        state.counters["plain_sendfile_MBps"] = Median(plainRate);
        state.counters["ratio"] = Median(ratios);
        state.counters["server_cpu_s_per_GiB"] = Median(serverCpu);
        state.counters["plain_cpu_s_per_GiB"] = Median(plainCpu);
    }
}
} // namespace

BENCHMARK(BM_FileServe)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
