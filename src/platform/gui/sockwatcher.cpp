#include "platform/gui/sockwatcher.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <memory>
#include <sys/socket.h>

#include "platform/gui/winpost.h"
#include "platform/sockwatch.h"

namespace {
// The registration of one socket. An event is posted once; its notifier is enabled again
// only after the posted message was dispatched, so a handler that has not read yet does
// not get a flood of messages.
class SocketWatch : public QObject {
public:
    SocketWatch(int sd, HWND wnd, UINT msg, long events)
        : sd(sd), wnd(wnd), msg(msg), events(events) {
        if (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) {
            reader = new QSocketNotifier(sd, QSocketNotifier::Read, this);
            connect(reader, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        }
        if (events & FD_CONNECT) {
            writer = new QSocketNotifier(sd, QSocketNotifier::Write, this);
            connect(writer, &QSocketNotifier::activated, this, [this] { OnConnected(); });
            // A failing connect is also readable; it reports as FD_CONNECT alone.
            if (reader)
                reader->setEnabled(false);
        }
    }

private:
    void Post(long event, int error, QSocketNotifier *again) {
        if (again)
            again->setEnabled(false);
        PostWinMessage(wnd, msg, WPARAM(sd), LPARAM(event | long(error) << 16));
        if (!again)
            return;
        QPointer<QSocketNotifier> guard(again);
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard)
                    guard->setEnabled(true);
            },
            Qt::QueuedConnection);
    }

    void OnReadable() {
        if (events & FD_ACCEPT) {
            Post(FD_ACCEPT, 0, reader);
            return;
        }
        char byte;
        ssize_t n = recv(sd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            if (events & FD_READ)
                Post(FD_READ, 0, reader);
            else
                reader->setEnabled(false); // data nobody asked for: wait for re-registration
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        reader->setEnabled(false); // closed: reported once
        if (events & FD_CLOSE)
            Post(FD_CLOSE, n < 0 ? errno : 0, nullptr);
    }

    void OnConnected() {
        int error = 0;
        socklen_t len = sizeof(error);
        getsockopt(sd, SOL_SOCKET, SO_ERROR, &error, &len);
        writer->setEnabled(false);
        Post(FD_CONNECT, error, nullptr);
        if (!error && reader)
            reader->setEnabled(true);
    }

    int sd;
    HWND wnd;
    UINT msg;
    long events;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
};

struct Later {
    void operator()(SocketWatch *w) const { w->deleteLater(); } // may be inside its own slot
};
std::map<int, std::unique_ptr<SocketWatch, Later>> watches; // GUI thread only

bool Watch(int sd, HWND wnd, UINT msg, long events) {
    watches.erase(sd);
    if (events)
        watches[sd].reset(new SocketWatch(sd, wnd, msg, events));
    return true;
}
} // namespace

void InstallSocketWatcher() {
    SetSocketWatchBackend(&Watch);
}
