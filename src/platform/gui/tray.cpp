/*
 * Puts an icon into the desktop's notification area through QSystemTrayIcon and turns its
 * activations into messages posted to the owner. Add creates the Qt icon once an area is available
 * and Remove destroys it. That pointer is the state the other calls test, so changes before Add or
 * after Remove report false.
 */
#include "platform/gui/tray.h"

#include <QSystemTrayIcon>

#include "platform/gui/qtext.h"
#include "platform/loop/winpost.h"

TrayIcon::TrayIcon(HWND owner_, UINT callbackMsg_, UINT id_)
    : owner(owner_), callbackMsg(callbackMsg_), id(id_) {}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::Add(const QIcon &image, std::string_view tip) {
    if (!Available())
        return false;
    // A repeated Add keeps the object and its one connection; connecting again would post each
    // click twice.
    if (!icon) {
        icon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(icon.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             LPARAM mouse = 0;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 mouse = WM_LBUTTONDOWN;
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 mouse = WM_LBUTTONDBLCLK;
                                 break;
                             case QSystemTrayIcon::Context:
                                 mouse = WM_RBUTTONUP;
                                 break;
                             default:
                                 return;
                             }
                             // Posted, not called: the owner handles the click after the signal
                             // has returned, so it may call Remove there without deleting the icon
                             // in the middle of its own signal.
                             PostWinMessage(owner, callbackMsg, id, mouse);
                         });
    }
    icon->setIcon(image);
    icon->setToolTip(UiQs(tip));
    icon->show();
    return icon->isVisible();
}

bool TrayIcon::Modify(const QIcon &image, std::string_view tip) {
    if (!icon)
        return false;
    icon->setIcon(image);
    icon->setToolTip(UiQs(tip));
    return true;
}

bool TrayIcon::SetTip(std::string_view tip) {
    if (!icon)
        return false;
    icon->setToolTip(UiQs(tip));
    return true;
}

void TrayIcon::Remove() {
    icon.reset();
}

bool TrayIcon::IsShown() const {
    return icon && icon->isVisible();
}
