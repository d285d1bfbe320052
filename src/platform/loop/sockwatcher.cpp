#include "platform/loop/sockwatcher.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <memory>
#include <sys/socket.h>

#include "platform/loop/winpost.h"
#include "platform/sockwatch.h"

namespace {
// The registration of one socket. FD_READ and FD_ACCEPT are posted once and come again
// only after the socket was read or accepted from (Rearm); FD_CONNECT and FD_CLOSE once.
class SocketWatch : public QObject {
public:
    SocketWatch(int sd, HWND wnd, UINT msg, long events)
        : sd(sd), wnd(wnd), msg(msg), events(events), datagram(IsDatagram(sd)) {
        if (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) {
            reader = new QSocketNotifier(sd, QSocketNotifier::Read, this);
            connect(reader, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        }
        if (events & FD_CONNECT) {
            connecting = true;
            writer = new QSocketNotifier(sd, QSocketNotifier::Write, this);
            connect(writer, &QSocketNotifier::activated, this, [this] { OnConnected(); });
            // A failing connect is also readable; it reports as FD_CONNECT alone.
            if (reader)
                reader->setEnabled(false);
        }
    }

    // Switched on later in the loop: the read that asks for it may come from a handler
    // of this very notifier.
    void Rearm() {
        QPointer<QSocketNotifier> guard(reader);
        QMetaObject::invokeMethod(
            this,
            [this, guard] {
                if (guard && !closed && !connecting)
                    guard->setEnabled(true);
            },
            Qt::QueuedConnection);
    }

private:
    static bool IsDatagram(int sd) {
        int type = 0;
        socklen_t len = sizeof(type);
        return getsockopt(sd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM;
    }

    void Post(long event, int error) {
        PostWinMessage(wnd, msg, WPARAM(sd), LPARAM(event | long(error) << 16));
    }

    void OnReadable() {
        reader->setEnabled(false); // until the socket is read, accepted from or closed
        if (events & FD_ACCEPT) {
            Post(FD_ACCEPT, 0);
            return;
        }
        // A datagram socket never closes: an empty datagram peeks as 0 bytes and a
        // pending error as -1, and either is left for the reader, whose read re-arms.
        if (datagram) {
            if (events & FD_READ)
                Post(FD_READ, 0);
            return;
        }
        char byte;
        ssize_t n = recv(sd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            if (events & FD_READ)
                Post(FD_READ, 0);
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            reader->setEnabled(true);
            return;
        }
        int error = n < 0 ? errno : 0;
        closed = true;
        if (events & FD_CLOSE)
            Post(FD_CLOSE, error);
    }

    void OnConnected() {
        int error = 0;
        socklen_t len = sizeof(error);
        getsockopt(sd, SOL_SOCKET, SO_ERROR, &error, &len);
        writer->setEnabled(false);
        connecting = false;
        Post(FD_CONNECT, error);
        if (!error && reader)
            reader->setEnabled(true);
    }

    int sd;
    HWND wnd;
    UINT msg;
    long events;
    bool datagram;
    QSocketNotifier *reader = nullptr;
    QSocketNotifier *writer = nullptr;
    bool connecting = false;
    bool closed = false;
};

struct Later {
    void operator()(SocketWatch *w) const { w->deleteLater(); } // may be inside its own slot
};
std::map<int, std::unique_ptr<SocketWatch, Later>> watches; // loop thread only

bool Watch(int sd, HWND wnd, UINT msg, long events) {
    watches.erase(sd);
    if (events)
        watches[sd].reset(new SocketWatch(sd, wnd, msg, events));
    return true;
}

// Registered sockets are read on the loop's thread; a worker's socket is detached first.
void Rearm(int sd) {
    if (auto it = watches.find(sd); it != watches.end())
        it->second->Rearm();
}
} // namespace

void InstallSocketWatcher() {
    SetSocketWatchBackend({&Watch, &Rearm});
}
