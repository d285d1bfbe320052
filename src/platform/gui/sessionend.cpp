/*
 * Turns Qt's session commit request and its about-to-quit signal into WM_ENDSESSION for h.
 */
#include "platform/gui/sessionend.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "platform/gui/platformwindow.h"
#include "platform/loop/winpost.h"

void WatchSessionEnd(HWND h) {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    QWidget *widget = HwndWidget(h);
    if (!app || !widget)
        return;
    // Both connections use widget as context, so Qt drops them when it is destroyed and h is not
    // messaged afterwards.
    auto end = [h] { SendWinMessage(h, WM_ENDSESSION, 1, 0); };
    // The last word the session manager gives before it ends the program.
    QObject::connect(app, &QGuiApplication::commitDataRequest, widget,
                     [end](QSessionManager &) { end(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, widget, end);
}
