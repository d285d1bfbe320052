// The send window against real copies in the lab: a message to another copy finished by
// its receipt, resends to a silent peer and the pause for the question, one packet number
// for eleven recipients, a reply with the quote from the receiver's window, and the key
// exchange before an encrypted message.
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "../support/cryptkeys.h"
#include "../support/testfiles.h"
#include "crypto/cryptmsg.h"
#include "crypto/keyexchange.h"
#include "labcopy.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;

// Both copies log, so the received text can be read back.
std::vector<std::string> LoggingSettings(Lab &lab, int host, const char *nick) {
    return {StringSetting("NickNameStr", nick), DwordSetting("LogCheck", 1),
            StringSetting("LogFile", lab.HostDir(host) + "/quill.log"), DwordSetting("NoBeep", 1)};
}

std::string Log(Lab &lab, int host) {
    return ReadFile(lab.HostDir(host) + "/quill.log");
}

// A scripted peer announces itself to the copy at host 0.
void Announce(Lab &lab, LabPeer &peer, const char *user, int port, std::uint32_t options = 0) {
    PeerAddr self = MakePeerAddr(user, "scripted", port);
    peer.SendTo(lab.Addr(0), PORT, EncodePacket(self, 1, CMD_HELLO | options, user, "Lab"));
}

std::vector<std::string> SendTo(const std::vector<std::string> &addrs, const std::string &text) {
    std::vector<std::string> lines = {"open"};
    for (const std::string &a : addrs)
        lines.push_back("select " + a);
    lines.push_back("text " + text);
    lines.push_back("press");
    return lines;
}
} // namespace

TEST(LabSend, AMessageToAnotherCopyEndsWithItsReceiptAndTheReplyCarriesTheQuote) {
    LAB_OR_SKIP(lab, 2);
    WriteSettings(*lab, 0, LoggingSettings(*lab, 0, "alice"));
    WriteSettings(*lab, 1, LoggingSettings(*lab, 1, "bob"));
    auto a = StartCopy(*lab, 0);
    auto b = StartCopy(*lab, 1);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000));
    ASSERT_TRUE(WaitPeerCount(*lab, 1, 2, 10000));

    ASSERT_TRUE(SendCommandLines(*lab, 0, *a, SendTo({lab->Addr(1)}, "lunch at noon")));
    ASSERT_TRUE(WaitWindowCount(*lab, 1, "recv", 1, 5000)) << b->Stderr();
    // B's receipt finishes A's window at the next tick of its retry timer.
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000)) << a->Stderr();
    EXPECT_NE(Log(*lab, 1).find("lunch at noon"), std::string::npos);

    // B answers from its receive window (the quote box is ticked by default).
    ASSERT_TRUE(SendCommandLines(*lab, 1, *b, {"reply"}));
    ASSERT_TRUE(WaitWindowCount(*lab, 1, "send", 1, 3000));
    ASSERT_TRUE(SendCommandLines(*lab, 1, *b, {"text fine", "press"}));
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", 1, 5000));
    EXPECT_TRUE(WaitWindowCount(*lab, 1, "send", 0, 5000));
    // Sending the answer closed the answered receive window.
    EXPECT_TRUE(WaitWindowCount(*lab, 1, "recv", 0, 3000));
    std::string log = Log(*lab, 0);
    EXPECT_NE(log.find(">lunch at noon\r\nfine"), std::string::npos) << log;
}

