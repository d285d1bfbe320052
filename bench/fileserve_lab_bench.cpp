// The file server of a real copy sending one 2 GiB file across the lab bridge to a client
// that discards it: MB/s and the copy's CPU seconds per GiB, beside a plain TCP sender
// (64 KiB sends from memory) between the same two hosts in the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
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
constexpr std::uint64_t SIZE = 2ull << 30;
constexpr size_t PIECE = 65536;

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

// Counts the calling thread alone, so both readings have to be taken on the sending thread; the
// discarding client's work stays out of the figure.
double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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
            // SIZE is a whole number of these 8 MiB blocks, 256 of them, so the loop below ends on
            // exactly 2 GiB. The stream closes with the enclosing scope, which flushes the file
            // before it is offered.
            std::vector<char> block(8 << 20);
            for (size_t i = 0; i < block.size(); i++)
                block[i] = char(i * 31);
            std::ofstream out(path, std::ios::binary);
            for (std::uint64_t done = 0; done < SIZE; done += block.size())
                out.write(block.data(), std::streamsize(block.size()));
        }

        // The reference: a plain sender in host 0, the same discarding client in host 1.
        int listener = lab->TcpListen(0, PLAIN_PORT);
        // The connection completes in the listener's backlog, so connect and accept can follow
        // each other on one thread.
        int plainClient = lab->TcpConnect(1, lab->Addr(0), PLAIN_PORT);
        int plainServer = accept(listener, nullptr, nullptr);
        double plainCpu = 0;
        auto plainStart = LabClock::now();
        // Sending needs a thread of its own: socket buffers hold far less than 2 GiB, so send
        // blocks unless Discard drains the other end meanwhile.
        std::thread sender([&] {
            std::vector<char> buf(8 << 20, 'p');
            double cpu0 = ThreadCpuSeconds();
            for (std::uint64_t sent = 0; sent < SIZE;) {
                // With MSG_NOSIGNAL a closed connection ends the loop through an error instead of
                // killing the benchmark with SIGPIPE.
                ssize_t n = send(plainServer, buf.data() + sent % buf.size(), PIECE, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::uint64_t(n);
            }
            plainCpu = ThreadCpuSeconds() - cpu0;
        });
        std::uint64_t plainGot = 0;
        double plainSec = Discard(plainClient, SIZE, plainStart, &plainGot);
        // The join comes before plainCpu is read and before the socket the thread uses is closed.
        sender.join();
        close(plainServer);
        close(plainClient);
        close(listener);

        // The copy's file server.
        auto copy = StartCopy(*lab, 0);
        auto peer = lab->Peer(1, PORT);
        PeerAddr me = MakePeerAddr("li", lab->HostName(1).c_str(), PORT);
        Received r;
        // Repeats the message until the copy acknowledges it, which shows that it is up and
        // answering: at most 50 waits of 200 ms, about 10 s.
        for (int i = 0; i < 50; i++) {
            peer->SendTo(lab->Addr(0), PORT, EncodePacket(me, 1, CMD_MESSAGE | OPT_RECEIPT, "hi"));
            if (WaitForCommand(*peer, CMD_MESSAGE_ACK, &r, 200))
                break;
        }
        OfferFiles(*lab, 0, *copy, lab->Addr(1), PORT, me, {path});
        if (!WaitForCommand(*peer, CMD_MESSAGE, &r, 5000)) {
            state.SkipWithError("no offer from the copy");
            return;
        }
        char text[64];
        // The request names the offer by its packet number in hexadecimal: 255 gives "ff:0:0:".
        snprintf(text, sizeof(text), "%x:0:0:", r.packet.packetNo);
        std::string request = EncodePacket(me, 2, CMD_FILE_REQUEST, text);
        // Read before connecting, so the copy's cost of taking the connection and the request
        // counts too.
        double cpu0 = CpuSeconds(copy->Pid());
        int client = lab->TcpConnect(1, lab->Addr(0), PORT);
        // As with the plain sender, the clock starts once the connection stands; here it also
        // covers the copy's handling of the request.
        auto start = LabClock::now();
        send(client, request.data(), request.size(), MSG_NOSIGNAL);
        std::uint64_t got = 0;
        double sec = Discard(client, SIZE, start, &got);
        double cpu = CpuSeconds(copy->Pid()) - cpu0;
        close(client);

        const double gib = double(SIZE) / double(1ull << 30);
        state.SetIterationTime(sec);
        // The CPU figures below divide by the full 2 GiB, so they hold only when this is 1.
        state.counters["complete"] = got == SIZE && plainGot == SIZE ? 1 : 0;
        state.counters["server_MBps"] = double(got) / 1e6 / sec;
        state.counters["plain_MBps"] = double(plainGot) / 1e6 / plainSec;
        // Above 1 the copy outpaces the plain sender.
        state.counters["ratio"] = (double(got) / sec) / (double(plainGot) / plainSec);
        state.counters["server_cpu_s_per_GiB"] = cpu / gib;
        state.counters["plain_cpu_s_per_GiB"] = plainCpu / gib;
    }
}
} // namespace

BENCHMARK(BM_FileServe)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
