#include "log/logmng.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "net/packet.h"
#include "platform/codepage.h"
#include "settings/cfg.h"
#include "util/peerlabel.h"
#include "util/timetext.h"

namespace {
constexpr const char *SEPARATOR = "===========================================\r\n";
constexpr const char *DASHES = "-------------------------------------------\r\n";
} // namespace

bool LogMng::AppendLog(const char *wire) {
    if (!cfg.LogCheck || !cfg.LogFile[0])
        return true;
    std::string path = WireToUtf8(cfg.LogFile);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string text = WireToUtf8(wire);
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= size_t(n);
    }
    close(fd);
    return left == 0;
}

bool LogMng::WriteRecvMsg(const Packet &packet, const PeerList &peers) {
    if (packet.command & OPT_NO_LOG)
        return false;
    if (!AppendLog(SEPARATOR))
        return false;
    char label[MAX_LABELBUF];
    MakePeerLabelByAddr(cfg, packet, peers, label);
    std::string line = std::string(" \xc0\xb4\xd7\xd4: ") + label + "\r\n"; // " 来自: "
    if (!AppendLog(line.c_str()))
        return false;
    return WriteHeadAndText(packet.msgBuf, packet.command);
}

bool LogMng::WriteSendStart() {
    return AppendLog(SEPARATOR);
}

bool LogMng::WriteSendTo(const char *label) {
    std::string line = std::string(" \xb7\xa2\xcd\xf9: ") + label + "\r\n"; // " 发往: "
    return AppendLog(line.c_str());
}

bool LogMng::WriteSendMsg(const char *text, std::uint32_t command) {
    return WriteHeadAndText(text, command);
}

bool LogMng::WriteHeadAndText(const char *text, std::uint32_t command) {
    std::string head = std::string(" \xca\xb1\xbc\xe4: ") + MakeTimeText() + " "; // " 时间: "
    if (command & OPT_BROADCAST)
        head += "(\xb9\xe3\xb2\xa5)"; // (广播)
    if (command & OPT_AUTO_REPLY)
        head += "(\xd7\xd4\xb6\xaf)"; // (自动)
    if (command & OPT_MULTI)
        head += "(\xd7\xe9\xb2\xa5)"; // (组播)
    if (command & OPT_ENCRYPTED)
        head += "(RSA)";
    if (command & OPT_SEALED)
        head +=
            (command & OPT_LOCKED) ? "(\xc9\xcf\xcb\xf8)" : "(\xb7\xe2\xd7\xb0)"; // (上锁) (封装)
    head += "\r\n";
    head += DASHES;
    return AppendLog(head.c_str()) && AppendLog(text) && AppendLog("\r\n\r\n");
}
