// Encrypted message texts: every chosen word, fixed texts made with OpenSSL's own tools,
// the cut and pad rules, and bodies that are not what they claim.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/cryptkeys.h"
#include "crypto/capa.h"
#include "crypto/cryptmsg.h"
#include "net/packet.h"
#include "platform/msgbox.h"

namespace {

// Splits at each colon and keeps empty fields, so "20002::" gives "20002" and two empty strings.
// The piece after the last colon is added too, so text without a colon comes back as one field and
// the result is never empty.
std::vector<std::string> Fields(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0, colon;
    while ((colon = text.find(':', start)) != std::string::npos) {
        out.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

// Plays both ends of an exchange: a peer made by PeerWith carries one of the fixture's own public
// keys, so what Encrypt produces for it can be opened by Decrypt with the same CryptState. Message
// boxes are captured in boxes instead of being shown.
class CryptMsgTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxTestHandler([this](HWND, std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDOK;
        });
    }
    // The handler captures this, so it must be removed before the fixture is destroyed.
    void TearDown() override { SetMessageBoxTestHandler({}); }

    // A peer holding one of the fixture's own public keys, so that its messages come back.
    Peer PeerWith(const CryptState &crypt, int side, std::uint32_t capa,
                  std::uint32_t status = OPT_CAN_ENCRYPT) {
        Peer peer;
        peer.pubKey = crypt.pubKey[side];
        // Replaces the capabilities stored with the key, so that each test decides what the peer
        // offers and thereby which word is chosen.
        peer.pubKey.capa = capa;
        peer.status = status;
        return peer;
    }
    std::string Encrypt(const CryptState &crypt, const Peer &peer, const char *text) {
        auto out = std::make_unique<char[]>(MAX_UDPBUF);
        if (!EncryptMessage(crypt, peer, text, out.get())) {
            EXPECT_EQ(out[0], 0) << "a failure leaves nothing to send";
            return "(failed)";
        }
        return out.get();
    }
    // The plain text, or "(failed)".
    std::string Decrypt(const CryptState &crypt, const std::string &text,
                        std::uint32_t *capa = nullptr) {
        auto buf = std::make_unique<char[]>(MAX_UDPBUF);
        // DecryptMessage works in place, so the text is copied into a full-sized buffer.
        // make_unique zeroes that buffer, which keeps it terminated even if strncpy cuts the text.
        std::strncpy(buf.get(), text.c_str(), MAX_UDPBUF - 1);
        std::uint32_t word = 0;
        bool ok = DecryptMessage(crypt, buf.get(), &word);
        if (capa)
            *capa = word;
        return ok ? std::string(buf.get()) : "(failed)";
    }

    FixtureKeys keys;
    // Box texts in the order they appeared; a test can check both their number and their wording.
    std::vector<std::string> boxes;
};

TEST_F(CryptMsgTest, EveryChosenWordRoundTrips) {
    FixtureKeys only512(false);
    const char *text = "one\r\ntwo\nthree";
    // Every expected word uses only bits the peer offers: 0x403 leads to 402, for example. The
    // last case offers the same 0x25453 as the first but ends at 11, because it uses the other key
    // set and the 512-bit key.
    struct Case {
        const CryptState *own;
        int peerSide;
        std::uint32_t peerCapa;
        const char *word;
    } cases[] = {
        {&keys.crypt, KEY_1024, 0x25453, "20002"}, {&keys.crypt, KEY_1024, 0x403, "402"},
        {&keys.crypt, KEY_1024, 0x4003, "4002"},   {&keys.crypt, KEY_1024, 0x43, "42"},
        {&keys.crypt, KEY_1024, 0x13, "12"},       {&keys.crypt, KEY_512, 0x1011, "1001"},
        {&only512.crypt, KEY_512, 0x25453, "11"},
    };
    for (const Case &c : cases) {
        std::string sent = Encrypt(*c.own, PeerWith(*c.own, c.peerSide, c.peerCapa), text);
        std::vector<std::string> f = Fields(sent);
        ASSERT_EQ(f.size(), 3u) << sent;
        EXPECT_EQ(f[0], c.word);
        // Two hexadecimal digits for each byte of the modulus.
        EXPECT_EQ(f[1].size(), 2 * c.own->pubKey[c.peerSide].key.size()) << c.word;
        // Text and NUL, padded to whole blocks; the _LF words leave the CR out.
        bool lf = std::string(c.word) != "402" && std::string(c.word) != "42" &&
                  std::string(c.word) != "12" && std::string(c.word) != "11";
        // The text has 14 bytes, so 15 with its NUL, or 14 once the CR is left out. Both pad to 16
        // bytes, which is 32 digits.
        std::size_t plain = std::strlen(text) + 1 - (lf ? 1 : 0);
        EXPECT_EQ(f[2].size(), 2 * (plain - plain % 8 + 8)) << c.word;
        std::uint32_t capa = 0;
        // The _LF words bring every line end back as CR LF, so the lone LF after "two" gains a CR.
        // The other words return the text unchanged.
        EXPECT_EQ(Decrypt(*c.own, sent, &capa), lf ? "one\r\ntwo\r\nthree" : text) << c.word;
        EXPECT_EQ(capa, std::stoul(c.word, nullptr, 16));
    }
    EXPECT_TRUE(boxes.empty());
}

// A round trip would still pass if both directions shared the same mistake; texts made by another
// implementation would not.
TEST_F(CryptMsgTest, FixedTextsFromOpenSslTools) {
    // Wrapped with pkeyutl (PKCS #1 v1.5) and enciphered with enc -bf-cbc / -rc2-cbc.
    for (const char *name : {"blowfish_lf.msg", "rc2_128_lf.msg"}) {
        std::uint32_t capa = 0;
        EXPECT_EQ(Decrypt(keys.crypt, ReadFile(CryptFixture(name)), &capa),
                  "first line\r\nsecond line\r\n")
            << name;
        EXPECT_TRUE(capa & CAP_RSA1024);
    }
}

TEST_F(CryptMsgTest, LongTextIsCutAt7679Bytes) {
    std::string text(8000, 'x');
    for (std::uint32_t capa : {0x25453u, 0x13u}) {
        std::string sent = Encrypt(keys.crypt, PeerWith(keys.crypt, KEY_1024, capa), text.c_str());
        EXPECT_LE(sent.size(), std::size_t(MAX_UDPBUF - 1));
        // 7679 bytes and the NUL make 7680, already a multiple of 8, so a whole block of padding
        // follows: 7688 bytes.
        EXPECT_EQ(Fields(sent)[2].size(), 2u * 7688);
        EXPECT_EQ(Decrypt(keys.crypt, sent), text.substr(0, 7679));
    }
}

// With the NUL the texts take 16, 8 and 1 bytes. The first two fill their blocks exactly and still
// get another, giving 24, 16 and 8 bytes, or 48, 32 and 16 digits.
TEST_F(CryptMsgTest, BlowfishBodyLengths) {
    Peer peer = PeerWith(keys.crypt, KEY_1024, 0x403);
    EXPECT_EQ(Fields(Encrypt(keys.crypt, peer, "123456789012345"))[2].size(), 48u);
    EXPECT_EQ(Fields(Encrypt(keys.crypt, peer, "1234567"))[2].size(), 32u);
    EXPECT_EQ(Fields(Encrypt(keys.crypt, peer, ""))[2].size(), 16u);
}

TEST_F(CryptMsgTest, OddDigitsLoseAHalfByte) {
    for (std::uint32_t capa : {0x25453u, 0x4003u}) {
        std::vector<std::string> f =
            Fields(Encrypt(keys.crypt, PeerWith(keys.crypt, KEY_1024, capa), "odd"));
        // A key field loses its first digit, a body its last one.
        EXPECT_EQ(Decrypt(keys.crypt, f[0] + ":7" + f[1] + ":" + f[2] + "5"), "odd") << capa;
    }
}

TEST_F(CryptMsgTest, PeerWithoutEncryptionGetsTheKeyInStoredOrder) {
    Peer peer = PeerWith(keys.crypt, KEY_1024, 0x4003, 0);
    std::vector<std::string> f = Fields(Encrypt(keys.crypt, peer, "plain peer"));
    std::string swapped;
    // Reverses the bytes, not the digits: "A1B2C3" becomes "C3B2A1". Decryption accepts only the
    // reversed field here, which shows that the peer's status changed the byte order.
    for (std::size_t i = f[1].size(); i >= 2; i -= 2)
        swapped += f[1].substr(i - 2, 2);
    EXPECT_EQ(Decrypt(keys.crypt, f[0] + ":" + swapped + ":" + f[2]), "plain peer");
    EXPECT_EQ(Decrypt(keys.crypt, f[0] + ":" + f[1] + ":" + f[2]), "(failed)");
}

TEST_F(CryptMsgTest, BodiesThatAreNotWhatTheyClaimAreRefused) {
    std::vector<std::string> rc2 =
        Fields(Encrypt(keys.crypt, PeerWith(keys.crypt, KEY_1024, 0x4003), "secret text here"));
    std::vector<std::string> bf =
        Fields(Encrypt(keys.crypt, PeerWith(keys.crypt, KEY_1024, 0x25453), "secret"));
    std::string rc2Head = rc2[0] + ":" + rc2[1] + ":";
    // Each entry spoils one part of the message: missing or empty fields, then the key, then the
    // body. The intact RC2 body has 48 digits (16 characters and the NUL, padded to 24 bytes), so
    // 16 digits keep just the first of three blocks.
    const std::string cases[] = {
        "",
        "hello, this is plain text",
        "20002",
        "20002:ABCD",
        "20002::",
        "4002:" + std::string(256, '0') + ":" + rc2[2],
        "4002:" + rc2[1],
        rc2Head,
        rc2Head + rc2[2].substr(0, 16),                     // truncated
        rc2Head + rc2[2].substr(0, 17),                     // truncated and odd
        rc2Head + std::string(rc2[2].size(), 'G'),          // not hexadecimal
        rc2Head + std::string(16380 - rc2Head.size(), 'A'), // too long
        rc2[0] + ":" + std::string(2000, 'F') + ":" + rc2[2],
        bf[0] + ":" + rc2[1].substr(2) + ":" + bf[2], // key field too short
        "20002:" + std::string(256, 'Z') + ":" + bf[2],
    };
    for (const std::string &c : cases)
        EXPECT_EQ(Decrypt(keys.crypt, c), "(failed)") << c.substr(0, 60);

    CryptState none;
    EXPECT_EQ(Decrypt(none, rc2Head + rc2[2]), "(failed)") << "no own key";
    // The undamaged message still opens, so the refusals above come from the damage and not from a
    // bad starting text.
    EXPECT_EQ(Decrypt(keys.crypt, rc2Head + rc2[2]), "secret text here");
    EXPECT_TRUE(boxes.empty()) << "decryption shows nothing";
}

// The 32 characters and the NUL fill 40 bytes, or 80 digits. Keeping 32 digits leaves 16 bytes
// with no NUL among them, so the terminator has to come from the decryption itself.
TEST_F(CryptMsgTest, TruncatedBlowfishBodyStaysTerminated) {
    std::vector<std::string> f = Fields(Encrypt(keys.crypt, PeerWith(keys.crypt, KEY_1024, 0x403),
                                                "0123456789abcdefghijklmnopqrstuv"));
    // CBC gives the whole blocks back; the text then ends where the bytes end.
    EXPECT_EQ(Decrypt(keys.crypt, f[0] + ":" + f[1] + ":" + f[2].substr(0, 32)),
              "0123456789abcdef");
}

TEST_F(CryptMsgTest, EncryptionFailuresSendNothingAndSayWhy) {
    Peer noKey;
    noKey.status = OPT_CAN_ENCRYPT;
    noKey.pubKey.capa = 0x25453;
    EXPECT_EQ(Encrypt(keys.crypt, noKey, "x"), "(failed)");
    Peer exponentOne = PeerWith(keys.crypt, KEY_1024, 0x25453);
    // With exponent 1, RSA would leave its input unchanged; such a key is refused with the same
    // text as a missing one.
    exponentOne.pubKey.exponent = 1;
    EXPECT_EQ(Encrypt(keys.crypt, exponentOne, "x"), "(failed)");
    // A 1000-byte modulus leaves no room for a long body.
    Peer huge = PeerWith(keys.crypt, KEY_1024, 0x25453);
    // The key field alone now takes 2000 digits. With a body of 15376 digits the message would
    // need 17383 characters, against 15639 with a 1024-bit key.
    huge.pubKey.key.assign(1000, 0xCB);
    EXPECT_NE(Encrypt(keys.crypt, huge, "short"), "(failed)");
    EXPECT_EQ(Encrypt(keys.crypt, huge, std::string(7679, 'y').c_str()), "(failed)");
    Peer only512 = PeerWith(keys.crypt, KEY_512, 0x1011);
    CryptState none;
    EXPECT_EQ(Encrypt(none, only512, "x"), "(failed)");
    // Four failures, four boxes, in call order; the short text to the huge key succeeded and added
    // none.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0], "CryptImportKey error = 16");
    EXPECT_EQ(boxes[1], "CryptImportKey error = 16");
    EXPECT_EQ(boxes[2], "CryptEncrypt error = 5a");
    EXPECT_EQ(boxes[3], "CryptImportKey error = 16");
}

} // namespace
