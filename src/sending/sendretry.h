#pragma once
// The send action after the window has been read: the recipients' states, the log entry,
// the one shared plain packet and the per-recipient encrypted ones, resending on the
// retry timer until every recipient has sent a receipt, and the failure question. Needs
// no display; the send window owns one and lends it its timer and message boxes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/lifewatch.h"
#include "crypto/keytrust.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "peers/peer.h"

class Cfg;

// Sending states; SEND_WAITING is also the retry timer's id.
enum : int { SEND_IDLE = 0, SEND_WAITING = 258, SEND_BUSY = 263 };
enum : int { RCPT_NEED_KEY = 0, RCPT_KEY_READY = 1, RCPT_PLAIN = 2, RCPT_SENT = 3, RCPT_DONE = 4 };
// The user would not send to a recipient whose encryption changed: never sent, and counted
// as not delivered, but no reason to resend.
constexpr int RCPT_REFUSED = 5;

constexpr int MAX_CRYPT_RECIPIENTS = 10; // more recipients all get the plain packet
constexpr int SEND_TEXT_CUT = 7680;      // bytes of text a message keeps

// Where a text of wire bytes is cut to keep at most room bytes: at the start of the
// character that would not fit whole.
int CutPoint(const char *text, int room);

struct Recipient {
    Peer *peer = nullptr; // one reference held while the record lives
    int state = RCPT_PLAIN;
    std::uint32_t command = 0;
    std::string packet; // an encrypted recipient's own packet; empty for plain ones
    // Its encryption failed (and said so): the passes skip it until the user retries.
    bool cryptFailed = false;
    bool asking = false; // the question about its changed key is open
};

// Encryption as the send action sees it; SendCrypt (send/sendcrypt.h) is the real one.
class MessageCrypt {
public:
    virtual ~MessageCrypt() = default;
    virtual bool HasKey1024() const = 0;
    virtual bool HasKey512() const = 0;
    // The encrypted body of text for peer into out (size bytes); false when it failed
    // (the failure has been shown). May run a nested loop.
    virtual bool EncryptMessage(const Peer &peer, const char *text, char *out, int size) = 0;
    // Asks a recipient for its public key.
    virtual void SendKeyRequest(MsgMng &msgMng, const Peer &to) = 0;
    // The keys recorded for the peers, or none (nothing is checked then).
    virtual KeyTrust *Trust() { return nullptr; }
};

// The answers to the failure question: send again, give up, or keep the message for the
// recipients not reached, to go out when each is next seen.
enum class RetryAnswer { Retry, Cancel, Later };

// What the send action needs from its window.
class SendRetryHost {
public:
    virtual ~SendRetryHost() = default;
    virtual bool StartRetryTimer(unsigned ms) = 0;
    virtual void StopRetryTimer() = 0;
    // The failure question (UTF-8); Later only when canLater (the history keeps this
    // send). Runs a nested loop.
    virtual RetryAnswer AskRetry(const std::string &text, bool canLater) = 0;
    // Every receipt came while the question is open: it closes as if cancelled.
    virtual void CloseQuestion() = 0;
    // The window is finished (UM_SEND_DONE).
    virtual void SendDone() = 0;
    // A recipient's encryption changed (its label, UTF-8): true to send all the same, as
    // it now asks. May run a nested loop.
    virtual bool AskKeyChange(const std::string &) { return false; }
    // A recipient missed every resend and is now marked silent (Peer::silent).
    virtual void PeerSilent(Peer &) {}
};

class SendRetry;

// Follows sends for the history: the start with every recipient listed, each receipt,
// and the end, where who has sent no receipt failed (retries given up, the user
// cancelled, or the send went away) or, when the send was left for later, is queued.
class SendWatch {
public:
    virtual ~SendWatch() = default;
    virtual void SendStarted(const SendRetry &send) = 0;
    // The send is kept, so that its silent recipients can be queued.
    virtual bool CanQueue(const SendRetry &) const { return false; }
    virtual void RecipientDelivered(const SendRetry &send, int index) = 0;
    virtual void SendEnded(const SendRetry &send) = 0;
};

