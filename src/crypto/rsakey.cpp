/*
 * Moves RSA keys between three forms: the flat public-key blob, KeyRecord and OpenSSL's EVP_PKEY,
 * and encrypts or decrypts short data with them. The blob, the record's modulus and the wrapped
 * data are least significant byte first, while OpenSSL's encrypt and decrypt calls work most
 * significant first, so the order is turned at this boundary. Import and export meet in the
 * 20-byte header that MakePublicKeyBlob lays out; a change to its offsets must be made in the
 * readers too. Keys and operations are created in the context from CryptLibCtx, and failures come
 * back as null, 0, -1 or an empty string rather than as exceptions.
 */
#include "crypto/rsakey.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <vector>

namespace {
constexpr unsigned char PUBLICKEYBLOB = 6;
constexpr unsigned char BLOB_VERSION = 2;
constexpr std::uint32_t CALG_RSA_KEYX = 0xA400;
// OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, which the headers of OpenSSL 3.0 lack.
constexpr char IMPLICIT_REJECTION_PARAM[] = "implicit-rejection";

// These deleters give OpenSSL's objects an owner, so the many early returns below release whatever
// was created up to then.
struct BnFree {
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Works by shifts, so the byte order of the host does not matter: 0xA400 is stored as 00 A4 00 00.
void PutLe32(std::uint32_t v, unsigned char *p) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint32_t GetLe32(const unsigned char *p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Expects the modulus least significant byte first, as blob and KeyRecord hold it. The exponent
// must already have been checked; ImportPublicKeyBlob does that.
PkeyPtr PublicKeyFromParts(const unsigned char *modulus, int len, std::uint32_t exponent) {
    BnPtr n(BN_lebin2bn(modulus, len, nullptr));
    BnPtr e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), exponent))
        return nullptr;
    // The builder refers to n and e until OSSL_PARAM_BLD_to_param has run, so both numbers must
    // live at least that long.
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                        OSSL_PARAM_BLD_free);
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(CryptLibCtx(), "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PkeyPtr(key);
}

// Prepares one encryption or decryption with PKCS #1 v1.5 padding. The padding takes at least 11
// bytes, so a 1024-bit key wraps at most 128 - 11 = 117 bytes.
CtxPtr RsaContext(EVP_PKEY *key, bool encrypt) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(CryptLibCtx(), key, nullptr));
    if (!ctx)
        return nullptr;
    int init = encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    // The padding can be set only after the init call has chosen the operation.
    if (init <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return nullptr;
    if (!encrypt) {
        // From OpenSSL 3.2 on a bad padding yields random bytes instead of an error; the
        // sender of a message for an old key must get the explanation, not a garbled text.
        // Earlier versions do not know the parameter and ignore it.
        unsigned int implicit = 0;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_uint(IMPLICIT_REJECTION_PARAM, &implicit),
            OSSL_PARAM_construct_end(),
        };
        EVP_PKEY_CTX_set_params(ctx.get(), params);
    }
    return ctx;
}

// A negative answer makes decoding an encrypted PEM fail; without this callback OpenSSL's default
// would prompt on the terminal.
int PassphraseRefused(char *, int, int, void *) {
    return -1;
}
} // namespace

bool MakePublicKeyBlob(const KeyRecord &rec, unsigned char *buf, int size, int *len) {
    *len = rec.KeyLen() + KEYBLOB_HEADER;
    if (size < *len)
        return false;
    buf[0] = PUBLICKEYBLOB;
    buf[1] = BLOB_VERSION;
    buf[2] = buf[3] = 0;
    PutLe32(CALG_RSA_KEYX, buf + 4);
    std::memcpy(buf + 8, "RSA1", 4);
    // The header counts bits while KeyLen counts bytes: 128 becomes 1024. A record without a key
    // gives a bare header with 0 here.
    PutLe32(std::uint32_t(rec.KeyLen()) * 8, buf + 12);
    PutLe32(rec.exponent, buf + 16);
    if (rec.HasKey())
        std::memcpy(buf + KEYBLOB_HEADER, rec.key.data(), rec.key.size());
    return true;
}

// The modulus is copied in the blob's own byte order, which is also the one KeyFingerprint and
// MakePublicKeyBlob expect in a record. A 148-byte blob stating 1024 bits yields 128 bytes.
void StoreOwnKey(KeyRecord *rec, const unsigned char *blob, int len, std::uint32_t capa) {
    int modLen = len >= KEYBLOB_HEADER ? int(GetLe32(blob + 12) / 8) : 0;
    modLen = std::clamp(modLen, 0, len - KEYBLOB_HEADER);
    rec->key.assign(blob + KEYBLOB_HEADER, blob + KEYBLOB_HEADER + modLen);
    rec->exponent = GetLe32(blob + 16);
    rec->capa = capa;
}

