/*
 * Gives a lab host a D-Bus session bus and lets the test talk to it through command-line clients.
 * The bus listens on a Unix socket in the host's folder, so clients forked straight from the test
 * reach it by path without entering the host. StartBus and StartBusCopy write the same
 * configuration, start their process in the host, then poll with RunClient until the bus or the
 * copy's name answers. RunClient and BusMonitor both launch through Spawn and read the output back
 * from a file. A client or monitor needs one of the two start functions to have succeeded first.
 */
#include "labbus.h"
#include "../support/testfiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char **environ;

namespace {
// Falls back to the bare name when no directory has it; Spawn's execve does no PATH search and
// would then look in the current directory.
std::string Which(const char *name) {
    for (const char *dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
        std::string p = std::string(dir) + name;
        if (access(p.c_str(), X_OK) == 0)
            return p;
    }
    return name;
}

// Starts argv with the bus as the session bus, output to outPath; returns the pid.
int Spawn(const std::string &bus, const std::vector<std::string> &argv,
          const std::string &outPath) {
    // Strings and pointer arrays are built before the fork: in the child of a threaded process
    // malloc may hang on a lock that another thread held.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0)
            env.push_back(*e);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    std::vector<char *> args, envp;
    std::string exe = Which(argv[0].c_str());
    args.push_back(exe.data());
    for (size_t i = 1; i < argv.size(); i++)
        args.push_back(const_cast<char *>(argv[i].c_str()));
    args.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // Both outputs share one open file and its offset, so errors do not overwrite normal
        // output. The duplicates lack O_CLOEXEC and survive the exec.
        dup2(fd, 1);
        dup2(fd, 2);
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers
        // inherited from the test; RunClient reports the 127.
        _exit(127);
    }
    close(fd);
    return pid;
}
} // namespace

// Port 2425 gives net.brennick.Quill.P2425. An element of a well-known bus name may not start with
// a digit, so the letter is needed.
std::string BusName(int port) {
    return "net.brennick.Quill.P" + std::to_string(port);
}

std::string BusAddress(Lab &lab, int host) {
    return "unix:path=" + lab.HostDir(host) + "/bus";
}

namespace {
// The host's bus configuration: its socket in the host's folder, everything allowed.
std::string WriteBusConfig(Lab &lab, int host) {
    std::string conf = lab.HostDir(host) + "/bus.conf";
    std::ofstream out(conf);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
           "1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type>\n"
        << "<listen>" << BusAddress(lab, host) << "</listen>\n"
        << "<auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    return conf;
}
} // namespace

