// A copy on a Wayland compositor (weston's headless backend). With no notification area
// it starts natively, carries its menu in the stand-in, opens a send window, takes a
// message and quits cleanly; with a StatusNotifierItem watcher on its session bus the tray
// is an item there, and with a portal offering global shortcuts the keys are bound there.
// Skips when weston is not installed.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../support/fakeportal.h"
#include "labbus.h"
#include "labcopy.h"
#include "platform/umsg.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;
const char *const SOCKET = "wayland-quill";

std::string Status(Lab &lab) {
    std::ifstream in(lab.HostDir(0) + "/status");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// weston's headless backend in host 0, its socket up; null when it did not come.
std::unique_ptr<LabProcess> StartWeston(Lab &lab) {
    std::string runtime = lab.HostDir(0) + "/run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto weston = lab.StartProgram(
        0, "/usr/bin/weston",
        {"--backend=headless-backend.so", "--socket=" + std::string(SOCKET), "--idle-time=0"});
    if (!WaitUntil([&] { return fs::exists(runtime + "/" + SOCKET); }, 10000)) {
        ADD_FAILURE() << "weston did not come up: " << weston->Stderr();
        return nullptr;
    }
    return weston;
}

bool HaveWeston() {
    return access("/usr/bin/weston", X_OK) == 0;
}
} // namespace

TEST(WaylandLab, StartsShowsItsStandInSendsReceivesAndQuits) {
    if (!HaveWeston())
        GTEST_SKIP() << "weston is not installed (scripts/packages.txt)";
    LAB_OR_SKIP(lab, 2);
    auto weston = StartWeston(*lab);
    ASSERT_TRUE(weston);

    WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1)});
    auto peer = lab->Peer(1, PORT, true);
    ASSERT_TRUE(peer);
    auto copy = StartCopy(*lab, 0, {},
                          {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + std::string(SOCKET)});
    // No notification area on this desktop: the stand-in carries the menu.
    EXPECT_TRUE(WaitUntil([&] { return Status(*lab).find("standin") != std::string::npos; }, 10000))
        << Status(*lab) << copy->Stderr();

    ASSERT_TRUE(SendCommandLines(*lab, 0, *copy, {"open"}));
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 1, 5000)) << Status(*lab);

    PeerAddr self = MakePeerAddr("tester", "wayland", PORT);
    peer->SendTo(lab->Addr(0), PORT,
                 EncodePacket(self, 501, CMD_MESSAGE | OPT_RECEIPT, "hello from afar"));
    Received ack;
    EXPECT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 5000));
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "recv", 1, 5000)) << Status(*lab);

    // Natively: the Wayland platform plugin is in the process.
    std::ifstream maps("/proc/" + std::to_string(copy->Pid()) + "/maps");
    std::string mapped(std::istreambuf_iterator<char>(maps), {});
    EXPECT_NE(mapped.find("libQt6WaylandClient"), std::string::npos);
    EXPECT_EQ(mapped.find("libQt6XcbQpa"), std::string::npos);

    copy->Signal(SIGTERM);
    Received bye;
    EXPECT_TRUE(WaitForCommand(*peer, CMD_GOODBYE, &bye, 5000));
    EXPECT_EQ(copy->Wait(5000), 0) << copy->Stderr();
    EXPECT_EQ(copy->Stderr().find("Could not"), std::string::npos) << copy->Stderr();
}

