// A real copy on a real X server (Xvfb) with a real window manager (openbox): the
// windows a task bar lists, and the notification area (trayer) coming and going. Skips
// when those programs are not installed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "labcopy.h"
#include "res/menus.h"
#include "res/sendres.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool OnPath(const std::string &program) {
    std::istringstream path(getenv("PATH") ? getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':'))
        if (access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A helper program of the desktop, in this test's own namespace; ended with the object.
class Helper {
public:
    explicit Helper(std::vector<std::string> args) {
        pid = fork();
        if (pid == 0) {
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Helper() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;

private:
    pid_t pid = -1;
};

std::string Shell(const std::string &command) {
    std::string out;
    if (FILE *p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// What the window manager manages (what a task bar would list), by window id.
std::vector<std::string> ManagedWindows() {
    std::string list = Shell("xprop -root _NET_CLIENT_LIST");
    std::vector<std::string> ids;
    for (size_t pos = list.find("0x"); pos != std::string::npos; pos = list.find("0x", pos + 2))
        ids.push_back(list.substr(pos, list.find_first_of(", \n", pos) - pos));
    return ids;
}

struct WinProps {
    std::string id, name, type, transientFor;
    bool icon = false;
};

// One property from xprop's answer: "NAME(TYPE) = value", "NAME(WINDOW): window id # 0x..."
// or "NAME:  not found." (empty).
std::string Value(const std::string &props, const std::string &name) {
    size_t at = ("\n" + props).find("\n" + name + "(");
    if (at == std::string::npos)
        return "";
    std::string line = props.substr(at, props.find('\n', at) - at);
    if (size_t eq = line.find(" = "); eq != std::string::npos)
        return line.substr(eq + 3);
    if (size_t colon = line.find("): "); colon != std::string::npos)
        return line.substr(colon + 3);
    return "";
}

// The managed windows of one process.
std::vector<WinProps> WindowsOf(int pid) {
    std::vector<WinProps> wins;
    for (const std::string &id : ManagedWindows()) {
        std::string props = Shell("xprop -id " + id +
                                  " _NET_WM_PID _NET_WM_NAME WM_TRANSIENT_FOR _NET_WM_WINDOW_TYPE");
        if (Value(props, "_NET_WM_PID") != std::to_string(pid))
            continue;
        WinProps w{id, Value(props, "_NET_WM_NAME"), Value(props, "_NET_WM_WINDOW_TYPE"),
                   Value(props, "WM_TRANSIENT_FOR")};
        w.icon = Shell("xprop -id " + id + " _NET_WM_ICON").find("Icon (") != std::string::npos;
        wins.push_back(w);
    }
    return wins;
}

// The notification area as the window tree shows it: none, trayer's panel alone, or the
// panel holding the program's icon (a window of class quill inside the panel's).
enum class Tray { None, Empty, HoldsIcon };
Tray TrayState() {
    std::istringstream tree(Shell("xwininfo -root -tree"));
    size_t panel = std::string::npos; // the indent of the panel's line
    for (std::string line; std::getline(tree, line);) {
        size_t indent = line.find_first_not_of(' ');
        if (panel == std::string::npos) {
            if (line.find("(\"panel\" \"trayer\")") != std::string::npos)
                panel = indent;
        } else if (indent <= panel) {
            break; // past the panel's children
        } else if (line.find("(\"quill\" \"quill\")") != std::string::npos) {
            return Tray::HoldsIcon;
        }
    }
    return panel == std::string::npos ? Tray::None : Tray::Empty;
}

bool HasWindow(int pid, const std::string &quotedName) {
    for (const WinProps &w : WindowsOf(pid))
        if (w.name == quotedName)
            return true;
    return false;
}

// A window of its own: no hidden owner it is transient for, the normal type a task bar
// lists, the program's icon.
void ExpectTopLevel(const WinProps &w) {
    SCOPED_TRACE(w.id + " " + w.name);
    EXPECT_EQ(w.transientFor, "");
    EXPECT_EQ(w.type, "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_TRUE(w.icon);
}

std::string Names(const std::vector<WinProps> &wins) {
    std::string seen;
    for (const WinProps &w : wins)
        seen += w.name + " ";
    return seen;
}

template <class F> bool WaitFor(F cond, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class DesktopLab : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"Xvfb", "openbox", "xprop"})
            if (!OnPath(tool))
                LAB_SKIP() << tool << " is not installed (scripts/packages.txt)";
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab)
            LAB_SKIP() << "network lab unavailable: " << whyNot;
        int n = 40 + getpid() % 400;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
               fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            n++;
        display = ":" + std::to_string(n);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LC_ALL", "C.UTF-8", 1); // xprop prints the window names as they are
        xvfb = std::make_unique<Helper>(std::vector<std::string>{"Xvfb", display, "-screen", "0",
                                                                 "800x600x24", "-nolisten", "tcp"});
        ASSERT_TRUE(
            WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, 10s));
        wm = std::make_unique<Helper>(std::vector<std::string>{"openbox"});
        ASSERT_TRUE(WaitFor(
            [] {
                return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                       std::string::npos;
            },
            10s));
    }
    void TearDown() override {
        wm.reset();
        xvfb.reset();
    }

    std::unique_ptr<LabProcess> StartOnDisplay() {
        std::string dir = lab->HostDir(0);
        return lab->Start(0, {},
                          {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display,
                           "QUILL_TEST_STATUS_FILE=" + dir + "/status",
                           "QUILL_TEST_COMMAND_FILE=" + dir + "/commands"});
    }

    std::unique_ptr<Helper> StartTray() {
        return std::make_unique<Helper>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "request"});
    }

    // The first window of the copy with that name, or of another name than those of
    // known when name is empty, within the limit.
    std::optional<WinProps> WaitWindow(LabProcess &copy, const std::string &name,
                                       const std::vector<WinProps> &known = {}) {
        std::optional<WinProps> found;
        WaitFor(
            [&] {
                for (const WinProps &w : WindowsOf(copy.Pid())) {
                    bool old = std::any_of(known.begin(), known.end(),
                                           [&](const WinProps &k) { return k.name == w.name; });
                    if (name.empty() ? !old : w.name == name)
                        found = w;
                }
                return found.has_value();
            },
            15s);
        return found;
    }

    // A clean end: code 0, no sound-library noise, no socket file left behind.
    void Quit(LabProcess &copy) {
        copy.Signal(SIGTERM);
        auto status = copy.Wait(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(copy.Stderr().find("ALSA"), std::string::npos) << copy.Stderr();
        EXPECT_FALSE(fs::exists(lab->HostDir(0) + "/run/quill_class"));
    }

    std::unique_ptr<Lab> lab;
    std::string display;
    std::unique_ptr<Helper> xvfb, wm;
};
} // namespace

