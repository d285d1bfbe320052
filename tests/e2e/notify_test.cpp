// A real notification server (dunst on Xvfb) on the copy's private session bus: what an
// arriving message puts on the desktop, and what the notification's default action does.
// Skips when those programs are not installed.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "labbus.h"
#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;

bool Installed(const char *program) {
    for (const char *dir : {"/usr/bin/", "/usr/local/bin/"})
        if (access((std::string(dir) + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

class NotifyLab : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *tool : {"Xvfb", "dunst", "dunstctl"})
            if (!Installed(tool))
                GTEST_SKIP() << tool << " is not installed (scripts/packages.txt)";
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab)
            GTEST_SKIP() << "network lab unavailable: " << whyNot;
        int n = 440 + getpid() % 400;
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
               fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            n++;
        display = ":" + std::to_string(n);
        xvfb = lab->StartProgram(0, "/usr/bin/Xvfb",
                                 {display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        ASSERT_TRUE(
            WaitUntil([&] { return fs::exists("/tmp/.X11-unix/X" + display.substr(1)); }, 10000));
        bus = StartBus(*lab, 0);
        ASSERT_TRUE(bus);
        std::string busEnv = "DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0);
        dunst = lab->StartProgram(0, "/usr/bin/env", {"DISPLAY=" + display, busEnv, "dunst"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                return RunClient(*lab, 0, {"dunstctl", "count", "displayed"}).status == 0;
            },
            10000));
        WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1), DwordSetting("NoPopup", 1)});
        peer = lab->Peer(1, PORT, true);
        ASSERT_TRUE(peer);
        copy = StartCopy(*lab, 0, {}, {busEnv});
        ASSERT_TRUE(WaitBusName(*lab, 0, PORT, 10000, copy.get())) << copy->Stderr();
        self = MakePeerAddr("tester", "scripted", PORT);
    }

    void Arrive(int packetNo, std::uint32_t options, const std::string &text) {
        peer->SendTo(
            lab->Addr(0), PORT,
            EncodePacket(self, packetNo, CMD_MESSAGE | OPT_RECEIPT | options, text.c_str()));
        Received ack;
        EXPECT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 3000)) << packetNo;
    }

    std::string Dunst(const std::vector<std::string> &args) {
        std::vector<std::string> argv{"dunstctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunClient(*lab, 0, argv).out;
    }
    int Displayed() { return std::atoi(Dunst({"count", "displayed"}).c_str()); }
    // What the server showed: the shown ones go to its history first.
    std::string History() {
        Dunst({"close-all"});
        return Dunst({"history"});
    }
    std::string TrayTip() {
        std::ifstream in(lab->HostDir(0) + "/status");
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::unique_ptr<Lab> lab;
    std::string display;
    std::unique_ptr<LabProcess> xvfb, bus, dunst, copy;
    std::unique_ptr<LabPeer> peer;
    PeerAddr self{};
};
} // namespace

TEST_F(NotifyLab, PlainTextShownSealedNeverAndOneNotificationPerSender) {
    Arrive(401, 0, "lunch at <noon> & later");
    ASSERT_TRUE(WaitUntil([&] { return Displayed() == 1; }, 5000));
    Arrive(402, OPT_SEALED, "the sealed secret");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the replacement's way
    EXPECT_EQ(Displayed(), 1);
    std::string history = History();
    EXPECT_NE(history.find("2 条新消息"), std::string::npos) << history;
    EXPECT_EQ(history.find("the sealed secret"), std::string::npos) << history;
    EXPECT_NE(history.find("信封"), std::string::npos) << history;
    EXPECT_NE(history.find("Tessaly"), std::string::npos) << history;
    EXPECT_NE(history.find("im.received"), std::string::npos) << history;
}

TEST_F(NotifyLab, PlainMessageGivesItsTextAndTheDefaultActionOpensIt) {
    Arrive(411, 0, "see you at 5");
    ASSERT_TRUE(WaitUntil([&] { return Displayed() == 1; }, 5000));
    EXPECT_NE(TrayTip().find("1 条未读"), std::string::npos) << TrayTip();
    Dunst({"action", "0"});
    EXPECT_TRUE(WaitUntil([&] { return TrayTip().find("未读") == std::string::npos; }, 5000))
        << TrayTip();
    // Opened: the notification went, and the server kept what it said.
    EXPECT_TRUE(WaitUntil([&] { return Displayed() == 0; }, 5000));
    EXPECT_NE(Dunst({"history"}).find("see you at 5"), std::string::npos) << Dunst({"history"});
}