TEST(LabSend, ASilentPeerGetsEveryResendThenTheQuestionWaits) {
    LAB_OR_SKIP(lab, 2);
    const int retryMs = 300, retryMax = 2;
    WriteSettings(*lab, 0,
                  {DwordSetting("RetryMSec2", retryMs), DwordSetting("RetryMax", retryMax)});
    auto a = StartCopy(*lab, 0);
    auto silent = lab->Peer(1, PORT);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 1, 10000)); // up and listening
    Announce(*lab, *silent, "mute", PORT);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000));
    silent->ReceiveAll(300);

    ASSERT_TRUE(SendCommandLines(*lab, 0, *a, SendTo({lab->Addr(1)}, "anyone?")));
    // The question comes after the last resend and stops the timer while it is open.
    ASSERT_TRUE(WaitModal(*lab, 0, "提示", 10000)) << a->Stderr();
    std::vector<Received> copies;
    for (auto &[index, got] : ReceiveFromAll({silent.get()}, 2 * retryMs))
        if (GET_MODE(got.packet.command) == CMD_MESSAGE)
            copies.push_back(got);
    // The first send, a resend on each of RetryMax + 1 ticks, then the question holds.
    ASSERT_EQ(copies.size(), size_t(retryMax + 2));
    for (const Received &copy : copies)
        EXPECT_EQ(copy.packet.packetNo, copies[0].packet.packetNo);
    // Paced by the timer, not sent at once: the ticks never come early, however late.
    EXPECT_GE(Millis(copies.back().at - copies.front().at), (retryMax + 1) * retryMs - 50);
    EXPECT_EQ(WindowCount(*lab, 0, "send"), 1); // waiting for the answer
    // A late receipt closes the question and the window.
    PeerAddr self = MakePeerAddr("mute", "scripted", PORT);
    silent->SendTo(
        lab->Addr(0), PORT,
        EncodePacket(self, 9, CMD_MESSAGE_ACK, std::to_string(copies[0].packet.packetNo).c_str()));
    EXPECT_TRUE(WaitModal(*lab, 0, "", 3000));
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 3000));
}

TEST(LabSend, ElevenRecipientsGetOneCopyEachWithOnePacketNumber) {
    LAB_OR_SKIP(lab, 3);
    WriteSettings(*lab, 0, {});
    WriteSettings(*lab, 1, {DwordSetting("NoBeep", 1)});
    auto a = StartCopy(*lab, 0);
    auto b = StartCopy(*lab, 1);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000));
    std::vector<std::unique_ptr<LabPeer>> scripted;
    std::vector<LabPeer *> all;
    for (int i = 0; i < 10; i++) {
        scripted.push_back(lab->Peer(2, 3000 + i));
        all.push_back(scripted.back().get());
        Announce(*lab, *scripted.back(), ("s" + std::to_string(i)).c_str(), 3000 + i);
    }
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 12, 10000)) << PeerCount(*lab, 0);
    ReceiveFromAll(all, 300);

    ASSERT_TRUE(SendCommandLines(*lab, 0, *a, SendTo({lab->Addr(1), lab->Addr(2)}, "all hands")));
    std::vector<int> perPeer(10, 0);
    std::set<int> numbers;
    for (auto &[index, got] : ReceiveFromAll(all, 1200)) {
        if (GET_MODE(got.packet.command) != CMD_MESSAGE)
            continue;
        perPeer[size_t(index)]++;
        numbers.insert(got.packet.packetNo);
        EXPECT_EQ(got.packet.command & OPT_MULTI, OPT_MULTI);
        EXPECT_EQ(WireToUtf8(got.packet.msgBuf), "all hands");
        if (perPeer[size_t(index)] == 1) { // the receipt, so no resend follows
            PeerAddr self =
                MakePeerAddr(("s" + std::to_string(index)).c_str(), "scripted", 3000 + index);
            all[size_t(index)]->SendTo(lab->Addr(0), PORT,
                                       EncodePacket(self, 100 + index, CMD_MESSAGE_ACK,
                                                    std::to_string(got.packet.packetNo).c_str()));
        }
    }
    EXPECT_EQ(perPeer, std::vector<int>(10, 1));
    EXPECT_EQ(numbers.size(), 1u);
    EXPECT_TRUE(WaitWindowCount(*lab, 1, "recv", 1, 3000));
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000));
    for (auto &[index, got] : ReceiveFromAll(all, 1600))
        EXPECT_NE(GET_MODE(got.packet.command), CMD_MESSAGE) << "a second copy to " << index;
}

