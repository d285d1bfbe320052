/*
 * Wraps the system's IPv4 socket calls and a few host, user and address lookups behind plain
 * integers. Addresses and ports stay in network byte order throughout, so a sender's address from
 * a receive can go straight into a send. The calls that read or accept also rearm the socket
 * watch, which otherwise stays silent after posting one event. Failures of the socket calls show
 * in the return value, with the reason left in errno.
 */
#include "platform/sockets.h"

#include "platform/sockwatch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
std::function<bool(int, SockOption, int)> &OptionHook() {
    static std::function<bool(int, SockOption, int)> hook;
    return hook;
}

// The option is the index, so the array must keep the order of the SockOption enumerators.
int OptionName(SockOption option) {
    static const int names[] = {SO_BROADCAST, SO_SNDBUF, SO_RCVBUF, SO_REUSEADDR};
    return names[option];
}

// Both values must already be in network byte order; nothing is swapped here.
sockaddr_in MakeAddr(std::uint32_t addr, std::uint32_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = addr;
    sin.sin_port = std::uint16_t(port);
    return sin;
}
} // namespace

int SockLastError() {
    return errno;
}

// On a little-endian machine port 80 (0x0050) becomes 0x5000, which prints as 20480.
std::uint32_t PortToNet(int port) {
    return htons(std::uint16_t(port));
}

int SockUdp() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int SockTcp() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void SockClose(int sd) {
    if (sd >= 0)
        close(sd);
}

bool SockBind(int sd, std::uint32_t addr, std::uint32_t port) {
    sockaddr_in sin = MakeAddr(addr, port);
    return bind(sd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0;
}

bool SockListen(int sd, int backlog) {
    return listen(sd, backlog) == 0;
}

bool SockSetNonBlocking(int sd, bool on) {
    int flags = fcntl(sd, F_GETFL);
    if (flags < 0)
        return false;
    flags = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return fcntl(sd, F_SETFL, flags) == 0;
}

bool SockSetOption(int sd, SockOption option, int value) {
    // A hook that returns true makes the call fail with ENOBUFS before the socket is touched.
    if (OptionHook() && OptionHook()(sd, option, value)) {
        errno = ENOBUFS;
        return false;
    }
    return setsockopt(sd, SOL_SOCKET, OptionName(option), &value, sizeof(value)) == 0;
}

bool SockTcpRecvBufferGrows(int size) {
    // Linux tunes it up to the last of tcp_rmem's three sizes unless tuning is off.
    int moderate = 0;
    // A file that cannot be read leaves zeros, which gives false for a positive size. With "4096
    // 131072 6291456" a size of 4194304 passes and 8388608 does not.
    long low = 0, initial = 0, most = 0;
    std::ifstream("/proc/sys/net/ipv4/tcp_moderate_rcvbuf") >> moderate;
    std::ifstream("/proc/sys/net/ipv4/tcp_rmem") >> low >> initial >> most;
    return moderate && most >= size;
}

// Linux doubles buffer sizes when they are set: 65536 reads back as 131072 if the system's limit
// allowed it.
int SockGetOption(int sd, SockOption option) {
    int value = 0;
    socklen_t len = sizeof(value);
    return getsockopt(sd, SOL_SOCKET, OptionName(option), &value, &len) == 0 ? value : -1;
}

void SetSockOptionTestHook(std::function<bool(int, SockOption, int)> hook) {
    OptionHook() = std::move(hook);
}

int SockSendTo(int sd, std::uint32_t addr, std::uint32_t port, const char *buf, int len) {
    sockaddr_in sin = MakeAddr(addr, port);
    return int(sendto(sd, buf, size_t(len), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&sin),
                      sizeof(sin)));
}

int SockRecvFrom(int sd, char *buf, int size, std::uint32_t *addr, std::uint32_t *port) {
    sockaddr_in sin{};
    socklen_t sinLen = sizeof(sin);
    // MSG_TRUNC reports the real length, so a datagram that did not fit is an error as
    // it would be on a datagram socket that refuses to cut silently.
    ssize_t len =
        recvfrom(sd, buf, size_t(size), MSG_TRUNC, reinterpret_cast<sockaddr *>(&sin), &sinLen);
    // Rearming may change errno, so the result of the receive is kept across it. It happens after
    // a failure too, since the watch is switched off either way.
    int err = errno;
    RearmSocketWatch(sd);
    errno = err;
    if (len < 0)
        return -1;
    if (len > size) {
        errno = EMSGSIZE;
        return -1;
    }
    *addr = sin.sin_addr.s_addr;
    *port = sin.sin_port;
    return int(len);
}