PkeyPtr ImportPublicKeyBlob(const unsigned char *blob, int len) {
    // The length is tested first because the later tests read inside the 20-byte header.
    if (len < KEYBLOB_HEADER || blob[0] != PUBLICKEYBLOB || GetLe32(blob + 4) != CALG_RSA_KEYX ||
        std::memcmp(blob + 8, "RSA1", 4) != 0)
        return nullptr;
    std::uint32_t bits = GetLe32(blob + 12);
    std::uint32_t exponent = GetLe32(blob + 16);
    // The stated size must be whole bytes and lie within the blob: with 148 bytes, 128 follow the
    // header, so 1024 bits pass and 1032 do not. Bytes after the modulus are tolerated.
    if (bits == 0 || bits % 8 || bits / 8 > std::uint32_t(len - KEYBLOB_HEADER))
        return nullptr;
    // Exponent 1 (or 0) would send the message key as it is.
    if (exponent < 3 || exponent % 2 == 0)
        return nullptr;
    return PublicKeyFromParts(blob + KEYBLOB_HEADER, int(bits / 8), exponent);
}

int ExportPublicKeyBlob(EVP_PKEY *key, unsigned char *buf, int size) {
    // Both start as null because a failed query leaves them so, and that is how the failure is
    // noticed below.
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
    // The query allocates the numbers, so they get owners before the check; if just one was
    // delivered it is still freed.
    BnPtr nOwner(n), eOwner(e);
    // The blob has four bytes for the exponent, so a longer one cannot be exported.
    if (!n || !e || BN_num_bits(e) > 32)
        return 0;
    KeyRecord rec;
    rec.key.resize(std::size_t(BN_num_bytes(n)));
    rec.exponent = std::uint32_t(BN_get_word(e));
    // Writes exactly KeyLen bytes, least significant first, padding with zeros at the end where
    // needed.
    if (BN_bn2lebinpad(n, rec.key.data(), rec.KeyLen()) < 0)
        return 0;
    int len = 0;
    return MakePublicKeyBlob(rec, buf, size, &len) ? len : 0;
}

// The public exponent is left at OpenSSL's default of 65537, which fits the blob's 32-bit field.
PkeyPtr GenerateRsaPair(int bits) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(CryptLibCtx(), "RSA", nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
        EVP_PKEY_generate(ctx.get(), &key) <= 0)
        return nullptr;
    return PkeyPtr(key);
}

PkeyPtr PrivateKeyFromPem(std::string_view pem, int bits) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
    if (!bio)
        return nullptr;
    // Only RSA decoders: the chain of every key type the providers know costs the start.
    EVP_PKEY *read = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, decltype(&OSSL_DECODER_CTX_free)> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&read, "PEM", nullptr, "RSA", EVP_PKEY_KEYPAIR, CryptLibCtx(),
                                      nullptr),
        OSSL_DECODER_CTX_free);
    if (!decoder ||
        !OSSL_DECODER_CTX_set_pem_password_cb(decoder.get(), PassphraseRefused, nullptr))
        return nullptr;
    // The result is not examined: when nothing could be decoded, read is still null and the check
    // below catches it.
    OSSL_DECODER_from_bio(decoder.get(), bio.get());
    PkeyPtr key(read);
    // The size must match exactly, so a sound RSA key of another length is refused as well.
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) != bits)
        return nullptr;
    return key;
}

std::string PrivateKeyPem(EVP_PKEY *key) {
    // A secure-memory BIO clears its buffer when freed. The string returned is an ordinary copy
    // outside it, which is why wiping falls to the caller.
    BioPtr bio(BIO_new(BIO_s_secmem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    char *data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return len > 0 ? std::string(data, std::size_t(len)) : std::string();
}

int RsaWrap(EVP_PKEY *pub, const unsigned char *in, int n, unsigned char *out, int size) {
    CtxPtr ctx = RsaContext(pub, true);
    std::size_t outLen = 0;
    // The first call, with no output buffer, only asks for the length, which for a 1024-bit key is
    // 128. It is compared with size before the second call writes to out.
    if (!ctx || n < 0 || EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, std::size_t(n)) <= 0 ||
        outLen > std::size_t(size) ||
        EVP_PKEY_encrypt(ctx.get(), out, &outLen, in, std::size_t(n)) <= 0)
        return -1;
    std::reverse(out, out + outLen); // the platform keeps the result least significant first
    return int(outLen);
}

int RsaUnwrap(EVP_PKEY *pair, const unsigned char *in, int n, unsigned char *out, int size) {
    CtxPtr ctx = RsaContext(pair, false);
    if (!ctx || n <= 0)
        return -1;
    // The bytes are turned in a copy, so the caller's input stays as it was.
    std::vector<unsigned char> bigEndian(in, in + n);
    std::reverse(bigEndian.begin(), bigEndian.end());
    std::size_t outLen = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, bigEndian.data(), bigEndian.size()) <= 0)
        return -1;
    // The length asked for first is an upper bound, usually the modulus size, and the true one is
    // known only after decryption. Decrypting into a buffer of its own lets a 16-byte key reach a
    // 16-byte out although 128 were announced.
    std::vector<unsigned char> plain(outLen);
    if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &outLen, bigEndian.data(), bigEndian.size()) <=
            0 ||
        outLen > std::size_t(size)) {
        // Wiped on this path too, since the data may have been decrypted in full and merely be too
        // long for out. Nothing has been written to out here.
        OPENSSL_cleanse(plain.data(), plain.size());
        return -1;
    }
    std::memcpy(out, plain.data(), outLen);
    OPENSSL_cleanse(plain.data(), plain.size());
    return int(outLen);
}
