#include "util/textutil.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
// Bytes of the wire (GB18030) character at p, left bytes remaining.
size_t WireCharLen(const unsigned char *p, size_t left) {
    if (p[0] < 0x80 || left < 2)
        return 1;
    if (left >= 4 && p[1] >= 0x30 && p[1] <= 0x39)
        return 4;
    return 2;
}
} // namespace

void CopyWireBounded(char *dest, std::string_view wire, int size) {
    if (size <= 0)
        return;
    auto *bytes = reinterpret_cast<const unsigned char *>(wire.data());
    size_t len = 0;
    while (len < wire.size()) {
        size_t step = WireCharLen(bytes + len, wire.size() - len);
        if (len + step > size_t(size - 1))
            break;
        len += step;
    }
    wire.copy(dest, len);
    dest[len] = '\0';
}

char *CopyBounded(char *dest, const char *src, int size) {
    if (size <= 0)
        return dest;
    size_t len = strnlen(src, size_t(size) - 1);
    memcpy(dest, src, len);
    dest[len] = 0;
    return dest;
}

const char *GetVersionText() {
    return "Ver2.01";
}

void RectToPlacement(const RECT &rc, WINPOS *wp) {
    wp->x = rc.left;
    wp->y = rc.top;
    wp->cx = rc.right - rc.left;
    wp->cy = rc.bottom - rc.top;
}

int MakeSizeText(char *out, int64_t size, int flags) {
    constexpr int64_t MB = 1024 * 1024;
    const char *sep = (flags & MST_SPACE) ? " " : "";
    int len;
    if (size < MB) {
        // Any remainder counts as one more kilobyte (negative sizes follow the same rule).
        int64_t kb = size / 1024 + (size % 1024 ? 1 : 0);
        len = snprintf(out, MAX_SIZETEXT, "%" PRId64 "%sKB", kb, sep);
    } else if (flags & MST_MBINT) {
        len = snprintf(out, MAX_SIZETEXT, "%" PRId64 "%sMB", size / MB, sep);
    } else {
        // Tenths from size % MB, so that size * 10 cannot overflow.
        len = snprintf(out, MAX_SIZETEXT, "%" PRId64 ".%d%sMB", size / MB, int(size % MB * 10 / MB),
                       sep);
    }
    return len < MAX_SIZETEXT ? len : MAX_SIZETEXT - 1;
}
