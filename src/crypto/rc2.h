#pragma once
// RC2-CBC as the platform's providers use it: zero first block, PKCS #5 pad bytes, an
// effective key length of 40 bits unless set to 128.
constexpr int RC2_KEY_BYTES = 16;
constexpr int RC2_BASE_KEY_BYTES = 5; // a 40-bit key of the 512-bit side, the rest zero salt

// A message key; wiped when it goes.
struct Rc2Key {
    unsigned char bytes[RC2_KEY_BYTES] = {};
    int len = RC2_KEY_BYTES;
    int effectiveBits = 40;

    Rc2Key() = default;
    Rc2Key(const Rc2Key &) = default;
    Rc2Key &operator=(const Rc2Key &) = default;
    ~Rc2Key();
};

// A fresh message key: on the 512-bit side 5 random bytes and 11 zero salt bytes, on the
// 1024-bit side 16 random bytes.
[[nodiscard]] bool GenRc2Key(bool enhanced, Rc2Key *key);
// The key from the bytes that travel RSA-wrapped; the 512-bit side adds its zero salt.
[[nodiscard]] bool Rc2KeyFromWrapped(bool enhanced, const unsigned char *bytes, int n, Rc2Key *key);
// The bytes of key that travel RSA-wrapped.
int Rc2WrappedLen(bool enhanced);

// n bytes into out (size bytes; in and out may be the same buffer). Encryption adds 1 to
// 8 pad bytes, decryption checks and removes them. The output length, or -1.
[[nodiscard]] int Rc2Crypt(const Rc2Key &key, bool encrypt, const unsigned char *in, int n,
                           unsigned char *out, int size);
