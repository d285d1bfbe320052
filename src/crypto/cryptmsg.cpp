#include "crypto/cryptmsg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <vector>

#include "crypto/blowfish.h"
#include "crypto/capa.h"
#include "crypto/cryptsetup.h"
#include "crypto/rc2.h"
#include "crypto/rsakey.h"
#include "net/packet.h"
#include "util/hexutil.h"
#include "util/showerror.h"
#include "util/textutil.h"

namespace {
constexpr int MAX_BODY = MAX_CRYPT_TEXT + 8;
constexpr int MAX_RC2_BLOB = 1024;
constexpr int BLOWFISH_KEY_BYTES = 16;
constexpr int BLOCK_BYTES = 8;      // of Blowfish and RC2 alike
constexpr int RC2_BLOB_HEADER = 12; // simple blob: type, version, reserved, RC2, RSA key exchange

// Key bytes and plain text, wiped however the function is left.
template <int N> struct SecretBytes {
    unsigned char bytes[N] = {};
    ~SecretBytes() { OPENSSL_cleanse(bytes, N); }
};

bool Fail(const char *title) {
    ShowLastError(title);
    return false;
}

std::uint32_t ChooseWord(std::uint32_t w) {
    if (w & CAP_RSA1024) {
        for (std::uint32_t bit : {CAP_BLOWFISH_LF, CAP_BLOWFISH, CAP_RC2_128_LF, CAP_RC2_STRONG}) {
            if (w & bit)
                return bit | CAP_RSA1024;
        }
        return CAP_RC2 | CAP_RSA1024;
    }
    return ((w & CAP_RC2_LF) ? CAP_RC2_LF : CAP_RC2) | CAP_RSA512;
}

// At most 7679 bytes and a NUL, without CR bytes for the _LF words; returns the length.
int PrepareText(const char *text, std::uint32_t chosen, char *prepared) {
    if (chosen & CAP_LF_ANY)
        return StripCr(text, prepared, MAX_CRYPT_TEXT);
    CopyBounded(prepared, text, MAX_CRYPT_TEXT);
    return int(std::strlen(prepared));
}

// The key field and the body of one message.
struct Sealed {
    char keyField[2 * MAX_MODULUS + 1] = {};
    unsigned char body[MAX_BODY] = {};
    int bodyLen = 0;
};

// A fresh 16-byte key, wrapped and written from its last byte.
bool SealBlowfish(EVP_PKEY *pub, const char *text, std::uint32_t chosen, Sealed *out) {
    SecretBytes<BLOWFISH_KEY_BYTES> key;
    if (!GenRandom(key.bytes, sizeof(key.bytes)))
        return Fail("CryptGenRandom");
    unsigned char wrapped[MAX_MODULUS];
    int wrappedLen = RsaWrap(pub, key.bytes, sizeof(key.bytes), wrapped, sizeof(wrapped));
    if (wrappedLen < 0)
        return Fail("CryptEncrypt");
    BytesToHexReversed(wrapped, wrappedLen, out->keyField);
    SecretBytes<MAX_CRYPT_TEXT> prepared;
    int len = PrepareText(text, chosen, reinterpret_cast<char *>(prepared.bytes));
    out->bodyLen =
        BlowfishCipher(key.bytes, sizeof(key.bytes)).Encrypt(prepared.bytes, out->body, len + 1);
    return true;
}

// A key of the provider's kind, of which only the wrapped part travels.
bool SealRc2(EVP_PKEY *pub, const CryptProvider &provider, const char *text, std::uint32_t chosen,
             bool reversed, Sealed *out) {
    Rc2Key key;
    if (!GenRc2Key(provider.enhanced, &key))
        return Fail("CryptGenKey");
    if (chosen & CAP_RC2_128_LF)
        key.effectiveBits = 128;
    unsigned char wrapped[MAX_MODULUS];
    int wrappedLen =
        RsaWrap(pub, key.bytes, Rc2WrappedLen(provider.enhanced), wrapped, sizeof(wrapped));
    if (wrappedLen < 0)
        return Fail("CryptExportKey");
    // A peer that does not announce encryption gets the bytes in stored order.
    if (reversed)
        BytesToHexReversed(wrapped, wrappedLen, out->keyField);
    else
        BytesToHex(wrapped, wrappedLen, out->keyField);
    SecretBytes<MAX_CRYPT_TEXT> prepared;
    int len = PrepareText(text, chosen, reinterpret_cast<char *>(prepared.bytes));
    out->bodyLen = Rc2Crypt(key, true, prepared.bytes, len + 1, out->body, sizeof(out->body));
    return out->bodyLen >= 0 || Fail("CryptEncrypt RC2");
}

// "<word>:<key field>:" and the body in hexadecimal, when it fits the packet's text.
bool WriteOutput(std::uint32_t chosen, const char *keyField, const unsigned char *body, int n,
                 char *out) {
    int head = std::snprintf(out, MAX_UDPBUF, "%X:%s:", unsigned(chosen), keyField);
    if (head < 0 || head + 2 * n + 1 > MAX_UDPBUF) {
        out[0] = 0;
        errno = EMSGSIZE;
        return Fail("CryptEncrypt");
    }
    BytesToHex(body, n, out + head);
    return true;
}

// The RSA-wrapped message key of a key field, least significant byte first as the wire
// reversed it.
int UnwrapKeyField(EVP_PKEY *pair, const char *field, int maxBytes, unsigned char *out, int size) {
    std::vector<unsigned char> wrapped(static_cast<std::size_t>(maxBytes));
    int n = 0;
    HexToBytesReversed(field, wrapped.data(), maxBytes, &n);
    return pair ? RsaUnwrap(pair, wrapped.data(), n, out, size) : -1;
}
} // namespace

