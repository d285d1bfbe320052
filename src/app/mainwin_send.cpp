// The main window and its send windows: opening them, keeping their peer lists current,
// offering them receipts, and closing the answered receive window after a send. The
// scripts' sends get the receipts and keys no window took, and learn of peer changes.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "app/mainwin.h"
#include "platform/gui/window.h"
#include "send/sendshare.h"

void MainWin::OpenSendWindow(HWND target, const Packet *packet) {
    if (target) {
        for (size_t i = 0; i < sendWins.size(); i++) {
            SendDlg *dlg = SendAt(i);
            if (dlg->ReplyTarget() == target && !dlg->IsSending()) {
                dlg->ShowWin(SW_SHOWDEFAULT);
                SetForegroundWindow(dlg->hWnd);
                return;
            }
        }
    }
    ApplyAppIcon();
    auto ownerOf = [this](int packetNo) -> HWND {
        for (size_t i = 0; i < sendWins.size(); i++)
            if (SendAt(i)->PacketNo() == packetNo)
                return SendAt(i)->hWnd;
        return nullptr;
    };
    auto *dlg = new SendDlg(*msgMng, peers, *cfg, *logMng, *crypt,
                            MakeSendShareFactory(*shareList, *cfg, ownerOf), this, target, packet);
    sendWins.push_back(dlg);
    ScheduleTestStatus();
    if (dlg->CreateModeless())
        dlg->ShowWin(SW_SHOWDEFAULT);
    // Nobody known yet: an entry to ourselves lists at least the own copy.
    if (!peers.Count() && !cfg->ListGet)
        presence->SendEntry(htonl(INADDR_LOOPBACK), htons(std::uint16_t(portNo)), CMD_HELLO);
}

void MainWin::NoteSealed(std::uint32_t addr, int packetNo) {
    recvMsg->Sealed().Note(addr, packetNo);
}

void MainWin::OnSendSent(LPARAM window) {
    for (size_t i = 0; i < sendWins.size(); i++) {
        if (LPARAM(sendWins[i]) != window)
            continue;
        const SendRetry &sent = SendAt(i)->Sending();
        // Only the opened notices of messages we sealed are shown.
        if (sent.Command() & OPT_SEALED)
            for (const Recipient &r : sent.Recipients())
                NoteSealed(r.peer->addr, sent.PacketNo());
        recvMsg->OnSendSent(SendAt(i)->ReplyTarget());
    }
}

void MainWin::InsertPeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->InsertPeer(peer);
    NotifyScriptPeers();
}

void MainWin::UpdatePeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->UpdatePeer(peer);
    NotifyScriptPeers();
}

void MainWin::RemovePeer(Peer *peer) {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->RemovePeer(peer);
    NotifyScriptPeers();
}

void MainWin::ClearPeers() {
    for (size_t i = 0; i < sendWins.size(); i++)
        SendAt(i)->ClearPeers();
    NotifyScriptPeers();
}

bool MainWin::OfferReceipt(const PeerAddr &from, int number) {
    for (size_t i = 0; i < sendWins.size(); i++)
        if (SendAt(i)->OnReceipt(from, number))
            return true;
    return script && script->OfferReceipt(from, number);
}

bool MainWin::OfferKeyReply(const PeerAddr &from, const KeyRecord &key) {
    for (size_t i = 0; i < sendWins.size(); i++)
        if (SendAt(i)->OnKeyReply(from, key.key.data(), key.KeyLen(), key.exponent, key.capa))
            return true;
    return script &&
           script->OfferKeyReply(from, key.key.data(), key.KeyLen(), key.exponent, key.capa);
}

void MainWin::NotifyScriptPeers() {
    if (script)
        script->NotifyPeersChanged();
}
