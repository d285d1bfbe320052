// The main window and the desktop notifications: arriving messages announced, the
// notification's actions answered, and the notification closed once its messages are seen.
#include <string>

#include "app/mainwin.h"
#include "notify/msgnotice.h"
#include "notify/notifytext.h"
#include "platform/gui/window.h"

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
        .inlineReply = nullptr,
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
        if (dlg->hWnd && SenderOf(dlg->GetPacket()) == sender) {
            ReplyTo(*dlg);
            return;
        }
    }
}

void MainWin::NoticeOpened(const RecvDlg &dlg) {
    if (!notifier)
        return;
    Notifier::SenderKey sender = SenderOf(dlg.GetPacket());
    for (int i = 0; i < recvMsg->RecvCount(); i++) {
        const RecvDlg *other = recvMsg->RecvAt(i);
        if (other != &dlg && SenderOf(other->GetPacket()) == sender)
            return; // more of its messages wait
    }
    notifier->Close(sender);
}
