#include "platform/gui/winpost.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"

namespace {
// One posted message; delivered by the poster object on the GUI thread.
class WinMsgEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static int kind = QEvent::registerEventType();
        return QEvent::Type(kind);
    }
    WinMsgEvent(HWND h, UINT m, WPARAM w, LPARAM l) : QEvent(Kind()), msg{h, m, w, l} {}
    MSG msg;
};

class Poster : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *ev) override {
        if (ev->type() != WinMsgEvent::Kind())
            return QObject::event(ev);
        const MSG &m = static_cast<WinMsgEvent *>(ev)->msg;
        // The handle is only looked at here, on the GUI thread: a window destroyed
        // since the post is no longer in the table.
        if (IsWindow(m.hwnd))
            DeliverMessage(m.hwnd, m.message, m.wParam, m.lParam);
        return true;
    }
};

std::atomic<Poster *> poster{nullptr};
} // namespace

void StartPosting() {
    if (!poster.load())
        poster.store(new Poster(QCoreApplication::instance()));
}

bool PostWinMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    Poster *p = poster.load();
    if (!h || !p)
        return false;
    QCoreApplication::postEvent(p, new WinMsgEvent(h, msg, w, l));
    return true;
}

LRESULT SendWinMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DeliverMessage(h, msg, w, l);
}
