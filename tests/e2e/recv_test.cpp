// Arriving messages against a real copy in a lab host: receipts and repeats, automatic
// replies, entries to unknown senders, opened notices, the log entry byte for byte, send
// mode from a second copy, and hostile input that must not bring the copy down.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "../support/testfiles.h"
#include "lab.h"
#include "net/packet.h"
#include "platform/codepage.h"

namespace {
using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr int PORT = 2425;

// The command word of a datagram: its fifth field.
std::uint32_t Command(const std::string &wire) {
    size_t pos = 0;
    for (int i = 0; i < 4 && pos != std::string::npos; i++)
        pos = wire.find(':', pos + 1);
    return pos == std::string::npos ? 0
                                    : std::uint32_t(strtoul(wire.c_str() + pos + 1, nullptr, 10));
}
// The text after the fifth field, up to the terminator.
std::string Text(const std::string &wire) {
    size_t pos = 0;
    for (int i = 0; i < 5 && pos != std::string::npos; i++)
        pos = wire.find(':', pos + 1);
    return pos == std::string::npos ? "" : std::string(wire.c_str() + pos + 1);
}

class RecvLab : public ::testing::Test {
protected:
    // Starts the copy in host 0 with the settings lines given (registry text, UTF-8) and
    // a scripted peer at host 1's messaging port; waits for the copy's entry.
    bool StartCopy(const std::string &settings) {
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab) {
            skipWhy = whyNot;
            return false;
        }
        fs::create_directories(lab->HostDir(0) + "/.config/Brennick");
        logPath = lab->HostDir(0) + "/quill.log";
        std::ofstream reg(lab->HostDir(0) + "/.config/Brennick/Tessaly.reg", std::ios::binary);
        reg << "REGEDIT4\n\n[Tessaly]\n@=\"Ver2.01\"\n\"NoBeep\"=dword:00000001\n"
            << "\"LogCheck\"=dword:00000001\n\"LogFile\"=\"" << logPath << "\"\n"
            << settings;
        reg.close();
        peer = lab->Peer(1, PORT, true);
        if (!peer)
            return false;
        quill = lab->Start(0, {});
        // The entry broadcast comes after the start-up pause.
        for (int i = 0; i < 100; i++) {
            auto got = peer->Receive(100);
            if (got && GET_MODE(Command(got->bytes)) == CMD_HELLO)
                return true;
        }
        ADD_FAILURE() << "no entry from the copy: " << quill->Stderr();
        return false;
    }
    void TearDown() override {
        if (quill && quill->Running()) {
            quill->Signal(SIGTERM);
            quill->Wait(10000);
        }
    }
    void Send(std::uint32_t command, int no, const std::string &text,
              const std::string &user = "li") {
        std::string wire = "1:" + std::to_string(no) + ":" + user +
                           ":PC7:" + std::to_string(command) + ":" + Utf8ToWire(text);
        wire.push_back('\0');
        ASSERT_TRUE(peer->SendTo(lab->Addr(0), PORT, wire));
    }
    void SendRaw(const std::string &bytes) { ASSERT_TRUE(peer->SendTo(lab->Addr(0), PORT, bytes)); }
    // What the copy sends the peer within ms, goodbyes of other kinds left out.
    std::vector<std::string> Answers(int ms = 700) {
        std::vector<std::string> all;
        for (auto &d : peer->ReceiveAll(ms))
            if (d.addr != 0)
                all.push_back(d.bytes);
        return all;
    }
    int CountOf(const std::vector<std::string> &answers, std::uint32_t mode) {
        int n = 0;
        for (const auto &a : answers)
            n += GET_MODE(Command(a)) == mode;
        return n;
    }

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    std::unique_ptr<LabPeer> peer;
    std::unique_ptr<LabProcess> quill;
    std::string logPath;
};

#define START_OR_SKIP(settings)                                                                    \
    if (!StartCopy(settings)) {                                                                    \
        if (!skipWhy.empty())                                                                      \
            LAB_SKIP() << "network lab unavailable: " << skipWhy;                                  \
        return;                                                                                    \
    }
} // namespace

