// Key exchange and encrypted messages against a real copy: its key reply, messages
// encrypted for either of its keys logged as "(RSA)", bodies it cannot read answered with
// the explanation, its key files, the same public key after a restart, and a copy whose
// 1024-bit pair is broken talking to another copy on its 512-bit pair.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "../support/cryptkeys.h"
#include "crypto/cryptmsg.h"
#include "crypto/keyexchange.h"
#include "lab.h"
#include "labcopy.h"
#include "platform/codepage.h"
#include "platform/sockets.h"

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
            LAB_SKIP() << "network lab unavailable: " << whyNot;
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

// Nobody can read them: each gets the explanation (a few, it is limited) and no receipt,
// so that its sender does not report them delivered.
TEST_F(CryptLab, UndecryptableMessagesGetNoReceipt) {
    ASSERT_TRUE(Start());
    Send(CMD_HELLO_REPLY, 599, "li");
    for (int i = 0; i < 30; i++)
        Send(CMD_MESSAGE | OPT_ENCRYPTED | OPT_RECEIPT, 600 + i, "20002:ABCDEF:0123456789ABCDEF");
    int receipts = 0, explanations = 0;
    Received r;
    while (ReceivePacket(*peer, &r, 1500)) {
        receipts += GET_MODE(r.packet.command) == CMD_MESSAGE_ACK;
        explanations += GET_MODE(r.packet.command) == CMD_MESSAGE;
    }
    EXPECT_EQ(receipts, 0);
    EXPECT_GE(explanations, 1);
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

// The log entry that holds text: from its separator line to the text.
std::string EntryWith(const std::string &log, const std::string &text) {
    size_t at = log.find(text);
    if (at == std::string::npos)
        return "";
    size_t start = log.rfind(std::string(43, '='), at);
    return log.substr(start == std::string::npos ? 0 : start, at - start);
}

// A copy whose 1024-bit container is damaged, and nobody there to answer its questions,
// runs on its 512-bit pair: it answers a key request with that key and the base word, and
// a copy with both pairs and it read each other's messages, encrypted both ways.
TEST(CryptLabCopies, ACopyWithoutIts1024BitPairStillTalks) {
    LAB_OR_SKIP(lab, 3);
    for (int host : {0, 1})
        WriteSettings(*lab, host,
                      {DwordSetting("NoBeep", 1), DwordSetting("LogCheck", 1),
                       StringSetting("LogFile", lab->HostDir(host) + "/quill.log")});
    char user[MAX_NAMEBUF];
    ASSERT_TRUE(GetLoginName(user, sizeof(user)));
    std::string keys = lab->HostDir(0) + "/.local/share/Brennick/keys";
    std::filesystem::create_directories(keys);
    std::filesystem::permissions(keys, std::filesystem::perms::owner_all);
    std::string damaged = ContainerPath(keys, "quill.rsa1024", user);
    std::ofstream(damaged) << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
    std::filesystem::permissions(damaged, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);

    auto b = StartCopy(*lab, 1);
    auto a = StartCopy(*lab, 0, {}, {"QUILL_TEST_DISMISS_BOXES=1"});
    // Five retries a second apart come first.
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 20000)) << a->Stderr();
    ASSERT_TRUE(WaitPeerCount(*lab, 1, 2, 20000)) << b->Stderr();
    EXPECT_NE(a->Stderr().find("RSA 失效。是否建立新的 RSA 键？"), std::string::npos)
        << a->Stderr();

    auto asker = lab->Peer(2, PORT);
    PeerAddr self = MakePeerAddr("li", "PC7", PORT);
    asker->SendTo(lab->Addr(0), PORT, EncodePacket(self, 1, CMD_KEY_REQUEST, "25003"));
    Received reply;
    ASSERT_TRUE(WaitForCommand(*asker, CMD_KEY_REPLY, &reply, 5000));
    std::string text = reply.packet.msgBuf;
    EXPECT_EQ(text.substr(0, 11), "1011:10001-") << text;
    EXPECT_EQ(text.size(), 11u + 128) << "the 512-bit key";

    ASSERT_TRUE(SendCommandLines(*lab, 0, *a,
                                 {"open", "select " + lab->Addr(1), "text 小钥匙发的", "press"}));
    ASSERT_TRUE(WaitWindowCount(*lab, 1, "recv", 1, 5000)) << b->Stderr();
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000)) << a->Stderr();
    ASSERT_TRUE(SendCommandLines(*lab, 1, *b,
                                 {"open", "select " + lab->Addr(0), "text 回给小钥匙", "press"}));
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "recv", 1, 5000)) << a->Stderr();
    EXPECT_TRUE(WaitWindowCount(*lab, 1, "send", 0, 5000)) << b->Stderr();

    std::string toB = EntryWith(ReadFile(lab->HostDir(1) + "/quill.log"), "小钥匙发的");
    std::string toA = EntryWith(ReadFile(lab->HostDir(0) + "/quill.log"), "回给小钥匙");
    for (const std::string &entry : {toB, toA}) {
        EXPECT_NE(entry.find(" 来自: "), std::string::npos) << entry; // as received
        EXPECT_NE(entry.find("(RSA)"), std::string::npos) << entry;
    }
    EXPECT_EQ(ReadFile(damaged).substr(0, 5), "-----") << "left as it was";
}

} // namespace
