#include "app/recvmsg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/winlist.h"
#include "platform/codepage.h"
#include "platform/gui/sound.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "settings/cfglabel.h"
#include "util/timetext.h"

namespace {
constexpr int NOTICES_PER_RECVMAX = 4;

bool Answers(const Packet &packet) {
    return !(packet.command & (OPT_BROADCAST | OPT_AUTO_REPLY));
}

// "Jan 05 14:07" of the current time: without the weekday, cut at the last ':'.
std::string ShortTimeText() {
    std::string t = MakeTimeText();
    size_t space = t.find(' ');
    if (space != std::string::npos)
        t.erase(0, space + 1);
    size_t colon = t.rfind(':');
    if (colon != std::string::npos)
        t.erase(colon);
    return t;
}
} // namespace

RecvMsg::RecvMsg(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng, TWin &mainWin,
                 RecvMsgHost &host, std::vector<TWin *> &recvWins, std::vector<TWin *> &noticeWins)
    : msgMng(msgMng), cfg(cfg), peers(peers), logMng(logMng), mainWin(mainWin), host(host),
      recvWins(recvWins), noticeWins(noticeWins) {}

int RecvMsg::RecvMax() const {
    return std::max(cfg.RecvMax, 1);
}

void RecvMsg::ForgetPacketsOf(const PeerAddr &from) {
    for (int i = 0; i < RecvCount(); i++)
        RecvAt(i)->ForgetPacketNo(from);
}

bool RecvMsg::IsShown(const Packet &packet) {
    for (int i = 0; i < RecvCount(); i++)
        if (RecvAt(i)->IsSamePacket(packet))
            return true;
    return false;
}

int RecvMsg::WindowsFrom(std::uint32_t addr) const {
    int n = 0;
    for (int i = 0; i < RecvCount(); i++)
        n += RecvAt(i)->GetPacket().addr == addr;
    return n;
}

bool RecvMsg::IsKnown(const PeerAddr &addr) const {
    return peers.HasView(PEER_VIEW_ADDR) && peers.Find(PEER_VIEW_ADDR, addr);
}

void RecvMsg::OnMessage(Packet &packet) {
    if (RecvDlg::Count() >= RecvMax()) // still recorded in the ring by the dispatch
        return;
    bool shown = IsShown(packet);
    // One sender cannot take every window and leave everyone else unanswered. As over
    // RecvMax, neither the message nor its repeats get a receipt: its sender reports it
    // as not delivered.
    if (!shown && WindowsFrom(packet.addr) >= std::max(RecvMax() / RECV_SHARE_PER_ADDR, 1))
        return;
    if (shown || host.IsDuplicate(packet)) {
        // The sender repeats because our receipt was lost.
        if ((packet.command & OPT_RECEIPT) && Answers(packet))
            msgMng.SendNumber(packet, CMD_MESSAGE_ACK, packet.packetNo);
        return;
    }
    if (Answers(packet)) {
        if (packet.command & OPT_RECEIPT)
            msgMng.SendNumber(packet, CMD_MESSAGE_ACK, packet.packetNo);
        int choice = cfg.AbsenceChoice;
        if (cfg.AbsenceCheck && choice >= 0 && choice < int(cfg.AbsenceStr.size()) &&
            cfg.AbsenceStr[size_t(choice)][0])
            msgMng.SendCommandTo(packet, CMD_MESSAGE | OPT_AUTO_REPLY,
                                 cfg.AbsenceStr[size_t(choice)].data());
        if (!(packet.command & OPT_NO_REPLY) && peers.HasView(PEER_VIEW_ADDR) && !IsKnown(packet) &&
            entryLimit.Allow(packet.addr, packet.portNo, 0, NowSeconds()))
            host.SendEntry(packet.addr, packet.portNo, CMD_HELLO);
    }
    NewReceiveWindow(packet);
}

bool RecvMsg::NewReceiveWindow(Packet &packet) {
    auto dlg = std::make_unique<RecvDlg>(msgMng, packet, peers, cfg, logMng, &mainWin);
    if (!dlg->IsUsable()) {
        // A stranger learns nothing from it, and a flood of such packets gets few answers.
        if (dlg->IsUndecryptable() && IsKnown(packet) &&
            explainLimit.Allow(packet.addr, packet.portNo, 0, NowSeconds()))
            dlg->TellUndecryptable();
        return false;
    }
    RecvDlg *win = dlg.release();
    recvWins.push_back(win);
    host.MessageShown(*win);

    if (!cfg.NoBeep)
        PlayMessageSound(WireToUtf8(cfg.SoundFile));

    if (cfg.NoPopup || (cfg.AbsenceNonPopup && cfg.AbsenceCheck)) {
        // Kept without a window until ShowReceived; the tray flashes meanwhile.
        if (!host.IsFlashing())
            host.StartFlashing();
        return true;
    }
    if (win->CreateModeless()) {
        win->ShowWin(SW_SHOWNORMAL);
        win->ForceForeground();
    }
    return true;
}