// Receive windows and the stand-in are windows of their own: no hidden owner they are
// transient for, the normal type a task bar lists, the program's icon.
TEST_F(DesktopLab, ReceiveWindowsAndTheStandInAreTopLevelWindows) {
    auto copy = StartOnDisplay();
    ASSERT_TRUE(copy);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(lab->HostDir(0) + "/run/quill_class"); }, 10s))
        << copy->Stderr();
    auto peer = lab->Peer(1, 2425);
    ASSERT_TRUE(peer);
    PeerAddr li = MakePeerAddr("li", "pc7", 2425);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), 2425, EncodePacket(li, 70, CMD_MESSAGE, "你好")));
    // The stand-in too: there is no notification area here. (An opened notice would come
    // only for a sealed message this copy sent, and it sends none here.)
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(copy->Pid()).size() >= 2; }, 15s)) << [&] {
        std::string seen;
        for (const WinProps &w : WindowsOf(copy->Pid()))
            seen += w.name + " ";
        return seen;
    }();
    std::vector<WinProps> wins = WindowsOf(copy->Pid());
    std::vector<std::string> names;
    for (const WinProps &w : wins) {
        names.push_back(w.name);
        ExpectTopLevel(w);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "\"收到消息\""), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "\"Tessaly\""), names.end());
    Quit(*copy);
}

