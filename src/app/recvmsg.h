#pragma once
// Arriving messages and notices: repeat detection, receipts, the automatic absence reply,
// the entry to a sender that does not know us, and the receive windows (shown at once or
// kept hidden while the tray flashes); the notices that come back from other peers, shown
// in notice boxes or a message box. The windows live in the main window's lists.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/noticebox.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "net/sealedsent.h"
#include "peers/peerlist.h"
#include "presence/answerlimit.h"
#include "recv/recvdlg.h"
#include "settings/cfg.h"

// What this needs from the main window that owns it.
class RecvMsgHost {
public:
    virtual ~RecvMsgHost() = default;
    // The recent-packet ring.
    virtual bool IsDuplicate(const Packet &packet) = 0;
    // addr and port in network byte order.
    virtual void SendEntry(std::uint32_t addr, std::uint32_t port, std::uint32_t command) = 0;
    // Offers a receipt, or the reply to a query, to the open send windows in turn; true when
    // one claims it.
    virtual bool OfferReceipt(const PeerAddr &from, int number) = 0;
    // The receiver gave up the files of message packetNo.
    virtual void ReleaseFiles(int packetNo, const PeerAddr &receiver) = 0;
    // Timer 256: FlashStep (restart) and the timer start, unless it runs already.
    virtual bool IsFlashing() = 0;
    virtual void StartFlashing() = 0;
    // A message was accepted and has its receive window (shown or kept).
    virtual void MessageShown(RecvDlg &) {}
};

// The automatic explanation of an undecryptable message and the entry sent to an unknown
// sender: once per sender in this many seconds, so many per second in all.
constexpr int ANSWER_REPEAT_SEC = 30;
constexpr int ANSWERS_PER_SEC = 4;
// One address holds at most this share of the receive windows, and so do all senders
// together that are not known peers.
constexpr int RECV_SHARE_PER_ADDR = 4;
constexpr int RECV_SHARE_STRANGERS = 4;

class RecvMsg {
public:
    // mainWin receives the windows' posted messages and owns the two lists: recvWins holds
    // RecvDlg objects, noticeWins NoticeBox objects, each made here.
    RecvMsg(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng, TWin &mainWin,
            RecvMsgHost &host, std::vector<TWin *> &recvWins, std::vector<TWin *> &noticeWins);
    RecvMsg(const RecvMsg &) = delete;
    RecvMsg &operator=(const RecvMsg &) = delete;

    void OnMessage(Packet &packet);
    bool NewReceiveWindow(Packet &packet);
    // CMD_MESSAGE_ACK, CMD_OPENED, CMD_OPENED_ACK, CMD_VERSION_REPLY, CMD_AWAY_REPLY.
    void OnNotice(Packet &packet);
    void OnFilesRelease(Packet &packet);
    // The sender started or left: its open windows match no later packet as a repeat.
    void ForgetPacketsOf(const PeerAddr &from);

    // Creates and shows the receive windows kept hidden; true when there was one.
    bool ShowReceived();
    // UM_RECV_DONE, UM_NOTICE_DONE: unlink and destroy.
    void OnRecvDone(LPARAM window);
    void OnNoticeDone(LPARAM box);
    void CloseNotices();
    void CloseAll();
    // UM_SEND_SENT of a reply to target: close that receive window when it may be.
    void OnSendSent(HWND target);
    // UM_OPEN_SEND: the packet of a reply, taken only from a live receive window; it is
    // recorded (ReplyTarget, ReplyPacket) for the send window that answers it.
    void OnOpenSend(WPARAM target, LPARAM packet);

    // Send windows note here each recipient of a sealed message they send.
    SealedSent &Sealed() { return sealedSent; }

    int RecvCount() const { return int(recvWins.size()); }
    int NoticeCount() const { return int(noticeWins.size()); }
    RecvDlg *RecvAt(int i) const { return static_cast<RecvDlg *>(recvWins[size_t(i)]); }
    NoticeBox *NoticeAt(int i) const { return static_cast<NoticeBox *>(noticeWins[size_t(i)]); }
    HWND ReplyTarget() const { return replyTarget; }
    const Packet *ReplyPacket() const { return replyPacket.get(); }

private:
    // The packets of the recent-packet ring that were not taken (no room, or no one can
    // read them): a repeat of one is no repeat of a message shown.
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
        std::array<Slot, 16> slots{};
        size_t next = 0;
    };

    int RecvMax() const;
    bool IsShown(const Packet &packet);
    int WindowsFrom(std::uint32_t addr) const;
    bool IsKnown(const PeerAddr &addr) const;
    bool HasRoomFor(const Packet &packet) const;
    int StrangerWindows() const;
    // The receive window of a message, or none when it cannot be read (its sender may be
    // told why).
    std::unique_ptr<RecvDlg> ReadMessage(Packet &packet);
    bool AddReceiveWindow(std::unique_ptr<RecvDlg> dlg);

    MsgMng &msgMng;
    Cfg &cfg;
    PeerList &peers;
    LogMng &logMng;
    TWin &mainWin;
    RecvMsgHost &host;

    std::vector<TWin *> &recvWins;
    std::vector<TWin *> &noticeWins;
    int awayBoxes = 0; // absence replies on screen
    SealedSent sealedSent;
    // Answers that a forged packet could ask for in floods.
    AnswerLimit explainLimit{ANSWER_REPEAT_SEC, ANSWERS_PER_SEC};
    AnswerLimit entryLimit{ANSWER_REPEAT_SEC, ANSWERS_PER_SEC};
    NotTaken notTaken;
    HWND replyTarget = nullptr;
    std::unique_ptr<Packet> replyPacket;
};
