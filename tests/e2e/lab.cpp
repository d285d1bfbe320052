/*
 * Builds throwaway networks out of Linux network namespaces and bridges, and runs programs and
 * sockets inside them. Create hands over to Build, which makes one namespace for the bridges and
 * one per host, then lets Wire join each host by a virtual cable. StartProgram forks a child that
 * enters a host's namespace before it executes, while Peer, TcpConnect and TcpListen open sockets
 * there through InNamespace and give them to the caller. Build records names and the directory in
 * members as it goes, so the destructor also cleans up after a build that stopped halfway.
 */
#include "lab.h"
#include "../support/testfiles.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {
namespace fs = std::filesystem;
constexpr const char *NETNS_DIR = "/run/netns/";
// Build puts the process id straight after this prefix, and RemoveLeftovers reads it back from
// there, so the two must change together.
constexpr const char *PREFIX = "qlab";

std::string IpPath() {
    for (const char *p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
        if (access(p, X_OK) == 0)
            return p;
    return {};
}

// Runs ip with args, no shell; false with its error output in *err.
bool Ip(const std::vector<std::string> &args, std::string *err = nullptr) {
    // Looked up once per process. Being static, the string also outlives the pointer to it in
    // argv.
    static const std::string ip = IpPath();
    if (ip.empty()) {
        if (err)
            *err = "the ip command is not installed";
        return false;
    }
    // The error output goes to a file, not a pipe, so ip cannot block on a full pipe while the
    // parent only waits.
    char errPath[] = "/tmp/qlab-ip-XXXXXX";
    int errFd = mkstemp(errPath);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(ip.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(errFd, 2);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers, and the parent sees 127 as a failure.
        _exit(127);
    }
    int status = -1;
    // A signal may interrupt waitpid. Without the retry the child would stay unreaped and its
    // status unknown.
    if (pid > 0)
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    close(errFd);
    if (err)
        *err = ReadFile(errPath);
    unlink(errPath);
    // A failed fork, a death by signal and a non-zero exit code all count as failure.
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the ip command lines (without "ip") in one process: a lab of hundreds of hosts
// is built in seconds. ns: the namespace they act in, or empty.
bool IpBatch(const std::string &ns, const std::vector<std::string> &lines,
             std::string *err = nullptr) {
    if (lines.empty())
        return true;
    char path[] = "/tmp/qlab-batch-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    std::string text;
    for (const auto &l : lines)
        text += l + "\n";
    // A short write counts as failure, and the && below then keeps ip from running a cut-off
    // batch.
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    std::vector<std::string> args;
    if (!ns.empty())
        args = {"-n", ns};
    args.insert(args.end(), {"-batch", path});
    ok = ok && Ip(args, err);
    unlink(path);
    return ok;
}

// Namespaces of runs that ended without tearing down (a crashed test): named
// qlab<pid>-..., and that pid no longer lives.
void RemoveLeftovers() {
    // With an error code the iterator does not throw: a missing directory simply gives no entries.
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(NETNS_DIR, ec)) {
        std::string name = entry.path().filename();
        if (name.rfind(PREFIX, 0) != 0)
            continue;
        // atoi stops at the first character that is no digit, so qlab4711-h0 gives 4711.
        int pid = atoi(name.c_str() + strlen(PREFIX));
        // Signal 0 only probes. ESRCH means no such process, whereas EPERM would mean a live one
        // of another user. The check for a positive number matters because kill treats 0 and
        // negative numbers as process groups.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            Ip({"netns", "del", name});
    }
}

// The lab is only built inside the sandbox namespace, where lo is the only interface:
// never beside the machine's own network.
bool InsideSandbox() {
    // The list ends with an entry of index 0. A list that cannot be read counts as being outside
    // the sandbox.
    struct if_nameindex *list = if_nameindex();
    bool onlyLo = list != nullptr;
    for (auto *p = list; p && p->if_index != 0; ++p)
        onlyLo = onlyLo && strcmp(p->if_name, "lo") == 0;
    if (list)
        if_freenameindex(list);
    return onlyLo;
}

// Runs fn with the calling thread's network namespace switched to ns.
template <class F> bool InNamespace(const std::string &ns, F fn) {
    int nsFd = open((NETNS_DIR + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0)
        return false;
    bool ok = false;
    // setns switches only the thread that calls it, so a short-lived thread does the work and the
    // caller's namespace stays as it was. A socket keeps the namespace it was created in, so it
    // goes on working after the thread ends.
    std::thread t([&] {
        if (setns(nsFd, CLONE_NEWNET) == 0) {
            fn();
            ok = true;
        }
    });
    t.join();
    close(nsFd);
    // Tells whether the switch worked and fn ran, not whether fn achieved anything; callers learn
    // that from the variables fn sets.
    return ok;
}
} // namespace

LabProcess::~LabProcess() {
    if (Running()) {
        // StartProgram's child makes itself leader of its own group, so this reaches its children
        // too. The second kill covers a child that has not yet formed the group.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        Wait(5000);
    }
    // A sanitized copy reports a fault here and may still have done all the test asked.
    std::string err = Stderr();
    for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (err.find(report) != std::string::npos) {
            ADD_FAILURE() << "quill " << pid << " reported a fault:\n" << err;
            break;
        }
}

// Polls every 10 ms and keeps the exit code in status, because a child can be reaped only once;
// later calls return the kept value at once.
std::optional<int> LabProcess::Wait(int timeoutMs) {
    for (int waited = 0; !status; waited += 10) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            // A death by signal is reported as a shell does it: SIGKILL, number 9, gives 137.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        // Checked after waitpid, so a timeout of 0 still probes once, which Running relies on. A
        // timeout of 25 probes at 0, 10, 20 and 30 ms and then gives up.
        if (waited >= timeoutMs)
            return std::nullopt;
        usleep(10000);
    }
    return status;
}

