/*
 * Delivers one message to a list of recipients and repeats it until each has answered or been
 * refused, or the user gives up. Start cuts the text, sorts the recipients into plain and
 * encrypted ones and makes the first pass; timer ticks then repeat SendPass, while receipts and
 * key replies move single recipients on. Once the retries are used up, the failure question
 * decides between another round and the end. Questions and encryption may run a nested loop that
 * deletes this object, so a life token taken before them is tested before a member is touched
 * again.
 */
#include "sending/sendretry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "crypto/cryptmsg.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/uitext.h"
#include "settings/cfg.h"
#include "settings/cfglabel.h"
#include "util/textutil.h"

namespace {
constexpr int QUESTION_BUF = 16384;
// The key of a recipient not heard yet is taken as long as the own longer one.
constexpr int ASSUMED_MODULUS = 128;
const char *const FAILED_TEXT = "发送失败！是否重试？";

bool IsSameAddr(const PeerAddr &a, const PeerAddr &b) {
    return a.addr == b.addr && a.portNo == b.portNo;
}
} // namespace

// Steps over whole characters and stops before the first that would pass room. For "a" followed by
// a two-byte character and room 2, i is 1 and n is 2; 3 exceeds 2, so the cut is at 1.
int CutPoint(const char *text, int room) {
    int i = 0;
    while (text[i]) {
        auto c = static_cast<unsigned char>(text[i]);
        int n = 1;
        // GB18030: a lead byte starts two bytes, or four when a digit follows it.
        if (c >= 0x81 && c <= 0xFE && text[i + 1])
            n = (text[i + 1] >= '0' && text[i + 1] <= '9') ? 4 : 2;
        // A character broken off by the terminator counts only the bytes before the NUL, so i
        // never steps past the end of text.
        for (int k = 1; k < n; k++)
            if (!text[i + k])
                n = k;
        if (i + n > room)
            break;
        i += n;
    }
    return i;
}

SendRetry::SendRetry(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt,
                     SendRetryHost &host, int packetNo)
    : msgMng(msgMng), cfg(cfg), log(log), crypt(crypt), host(host), packetNo(packetNo),
      text(std::make_unique<char[]>(MAX_UDPBUF)) {}

// The watch is told first, while the recipients' peers still exist. Then each reference taken in
// Start is given back, and a peer nobody else holds is deleted.
SendRetry::~SendRetry() {
    EndWatch();
    for (Recipient &r : recipients)
        if (--r.peer->refCnt == 0)
            delete r.peer;
}

bool SendRetry::CanEncrypt(size_t count) const {
    return count <= MAX_CRYPT_RECIPIENTS && (crypt.HasKey1024() || crypt.HasKey512());
}

// Bytes an encrypted text may take in a packet with cmd and the list attach (or null).
int SendRetry::CryptRoom(std::uint32_t cmd, const char *attach) const {
    // Builds a packet with an empty body to measure the header, because its length depends on the
    // packet number and command. An attachment list of 99 bytes takes 100 more with its NUL.
    auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    int len = 0; // the header and the text's NUL
    msgMng.MakePacket(buf.get(), packetNo, cmd, "", nullptr, &len);
    int ext = attach ? int(std::strlen(attach)) + 1 : 0;
    return MAX_UDPBUF - len - ext;
}

// All recipients share one text, so a single encrypting peer lowers the room for everyone, and the
// longest key among them counts. With more than MAX_CRYPT_RECIPIENTS peers, or no own key, nothing
// is encrypted and SEND_TEXT_CUT alone applies.
int SendRetry::TextRoom(std::uint32_t cmd, const std::vector<Peer *> &peers,
                        const char *attach) const {
    if (peers.size() > 1)
        cmd |= OPT_MULTI;
    bool encrypted = false;
    int modulus = ASSUMED_MODULUS;
    if (CanEncrypt(peers.size())) {
        for (const Peer *peer : peers) {
            if (peer->status & OPT_CAN_ENCRYPT) {
                encrypted = true;
                modulus = std::max(modulus, peer->pubKey.KeyLen());
            }
        }
    }
    if (!encrypted)
        return SEND_TEXT_CUT;
    return std::min(SEND_TEXT_CUT, MaxCryptText(CryptRoom(cmd | OPT_ENCRYPTED, attach), modulus));
}

