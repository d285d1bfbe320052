#include "net/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/codepage.h"
#include "platform/sockets.h"
#include "util/textutil.h"

namespace {
constexpr char LIST_SEP = 0x07;
constexpr char LIST_EMPTY[] = "\x08"; // stands for an empty name, which the tokenizer skips
// Two "%5d" numbers and their two separators: 5 + 1 + 5 + 1. A number above 99999 would no longer
// fit its column.
constexpr int LIST_HEADER_LEN = 12;
constexpr int LIST_MARGIN = 80;
} // namespace

// With a size of 0 or less dest is left untouched, without even a NUL.
int StripCr(const char *src, char *dest, int size) {
    if (size <= 0)
        return 0;
    int len = 0;
    for (; *src && len < size - 1; ++src) {
        if (*src != '\r')
            dest[len++] = *src;
    }
    dest[len] = 0;
    return len;
}

// Expects text without CRs, as StripCr leaves it: an existing CR LF would come out as CR CR LF.
int AddCr(const char *src, char *dest, int size) {
    if (size <= 0)
        return 0;
    char copy[MAX_UDPBUF];
    // The output grows with each LF and would overrun input not yet read, so an in-place call
    // reads from a copy.
    if (src == dest) {
        CopyBounded(copy, src, sizeof(copy));
        src = copy;
    }
    int len = 0;
    for (; *src && len < size - 1; ++src) {
        if (*src == '\n') {
            dest[len++] = '\r';
            if (len >= size - 1)
                break; // the CR fits but its LF does not: the text ends here
        }
        dest[len++] = *src;
    }
    dest[len] = 0;
    return len;
}

// The first call passes str, later ones null with the same pos. Tokens point into the string and
// live as long as it does.
char *split_token(char *str, char sep, char **pos) {
    if (str)
        *pos = str;
    // Taken before the separators are skipped: with "1::5" the second token is ":5", not "5".
    char *token = *pos;
    if (!*pos || !**pos)
        return nullptr;
    // Leaves pos one past the terminator, so this must be the last call on a string.
    if (sep == 0) {
        *pos += strlen(*pos) + 1;
        return token;
    }
    while (**pos == sep)
        ++*pos;
    if (!**pos)
        return nullptr;
    while (**pos && **pos != sep)
        ++*pos;
    if (**pos == sep)
        *(*pos)++ = 0;
    return token;
}

// Stops at the first other character: "12ab" gives 12, and text without digits gives 0.
int ParseWireNumber(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Leaving the loop here keeps value far inside 64 bits however many digits follow.
        // 2147483648 itself must pass, since with a minus sign it is INT32_MIN.
        if (value > 2147483648LL)
            break; // saturated either way
    }
    if (negative)
        return value >= 2147483648LL ? INT32_MIN : int(-value);
    return value > INT32_MAX ? INT32_MAX : int(value);
}

// The command is printed as a signed number; one with the top bit set goes out negative, and
// ParseWireNumber and the cast in ResolvePacket restore the same bits.
int MakePacket(const PeerAddr &self, char *buf, int packetNo, std::uint32_t command,
               const char *text, const char *ext, int *len) {
    int exLen = ext ? int(strlen(ext)) + 1 : 0;
    int total =
        snprintf(buf, MAX_UDPBUF, "%d:%d:%.*s:%.*s:%d:", PROTOCOL_VERSION, packetNo,
                 MAX_NAMEBUF - 1, self.userName, MAX_NAMEBUF - 1, self.hostName, int(command));
    // An extension is sent whole or not at all; when it stays, the text is what gets cut. With a
    // 40-byte header and a 100-character extension (101 with its NUL), the text has 16384 - 40 -
    // 101 = 16243 bytes, NUL included.
    if (total + exLen + 1 >= MAX_UDPBUF)
        exLen = 0;
    if (text)
        total += StripCr(text, buf + total, MAX_UDPBUF - total - exLen);
    // With a null text this counts the NUL that snprintf left after the header.
    total++; // the NUL that ends the text
    if (exLen) {
        memcpy(buf + total, ext, size_t(exLen));
        total += exLen;
    }
    if (len)
        *len = total;
    return packetNo;
}

bool ResolvePacket(RecvBuf *buf, Packet *packet) {
    return ResolveDatagram(buf->msgBuf, buf->size, buf->addr, buf->port, packet);
}

bool ResolveDatagram(char *data, int size, std::uint32_t addr, std::uint32_t port, Packet *packet) {
    size = size < 0 ? 0 : size > MAX_UDPBUF - 1 ? MAX_UDPBUF - 1 : size;
    data[size] = 0;
    int strLen = int(strlen(data));
    char *ext = strLen + 1 < size ? data + strLen + 1 : nullptr;

    packet->addr = addr;
    packet->portNo = port;

    char *pos = nullptr;
    char *tok = split_token(data, ':', &pos);
    if (!tok || (packet->version = ParseWireNumber(tok)) != PROTOCOL_VERSION)
        return false;
    if (!(tok = split_token(nullptr, ':', &pos)))
        return false;
    packet->packetNo = ParseWireNumber(tok);
    if (!(tok = split_token(nullptr, ':', &pos)))
        return false;
    CopyBounded(packet->userName, tok, MAX_NAMEBUF);
    if (!(tok = split_token(nullptr, ':', &pos)))
        return false;
    CopyBounded(packet->hostName, tok, MAX_NAMEBUF);
    if (!(tok = split_token(nullptr, ':', &pos)))
        return false;
    packet->command = std::uint32_t(ParseWireNumber(tok));

    packet->msgBuf[0] = 0;
    int textLen = 0;
    if ((tok = split_token(nullptr, 0, &pos)))
        textLen = AddCr(tok, packet->msgBuf, MAX_UDPBUF);
    packet->exOffset = textLen;

    if (ext) {
        int m = int(strlen(ext)) + 1; // ends at data[size] at the latest
        if (m < MAX_UDPBUF - 1) {
            packet->exOffset = textLen + 1;
            if (packet->exOffset + m >= MAX_UDPBUF) {
                packet->exOffset = MAX_UDPBUF - m;
                packet->msgBuf[packet->exOffset - 1] = 0;
            }
            memcpy(packet->msgBuf + packet->exOffset, ext, size_t(m));
        }
    }
    return true;
}

