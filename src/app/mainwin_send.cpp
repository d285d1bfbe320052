// The main window and its send windows: opening them, keeping their peer lists current,
// offering them receipts and key replies, and closing the answered receive window after
// a send.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "app/mainwin.h"
#include "platform/gui/window.h"
#include "send/sendshare.h"

// Opens send windows and passes news from the core on to them, all through the one list sendWins,
// which NewSendWindow fills. Peer changes go to each entry, while receipts and key replies are
// offered in list order until one window takes them. A reply carries its receive window's handle
// as target: OpenSendWindow uses it to find a reply already being written, and SendSent hands it
// back so that the answered window can close.
void MainWin::OpenSendWindow(HWND target, const Packet *packet) {
    if (target) {
        for (size_t i = 0; i < sendWins.size(); i++) {
            SendDlg *dlg = SendAt(i);
            // A window already sending is passed over, so a second reply to the same message gets
            // a window of its own.
            if (dlg->ReplyTarget() == target && !dlg->IsSending()) {
                dlg->ShowWin(SW_SHOWDEFAULT);
                SetForegroundWindow(dlg->hWnd);
                return;
            }
        }
    }
    SendDlg *dlg = NewSendWindow(target, packet);
    if (dlg->CreateModeless())
        dlg->ShowWin(SW_SHOWDEFAULT);
    // Nobody known yet: an entry to ourselves lists at least the own copy.
    if (!GetPeers().Count() && !GetCfg().ListGet)
        GetPresence().SendEntry(htonl(INADDR_LOOPBACK), htons(std::uint16_t(core->PortNo())),
                                CMD_HELLO);
}

SendDlg *MainWin::NewSendWindow(HWND target, const Packet *packet) {
    ApplyAppIcon(hMainIcon);
    // Looks through sendWins when called, not now, so it sees the windows of that moment and gives
    // null once none has the number. It captures this: the main window must outlive its use.
    auto ownerOf = [this](int packetNo) -> HWND {
        for (size_t i = 0; i < sendWins.size(); i++)
            if (SendAt(i)->PacketNo() == packetNo)
                return SendAt(i)->hWnd;
        return nullptr;
    };
    Cfg &cfg = GetCfg();
    auto *dlg =
        new SendDlg(GetMsgMng(), GetPeers(), cfg, core->GetLogMng(), core->GetCrypt(),
                    MakeSendShareFactory(core->GetShareList(), cfg, ownerOf), this, target, packet);
    dlg->WatchSends(core->GetHistory());
    sendWins.push_back(dlg);
    ScheduleTestStatus();
    return dlg;
}

void MainWin::SendSent(SendDlg &dlg) {
    const SendRetry &sent = dlg.Sending();
    // Only the opened notices of messages we sealed are shown.
    if (sent.Command() & OPT_SEALED)
        for (const Recipient &r : sent.Recipients())
            core->NoteSealed(r.peer->addr, sent.PacketNo());
    recvMsg->OnSendSent(dlg.ReplyTarget());
}

// When an idle reply to this window is already open, that one comes forward and the packet goes
// unused.
void MainWin::ReplyTo(RecvDlg &dlg) {
    OpenSendWindow(dlg.hWnd, &dlg.GetPacket());
}

void MainWin::InsertPeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->InsertPeer(peer);
}

void MainWin::UpdatePeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->UpdatePeer(peer);
}

void MainWin::RemovePeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->RemovePeer(peer);
}

void MainWin::ClearPeers() {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->ClearPeers();
}

// False means that no send window claimed the receipt.
bool MainWin::OfferReceipt(const PeerAddr &from, int number) {
    for (size_t i = 0; i < sendWins.size(); i++)
        if (SendAt(i)->OnReceipt(from, number))
            return true;
    return false;
}

bool MainWin::OfferKeyReply(const PeerAddr &from, const KeyRecord &key) {
    for (size_t i = 0; i < sendWins.size(); i++)
        if (SendAt(i)->OnKeyReply(from, key.key.data(), key.KeyLen(), key.exponent, key.capa))
            return true;
    return false;
}