// The order matters: the text is cut before any packet is built, key questions come before the log
// and the watch hear of the send, and cryptRoom is set before the first pass needs it.
bool SendRetry::Start(std::uint32_t cmd, const std::vector<Peer *> &peers, const char *body,
                      const char *attach, const LogAttachList *files) {
    if (peers.empty()) {
        state = SEND_IDLE;
        return false;
    }
    int room = TextRoom(cmd, peers, attach);
    command = cmd;
    CopyBounded(text.get(), body ? body : "", MAX_UDPBUF);
    text[CutPoint(text.get(), room)] = 0;
    if (attach) {
        attachList = attach;
        hasAttachList = true;
        if (files)
            filePaths = *files;
    }
    if (peers.size() > 1)
        command |= OPT_MULTI;
    bool canEncrypt = CanEncrypt(peers.size());
    bool anyEncrypted = false;
    recipients.reserve(peers.size());
    for (Peer *peer : peers) {
        Recipient r;
        r.peer = peer;
        // Keeps the peer record alive for as long as this send refers to it; the destructor gives
        // the reference back.
        peer->refCnt++;
        if (canEncrypt && (peer->status & OPT_CAN_ENCRYPT)) {
            // A key already held saves the request, so this recipient's packet can go out in the
            // first pass.
            r.state = peer->pubKey.HasKey() ? RCPT_KEY_READY : RCPT_NEED_KEY;
            anyEncrypted = true;
        }
        r.command = command | (r.state == RCPT_PLAIN ? 0 : OPT_ENCRYPTED);
        recipients.push_back(std::move(r));
    }
    // A peer whose key is recorded and that announces no encryption now may be someone
    // else under its name: its message does not go out in clear unless the user says so.
    KeyTrust *trust = crypt.Trust();
    // Runs only once all recipients are in the vector: AskKeyChange holds a reference to one
    // across a nested loop, and a later push_back could move them.
    for (size_t i = 0; canEncrypt && trust && i < recipients.size(); i++) {
        if (!trust->IsDowngraded(*recipients[i].peer))
            continue;
        bool send = false;
        if (!AskKeyChange(recipients[i], &send))
            return false;
        if (send)
            trust->Accept(*recipients[i].peer, nullptr);
        else
            recipients[i].state = RCPT_REFUSED;
    }
    if (log) {
        log->WriteSendStart();
        for (const Recipient &r : recipients) {
            char label[MAX_PEERLABEL];
            MakePeerLabel(cfg, *r.peer, label);
            log->WriteSendTo(label);
        }
    }
    if (anyEncrypted)
        command |= OPT_ENCRYPTED; // for the log; the plain packet goes without it
    cryptRoom = CryptRoom(command | OPT_ENCRYPTED, attach);
    if (log)
        log->WriteSendMsg(text.get(), command, files);
    if (watch) {
        watched = true;
        watch->SendStarted(*this);
    }
    if (!SendPass())
        return false;
    state = SEND_WAITING;
    // From here the ticks drive the send. Even if every recipient was refused or has already
    // answered, it is the first tick that finishes it.
    if (!host.StartRetryTimer(unsigned(cfg.RetryMSec2)))
        host.SendDone(); // no resends without a timer
    return true;
}

// The return value says whether this object still exists, and send carries the user's answer.
// While asking is set, SendPass requests no key from this recipient and OnKeyReply passes over it,
// so a second reply can't open a second question.
bool SendRetry::AskKeyChange(Recipient &r, bool *send) {
    char label[MAX_PEERLABEL];
    MakePeerLabel(cfg, *r.peer, label);
    LifeWatch::Token alive = life.Watch();
    r.asking = true;
    *send = host.AskKeyChange(WireToUtf8(label));
    if (alive.Gone())
        return false;
    r.asking = false;
    return true;
}

