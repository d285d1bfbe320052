// Blowfish against the published vectors and OpenSSL's BF-CBC, and its pad rules.
#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/blowfish.h"
#include "crypto/ossl.h"
#include "util/hexutil.h"

namespace {

// Two digits make a byte, so the 16 digits of a published key give 8 bytes; the text has to have
// an even number of digits.
std::vector<unsigned char> Bytes(const char *hex) {
    std::vector<unsigned char> out(std::strlen(hex) / 2);
    int n = 0;
    HexToBytes(hex, out.data(), int(out.size()), &n);
    return out;
}

// One byte more than the digits leaves room for a terminator while BytesToHex writes; the resize
// then cuts it off, so that 8 bytes compare as exactly 16 characters.
std::string Hex(const unsigned char *bytes, int n) {
    std::string out(2 * std::size_t(n) + 1, '\0');
    BytesToHex(bytes, n, out.data());
    out.resize(2 * std::size_t(n));
    return out;
}

// OpenSSL's BF-CBC with a zero first block and PKCS #5 padding: the same pad rule.
std::vector<unsigned char> OpenSslBfCbc(const std::vector<unsigned char> &key,
                                        const std::vector<unsigned char> &plain, bool pad) {
    // In OpenSSL 3 Blowfish belongs to the legacy provider, so the fetch gives null unless the
    // library context has that provider loaded.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(CryptLibCtx(), "BF-CBC", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(plain.size() + 16);
    const unsigned char iv[8] = {};
    int len = 0, tail = 0;
    EXPECT_TRUE(cipher && ctx);
    // The cipher is set first without a key, because BF-CBC takes 16 key bytes by default. The
    // length has to be changed before the second init reads the key, or a shorter key would be
    // read past its end.
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, cipher, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, int(key.size())), 1);
    EXPECT_EQ(EVP_EncryptInit_ex2(ctx, nullptr, key.data(), iv, nullptr), 1);
    // Without padding the text must be whole blocks of 8 bytes, or EVP_EncryptFinal_ex fails.
    EVP_CIPHER_CTX_set_padding(ctx, pad);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), int(plain.size())), 1);
    // The last block goes behind the len bytes already written: tail is 8 with padding and 0
    // without.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + len, &tail), 1);
    out.resize(std::size_t(len) + std::size_t(tail));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

TEST(Blowfish, PublishedVectors) {
    struct Case {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const Case &c : cases) {
        auto key = Bytes(c.key);
        auto plain = Bytes(c.plain);
        BlowfishCipher bf(key.data(), int(key.size()));
        // Eight bytes of text fill a block, so a whole block of padding follows and the output is
        // 16 bytes.
        unsigned char out[16];
        // With a zero first block the first CBC block is the plain block cipher.
        ASSERT_EQ(bf.Encrypt(plain.data(), out, 8), 16);
        EXPECT_EQ(Hex(out, 8), c.cipher) << c.key;
        // Deciphering in place takes the pad block off again: 16 bytes in, 8 out.
        EXPECT_EQ(bf.Decrypt(out, out, 16), 8);
        EXPECT_EQ(Hex(out, 8), c.plain);
        EXPECT_EQ(out[8], 0) << "the pad gives way to a NUL";
    }
}

TEST(Blowfish, MatchesOpenSslOnRandomKeysAndTexts) {
    for (int round = 0; round < 200; round++) {
        unsigned char sizes[2];
        ASSERT_TRUE(GenRandom(sizes, 2));
        // Keys run from 1 to 56 bytes, the longest Blowfish takes. Texts run from 0 to 765 bytes
        // in steps of 3, which reach every remainder modulo 8 and so every pad length.
        std::vector<unsigned char> key(std::size_t(sizes[0] % 56 + 1)), plain(sizes[1] * 3u);
        ASSERT_TRUE(GenRandom(key.data(), int(key.size())));
        ASSERT_TRUE(GenRandom(plain.data(), int(plain.size())));
        std::vector<unsigned char> expected = OpenSslBfCbc(key, plain, true);

        BlowfishCipher bf(key.data(), int(key.size()));
        // Padding adds 1 to 8 bytes, so enciphering in place needs 8 bytes of room behind the
        // text.
        std::vector<unsigned char> buf(plain.size() + 8);
        std::copy(plain.begin(), plain.end(), buf.begin());            // the text may be empty
        int m = bf.Encrypt(buf.data(), buf.data(), int(plain.size())); // in place
        ASSERT_EQ(std::size_t(m), expected.size());
        EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + m), expected);
        // A second object with the same key deciphers, so the result cannot lean on anything the
        // first one kept.
        BlowfishCipher again(key.data(), int(key.size()));
        std::vector<unsigned char> back(buf.size());
        int n = again.Decrypt(buf.data(), back.data(), m);
        ASSERT_EQ(std::size_t(n), plain.size());
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + n), plain);
        // In range even for an empty text: the padding makes m at least one byte more than n.
        EXPECT_EQ(back[std::size_t(n)], 0);
    }
}

TEST(Blowfish, PadLengths) {
    const unsigned char key[16] = {1, 2, 3};
    // The padded length is (n / 8 + 1) * 8: 15 gives 16, but 16 is already whole and gives 24.
    struct Case {
        int n, padded;
    } cases[] = {{0, 8}, {7, 8}, {8, 16}, {15, 16}, {16, 24}, {7680, 7688}};
    for (const Case &c : cases) {
        BlowfishCipher bf(key, sizeof(key));
        std::vector<unsigned char> buf(std::size_t(c.n + 8), 'x');
        EXPECT_EQ(bf.Encrypt(buf.data(), buf.data(), c.n), c.padded) << c.n;
        EXPECT_EQ(bf.Decrypt(buf.data(), buf.data(), c.padded), c.n);
    }
}

TEST(Blowfish, LastByteThatIsNoPadCountKeepsEveryByte) {
    const std::vector<unsigned char> key = Bytes("00112233445566778899AABBCCDDEEFF");
    // A last byte from 1 to 8 counts as a pad length when the bytes at the end bear it out;
    // otherwise the text is taken as unpadded and all 16 bytes are kept.
    struct Case {
        const char *plain; // 16 bytes, enciphered without any pad
        int kept;
    } cases[] = {
        {"41414141414141414141414141414109", 16}, // 9 is no count
        {"41414141414141414141414141414100", 16}, // nor is 0
        {"41414141414141414141414141414103", 16}, // 3, but the byte 3 from the end is not
        {"41414141414141414141414141030303", 13}, // a proper pad
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> body = OpenSslBfCbc(key, Bytes(c.plain), false);
        BlowfishCipher bf(key.data(), int(key.size()));
        EXPECT_EQ(bf.Decrypt(body.data(), body.data(), int(body.size())), c.kept) << c.plain;
    }
}

TEST(Blowfish, OddLengthIsRoundedUpToWholeBlocks) {
    const std::vector<unsigned char> key = Bytes("0011223344556677");
    // Six bytes, the text's own NUL included, get two bytes of padding and so fill one block.
    std::vector<unsigned char> body = OpenSslBfCbc(key, Bytes("48656C6C6F00"), true); // "Hello"
    ASSERT_EQ(body.size(), 8u);
    BlowfishCipher bf(key.data(), int(key.size()));
    // A half byte lost in transit leaves 7 whole bytes; the eighth is still deciphered.
    EXPECT_EQ(bf.Decrypt(body.data(), body.data(), 7), 6);
    // The terminator found here is the one that was enciphered with the text.
    EXPECT_STREQ(reinterpret_cast<char *>(body.data()), "Hello");
}

} // namespace