// A's first message to B (a copy) and to a scripted peer that can decrypt asks each for
// its key and goes encrypted once the key is there; a scripted peer that announces no
// encryption gets the plain text at once.
TEST(LabSend, TheFirstMessageToAPeerThatCanDecryptWaitsForItsKey) {
    LAB_OR_SKIP(lab, 3);
    WriteSettings(*lab, 0, LoggingSettings(*lab, 0, "alice"));
    WriteSettings(*lab, 1, LoggingSettings(*lab, 1, "bob"));
    auto a = StartCopy(*lab, 0);
    auto b = StartCopy(*lab, 1);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000));
    auto keyed = lab->Peer(2, 3000), plain = lab->Peer(2, 3001);
    Announce(*lab, *keyed, "keyed", 3000, OPT_CAN_ENCRYPT);
    Announce(*lab, *plain, "plain", 3001);
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 4, 10000));
    ReceiveFromAll({keyed.get(), plain.get()}, 300);

    ASSERT_TRUE(SendCommandLines(*lab, 0, *a,
                                 SendTo({lab->Addr(1), lab->Addr(2)}, "hush hush, second line")));
    Received got;
    ASSERT_TRUE(WaitForCommand(*plain, CMD_MESSAGE, &got, 3000));
    EXPECT_EQ(got.packet.command & OPT_ENCRYPTED, 0u);
    EXPECT_EQ(WireToUtf8(got.packet.msgBuf), "hush hush, second line");
    int number = got.packet.packetNo;
    PeerAddr plainSelf = MakePeerAddr("plain", "scripted", 3001);
    plain->SendTo(lab->Addr(0), PORT,
                  EncodePacket(plainSelf, 50, CMD_MESSAGE_ACK, std::to_string(number).c_str()));

    // The scripted peer is asked for its key and answers with the fixture's.
    ASSERT_TRUE(WaitForCommand(*keyed, CMD_KEY_REQUEST, &got, 3000));
    EXPECT_STREQ(got.packet.msgBuf, "25003");
    FixtureKeys keys;
    auto text = std::make_unique<char[]>(MAX_UDPBUF);
    ASSERT_TRUE(MakeKeyReply(keys.crypt, got.packet.msgBuf, text.get()));
    PeerAddr keyedSelf = MakePeerAddr("keyed", "scripted", 3000);
    keyed->SendTo(lab->Addr(0), PORT, EncodePacket(keyedSelf, 51, CMD_KEY_REPLY, text.get()));
    ASSERT_TRUE(WaitForCommand(*keyed, CMD_MESSAGE, &got, 3000));
    EXPECT_EQ(got.packet.packetNo, number); // one number for every copy
    EXPECT_EQ(got.packet.command & OPT_ENCRYPTED, OPT_ENCRYPTED);
    EXPECT_EQ(std::string(got.packet.msgBuf).rfind("20002:", 0), 0u) << got.packet.msgBuf;
    EXPECT_EQ(std::string(got.packet.msgBuf).find("hush"), std::string::npos);
    std::uint32_t word = 0;
    ASSERT_TRUE(DecryptMessage(keys.crypt, got.packet.msgBuf, &word));
    EXPECT_EQ(WireToUtf8(got.packet.msgBuf), "hush hush, second line");
    keyed->SendTo(lab->Addr(0), PORT,
                  EncodePacket(keyedSelf, 52, CMD_MESSAGE_ACK, std::to_string(number).c_str()));

    // B's copy answered A's request by itself; its receive window decrypted the text.
    ASSERT_TRUE(WaitWindowCount(*lab, 1, "recv", 1, 5000)) << b->Stderr();
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000)) << a->Stderr();
    std::string log = Log(*lab, 1);
    EXPECT_NE(log.find("(RSA)"), std::string::npos) << log;
    EXPECT_NE(log.find("hush hush, second line"), std::string::npos) << log;
}
