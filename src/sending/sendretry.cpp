#include "sending/sendretry.h"

#include <cstring>
#include <utility>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/uitext.h"
#include "settings/cfg.h"
#include "settings/cfglabel.h"
#include "util/textutil.h"

namespace {
constexpr int QUESTION_BUF = 16384;
const char *const FAILED_TEXT = "发送失败！是否重试？";

bool IsSameAddr(const PeerAddr &a, const PeerAddr &b) {
    return a.addr == b.addr && a.portNo == b.portNo;
}
} // namespace

SendRetry::SendRetry(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt,
                     SendRetryHost &host, int packetNo)
    : msgMng(msgMng), cfg(cfg), log(log), crypt(crypt), host(host), packetNo(packetNo),
      text(std::make_unique<char[]>(MAX_UDPBUF)) {}

SendRetry::~SendRetry() {
    EndWatch();
    for (Recipient &r : recipients)
        if (--r.peer->refCnt == 0)
            delete r.peer;
}

bool SendRetry::Start(std::uint32_t cmd, const std::vector<Peer *> &peers, const char *body,
                      const char *attach, const LogAttachList *files) {
    if (peers.empty()) {
        state = SEND_IDLE;
        return false;
    }
    command = cmd;
    CopyBounded(text.get(), body ? body : "", MAX_UDPBUF);
    if (log)
        log->WriteSendStart();
    if (peers.size() > 1)
        command |= OPT_MULTI;
    bool canEncrypt =
        peers.size() <= MAX_CRYPT_RECIPIENTS && (crypt.HasKey1024() || crypt.HasKey512());
    bool anyEncrypted = false;
    recipients.reserve(peers.size());
    for (Peer *peer : peers) {
        Recipient r;
        r.peer = peer;
        peer->refCnt++;
        if (log) {
            char label[MAX_PEERLABEL];
            MakePeerLabel(cfg, *peer, label);
            log->WriteSendTo(label);
        }
        if (canEncrypt && (peer->status & OPT_CAN_ENCRYPT)) {
            r.state = peer->pubKey.HasKey() ? RCPT_KEY_READY : RCPT_NEED_KEY;
            anyEncrypted = true;
        }
        r.command = command | (r.state == RCPT_PLAIN ? 0 : OPT_ENCRYPTED);
        recipients.push_back(std::move(r));
    }
    // The text keeps at most this many bytes; a double-byte character may be cut.
    text[SEND_TEXT_CUT] = 0;
    if (anyEncrypted)
        command |= OPT_ENCRYPTED; // for the log; the plain packet goes without it
    if (log)
        log->WriteSendMsg(text.get(), command, files);
    if (attach) {
        attachList = attach;
        hasAttachList = true;
    }
    if (watch) {
        watched = true;
        watch->SendStarted(*this);
    }
    if (!SendPass())
        return false;
    state = SEND_WAITING;
    if (!host.StartRetryTimer(unsigned(cfg.RetryMSec2)))
        host.SendDone(); // no resends without a timer
    return true;
}

bool SendRetry::SendPass() {
    for (Recipient &r : recipients) {
        switch (r.state) {
        case RCPT_NEED_KEY:
            crypt.SendKeyRequest(msgMng, *r.peer);
            break;
        case RCPT_KEY_READY:
            switch (BuildEncryptedPacket(r)) {
            case Built::Gone:
                return false;
            case Built::Done:
                Send(r);
                break;
            case Built::Failed:
                break;
            }
            break;
        case RCPT_PLAIN:
            r.state = RCPT_SENT;
            if (shared.empty()) {
                auto buf = std::make_unique<char[]>(MAX_UDPBUF);
                int len = 0;
                msgMng.MakePacket(buf.get(), packetNo, command & ~OPT_ENCRYPTED, text.get(),
                                  hasAttachList ? attachList.c_str() : nullptr, &len);
                shared.assign(buf.get(), size_t(len));
            }
            Send(r);
            break;
        case RCPT_SENT:
            Send(r);
            break;
        default: // RCPT_DONE
            break;
        }
    }
    return true;
}

