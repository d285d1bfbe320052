/*
 * Builds the Blowfish key schedule once, in the constructor, and then runs whole buffers through
 * it in CBC mode. Encrypt and Decrypt first bring the input into out and then work there in place,
 * one 8-byte block at a time, which is why both also serve a shared buffer. The tables stay
 * unchanged after construction and each call starts its chain afresh, so calls do not depend on
 * one another.
 */
#include "crypto/blowfish.h"

#include <cstring>
#include <openssl/crypto.h>

namespace {
constexpr int BLOCK = 8;

// Halves are read and written most significant byte first, as the test vectors have them.
std::uint32_t GetWord(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

void PutWord(std::uint32_t v, unsigned char *p) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
} // namespace

BlowfishCipher::BlowfishCipher(const unsigned char *key, int keyLen)
    : t(std::make_unique<Tables>()) {
    std::memcpy(t->p, BF_INIT_P, sizeof(t->p));
    std::memcpy(t->s, BF_INIT_S, sizeof(t->s));
    // Without key bytes the initial P-array stays as it is, and the modulo below never divides by
    // zero.
    if (key && keyLen > 0) {
        int k = 0;
        // The key repeats until all 18 words are mixed: a 3-byte key a b c gives the words abca,
        // bcab, cabc. Bytes after the 72nd are not reached.
        for (std::uint32_t &p : t->p) {
            std::uint32_t word = 0;
            for (int i = 0; i < 4; i++) {
                word = word << 8 | key[k];
                k = (k + 1) % keyLen;
            }
            p ^= word;
        }
    }
    // Each result overwrites two entries and is also the next input, enciphered with the tables as
    // changed so far, so the order of these loops is part of the cipher.
    std::uint32_t left = 0, right = 0;
    for (int i = 0; i < BF_ROUNDS + 2; i += 2) {
        EncipherBlock(&left, &right);
        t->p[i] = left;
        t->p[i + 1] = right;
    }
    for (auto &box : t->s) {
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(&left, &right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

BlowfishCipher::~BlowfishCipher() {
    OPENSSL_cleanse(t.get(), sizeof(Tables));
}

std::uint32_t BlowfishCipher::F(std::uint32_t x) const {
    return ((t->s[0][x >> 24] + t->s[1][(x >> 16) & 0xFF]) ^ t->s[2][(x >> 8) & 0xFF]) +
           t->s[3][x & 0xFF];
}

void BlowfishCipher::EncipherBlock(std::uint32_t *left, std::uint32_t *right) const {
    std::uint32_t l = *left, r = *right;
    for (int i = 0; i < BF_ROUNDS; i++) {
        l ^= t->p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round, which has no round after it.
    std::swap(l, r);
    r ^= t->p[BF_ROUNDS];
    l ^= t->p[BF_ROUNDS + 1];
    *left = l;
    *right = r;
}

void BlowfishCipher::DecipherBlock(std::uint32_t *left, std::uint32_t *right) const {
    std::uint32_t l = *left, r = *right;
    // The same rounds with the P entries taken backwards, 17 down to 2 and then 1 and 0; F itself
    // needs no inverse.
    for (int i = BF_ROUNDS + 1; i > 1; i--) {
        l ^= t->p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= t->p[1];
    l ^= t->p[0];
    *left = l;
    *right = r;
}

int BlowfishCipher::Encrypt(const unsigned char *in, unsigned char *out, int n) {
    if (n < 0)
        return 0;
    if (in != out)
        std::memmove(out, in, std::size_t(n));
    // A full block is added when n is already a multiple of 8: n = 5 gives m = 8 and three bytes
    // of 3, n = 8 gives m = 16 and eight bytes of 8.
    int m = n - n % BLOCK + BLOCK;
    std::memset(out + n, m - n, std::size_t(m - n));
    std::uint32_t prevL = 0, prevR = 0;
    for (int i = 0; i < m; i += BLOCK) {
        std::uint32_t l = GetWord(out + i) ^ prevL, r = GetWord(out + i + 4) ^ prevR;
        EncipherBlock(&l, &r);
        PutWord(l, out + i);
        PutWord(r, out + i + 4);
        prevL = l;
        prevR = r;
    }
    return m;
}

int BlowfishCipher::Decrypt(const unsigned char *in, unsigned char *out, int n) {
    if (n <= 0)
        return 0;
    int m = (n + BLOCK - 1) - (n + BLOCK - 1) % BLOCK;
    if (in != out)
        std::memmove(out, in, std::size_t(m));
    std::uint32_t prevL = 0, prevR = 0;
    for (int i = 0; i < m; i += BLOCK) {
        // The cipher words are kept because the plain text overwrites them, and the next block is
        // chained to them.
        std::uint32_t cl = GetWord(out + i), cr = GetWord(out + i + 4);
        std::uint32_t l = cl, r = cr;
        DecipherBlock(&l, &r);
        PutWord(l ^ prevL, out + i);
        PutWord(r ^ prevR, out + i + 4);
        prevL = cl;
        prevR = cr;
    }
    int pad = out[m - 1];
    // m is at least 8 here, so m - pad never falls below zero.
    if (pad >= 1 && pad <= BLOCK && out[m - pad] == pad) {
        out[m - pad] = 0;
        return m - pad;
    }
    return m;
}
