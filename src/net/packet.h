#pragma once
// The packet codec: byte layout of every packet, its commands and options, and the
// payloads that carry structured text.
#include <cstdint>
#include <functional>

#include "net/peeraddr.h"

constexpr int PROTOCOL_VERSION = 1;
constexpr int MAX_UDPBUF = 16384; // one packet, terminator included
constexpr int MAX_LISTBUF = 16384;

// Commands: the low byte of the command word.
constexpr std::uint32_t CMD_NOOP = 0x00;
constexpr std::uint32_t CMD_HELLO = 0x01;
constexpr std::uint32_t CMD_GOODBYE = 0x02;
constexpr std::uint32_t CMD_HELLO_REPLY = 0x03;
constexpr std::uint32_t CMD_STATUS_CHANGE = 0x04;
constexpr std::uint32_t CMD_LIST_OFFER = 0x11;
constexpr std::uint32_t CMD_LIST_REQUEST = 0x12;
constexpr std::uint32_t CMD_LIST_REPLY = 0x13;
constexpr std::uint32_t CMD_LIST_PROBE2 = 0x18;
constexpr std::uint32_t CMD_MESSAGE = 0x20;
constexpr std::uint32_t CMD_MESSAGE_ACK = 0x21;
constexpr std::uint32_t CMD_OPENED = 0x30;
constexpr std::uint32_t CMD_OPENED_ACK = 0x32;
constexpr std::uint32_t CMD_VERSION_QUERY = 0x40;
constexpr std::uint32_t CMD_VERSION_REPLY = 0x41;
constexpr std::uint32_t CMD_AWAY_QUERY = 0x50;
constexpr std::uint32_t CMD_AWAY_REPLY = 0x51;
constexpr std::uint32_t CMD_FILE_REQUEST = 0x60;
constexpr std::uint32_t CMD_FILES_RELEASE = 0x61;
constexpr std::uint32_t CMD_DIR_REQUEST = 0x62;
constexpr std::uint32_t CMD_KEY_REQUEST = 0x72;
constexpr std::uint32_t CMD_KEY_REPLY = 0x73;

inline std::uint32_t GET_MODE(std::uint32_t command) {
    return command & 0xFFu;
}
inline std::uint32_t GET_OPT(std::uint32_t command) {
    return command & ~0xFFu;
}

// Options: the upper 24 bits. Entry packets and list rows read some bits differently from
// messages, hence the pairs of names for one mask.
constexpr std::uint32_t OPT_ABSENT = 0x100;         // entry packets, list rows
constexpr std::uint32_t OPT_RECEIPT = 0x100;        // CMD_MESSAGE
constexpr std::uint32_t OPT_SEALED = 0x200;         // CMD_MESSAGE
constexpr std::uint32_t OPT_SORT_LAST = 0x200;      // entry packets, list rows
constexpr std::uint32_t OPT_BROADCAST = 0x400;      // CMD_MESSAGE
constexpr std::uint32_t OPT_MULTI = 0x800;          // CMD_MESSAGE
constexpr std::uint32_t OPT_AUTO_REPLY = 0x2000;    // CMD_MESSAGE
constexpr std::uint32_t OPT_LIST_RETRY = 0x4000;    // CMD_LIST_PROBE2
constexpr std::uint32_t OPT_LOCKED = 0x8000;        // CMD_MESSAGE
constexpr std::uint32_t OPT_DIALUP = 0x10000;       // entry packets, list rows
constexpr std::uint32_t OPT_NO_LOG = 0x20000;       // CMD_MESSAGE
constexpr std::uint32_t OPT_NO_REPLY = 0x80000;     // CMD_MESSAGE
constexpr std::uint32_t OPT_OPEN_ACK = 0x100000;    // CMD_MESSAGE, CMD_OPENED
constexpr std::uint32_t OPT_ATTACH = 0x200000;      // CMD_MESSAGE
constexpr std::uint32_t OPT_FILE_SERVER = 0x200000; // entry packets, list rows
constexpr std::uint32_t OPT_ENCRYPTED = 0x400000;   // CMD_MESSAGE
constexpr std::uint32_t OPT_CAN_ENCRYPT = 0x400000; // entry packets, list rows