std::unique_ptr<LabProcess> StartBus(Lab &lab, int host) {
    std::string conf = WriteBusConfig(lab, host);
    unlink((lab.HostDir(host) + "/bus").c_str()); // the socket of a bus that ended
    auto bus = lab.StartProgram(host, Which("dbus-daemon"), {"--config-file=" + conf, "--nofork"});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A GetId reply proves that the daemon accepts connections, which a running process alone does
    // not. The loop ends early if the daemon exits.
    while (bus && bus->Running() && std::chrono::steady_clock::now() < end) {
        if (RunClient(lab, host,
                      {"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                       "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.GetId"})
                .status == 0)
            return bus;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

bool WaitBusName(Lab &lab, int host, int port, int ms, LabProcess *copy) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && (!copy || copy->Running())) {
        ClientResult r = RunClient(lab, host,
                                   {"gdbus", "call", "--session", "-d", "org.freedesktop.DBus",
                                    "-o", "/org/freedesktop/DBus", "-m",
                                    "org.freedesktop.DBus.NameHasOwner", BusName(port)});
        // gdbus prints (true,) or (false,). A failed call, as while the bus is not up yet, counts
        // as not owned and is tried again.
        if (r.status == 0 && r.out.find("true") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::unique_ptr<LabProcess> StartBusCopy(Lab &lab, int host, const std::vector<std::string> &args) {
    std::string conf = WriteBusConfig(lab, host);
    std::string dir = lab.HostDir(host);
    std::vector<std::string> argv{"--config-file=" + conf, "--"};
    // A copy without windows starts where no window platform is named at all.
    bool headless = std::find(args.begin(), args.end(), "--headless") != args.end();
    // The lab sets a platform for what it starts, so the env program has to unset it in between.
    // It then executes quill in the same process, which stays the direct child that QuillChild
    // looks for.
    if (headless)
        argv.insert(argv.end(), {Which("env"), "-u", "QT_QPA_PLATFORM"});
    argv.push_back(QUILL_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    auto copy = lab.StartProgram(host, Which("dbus-run-session"), argv,
                                 {"QUILL_TEST_STATUS_FILE=" + dir + "/status",
                                  "QUILL_TEST_COMMAND_FILE=" + dir + "/commands"});
    // The last argument made only of digits wins: "--headless 2430" waits for P2430, and without a
    // number the port stays 2425.
    int port = 2425;
    for (const std::string &a : args)
        if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos)
            port = std::stoi(a);
    if (copy && WaitBusName(lab, host, port, 10000, copy.get()))
        return copy;
    return nullptr;
}

int QuillChild(LabProcess &session) {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The line reads like "4711 (quill) S 4700 ...". The name may itself hold spaces or
        // parentheses, so fields are counted from the last one; here that leaves state S and
        // parent 4700. A process that has just ended gives an empty line and is skipped.
        size_t close = line.rfind(')');
        if (close == std::string::npos || (line.find("(quill)") == std::string::npos &&
                                           line.find("(quill-headless)") == std::string::npos))
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == session.Pid())
            return std::stoi(name);
    }
    // Check for 0 before signalling: kill with pid 0 addresses the caller's whole process group.
    return 0;
}

ClientResult RunClient(Lab &lab, int host, const std::vector<std::string> &argv) {
    static int runs = 0;
    std::string out = lab.HostDir(host) + "/client" + std::to_string(runs++);
    ClientResult r;
    int pid = Spawn(BusAddress(lab, host), argv, out);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int raw = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A client killed at the 30 s limit did not exit by itself and gives -1. The output is read
    // only after the client was reaped, so it is complete.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    unlink(out.c_str());
    return r;
}

ClientResult CallQuill(Lab &lab, int host, const std::string &method,
                       const std::vector<std::string> &args, int port) {
    std::vector<std::string> argv{
        "gdbus",      "call",        "--session",
        "-d",         BusName(port), "-o",
        QUILL_OBJECT, "-m",          std::string(QUILL_IFACE) + "." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunClient(lab, host, argv);
}

BusMonitor::BusMonitor(Lab &lab, int host, int port) {
    static int monitors = 0;
    path = lab.HostDir(host) + "/monitor" + std::to_string(monitors++);
    pid =
        Spawn(BusAddress(lab, host), {"gdbus", "monitor", "--session", "-d", BusName(port)}, path);
    // Subscribed once it has looked up the owner.
    if (WaitLine({"is owned by"}, 10000).empty()) {
        // Reaping the monitor and setting pid to -1 makes Ready false and keeps the destructor
        // from signalling a pid that may since belong to another process.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

BusMonitor::~BusMonitor() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    unlink(path.c_str());
}

std::string BusMonitor::WaitLine(const std::vector<std::string> &pieces, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        std::istringstream lines(ReadFile(path));
        std::string line;
        size_t n = 0;
        while (std::getline(lines, line)) {
            if (n++ < taken || lines.eof()) // a last line without its newline is not whole
                continue;
            bool all = true;
            for (const auto &p : pieces)
                all = all && line.find(p) != std::string::npos;
            if (all) {
                taken = n;
                return line;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

// "(uint64 42,)" gives 42. A reply of zero and output without a number look the same.
unsigned long long ReplyNumber(const std::string &out) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex("uint64 ([0-9]+)")))
        return std::stoull(m[1]);
    return 0;
}
