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

// What this needs from the main window that owns it; the windows made here report to it.
class RecvMsgHost : public RecvWinHost, public NoticeHost {
public:
    // Timer 256: FlashStep (restart) and the timer start, unless it runs already.
    virtual bool IsFlashing() = 0;
    virtual void StartFlashing() = 0;
    // An accepted message, its window shown at once (popsUp) or kept hidden.
    virtual void Announce(const RecvMessage &, bool /*popsUp*/) {}
};

class RecvMsg : public RecvHost {
public:
    // The host owns the two lists: recvWins holds RecvDlg objects, noticeWins NoticeBox
    // objects, each made here.
    RecvMsg(MsgMng &msgMng, Cfg &cfg, RecvMsgHost &host, std::vector<TWin *> &recvWins,
            std::vector<TWin *> &noticeWins);
    RecvMsg(const RecvMsg &) = delete;
    RecvMsg &operator=(const RecvMsg &) = delete;

    // RecvHost.
    int MessageCount() const override;
    int MessagesWhere(const std::function<bool(const Packet &)> &match) const override;
    bool IsKept(const Packet &packet) const override;
    void ForgetPacketsOf(const PeerAddr &from) override;
    void TakeMessage(std::unique_ptr<RecvMessage> message) override;
    RecvMessage *FindMessage(std::uint64_t scriptId) const override;
    void MessagesWaiting() override;
    void Opened(RecvMessage &message, bool repeat) override;
    bool OfferOpenedAck(const Packet &packet, int number) override;
    void ShowNotice(std::uint32_t command, const std::string &text, const std::string &caption,
                    int showMode) override;
    void ShowAwayReply(const std::string &text, const std::string &caption) override;

    // Creates and shows the receive windows kept hidden; true when there was one.
    bool ShowReceived();
    // A window or box that is finished goes at the next DeleteDone (UM_RECV_DONE,
    // UM_NOTICE_DONE), outside its own handlers.
    void RecvDone(RecvDlg &dlg);
    void NoticeDone(NoticeBox &box);
    void DeleteDone();
    void CloseNotices();
    void CloseAll();
    // A reply to target was sent: close that receive window when it may be.
    void OnSendSent(HWND target);

    int RecvCount() const { return int(recvWins.size()); }
    // Messages kept without a window yet: the unread ones.
    int HiddenCount() const;
    int NoticeCount() const { return int(noticeWins.size()); }
    RecvDlg *RecvAt(int i) const { return static_cast<RecvDlg *>(recvWins[size_t(i)]); }
    NoticeBox *NoticeAt(int i) const { return static_cast<NoticeBox *>(noticeWins[size_t(i)]); }

private:
    MsgMng &msgMng;
    Cfg &cfg;
    RecvMsgHost &host;

    std::vector<TWin *> &recvWins;
    std::vector<TWin *> &noticeWins;
    std::vector<TWin *> done; // finished, deleted at DeleteDone
    int awayBoxes = 0;        // absence replies on screen
};
