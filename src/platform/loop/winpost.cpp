#include "platform/loop/winpost.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

#include "platform/loop/msgwindow.h"
#include "platform/loop/winrecord.h"

namespace {
// One posted message; delivered by the poster object on the loop's thread.
class WinMsgEvent : public QEvent {
public:
    static QEvent::Type Kind() {
        static int kind = QEvent::registerEventType();
        return QEvent::Type(kind);
    }
    WinMsgEvent(HWND h, std::uint64_t serial, UINT m, WPARAM w, LPARAM l)
        : QEvent(Kind()), msg{h, m, w, l}, serial(serial) {}
    MSG msg;
    std::uint64_t serial;
};

class Poster : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent *ev) override {
        if (ev->type() != WinMsgEvent::Kind())
            return QObject::event(ev);
        const auto *post = static_cast<WinMsgEvent *>(ev);
        const MSG &m = post->msg;
        // The record is only looked at here, on the loop's thread: a window destroyed
        // since the post is no longer in the table, or is in it under a new number.
        if (WindowSerial(m.hwnd) == post->serial)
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
    std::uint64_t serial = p ? WindowSerial(h) : 0;
    if (!serial)
        return false;
    QCoreApplication::postEvent(p, new WinMsgEvent(h, serial, msg, w, l));
    return true;
}

LRESULT SendWinMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DeliverMessage(h, msg, w, l);
}
