#include "crypto/ossl.h"

#include <openssl/provider.h>
#include <openssl/rand.h>

namespace {
// Kept to the end of the process: keys held in static objects may be freed after main.
OSSL_LIB_CTX *MakeLibCtx() {
    OSSL_LIB_CTX *ctx = OSSL_LIB_CTX_new();
    // RC2 lives in the legacy provider only.
    if (ctx && (!OSSL_PROVIDER_load(ctx, "default") || !OSSL_PROVIDER_load(ctx, "legacy"))) {
        OSSL_LIB_CTX_free(ctx);
        ctx = nullptr;
    }
    return ctx;
}
} // namespace

OSSL_LIB_CTX *CryptLibCtx() {
    static OSSL_LIB_CTX *ctx = MakeLibCtx();
    return ctx;
}

bool GenRandom(unsigned char *out, int n) {
    OSSL_LIB_CTX *ctx = CryptLibCtx();
    return ctx && n >= 0 && RAND_bytes_ex(ctx, out, size_t(n), 0) == 1;
}
