// Key continuity against a real copy that has recorded li@PC7's key: a forged entry
// without encryption, a forged 256-bit key and another key after a forged goodbye, and a
// long encrypted text beside a long attachment list.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "../support/cryptkeys.h"
#include "crypto/cryptmsg.h"
#include "crypto/keyexchange.h"
#include "crypto/keytrust.h"
#include "lab.h"
#include "labcopy.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;
constexpr int COPY = 0, LI = 1, EVIL = 2;

class TrustLab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        lab = Lab::Create(3, &whyNot);
        if (!lab)
            GTEST_SKIP() << "network lab unavailable: " << whyNot;
        li = lab->Peer(LI, PORT);
        evil = lab->Peer(EVIL, PORT);
        ASSERT_TRUE(li && evil);
        self = MakePeerAddr("li", "PC7", PORT);
        WriteSettings(*lab, COPY,
                      {DwordSetting("NoBeep", 1), DwordSetting("LogCheck", 1),
                       StringSetting("LogFile", LogPath())});
        std::string dir = lab->HostDir(COPY) + "/.config/Brennick";
        fs::create_directories(dir);
        std::ofstream(dir + "/Tessaly.keys")
            << "li\tPC7\t1024\t" << KeyFingerprint(keys.crypt.pubKey[KEY_1024]) << "\n";
        copy = StartCopy(*lab, COPY);
        Received hello;
        ASSERT_TRUE(WaitForCommand(*li, CMD_HELLO, &hello, 10000)) << copy->Stderr();
        Announce(*li, CMD_HELLO_REPLY | OPT_CAN_ENCRYPT);
        ASSERT_TRUE(WaitPeerCount(*lab, COPY, 2, 3000));
    }
    void TearDown() override {
        if (copy && copy->Running()) {
            copy->Signal(SIGTERM);
            copy->Wait(10000);
        }
    }
    std::string LogPath() const { return lab->HostDir(COPY) + "/quill.log"; }
    std::string TrustFile() const {
        return ReadFile(lab->HostDir(COPY) + "/.config/Brennick/Tessaly.keys");
    }
    // An entry packet in li's name from the socket of some host.
    void Announce(LabPeer &from, std::uint32_t command) {
        ASSERT_TRUE(from.SendTo(lab->Addr(COPY), PORT, EncodePacket(self, ++no, command, "li")));
    }
    // The copy's user writes text to the peer at host and presses send; more lines (such
    // as attachments) come before the press.
    void Write(int host, const std::string &text, std::vector<std::string> more = {}) {
        std::vector<std::string> lines = {"open", "select " + lab->Addr(host), "text " + text};
        lines.insert(lines.end(), more.begin(), more.end());
        lines.push_back("press");
        ASSERT_TRUE(SendCommandLines(*lab, COPY, *copy, lines));
    }
    void Answer(int id) {
        ASSERT_TRUE(SendCommandLines(*lab, COPY, *copy, {"answer " + std::to_string(id)}));
    }
    // Waits for the copy's key request at peer and answers it with reply.
    bool AnswerKeyRequest(LabPeer &peer, const std::string &reply) {
        Received r;
        return WaitForCommand(peer, CMD_KEY_REQUEST, &r, 5000) &&
               peer.SendTo(lab->Addr(COPY), PORT,
                           EncodePacket(self, ++no, CMD_KEY_REPLY, reply.c_str()));
    }
    static std::string KeyReply(const CryptState &crypt) {
        auto out = std::make_unique<char[]>(MAX_UDPBUF);
        return MakeKeyReply(crypt, "25003", out.get()) ? out.get() : "";
    }

    std::unique_ptr<Lab> lab;
    std::unique_ptr<LabPeer> li, evil;
    std::unique_ptr<LabProcess> copy;
    FixtureKeys keys; // li's keys
    PeerAddr self{};
    int no = 100;
};

