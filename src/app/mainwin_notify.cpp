// The main window and the desktop notifications: arriving messages announced, the
// notification's actions answered, and the notification closed once its messages are seen;
// the end of a transfer announced while its receive window is out of sight.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "app/mainwin.h"
#include "notify/msgnotice.h"
#include "notify/notifytext.h"
#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"

namespace {
// A receive window's transfers: the window itself, which closes their notification as
// it goes.
Notifier::TransferKey TransferKeyOf(const RecvDlg &dlg) {
    return std::bit_cast<std::uintptr_t>(&dlg);
}

// A message that takes no reply has none from its window either.
bool Answerable(const RecvDlg &dlg) {
    return !(dlg.GetPacket().command & OPT_NO_REPLY);
}
} // namespace

void MainWin::StartNotifier() {
    notifier = std::make_unique<Notifier>(Notifier::Hooks{
        .open =
            [this](Notifier::SenderKey sender) {
                if (ShowReceived())
                    return;
                for (int i = recvMsg->RecvCount() - 1; i >= 0; i--) {
                    RecvDlg *dlg = recvMsg->RecvAt(i);
                    if (dlg->hWnd && SenderOf(dlg->GetPacket()) == sender) {
                        SetForegroundWindow(dlg->hWnd);
                        return;
                    }
                }
            },
        .reply = [this](Notifier::SenderKey sender) { ReplyFromNotice(sender); },
        .inlineReply = [this](Notifier::SenderKey sender,
                              const std::string &text) { ReplyInline(sender, text); },
        .openTransfer = [this](Notifier::TransferKey transfer) { OpenTransferWindow(transfer); },
    });
}

void MainWin::Announce(const RecvMessage &message, bool popsUp) {
    if (!popsUp)
        SetTrayTip(); // one more unread
    if (!notifier || !NotifyWanted(GetCfg().NotifyMode, popsUp))
        return;
    AnnounceMessage(*notifier, message);
}

void MainWin::ReplyFromNotice(Notifier::SenderKey sender) {
    ShowReceived();
    for (int i = recvMsg->RecvCount() - 1; i >= 0; i--) {
        RecvDlg *dlg = recvMsg->RecvAt(i);
        if (dlg->hWnd && SenderOf(dlg->GetPacket()) == sender && Answerable(*dlg)) {
            // As its Reply button: the quote box decides, an unopened envelope is not quoted.
            dlg->OnCommand(0, IDOK, 0);
            return;
        }
    }
}

void MainWin::ReplyInline(Notifier::SenderKey sender, const std::string &text) {
    for (int i = recvMsg->RecvCount() - 1; i >= 0; i--) {
        RecvDlg *dlg = recvMsg->RecvAt(i);
        if (SenderOf(dlg->GetPacket()) != sender || !Answerable(*dlg))
            continue;
        auto answered = std::make_unique<Packet>(dlg->GetPacket());
        answered->msgBuf[0] = 0; // no quote: the typed text is the whole reply
        answered->exOffset = 0;
        SendDlg *send = NewSendWindow(dlg->hWnd, answered.get());
        if (!send->SendText(text))
            SendDone(*send);
        return;
    }
}

void MainWin::NoticeOpened(const RecvDlg &dlg) {
    if (!notifier)
        return;
    notifier->CloseTransfer(TransferKeyOf(dlg));
    Notifier::SenderKey sender = SenderOf(dlg.GetPacket());
    for (int i = 0; i < recvMsg->RecvCount(); i++) {
        const RecvDlg *other = recvMsg->RecvAt(i);
        if (other != &dlg && SenderOf(other->GetPacket()) == sender)
            return; // more of its messages wait
    }
    notifier->Close(sender);
}

void MainWin::TransferEnded(RecvDlg &dlg, bool ok) {
    bool shown = dlg.hWnd && IsWindowVisible(dlg.hWnd) && !IsIconic(dlg.hWnd);
    const DownloadState *download = dlg.GetDownload();
    if (!notifier || !download || !TransferNotifyWanted(GetCfg().NotifyMode, shown))
        return;
    bool sealed = dlg.GetPacket().command & OPT_SEALED;
    notifier->AddTransfer(TransferKeyOf(dlg), ok, dlg.Message().Head(),
                          TransferBody(ok, sealed, WireToUtf8(download->ResultText())));
}

// The window comes back from the task bar or from hiding, with its result dialog; the
// notification has done its part.
void MainWin::OpenTransferWindow(Notifier::TransferKey transfer) {
    notifier->CloseTransfer(transfer);
    for (int i = 0; i < recvMsg->RecvCount(); i++) {
        RecvDlg *dlg = recvMsg->RecvAt(i);
        if (dlg->hWnd && TransferKeyOf(*dlg) == transfer) {
            ShowWindow(dlg->hWnd, IsIconic(dlg->hWnd) ? SW_RESTORE : SW_SHOW);
            return;
        }
    }
}
