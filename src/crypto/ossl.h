#pragma once
// The OpenSSL library context of the encryption layer and owning handles for its objects.
#include <memory>
#include <openssl/evp.h>

// Default and legacy (RC2) providers, loaded once; null when they cannot be loaded.
OSSL_LIB_CTX *CryptLibCtx();

struct PkeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// n bytes from OpenSSL's generator.
[[nodiscard]] bool GenRandom(unsigned char *out, int n);
