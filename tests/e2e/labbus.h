#pragma once
// Session buses in the lab: a copy started under dbus-run-session with a bus of its own,
// and the real D-Bus clients (gdbus, dbus-send) that talk to it from the test.
#include <memory>
#include <string>
#include <vector>

#include "lab.h"

constexpr const char *QUILL_OBJECT = "/net/brennick/Quill";
constexpr const char *QUILL_IFACE = "net.brennick.Quill1";

std::string BusName(int port);

// The bus address of the host's own session bus (a socket in its folder).
std::string BusAddress(Lab &lab, int host);

// Starts quill with args on the host under dbus-run-session, with the test hooks on, and
// waits until the copy owns its name (the port is the numeric argument, else 2425). With
// --headless among args it starts without QT_QPA_PLATFORM. Null when the name did not
// come within 10 s.
std::unique_ptr<LabProcess> StartBusCopy(Lab &lab, int host,
                                         const std::vector<std::string> &args = {});

// A session bus of the host's own (dbus-daemon at BusAddress), ready; null when it did not
// answer within 10 s.
std::unique_ptr<LabProcess> StartBus(Lab &lab, int host);
// Waits until the name of the copy on port is owned on the host's bus (while copy, if
// given, runs); false after ms.
bool WaitBusName(Lab &lab, int host, int port, int ms, LabProcess *copy = nullptr);

// The quill (or quill-headless) process that the copy's dbus-run-session runs (for
// signals), or 0.
int QuillChild(LabProcess &session);

struct ClientResult {
    int status = -1;
    std::string out; // standard output and error
};
// Runs a client (a full command line, no shell) with the host's bus as its session bus.
ClientResult RunClient(Lab &lab, int host, const std::vector<std::string> &argv);
// gdbus call of a method of the copy's interface on port, arguments in GVariant text.
ClientResult CallQuill(Lab &lab, int host, const std::string &method,
                       const std::vector<std::string> &args = {}, int port = 2425);

// gdbus monitor of the copy's name, its output kept in a file.
class BusMonitor {
public:
    BusMonitor(Lab &lab, int host, int port = 2425);
    ~BusMonitor();
    bool Ready() const { return pid > 0; }
    // The first output line at or after the last one taken that contains every piece;
    // empty when none comes within ms.
    std::string WaitLine(const std::vector<std::string> &pieces, int ms);

private:
    int pid = -1;
    std::string path;
    size_t taken = 0; // lines already taken
};

// The number in the first "uint64 N" of gdbus output, or 0.
unsigned long long ReplyNumber(const std::string &out);