// One forged entry in li's name without OPT_CAN_ENCRYPT, from another host: the message
// does not go out in clear unasked. No sends nothing; yes sends in clear and records it.
TEST_F(TrustLab, AForgedEntryWithoutEncryptionIsAskedAbout) {
    Announce(*evil, CMD_STATUS_CHANGE);
    ASSERT_TRUE(WaitPeerCount(*lab, COPY, 2, 3000));
    Write(EVIL, "for li only");
    ASSERT_TRUE(WaitModal(*lab, COPY, "提示", 5000)) << "sent without asking";
    Answer(2);
    Received r;
    EXPECT_FALSE(WaitForCommand(*evil, CMD_MESSAGE, &r, 2500)) << r.packet.msgBuf;
    EXPECT_TRUE(WaitWindowCount(*lab, COPY, "send", 0, 5000));

    Write(EVIL, "in clear then");
    ASSERT_TRUE(WaitModal(*lab, COPY, "提示", 5000));
    Answer(1);
    ASSERT_TRUE(WaitForCommand(*evil, CMD_MESSAGE, &r, 5000));
    EXPECT_STREQ(r.packet.msgBuf, "in clear then");
    EXPECT_EQ(r.packet.command & OPT_ENCRYPTED, 0u);
    EXPECT_NE(TrustFile().find("li\tPC7\t0\t-\n"), std::string::npos) << TrustFile();
}

// After a forged goodbye and entry the copy asks the forger for li's key: a 256-bit key is
// never taken, another key only when the user says so.
TEST_F(TrustLab, AShortKeyIsRefusedAndAnotherIsAskedAbout) {
    Announce(*li, CMD_GOODBYE); // forged, as if from li's address
    Announce(*evil, CMD_HELLO_REPLY | OPT_CAN_ENCRYPT);
    ASSERT_TRUE(WaitPeerCount(*lab, COPY, 2, 3000));
    Write(EVIL, "secret");
    ASSERT_TRUE(AnswerKeyRequest(*evil, "25453:10001-" + std::string(64, 'C')));
    Received r;
    EXPECT_FALSE(WaitForCommand(*evil, CMD_MESSAGE, &r, 1500)) << "taken: " << r.packet.msgBuf;

    FixtureKeys other(false);
    ASSERT_TRUE(AnswerKeyRequest(*evil, KeyReply(other.crypt)));
    ASSERT_TRUE(WaitModal(*lab, COPY, "提示", 5000)) << "another key taken unasked";
    Answer(2);
    EXPECT_FALSE(WaitForCommand(*evil, CMD_MESSAGE, &r, 2000)) << r.packet.msgBuf;
    EXPECT_TRUE(WaitWindowCount(*lab, COPY, "send", 0, 5000));
    EXPECT_NE(TrustFile().find(KeyFingerprint(keys.crypt.pubKey[KEY_1024])), std::string::npos)
        << "the recorded key stays";
}

// 7680 bytes of text and a list of more than 3 KiB: the user is told the text will be cut,
// the packet carries the whole list and a text that decrypts whole, and the log holds
// what was sent.
TEST_F(TrustLab, ALongEncryptedTextLeavesRoomForTheAttachmentList) {
    std::string folder = lab->HostDir(COPY) + "/offer";
    fs::create_directories(folder);
    std::vector<std::string> attach;
    constexpr int FILES = 32;
    for (int i = 0; i < FILES; i++) {
        std::string path = folder + "/" + std::to_string(100 + i) + std::string(80, 'n') + ".txt";
        std::ofstream(path) << "file " << i;
        attach.push_back("attach " + path);
    }
    Write(LI, std::string(7680, 'x'), attach);
    ASSERT_TRUE(WaitModal(*lab, COPY, "提示", 5000)) << "cut unasked";
    Answer(1);
    ASSERT_TRUE(AnswerKeyRequest(*li, KeyReply(keys.crypt)));
    Received r;
    ASSERT_TRUE(WaitForCommand(*li, CMD_MESSAGE, &r, 5000));
    EXPECT_TRUE(r.packet.command & OPT_ENCRYPTED);
    std::string list = r.packet.msgBuf + r.packet.exOffset;
    EXPECT_GT(list.size(), 3072u);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\a'), FILES) << "the whole list";
    std::uint32_t word = 0;
    ASSERT_TRUE(DecryptMessage(keys.crypt, r.packet.msgBuf, &word));
    std::string text = r.packet.msgBuf;
    EXPECT_GT(text.size(), 6000u);
    EXPECT_LT(text.size(), 7680u);
    EXPECT_EQ(text, std::string(text.size(), 'x'));

    copy->Signal(SIGTERM);
    copy->Wait(10000);
    std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find(text + "\r\n"), std::string::npos) << "the log holds what was sent";
    EXPECT_EQ(log.find(text + "x"), std::string::npos);
}

} // namespace
