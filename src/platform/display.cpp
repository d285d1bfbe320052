/*
 * Probes for a display by opening a socket connection and closing it at once, so no toolkit has to
 * start. HasUsableDisplay tries Wayland first and X11 after it, both taken from the environment,
 * and answers false straight away for a headless platform. HasWindowPlatform accepts the headless
 * case as well. The attempts run one after another, each with its own time limit, so a call can
 * block for several seconds.
 */
#include "platform/display.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int CONNECT_TIMEOUT_MS = 2000;

// A non-blocking connect with a time limit: a display that is busy counts as there, one
// that does not answer in time as gone.
bool ConnectWithin(int family, const sockaddr *addr, socklen_t len) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A Unix socket whose backlog is full fails with EAGAIN, so somebody is listening there.
    bool ok = connect(fd, addr, len) == 0 || errno == EAGAIN;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t errLen = sizeof(error);
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        ok = poll(&p, 1, CONNECT_TIMEOUT_MS) == 1 &&
             getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errLen) == 0 && error == 0;
    }
    close(fd);
    return ok;
}

bool ConnectUnix(const std::string &path, bool abstract) {
    sockaddr_un unixAddr{};
    unixAddr.sun_family = AF_UNIX;
    if (path.size() + 1 >= sizeof(unixAddr.sun_path))
        return false;
    memcpy(unixAddr.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    // An abstract name starts with a NUL byte and is exactly as long as len says, so no terminator
    // is counted.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    return ConnectWithin(AF_UNIX, reinterpret_cast<sockaddr *>(&unixAddr), len);
}

bool ConnectTcp(const std::string &host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return false;
    bool ok = false;
    for (addrinfo *p = list; p && !ok; p = p->ai_next)
        ok = ConnectWithin(p->ai_family, p->ai_addr, p->ai_addrlen);
    freeaddrinfo(list);
    return ok;
}

// DISPLAY is [host]:number[.screen]; a local one is a Unix socket, a remote one (ssh's
// forwarding included) TCP port 6000 + number.
bool XDisplayReachable(const char *display) {
    // The last colon is used, since an IPv6 host may contain colons itself. For "localhost:10.0"
    // atoi stops at the dot and gives 10, hence port 6010.
    const char *colon = strrchr(display, ':');
    if (!colon || colon[1] < '0' || colon[1] > '9')
        return false;
    int number = atoi(colon + 1);
    std::string host(display, size_t(colon - display));
    if (host.empty() || host == "unix") {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        return ConnectUnix(path, true) || ConnectUnix(path, false);
    }
    return ConnectTcp(host, 6000 + number);
}

bool WaylandReachable(const char *name) {
    if (*name == '/')
        return ConnectUnix(name, false);
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && ConnectUnix(std::string(dir) + "/" + name, false);
}

bool HeadlessPlatform() {
    const char *qpa = std::getenv("QT_QPA_PLATFORM");
    // Just the start is compared, so options after the platform name do not matter.
    return qpa && (!strncmp(qpa, "offscreen", 9) || !strncmp(qpa, "minimal", 7));
}
} // namespace

bool HasWindowPlatform() {
    return HeadlessPlatform() || HasUsableDisplay();
}

bool HasUsableDisplay() {
    if (HeadlessPlatform())
        return false;
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && WaylandReachable(wayland))
        return true;
    const char *x = std::getenv("DISPLAY");
    return x && *x && XDisplayReachable(x);
}
