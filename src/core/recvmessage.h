#pragma once
// One accepted message as the receiving side keeps it, without a window: the packet copy
// (decrypted), the sender's label, the decoded attachments, the log entry, the opened
// state and the opened notice with its repeats. A receive window shows one; headless,
// the core keeps it until a script opens it.
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "transfer/sharefile.h"

class MsgHistory;

class RecvMessage {
public:
    // The packet is copied; the log entry is written here unless the message is locked
    // and is to be logged when opened.
    RecvMessage(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg, LogMng &logMng);
    // One brought back from the history: received at time, its text in clear, files as
    // offered (or null); neither decrypted nor logged again.
    RecvMessage(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg, LogMng &logMng,
                std::int64_t time, std::unique_ptr<ShareEntry> files);
    // Offered files that were not fetched are released towards the sender.
    ~RecvMessage();
    RecvMessage(const RecvMessage &) = delete;
    RecvMessage &operator=(const RecvMessage &) = delete;

    // False when the message could not be read (an encrypted body that does not decrypt).
    bool IsUsable() const { return usable; }
    bool IsUndecryptable() const { return undecryptable; }
    // The automatic explanation of an undecryptable message; the caller limits it.
    void TellUndecryptable();

    // The lock password as the prompt checks it (wire bytes).
    bool CheckPassword(const char *typed) const;
    // The envelope is opened: the locked message is logged now when it was held back,
    // and a sealed one sends its opened notice. True when that notice is to be repeated
    // (RepeatOpened on the owner's timer). Nothing happens the second time.
    bool Open();
    // A plain message counts as opened as soon as it is shown.
    void MarkOpened();
    // One repeat of the opened notice; false once the limit is reached (nothing sent).
    bool RepeatOpened();
    // The receipt of our opened notice: true when it is ours.
    bool IsOpenedAck(const Packet &packet, int number) const;

    bool IsSamePacket(const Packet &packet) const;
    // When from sent this message: its number marks no repeat any more.
    void ForgetPacketNo(const PeerAddr &from);

    bool IsOpened() const { return opened; }
    // The user closed its window, or a copy without windows handed a plain one to the
    // scripts: it is no longer unread in the history (opened or, if not, closed).
    void Dismiss();
    // It goes without releasing its files towards the sender: it waits in the history,
    // which offers them again when it comes back.
    void KeepOffer() { shareInfo.reset(); }
    // Its row in the history (0: not kept); opening and dismissing update it there.
    void SetHistory(MsgHistory *history, std::int64_t id);
    std::int64_t HistoryId() const { return historyId; }
    // Called once when the text is opened (at once for a message that is not sealed).
    void SetOpenedHook(std::function<void(const Packet &)> hook) { openedHook = std::move(hook); }

    // The number the scripts know it by, 0 before they were told.
    std::uint64_t ScriptId() const { return scriptId; }
    void SetScriptId(std::uint64_t id) { scriptId = id; }

    // The packet copy; after a reply its text is the quote.
    Packet &GetPacket() { return *msg; }
    const Packet &GetPacket() const { return *msg; }
    // UTF-8: the sender label.
    const std::string &Head() const { return head; }
    const std::tm &RecvTime() const { return recvTime; }
    std::uint32_t CryptCapa() const { return cryptCapa; }
    // The decoded attachment list, or none.
    ShareEntry *GetShareInfo() { return shareInfo.get(); }
    const ShareEntry *GetShareInfo() const { return shareInfo.get(); }

private:
    void WriteLog(); // the entry with its attachment names

    MsgMng &msgMng;
    PeerList &peers;
    Cfg &cfg;
    LogMng &logMng;

    std::unique_ptr<Packet> msg;
    std::string head;
    std::tm recvTime{};
    bool opened = false;
    std::function<void(const Packet &)> openedHook;
    bool usable = true;
    bool undecryptable = false;
    bool packetNoForgotten = false; // its sender started or left since
    std::uint32_t cryptCapa = 0;    // the chosen word of an encrypted message
    std::unique_ptr<ShareEntry> shareInfo;

    std::uint64_t scriptId = 0;
    MsgHistory *history = nullptr;
    std::int64_t historyId = 0;
    unsigned openedRetry = 0;
    std::unique_ptr<char[]> openedBuf;
    int openedNo = 0;
};
