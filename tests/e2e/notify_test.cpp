// A real notification server (dunst on Xvfb) on the copy's private session bus: what an
// arriving message puts on the desktop, what the notification's default action does, and
// the ends of transfers whose receive window is out of sight. Skips when those programs
// are not installed.
#include <pwd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
        StartDesktop();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1), DwordSetting("NoPopup", 1)});
        peer = lab->Peer(1, PORT, true);
        ASSERT_TRUE(peer);
        copy = StartCopy(*lab, 0, {}, {busEnv});
        ASSERT_TRUE(WaitBusName(*lab, 0, PORT, 10000, copy.get())) << copy->Stderr();
        self = MakePeerAddr("tester", "scripted", PORT);
    }

    // Xvfb, a session bus and dunst on host 0 of a lab of two.
    void StartDesktop() {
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
        busEnv = "DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0);
        dunst = lab->StartProgram(0, "/usr/bin/env", {"DISPLAY=" + display, busEnv, "dunst"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                return RunClient(*lab, 0, {"dunstctl", "count", "displayed"}).status == 0;
            },
            10000));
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

    // Xvfb is asked to end: killed, it would leave its lock file in /tmp, and every later
    // search for a free display steps over each one left.
    void TearDown() override {
        copy.reset();
        dunst.reset();
        if (xvfb) {
            xvfb->Signal(SIGTERM);
            xvfb->Wait(5000);
        }
    }

    std::unique_ptr<Lab> lab;
    std::string display, busEnv;
    std::unique_ptr<LabProcess> xvfb, bus, dunst, copy;
    std::unique_ptr<LabPeer> peer;
    PeerAddr self{};
};

// The copy on host 0 saves what a real sender on host 1 offers; its receive windows pop
// up, as they do by default.
class TransferNotifyLab : public NotifyLab {
protected:
    void SetUp() override {
        StartDesktop();
        if (IsSkipped() || HasFatalFailure())
            return;
        offer = lab->HostDir(1) + "/offer";
        target = lab->HostDir(0) + "/in";
        fs::create_directories(offer);
        fs::create_directories(target);
        WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1)});
        sender = StartCopy(*lab, 1);
        copy = StartCopy(*lab, 0, {}, {busEnv});
        ASSERT_TRUE(WaitBusName(*lab, 0, PORT, 10000, copy.get())) << copy->Stderr();
        ASSERT_TRUE(WaitUntil([&] { return WindowCount(*lab, 1, "recv") == 0; }, 10000));
        passwd *pw = getpwuid(getuid());
        who = MakePeerAddr(pw ? pw->pw_name : "root", lab->HostName(0).c_str(), PORT);
    }

    // A message offering the file, its window up; then saved as from the save dialog,
    // first sent to the task bar when hidden. Waits for the result dialog named title.
    void OfferAndPull(const std::string &name, bool hidden, const char *title,
                      const std::function<void()> &beforePull = {}) {
        std::ofstream(offer + "/" + name) << "the bytes of " << name;
        int before = WindowCount(*lab, 0, "recv");
        ASSERT_TRUE(OfferFiles(*lab, 1, *sender, lab->Addr(0), PORT, who, {offer + "/" + name}));
        ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", before + 1, 30000)) << copy->Stderr();
        if (beforePull)
            beforePull();
        std::vector<std::string> lines{"pull " + target};
        if (hidden)
            lines.insert(lines.begin(), "minimize");
        ASSERT_TRUE(SendCommandLines(*lab, 0, *copy, lines));
        ASSERT_TRUE(WaitModal(*lab, 0, title, 30000)) << ModalTitle(*lab, 0) << copy->Stderr();
    }
    void Answer(int id) {
        SendCommandLines(*lab, 0, *copy, {"answer " + std::to_string(id)});
        ASSERT_TRUE(WaitModal(*lab, 0, "", 10000)) << ModalTitle(*lab, 0);
    }

    std::string offer, target;
    std::unique_ptr<LabProcess> sender;
    PeerAddr who{};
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

TEST_F(TransferNotifyLab, EndsOutOfSightAreAnnouncedWithTheirResultAndNoneOnScreen) {
    const char *const done = "文件传送成功 ！！！", *const failed = "文件传送失败 ！";
    constexpr int CLOSE = 1, CANCEL = 2;
    // On screen the result dialog says it all.
    ASSERT_NO_FATAL_FAILURE(OfferAndPull("seen.txt", false, done));
    ASSERT_NO_FATAL_FAILURE(Answer(CLOSE));
    EXPECT_EQ(Displayed(), 0);
    // In the task bar: the end is announced before the dialog waits.
    ASSERT_NO_FATAL_FAILURE(OfferAndPull("报告.txt", true, done));
    EXPECT_TRUE(WaitUntil([&] { return Displayed() == 1; }, 5000));
    Dunst({"close-all"}); // into the history, before it times out
    ASSERT_NO_FATAL_FAILURE(Answer(CLOSE));
    // A file gone from the sender's disk fails.
    ASSERT_NO_FATAL_FAILURE(
        OfferAndPull("gone.txt", true, failed, [&] { fs::remove(offer + "/gone.txt"); }));
    EXPECT_TRUE(WaitUntil([&] { return Displayed() == 1; }, 5000));
    ASSERT_NO_FATAL_FAILURE(Answer(CANCEL));
    std::string history = History();
    EXPECT_NE(history.find("transfer.complete"), std::string::npos) << history;
    EXPECT_NE(history.find("文件传送成功"), std::string::npos) << history;
    EXPECT_NE(history.find("报告.txt"), std::string::npos) << history;
    EXPECT_NE(history.find("transfer.error"), std::string::npos) << history;
    EXPECT_NE(history.find("文件传送失败"), std::string::npos) << history;
    EXPECT_EQ(history.find("seen.txt"), std::string::npos) << history;
    EXPECT_TRUE(sender->Running());
}