// An encryption that fails leaves the recipient unsent: it is listed in the question, and
// its error box does not come again on every pass (nor on a tick while it is open).
SendRetry::Built SendRetry::BuildEncryptedPacket(Recipient &r) {
    if (r.cryptFailed)
        return Built::Failed;
    r.cryptFailed = true;
    auto body = std::make_unique<char[]>(MAX_UDPBUF);
    LifeWatch::Token alive = life.Watch();
    bool ok = crypt.EncryptMessage(*r.peer, text.get(), body.get(), MAX_UDPBUF);
    if (alive.Gone())
        return Built::Gone;
    if (!ok)
        return Built::Failed;
    r.cryptFailed = false;
    body[MAX_UDPBUF - 1] = 0;
    auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    int len = 0;
    msgMng.MakePacket(buf.get(), packetNo, r.command, body.get(),
                      hasAttachList ? attachList.c_str() : nullptr, &len);
    r.packet.assign(buf.get(), size_t(len));
    r.state = RCPT_SENT;
    return Built::Done;
}

void SendRetry::Send(const Recipient &r) {
    const std::string &bytes = r.packet.empty() ? shared : r.packet;
    msgMng.SendPacket(r.peer->addr, r.peer->portNo, bytes.data(), int(bytes.size()));
}

bool SendRetry::AllAcknowledged() const {
    for (const Recipient &r : recipients)
        if (r.state != RCPT_DONE)
            return false;
    return true;
}

void SendRetry::EndWatch() {
    if (std::exchange(watched, false))
        watch->SendEnded(*this);
}

void SendRetry::Finish() {
    state = SEND_BUSY;
    EndWatch();
    host.SendDone();
}

void SendRetry::OnTimer() {
    if (AllAcknowledged()) {
        host.StopRetryTimer();
        if (state != SEND_BUSY)
            Finish();
        return;
    }
    if (retryCount++ <= unsigned(cfg.RetryMax)) {
        SendPass();
        return;
    }
    host.StopRetryTimer();
    LifeWatch::Token alive = life.Watch();
    questionOpen = true;
    bool retry = host.AskRetry(FailureText());
    if (alive.Gone())
        return;
    questionOpen = false;
    if (retry && !AllAcknowledged()) {
        retryCount = 0;
        for (Recipient &r : recipients)
            r.cryptFailed = false; // the user asked for another try
        if (!SendPass())
            return;
        state = SEND_WAITING;
        if (!host.StartRetryTimer(unsigned(cfg.RetryMSec2)))
            Finish();
        return;
    }
    Finish();
}

std::string SendRetry::FailureText() const {
    std::string question = UiText(FAILED_TEXT), labels;
    for (const Recipient &r : recipients) {
        if (r.state == RCPT_DONE)
            continue;
        char label[MAX_PEERLABEL];
        MakePeerLabel(cfg, *r.peer, label);
        std::string line = WireToUtf8(label) + "\r\n";
        // A long list is cut where the question would no longer fit.
        if (labels.size() + line.size() + question.size() + 5 >= QUESTION_BUF) {
            labels += "...\r\n";
            break;
        }
        labels += line;
    }
    return labels + question;
}

bool SendRetry::OnReceipt(const PeerAddr &from, int number) {
    if (number != packetNo && number != 0)
        return false;
    for (Recipient &r : recipients) {
        if (r.state != RCPT_SENT || !IsSameAddr(*r.peer, from))
            continue;
        r.state = RCPT_DONE;
        if (watched)
            watch->RecipientDelivered(*this, int(&r - recipients.data()));
        if (AllAcknowledged() && questionOpen)
            host.CloseQuestion();
        return true;
    }
    return false;
}

bool SendRetry::OnKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                           std::uint32_t exponent, std::uint32_t capa) {
    if (!key || len <= 0)
        return false;
    for (Recipient &r : recipients) {
        if (r.state != RCPT_NEED_KEY || !IsSameAddr(*r.peer, from))
            continue;
        KeyRecord &rec = r.peer->pubKey;
        rec.Clear();
        rec.key.assign(key, key + len);
        rec.exponent = exponent;
        rec.capa = capa;
        r.state = RCPT_KEY_READY;
        if (BuildEncryptedPacket(r) == Built::Done)
            Send(r);
        return true;
    }
    return false;
}