class SendRetry {
public:
    // log may be null (no log entry).
    SendRetry(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt, SendRetryHost &host,
              int packetNo);
    ~SendRetry();
    SendRetry(const SendRetry &) = delete;
    SendRetry &operator=(const SendRetry &) = delete;

    // Set before Start; watch outlives this.
    void SetWatch(SendWatch *w) { watch = w; }
    // The recipients as the sender named them, in row order (a script's addresses); set
    // before Start, may stay empty.
    void SetNames(std::vector<std::string> n) { names = std::move(n); }
    const std::vector<std::string> &Names() const { return names; }
    // The attached paths (wire text) in the order of the attachment list.
    const LogAttachList &FilePaths() const { return filePaths; }
    // Ended by Later: who has not sent a receipt (and was not refused) is queued.
    bool LeftForLater() const { return later; }
    // The recipient will not be sent to: counted neither as delivered nor as waiting.
    static bool IsQueueable(const Recipient &r) {
        return r.state != RCPT_DONE && r.state != RCPT_REFUSED;
    }
    // The attachment list text, or null.
    const char *AttachList() const { return hasAttachList ? attachList.c_str() : nullptr; }

    int PacketNo() const { return packetNo; }
    int State() const { return state; }
    void SetState(int s) { state = s; }
    std::uint32_t Command() const { return command; }
    const std::vector<Recipient> &Recipients() const { return recipients; }
    const char *Text() const { return text.get(); }

    // The most text bytes the message to peers with attachList (or null) carries: less
    // when it goes encrypted, since the encrypted text and the list share the packet.
    int TextRoom(std::uint32_t command, const std::vector<Peer *> &peers,
                 const char *attachList) const;

    // Sends command (options set) with text (wire) and the attachment list text (or null)
    // to the peers, in row order; files names the attachments for the log. The text is cut
    // to TextRoom at a character's start. False, and the state back to SEND_IDLE, without
    // recipients; false too when the window went away during a question.
    bool Start(std::uint32_t command, const std::vector<Peer *> &peers, const char *text,
               const char *attachList = nullptr, const LogAttachList *files = nullptr);
    // False when the window went away meanwhile (an error box's nested loop).
    bool SendPass();
    // A tick of the retry timer.
    void OnTimer();
    // A receipt (or the reply to a query, number 0) from a peer; true when claimed.
    bool OnReceipt(const PeerAddr &from, int number);
    // A public key from a peer whose key is awaited; true when claimed.
    bool OnKeyReply(const PeerAddr &from, const unsigned char *key, int len, std::uint32_t exponent,
                    std::uint32_t capa);
    bool AllAcknowledged() const;
    // Ends a running send now (a shut-down), the silent recipients queued when forLater
    // and the watch can keep them.
    void EndNow(bool forLater);

private:
    enum class Built { Done, Failed, Gone };
    bool CanEncrypt(size_t count) const;
    int CryptRoom(std::uint32_t cmd, const char *attach) const;
    // The user's answer about r's changed encryption; false when the window went away.
    bool AskKeyChange(Recipient &r, bool *send);
    Built BuildEncryptedPacket(Recipient &r);
    void Send(const Recipient &r);
    std::string FailureText() const;
    void MarkSilent();
    void Finish(bool forLater = false);
    void EndWatch();

    MsgMng &msgMng;
    const Cfg &cfg;
    LogMng *log;
    MessageCrypt &crypt;
    SendRetryHost &host;

    int packetNo;
    int state = SEND_IDLE;
    std::uint32_t command = 0;
    unsigned retryCount = 0;
    bool questionOpen = false;
    std::vector<Recipient> recipients;
    std::unique_ptr<char[]> text;
    std::string attachList;
    bool hasAttachList = false;
    std::string shared; // the plain packet, built once
    int cryptRoom = 0;  // bytes an encrypted text may take beside the list
    SendWatch *watch = nullptr;
    bool watched = false; // started and not yet ended for the watch
    bool later = false;
    std::vector<std::string> names;
    LogAttachList filePaths;
    // The question's nested loop may see the window, and with it this object, deleted.
    LifeWatch life;
};
