/*
 * Gives each accepted message a RecvDlg in recvWins, whether or not it has a window yet; a null
 * hWnd is what marks it as hidden. ShowReceived later creates the windows left out by TakeMessage.
 * Finished windows and boxes are queued in done and stay in their lists until DeleteDone, so
 * searches and counts still include them.
 */
#include "app/recvmsg.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/msgrouter.h"
#include "framework/winlist.h"
#include "platform/codepage.h"
#include "platform/gui/sound.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"

namespace {
// Scales the receive limit: a RecvMaxOf of 10 allows 40 notice boxes.
constexpr int NOTICES_PER_RECVMAX = 4;
} // namespace

RecvMsg::RecvMsg(MsgMng &msgMng, Cfg &cfg, RecvMsgHost &host, std::vector<TWin *> &recvWins,
                 std::vector<TWin *> &noticeWins)
    : msgMng(msgMng), cfg(cfg), host(host), recvWins(recvWins), noticeWins(noticeWins) {}

int RecvMsg::MessageCount() const {
    return RecvDlg::Count();
}

void RecvMsg::ForgetPacketsOf(const PeerAddr &from) {
    for (int i = 0; i < RecvCount(); i++)
        RecvAt(i)->ForgetPacketNo(from);
}

bool RecvMsg::IsKept(const Packet &packet) const {
    for (int i = 0; i < RecvCount(); i++)
        if (RecvAt(i)->IsSamePacket(packet))
            return true;
    return false;
}

int RecvMsg::MessagesWhere(const std::function<bool(const Packet &)> &match) const {
    int n = 0;
    for (int i = 0; i < RecvCount(); i++)
        n += match(RecvAt(i)->GetPacket());
    return n;
}

// Id 0 finds nothing, even if a message's own id is 0.
RecvMessage *RecvMsg::FindMessage(std::uint64_t scriptId) const {
    for (int i = 0; i < RecvCount(); i++)
        if (scriptId && RecvAt(i)->Message().ScriptId() == scriptId)
            return &RecvAt(i)->Message();
    return nullptr;
}

// Matches by address, so the message must be the very object a RecvDlg holds; a copy finds no
// window.
void RecvMsg::Opened(RecvMessage &message, bool repeat) {
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        if (&dlg->Message() != &message)
            continue;
        dlg->ShowOpened(repeat);
        return;
    }
}

void RecvMsg::TakeMessage(std::unique_ptr<RecvMessage> message) {
    auto *win = new RecvDlg(std::move(message), msgMng, cfg, &host);
    // Listed before the host hears of it, so that counts taken during Announce include this
    // message.
    recvWins.push_back(win);

    if (!cfg.NoBeep)
        PlayMessageSound(WireToUtf8(cfg.SoundFile));

    if (cfg.NoPopup || (cfg.AbsenceNonPopup && cfg.AbsenceCheck)) {
        // Kept without a window until ShowReceived; the tray flashes meanwhile.
        if (!host.IsFlashing())
            host.StartFlashing();
        host.Announce(win->Message(), false);
        return;
    }
    host.Announce(win->Message(), true);
    // If creation fails the message stays listed without a window: HiddenCount counts it and
    // ShowReceived tries again.
    if (win->CreateModeless()) {
        win->ShowWin(SW_SHOWNORMAL);
        win->ForceForeground();
    }
}

bool RecvMsg::OfferOpenedAck(const Packet &packet, int number) {
    for (int i = 0; i < RecvCount(); i++)
        if (RecvAt(i)->OnOpenedAck(packet, number))
            return true;
    return false;
}

void RecvMsg::ShowNotice(std::uint32_t command, const std::string &text, const std::string &caption,
                         int showMode) {
    // Over the limit the notice is dropped, not kept for later.
    if (NoticeBox::Count() >= NOTICES_PER_RECVMAX * RecvMaxOf(cfg))
        return;
    auto box = std::make_unique<NoticeBox>(&host);
    box->ShowNotice(text, caption, showMode);
    if (command == CMD_VERSION_REPLY)
        box->ForceForeground();
    // From here the list holds the box, and DeleteDone, CloseNotices or CloseAll deletes it.
    noticeWins.push_back(box.release());
}

void RecvMsg::ShowAwayReply(const std::string &text, const std::string &caption) {
    if (awayBoxes >= RecvMaxOf(cfg))
        return;
    awayBoxes++; // the box runs a nested loop: further replies arrive meanwhile
    MessageBoxU8(static_cast<NoticeHost &>(host).CommandWin()->hWnd, text, caption, MB_OK);
    awayBoxes--;
}

int RecvMsg::HiddenCount() const {
    int n = 0;
    for (int i = 0; i < RecvCount(); i++)
        n += !RecvAt(i)->hWnd;
    return n;
}

bool RecvMsg::ShowReceived() {
    bool shown = false;
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        // Windows already open are left alone and do not make the result true.
        if (!dlg->hWnd && dlg->CreateModeless()) {
            dlg->ShowWin(SW_SHOWNORMAL);
            shown = true;
        }
    }
    return shown;
}

void RecvMsg::MessagesWaiting() {
    if (!host.IsFlashing())
        host.StartFlashing();
}

void RecvMsg::RecvDone(RecvDlg &dlg) {
    dlg.Message().Dismiss();
    done.push_back(&dlg);
}

void RecvMsg::NoticeDone(NoticeBox &box) {
    done.push_back(&box);
}

// Emptying done first lets a window that finishes during these deletions wait for the next call.
// Since done mixes both kinds, each entry is tried against both lists.
void RecvMsg::DeleteDone() {
    // Only windows still in a list are deleted: one closed meanwhile is gone already.
    for (TWin *win : std::exchange(done, {})) {
        DeleteWinIn(recvWins, win);
        DeleteWinIn(noticeWins, win);
    }
}

void RecvMsg::CloseNotices() {
    // A finished box deleted here is no longer looked for: its address may be taken anew.
    std::erase_if(done, [this](TWin *win) {
        // Needs noticeWins still filled, so this has to come before the boxes are deleted.
        return std::find(noticeWins.begin(), noticeWins.end(), win) != noticeWins.end();
    });
    DeleteAllWins(noticeWins);
}

void RecvMsg::CloseAll() {
    DeleteAllWins(noticeWins);
    DeleteAllWins(recvWins);
    done.clear();
}

// The null test matters: hidden messages have a null hWnd too, and a send that answers nothing
// would otherwise match the first of them.
void RecvMsg::OnSendSent(HWND target) {
    if (!target || cfg.NoErase)
        return;
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        if (dlg->hWnd == target) {
            // A window that may not close yet stays open, and the search ends here either way.
            if (dlg->IsClosable())
                dlg->OnCommand(0, 2, 0);
            return;
        }
    }
}
