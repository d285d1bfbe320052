#include "core/recvmessage.h"

#include <cstdio>
#include <cstring>

#include "core/msghistory.h"
#include "crypto/cryptmsg.h"
#include "platform/codepage.h"
#include "settings/cfglabel.h"
#include "settings/passwordform.h"
#include "transfer/attachlist.h"

namespace {
const char *const DECRYPT_FAILED_TEXT =
    "\r\n ====自动回复(编译说明) ====\r\n  我的公钥是最新的, 所以无法\r\n  收到你的消息。\r\n"
    "  请点搜索按钮\r\n ==============================";
} // namespace

RecvMessage::RecvMessage(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg,
                         LogMng &logMng)
    : msgMng(msgMng), peers(peers), cfg(cfg), logMng(logMng), msg(std::make_unique<Packet>(packet)),
      openedBuf(std::make_unique<char[]>(MAX_UDPBUF)) {
    std::time_t now = std::time(nullptr);
    localtime_r(&now, &recvTime);
    // Hostile packets: the text and the extension end inside the buffer.
    msg->msgBuf[MAX_UDPBUF - 1] = 0;
    if (msg->exOffset < 0 || msg->exOffset >= MAX_UDPBUF)
        msg->exOffset = int(strlen(msg->msgBuf));

    char label[MAX_PEERLABEL];
    MakePeerLabelByAddr(cfg, *msg, peers, label);
    head = WireToUtf8(label);

    if (msg->command & OPT_ATTACH)
        shareInfo = DecodeAttachments(msg->msgBuf + msg->exOffset);

    // A body that cannot be decrypted is never shown; the creator decides whether its
    // sender gets the explanation (TellUndecryptable).
    if ((msg->command & OPT_ENCRYPTED) && !DecryptMessage(cfg.crypt, msg->msgBuf, &cryptCapa)) {
        usable = false;
        undecryptable = true;
        return;
    }
    if (!((msg->command & OPT_LOCKED) && cfg.PasswdLogCheck))
        WriteLog();
}

RecvMessage::RecvMessage(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg,
                         LogMng &logMng, std::int64_t time, std::unique_ptr<ShareEntry> files)
    : msgMng(msgMng), peers(peers), cfg(cfg), logMng(logMng), msg(std::make_unique<Packet>(packet)),
      shareInfo(std::move(files)), openedBuf(std::make_unique<char[]>(MAX_UDPBUF)) {
    std::time_t at = std::time_t(time);
    localtime_r(&at, &recvTime);
    msg->msgBuf[MAX_UDPBUF - 1] = 0;
    msg->exOffset = int(strlen(msg->msgBuf));
    char label[MAX_PEERLABEL];
    MakePeerLabelByAddr(cfg, *msg, peers, label);
    head = WireToUtf8(label);
}

void RecvMessage::SetHistory(MsgHistory *h, std::int64_t id) {
    history = id ? h : nullptr;
    historyId = id;
}

void RecvMessage::Dismiss() {
    if (!history)
        return;
    if (opened)
        history->Opened(historyId);
    else
        history->Closed(historyId);
}

RecvMessage::~RecvMessage() {
    if (shareInfo && shareInfo->FileCount() > 0)
        msgMng.SendNumber(*msg, CMD_FILES_RELEASE, msg->packetNo);
}

void RecvMessage::WriteLog() {
    LogAttachList names;
    if (shareInfo)
        for (const SharedFile &f : shareInfo->files)
            names.push_back(f.name);
    logMng.WriteRecvMsg(*msg, peers, shareInfo ? &names : nullptr);
}

void RecvMessage::TellUndecryptable() {
    msgMng.SendCommandTo(*msg, CMD_MESSAGE | OPT_NO_LOG, Utf8ToWire(DECRYPT_FAILED_TEXT).c_str());
}

bool RecvMessage::CheckPassword(const char *typed) const {
    return CheckPasswordForm(cfg.PasswordStr, typed);
}

void RecvMessage::MarkOpened() {
    opened = true;
    // A plain one shown stays unread until its window is closed (Dismiss).
    if (history && (msg->command & (OPT_SEALED | OPT_LOCKED)))
        history->Opened(historyId);
    if (auto hook = std::move(openedHook)) {
        openedHook = nullptr;
        hook(*msg);
    }
}

bool RecvMessage::Open() {
    if (opened)
        return false;
    if ((msg->command & OPT_LOCKED) && cfg.PasswdLogCheck == 1)
        WriteLog();
    MarkOpened();
    if (!(msg->command & OPT_SEALED))
        return false;
    char text[16];
    snprintf(text, sizeof(text), "%d", msg->packetNo);
    openedNo = msgMng.MakePacket(openedBuf.get(), msgMng.MakePacketNo(),
                                 CMD_OPENED | (msg->command & OPT_OPEN_ACK), text, nullptr);
    msgMng.SendString(msg->addr, msg->portNo, openedBuf.get());
    return msg->command & OPT_OPEN_ACK;
}

bool RecvMessage::RepeatOpened() {
    if (!openedNo || openedRetry >= 2 * unsigned(cfg.RetryMax))
        return false;
    openedRetry++;
    msgMng.SendString(msg->addr, msg->portNo, openedBuf.get());
    return true;
}

bool RecvMessage::IsOpenedAck(const Packet &packet, int number) const {
    return openedNo && packet.addr == msg->addr && packet.portNo == msg->portNo &&
           number == openedNo;
}

bool RecvMessage::IsSamePacket(const Packet &packet) const {
    return !packetNoForgotten && packet.packetNo == msg->packetNo && packet.addr == msg->addr &&
           packet.portNo == msg->portNo;
}

void RecvMessage::ForgetPacketNo(const PeerAddr &from) {
    if (from.addr == msg->addr && from.portNo == msg->portNo)
        packetNoForgotten = true;
}
