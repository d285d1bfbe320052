#include "crypto/keyexchange.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "crypto/capa.h"
#include "crypto/cryptsetup.h"
#include "crypto/keytrust.h"
#include "crypto/rsakey.h"
#include "util/hexutil.h"

namespace {
std::uint32_t HexWord(const char *text) {
    return std::uint32_t(std::strtoul(text, nullptr, 16));
}

// Leading zero digits pad a short modulus to any length: only its value counts.
int ModulusBits(const KeyRecord &key) {
    int n = key.KeyLen();
    while (n > 0 && key.key[size_t(n) - 1] == 0)
        n--;
    int bits = n * 8;
    for (unsigned char top = n ? key.key[size_t(n) - 1] : 0x80; !(top & 0x80); top <<= 1)
        bits--;
    return bits;
}
} // namespace

void MakeKeyRequestText(const CryptState &crypt, char *out) {
    std::uint32_t word = crypt.pubKey[KEY_1024].HasKey() ? CAP_REQUEST_1024 : CAP_REQUEST_BASE;
    std::snprintf(out, 16, "%x", unsigned(word));
}

bool SendKeyRequest(MsgMng &msgMng, const CryptState &crypt, const PeerAddr &to) {
    char text[16];
    MakeKeyRequestText(crypt, text);
    return msgMng.SendCommandTo(to, CMD_KEY_REQUEST, text);
}

bool MakeKeyReply(const CryptState &crypt, const char *request, char *out) {
    std::uint32_t asked = HexWord(request);
    // Both records carry the same word; the 1024-bit one answers when the 512-bit pair
    // failed, so that such a copy still receives encrypted messages.
    const KeyRecord &base =
        crypt.pubKey[KEY_512].HasKey() ? crypt.pubKey[KEY_512] : crypt.pubKey[KEY_1024];
    std::uint32_t own = base.HasKey() ? base.capa : 0;
    std::uint32_t common = asked & own;
    if (!common)
        return false;
    // The chosen side may have no pair, for instance KEY_512 when only the 1024-bit pair exists,
    // so the record is tested again.
    const KeyRecord &rec = crypt.pubKey[(common & CAP_RSA1024) ? KEY_1024 : KEY_512];
    if (!rec.HasKey() || rec.KeyLen() > MAX_MODULUS)
        return false;
    int len = std::snprintf(out, MAX_UDPBUF, "%X:%X-", unsigned(own), unsigned(rec.exponent));
    // The digits start right behind the dash: a prefix of 25003:10001- is 12 characters long, so
    // they go to out + 12.
    BytesToHexReversed(rec.key.data(), rec.KeyLen(), out + len);
    return true;
}

void AnswerKeyRequest(MsgMng &msgMng, const CryptState &crypt, const Packet &packet) {
    auto reply = std::make_unique<char[]>(MAX_UDPBUF);
    if (MakeKeyReply(crypt, packet.msgBuf, reply.get()))
        msgMng.SendCommandTo(packet, CMD_KEY_REPLY, reply.get());
}

bool ResolveKeyReply(const char *text, KeyRecord *key) {
    auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    std::strncpy(buf.get(), text, MAX_UDPBUF - 1);
    buf[MAX_UDPBUF - 1] = 0;
    char *pos = nullptr;
    const char *capa = split_token(buf.get(), ':', &pos);
    const char *exponent = capa ? split_token(nullptr, '-', &pos) : nullptr;
    const char *modulus = exponent ? split_token(nullptr, ':', &pos) : nullptr;
    // Only digits make a modulus; anything else would be read as some number all the same.
    if (!modulus || modulus[std::strspn(modulus, "0123456789ABCDEFabcdef")] != 0)
        return false;
    key->capa = HexWord(capa);
    key->exponent = HexWord(exponent);
    key->key.resize(MAX_MODULUS);
    int n = 0;
    HexToBytesReversed(modulus, key->key.data(), MAX_MODULUS, &n);
    key->key.resize(std::size_t(n));
    // Exponent 1 (or 0) would send the message key as it is; a modulus below 512 bits is
    // factored in minutes.
    return ModulusBits(*key) >= MIN_MODULUS * 8 && key->exponent >= 3 && key->exponent % 2 == 1;
}

bool TakeKeyReply(const CryptState &crypt, const Packet &packet, const KeyReplyTaker &offer) {
    if (!HasOwnKey(crypt))
        return false;
    KeyRecord key;
    // An empty callback is tested first, since calling an empty std::function throws.
    return ResolveKeyReply(packet.msgBuf, &key) && offer && offer(packet, key);
}