bool LabProcess::Running() {
    return !Wait(0);
}

void LabProcess::Signal(int sig) {
    // Once the child is reaped its pid may belong to another process, so nothing is sent after
    // Wait has seen the end.
    if (!status)
        kill(pid, sig);
}

std::string LabProcess::Stdout() const {
    return ReadFile(outPath);
}
std::string LabProcess::Stderr() const {
    return ReadFile(errPath);
}

LabPeer::~LabPeer() {
    if (fd >= 0)
        close(fd);
}

bool LabPeer::SendTo(const std::string &addr, int port, const std::string &bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = inet_addr(addr.c_str());
    // True only when the datagram was accepted for sending in full; it says nothing about arrival.
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                  sizeof(to)) == ssize_t(bytes.size());
}

std::optional<LabDatagram> LabPeer::Receive(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so no datagram is cut.
    char buf[65536];
    sockaddr_in from{};
    iovec iov{buf, sizeof(buf)};
    // Holds the arrival stamp that Lab::Peer switches on with SO_TIMESTAMPNS. The CMSG macros read
    // the buffer as cmsghdr, hence the alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof(from);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0)
        return std::nullopt;
    // The time of reading, which stands when no stamp came along.
    auto at = std::chrono::steady_clock::now();
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            // The stamp is on the wall clock: moved back by its age.
            timespec ts;
            std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            // The nanosecond part may be negative and the sum still holds: a stamp of 4.9 s read
            // at 5.1 s gives 1 s minus 800 ms, so 200 ms.
            auto age = std::chrono::seconds(now.tv_sec - ts.tv_sec) +
                       std::chrono::nanoseconds(now.tv_nsec - ts.tv_nsec);
            // The age is negative if the wall clock was set back in between; the time of reading
            // is then kept.
            if (age.count() >= 0)
                at -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
        }
    }
    // The sender's address and port stay in network byte order.
    return LabDatagram{std::string(buf, size_t(n)), from.sin_addr.s_addr, from.sin_port, at};
}

// The timeout starts anew for each datagram, so this returns after that much silence, not after
// that much time in total.
std::vector<LabDatagram> LabPeer::ReceiveAll(int timeoutMs) {
    std::vector<LabDatagram> all;
    while (auto d = Receive(timeoutMs))
        all.push_back(*d);
    return all;
}

std::unique_ptr<Lab> Lab::Create(int hosts, std::string *whyNot, std::vector<int> bridgeOf) {
    std::unique_ptr<Lab> lab(new Lab);
    // Hosts without an entry go to bridge 0 and surplus entries are dropped: {1} for three hosts
    // becomes {1, 0, 0}.
    bridgeOf.resize(size_t(hosts), 0);
    if (!lab->Build(bridgeOf, whyNot))
        return nullptr; // the destructor removes what was made
    return lab;
}

