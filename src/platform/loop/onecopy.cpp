#include "platform/loop/onecopy.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/runtimedir.h"

namespace {
constexpr int CALL_TIMEOUT_SEC = 2;

std::string SocketPath(const std::string &className) {
    return RuntimeDir() + "/" + className;
}

// False when the path does not fit a socket address.
bool FillAddr(const std::string &path, sockaddr_un *addr) {
    *addr = {};
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr->sun_path))
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}
} // namespace

CopyLock::CopyLock(const std::string &className) {
    std::string dir = RuntimeDir();
    if (dir.empty())
        return;
    std::string path = dir + "/" + className + ".lock";
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
}

void CopyLock::Release() {
    if (fd >= 0)
        close(fd); // drops the lock
    fd = -1;
}

bool CallRunningCopy(const std::string &className) {
    sockaddr_un addr;
    if (RuntimeDir().empty() || !FillAddr(SocketPath(className), &addr))
        return false;
    int sd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sd < 0)
        return false;
    // A copy that hangs with a full backlog must not hold this start for ever.
    timeval limit{CALL_TIMEOUT_SEC, 0};
    setsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    int rc;
    while ((rc = connect(sd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr))) != 0 &&
           errno == EINTR) {
    }
    if (rc != 0) {
        close(sd);
        return false;
    }
    (void)send(sd, "1", 1, MSG_NOSIGNAL);
    close(sd);
    return true;
}

CopyListener::CopyListener(int sd, std::string path, const std::function<void()> &onCall)
    : sd(sd), path(std::move(path)),
      notifier(std::make_unique<QSocketNotifier>(sd, QSocketNotifier::Read)) {
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [sd, onCall] {
        int conn;
        while ((conn = accept4(sd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
            close(conn); // the call itself is the whole message
            onCall();
        }
    });
}

CopyListener::~CopyListener() {
    notifier.reset();
    close(sd);
    unlink(path.c_str());
}

std::unique_ptr<CopyListener> ListenForCopies(const std::string &className,
                                              const std::function<void()> &onCall) {
    sockaddr_un addr;
    if (RuntimeDir().empty() || !FillAddr(SocketPath(className), &addr))
        return nullptr;
    std::string path = addr.sun_path;
    int sd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sd < 0)
        return nullptr;
    // Nobody answered under the lock, so a socket file left there is from a crashed run.
    unlink(path.c_str());
    // The socket's own mode becomes the file's: only this user may call in.
    if (fchmod(sd, S_IRWXU) != 0 ||
        bind(sd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(sd);
        return nullptr;
    }
    if (listen(sd, SOMAXCONN) != 0) {
        close(sd);
        unlink(path.c_str());
        return nullptr;
    }
    return std::make_unique<CopyListener>(sd, std::move(path), onCall);
}
