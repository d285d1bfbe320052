#pragma once
// Arriving messages and notices, decided without a window: repeat detection and the
// limits of kept messages, receipts, the automatic absence reply, the entry to a sender
// that does not know us, and where each notice goes. The messages themselves and what a
// user sees of them are the RecvHost's.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/absence.h"
#include "core/recvhost.h"
#include "core/recvmessage.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "net/sealedsent.h"
#include "peers/peerlist.h"
#include "presence/answerlimit.h"
#include "settings/cfg.h"

// The automatic explanation of an undecryptable message and the entry sent to an unknown
// sender: once per sender in this many seconds, so many per second in all.
constexpr int ANSWER_REPEAT_SEC = 30;
constexpr int ANSWERS_PER_SEC = 4;
// One address holds at most this share of the kept messages, and so do all senders
// together that are not known peers (their addresses are forged at will).
constexpr int RECV_SHARE_PER_ADDR = 4;
constexpr int RECV_SHARE_STRANGERS = 4;

// RecvMax of the settings, at least 1.
int RecvMaxOf(const Cfg &cfg);

class MsgRouter {
public:
    // What the core does around routing; every one is set, but for the last two where
    // there is no history.
    struct Hooks {
        // The recent-packet ring of the dispatch.
        std::function<bool(const Packet &packet)> isDuplicate;
        // addr and port in network byte order.
        std::function<void(std::uint32_t addr, std::uint32_t port, std::uint32_t command)>
            sendEntry;
        // A receipt, or the reply to a query, offered to the sends; true when one claims it.
        std::function<bool(const PeerAddr &from, int number)> offerReceipt;
        // A readable message was accepted; its receipt has not gone out yet.
        std::function<void(RecvMessage &message)> accepted;
        // The receiver gave up the files of message packetNo.
        std::function<void(int packetNo, const PeerAddr &receiver)> releaseFiles;
        // A message past its sender's share of windows may wait in the history.
        std::function<bool(const Packet &packet)> mayKeepUnread;
        // Such a message, accepted and answered: it waits there for a window.
        std::function<void(std::unique_ptr<RecvMessage> message)> deferred;
    };

    MsgRouter(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng, const Absence &absence,
              RecvHost &host, Hooks hooks);
    MsgRouter(const MsgRouter &) = delete;
    MsgRouter &operator=(const MsgRouter &) = delete;

    void OnMessage(Packet &packet);
    // CMD_MESSAGE_ACK, CMD_OPENED, CMD_OPENED_ACK, CMD_VERSION_REPLY, CMD_AWAY_REPLY.
    void OnNotice(Packet &packet);
    void OnFilesRelease(Packet &packet);

    // Sends note here each recipient of a sealed message they send: only its opened
    // notice is shown.
    SealedSent &Sealed() { return sealedSent; }

private:
    // The packets of the recent-packet ring that were not taken (no room, or no one can
    // read them): a repeat of one is no repeat of a message kept.
    class NotTaken {
    public:
        void Note(const Packet &packet);
        bool Holds(const Packet &packet) const;
        void Forget(const Packet &packet);

    private:
        struct Slot {
            std::int32_t packetNo = 0;
            std::uint32_t addr = 0, port = 0;
        };
        std::array<Slot, 16> ring{};
        size_t next = 0;
    };

    enum class Room { Some, OverShare, None };
    bool IsKnown(const PeerAddr &addr) const;
    Room RoomFor(const Packet &packet) const;

    MsgMng &msgMng;
    Cfg &cfg;
    PeerList &peers;
    LogMng &logMng;
    const Absence &absence;
    RecvHost &host;
    Hooks hooks;

    SealedSent sealedSent;
    // Answers that a forged packet could ask for in floods.
    AnswerLimit explainLimit{ANSWER_REPEAT_SEC, ANSWERS_PER_SEC};
    AnswerLimit entryLimit{ANSWER_REPEAT_SEC, ANSWERS_PER_SEC};
    NotTaken notTaken;
};
