#include "platform/loop/onecopy.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/runtimedir.h"

namespace {
QString SocketPath(const std::string &className) {
    return QString::fromStdString(RuntimeDir() + "/" + className);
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
    if (RuntimeDir().empty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(SocketPath(className));
    if (!socket.waitForConnected(2000))
        return false;
    socket.write("1");
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

CopyListener::~CopyListener() {
    delete server; // closing removes the socket file
}

std::unique_ptr<CopyListener> ListenForCopies(const std::string &className,
                                              const std::function<void()> &onCall) {
    if (RuntimeDir().empty())
        return nullptr;
    auto *server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered under the lock, so a socket file left there is from a crashed run.
    QLocalServer::removeServer(SocketPath(className));
    if (!server->listen(SocketPath(className))) {
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, onCall] {
        while (QLocalSocket *conn = server->nextPendingConnection()) {
            QObject::connect(conn, &QLocalSocket::disconnected, conn, &QObject::deleteLater);
            onCall();
        }
    });
    return std::make_unique<CopyListener>(server);
}
