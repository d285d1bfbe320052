#include "lab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef QUILL_EXE
#define QUILL_EXE "quill"
#endif

namespace {
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::uint32_t LabAddr(int hi, int lo) {
    return htonl((10u << 24) | (77u << 16) | (unsigned(hi) << 8) | unsigned(lo));
}

std::string DottedText(std::uint32_t addr) {
    char buf[INET_ADDRSTRLEN];
    in_addr a{addr};
    inet_ntop(AF_INET, &a, buf, sizeof(buf));
    return buf;
}

// Runs fn with the calling thread moved into the namespace; other threads stay put.
template <class F> bool InNamespace(const std::string &ns, F fn) {
    bool done = false;
    std::thread t([&] {
        int fd = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        if (setns(fd, CLONE_NEWNET) == 0) {
            fn();
            done = true;
        }
        close(fd);
    });
    t.join();
    return done;
}
} // namespace

QuillProc::~QuillProc() {
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string QuillProc::Status() const {
    std::string s = ReadFile(dir + "/status");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

int QuillProc::PeerCount() const {
    int n = -1;
    std::string s = Status();
    return sscanf(s.c_str(), "Tessaly (%d)", &n) == 1 ? n : -1;
}

bool QuillProc::WaitPeerCount(int count, int ms) const {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (LabClock::now() < end) {
        if (PeerCount() == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return PeerCount() == count;
}

bool QuillProc::Command(const std::vector<unsigned> &ids) {
    {
        std::ofstream out(dir + "/commands", std::ios::trunc);
        for (unsigned id : ids)
            out << id << '\n';
    }
    return Signal(SIGUSR1);
}

bool QuillProc::Signal(int sig) {
    return !ended && kill(pid, sig) == 0;
}

int QuillProc::Wait(int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (!ended) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (LabClock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return exitCode;
}

std::string QuillProc::Settings() const {
    return ReadFile(dir + "/config/Brennick/Tessaly.reg");
}

Lab::Lab() {
    if (!getenv("QUILL_SANDBOX")) {
        error = "not inside scripts/sandbox.sh";
        return;
    }
    static int labs = 0;
    prefix = "q" + std::to_string(getpid() % 10000) + "x" + std::to_string(labs++ % 100);
    bridge = prefix + "br";
    char tmpl[] = "/tmp/quill-lab.XXXXXX";
    if (!mkdtemp(tmpl)) {
        error = "no temporary directory";
        return;
    }
    dir = tmpl;
    if (!Run("ip link add " + bridge + " type bridge") || !Run("ip link set " + bridge + " up")) {
        error = "cannot make a bridge (ip link add type bridge failed)";
        return;
    }
    ok = true;
}

Lab::~Lab() {
    procs.clear();
    // Deleting a namespace frees its devices later; the veth pairs go now.
    for (size_t i = 0; i < hosts.size(); i++) {
        Run("ip link del " + prefix + "v" + std::to_string(i));
        Run("ip netns del " + hosts[i].ns);
    }
    if (ok)
        Run("ip link del " + bridge);
    if (!dir.empty())
        std::filesystem::remove_all(dir);
}

bool Lab::Run(const std::string &command) {
    std::string quiet = command + " >/dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}

int Lab::AddHost() {
    if (!ok)
        return -1;
    int n = int(hosts.size());
    LabHost h;
    h.ns = prefix + "h" + std::to_string(n);
    h.name = "lab" + std::to_string(n);
    h.addr = LabAddr(n / 250, n % 250 + 2);
    std::string outer = prefix + "v" + std::to_string(n);
    std::string inner = outer + "i";
    std::string in = "ip -n " + h.ns + " ";
    bool done = Run("ip netns add " + h.ns) &&
                Run("ip link add " + outer + " type veth peer name " + inner) &&
                Run("ip link set " + outer + " master " + bridge + " up") &&
                Run("ip link set " + inner + " netns " + h.ns) && Run(in + "link set lo up") &&
                Run(in + "link set " + inner + " name eth0") &&
                Run(in + "addr add " + DottedText(h.addr) + "/16 dev eth0") &&
                Run(in + "link set eth0 up") && Run(in + "route add default dev eth0");
    if (!done) {
        // Nothing of a test can work without its hosts.
        fprintf(stderr, "lab: cannot make host %s\n", h.ns.c_str());
        std::abort();
    }
    hosts.push_back(h);
    return n;
}

std::uint32_t Lab::AddAddress(int host) {
    int k = int(extraAddrs.size());
    std::uint32_t addr = LabAddr(128 + k / 250, k % 250 + 2);
    if (!Run("ip -n " + hosts[size_t(host)].ns + " addr add " + DottedText(addr) +
             "/16 dev eth0")) {
        fprintf(stderr, "lab: cannot add an address\n");
        std::abort();
    }
    extraAddrs.push_back(host);
    return addr;
}

QuillProc *Lab::Start(int host, const std::vector<std::string> &settings,
                      const std::vector<std::string> &args) {
    const LabHost &h = hosts[size_t(host)];
    std::string home = dir + "/" + h.name + "-" + std::to_string(procs.size());
    std::filesystem::create_directories(home + "/config/Brennick");
    std::filesystem::create_directories(home + "/run");
    chmod((home + "/run").c_str(), 0700);
    {
        std::ofstream reg(home + "/config/Brennick/Tessaly.reg");
        reg << "REGEDIT4\r\n\r\n[Tessaly]\r\n@=\"Ver2.01\"\r\n"
            << DwordSetting("NoPopup", 0) << "\r\n";
        for (const std::string &line : settings)
            reg << line << "\r\n";
    }
    {
        std::ofstream hostsFile(home + "/hosts");
        hostsFile << "127.0.0.1 localhost\n" << DottedText(h.addr) << " " << h.name << "\n";
    }

    // Everything the child needs is made before the fork.
    std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_DATA_HOME=" + home + "/data",
        "XDG_RUNTIME_DIR=" + home + "/run",
        "QT_QPA_PLATFORM=offscreen",
        "QUILL_TEST_STATUS_FILE=" + (statusFiles ? home + "/status" : ""),
        "QUILL_TEST_COMMAND_FILE=" + home + "/commands",
        "PATH=/usr/bin:/bin",
    };
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = QUILL_EXE;
    std::vector<std::string> argStore = {exe};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string nsPath = "/run/netns/" + h.ns;
    std::string hostsPath = home + "/hosts";
    std::string logPath = home + "/log";

    pid_t pid = fork();
    if (pid < 0)
        return nullptr;
    if (pid == 0) {
        int nsFd = open(nsPath.c_str(), O_RDONLY);
        int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Own host name and hosts file: copies differ by host name, and looking the
        // name up never waits for a name server.
        if (nsFd < 0 || setns(nsFd, CLONE_NEWNET) != 0 ||
            unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0 ||
            sethostname(h.name.c_str(), h.name.size()) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hostsPath.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            _exit(120);
        if (logFd >= 0) {
            dup2(logFd, 1);
            dup2(logFd, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(121);
    }
    procs.push_back(std::make_unique<QuillProc>(pid, home));
    return procs.back().get();
}

int Lab::UdpSocket(int host, int port, std::uint32_t addr) {
    int sd = -1;
    InNamespace(hosts[size_t(host)].ns, [&] {
        sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sd < 0)
            return;
        int on = 1;
        setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        int size = 1 << 20;
        setsockopt(sd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = addr;
        sa.sin_port = htons(std::uint16_t(port));
        if (bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
            close(sd);
            sd = -1;
        }
    });
    return sd;
}

std::string DwordSetting(const std::string &name, std::uint32_t value) {
    char buf[128];
    snprintf(buf, sizeof(buf), "\"%s\"=dword:%08x", name.c_str(), value);
    return buf;
}

std::string StringSetting(const std::string &name, const std::string &utf8) {
    return "\"" + name + "\"=\"" + utf8 + "\"";
}

bool SendAs(int sd, const PeerAddr &self, std::uint32_t addr, std::uint32_t port, int packetNo,
            std::uint32_t command, const char *text, const char *ext) {
    char buf[MAX_UDPBUF];
    int len = 0;
    MakePacket(self, buf, packetNo, command, text, ext, &len);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    sa.sin_port = std::uint16_t(port);
    return sendto(sd, buf, size_t(len), 0, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == len;
}

bool ReceiveOne(int sd, Received *out, int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - LabClock::now()).count());
        pollfd p{sd, POLLIN, 0};
        if (poll(&p, 1, left < 0 ? 0 : left) <= 0)
            return false;
        RecvBuf buf;
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        ssize_t n =
            recvfrom(sd, buf.msgBuf, MAX_UDPBUF - 1, 0, reinterpret_cast<sockaddr *>(&sa), &len);
        if (n < 0)
            return false;
        buf.size = int(n);
        buf.addr = sa.sin_addr.s_addr;
        buf.port = sa.sin_port;
        if (ResolvePacket(&buf, &out->packet)) {
            out->at = LabClock::now();
            return true;
        }
    }
}

std::vector<std::pair<int, Received>> ReceiveForAll(const std::vector<int> &sds, int ms) {
    std::vector<std::pair<int, Received>> all;
    std::vector<pollfd> fds;
    for (int sd : sds)
        fds.push_back({sd, POLLIN, 0});
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - LabClock::now()).count());
        if (left <= 0 || poll(fds.data(), fds.size(), left) <= 0)
            break;
        for (size_t i = 0; i < fds.size(); i++) {
            if (!(fds[i].revents & POLLIN))
                continue;
            auto r = std::make_unique<Received>();
            if (ReceiveOne(fds[i].fd, r.get(), 0))
                all.emplace_back(int(i), *r);
        }
    }
    return all;
}

std::vector<Received> ReceiveFor(int sd, int ms) {
    std::vector<Received> all;
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - LabClock::now()).count());
        if (left <= 0)
            break;
        auto r = std::make_unique<Received>();
        if (!ReceiveOne(sd, r.get(), left))
            break;
        all.push_back(*r);
    }
    return all;
}

PeerAddr MakePeerAddr(const char *user, const char *host, std::uint32_t addr, int port) {
    PeerAddr p{};
    snprintf(p.userName, sizeof(p.userName), "%s", user);
    snprintf(p.hostName, sizeof(p.hostName), "%s", host);
    p.addr = addr;
    p.portNo = htons(std::uint16_t(port));
    return p;
}

std::uint32_t Dotted(const char *text) {
    in_addr a{};
    return inet_pton(AF_INET, text, &a) == 1 ? a.s_addr : 0;
}