int MakeVersionReply(char *out, int size) {
    int len = snprintf(out, size_t(size), "Win32 ed. %s", GetVersionText());
    // snprintf returns the length it wanted, not what it wrote, hence the clamp.
    return len < size ? len : size - 1;
}

int MakeAbsenceReply(char *out, int size, bool absent, const char *absenceText) {
    if (absent)
        CopyBounded(out, absenceText, size);
    else
        CopyBounded(out, Utf8ToWire("非离开模式").c_str(), size);
    return int(strlen(out));
}

int MakeEntryText(char *out, int size, const char *nick, const char *user, bool absent,
                  const char *head) {
    const char *name = *nick ? nick : user;
    if (absent && *head) {
        int len = snprintf(out, size_t(size), "%s[%s]", name, head);
        return len < size ? len : size - 1;
    }
    CopyBounded(out, name, size);
    return int(strlen(out));
}

// To send a whole list, call again with *next as start until it is 0. With 300 rows of which 200
// fit, the first call gives 200, the second 0.
int MakeListSlice(char *buf, int start, int total,
                  const std::function<void(int index, ListRow *row)> &getRow, int *next) {
    if (start < 0)
        start = 0;
    // Reserves the header's place; its numbers are known only after the loop.
    int len = snprintf(buf, MAX_LISTBUF, "%5d%c%5d%c", 0, LIST_SEP, 0, LIST_SEP);
    int rows = 0;
    for (int i = start; i < total; i++) {
        ListRow row;
        getRow(i, &row);
        char line[MAX_NAMEBUF * 4 + 64];
        unsigned char *ip = reinterpret_cast<unsigned char *>(&row.addr.addr);
        // The port is the 16-bit field as it lies in memory, read as a little-endian number.
        unsigned char *port = reinterpret_cast<unsigned char *>(&row.addr.portNo);
        int lineLen =
            snprintf(line, sizeof(line), "%.49s%c%.49s%c%d%c%u.%u.%u.%u%c%d%c%.49s%c%.49s%c",
                     row.addr.userName, LIST_SEP, row.addr.hostName, LIST_SEP, int(row.status),
                     LIST_SEP, ip[0], ip[1], ip[2], ip[3], LIST_SEP, port[0] | port[1] << 8,
                     LIST_SEP, *row.nickName ? row.nickName : LIST_EMPTY, LIST_SEP,
                     *row.groupName ? row.groupName : LIST_EMPTY, LIST_SEP);
        // A row that does not fit is not counted, so *next points at it and it opens the next
        // slice.
        if (len + lineLen + LIST_MARGIN >= MAX_LISTBUF)
            break;
        memcpy(buf + len, line, size_t(lineLen) + 1);
        len += lineLen;
        rows++;
    }
    *next = start + rows >= total ? 0 : start + rows;
    char head[32];
    int headLen = snprintf(head, sizeof(head), "%5d%c%5d", *next, LIST_SEP, rows);
    // Over the placeholder only: the 12th byte stays the separator.
    memcpy(buf, head, size_t(std::min(headLen, LIST_HEADER_LEN - 1)));
    return rows;
}

// The announced count is only passed on, not checked against the rows read; a caller can compare
// the two.
int ResolveListSlice(char *text, int *next, int *announced,
                     const std::function<void(const ListRow &row)> &onRow) {
    char *pos = nullptr;
    char *tok = split_token(text, LIST_SEP, &pos);
    if (!tok)
        return -1;
    *next = ParseWireNumber(tok);
    if (!(tok = split_token(nullptr, LIST_SEP, &pos)))
        return -1;
    *announced = ParseWireNumber(tok);

    int rows = 0;
    for (;;) {
        char *field[7];
        int n = 0;
        while (n < 7 && (field[n] = split_token(nullptr, LIST_SEP, &pos)))
            n++;
        // The fields of a row cut short are dropped, so onRow sees only full rows.
        if (n < 7)
            return rows;
        ListRow row;
        CopyBounded(row.addr.userName, field[0], MAX_NAMEBUF);
        CopyBounded(row.addr.hostName, field[1], MAX_NAMEBUF);
        row.status = std::uint32_t(ParseWireNumber(field[2]));
        row.addr.addr = ParseDottedAddr(field[3]);
        // Written as the in-memory 16-bit field read little-endian; rebuild those bytes.
        unsigned port = unsigned(ParseWireNumber(field[4]));
        unsigned char *bytes = reinterpret_cast<unsigned char *>(&row.addr.portNo);
        bytes[0] = port & 0xFF;
        bytes[1] = (port >> 8) & 0xFF;
        // The placeholder leaves the name at its default, the empty string.
        if (strcmp(field[5], LIST_EMPTY) != 0)
            CopyBounded(row.nickName, field[5], MAX_NAMEBUF);
        if (strcmp(field[6], LIST_EMPTY) != 0)
            CopyBounded(row.groupName, field[6], MAX_NAMEBUF);
        onRow(row);
        rows++;
    }
}