bool Lab::Build(const std::vector<int> &bridgeOf, std::string *whyNot) {
    // Keeps several labs of one process apart: qlab4711-0, then qlab4711-1.
    static std::atomic<int> runs{0};
    if (!InsideSandbox()) {
        *whyNot = "not inside the sandbox namespace; run the suite with scripts/sandbox.sh";
        return false;
    }
    // Host i gets i + 1 as the last number of its address, and 255 is the broadcast address of a
    // /24 network, which leaves 1 to 254.
    if (bridgeOf.size() > 254) {
        *whyNot = "at most 254 hosts fit the lab's networks";
        return false;
    }
    RemoveLeftovers();
    prefix = std::string(PREFIX) + std::to_string(getpid()) + "-" + std::to_string(runs++);
    char dir[] = "/tmp/qlab-XXXXXX";
    if (!mkdtemp(dir)) {
        *whyNot = "no temporary directory";
        return false;
    }
    root = dir;

    std::string err;
    bridgeNs = prefix + "-br";
    if (!Ip({"netns", "add", bridgeNs}, &err)) {
        // Emptied so that the destructor does not try to delete a namespace that was never made.
        bridgeNs.clear();
        *whyNot = "cannot create network namespaces (needs root or the sandbox): " + err;
        return false;
    }
    int hosts = int(bridgeOf.size());
    std::vector<std::string> made;
    for (int i = 0; i < hosts; i++) {
        hostNs.push_back(prefix + "-h" + std::to_string(i));
        made.push_back("netns add " + hostNs.back());
    }
    if (!IpBatch("", made, &err)) {
        *whyNot = "cannot create a host namespace: " + err;
        return false;
    }
    homeBridge = bridgeOf;
    for (int i = 0; i < hosts; i++) {
        if (!Wire(i, bridgeOf[size_t(i)], "eth0", &err)) {
            *whyNot = "cannot wire a host to the bridge: " + err;
            return false;
        }
        std::string base = HostDir(i);
        for (const char *sub : {"", "/.config", "/.local/share", "/run"})
            fs::create_directories(base + sub);
        // This becomes XDG_RUNTIME_DIR, which must be accessible to its owner only.
        chmod((base + "/run").c_str(), 0700);
    }
    return true;
}

bool Lab::Wire(int host, int bridge, const std::string &dev, std::string *err) {
    std::vector<std::string> bridgeLines;
    // Bridges are made on demand and without gaps: if bridge 2 is the first one asked for, br0,
    // br1 and br2 are all created.
    for (; bridges <= bridge; bridges++)
        bridgeLines.insert(bridgeLines.end(),
                           {"link add br" + std::to_string(bridges) + " type bridge",
                            "link set br" + std::to_string(bridges) + " up"});
    std::string port = CablePort(host, dev);
    bridgeLines.insert(
        bridgeLines.end(),
        {"link add " + port + " type veth peer name " + dev + " netns " + hostNs[size_t(host)],
         "link set " + port + " master br" + std::to_string(bridge) + " up"});
    std::vector<std::string> hostLines = {"link set lo up",
                                          "addr add " + AddrOn(host, bridge) + "/24 dev " + dev,
                                          "link set " + dev + " up"};
    if (dev == "eth0") // 255.255.255.255 leaves by the default route.
        hostLines.push_back("route add default dev eth0");
    // The bridge's batch must run first: it creates the cable and puts the far end into the host's
    // namespace, where the second batch configures it.
    return IpBatch(bridgeNs, bridgeLines, err) && IpBatch(hostNs[size_t(host)], hostLines, err);
}

bool Lab::Attach(int host, int bridge, const std::string &dev) {
    return Wire(host, bridge, dev, nullptr);
}

bool Lab::HostIp(int host, const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-n", hostNs[size_t(host)]};
    all.insert(all.end(), args.begin(), args.end());
    return Ip(all);
}

bool Lab::BridgeIp(const std::vector<std::string> &lines) {
    return IpBatch(bridgeNs, lines);
}

std::string Lab::CablePort(int host, const std::string &dev) const {
    // All cables end in the one bridge namespace, so the host number keeps names apart: host 12
    // gives v12eth0. Linux allows 15 characters, which limits the length of dev.
    return "v" + std::to_string(host) + dev;
}

Lab::~Lab() {
    std::vector<std::string> gone;
    for (const auto &ns : hostNs)
        gone.push_back("netns del " + ns);
    if (!bridgeNs.empty())
        gone.push_back("netns del " + bridgeNs);
    IpBatch("", gone);
    if (!root.empty()) {
        std::error_code ec;
        // The error code variant does not throw for file system errors, which in a destructor
        // would end the process.
        fs::remove_all(root, ec);
    }
}

std::string Lab::Addr(int host) const {
    return AddrOn(host, homeBridge[size_t(host)]);
}

std::string Lab::AddrOn(int host, int bridge) const {
    return "10." + std::to_string(99 - bridge) + ".0." + std::to_string(host + 1);
}

std::string Lab::HostName(int host) const {
    return "lab" + std::to_string(host);
}

std::string Lab::HostDir(int host) const {
    return root + "/h" + std::to_string(host);
}

std::unique_ptr<LabProcess> Lab::Start(int host, const std::vector<std::string> &args,
                                       const std::vector<std::string> &extraEnv) {
    return StartProgram(host, QUILL_EXE, args, extraEnv);
}

