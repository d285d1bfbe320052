#pragma once
// The lab: hosts in network namespaces of their own on one private bridge, real quill
// copies started on them, and scripted peers (UDP sockets inside a host's namespace)
// that speak the protocol from the test. Runs only inside scripts/sandbox.sh.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/packet.h"

using LabClock = std::chrono::steady_clock;

// One quill process with a settings store, a run-time directory and a test status file of
// its own.
class QuillProc {
public:
    QuillProc(pid_t pid, std::string dir) : pid(pid), dir(std::move(dir)) {}
    ~QuillProc();
    QuillProc(const QuillProc &) = delete;
    QuillProc &operator=(const QuillProc &) = delete;

    // The tray tip as the copy last wrote it ("Tessaly (2)"), empty before the first.
    std::string Status() const;
    // The peer count of the tray tip, -1 before the first.
    int PeerCount() const;
    bool WaitPeerCount(int count, int ms) const;
    // Posts the commands (menu ids) to the copy's main window.
    bool Command(const std::vector<unsigned> &ids);
    bool Signal(int sig);
    // The exit code, or -1 when the process did not end within ms.
    int Wait(int ms);
    // The saved settings store (UTF-8 text), empty when there is none.
    std::string Settings() const;

    pid_t pid;
    std::string dir;
    int exitCode = -1;
    bool ended = false;
};

struct LabHost {
    std::string ns;         // namespace name
    std::string name;       // host name of the copies started there
    std::uint32_t addr = 0; // network byte order
};

class Lab {
public:
    Lab();
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    // False (with the reason) where namespaces cannot be made: tests skip then.
    bool Ok() const { return ok; }
    const std::string &Error() const { return error; }

    // A new host 10.77.<n / 250>.<n % 250 + 2>/16; its index. A host that cannot be
    // made ends the test program.
    int AddHost();
    const LabHost &Host(int host) const { return hosts[size_t(host)]; }
    // A further address on the host (for scripted peers), network byte order.
    std::uint32_t AddAddress(int host);

    // Starts quill on the host. settings: lines of the [Tessaly] key such as
    // "\"DelayTime\"=dword:000001f4"; args: the command line.
    QuillProc *Start(int host, const std::vector<std::string> &settings = {},
                     const std::vector<std::string> &args = {});

    // Copies started from now on write their tray tip to the status file (the default).
    void WriteStatus(bool on) { statusFiles = on; }

    // A UDP socket inside the host's namespace bound to addr (0: any) and port (host
    // order; 0: any), broadcasts allowed; -1 on failure.
    int UdpSocket(int host, int port, std::uint32_t addr = 0);

private:
    bool Run(const std::string &command);

    bool ok = false;
    bool statusFiles = true;
    std::string error;
    std::string prefix; // unique per test process: parallel labs stay apart
    std::string bridge;
    std::string dir;
    std::vector<LabHost> hosts;
    std::vector<int> extraAddrs;
    std::vector<std::unique_ptr<QuillProc>> procs;
};

// Settings lines.
std::string DwordSetting(const std::string &name, std::uint32_t value);
std::string StringSetting(const std::string &name, const std::string &utf8);

// A packet of a scripted peer; addr and port in network byte order.
bool SendAs(int sd, const PeerAddr &self, std::uint32_t addr, std::uint32_t port, int packetNo,
            std::uint32_t command, const char *text = nullptr, const char *ext = nullptr);

struct Received {
    Packet packet;
    LabClock::time_point at;
};
// The next decodable packet within ms, or false.
bool ReceiveOne(int sd, Received *out, int ms);
// Every packet arriving within ms (NOOPs included).
std::vector<Received> ReceiveFor(int sd, int ms);
// The same for several sockets at once: (index into sds, packet), in arrival order.
std::vector<std::pair<int, Received>> ReceiveForAll(const std::vector<int> &sds, int ms);

// A scripted peer's identity.
PeerAddr MakePeerAddr(const char *user, const char *host, std::uint32_t addr, int port);

std::uint32_t Dotted(const char *text);
constexpr std::uint32_t LIMITED_BROADCAST = 0xFFFFFFFFu;
