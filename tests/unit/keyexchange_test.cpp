// Key request and reply texts, and replies from strangers.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/cryptkeys.h"
#include "crypto/capa.h"
#include "crypto/keyexchange.h"

namespace {

// Checks how key requests and replies are written as text and read back. FixtureKeys supplies a
// CryptState holding either both key pairs or only the 512-bit one, and the expected moduli come
// from fixture files, cut at the first newline. MakeKeyRequestText and MakeKeyReply produce text
// from that state; ResolveKeyReply turns a reply into a KeyRecord, and TakeKeyReply passes an
// accepted one, with the sender's address, to a callback.
std::string FixtureModulus(const char *name) {
    std::string text = ReadFile(CryptFixture(name));
    return text.substr(0, text.find('\n'));
}

// A refusal becomes the text "(none)", so answers and refusals can be compared in the same table.
std::string Reply(const CryptState &crypt, const char *request) {
    auto out = std::make_unique<char[]>(MAX_UDPBUF);
    return MakeKeyReply(crypt, request, out.get()) ? out.get() : "(none)";
}

TEST(KeyExchange, RequestTextFollowsTheOwn1024BitKey) {
    FixtureKeys both, only512(false);
    char text[16];
    MakeKeyRequestText(both.crypt, text);
    EXPECT_STREQ(text, "25003");
    MakeKeyRequestText(only512.crypt, text);
    EXPECT_STREQ(text, "1001");
}

TEST(KeyExchange, ReplyTextsByteExact) {
    FixtureKeys both, only512(false);
    const std::string m1024 = FixtureModulus("key1024.modulus");
    const std::string m512 = FixtureModulus("key512.modulus");
    struct Case {
        const CryptState *crypt;
        const char *request, *head;
        const std::string *modulus; // null: no reply
    } cases[] = {
        {&both.crypt, "25003", "25453:10001-", &m1024},
        {&both.crypt, "1001", "25453:10001-", &m512},
        {&both.crypt, "2", "25453:10001-", &m1024},
        {&both.crypt, "0", nullptr, nullptr},
        {&both.crypt, "8", nullptr, nullptr},
        {&both.crypt, "hello", nullptr, nullptr},
        {&only512.crypt, "25003", "1011:10001-", &m512},
        {&only512.crypt, "2", nullptr, nullptr}, // asks for a key not held
    };
    // The same request can give different keys: "25003" gets the 1024-bit modulus from the state
    // with both pairs, but the 512-bit one from the state without a 1024-bit pair.
    for (const Case &c : cases) {
        std::string expected = c.modulus ? c.head + *c.modulus : "(none)";
        EXPECT_EQ(Reply(*c.crypt, c.request), expected) << c.request;
    }
}

TEST(KeyExchange, CopyWithout512BitPairStillAnswers) {
    FixtureKeys keys;
    // With this public key cleared, "25003" must still be served from the 1024-bit pair, while
    // "1001", which can use only the 512-bit one, gets no reply.
    keys.crypt.pubKey[KEY_512].Clear();
    EXPECT_EQ(Reply(keys.crypt, "25003"), "25453:10001-" + FixtureModulus("key1024.modulus"));
    EXPECT_EQ(Reply(keys.crypt, "1001"), "(none)");
}

// The text has the most significant byte first and KeyRecord the least significant first, so
// equality with the stored key shows that writing and reading reverse the bytes consistently.
TEST(KeyExchange, ReplyRoundTripRestoresTheStoredOrder) {
    FixtureKeys keys;
    KeyRecord key;
    ASSERT_TRUE(ResolveKeyReply(Reply(keys.crypt, "25003").c_str(), &key));
    EXPECT_EQ(key.key, keys.crypt.pubKey[KEY_1024].key);
    EXPECT_EQ(key.exponent, 0x10001u);
    EXPECT_EQ(key.capa, 0x25453u);
}

// The limit applies to significant bits, not to digits: 128 digits make 64 bytes, yet a leading 7
// leaves 511 bits and the key is refused.
TEST(KeyExchange, RepliesThatCannotServeAreRefused) {
    const std::string digits2000(2000, 'C');
    const std::string bits512(128, 'D'), bits504(126, 'D');
    struct Case {
        std::string text;
        bool taken;
        int keyLen;
    } cases[] = {
        {"21413:10001-" + bits512, true, 64},
        {"21413:10001-" + digits2000, true, 1000},
        {"21413:10001-" + digits2000 + digits2000, true, 1024}, // the low 1024 bytes
        {"21413:3-A" + bits512, true, 64},                      // odd digits: first one lost
        {"21413:10001-" + bits504, false, 0},                   // below 512 bits
        {"21413:10001-" + std::string(64, 'E'), false, 0},      // 256 bits
        {"21413:10001-" + std::string(64, '0') + std::string(64, 'E'), false, 0}, // padded
        {"21413:10001-7" + std::string(127, 'F'), false, 0},                      // 511 bits
        {"21413:10001-00AB", false, 0},
        {"", false, 0},
        {"21413", false, 0},
        {"21413:10001", false, 0},
        {"21413:10001-", false, 0},
        {"21413:-ABCD", false, 0}, // the exponent field swallows the rest
        {"21413:1-ABCD", false, 0},
        {"21413:0-ABCD", false, 0},
        {"21413:10000-ABCD", false, 0},
        {"21413:10001-XYZ!", false, 0},
        {"21413:10001-AB CD", false, 0},
        {"21413:10001-A", false, 0}, // one digit makes no byte
    };
    for (const Case &c : cases) {
        // A fresh record for each case keeps a length from an earlier reply out of the next check.
        KeyRecord key;
        EXPECT_EQ(ResolveKeyReply(c.text.c_str(), &key), c.taken) << c.text.substr(0, 40);
        if (c.taken) {
            EXPECT_EQ(key.KeyLen(), c.keyLen) << c.text.substr(0, 40);
        }
    }
}

TEST(KeyExchange, TakeKeyReplyOffersToTheWaitingRecipients) {
    FixtureKeys keys;
    auto packet = std::make_unique<Packet>();
    // 2 + 124 + 2 digits make 64 bytes with the top bit set, just enough to be accepted. The
    // differing end bytes reveal the order: C2, last in the text, lands at index 0 and C1 at index
    // 63.
    const std::string modulus = "1011:10001-C1" + std::string(124, '0') + "C2";
    std::strcpy(packet->msgBuf, modulus.c_str());
    packet->addr = 0x0100007F;
    // Port 2425 is 0x0979; in network order, read on a little-endian machine, it becomes 0x7909.
    packet->portNo = 0x7909;
    std::vector<std::uint32_t> offeredFrom;
    KeyRecord got;
    auto taker = [&](const PeerAddr &from, const KeyRecord &key) {
        offeredFrom.push_back(from.addr);
        got = key;
        return true;
    };
    EXPECT_TRUE(TakeKeyReply(keys.crypt, *packet, taker));
    ASSERT_EQ(offeredFrom.size(), 1u);
    EXPECT_EQ(offeredFrom[0], 0x0100007Fu);
    ASSERT_EQ(got.KeyLen(), 64);
    EXPECT_EQ(got.key[0], 0xC2);
    EXPECT_EQ(got.key[63], 0xC1);
    EXPECT_EQ(got.capa, 0x1011u);

    std::strcpy(packet->msgBuf, "1011:1-C1C2");
    EXPECT_FALSE(TakeKeyReply(keys.crypt, *packet, taker));
    EXPECT_EQ(offeredFrom.size(), 1u) << "a refused key is offered to nobody";

    CryptState none; // no own key: replies are ignored
    // The acceptable text is put back, so the missing own key is the only reason left for
    // refusing.
    std::strcpy(packet->msgBuf, modulus.c_str());
    EXPECT_FALSE(TakeKeyReply(none, *packet, taker));
    EXPECT_EQ(offeredFrom.size(), 1u);
}

} // namespace