// One decoded packet. It begins with the sender's identity so that every lookup keyed by
// a PeerAddr takes a Packet as it is.
struct Packet : PeerAddr {
    int version = 0;
    int packetNo = 0;
    std::uint32_t command = 0;
    int exOffset = 0; // msgBuf + exOffset is the extension, empty when there is none
    char msgBuf[MAX_UDPBUF] = {};
};

// One received datagram: at most MAX_UDPBUF - 1 bytes, so that a NUL can follow them.
struct RecvBuf {
    std::uint32_t addr = 0; // source, network byte order
    std::uint32_t port = 0; // source, network byte order
    int size = 0;
    char msgBuf[MAX_UDPBUF] = {};
};

// Builds a packet from self's user and host name into buf (MAX_UDPBUF bytes). text and
// ext may be null. Stores the length in *len when len is given; returns packetNo.
int MakePacket(const PeerAddr &self, char *buf, int packetNo, std::uint32_t command,
               const char *text, const char *ext, int *len);

// Decodes buf->size bytes of buf (any bytes; size is clamped to MAX_UDPBUF - 1 and the
// data is terminated and tokenized in place). Returns true for a valid packet.
[[nodiscard]] bool ResolvePacket(RecvBuf *buf, Packet *packet);
// The same for size bytes at data, which has room for MAX_UDPBUF bytes; addr and port are
// the source in network byte order.
[[nodiscard]] bool ResolveDatagram(char *data, int size, std::uint32_t addr, std::uint32_t port,
                                   Packet *packet);

// Copies src leaving out every CR; writes at most size - 1 bytes and a NUL. Returns the
// bytes written.
int StripCr(const char *src, char *dest, int size);

// Copies src writing CR LF for every LF; at most size - 1 bytes and a NUL. src and dest
// may be the same buffer. Returns the bytes written.
int AddCr(const char *src, char *dest, int size);

// Re-entrant tokenizer of every parser: never returns an empty token (a token after
// empty fields keeps the skipped separators); separator 0 returns the rest of the string.
char *split_token(char *str, char sep, char **pos);

// atoi/atol of the wire: decimal with optional sign after blanks, saturated to 32 bits.
int ParseWireNumber(const char *text);

// "Win32 ed. Ver2.01", the text of CMD_VERSION_REPLY.
int MakeVersionReply(char *out, int size);

// The text of CMD_AWAY_REPLY: absenceText when absent, else "非离开模式" (wire bytes).
int MakeAbsenceReply(char *out, int size, bool absent, const char *absenceText);

// The entry text: nick, or user when nick is empty; "%s[%s]" with head when absent and
// head is not empty.
int MakeEntryText(char *out, int size, const char *nick, const char *user, bool absent,
                  const char *head);

// One row of a list slice (CMD_LIST_REPLY).
struct ListRow {
    PeerAddr addr; // addr and portNo in network byte order
    std::uint32_t status = 0;
    char nickName[MAX_NAMEBUF] = {};
    char groupName[MAX_NAMEBUF] = {};
};

// Builds a list slice into buf (MAX_LISTBUF bytes) from rows start, start + 1 ... of a list
// of total rows, taking each row from getRow; stops where a row and a margin of 80 bytes no
// longer fit. Returns the rows written; *next gets the next start index (0 at the end).
int MakeListSlice(char *buf, int start, int total,
                  const std::function<void(int index, ListRow *row)> &getRow, int *next);

// Reads a list slice in place (the text is tokenized). Calls onRow for every complete row
// in order and stops at the first incomplete one. Returns the rows read, or -1 when the
// header is missing; *next and *announced get the header's numbers.
[[nodiscard]] int ResolveListSlice(char *text, int *next, int *announced,
                                   const std::function<void(const ListRow &row)> &onRow);
