#pragma once
// The window side of arriving messages and notices: a receive window per message the
// core accepted (shown at once or kept hidden while the tray flashes), the notice boxes
// and absence-reply boxes, replies and the closing of the answered window. The windows
// live in the main window's lists.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/noticebox.h"
#include "core/recvhost.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "recv/recvdlg.h"
#include "settings/cfg.h"

// What this needs from the main window that owns it.
class RecvMsgHost {
public:
    virtual ~RecvMsgHost() = default;
    // Timer 256: FlashStep (restart) and the timer start, unless it runs already.
    virtual bool IsFlashing() = 0;
    virtual void StartFlashing() = 0;
};

class RecvMsg : public RecvHost {
public:
    // mainWin receives the windows' posted messages and owns the two lists: recvWins holds
    // RecvDlg objects, noticeWins NoticeBox objects, each made here.
    RecvMsg(MsgMng &msgMng, Cfg &cfg, TWin &mainWin, RecvMsgHost &host,
            std::vector<TWin *> &recvWins, std::vector<TWin *> &noticeWins);
    RecvMsg(const RecvMsg &) = delete;
    RecvMsg &operator=(const RecvMsg &) = delete;

    // RecvHost.
    int MessageCount() const override;
    int MessagesFrom(std::uint32_t addr) const override;
    bool IsKept(const Packet &packet) const override;
    void ForgetPacketsOf(const PeerAddr &from) override;
    void TakeMessage(std::unique_ptr<RecvMessage> message) override;
    RecvMessage *FindMessage(std::uint64_t scriptId) const override;
    void Opened(RecvMessage &message, bool repeat) override;
    bool OfferOpenedAck(const Packet &packet, int number) override;
    void ShowNotice(std::uint32_t command, const std::string &text, const std::string &caption,
                    int showMode) override;
    void ShowAwayReply(const std::string &text, const std::string &caption) override;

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

    int RecvCount() const { return int(recvWins.size()); }
    int NoticeCount() const { return int(noticeWins.size()); }
    RecvDlg *RecvAt(int i) const { return static_cast<RecvDlg *>(recvWins[size_t(i)]); }
    NoticeBox *NoticeAt(int i) const { return static_cast<NoticeBox *>(noticeWins[size_t(i)]); }
    HWND ReplyTarget() const { return replyTarget; }
    const Packet *ReplyPacket() const { return replyPacket.get(); }

private:
    MsgMng &msgMng;
    Cfg &cfg;
    TWin &mainWin;
    RecvMsgHost &host;

    std::vector<TWin *> &recvWins;
    std::vector<TWin *> &noticeWins;
    int awayBoxes = 0; // absence replies on screen
    HWND replyTarget = nullptr;
    std::unique_ptr<Packet> replyPacket;
};