// Each size is the room in buf on entry and the received length on return, or -1 for a cut
// datagram, so it must be set again before the array is reused. Returns how many entries were
// filled, 0 when nothing was waiting and -1 on error.
int SockRecvMany(int sd, SockDatagram *grams, int count) {
    count = std::min(count, SOCK_BATCH_MAX);
    mmsghdr msgs[SOCK_BATCH_MAX];
    iovec iov[SOCK_BATCH_MAX];
    sockaddr_in from[SOCK_BATCH_MAX];
    for (int i = 0; i < count; i++) {
        iov[i] = {grams[i].buf, size_t(grams[i].size)};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(from[i]);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    int got = recvmmsg(sd, msgs, unsigned(count), MSG_DONTWAIT, nullptr);
    int err = errno;
    RearmSocketWatch(sd);
    if (got < 0) {
        errno = err;
        return err == EAGAIN || err == EWOULDBLOCK ? 0 : -1;
    }
    for (int i = 0; i < got; i++) {
        // A datagram cut to the room is refused, as a single read refuses it.
        bool cut = (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        grams[i].size = cut ? -1 : int(msgs[i].msg_len);
        grams[i].addr = from[i].sin_addr.s_addr;
        grams[i].port = from[i].sin_port;
    }
    return got;
}

// May send fewer than asked, through the batch limit or because a later datagram failed; the
// caller continues from the returned count. -1 means that not even the first one went out.
int SockSendMany(int sd, const SockDatagram *grams, int count) {
    count = std::min(count, SOCK_BATCH_MAX);
    mmsghdr msgs[SOCK_BATCH_MAX];
    iovec iov[SOCK_BATCH_MAX];
    sockaddr_in to[SOCK_BATCH_MAX];
    for (int i = 0; i < count; i++) {
        iov[i] = {grams[i].buf, size_t(grams[i].size)};
        to[i] = MakeAddr(grams[i].addr, grams[i].port);
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &to[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(to[i]);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    return sendmmsg(sd, msgs, unsigned(count), MSG_NOSIGNAL);
}

// Peeking leaves the datagram queued, so no rearm is needed. An empty datagram gives 0 and still
// counts as waiting.
bool SockDatagramWaiting(int sd) {
    char byte;
    return recv(sd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

// The new socket starts out blocking even when sd is not; addr and port are written only on
// success.
int SockAccept(int sd, std::uint32_t *addr, std::uint32_t *port) {
    sockaddr_in sin{};
    socklen_t sinLen = sizeof(sin);
    int conn = accept4(sd, reinterpret_cast<sockaddr *>(&sin), &sinLen, SOCK_CLOEXEC);
    int err = errno;
    RearmSocketWatch(sd);
    errno = err;
    if (conn >= 0) {
        *addr = sin.sin_addr.s_addr;
        *port = sin.sin_port;
    }
    return conn;
}

// 0 means that the peer closed its side.
int SockRecv(int sd, char *buf, int size) {
    ssize_t len = recv(sd, buf, size_t(size), 0);
    int err = errno;
    RearmSocketWatch(sd);
    errno = err;
    return int(len);
}

SockConnectResult SockConnect(int sd, std::uint32_t addr, std::uint32_t port) {
    sockaddr_in sin = MakeAddr(addr, port);
    if (connect(sd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) == 0)
        return SOCKCONN_DONE;
    // Pending arises on a non-blocking socket: the outcome comes later, when the socket turns
    // writable.
    return errno == EINPROGRESS || errno == EWOULDBLOCK ? SOCKCONN_PENDING : SOCKCONN_FAILED;
}

// Text that is not an address gives INADDR_NONE, the same value as 255.255.255.255.
std::uint32_t ParseDottedAddr(const char *text) {
    return inet_addr(text);
}

// out needs room for INET_ADDRSTRLEN (16) bytes, the longest dotted form with its terminator.
void FormatDottedAddr(std::uint32_t addr, char *out) {
    in_addr in{};
    in.s_addr = addr;
    inet_ntop(AF_INET, &in, out, INET_ADDRSTRLEN);
}

// Waits for the resolver, so a slow name server holds the calling thread. Takes the first IPv4
// answer, or 0 when there is none.
std::uint32_t LookupHostAddr(const char *name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list)
        return 0;
    std::uint32_t addr = reinterpret_cast<sockaddr_in *>(list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return addr;
}

bool IsLoopbackAddr(std::uint32_t addr) {
    return (ntohl(addr) >> 24) == 127;
}

bool GetComputerName(char *buf, int size) {
    char name[256]; // a longer name than the caller holds is cut, not refused
    if (size <= 0 || gethostname(name, sizeof(name)) != 0)
        return false;
    // With size 8, "workstation" becomes "worksta" plus the terminator.
    size_t len = strnlen(name, std::min(sizeof(name) - 1, size_t(size) - 1));
    memcpy(buf, name, len);
    buf[len] = 0;
    return true;
}

bool GetLoginName(char *buf, int size) {
    passwd pw{};
    passwd *result = nullptr;
    char store[4096];
    // The result's strings lie in store, so the name must be copied out before returning.
    if (getpwuid_r(getuid(), &pw, store, sizeof(store), &result) != 0 || !result ||
        !*result->pw_name || size <= 0)
        return false;
    size_t len = strnlen(result->pw_name, size_t(size) - 1);
    memcpy(buf, result->pw_name, len);
    buf[len] = 0;
    return true;
}
