// Encryption costs: key generation at first start (both pairs), one EncryptMessage and one
// DecryptMessage of a 7679-byte text per cipher word, beside OpenSSL's own RSA key
// generation, RSA operations and BF-CBC / RC2-CBC on the same sizes.
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <openssl/evp.h>
#include <string>

#include "../tests/support/testfiles.h"
#include "crypto/blowfish.h"
#include "crypto/cryptmsg.h"
#include "crypto/cryptsetup.h"
#include "crypto/ossl.h"
#include "crypto/rsakey.h"
#include "net/packet.h"

namespace {
constexpr int TEXT = 7679;
constexpr int BODY = 7688; // the text, its NUL and the pad

struct Keys {
    TempDir dir{"quill-bench-keys"};
    CryptState crypt;
    Keys() { SetupKeys(crypt, KeySetupEnv{dir.Path().string(), "bench", nullptr}, 0); }
};

Keys &SharedKeys() {
    static Keys keys;
    return keys;
}

// Argument: the peer's capability word, which picks the cipher; 0x1011 uses the 512-bit key.
Peer PeerFor(std::uint32_t capa) {
    Peer peer;
    peer.pubKey = SharedKeys().crypt.pubKey[capa == 0x1011 ? KEY_512 : KEY_1024];
    peer.pubKey.capa = capa;
    peer.status = OPT_CAN_ENCRYPT;
    return peer;
}

void BM_FirstStartKeySetup(benchmark::State &state) {
    for (auto _ : state) {
        TempDir dir{"quill-bench-first"};
        CryptState crypt;
        benchmark::DoNotOptimize(
            SetupKeys(crypt, KeySetupEnv{dir.Path().string(), "bench", nullptr}, 0));
    }
}

void BM_OpenSslKeygen1024And512(benchmark::State &state) {
    for (auto _ : state) {
        PkeyPtr a(EVP_PKEY_Q_keygen(CryptLibCtx(), nullptr, "RSA", size_t(1024)));
        PkeyPtr b(EVP_PKEY_Q_keygen(CryptLibCtx(), nullptr, "RSA", size_t(512)));
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(b.get());
    }
}

void BM_EncryptMessage(benchmark::State &state) {
    Peer peer = PeerFor(std::uint32_t(state.range(0)));
    std::string text(TEXT, 'x');
    auto out = std::make_unique<char[]>(MAX_UDPBUF);
    for (auto _ : state)
        benchmark::DoNotOptimize(EncryptMessage(SharedKeys().crypt, peer, text.c_str(), out.get()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * TEXT);
}

void BM_DecryptMessage(benchmark::State &state) {
    Peer peer = PeerFor(std::uint32_t(state.range(0)));
    std::string text(TEXT, 'x');
    auto sent = std::make_unique<char[]>(MAX_UDPBUF);
    auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    if (!EncryptMessage(SharedKeys().crypt, peer, text.c_str(), sent.get()))
        state.SkipWithError("EncryptMessage failed");
    std::uint32_t capa = 0;
    for (auto _ : state) {
        std::memcpy(buf.get(), sent.get(), MAX_UDPBUF);
        benchmark::DoNotOptimize(DecryptMessage(SharedKeys().crypt, buf.get(), &capa));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * TEXT);
}

// The RSA halves of one message: wrapping 16 bytes and unwrapping them, by OpenSSL alone.
void BM_OpenSslRsaWrapUnwrap1024(benchmark::State &state) {
    CryptProvider *provider = GetProvider(SharedKeys().crypt, KEY_1024);
    unsigned char key[16] = {}, wrapped[128], back[128];
    for (auto _ : state) {
        int n = RsaWrap(provider->pair.get(), key, 16, wrapped, sizeof(wrapped));
        benchmark::DoNotOptimize(RsaUnwrap(provider->pair.get(), wrapped, n, back, sizeof(back)));
    }
}

void BM_OwnBlowfishCbc(benchmark::State &state) {
    unsigned char key[16] = {1, 2, 3}, buf[BODY + 8] = {};
    for (auto _ : state) {
        BlowfishCipher bf(key, sizeof(key));
        benchmark::DoNotOptimize(bf.Encrypt(buf, buf, TEXT + 1));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BODY);
}

// OpenSSL's ciphers on the same sizes, key set-up included as in a message.
void BM_OpenSslCipherCbc(benchmark::State &state) {
    const char *name = state.range(0) ? "RC2-CBC" : "BF-CBC";
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(CryptLibCtx(), name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    unsigned char key[16] = {1, 2, 3}, iv[8] = {}, in[TEXT + 1] = {}, out[BODY + 8];
    for (auto _ : state) {
        int len = 0, tail = 0;
        EVP_EncryptInit_ex2(ctx, cipher, key, iv, nullptr);
        EVP_EncryptUpdate(ctx, out, &len, in, sizeof(in));
        EVP_EncryptFinal_ex(ctx, out + len, &tail);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(name);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * BODY);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}
} // namespace

BENCHMARK(BM_FirstStartKeySetup)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenSslKeygen1024And512)->Unit(benchmark::kMillisecond)->Iterations(10);
// Words: 20002 Blowfish LF, 402 Blowfish, 4002 RC2-128 LF, 42 strong RC2, 12 RC2 with the
// 1024-bit key, 1001 RC2 LF with the 512-bit key.
#define CRYPT_WORDS ->Arg(0x25453)->Arg(0x403)->Arg(0x4003)->Arg(0x43)->Arg(0x13)->Arg(0x1011)
BENCHMARK(BM_EncryptMessage) CRYPT_WORDS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecryptMessage) CRYPT_WORDS->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslRsaWrapUnwrap1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnBlowfishCbc)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslCipherCbc)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
