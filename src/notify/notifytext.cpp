/*
 * Decides whether a notification is wanted and builds its body text. Message and transfer text is
 * escaped here, once, before CountedBody puts a count line above it, so callers pass plain UTF-8
 * and must not escape it themselves.
 */
#include "notify/notifytext.h"

#include <cstdio>

#include "net/packet.h"
#include "platform/uitext.h"

namespace {
constexpr size_t BODY_CHARS = 200;

// The first n characters of UTF-8 text, never cutting one in two.
std::string FirstChars(const std::string &utf8, size_t n) {
    size_t chars = 0;
    for (size_t i = 0; i < utf8.size(); i++) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. With n = 2, "aéb"
        // is cut at its third lead byte, index 3, which keeps both bytes of "é".
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue; // a continuation byte
        if (chars++ == n)
            return utf8.substr(0, i);
    }
    return utf8;
}
} // namespace

bool NotifyWanted(int notifyMode, bool popsUp) {
    return notifyMode == NOTIFY_ALWAYS || (notifyMode == NOTIFY_HIDDEN && !popsUp);
}

bool TransferNotifyWanted(int notifyMode, bool windowShown) {
    return notifyMode != NOTIFY_NEVER && !windowShown;
}

std::string TransferBody(bool ok, bool sealed, const std::string &utf8Result) {
    std::string body = UiText(ok ? "文件传送成功" : "文件传送失败");
    if (sealed)
        return body; // its names are as private as its text
    std::string lines;
    for (char c : utf8Result)
        if (c != '\r')
            lines += c;
    // Leading line breaks are dropped so that exactly one separates the verdict from the result; a
    // result of nothing but breaks adds nothing.
    size_t start = lines.find_first_not_of('\n');
    if (start != std::string::npos)
        body += "\n" + EscapeMarkup(lines.substr(start));
    return body;
}

std::string EscapeMarkup(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string MessageBody(std::uint32_t command, bool undecryptable, const std::string &utf8Text) {
    if (undecryptable)
        return UiText("无法解密的消息");
    // Tested before the sealed bit, so a message with both bits set is reported as locked.
    if (command & OPT_LOCKED)
        return UiText("信封（带锁）");
    if (command & OPT_SEALED)
        return UiText("信封");
    // Cutting comes before escaping, so the limit counts characters of the message and an entity
    // such as "&amp;" is never split.
    return EscapeMarkup(FirstChars(utf8Text, BODY_CHARS));
}

std::string CountedBody(int count, const std::string &lastBody) {
    if (count <= 1)
        return lastBody;
    char head[64];
    std::snprintf(head, sizeof head, UiText("%d 条新消息"), count);
    return head + ("\n" + lastBody);
}