// With a watcher on the session bus the tray is Qt's StatusNotifierItem: the copy
// registers its item with the watcher, shows no stand-in, the item's
// tooltip is the tray tip, and the item's Activate is a click on the icon (with
// OneClickPopup: a send window).
TEST(WaylandLab, WithAWatcherOnTheBusTheTrayIsAStatusNotifierItem) {
    if (!HaveWeston())
        GTEST_SKIP() << "weston is not installed (scripts/packages.txt)";
    LAB_OR_SKIP(lab, 1);
    auto weston = StartWeston(*lab);
    ASSERT_TRUE(weston);
    auto bus = StartBus(*lab, 0);
    ASSERT_TRUE(bus);
    std::string busEnv = "DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0);
    auto watcher = lab->StartProgram(0, FAKE_WATCHER, {}, {busEnv});
    ASSERT_TRUE(
        WaitUntil([&] { return watcher->Stdout().find("ready") != std::string::npos; }, 10000))
        << watcher->Stderr();

    WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1), DwordSetting("OneClickPopup", 1)});
    auto copy = StartCopy(
        *lab, 0, {}, {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + std::string(SOCKET), busEnv});
    // Qt (6.4) registers its item by the unique name of its own connection, and owns no
    // org.kde.StatusNotifierItem-<pid>-<n> name: the service given is the caller.
    ASSERT_TRUE(
        WaitUntil([&] { return watcher->Stdout().find("item ") != std::string::npos; }, 10000))
        << watcher->Stdout() << copy->Stderr();
    std::istringstream line(watcher->Stdout().substr(watcher->Stdout().find("item ")));
    std::string word, item, sender;
    line >> word >> item >> sender;
    EXPECT_EQ(item, sender);

    // The tip reaches the tray a moment after a burst of changes (the first entries).
    ClientResult tip;
    EXPECT_TRUE(WaitUntil(
        [&] {
            tip = RunClient(*lab, 0,
                            {"gdbus", "call", "--session", "-d", item, "-o", "/StatusNotifierItem",
                             "-m", "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierItem", "ToolTip"});
            return tip.status == 0 && tip.out.find("Tessaly (") != std::string::npos;
        },
        5000))
        << tip.out;

    ClientResult click =
        RunClient(*lab, 0,
                  {"gdbus", "call", "--session", "-d", item, "-o", "/StatusNotifierItem", "-m",
                   "org.kde.StatusNotifierItem.Activate", "10", "10"});
    EXPECT_EQ(click.status, 0) << click.out;
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 1, 5000)) << Status(*lab);
    EXPECT_EQ(Status(*lab).find("standin"), std::string::npos) << Status(*lab);

    copy->Signal(SIGTERM);
    EXPECT_EQ(copy->Wait(5000), 0) << copy->Stderr();
}

// With a portal that offers global shortcuts on the session bus, the keys of the settings
// are bound there (Ctrl+Alt+S for a send window, as preferred triggers) and a key the
// portal reports activated does what the key does: a send window opens.
TEST(WaylandLab, ThePortalsGlobalKeysAreBoundAndOpenASendWindow) {
    if (!HaveWeston())
        GTEST_SKIP() << "weston is not installed (scripts/packages.txt)";
    LAB_OR_SKIP(lab, 1);
    auto weston = StartWeston(*lab);
    ASSERT_TRUE(weston);
    auto bus = StartBus(*lab, 0);
    ASSERT_TRUE(bus);
    std::string busEnv = "DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0);
    auto portal = lab->StartProgram(0, FAKE_PORTAL_EXE, {}, {busEnv});
    ASSERT_TRUE(
        WaitUntil([&] { return portal->Stdout().find("ready") != std::string::npos; }, 10000))
        << portal->Stderr();

    // The keys at their defaults: Ctrl+Alt with S, R and D.
    WriteSettings(
        *lab, 0,
        {DwordSetting("NoBeep", 1), "", "[Tessaly\\HotKey]", DwordSetting("HotKeyCheck", 1)});
    auto copy = StartCopy(
        *lab, 0, {}, {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + std::string(SOCKET), busEnv});
    auto call = [&](const char *method, std::vector<std::string> args) {
        std::vector<std::string> argv = {"gdbus",
                                         "call",
                                         "--session",
                                         "-d",
                                         FAKE_PORTAL,
                                         "-o",
                                         FAKE_PORTAL_PATH,
                                         "-m",
                                         std::string(FAKE_PORTAL_TEST) + "." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunClient(*lab, 0, argv);
    };
    std::string send = "hotkey-" + std::to_string(UM_OPEN_SEND);
    ClientResult bound;
    EXPECT_TRUE(WaitUntil(
        [&] {
            bound = call("Bound", {});
            return bound.out.find(send) != std::string::npos;
        },
        10000))
        << bound.out << copy->Stderr();
    EXPECT_NE(bound.out.find(send + "|打开发送窗口|CTRL+ALT+s"), std::string::npos) << bound.out;
    EXPECT_NE(bound.out.find("|CTRL+ALT+r"), std::string::npos) << bound.out;

    ClientResult press = call("Activate", {send});
    EXPECT_EQ(press.status, 0) << press.out;
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 1, 5000)) << Status(*lab);

    copy->Signal(SIGTERM);
    EXPECT_EQ(copy->Wait(5000), 0) << copy->Stderr();
}
