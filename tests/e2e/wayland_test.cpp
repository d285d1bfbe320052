// A copy on a Wayland compositor (weston's headless backend) with no notification area:
// it starts natively, carries its menu in the stand-in, opens a send window, takes a
// message and quits cleanly. Skips when weston is not installed.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;
const char *const SOCKET = "wayland-quill";

std::string Status(Lab &lab) {
    std::ifstream in(lab.HostDir(0) + "/status");
    return std::string(std::istreambuf_iterator<char>(in), {});
}
} // namespace

TEST(WaylandLab, StartsShowsItsStandInSendsReceivesAndQuits) {
    if (access("/usr/bin/weston", X_OK) != 0)
        GTEST_SKIP() << "weston is not installed (scripts/packages.txt)";
    LAB_OR_SKIP(lab, 2);
    std::string runtime = lab->HostDir(0) + "/run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    auto weston = lab->StartProgram(
        0, "/usr/bin/weston",
        {"--backend=headless-backend.so", "--socket=" + std::string(SOCKET), "--idle-time=0"});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(runtime + "/" + SOCKET); }, 10000))
        << weston->Stderr();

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
