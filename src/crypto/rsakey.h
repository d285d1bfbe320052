#pragma once
// RSA key-exchange keys: the public-key blob, key pairs and their PEM form, and the
// PKCS #1 v1.5 (block type 2) wrapping of short keys in the platform's byte order.
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/ossl.h"
#include "peers/keyrecord.h"

constexpr int KEYBLOB_HEADER = 20; // type, version, reserved, algorithm, "RSA1", bits, exponent
constexpr int MAX_MODULUS = 1024;  // bytes a key reply may carry

// Writes the public-key blob of rec. 1, or 0 when size is below modulus length + 20; *len
// gets the blob's length in both cases.
[[nodiscard]] bool MakePublicKeyBlob(const KeyRecord &rec, unsigned char *buf, int size, int *len);
// Fills rec from an own exported blob of len bytes: modulus length = bit length / 8.
void StoreOwnKey(KeyRecord *rec, const unsigned char *blob, int len, std::uint32_t capa);

// The public key of a blob; null when the blob or the key is malformed.
PkeyPtr ImportPublicKeyBlob(const unsigned char *blob, int len);
// The blob of key's public half into buf; its length, or 0 when it does not fit.
int ExportPublicKeyBlob(EVP_PKEY *key, unsigned char *buf, int size);

PkeyPtr GenerateRsaPair(int bits);
// An RSA private key of exactly bits bits from PEM text; null otherwise (an encrypted PEM
// is never asked a passphrase for).
PkeyPtr PrivateKeyFromPem(std::string_view pem, int bits);
// The PEM text of a private key; empty on failure. Callers wipe it after use.
std::string PrivateKeyPem(EVP_PKEY *key);

// Encrypts n bytes for pub; out gets the result least significant byte first, as long as
// the modulus. Its length, or -1.
[[nodiscard]] int RsaWrap(EVP_PKEY *pub, const unsigned char *in, int n, unsigned char *out,
                          int size);
// Decrypts n bytes given least significant first with pair's private half. The plain
// length, or -1.
[[nodiscard]] int RsaUnwrap(EVP_PKEY *pair, const unsigned char *in, int n, unsigned char *out,
                            int size);
