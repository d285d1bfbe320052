#include "log/logmng.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/plainfile.h"
#include "settings/cfg.h"
#include "settings/cfglabel.h"
#include "util/pathutil.h"
#include "util/timetext.h"

namespace {

// The heading stops taking attachment names once it has reached this many wire bytes.
constexpr size_t MAX_HEADFILES = 1788;

// The fixed texts are written here in UTF-8 and take part in the entry as wire text, so
// that every length is counted the way the layout counts it.
std::string Wire(std::string_view utf8) {
    return Utf8ToWire(utf8);
}

const std::string &SeparatorLine() {
    static const std::string s = std::string(43, '=') + "\r\n";
    return s;
}

const std::string &DashLine() {
    static const std::string s = std::string(43, '-') + "\r\n";
    return s;
}

struct TagText {
    uint32_t bit;
    std::string text;
};

// Tags of the time line, in the order they are written.
std::string MakeTags(uint32_t command) {
    static const TagText tags[] = {
        {OPT_BROADCAST, Wire("(广播)")},
        {OPT_AUTO_REPLY, Wire("(自动)")},
        {OPT_MULTI, Wire("(组播)")},
        {OPT_ENCRYPTED, Wire("(RSA)")},
    };
    static const std::string locked = Wire("(上锁)");
    static const std::string sealed = Wire("(封装)");
    std::string out;
    for (const TagText &tag : tags)
        if (command & tag.bit)
            out += tag.text;
    if (command & OPT_SEALED)
        out += (command & OPT_LOCKED) ? locked : sealed;
    return out;
}

// Outside text in the log cannot forge an entry or send a terminal escape sequence to
// whoever reads the file: bytes below 0x20 are written as \xNN (in the text CR, LF and
// TAB stay), and a text line that begins like the separator line gets a leading space.
// Text without such bytes and lines is written as it is.
std::string Escaped(std::string_view wire, bool keepLines) {
    static const std::string separator(43, '=');
    std::string out;
    out.reserve(wire.size());
    for (size_t i = 0; i < wire.size(); i++) {
        unsigned char c = (unsigned char)wire[i];
        // A lone CR ends a line for some viewers.
        bool lineStart = i == 0 || wire[i - 1] == '\n' || wire[i - 1] == '\r';
        if (keepLines && lineStart && wire.substr(i, separator.size()) == separator)
            out += ' ';
        if (c < 0x20 && !(keepLines && (c == '\r' || c == '\n' || c == '\t'))) {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string OneLine(std::string_view wire) {
    return Escaped(wire, false);
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

} // namespace

LogMng::LogMng(const Cfg &cfg) : cfg(cfg), clock(LocalNow) {}

void LogMng::SetClock(Clock c) {
    clock = c ? std::move(c) : Clock(LocalNow);
}

bool LogMng::WriteRecvMsg(const Packet &packet, const PeerList &peers, const LogAttachList *files) {
    if (packet.command & OPT_NO_LOG)
        return false;
    if (!AppendLog(SeparatorLine().c_str()))
        return false;

    static const std::string from = Wire(" 来自: ");
    char label[MAX_PEERLABEL];
    MakePeerLabelByAddr(cfg, packet, peers, label);
    if (!AppendLog((from + OneLine(label) + "\r\n").c_str()))
        return false;
    return WriteHeadAndText(packet.msgBuf, packet.command, files);
}

bool LogMng::WriteSendStart() {
    return AppendLog(SeparatorLine().c_str());
}

bool LogMng::WriteSendTo(const char *label) {
    // Built without a fixed buffer: a long label must not lose its line end.
    static const std::string to = Wire(" 发往: ");
    return AppendLog((to + OneLine(label) + "\r\n").c_str());
}

bool LogMng::WriteSendMsg(const char *text, uint32_t command, const LogAttachList *files) {
    return WriteHeadAndText(text, command, files);
}

bool LogMng::WriteHeadAndText(const char *text, uint32_t command, const LogAttachList *files) {
    static const std::string timeHead = Wire(" 时间: ");
    static const std::string filesHead = Wire("  (文件) ");

    std::tm now = clock();
    std::string head = timeHead + MakeTimeText(&now) + " " + MakeTags(command) + "\r\n";
    if ((command & OPT_ATTACH) && files) {
        head += filesHead;
        bool first = true;
        for (const std::string &name : *files) {
            if (head.size() >= MAX_HEADFILES)
                break;
            char label[MAX_PATH];
            MakePathLabel(name.c_str(), label);
            if (!first)
                head += ", ";
            head += OneLine(label);
            first = false;
        }
        head += "\r\n";
    }
    head += DashLine();

    return AppendLog(head.c_str()) && AppendLog(Escaped(text, true).c_str()) &&
           AppendLog("\r\n\r\n");
}

bool LogMng::AppendLog(const char *wire) {
    if (!cfg.LogCheck || !cfg.LogFile[0])
        return true;
    // A message log is private: a newly created file is readable by its owner only.
    // A pipe as the log would freeze the program at the first message, a link would take
    // the entries elsewhere.
    std::string path = WireToUtf8(cfg.LogFile);
    int fd = OpenPlainFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) {
        NotePlainFileRefused("log", path, errno);
        return false;
    }
    // One write per piece, so that copies sharing the file interleave whole pieces.
    std::string text = WireToUtf8(wire);
    ssize_t written;
    do {
        written = write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    close(fd);
    return written == ssize_t(text.size());
}