// Each pass does whatever a recipient's state calls for: ask again for a missing key, build and
// send an encrypted packet, or repeat the bytes already sent. Refused recipients fall under
// default like the finished ones.
bool SendRetry::SendPass() {
    for (Recipient &r : recipients) {
        switch (r.state) {
        case RCPT_NEED_KEY:
            if (!r.asking)
                crypt.SendKeyRequest(msgMng, *r.peer);
            break;
        case RCPT_KEY_READY:
            switch (BuildEncryptedPacket(r)) {
            case Built::Gone:
                // The recipients went with the object, so the loop must end here without another
                // look at r.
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
            // The first plain recipient builds the packet; the other plain ones and all their
            // resends reuse the same bytes.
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
    // Set before the call, since a tick during its nested loop may bring another pass in here.
    // Only a body that was encrypted and fits clears it.
    r.cryptFailed = true;
    auto body = std::make_unique<char[]>(MAX_UDPBUF);
    LifeWatch::Token alive = life.Watch();
    bool ok = crypt.EncryptMessage(*r.peer, text.get(), body.get(), MAX_UDPBUF);
    if (alive.Gone())
        return Built::Gone;
    body[MAX_UDPBUF - 1] = 0;
    // A key longer than the text was cut for would leave no room for the whole list.
    if (!ok || int(std::strlen(body.get())) > cryptRoom)
        return Built::Failed;
    r.cryptFailed = false;
    auto buf = std::make_unique<char[]>(MAX_UDPBUF);
    int len = 0;
    msgMng.MakePacket(buf.get(), packetNo, r.command, body.get(),
                      hasAttachList ? attachList.c_str() : nullptr, &len);
    // Kept for the resends, which repeat these bytes without encrypting again.
    r.packet.assign(buf.get(), size_t(len));
    r.state = RCPT_SENT;
    return Built::Done;
}

void SendRetry::Send(const Recipient &r) {
    const std::string &bytes = r.packet.empty() ? shared : r.packet;
    msgMng.SendPacket(r.peer->addr, r.peer->portNo, bytes.data(), int(bytes.size()));
}

// Refused recipients count as settled here. One whose encryption failed stays in RCPT_KEY_READY
// and holds this false, so the ticks go on to the failure question.
bool SendRetry::AllAcknowledged() const {
    for (const Recipient &r : recipients)
        if (r.state != RCPT_DONE && r.state != RCPT_REFUSED)
            return false;
    return true;
}

void SendRetry::EndWatch() {
    // Clearing the flag first means SendEnded is called once, though both Finish and the
    // destructor come through here.
    if (std::exchange(watched, false))
        watch->SendEnded(*this);
}

void SendRetry::EndNow(bool forLater) {
    if (state != SEND_WAITING)
        return;
    host.StopRetryTimer();
    Finish(forLater && !AllAcknowledged() && watched && watch->CanQueue(*this));
}

// SEND_BUSY keeps a late tick from finishing again, and later is set before the watch is told, so
// that LeftForLater already gives the right answer in SendEnded.
void SendRetry::Finish(bool forLater) {
    state = SEND_BUSY;
    later = forLater;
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
    // The count is compared before it goes up: with RetryMax at 3, ticks one to four resend and
    // the fifth opens the question.
    if (retryCount++ <= unsigned(cfg.RetryMax)) {
        SendPass();
        return;
    }
    // Stopped first, so that no tick arrives while the question's nested loop runs.
    host.StopRetryTimer();
    LifeWatch::Token alive = life.Watch();
    MarkSilent();
    if (alive.Gone())
        return;
    questionOpen = true;
    RetryAnswer answer = host.AskRetry(FailureText(), watched && watch->CanQueue(*this));
    if (alive.Gone())
        return;
    questionOpen = false;
    // Receipts may have come in while the question was open, so a Retry with nobody left to reach
    // ends the send instead.
    if (answer == RetryAnswer::Retry && !AllAcknowledged()) {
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
    // CanQueue is asked again, as the watch may answer differently after the nested loop.
    Finish(answer == RetryAnswer::Later && !AllAcknowledged() && watched && watch->CanQueue(*this));
}

// Who has not answered by now shows as silent until it is heard from again.
void SendRetry::MarkSilent() {
    // Recipients in RCPT_KEY_READY are passed over: nothing has been sent to them, so their
    // silence means nothing. The host hears only of peers not already marked.
    for (Recipient &r : recipients) {
        if (r.state != RCPT_SENT && r.state != RCPT_NEED_KEY)
            continue;
        if (!std::exchange(r.peer->silent, true))
            host.PeerSilent(*r.peer);
    }
}

std::string SendRetry::FailureText() const {
    std::string question = UiText(FAILED_TEXT), labels;
    for (const Recipient &r : recipients) {
        if (r.state == RCPT_DONE || r.state == RCPT_REFUSED)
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

// Only a recipient in RCPT_SENT can claim a receipt, so a duplicate from one already done returns
// false. The last receipt closes an open question; without one, the next tick ends the send.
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

// Takes a key only for a recipient still waiting for one. A key that differs from the recorded one
// needs the user's consent before it is accepted and used, and a refusal settles the recipient.
bool SendRetry::OnKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                           std::uint32_t exponent, std::uint32_t capa) {
    if (!key || len <= 0)
        return false;
    for (Recipient &r : recipients) {
        if (r.state != RCPT_NEED_KEY || r.asking || !IsSameAddr(*r.peer, from))
            continue;
        KeyRecord offered;
        offered.key.assign(key, key + len);
        offered.exponent = exponent;
        offered.capa = capa;
        KeyTrust *trust = crypt.Trust();
        if (trust && trust->Check(*r.peer, offered) == KeyCheck::Changed) {
            bool send = false;
            // The object is gone, but the reply was meant for it and still counts as claimed.
            if (!AskKeyChange(r, &send))
                return true;
            if (!send) {
                r.state = RCPT_REFUSED;
                return true;
            }
            trust->Accept(*r.peer, &offered);
        }
        r.peer->pubKey = std::move(offered);
        r.state = RCPT_KEY_READY;
        // Sends at once instead of waiting for the next tick. After Failed the recipient is left
        // for the question; after Gone neither r nor a member may be touched.
        if (BuildEncryptedPacket(r) == Built::Done)
            Send(r);
        return true;
    }
    return false;
}
