#pragma once
// The network test lab: hosts that are network namespaces on one private bridge (which
// lives in a namespace of its own), real quill processes in them, and peers written here
// that send and capture datagrams inside a host.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// One quill process in a lab host; killed when the object goes.
class LabProcess {
public:
    LabProcess(int pid, std::string out, std::string err)
        : pid(pid), outPath(std::move(out)), errPath(std::move(err)) {}
    ~LabProcess();
    LabProcess(const LabProcess &) = delete;
    LabProcess &operator=(const LabProcess &) = delete;

    // The exit status (0-255), or nullopt when it still runs after timeoutMs.
    std::optional<int> Wait(int timeoutMs);
    bool Running();
    void Signal(int sig);
    std::string Stdout() const;
    std::string Stderr() const;
    int Pid() const { return pid; }

private:
    int pid;
    std::optional<int> status;
    std::string outPath, errPath;
};

struct LabDatagram {
    std::string bytes;
    std::uint32_t addr = 0; // source, network byte order
    std::uint32_t port = 0;
    // When the kernel took it in: a busy test process reading late does not move it.
    std::chrono::steady_clock::time_point at;
};

// A UDP socket that lives in a lab host.
class LabPeer {
public:
    explicit LabPeer(int fd) : fd(fd) {}
    ~LabPeer();
    LabPeer(const LabPeer &) = delete;
    LabPeer &operator=(const LabPeer &) = delete;

    bool SendTo(const std::string &addr, int port, const std::string &bytes);
    std::optional<LabDatagram> Receive(int timeoutMs);
    // Every datagram that arrives within timeoutMs.
    std::vector<LabDatagram> ReceiveAll(int timeoutMs);
    int Fd() const { return fd; } // for waiting on several peers at once

private:
    int fd;
};

class Lab {
public:
    // Builds hosts 0 .. n-1, host i with eth0 on bridge bridgeOf[i] (default 0) at
    // AddrOn(i, bridge). Null with the reason in *whyNot when namespaces cannot be made.
    static std::unique_ptr<Lab> Create(int hosts, std::string *whyNot,
                                       std::vector<int> bridgeOf = {});
    ~Lab();
    Lab(const Lab &) = delete;
    Lab &operator=(const Lab &) = delete;

    int Hosts() const { return int(hostNs.size()); }
    std::string Addr(int host) const; // dotted, of eth0
    // 10.<99 - bridge>.0.<host + 1>: the host's address on that bridge's /24 network.
    std::string AddrOn(int host, int bridge) const;
    // A further interface dev of the host on the bridge, at AddrOn(host, bridge).
    bool Attach(int host, int bridge, const std::string &dev);
    // ip with args inside the host (ip -n <host> args...).
    bool HostIp(int host, const std::vector<std::string> &args);
    // ip command lines in the bridges' namespace, where the other end of every host's
    // cable is CablePort(host, dev).
    bool BridgeIp(const std::vector<std::string> &lines);
    std::string CablePort(int host, const std::string &dev = "eth0") const;
    std::string HostName(int host) const; // "lab<host>", the host name its copies see
    std::string HostDir(int host) const;  // HOME of the host's processes

    // Runs quill with args in host, with its own HOME and XDG directories, the offscreen
    // platform (unless env names another), its own host name (resolved by a hosts file of
    // its own) and the further environment variables env ("NAME=value").
    std::unique_ptr<LabProcess> Start(int host, const std::vector<std::string> &args,
                                      const std::vector<std::string> &env = {});
    // The same for another program (a full path), for example one that runs quill.
    std::unique_ptr<LabProcess> StartProgram(int host, const std::string &program,
                                             const std::vector<std::string> &args,
                                             const std::vector<std::string> &env = {});
    // A UDP socket bound to port on the host's address (0: any port).
    std::unique_ptr<LabPeer> Peer(int host, int port, bool broadcast = false);
    // A TCP connection from the host to addr:port (blocking), or -1; the caller closes it.
    int TcpConnect(int host, const std::string &addr, int port);
    // A TCP socket listening on port in the host, or -1.
    int TcpListen(int host, int port);
    // Runs fn in a thread inside the host, where the sockets it makes live (a socket for
    // each of many ports); false when the host cannot be entered.
    bool InHost(int host, const std::function<void()> &fn);

private:
    Lab() = default;
    bool Build(const std::vector<int> &bridgeOf, std::string *whyNot);
    bool Wire(int host, int bridge, const std::string &dev, std::string *err);

    std::string prefix;
    std::string bridgeNs;
    std::vector<std::string> hostNs;
    std::vector<int> homeBridge; // of each host's eth0
    int bridges = 0;             // br0 ... made so far
    std::string root;            // temporary directory of the run
    int processes = 0;
};

// Skips a test that cannot run on this machine (LAB_SKIP() << why). Under CI (CI set),
// where the README's test command installs all that the lab and desktop tests need, a
// skip would hide a test that never ran: it fails instead.
#define LAB_SKIP()                                                                                 \
    return GTEST_MESSAGE_("Skipped", std::getenv("CI") ? ::testing::TestPartResult::kFatalFailure  \
                                                       : ::testing::TestPartResult::kSkip)

// Skips the test with the lab's reason when it cannot be built. var names a variable: it
// cannot go in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LAB_OR_SKIP(var, n)                                                                        \
    std::string var##WhyNot;                                                                       \
    auto var = Lab::Create(n, &var##WhyNot);                                                       \
    if (!var)                                                                                      \
    LAB_SKIP() << "network lab unavailable: " << var##WhyNot
// NOLINTEND(bugprone-macro-parentheses)