std::unique_ptr<LabProcess> Lab::StartProgram(int host, const std::string &program,
                                              const std::vector<std::string> &args,
                                              const std::vector<std::string> &extraEnv) {
    std::string base = HostDir(host);
    // Copies on different hosts differ by host name, and looking it up never waits for
    // a name server.
    std::string name = HostName(host);
    std::string hosts = base + "/hosts";
    {
        // The inner block closes the stream, so the file is complete before the child mounts it
        // over /etc/hosts.
        std::ofstream out(hosts);
        out << "127.0.0.1 localhost\n" << Addr(host) << " " << name << "\n";
    }
    std::vector<std::string> env;
    // Inherited variables that lead to the user's own settings, display or language are left out,
    // not just followed by new ones: with two entries of one name, a lookup usually finds the
    // first.
    for (char **e = environ; *e; ++e) {
        std::string var = *e;
        std::string name = var.substr(0, var.find('='));
        if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "QT_QPA_PLATFORM" ||
            name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "LANG" ||
            name.rfind("LC_", 0) == 0)
            continue;
        env.push_back(var);
    }
    // The copies speak Chinese, the source texts, unless a test asks for another locale.
    bool ownLocale = std::any_of(extraEnv.begin(), extraEnv.end(), [](const std::string &e) {
        return e.rfind("LANG=", 0) == 0 || e.rfind("LC_", 0) == 0;
    });
    if (!ownLocale)
        env.push_back("LANG=zh_CN.UTF-8");
    env.push_back("HOME=" + base);
    env.push_back("XDG_CONFIG_HOME=" + base + "/.config");
    env.push_back("XDG_DATA_HOME=" + base + "/.local/share");
    env.push_back("XDG_RUNTIME_DIR=" + base + "/run");
    bool ownPlatform = std::any_of(extraEnv.begin(), extraEnv.end(), [](const std::string &e) {
        return e.rfind("QT_QPA_PLATFORM=", 0) == 0;
    });
    if (!ownPlatform)
        env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("RES_OPTIONS=timeout:1 attempts:1"); // a name lookup gives up quickly
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());

    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // These pointers lead into the strings of env, which must not change from here on. Both arrays
    // are built before the fork because the child may not allocate memory.
    std::vector<char *> envp;
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int n = processes++;
    std::string out = base + "/out" + std::to_string(n), err = base + "/err" + std::to_string(n);
    // Close-on-exec applies to these descriptors but not to the copies dup2 makes, so the program
    // keeps only its standard streams.
    int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int nsFd = open((NETNS_DIR + hostNs[size_t(host)]).c_str(), O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        setpgid(0, 0);
        // The order matters: the private host name and mount table come before sethostname and the
        // mounts, and propagation is switched off before the bind mount, so neither change reaches
        // the test process. Exit code 126 marks a failure here, 127 one of execve.
        if (setns(nsFd, CLONE_NEWNET) != 0 || unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0 ||
            sethostname(name.c_str(), name.size()) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(126);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outFd);
    close(errFd);
    close(nsFd);
    // A result only means that the fork worked; a failed setup or exec shows up later as the exit
    // code from Wait.
    return pid > 0 ? std::make_unique<LabProcess>(pid, out, err) : nullptr;
}

std::unique_ptr<LabPeer> Lab::Peer(int host, int port, bool broadcast) {
    int fd = -1;
    InNamespace(hostNs[size_t(host)], [&] {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // Without this option the kernel refuses to send to a broadcast address.
        if (broadcast)
            setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(std::uint16_t(port));
        // Bound to any address so that broadcasts reach it too.
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    // A namespace that could not be entered and a port already taken both leave fd at -1 and give
    // null.
    return fd >= 0 ? std::make_unique<LabPeer>(fd) : nullptr;
}

int Lab::TcpConnect(int host, const std::string &addr, int port) {
    int fd = -1;
    InNamespace(hostNs[size_t(host)], [&] {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(std::uint16_t(port));
        sin.sin_addr.s_addr = inet_addr(addr.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    // The connected socket, or -1; closing it is up to the caller.
    return fd;
}

bool Lab::InHost(int host, const std::function<void()> &fn) {
    // fn runs on another thread but has finished when this returns, so it may use the caller's
    // local variables by reference.
    return InNamespace(hostNs[size_t(host)], fn);
}

int Lab::TcpListen(int host, int port) {
    int fd = -1;
    InNamespace(hostNs[size_t(host)], [&] {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        // Lets a test listen on the same port again while connections of an earlier listener still
        // linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(std::uint16_t(port));
        // Once listen succeeds the kernel completes incoming connections by itself, so a client
        // may connect before anyone calls accept.
        if (bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0 || listen(fd, 5) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}