TEST_F(RecvLab, ReceiptsRepeatsEntriesAndTheLogEntry) {
    START_OR_SKIP("");
    Send(CMD_MESSAGE | OPT_RECEIPT, 100,
         "你好\nsecond line"); // LF on the wire, CR LF once received
    auto first = Answers();
    ASSERT_EQ(CountOf(first, CMD_MESSAGE_ACK), 1);
    for (const auto &a : first)
        if (GET_MODE(Command(a)) == CMD_MESSAGE_ACK) {
            EXPECT_EQ(Text(a), "100");
        }
    EXPECT_EQ(CountOf(first, CMD_HELLO), 1) << "an unknown sender learns about us";

    // The same packet again: a second receipt, nothing else, no second entry.
    Send(CMD_MESSAGE | OPT_RECEIPT, 100, "你好\nsecond line");
    auto again = Answers();
    EXPECT_EQ(again.size(), 1u);
    EXPECT_EQ(CountOf(again, CMD_MESSAGE_ACK), 1);

    // Byte for byte, with the time of writing (a MakeTimeText) put in its place.
    std::string log = ReadFile(logPath);
    const std::string timeTag = " 时间: ";
    size_t at = log.find(timeTag);
    ASSERT_NE(at, std::string::npos) << log;
    std::string when = log.substr(at + timeTag.size(), 24);
    EXPECT_EQ(when[3], ' ');
    EXPECT_EQ(when[13], ':');
    EXPECT_EQ(log, "===========================================\r\n"
                   " 来自: li (PC7)\r\n"
                   " 时间: " +
                       when +
                       " \r\n"
                       "-------------------------------------------\r\n"
                       "你好\r\nsecond line\r\n\r\n");

    // Automatic replies get nothing back; OPT_NO_REPLY gets its receipt but no entry.
    Send(CMD_MESSAGE | OPT_RECEIPT | OPT_AUTO_REPLY, 101, "auto");
    EXPECT_TRUE(Answers().empty());
    Send(CMD_MESSAGE | OPT_RECEIPT | OPT_NO_REPLY, 102, "no reply", "wang");
    auto noReply = Answers();
    EXPECT_EQ(CountOf(noReply, CMD_MESSAGE_ACK), 1);
    EXPECT_EQ(CountOf(noReply, CMD_HELLO), 0);
}

TEST_F(RecvLab, OpenedNoticeIsAcknowledgedWithOpenCheckOff) {
    START_OR_SKIP("\"OpenCheck\"=dword:00000000\n");
    Send(CMD_OPENED | OPT_OPEN_ACK, 200, "99");
    auto answers = Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(GET_MODE(Command(answers[0])), CMD_OPENED_ACK);
    EXPECT_EQ(Text(answers[0]), "200");
}

TEST_F(RecvLab, AbsenceModeAnswersWithTheAbsenceText) {
    START_OR_SKIP("\"AbsenceSave\"=dword:00000001\n\"AbsenceCheck\"=dword:00000001\n\n"
                  "[Tessaly\\AbsenceStr]\n\"AbsenceStr0\"=\"开会去了\"\n");
    Send(CMD_MESSAGE | OPT_RECEIPT, 300, "are you there?");
    auto answers = Answers();
    EXPECT_EQ(CountOf(answers, CMD_MESSAGE_ACK), 1);
    int autoReplies = 0;
    for (const auto &a : answers)
        if (Command(a) & OPT_AUTO_REPLY) {
            autoReplies++;
            EXPECT_EQ(Command(a), CMD_MESSAGE | OPT_AUTO_REPLY);
            EXPECT_EQ(WireToUtf8(Text(a)), "开会去了");
        }
    EXPECT_EQ(autoReplies, 1);
}

TEST_F(RecvLab, SendModeFromASecondCopyIsLoggedOnlyWithLog) {
    START_OR_SKIP("");
    // One after the other: the copy reads them in that order, so once the second is in the
    // log the first has been handled too.
    auto plain = lab->Start(1, {"/MSG", lab->Addr(0), "not", "logged"});
    ASSERT_TRUE(plain->Wait(10000));
    auto logged = lab->Start(1, {"/MSG", "/LOG", lab->Addr(0), "logged", "text"});
    ASSERT_TRUE(logged->Wait(10000));
    std::string log;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((log = ReadFile(logPath)).find("logged text\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log.find("logged text\r\n\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("not logged"), std::string::npos) << log;
}

TEST_F(RecvLab, HostileInputAndFloodsLeaveTheCopyRunning) {
    // 20: one address holds 5; without the history the messages past that are refused.
    START_OR_SKIP("\"RecvMaxNT\"=dword:00000014\n\"HistoryOn\"=dword:00000000\n");
    SendRaw("1:400:li:PC7:288:no terminator");
    SendRaw("1:401:li:PC7:288:" + std::string(16000, '\r'));
    std::string control = "1:402:li:PC7:288:";
    for (int c = 1; c < 32; c++)
        control += char(c);
    SendRaw(control + '\0');
    SendRaw("1:403:li:PC7:288:\x81\x20\xff\xfe\x80"s + '\0');
    for (const char *n : {"abc", "99999999999999999999", "-1", ""}) {
        Send(CMD_OPENED_ACK, 410, n);
        Send(CMD_MESSAGE_ACK, 411, n);
        Send(CMD_FILES_RELEASE, 412, n);
    }
    auto hostile = Answers(1000);
    EXPECT_EQ(CountOf(hostile, CMD_MESSAGE_ACK), 4) << "each hostile message got its receipt";

    // Beyond the share of one address (5, one left): one more window, then silence.
    for (int i = 0; i < 30; i++)
        Send(CMD_MESSAGE | OPT_RECEIPT, 500 + i, "flood");
    auto flood = Answers(1500);
    EXPECT_EQ(CountOf(flood, CMD_MESSAGE_ACK), 1);

    ASSERT_TRUE(quill->Running()) << quill->Stderr();
    Send(CMD_VERSION_QUERY, 600, "");
    auto version = Answers();
    ASSERT_EQ(CountOf(version, CMD_VERSION_REPLY), 1);
}
