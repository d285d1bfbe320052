/*
 * Tells an unset font bytewise, so even bytes after the face name's terminator count.
 */
#include "platform/logfont.h"

#include <cstring>

bool IsLogFontEmpty(const LOGFONT &lf) {
    static const LOGFONT zero{};
    return std::memcmp(&lf, &zero, sizeof lf) == 0;
}
