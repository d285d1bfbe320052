#pragma once
// The message log: every message sent and received appended as a readable entry. Each
// piece is its own open-append-close; the file is UTF-8 with CR LF lines.
#include <cstdint>

class Cfg;
class PeerList;
struct Packet;

class LogMng {
public:
    explicit LogMng(const Cfg &cfg) : cfg(cfg) {}

    // Nothing (result 0) for OPT_NO_LOG; else separator, " 来自: " line, head and text.
    bool WriteRecvMsg(const Packet &packet, const PeerList &peers);
    bool WriteSendStart();
    bool WriteSendTo(const char *label);
    bool WriteSendMsg(const char *text, std::uint32_t command);
    bool WriteHeadAndText(const char *text, std::uint32_t command);
    // Wire text, converted to UTF-8 on the way; true without touching a file when
    // logging is off.
    bool AppendLog(const char *wire);

private:
    const Cfg &cfg;
};
