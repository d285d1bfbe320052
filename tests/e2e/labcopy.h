#pragma once
// Copies of quill in the lab seen from a test: their settings store, the tray tip they
// report through the test status file, commands posted to their main window, and the
// packets of scripted peers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lab.h"
#include "net/packet.h"

using LabClock = std::chrono::steady_clock;

// Writes the host's settings store: the [Tessaly] key with lines such as
// DwordSetting("DelayTime", 700); a line "[...]" starts a further key.
void WriteSettings(Lab &lab, int host, const std::vector<std::string> &lines);
std::string DwordSetting(const std::string &name, std::uint32_t value);
std::string StringSetting(const std::string &name, const std::string &utf8);
// The store as the copy saved it.
std::string SavedSettings(Lab &lab, int host);

// Starts quill on the host with the test hooks on (status file, command file, offer file)
// and the further environment variables env ("NAME=value").
std::unique_ptr<LabProcess> StartCopy(Lab &lab, int host, const std::vector<std::string> &args = {},
                                      const std::vector<std::string> &env = {});

// The peer count of the host's tray tip ("Tessaly (3)"); -1 before the first.
int PeerCount(Lab &lab, int host);
bool WaitPeerCount(Lab &lab, int host, int count, int ms);
// Posts the commands (menu ids) to the main window of the copy on host.
bool SendCommands(Lab &lab, int host, LabProcess &copy, const std::vector<unsigned> &ids);
// Runs the lines of the command file ("open", "select 10.99.0.2", "text hi", "press"...).
bool SendCommandLines(Lab &lab, int host, LabProcess &copy, const std::vector<std::string> &lines);
// The number after "send ", "recv ", "notice " or "offers " (messages whose attachments
// are offered) in the host's status file; -1 before the first.
int WindowCount(Lab &lab, int host, const std::string &kind);
bool WaitWindowCount(Lab &lab, int host, const std::string &kind, int count, int ms);
// The title of the host's innermost modal window (dialog, message box, chooser) from
// the status file; empty while none is open.
std::string ModalTitle(Lab &lab, int host);
bool WaitModal(Lab &lab, int host, const std::string &title, int ms);
// The titles of the boxes the copy shows aside (without waiting for them), oldest first.
std::vector<std::string> AsideTitles(Lab &lab, int host);
// The same with any tokens of the command file: also "103.1034=text" (a control's text in
// an open settings dialog, set at once) and "103.1" (a control's command there, posted).
bool SendCommandTokens(Lab &lab, int host, LabProcess &copy,
                       const std::vector<std::string> &tokens);

// Has the copy on host send a message to who at to:port offering the paths, as its send
// window would (the test hook of the offer file).
bool OfferFiles(Lab &lab, int host, LabProcess &copy, const std::string &to, int port,
                const PeerAddr &who, const std::vector<std::string> &paths);

// A scripted peer's identity; port in host order.
PeerAddr MakePeerAddr(const char *user, const char *host, int port);
std::string EncodePacket(const PeerAddr &self, int packetNo, std::uint32_t command,
                         const char *text = nullptr, const char *ext = nullptr);

struct Received {
    Packet packet;
    LabClock::time_point at;
};
// The next datagram that decodes as a packet within ms.
bool ReceivePacket(LabPeer &peer, Received *out, int ms);
// The first packet with that command within ms.
bool WaitForCommand(LabPeer &peer, std::uint32_t command, Received *out, int ms);
// Every packet arriving within ms at any of the peers: (index, packet) in arrival order.
std::vector<std::pair<int, Received>> ReceiveFromAll(const std::vector<LabPeer *> &peers, int ms);

long Millis(LabClock::duration d);

// Polls done every 20 ms until it holds or ms pass; its last answer.
bool WaitUntil(const std::function<bool()> &done, int ms);

// The CPU time of a process (user and system, all its threads), in seconds to the
// nanosecond.
double CpuSeconds(int pid);

// Two copies for downloads: the sender on host 0 offers from its folder "offer", the
// receiver on host 1 saves into its folder "in".
struct DownloadPair {
    Lab *lab = nullptr;
    int port = 0;
    std::string offer, target;
    std::unique_ptr<LabProcess> sender, receiver;
    PeerAddr who{}; // the receiver, as the sender's offers name it

    // Makes the folders and starts both copies; true once each waits for offers (the
    // sender reads them on a signal it must be set up for), at most ms.
    bool Start(Lab &onLab, int onPort, int ms);
    // The receiver gets a message offering paths; true once its receive window is there.
    bool Offer(const std::vector<std::string> &paths) const;
};
