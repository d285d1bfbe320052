/*
 * Makes message keys and runs RC2-CBC over whole buffers through OpenSSL. A sender gets a key from
 * GenRc2Key, a receiver rebuilds the same key with Rc2KeyFromWrapped, and both pass it to
 * Rc2Crypt. The effective key length stays at 40 bits unless the caller changes it in the key
 * between these steps.
 */
#include "crypto/rc2.h"

#include <cstring>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>

#include "crypto/ossl.h"

namespace {
constexpr int BLOCK = 8;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
};
struct CipherFree {
    void operator()(EVP_CIPHER *p) const { EVP_CIPHER_free(p); }
};
} // namespace

Rc2Key::~Rc2Key() {
    OPENSSL_cleanse(bytes, sizeof(bytes));
}

int Rc2WrappedLen(bool enhanced) {
    return enhanced ? RC2_KEY_BYTES : RC2_BASE_KEY_BYTES;
}

bool GenRc2Key(bool enhanced, Rc2Key *key) {
    *key = Rc2Key{};
    // The reset above zeroed all 16 bytes, so filling just the first 5 on the 512-bit side leaves
    // the salt in place.
    return GenRandom(key->bytes, Rc2WrappedLen(enhanced));
}

bool Rc2KeyFromWrapped(bool enhanced, const unsigned char *bytes, int n, Rc2Key *key) {
    *key = Rc2Key{};
    if (n <= 0 || n > RC2_KEY_BYTES)
        return false;
    std::memcpy(key->bytes, bytes, std::size_t(n));
    // For 5 received bytes the 512-bit side gets length 16, salt included; the enhanced side uses
    // the received length as it is.
    key->len = enhanced ? n : RC2_KEY_BYTES; // the zero salt is already in place
    return true;
}

int Rc2Crypt(const Rc2Key &key, bool encrypt, const unsigned char *in, int n, unsigned char *out,
             int size) {
    OSSL_LIB_CTX *lib = CryptLibCtx();
    // Encryption can grow by a whole block: 16 bytes become 24, and 13 become 16.
    if (!lib || n < 0 || size < n + (encrypt ? BLOCK : 0))
        return -1;
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(lib, "RC2-CBC", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!cipher || !ctx)
        return -1;
    // Key length and effective bits must be in place before the key schedule is built.
    std::size_t keyLen = std::size_t(key.len), bits = std::size_t(key.effectiveBits);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_KEYLEN, &keyLen),
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits),
        OSSL_PARAM_construct_end(),
    };
    const unsigned char iv[BLOCK] = {};
    int len = 0, tail = 0;
    // The first init only selects the cipher, the parameters follow, and the second init supplies
    // key and IV. On decryption the final call fails for bad padding or a partial block, when out
    // may already hold some plain text.
    bool ok =
        EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, encrypt, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_params(ctx.get(), params) == 1 &&
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.bytes, iv, encrypt, nullptr) == 1 &&
        EVP_CipherUpdate(ctx.get(), out, &len, in, n) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), out + len, &tail) == 1;
    return ok ? len + tail : -1;
}
