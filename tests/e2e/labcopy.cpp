/*
 * Drives quill copies in lab hosts from outside and plays their network peers. Control goes
 * through files in the host's folder: the test writes commands or offers and signals the copy,
 * then polls the status file for the effect. On the network side, EncodePacket and Decode turn
 * packets into datagrams and back, and the receive functions share one deadline across several
 * reads. DownloadPair joins both halves of the control path into a sender on host 0 and a receiver
 * on host 1. StartCopy has to come before commands, offers and status waits, since it tells the
 * copy where those files are.
 */
#include "labcopy.h"
#include "../support/testfiles.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {
std::string StorePath(Lab &lab, int host) {
    return lab.HostDir(host) + "/.config/Brennick/Tessaly.reg";
}

// Clamped to 0 because poll takes a negative timeout as endless. Fractions are cut: 1.9 ms left
// gives 1.
int LeftMs(LabClock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - LabClock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

std::optional<Received> Decode(const LabDatagram &d) {
    auto buf = std::make_unique<RecvBuf>();
    // A datagram longer than MAX_UDPBUF - 1 bytes is cut to that length before it is parsed.
    size_t n = std::min(d.bytes.size(), size_t(MAX_UDPBUF - 1));
    d.bytes.copy(buf->msgBuf, n);
    buf->size = int(n);
    buf->addr = d.addr;
    buf->port = d.port;
    Received r;
    if (!ResolvePacket(buf.get(), &r.packet))
        return std::nullopt;
    // The kernel's arrival time is kept, so intervals between packets do not include delays in the
    // test.
    r.at = d.at;
    return r;
}
} // namespace

