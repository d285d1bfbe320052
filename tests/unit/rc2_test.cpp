// RC2-CBC against the RFC 2268 vectors and OpenSSL's 40-bit RC2, and the message keys of
// the two sides.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/rc2.h"
#include "util/hexutil.h"

namespace {

// The key length comes from the hex text and the effective bits are set apart from it, so "88"
// with 64 gives a one-byte key expanded with 64 effective bits.
Rc2Key KeyOf(const char *hex, int bits) {
    Rc2Key key;
    HexToBytes(hex, key.bytes, RC2_KEY_BYTES, &key.len);
    key.effectiveBits = bits;
    return key;
}

std::string FirstBlock(const Rc2Key &key, const char *plainHex) {
    unsigned char buf[16];
    int n = 0;
    HexToBytes(plainHex, buf, 8, &n);
    // Eight bytes are already a whole block, so the padding adds another one: 8 becomes 16, and
    // buf has to hold both blocks because the encryption is in place.
    EXPECT_EQ(Rc2Crypt(key, true, buf, 8, buf, sizeof(buf)), 16);
    char hex[17];
    BytesToHex(buf, 8, hex); // a zero first block: the first CBC block is the block cipher
    return hex;
}

TEST(Rc2, Rfc2268VectorsAndEffectiveLengths) {
    // The bits vary independently of the key: the same 16-byte key gives 1A80... with 64 and
    // 2269... with 128, so a key schedule that ignored the effective length would fail one of
    // those rows.
    struct Case {
        const char *key;
        int bits;
        const char *plain, *cipher;
    } cases[] = {
        {"0000000000000000", 63, "0000000000000000", "EBB773F993278EFF"},
        {"FFFFFFFFFFFFFFFF", 64, "FFFFFFFFFFFFFFFF", "278B27E42E2F0D49"},
        {"3000000000000000", 64, "1000000000000001", "30649EDF9BE7D2C2"},
        {"88", 64, "0000000000000000", "61A8A244ADACCCF0"},
        {"88BCA90E90875A", 64, "0000000000000000", "6CCF4308974C267F"},
        {"88BCA90E90875A7F0F79C384627BAFB2", 64, "0000000000000000", "1A807D272BBE5DB1"},
        {"88BCA90E90875A7F0F79C384627BAFB2", 128, "0000000000000000", "2269552AB0F85CA6"},
        // OpenSSL's RC2-40-CBC: a 5-byte key with 40 effective bits.
        {"0102030405", 40, "0000000000000000", "269B2C0070A1CB64"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstBlock(KeyOf(c.key, c.bits), c.plain), c.cipher) << c.key << "/" << c.bits;
}

TEST(Rc2, PadsAndUnpadsAndRefusesBadPad) {
    Rc2Key key = KeyOf("000102030405060708090A0B0C0D0E0F", 40);
    for (int n : {0, 1, 7, 8, 9, 512}) {
        std::vector<unsigned char> buf(std::size_t(n + 8), 'a');
        int m = Rc2Crypt(key, true, buf.data(), n, buf.data(), int(buf.size()));
        // Padding adds 1 to 8 bytes: 7 gives 8, 8 gives 16 and 512 gives 520, so the n + 8 bytes
        // of room are enough for each length here.
        EXPECT_EQ(m, n - n % 8 + 8) << n;
        EXPECT_EQ(Rc2Crypt(key, false, buf.data(), m, buf.data(), int(buf.size())), n);
    }
    unsigned char buf[16] = {};
    // The zeros are ciphertext here, so the pad check looks at what they decrypt to under this
    // key.
    EXPECT_EQ(Rc2Crypt(key, false, buf, 16, buf, sizeof(buf)), -1) << "zero bytes are no pad";
    EXPECT_EQ(Rc2Crypt(key, false, buf, 7, buf, sizeof(buf)), -1) << "no whole block";
    EXPECT_EQ(Rc2Crypt(key, false, buf, 0, buf, sizeof(buf)), -1);
    EXPECT_EQ(Rc2Crypt(key, true, buf, 9, buf, sizeof(buf)), -1) << "no room for the pad";
}

TEST(Rc2, MessageKeysOfTheTwoSides) {
    Rc2Key base, enhanced;
    ASSERT_TRUE(GenRc2Key(false, &base));
    ASSERT_TRUE(GenRc2Key(true, &enhanced));
    EXPECT_EQ(Rc2WrappedLen(false), 5);
    EXPECT_EQ(Rc2WrappedLen(true), 16);
    // 5 key bytes and 11 zero salt bytes: a 16-byte key with 40 effective bits.
    const unsigned char zero[11] = {};
    EXPECT_EQ(base.len, 16);
    EXPECT_EQ(base.effectiveBits, 40);
    EXPECT_EQ(0, std::memcmp(base.bytes + 5, zero, sizeof(zero)));
    EXPECT_EQ(enhanced.len, 16);
    EXPECT_EQ(enhanced.effectiveBits, 40);

    Rc2Key back;
    // Only the five wrapped bytes go in, so the zero salt has to be put back to rebuild the same
    // 16-byte key.
    ASSERT_TRUE(Rc2KeyFromWrapped(false, base.bytes, 5, &back));
    EXPECT_EQ(0, std::memcmp(back.bytes, base.bytes, 16));
    EXPECT_EQ(back.len, 16);
    ASSERT_TRUE(Rc2KeyFromWrapped(true, base.bytes, 5, &back));
    EXPECT_EQ(back.len, 5) << "the 1024-bit side adds no salt";
    // An empty key is refused, and so is one byte more than the 16 of an enhanced wrapped key.
    EXPECT_FALSE(Rc2KeyFromWrapped(true, base.bytes, 0, &back));
    EXPECT_FALSE(Rc2KeyFromWrapped(true, base.bytes, 17, &back));
}

} // namespace