void RecvMsg::OnNotice(Packet &packet) {
    std::uint32_t cmd = GET_MODE(packet.command);
    if (cmd == CMD_OPENED) {
        if (packet.command & OPT_OPEN_ACK)
            msgMng.SendNumber(packet, CMD_OPENED_ACK, packet.packetNo);
    } else {
        int n =
            (cmd == CMD_MESSAGE_ACK || cmd == CMD_OPENED_ACK) ? ParseWireNumber(packet.msgBuf) : 0;
        if (cmd == CMD_OPENED_ACK) {
            for (int i = 0; i < RecvCount(); i++)
                if (RecvAt(i)->OnOpenedAck(packet, n))
                    break;
            return;
        }
        if (!host.OfferReceipt(packet, n))
            return;
    }
    if (host.IsDuplicate(packet))
        return;

    int showMode = cfg.MsgMinimize ? SW_MINIMIZE : SW_SHOW;
    char label[MAX_PEERLABEL];
    MakePeerLabelByAddr(cfg, packet, peers, label);
    if (char *paren = strchr(label, '('))
        *paren = 0;
    std::string caption = WireToUtf8(label);
    std::string text;
    switch (cmd) {
    case CMD_OPENED:
        // Only for a sealed message sent from here to that address.
        if (!cfg.OpenCheck || !sealedSent.Take(packet.addr, ParseWireNumber(packet.msgBuf)))
            return;
        text = UiText("信封已经被打开\r\n(") + ShortTimeText() + ")";
        break;
    case CMD_VERSION_REPLY:
    case CMD_AWAY_REPLY:
        showMode = SW_SHOW;
        text = WireToUtf8(packet.msgBuf);
        break;
    default: // CMD_MESSAGE_ACK: the claiming send window has done the work
        return;
    }

    if (cmd == CMD_AWAY_REPLY) {
        if (awayBoxes >= RecvMax())
            return;
        awayBoxes++; // the box runs a nested loop: further replies arrive meanwhile
        MessageBoxU8(mainWin.hWnd, text, caption, MB_OK);
        awayBoxes--;
        return;
    }
    if (NoticeBox::Count() >= NOTICES_PER_RECVMAX * RecvMax())
        return;
    auto box = std::make_unique<NoticeBox>(&mainWin);
    box->ShowNotice(text, caption, showMode);
    if (cmd == CMD_VERSION_REPLY)
        box->ForceForeground();
    noticeWins.push_back(box.release());
}

void RecvMsg::OnFilesRelease(Packet &packet) {
    host.ReleaseFiles(ParseWireNumber(packet.msgBuf), packet);
}

bool RecvMsg::ShowReceived() {
    bool shown = false;
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        if (!dlg->hWnd && dlg->CreateModeless()) {
            dlg->ShowWin(SW_SHOWNORMAL);
            shown = true;
        }
    }
    return shown;
}

void RecvMsg::OnRecvDone(LPARAM window) {
    if (replyTarget && LPARAM(FindWin(replyTarget)) == window)
        replyTarget = nullptr;
    DeleteWinIn(recvWins, reinterpret_cast<TWin *>(window));
}

void RecvMsg::OnNoticeDone(LPARAM box) {
    DeleteWinIn(noticeWins, reinterpret_cast<TWin *>(box));
}

void RecvMsg::CloseNotices() {
    DeleteAllWins(noticeWins);
}

void RecvMsg::CloseAll() {
    DeleteAllWins(noticeWins);
    DeleteAllWins(recvWins);
    replyTarget = nullptr;
    replyPacket.reset();
}

void RecvMsg::OnSendSent(HWND target) {
    if (!target || cfg.NoErase)
        return;
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        if (dlg->hWnd == target) {
            if (dlg->IsClosable())
                dlg->OnCommand(0, 2, 0);
            return;
        }
    }
}

void RecvMsg::OnOpenSend(WPARAM target, LPARAM packet) {
    replyTarget = nullptr;
    replyPacket.reset();
    if (!target)
        return;
    // The pointer is only trusted while the window that posted it lives.
    for (int i = 0; i < RecvCount(); i++) {
        RecvDlg *dlg = RecvAt(i);
        if (WPARAM(dlg->hWnd) == target && LPARAM(&dlg->GetPacket()) == packet) {
            replyTarget = dlg->hWnd;
            replyPacket = std::make_unique<Packet>(dlg->GetPacket());
            return;
        }
    }
}
