// A copy without windows in a lab host: started with --headless where no display and no
// window platform is named, driven over its session bus by a script, talked to by a
// scripted peer: receipts, signals, sealed and locked messages opened by OpenMessage with
// one opened notice each, no window-system library in the process, the goodbye on SIGTERM.
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "../support/testfiles.h"
#include "lab.h"
#include "labbus.h"
#include "labcopy.h"
#include "net/packet.h"
#include "settings/passwordform.h"

namespace {
constexpr int PORT = 2425;
const char *const PASSWORD = "门开开";

class HeadlessLab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab)
            GTEST_SKIP() << "network lab unavailable: " << whyNot;
        char form[PASSWORD_FORM] = {};
        // Made from the wire bytes, as the setup dialog makes it.
        ASSERT_TRUE(MakePasswordForm(TypedPassword(PASSWORD).Text(), form));
        WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1), StringSetting("PasswordStr", form)});
        peer = lab->Peer(1, PORT, true);
        ASSERT_TRUE(peer);
        copy = StartBusCopy(*lab, 0, {"--headless"});
        ASSERT_TRUE(copy) << (copy ? copy->Stderr() : "");
        pid = QuillChild(*copy);
        ASSERT_NE(pid, 0);
        monitor = std::make_unique<BusMonitor>(*lab, 0);
        ASSERT_TRUE(monitor->Ready());
        self = MakePeerAddr("tester", "scripted", PORT);
    }

    // Sends a message with a receipt asked for; its id from MessageReceived.
    unsigned long long Arrive(int packetNo, std::uint32_t options, const std::string &text,
                              std::vector<std::string> signalPieces) {
        peer->SendTo(
            lab->Addr(0), PORT,
            EncodePacket(self, packetNo, CMD_MESSAGE | OPT_RECEIPT | options, text.c_str()));
        Received ack;
        EXPECT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 3000)) << packetNo;
        EXPECT_EQ(std::string(ack.packet.msgBuf), std::to_string(packetNo));
        signalPieces.insert(signalPieces.begin(), "MessageReceived");
        std::string line = monitor->WaitLine(signalPieces, 3000);
        EXPECT_FALSE(line.empty()) << packetNo;
        return ReplyNumber(line);
    }

    ClientResult Open(unsigned long long id, const std::string &password) {
        return CallQuill(*lab, 0, "OpenMessage", {std::to_string(id), "'" + password + "'"});
    }

    // The opened notices that reach the peer within ms, by the number they quote.
    std::vector<std::string> OpenedNotices(int ms) {
        std::vector<std::string> numbers;
        Received r;
        auto end = LabClock::now() + std::chrono::milliseconds(ms);
        while (LabClock::now() < end && ReceivePacket(*peer, &r, 50))
            if (GET_MODE(r.packet.command) == CMD_OPENED)
                numbers.push_back(r.packet.msgBuf);
        return numbers;
    }

    std::unique_ptr<Lab> lab;
    std::unique_ptr<LabPeer> peer;
    std::unique_ptr<LabProcess> copy;
    std::unique_ptr<BusMonitor> monitor;
    PeerAddr self{};
    int pid = 0;
};
} // namespace

TEST_F(HeadlessLab, ScriptOpensSealedAndLockedMessagesAndTheGoodbyeFollowsSigterm) {
    unsigned long long plain = Arrive(101, 0, "plain words", {"'text': <'plain words'>"});
    unsigned long long sealed =
        Arrive(102, OPT_SEALED, "sealed words", {"'sealed': <true>", "'locked': <false>"});
    unsigned long long locked = Arrive(103, OPT_SEALED | OPT_LOCKED, "locked words",
                                       {"'sealed': <true>", "'locked': <true>"});
    ASSERT_TRUE(plain && sealed && locked);
    EXPECT_TRUE(OpenedNotices(300).empty()); // nothing is opened before a script asks

    // Wrong, empty and other messages' passwords leave the locked one closed and silent.
    for (const std::string &bad : {std::string("wrong"), std::string()}) {
        ClientResult r = Open(locked, bad);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("net.brennick.Quill1.Error.WrongPassword"), std::string::npos)
            << r.out;
    }
    EXPECT_TRUE(OpenedNotices(300).empty());

    struct Case {
        unsigned long long id;
        std::string password;
        std::string text;
        std::vector<std::string> notices;
    } cases[] = {
        {plain, "", "plain words", {}},        // never sealed: no notice
        {sealed, "", "sealed words", {"102"}}, // the password of no lock is not asked
        {sealed, "", "sealed words", {}},      // opened before: no second notice
        {locked, PASSWORD, "locked words", {"103"}},
        {locked, "wrong", "locked words", {}}, // open now: the text again
        {plain, "anything", "plain words", {}},
    };
    for (const Case &c : cases) {
        ClientResult r = Open(c.id, c.password);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "('" + c.text + "',)\n") << c.id;
        EXPECT_EQ(OpenedNotices(400), c.notices) << c.id;
    }
    EXPECT_FALSE(monitor->WaitLine({"MessageOpened", "'locked words'"}, 2000).empty());

    for (unsigned long long unknown : {0ull, locked + 1, 999999ull}) {
        ClientResult r = Open(unknown, "");
        EXPECT_NE(r.out.find("net.brennick.Quill1.Error.UnknownMessage"), std::string::npos)
            << unknown << r.out;
    }

    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("libQt6Core"), std::string::npos);
    EXPECT_EQ(all.find("libQt6Gui"), std::string::npos);
    EXPECT_EQ(all.find("libQt6Widgets"), std::string::npos);

    kill(pid, SIGTERM);
    Received bye;
    EXPECT_TRUE(WaitForCommand(*peer, CMD_GOODBYE, &bye, 3000));
    EXPECT_EQ(copy->Wait(5000), 0);
}