int MaxCryptText(int room, int modulusBytes) {
    // "<word>:<key field>:" with the longest word, then two digits per body byte; the body
    // pads the text and its NUL to whole blocks, with a block of its own when they fill one.
    constexpr int WORD_FIELD = 6;
    int maxBody = (room - WORD_FIELD - 2 * modulusBytes - 1) / 2;
    if (maxBody < BLOCK_BYTES)
        return 0;
    int blocks = maxBody / BLOCK_BYTES - 1; // before the last, partly padded one
    return std::min(blocks * BLOCK_BYTES + BLOCK_BYTES - 2, MAX_CRYPT_TEXT - 1);
}

bool EncryptMessage(const CryptState &crypt, const Peer &peer, const char *text, char *out) {
    out[0] = 0;
    std::uint32_t w = crypt.pubKey[KEY_1024].capa & peer.pubKey.capa;
    CryptProvider *provider = GetProvider(crypt, (w & CAP_RSA1024) ? KEY_1024 : KEY_512);
    std::uint32_t chosen = ChooseWord(w);

    auto blob = std::make_unique<unsigned char[]>(MAX_UDPBUF);
    int blobLen = 0;
    PkeyPtr pub;
    if (provider && MakePublicKeyBlob(peer.pubKey, blob.get(), MAX_UDPBUF, &blobLen))
        pub = ImportPublicKeyBlob(blob.get(), blobLen);
    if (!pub) {
        errno = EINVAL;
        return Fail("CryptImportKey");
    }
    auto sealed = std::make_unique<Sealed>();
    bool ok = (chosen & CAP_BLOWFISH_ANY)
                  ? SealBlowfish(pub.get(), text, chosen, sealed.get())
                  : SealRc2(pub.get(), *provider, text, chosen,
                            (peer.status & OPT_CAN_ENCRYPT) != 0, sealed.get());
    return ok && WriteOutput(chosen, sealed->keyField, sealed->body, sealed->bodyLen, out);
}

bool DecryptMessage(const CryptState &crypt, char *msgBuf, std::uint32_t *capa) {
    msgBuf[MAX_UDPBUF - 1] = 0;
    char *pos = nullptr;
    const char *word = split_token(msgBuf, ':', &pos);
    if (!word)
        return false;
    *capa = std::uint32_t(std::strtoul(word, nullptr, 16));
    const char *keyField = split_token(nullptr, ':', &pos);
    const char *bodyField = keyField ? split_token(nullptr, 0, &pos) : nullptr;
    if (!bodyField)
        return false;
    bool use1024 = (*capa & CAP_RSA1024) && crypt.pubKey[KEY_1024].HasKey();
    CryptProvider *provider = GetProvider(crypt, use1024 ? KEY_1024 : KEY_512);
    if (!provider || !provider->pair)
        return false;

    auto *body = reinterpret_cast<unsigned char *>(msgBuf);
    SecretBytes<MAX_MODULUS> key;
    int len = 0;
    if (*capa & CAP_BLOWFISH_ANY) {
        int keyLen = UnwrapKeyField(provider->pair.get(), keyField, MAX_MODULUS, key.bytes,
                                    sizeof(key.bytes));
        // A wrong key unwraps to bytes of another length (or, with implicit rejection
        // left on, to random ones): only the sender's 16 bytes make a key.
        if (keyLen != BLOWFISH_KEY_BYTES)
            return false;
        BlowfishCipher cipher(key.bytes, keyLen);
        // The bytes are written from the buffer's start, behind the digits still to be read.
        int n = 0;
        HexToBytes(bodyField, body, MAX_UDPBUF, &n);
        len = cipher.Decrypt(body, body, n);
    } else {
        int keyLen = UnwrapKeyField(provider->pair.get(), keyField, MAX_RC2_BLOB - RC2_BLOB_HEADER,
                                    key.bytes, sizeof(key.bytes));
        Rc2Key rc2;
        if (keyLen != Rc2WrappedLen(provider->enhanced) ||
            !Rc2KeyFromWrapped(provider->enhanced, key.bytes, keyLen, &rc2))
            return false;
        if (*capa & CAP_RC2_128_LF)
            rc2.effectiveBits = 128;
        int n = 0;
        HexToBytes(bodyField, body, MAX_UDPBUF, &n);
        len = Rc2Crypt(rc2, false, body, n, body, MAX_UDPBUF);
        if (len < 0)
            return false;
    }
    // A body without its own NUL still ends where the plain bytes end.
    msgBuf[len < MAX_UDPBUF ? len : MAX_UDPBUF - 1] = 0;
    if (*capa & CAP_LF_ANY)
        AddCr(msgBuf, msgBuf, MAX_UDPBUF);
    return true;
}
