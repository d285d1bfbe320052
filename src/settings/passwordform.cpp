/*
 * Turns a password into a salted one-way form for the settings store and checks typed text against
 * a stored form. MakePasswordForm draws a fresh salt, derives a digest and writes prefix,
 * iteration count, salt and digest as one string. CheckPasswordForm parses that string and repeats
 * the derivation with the stored salt and count; a stored text that does not parse is compared in
 * the earlier layout instead. TypedPassword holds typed text in wire bytes and wipes it when
 * destroyed.
 */
#include "settings/passwordform.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"
#include "util/textutil.h"

namespace {

constexpr std::string_view FORM_PREFIX = "$pbkdf2-sha256$";
// About 50 ms on a current desktop: felt only when a locked message is opened.
constexpr int PBKDF2_ITERATIONS = 200000;
// Bounds for a count read back from the store, so a hand-edited value cannot stall us.
constexpr long MIN_ITERATIONS = 1000;
constexpr long MAX_ITERATIONS = 10000000;
constexpr int SALT_LEN = 16;
constexpr int DIGEST_LEN = 32;

// Making and checking both measure through here, so they cut an overlong text at the same byte.
size_t PasswordLen(const char *text) {
    return strnlen(text, MAX_PASSWORD);
}

bool Derive(const char *text, const unsigned char *salt, long iterations, unsigned char *digest) {
    return PKCS5_PBKDF2_HMAC(text, static_cast<int>(PasswordLen(text)), salt, SALT_LEN,
                             static_cast<int>(iterations), EVP_sha256(), DIGEST_LEN, digest) == 1;
}

// out needs 2 * n + 1 bytes; the byte 0xAF becomes "af".
void ToHex(const unsigned char *bytes, int n, char *out) {
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < n; i++) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0xF];
    }
    out[2 * n] = 0;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads exactly n bytes of hex from text; false on anything else.
bool FromHex(std::string_view text, unsigned char *out, int n) {
    // Checking the size first keeps every index below within text and also rejects trailing
    // characters.
    if (text.size() != 2 * static_cast<size_t>(n))
        return false;
    for (int i = 0; i < n; i++) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

struct OneWayForm {
    long iterations = 0;
    unsigned char salt[SALT_LEN] = {};
    unsigned char digest[DIGEST_LEN] = {};
};

// form is meaningful only when this returns true, as a failure may leave salt or digest partly
// filled.
bool ParseForm(const char *stored, OneWayForm *form) {
    std::string_view s(stored, strnlen(stored, PASSWORD_FORM));
    if (!s.starts_with(FORM_PREFIX))
        return false;
    s.remove_prefix(FORM_PREFIX.size());
    size_t d1 = s.find('$');
    // At most 8 digits, enough for MAX_ITERATIONS, so the sum stays below 100000000 and cannot
    // overflow a 32-bit long.
    if (d1 == std::string_view::npos || d1 == 0 || d1 > 8)
        return false;
    long iterations = 0;
    for (char c : s.substr(0, d1)) {
        if (c < '0' || c > '9')
            return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS)
        return false;
    s.remove_prefix(d1 + 1);
    size_t d2 = s.find('$');
    if (d2 == std::string_view::npos)
        return false;
    if (!FromHex(s.substr(0, d2), form->salt, SALT_LEN) ||
        !FromHex(s.substr(d2 + 1), form->digest, DIGEST_LEN))
        return false;
    form->iterations = iterations;
    return true;
}

// The earlier layout of a text into a zeroed buffer of PASSWORD_FORM bytes: a byte that
// maps to 0 (0x7F, 0xFF) ends it, as it did when the form was stored.
void OldLayout(const char *text, size_t maxLen, unsigned char *out) {
    // The zero padding matters because CheckPasswordForm compares the whole buffer; maxLen must
    // not exceed PASSWORD_FORM.
    std::memset(out, 0, PASSWORD_FORM);
    for (size_t i = 0; i < maxLen && text[i]; i++) {
        // Inverts the low seven bits: 'A' (0x41) becomes 0x3E.
        unsigned char c = static_cast<unsigned char>(~static_cast<unsigned char>(text[i]) & 0x7F);
        if (c == 0)
            break;
        out[i] = c;
    }
}

} // namespace

bool MakePasswordForm(const char *text, char *out) {
    // An empty text is stored as an empty form, which CheckPasswordForm reads as no password.
    if (PasswordLen(text) == 0) {
        out[0] = 0;
        return true;
    }
    OneWayForm form;
    form.iterations = PBKDF2_ITERATIONS;
    // On failure out is left untouched, so the caller must look at the result before storing it.
    if (RAND_bytes(form.salt, SALT_LEN) != 1 ||
        !Derive(text, form.salt, form.iterations, form.digest))
        return false;
    char saltHex[2 * SALT_LEN + 1], digestHex[2 * DIGEST_LEN + 1];
    ToHex(form.salt, SALT_LEN, saltHex);
    ToHex(form.digest, DIGEST_LEN, digestHex);
    // With 200000 iterations the string is 15 + 6 + 1 + 32 + 1 + 64 = 119 characters, and
    // PASSWORD_FORM must leave room for the terminator too.
    std::snprintf(out, PASSWORD_FORM, "%.*s%ld$%s$%s", static_cast<int>(FORM_PREFIX.size()),
                  FORM_PREFIX.data(), form.iterations, saltHex, digestHex);
    OPENSSL_cleanse(&form, sizeof form);
    return true;
}

bool CheckPasswordForm(const char *stored, const char *typed) {
    if (stored[0] == 0)
        return PasswordLen(typed) == 0;
    OneWayForm form;
    if (ParseForm(stored, &form)) {
        unsigned char digest[DIGEST_LEN];
        bool ok = Derive(typed, form.salt, form.iterations, digest) &&
                  CRYPTO_memcmp(digest, form.digest, DIGEST_LEN) == 0;
        OPENSSL_cleanse(digest, sizeof digest);
        return ok;
    }
    unsigned char want[PASSWORD_FORM] = {}, got[PASSWORD_FORM];
    // Stops one byte short so that want always ends in zero, like the padded result of OldLayout.
    std::memcpy(want, stored, strnlen(stored, PASSWORD_FORM - 1));
    OldLayout(typed, MAX_PASSWORD, got);
    bool ok = CRYPTO_memcmp(want, got, PASSWORD_FORM) == 0;
    OPENSSL_cleanse(want, sizeof want);
    OPENSSL_cleanse(got, sizeof got);
    return ok;
}

// The reference is to the caller's own string, which is overwritten with zeros in place once
// converted, as is the wire copy. OPENSSL_cleanse is used because a plain memset before
// destruction may be optimised away.
TypedPassword::TypedPassword(std::string &&utf8) {
    std::string wire = Utf8ToWire(utf8);
    CopyWireBounded(text, wire, sizeof(text));
    OPENSSL_cleanse(wire.data(), wire.size());
    OPENSSL_cleanse(utf8.data(), utf8.size());
}

TypedPassword::~TypedPassword() {
    OPENSSL_cleanse(text, sizeof(text));
}
