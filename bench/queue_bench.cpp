// The queue with 10,000 messages waiting for 1,000 peers (200-byte texts): the heap the
// queue's index takes, beside the same messages read whole from the history (what a
// queue keeping them in memory would hold); the time of an entry's queue check for a
// peer with nothing queued and for a queued peer whose message is on its way, beside the
// same check with an empty queue. The store lies on tmpfs (/dev/shm).
//   scripts/sandbox.sh build/bench/queue_bench
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "core/msgqueue.h"
#include "history/histstore.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

namespace fs = std::filesystem;

namespace {
constexpr int MESSAGES = 10000;
constexpr int PEERS = 1000;
constexpr int CHECKS = 200000;
constexpr int OWN_PORT = 39425;                 // inside the sandbox's own network namespace
constexpr std::uint32_t BASE_ADDR = 0x0A000000; // 10.0.0.0, never reached: no route in the sandbox

class PlainCrypt : public MessageCrypt {
public:
    bool HasKey1024() const override { return false; }
    bool HasKey512() const override { return false; }
    bool EncryptMessage(const Peer &, const char *, char *, int) override { return false; }
    void SendKeyRequest(MsgMng &, const Peer &) override {}
};

size_t HeapNow() {
    return mallinfo2().uordblks;
}

PeerAddr EntryOf(int peer) {
    PeerAddr a{};
    std::snprintf(a.userName, sizeof(a.userName), "user%d", peer);
    std::snprintf(a.hostName, sizeof(a.hostName), "pc%d", peer);
    a.addr = htonl(BASE_ADDR + 1 + std::uint32_t(peer));
    a.portNo = htons(2425);
    return a;
}

double NsPerCheck(MsgQueue &queue, const PeerAddr &entry) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < CHECKS; i++)
        queue.Seen(entry);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / CHECKS;
}
} // namespace

int main() {
    fs::path dir = fs::path("/dev/shm") / ("quill-queue-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    {
        HistStore store;
        if (!store.Open((dir / "quill").string())) {
            std::fprintf(stderr, "the store cannot be opened in %s\n", dir.c_str());
            return 1;
        }
        for (int i = 0; i < MESSAGES; i++) {
            HistMessage m;
            m.time = 1700000000 + i;
            m.dir = HistDir::Out;
            m.packetNo = i;
            m.text = std::string(200, char('a' + i % 26));
            HistPeer p;
            p.user = "user" + std::to_string(i % PEERS);
            p.host = "pc" + std::to_string(i % PEERS);
            p.addr = BASE_ADDR + 1 + std::uint32_t(i % PEERS);
            p.port = 2425;
            p.state = HistState::Queued;
            m.peers.push_back(p);
            if (!store.AddSent(m)) {
                std::fprintf(stderr, "the store failed\n");
                return 1;
            }
        }

        size_t before = HeapNow();
        std::vector<HistMessage> whole;
        if (!store.Queued(&whole))
            return 1;
        size_t wholeBytes = HeapNow() - before;
        whole.clear();
        whole.shrink_to_fit();

        MsgMng msgMng(OWN_PORT, false);
        Cfg cfg(2425);
        ShareList shareList(cfg);
        PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
        PlainCrypt crypt;
        MsgQueue empty(msgMng, cfg, peers, crypt, shareList, {});
        empty.Load(nullptr);
        // The queue runs with "now" at the messages' time: none expires.
        MsgQueue queue(msgMng, cfg, peers, crypt, shareList, {},
                       [] { return std::int64_t(1700000000) + MESSAGES; });
        before = HeapNow();
        queue.Load(&store);
        size_t indexBytes = HeapNow() - before;

        std::printf("%d messages waiting for %d peers (%zu recipients)\n", MESSAGES, PEERS,
                    queue.Waiting());
        std::printf("heap of the queue's index:       %9zu bytes (%zu per message)\n", indexBytes,
                    indexBytes / MESSAGES);
        std::printf("reference, the messages whole:   %9zu bytes (%zu per message)\n", wholeBytes,
                    wholeBytes / MESSAGES);

        PeerAddr stranger = EntryOf(PEERS + 5);
        double reference = NsPerCheck(empty, stranger);
        double other = NsPerCheck(queue, stranger);
        queue.Seen(EntryOf(7)); // its first message goes; the rest wait behind it
        double busy = NsPerCheck(queue, EntryOf(7));
        std::printf("entry check, peer with nothing queued: %7.1f ns\n", other);
        std::printf("entry check, queued peer, one on its way: %4.1f ns\n", busy);
        std::printf("reference, entry check with an empty queue: %.1f ns\n", reference);
    }
    fs::remove_all(dir);
    return 0;
}
