// A copy started on an English desktop shows English windows, yet sends and stores the
// same bytes as one started on a Chinese desktop: the message and its receipt, the
// version and away replies, the message log.
#include <algorithm>
#include <string>
#include <vector>

#include "../support/testfiles.h"
#include "labcopy.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;

struct Traffic {
    std::vector<std::string> sent; // command and text of each packet the copy sent us
    std::string log;
    std::string boxTitle; // what the windows call a notice
};

std::string Shown(const Received &r) {
    return std::to_string(r.packet.command) + "|" + r.packet.msgBuf;
}

// The log with its times left out: they are all that may differ between two runs.
std::string WithoutDigits(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }),
        text.end());
    return text;
}

void Converse(Lab &lab, const char *lang, Traffic *out) {
    std::string logFile = lab.HostDir(0) + "/quill.log";
    WriteSettings(lab, 0,
                  {StringSetting("NickNameStr", "爱丽丝"), DwordSetting("LogCheck", 1),
                   StringSetting("LogFile", logFile), DwordSetting("NoBeep", 1),
                   DwordSetting("NoPopup", 1), DwordSetting("RetryMax", 0),
                   // Room for the receipt on a loaded machine before the one retry runs out.
                   DwordSetting("RetryMSec2", 3000)});
    auto copy = StartCopy(lab, 0, {}, {std::string("LANG=") + lang});
    auto peer = lab.Peer(1, PORT);
    ASSERT_TRUE(WaitPeerCount(lab, 0, 1, 10000)) << copy->Stderr();
    PeerAddr self = MakePeerAddr("bob", "scripted", PORT);
    peer->SendTo(lab.Addr(0), PORT, EncodePacket(self, 1, CMD_HELLO, "鲍勃", "Lab"));
    ASSERT_TRUE(WaitPeerCount(lab, 0, 2, 10000));
    peer->ReceiveAll(300);

    // From the copy: a message, answered with its receipt.
    ASSERT_TRUE(SendCommandLines(lab, 0, *copy,
                                 {"open", "select " + lab.Addr(1), "text 午饭 at noon", "press"}));
    Received got;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE, &got, 5000));
    out->sent.push_back(Shown(got));
    peer->SendTo(
        lab.Addr(0), PORT,
        EncodePacket(self, 2, CMD_MESSAGE_ACK, std::to_string(got.packet.packetNo).c_str()));
    ASSERT_TRUE(WaitWindowCount(lab, 0, "send", 0, 10000));

    // To the copy: a message that wants a receipt, then the version and away questions.
    peer->SendTo(
        lab.Addr(0), PORT,
        EncodePacket(self, 3, CMD_MESSAGE | OPT_RECEIPT, Utf8ToWire("你好 there").c_str()));
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &got, 5000));
    out->sent.push_back(Shown(got));
    peer->SendTo(lab.Addr(0), PORT, EncodePacket(self, 4, CMD_VERSION_QUERY));
    ASSERT_TRUE(WaitForCommand(*peer, CMD_VERSION_REPLY, &got, 5000));
    out->sent.push_back(Shown(got));
    peer->SendTo(lab.Addr(0), PORT, EncodePacket(self, 5, CMD_AWAY_QUERY));
    ASSERT_TRUE(WaitForCommand(*peer, CMD_AWAY_REPLY, &got, 5000));
    out->sent.push_back(Shown(got));

    // The away question of a send to a peer marked absent is a box of the windows.
    peer->SendTo(lab.Addr(0), PORT,
                 EncodePacket(self, 6, CMD_STATUS_CHANGE | OPT_ABSENT, "鲍勃", "Lab"));
    ASSERT_TRUE(WaitUntil([&] { return PeerCount(lab, 0) == 2; }, 3000));
    ASSERT_TRUE(
        SendCommandLines(lab, 0, *copy, {"open", "select " + lab.Addr(1), "text x", "press"}));
    ASSERT_TRUE(WaitUntil([&] { return !ModalTitle(lab, 0).empty(); }, 10000)) << copy->Stderr();
    out->boxTitle = ModalTitle(lab, 0);
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(logFile).find("你好 there") != std::string::npos; }, 5000));
    out->log = WithoutDigits(ReadFile(logFile));
}
} // namespace

TEST(LabEnglish, AnEnglishCopySendsAndStoresTheBytesOfAChineseOne) {
    Traffic chinese, english;
    {
        LAB_OR_SKIP(lab, 2);
        Converse(*lab, "zh_CN.UTF-8", &chinese);
    }
    {
        LAB_OR_SKIP(lab, 2);
        Converse(*lab, "en_US.UTF-8", &english);
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(chinese.sent.size(), 4u);
    EXPECT_EQ(english.sent, chinese.sent);
    EXPECT_EQ(english.log, chinese.log);
    EXPECT_NE(chinese.log.find("午饭 at noon"), std::string::npos);
    EXPECT_NE(chinese.sent[3].find(Utf8ToWire("非离开模式")), std::string::npos);
    // The windows did change language.
    EXPECT_EQ(chinese.boxTitle, "提示");
    EXPECT_EQ(english.boxTitle, "Tessaly");
}

// Send mode without a display tells a terminal in English why nothing was sent.
TEST(LabEnglish, SendModeExplainsInTheTerminalsLanguage) {
    LAB_OR_SKIP(lab, 1);
    const struct {
        const char *lang, *said;
    } cases[] = {{"zh_CN.UTF-8", "quill: 不能发送到广播地址 255.255.255.255"},
                 {"en_US.UTF-8", "quill: cannot send to the broadcast address 255.255.255.255"}};
    for (const auto &c : cases) {
        auto quill =
            lab->Start(0, {"/MSG", "255.255.255.255", "hi"}, {std::string("LANG=") + c.lang});
        auto status = quill->Wait(20000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 255);
        EXPECT_NE(quill->Stderr().find(c.said), std::string::npos) << quill->Stderr();
    }
}
