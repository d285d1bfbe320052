#include "util/hexutil.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Letters past F give 16..35 on purpose: only well-formed input has a defined meaning.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 0;
}

unsigned char PairValue(char high, char low) {
    return static_cast<unsigned char>(DigitValue(high) * 16 + DigitValue(low));
}

void PutHex(unsigned char byte, char *out) {
    out[0] = HEX_DIGITS[byte >> 4];
    out[1] = HEX_DIGITS[byte & 0xF];
}

} // namespace

void BytesToHex(const unsigned char *bytes, int count, char *out) {
    for (int i = 0; i < count; i++)
        PutHex(bytes[i], out + 2 * i);
    out[count > 0 ? 2 * count : 0] = 0;
}

void BytesToHexReversed(const unsigned char *bytes, int count, char *out) {
    for (int i = 0; i < count; i++)
        PutHex(bytes[count - 1 - i], out + 2 * i);
    out[count > 0 ? 2 * count : 0] = 0;
}

bool HexToBytes(const char *text, unsigned char *out, int maxBytes, int *count) {
    int n = 0;
    for (const char *p = text; n < maxBytes && p[0] && p[1]; p += 2)
        out[n++] = PairValue(p[0], p[1]);
    *count = n;
    return true;
}

bool HexToBytesReversed(const char *text, unsigned char *out, int maxBytes, int *count) {
    int n = 0;
    for (size_t end = strlen(text); n < maxBytes && end >= 2; end -= 2)
        out[n++] = PairValue(text[end - 2], text[end - 1]);
    *count = n;
    return true;
}

uint64_t HexToInt64(const char *text) {
    uint64_t value = 0;
    for (const char *p = text; *p; p++) {
        char c = *p;
        bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (digit)
            value = value * 16 + uint64_t(DigitValue(c));
    }
    return value;
}
