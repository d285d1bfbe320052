#pragma once
// The message log: every message sent and received appended to LogFile as a readable
// entry. The layout is the fixed one of the wire text; the file is written in UTF-8
// because people read it with their own tools.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class Cfg;
class PeerList;
struct Packet;

// The attachments of a message as the log names them: the name or path of each attached
// file or folder, wire text, in the order of the attachment list.
using LogAttachList = std::vector<std::string>;

class LogMng {
public:
    explicit LogMng(const Cfg &cfg);

    // Separator, " 来自: " line, heading, text and blank line: five appends. Nothing is
    // written, and 0 returned, for a message with OPT_NO_LOG.
    bool WriteRecvMsg(const Packet &packet, const PeerList &peers,
                      const LogAttachList *files = nullptr);

    // A sent message: WriteSendStart, WriteSendTo per recipient, WriteSendMsg.
    bool WriteSendStart();
    bool WriteSendTo(const char *label);
    bool WriteSendMsg(const char *text, uint32_t command, const LogAttachList *files = nullptr);

    // Time and tag line, file line and dash line as one append, then the text, then an
    // empty line; stops at the first failed append.
    bool WriteHeadAndText(const char *text, uint32_t command, const LogAttachList *files);

    // Appends wire text to the log in one write. Logging off (LogCheck off or LogFile
    // empty) writes nothing and succeeds.
    bool AppendLog(const char *wire);

    // The local time of the entries; tests set a fixed one.
    using Clock = std::function<std::tm()>;
    void SetClock(Clock clock);

private:
    const Cfg &cfg;
    Clock clock;
};