// Absence and Quit over the bus, as in window mode: the others see the status change,
// then the goodbye.
TEST_F(HeadlessLab, AbsenceAndQuitWorkOverTheBus) {
    ClientResult r = CallQuill(*lab, 0, "SetAbsence", {"0"});
    ASSERT_EQ(r.status, 0) << r.out;
    Received status;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_STATUS_CHANGE, &status, 3000));
    EXPECT_TRUE(status.packet.command & OPT_ABSENT);
    r = CallQuill(*lab, 0, "Quit");
    EXPECT_EQ(r.status, 0) << r.out;
    Received bye;
    EXPECT_TRUE(WaitForCommand(*peer, CMD_GOODBYE, &bye, 3000));
    EXPECT_EQ(copy->Wait(5000), 0);
}

// No bus: one line that says so, exit 1; a second copy on the port: one line, exit 1.
TEST_F(HeadlessLab, WithoutABusOrBesideARunningCopyItSaysWhyAndEnds) {
    auto second = lab->StartProgram(0, "/usr/bin/env",
                                    {"-u", "DBUS_SESSION_BUS_ADDRESS", QUILL_EXE, "--headless"});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Wait(5000), 1);
    EXPECT_NE(second->Stderr().find("no session bus"), std::string::npos) << second->Stderr();

    auto beside = lab->StartProgram(0, "/usr/bin/env",
                                    {"DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0), QUILL_EXE,
                                     "--headless", std::to_string(PORT)});
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->Wait(5000), 1);
    EXPECT_NE(beside->Stderr().find("a copy runs on port 2425"), std::string::npos)
        << beside->Stderr();
}

// The bus goes away while the copy runs: it says so once, goes on answering messages, and
// takes its name again on the bus that comes back.
TEST(HeadlessBusLab, ABusThatGoesAwayIsSaidOnceAndTakenAgain) {
    LAB_OR_SKIP(lab, 2);
    auto bus = StartBus(*lab, 0);
    ASSERT_TRUE(bus);
    auto peer = lab->Peer(1, PORT, true);
    ASSERT_TRUE(peer);
    auto copy = lab->StartProgram(0, "/usr/bin/env",
                                  {"-u", "QT_QPA_PLATFORM",
                                   "DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0), QUILL_EXE,
                                   "--headless"});
    ASSERT_TRUE(WaitBusName(*lab, 0, PORT, 10000, copy.get())) << copy->Stderr();
    PeerAddr self = MakePeerAddr("tester", "scripted", PORT);
    auto receipted = [&](int packetNo) {
        peer->SendTo(lab->Addr(0), PORT,
                     EncodePacket(self, packetNo, CMD_MESSAGE | OPT_RECEIPT, "still there?"));
        Received ack;
        return WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 3000) &&
               std::string(ack.packet.msgBuf) == std::to_string(packetNo);
    };
    EXPECT_TRUE(receipted(301));

    bus.reset(); // the daemon is killed
    EXPECT_TRUE(
        WaitUntil([&] { return copy->Stderr().find("went away") != std::string::npos; }, 5000))
        << copy->Stderr();
    EXPECT_TRUE(copy->Running());
    EXPECT_TRUE(receipted(302));

    bus = StartBus(*lab, 0);
    ASSERT_TRUE(bus);
    EXPECT_TRUE(WaitBusName(*lab, 0, PORT, 6000, copy.get())) << copy->Stderr();
    EXPECT_EQ(CallQuill(*lab, 0, "OpenMessage", {"999", "''"}).out.find("UnknownMessage") !=
                  std::string::npos,
              true);
    std::string err = copy->Stderr();
    size_t first = err.find("went away");
    EXPECT_EQ(err.find("went away", first + 1), std::string::npos) << err; // said once

    copy->Signal(SIGTERM);
    Received bye;
    EXPECT_TRUE(WaitForCommand(*peer, CMD_GOODBYE, &bye, 3000));
    EXPECT_EQ(copy->Wait(5000), 0);
}