// Asks done at least once, even with ms of 0, and once more after the last sleep, so a condition
// met during that sleep still counts.
bool WaitUntil(const std::function<bool()> &done, int ms) {
    // One look per turn, and its answer is the result: a second look could see a state
    // that moved on (a status file catching up) and report a wait that succeeded as failed.
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (LabClock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void WriteSettings(Lab &lab, int host, const std::vector<std::string> &lines) {
    std::filesystem::create_directories(lab.HostDir(host) + "/.config/Brennick");
    std::ofstream reg(StorePath(lab, host));
    // Replaces the whole store. The given lines follow NoPopup and belong to the [Tessaly] section
    // unless one of them opens another.
    reg << "REGEDIT4\r\n\r\n[Tessaly]\r\n@=\"Ver2.01\"\r\n" << DwordSetting("NoPopup", 0) << "\r\n";
    for (const std::string &line : lines)
        reg << line << "\r\n";
}

// ("Name", 300) gives "Name"=dword:0000012c. The fixed parts take 17 characters, so a name over
// 110 characters would cut the value off.
std::string DwordSetting(const std::string &name, std::uint32_t value) {
    char buf[128];
    snprintf(buf, sizeof(buf), "\"%s\"=dword:%08x", name.c_str(), value);
    return buf;
}

// The value goes in without escaping, so a quote or backslash in it must come already escaped.
std::string StringSetting(const std::string &name, const std::string &utf8) {
    return "\"" + name + "\"=\"" + utf8 + "\"";
}

std::string SavedSettings(Lab &lab, int host) {
    return ReadFile(StorePath(lab, host));
}

std::unique_ptr<LabProcess> StartCopy(Lab &lab, int host, const std::vector<std::string> &args,
                                      const std::vector<std::string> &env) {
    std::string dir = lab.HostDir(host);
    // These paths are the ones the status, command and offer functions here use. They depend on
    // the host alone, so a second copy on the same host would share them.
    std::vector<std::string> all = {"QUILL_TEST_STATUS_FILE=" + dir + "/status",
                                    "QUILL_TEST_COMMAND_FILE=" + dir + "/commands",
                                    "QUILL_TEST_OFFER_FILE=" + dir + "/offers"};
    all.insert(all.end(), env.begin(), env.end());
    return lab.Start(host, args, all);
}

int PeerCount(Lab &lab, int host) {
    int n = -1;
    std::string s = ReadFile(lab.HostDir(host) + "/status");
    // "Tessaly (3)" at the start of the file gives 3. Any other start, an empty file included,
    // gives -1, which keeps "no status yet" apart from a count of 0.
    return sscanf(s.c_str(), "Tessaly (%d)", &n) == 1 ? n : -1;
}

bool WaitPeerCount(Lab &lab, int host, int count, int ms) {
    return WaitUntil([&] { return PeerCount(lab, host) == count; }, ms);
}

bool SendCommands(Lab &lab, int host, LabProcess &copy, const std::vector<unsigned> &ids) {
    std::vector<std::string> lines;
    for (unsigned id : ids)
        lines.push_back(std::to_string(id));
    return SendCommandLines(lab, host, copy, lines);
}

bool SendCommandTokens(Lab &lab, int host, LabProcess &copy,
                       const std::vector<std::string> &tokens) {
    return SendCommandLines(lab, host, copy, tokens); // one token a line
}

bool SendCommandLines(Lab &lab, int host, LabProcess &copy, const std::vector<std::string> &lines) {
    {
        // The inner block closes the file before the signal; otherwise the copy could wake to an
        // empty or partial one. Each call truncates, so a batch sent before the last one was read
        // replaces it.
        std::ofstream out(lab.HostDir(host) + "/commands", std::ios::trunc);
        for (const std::string &line : lines)
            out << line << '\n';
    }
    copy.Signal(SIGUSR1);
    // True means only that the copy still runs after the signal, not that it has carried out the
    // commands; wait for their effect in the status file.
    return copy.Running();
}

bool OfferFiles(Lab &lab, int host, LabProcess &copy, const std::string &to, int port,
                const PeerAddr &who, const std::vector<std::string> &paths) {
    {
        std::ofstream out(lab.HostDir(host) + "/offers", std::ios::trunc);
        out << to << '\t' << port << '\t' << who.userName << '\t' << who.hostName;
        for (const std::string &path : paths)
            out << '\t' << path;
        out << '\n';
    }
    copy.Signal(SIGUSR2);
    return copy.Running();
}

int WindowCount(Lab &lab, int host, const std::string &kind) {
    std::istringstream status(ReadFile(lab.HostDir(host) + "/status"));
    std::string word;
    int n = -1;
    // Looks for the kind as a whole word followed by a number: "recv 2" gives 2. If something else
    // follows the word, the read fails and the result is -1.
    while (status >> word)
        if (word == kind && status >> n)
            return n;
    return -1;
}

bool WaitWindowCount(Lab &lab, int host, const std::string &kind, int count, int ms) {
    return WaitUntil([&] { return WindowCount(lab, host, kind) == count; }, ms);
}

namespace {
// The rest of every line of the host's status file that starts with head.
std::vector<std::string> StatusLines(Lab &lab, int host, const std::string &head) {
    std::istringstream status(ReadFile(lab.HostDir(host) + "/status"));
    std::vector<std::string> found;
    for (std::string line; std::getline(status, line);)
        if (line.rfind(head, 0) == 0)
            found.push_back(line.substr(head.size()));
    return found;
}
} // namespace

std::string ModalTitle(Lab &lab, int host) {
    std::vector<std::string> titles = StatusLines(lab, host, "modal ");
    return titles.empty() ? std::string() : titles[0];
}

std::vector<std::string> AsideTitles(Lab &lab, int host) {
    return StatusLines(lab, host, "aside ");
}

// An empty title waits until the status file lists no modal window.
bool WaitModal(Lab &lab, int host, const std::string &title, int ms) {
    return WaitUntil([&] { return ModalTitle(lab, host) == title; }, ms);
}

// Names too long for their fields are cut, and the port is stored in network byte order.
PeerAddr MakePeerAddr(const char *user, const char *host, int port) {
    PeerAddr p{};
    snprintf(p.userName, sizeof(p.userName), "%s", user);
    snprintf(p.hostName, sizeof(p.hostName), "%s", host);
    p.portNo = htons(std::uint16_t(port));
    return p;
}

std::string EncodePacket(const PeerAddr &self, int packetNo, std::uint32_t command,
                         const char *text, const char *ext) {
    std::string buf(MAX_UDPBUF, '\0');
    int len = 0;
    MakePacket(self, buf.data(), packetNo, command, text, ext, &len);
    buf.resize(size_t(len));
    return buf;
}

bool ReceivePacket(LabPeer &peer, Received *out, int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    // Datagrams that do not decode are dropped without extending the deadline. On false, *out is
    // unchanged.
    while (auto d = peer.Receive(LeftMs(end))) {
        if (auto r = Decode(*d)) {
            *out = *r;
            return true;
        }
    }
    return false;
}

// Packets with other commands are consumed and lost to later calls, and on false *out may hold the
// last of them. The command must be given in the form GET_MODE returns.
bool WaitForCommand(LabPeer &peer, std::uint32_t command, Received *out, int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (ReceivePacket(peer, out, LeftMs(end)))
        if (GET_MODE(out->packet.command) == command)
            return true;
    return false;
}

// Pairs each packet with the index of its peer. A round reads one datagram from each ready socket
// and the next poll reports what is left, so the result is not strictly in order of arrival;
// compare the at times for that. With ms of 0 nothing is read.
std::vector<std::pair<int, Received>> ReceiveFromAll(const std::vector<LabPeer *> &peers, int ms) {
    std::vector<std::pair<int, Received>> all;
    std::vector<pollfd> fds;
    for (LabPeer *p : peers)
        fds.push_back({p->Fd(), POLLIN, 0});
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    while (LeftMs(end) > 0 && poll(fds.data(), fds.size(), LeftMs(end)) > 0) {
        for (size_t i = 0; i < fds.size(); i++) {
            if (!(fds[i].revents & POLLIN))
                continue;
            if (auto d = peers[i]->Receive(0))
                if (auto r = Decode(*d))
                    all.emplace_back(int(i), *r);
        }
    }
    return all;
}

long Millis(LabClock::duration d) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

double CpuSeconds(int pid) {
    // The process's CPU clock: every thread, exited ones too, in nanoseconds (the tick
    // counts of /proc/<pid>/stat move in steps of 10 ms).
    clockid_t clock{};
    timespec ts{};
    // A process that is gone gives 0, so a difference between two readings means something only
    // while it lives.
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The pair keeps a pointer to onLab, which must outlive it. onPort is not passed to the copies, so
// it has to be the port they use without arguments.
bool DownloadPair::Start(Lab &onLab, int onPort, int ms) {
    lab = &onLab;
    port = onPort;
    offer = lab->HostDir(0) + "/offer";
    target = lab->HostDir(1) + "/in";
    std::filesystem::create_directories(offer);
    std::filesystem::create_directories(target);
    sender = StartCopy(*lab, 0);
    receiver = StartCopy(*lab, 1);
    passwd *pw = getpwuid(getuid());
    who = MakePeerAddr(pw ? pw->pw_name : "root", lab->HostName(1).c_str(), port);
    // WindowCount gives -1 until a copy has written its status, so waiting for 0 on both also
    // waits until both are up.
    return sender && receiver &&
           WaitUntil(
               [&] {
                   return WindowCount(*lab, 0, "recv") == 0 && WindowCount(*lab, 1, "recv") == 0;
               },
               ms);
}

bool DownloadPair::Offer(const std::vector<std::string> &paths) const {
    // Counted before the offer goes out, or a window that opens quickly would already be included.
    // With 2 open it waits for exactly 3, so no other receive window may open or close meanwhile.
    // Start must have succeeded first.
    int before = WindowCount(*lab, 1, "recv");
    // A sanitized copy in a loaded run can take more than ten seconds for it.
    return OfferFiles(*lab, 0, *sender, lab->Addr(1), port, who, paths) &&
           WaitWindowCount(*lab, 1, "recv", before + 1, 30000);
}