// A receive window that the window manager minimized (the user, a task bar) while a
// dialog of it waits comes back when the program brings its windows forward, as the
// default action of a transfer's notification does for its result dialog.
TEST_F(DesktopLab, AWindowTheWindowManagerMinimizedComesBackWithItsDialog) {
    if (!OnPath("xdotool"))
        LAB_SKIP() << "xdotool is not installed (scripts/packages.txt)";
    auto copy = StartOnDisplay();
    ASSERT_TRUE(copy);
    auto peer = lab->Peer(1, 2425);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 1, 10000)) << copy->Stderr();
    PeerAddr li = MakePeerAddr("li", "pc7", 2425);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), 2425,
                             EncodePacket(li, 70, CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, "你好")));
    std::optional<WinProps> recv = WaitWindow(*copy, "\"收到消息\"");
    ASSERT_TRUE(recv) << Names(WindowsOf(copy->Pid()));
    auto state = [&] { return Shell("xprop -id " + recv->id + " WM_STATE"); };
    Shell("xdotool windowminimize " + recv->id);
    ASSERT_TRUE(WaitFor([&] { return state().find("Iconic") != std::string::npos; }, 10s))
        << state();
    // A dialog of the minimized window, as the result of a transfer that ended meanwhile.
    ASSERT_TRUE(SendCommandLines(*lab, 0, *copy, {"envelope"})); // the password prompt
    ASSERT_TRUE(WaitFor([&] { return !ModalTitle(*lab, 0).empty(); }, 10s));
    ASSERT_TRUE(SendCommands(*lab, 0, *copy, {MENU_SHOWALL}));
    EXPECT_TRUE(WaitFor([&] { return state().find("Normal") != std::string::npos; }, 10s))
        << state();
    // The dialog above the window that waits on it, not hidden behind it.
    auto above = [&] {
        std::string stacking = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
        for (const WinProps &w : WindowsOf(copy->Pid()))
            if (w.transientFor == "window id # " + recv->id)
                return stacking.find(w.id) != std::string::npos &&
                       stacking.find(w.id) > stacking.find(recv->id);
        return false;
    };
    EXPECT_TRUE(WaitFor(above, 10s)) << Shell("xprop -root _NET_CLIENT_LIST_STACKING");
    Quit(*copy);
}

