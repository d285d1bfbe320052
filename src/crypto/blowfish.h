#pragma once
// Blowfish, 16 rounds, in CBC mode with an all-zero first block and the message body's
// own pad rules.
#include <cstdint>
#include <memory>

#include "crypto/blowfishtables.h"

class BlowfishCipher {
public:
    BlowfishCipher(const unsigned char *key, int keyLen);
    ~BlowfishCipher(); // the key schedule is as secret as the key
    BlowfishCipher(const BlowfishCipher &) = delete;
    BlowfishCipher &operator=(const BlowfishCipher &) = delete;

    // Pads with 1 to 8 bytes holding the pad count and returns the padded length
    // n - n % 8 + 8; out holds that many bytes. in and out may be the same buffer.
    int Encrypt(const unsigned char *in, unsigned char *out, int n);
    // Deciphers n rounded up to a multiple of 8 bytes (in and out hold that many). When the
    // last byte b is 1 to 8 and the byte b from the end is b too, a NUL replaces the pad and
    // the length without it is returned; otherwise the whole rounded length.
    int Decrypt(const unsigned char *in, unsigned char *out, int n);

    void EncipherBlock(std::uint32_t *left, std::uint32_t *right) const;
    void DecipherBlock(std::uint32_t *left, std::uint32_t *right) const;

private:
    struct Tables {
        std::uint32_t p[BF_ROUNDS + 2];
        std::uint32_t s[4][256];
    };
    std::uint32_t F(std::uint32_t x) const;

    std::unique_ptr<Tables> t;
};
