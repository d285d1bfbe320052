// Key exchange and encrypted messages against a real copy: its key reply, messages
// encrypted for either of its keys logged as "(RSA)", bodies it cannot read answered with
// the explanation, its key files, and the same public key after a restart.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "../support/cryptkeys.h"
#include "crypto/cryptmsg.h"
#include "crypto/keyexchange.h"
#include "lab.h"
#include "labcopy.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;

class CryptLab : public ::testing::Test {
protected:
    bool Start() {
        WriteSettings(*lab, 0,
                      {DwordSetting("NoBeep", 1), DwordSetting("LogCheck", 1),
                       StringSetting("LogFile", LogPath())});
        copy = StartCopy(*lab, 0);
        Received hello;
        if (!WaitForCommand(*peer, CMD_HELLO, &hello, 10000))
            return false;
        copyAddr = hello.packet;
        status = GET_OPT(hello.packet.command);
        return true;
    }
    void Stop() {
        copy->Signal(SIGTERM);
        copy->Wait(10000);
    }
    std::string LogPath() const { return lab->HostDir(0) + "/quill.log"; }
    void Send(std::uint32_t command, int no, const std::string &wireText) {
        ASSERT_TRUE(
            peer->SendTo(lab->Addr(0), PORT, EncodePacket(self, no, command, wireText.c_str())));
    }
    // The copy's reply to a key request, or "".
    std::string AskKey(const char *request) {
        Send(CMD_KEY_REQUEST, ++packetNo, request);
        Received reply;
        return WaitForCommand(*peer, CMD_KEY_REPLY, &reply, 5000) ? reply.packet.msgBuf : "";
    }
    // Encrypts text (UTF-8) for the copy's key and sends it; the receipt arrives.
    std::string SendEncrypted(const CryptState &sender, const KeyRecord &key,
                              const std::string &text) {
        Peer to;
        to.pubKey = key;
        to.status = status;
        auto body = std::make_unique<char[]>(MAX_UDPBUF);
        EXPECT_TRUE(EncryptMessage(sender, to, Utf8ToWire(text).c_str(), body.get()));
        int no = ++packetNo;
        Send(CMD_MESSAGE | OPT_ENCRYPTED | OPT_RECEIPT, no, body.get());
        Received ack;
        EXPECT_TRUE(WaitForCommand(*peer, CMD_MESSAGE_ACK, &ack, 5000));
        EXPECT_EQ(std::string(ack.packet.msgBuf), std::to_string(no));
        return std::string(body.get()).substr(0, std::string(body.get()).find(':'));
    }

    void SetUp() override {
        std::string whyNot;
        lab = Lab::Create(2, &whyNot);
        if (!lab)
            GTEST_SKIP() << "network lab unavailable: " << whyNot;
        peer = lab->Peer(1, PORT);
        ASSERT_TRUE(peer);
        self = MakePeerAddr("li", "PC7", PORT);
    }
    void TearDown() override {
        if (copy && copy->Running())
            Stop();
    }

    std::unique_ptr<Lab> lab;
    std::unique_ptr<LabPeer> peer;
    std::unique_ptr<LabProcess> copy;
    PeerAddr self{}, copyAddr{};
    std::uint32_t status = 0;
    int packetNo = 100;
};

TEST_F(CryptLab, EncryptedMessagesForEitherKeyAreReadAndLogged) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(status & OPT_CAN_ENCRYPT);

    std::string reply = AskKey("25003");
    ASSERT_EQ(reply.substr(0, 12), "25453:10001-");
    EXPECT_EQ(reply.size(), 12u + 256);
    KeyRecord key1024;
    ASSERT_TRUE(ResolveKeyReply(reply.c_str(), &key1024));
    FixtureKeys sender;
    EXPECT_EQ(SendEncrypted(sender.crypt, key1024, "秘密的消息\r\n第二行"), "20002");

    // What a copy without its 1024-bit pair asks for and sends.
    reply = AskKey("1001");
    ASSERT_EQ(reply.substr(0, 12), "25453:10001-");
    EXPECT_EQ(reply.size(), 12u + 128);
    KeyRecord key512;
    ASSERT_TRUE(ResolveKeyReply(reply.c_str(), &key512));
    FixtureKeys only512(false);
    EXPECT_EQ(SendEncrypted(only512.crypt, key512, "from the small key"), "11");

    Stop();
    std::string log = ReadFile(LogPath());
    EXPECT_NE(log.find("秘密的消息\r\n第二行"), std::string::npos) << log;
    EXPECT_NE(log.find("from the small key"), std::string::npos);
    EXPECT_NE(log.find("(RSA)"), std::string::npos);
    EXPECT_EQ(log.find("20002:"), std::string::npos);
}

TEST_F(CryptLab, UnreadableBodyIsAnsweredWithTheExplanation) {
    ASSERT_TRUE(Start());
    Send(CMD_HELLO_REPLY, 499, "li"); // only a known peer gets the explanation
    Send(CMD_MESSAGE | OPT_ENCRYPTED | OPT_RECEIPT, 500, "20002:ABCDEF:0123456789ABCDEF");
    Received answer;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE, &answer, 5000));
    EXPECT_EQ(answer.packet.command, 0x20020u);
    EXPECT_NE(WireToUtf8(answer.packet.msgBuf).find("我的公钥是最新的"), std::string::npos);
    // A request that shares nothing with the copy's word gets no reply.
    Send(CMD_KEY_REQUEST, 501, "8");
    EXPECT_FALSE(WaitForCommand(*peer, CMD_KEY_REPLY, &answer, 1000));
}

TEST_F(CryptLab, KeysAreKeptPrivateAndSurviveARestart) {
    ASSERT_TRUE(Start());
    std::string first = AskKey("25003");
    ASSERT_FALSE(first.empty());
    Stop();
    std::string dir = lab->HostDir(0) + "/.local/share/Brennick/keys";
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char *name : {"quill.rsa1024", "quill.rsa512"}) {
        std::string path = ContainerPath(dir, name, copyAddr.userName);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // Nothing of a key reaches the settings store.
    EXPECT_EQ(SavedSettings(*lab, 0).find("PRIVATE"), std::string::npos);

    ASSERT_TRUE(Start());
    EXPECT_EQ(AskKey("25003"), first);
}

} // namespace