// The same for a send window and the notice that a sealed message was opened. The box
// of an absence reply belongs to the main window: over the stand-in it is owned by it,
// with the main window hidden (a notification area came) it is a window of its own.
TEST_F(DesktopLab, SendWindowsNoticesAndBoxesOfTheHiddenMainWindowAreTopLevelWindows) {
    if (!OnPath("trayer"))
        LAB_SKIP() << "trayer is not installed (scripts/packages.txt)";
    auto copy = StartOnDisplay();
    ASSERT_TRUE(copy);
    auto peer = lab->Peer(1, 2425);
    ASSERT_TRUE(peer);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 1, 10000)) << copy->Stderr();
    PeerAddr li = MakePeerAddr("li", "pc7", 2425);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), 2425, EncodePacket(li, 1, CMD_HELLO, "li", "Lab")));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 5000));
    std::optional<WinProps> standIn = WaitWindow(*copy, "\"Tessaly\"");
    ASSERT_TRUE(standIn);
    std::vector<WinProps> known = {*standIn};

    ASSERT_TRUE(SendCommandLines(
        *lab, 0, *copy,
        {"open", "select " + lab->Addr(1), "text sealed", "click " + std::to_string(IDC_SECRET)}));
    std::optional<WinProps> send = WaitWindow(*copy, "\"Tessaly  ^O^\"");
    ASSERT_TRUE(send) << Names(WindowsOf(copy->Pid()));
    ExpectTopLevel(*send);
    known.push_back(*send);

    ASSERT_TRUE(SendCommandLines(*lab, 0, *copy, {"press"}));
    Received sealed;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE, &sealed, 5000));
    ASSERT_TRUE(sealed.packet.command & OPT_SEALED);
    std::string number = std::to_string(sealed.packet.packetNo);
    ASSERT_TRUE(
        peer->SendTo(lab->Addr(0), 2425, EncodePacket(li, 2, CMD_MESSAGE_ACK, number.c_str())));
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000));
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), 2425, EncodePacket(li, 3, CMD_OPENED, number.c_str())));
    std::optional<WinProps> notice = WaitWindow(*copy, "", known);
    ASSERT_TRUE(notice) << Names(WindowsOf(copy->Pid()));
    ASSERT_EQ(WindowCount(*lab, 0, "notice"), 1);
    ExpectTopLevel(*notice);

    // Ctrl+Shift on the send button asks li whether it is away; the answer comes in a box
    // with the notice's caption, li's name.
    int packetNo = 4;
    std::vector<std::string> seen = {notice->id};
    auto awayBox = [&]() -> std::optional<WinProps> {
        if (!SendCommandLines(
                *lab, 0, *copy,
                {"open", "select " + lab->Addr(1), "text away?", "click 1 ctrl shift"}))
            return std::nullopt;
        Received query;
        if (!WaitForCommand(*peer, CMD_AWAY_QUERY, &query, 5000) ||
            !peer->SendTo(lab->Addr(0), 2425, EncodePacket(li, packetNo++, CMD_AWAY_REPLY, "out")))
            return std::nullopt;
        std::optional<WinProps> box;
        WaitFor(
            [&] {
                for (const WinProps &w : WindowsOf(copy->Pid()))
                    if (w.name == notice->name &&
                        std::find(seen.begin(), seen.end(), w.id) == seen.end())
                        box = w;
                return box.has_value();
            },
            15s);
        if (box)
            seen.push_back(box->id);
        return box;
    };
    std::optional<WinProps> owned = awayBox();
    ASSERT_TRUE(owned) << Names(WindowsOf(copy->Pid()));
    EXPECT_EQ(owned->transientFor, "window id # " + standIn->id);

    auto panel = StartTray();
    ASSERT_TRUE(WaitFor([&] { return !HasWindow(copy->Pid(), "\"Tessaly\""); }, 10s));
    std::optional<WinProps> own = awayBox();
    ASSERT_TRUE(own) << Names(WindowsOf(copy->Pid()));
    ExpectTopLevel(*own);
    Quit(*copy);
}

// The notification area appearing and vanishing again and again: whenever it is gone
// the stand-in comes (after the wait of the start), whenever it is there the stand-in goes.
TEST_F(DesktopLab, TheStandInFollowsTheNotificationArea) {
    if (!OnPath("trayer"))
        LAB_SKIP() << "trayer is not installed (scripts/packages.txt)";
    auto tray = [this] { return StartTray(); };
    auto docked = [] { return TrayState() == Tray::HoldsIcon; };
    auto panel = tray();
    ASSERT_TRUE(WaitFor([] { return TrayState() != Tray::None; }, 10s));
    auto copy = StartOnDisplay();
    ASSERT_TRUE(copy);
    int pid = copy->Pid();
    ASSERT_TRUE(WaitFor(docked, 10s)) << "the icon is not in the notification area";
    // The panel restarts, away for less than the stand-in's wait each time: the icon
    // goes back into it, and the stand-in never comes.
    for (int i = 0; i < 10; i++) {
        SCOPED_TRACE(i);
        panel.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 90 * i));
        panel = tray();
        ASSERT_TRUE(WaitFor(docked, 10s));
    }
    EXPECT_FALSE(HasWindow(pid, "\"Tessaly\""));
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        panel.reset();
        EXPECT_TRUE(WaitFor([&] { return HasWindow(pid, "\"Tessaly\""); }, 10s));
        panel = tray();
        EXPECT_TRUE(WaitFor([&] { return !HasWindow(pid, "\"Tessaly\""); }, 6s));
    }
    EXPECT_TRUE(copy->Running());
    Quit(*copy);
}
