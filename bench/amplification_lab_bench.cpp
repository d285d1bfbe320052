// What a copy that knows 300 peers sends back to an attacker, per kind of packet that
// asks for an answer, under a flood: 2,000 packets in about a second from 50 ports of one
// host the copy never heard an entry from. Printed: bytes received by the copy, bytes it
// sent to the attacker and their ratio (the goal is at most 2). The reference, in the
// same run, is the ratio for a single packet of the kind, what every packet would cost
// without a bound.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "lab.h"
#include "labcopy.h"

namespace {
constexpr int PORT = 2425;
constexpr int KNOWN = 300;
constexpr int FLOOD = 2000;
constexpr int SOURCES = 50;

std::string Wire(int no, const std::string &user, std::uint32_t command, const std::string &text) {
    std::string w =
        "1:" + std::to_string(no) + ":" + user + ":pc:" + std::to_string(command) + ":" + text;
    w.push_back('\0');
    return w;
}

struct Kind {
    const char *name;
    std::uint32_t command;
    const char *text;
    bool fromKnown; // from the ports of known peers (a forged source can be anyone's)
};

struct Counts {
    size_t in = 0, out = 0;
    double Ratio() const { return in ? double(out) / double(in) : 0.0; }
};

// Sends count packets of the kind spread over the sources, then collects what came back.
Counts Attack(Lab &lab, const std::vector<LabPeer *> &sources, const Kind &kind, int count,
              int *no) {
    Counts c;
    for (LabPeer *p : sources) // answers to earlier packets do not count
        p->ReceiveAll(5);
    for (int i = 0; i < count; i++) {
        std::string bytes =
            Wire((*no)++, "attacker" + std::to_string(i % SOURCES), kind.command, kind.text);
        c.in += bytes.size();
        sources[size_t(i) % sources.size()]->SendTo(lab.Addr(0), PORT, bytes);
        if (i % 20 == 19)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (LabPeer *p : sources)
        for (auto &d : p->ReceiveAll(5))
            c.out += d.bytes.size();
    return c;
}
} // namespace

int main() {
    std::string whyNot;
    auto lab = Lab::Create(3, &whyNot);
    if (!lab) {
        std::fprintf(stderr, "network lab unavailable: %s\n", whyNot.c_str());
        return 1;
    }
    auto obs = lab->Peer(2, PORT, true);
    auto copy = StartCopy(*lab, 0);
    Received entry;
    if (!WaitForCommand(*obs, CMD_HELLO, &entry, 10000)) {
        std::fprintf(stderr, "no entry from the copy\n");
        return 1;
    }
    // 300 peers with names as long as they come, so that a list slice is full.
    std::vector<std::unique_ptr<LabPeer>> fillers;
    const std::string pad(36, 'n');
    for (int i = 0; i < KNOWN; i++) {
        fillers.push_back(lab->Peer(2, 6000 + i));
        std::string user = "u" + std::to_string(1000 + i) + pad;
        std::string w = "1:1:" + user + ":" + pad + std::to_string(i) + ":" +
                        std::to_string(CMD_HELLO) + ":" + pad;
        w.push_back('\0');
        w += pad;
        w.push_back('\0');
        fillers.back()->SendTo(lab->Addr(0), PORT, w);
        if (i % 25 == 24)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WaitPeerCount(*lab, 0, KNOWN + 1, 20000)) {
        std::fprintf(stderr, "the copy knows %d peers, not %d\n", PeerCount(*lab, 0), KNOWN + 1);
        return 1;
    }
    std::vector<std::unique_ptr<LabPeer>> ports;
    std::vector<LabPeer *> sources;
    for (int i = 0; i < SOURCES; i++) {
        ports.push_back(lab->Peer(1, 5000 + i));
        sources.push_back(ports.back().get());
    }
    std::vector<LabPeer *> known;
    for (int i = 0; i < SOURCES; i++)
        known.push_back(fillers[size_t(i)].get());
    const Kind kinds[] = {
        {"list request", CMD_LIST_REQUEST, "0", false},
        {"undecryptable, stranger", CMD_MESSAGE | OPT_ENCRYPTED | OPT_NO_REPLY, "x", false},
        {"undecryptable, known", CMD_MESSAGE | OPT_ENCRYPTED | OPT_NO_REPLY, "x", true},
        {"message from a stranger", CMD_MESSAGE | OPT_NO_LOG, "x", false},
        {"entry (hello)", CMD_HELLO, "x", false},
        {"version query", CMD_VERSION_QUERY, "", false},
        {"absence query", CMD_AWAY_QUERY, "", false},
        {"key request", CMD_KEY_REQUEST, "20003", false},
    };
    std::printf("%-26s %12s %12s %10s %14s\n", "kind", "bytes in", "bytes out", "flood x",
                "one packet x");
    int no = 100;
    for (const Kind &k : kinds) {
        // The single packet first, from a port of its own, then the flood from the others.
        auto one = lab->Peer(1, 5900 + no % 50);
        Counts single = Attack(*lab, {k.fromKnown ? fillers.back().get() : one.get()}, k, 1, &no);
        Counts flood = Attack(*lab, k.fromKnown ? known : sources, k, FLOOD, &no);
        std::printf("%-26s %12zu %12zu %10.2f %14.2f\n", k.name, flood.in, flood.out, flood.Ratio(),
                    single.Ratio());
        std::this_thread::sleep_for(std::chrono::seconds(1)); // past the caps per second
    }
    return 0;
}
