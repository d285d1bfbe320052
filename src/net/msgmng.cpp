#include "net/msgmng.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/netif.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "util/textutil.h"

namespace {
constexpr int MAX_SOCKBUF = 65536;
// Linux doubles what is asked and caps it at net.core.rmem_max; the 64 KB asked above
// would shrink the receive buffer below the kernel's own default, and a whole network's
// entries arriving together overran it.
constexpr int MAX_RECVBUF = 4 * 1024 * 1024;
constexpr int MAX_TCPBUF = 262144;
constexpr const char *NO_TCPIP_TEXT = "请安装 TCP/IP 协议 (控制面板->网络)\r\n";

// Asks for size bytes of buffer, halving the request while the system refuses it.
void SetHalvingBuffer(int sd, SockOption option, int size) {
    for (; size > 0; size /= 2) {
        if (SockSetOption(sd, option, size))
            return;
    }
}

// The 64 KB send buffer, else 32 KB, else the box.
void SetSendBuffer(int sd) {
    if (!SockSetOption(sd, SOCKOPT_SNDBUF, MAX_SOCKBUF) &&
        !SockSetOption(sd, SOCKOPT_SNDBUF, MAX_SOCKBUF / 2))
        ShowSocketError("setsockopt(sendbuf)");
}

// The largest receive buffer the system grants, halving the request on refusal, never
// below the size the socket had; the box when even the smallest is refused.
void SetRecvBuffer(int sd) {
    int before = SockGetOption(sd, SOCKOPT_RCVBUF);
    int size = MAX_RECVBUF;
    while (size >= MAX_SOCKBUF / 2 && !SockSetOption(sd, SOCKOPT_RCVBUF, size))
        size /= 2;
    if (size < MAX_SOCKBUF / 2) {
        ShowSocketError("setsockopt(recvbuf)");
        return;
    }
    int got = SockGetOption(sd, SOCKOPT_RCVBUF);
    if (got < before && SockSetOption(sd, SOCKOPT_RCVBUF, before / 2)) // reads back doubled
        got = SockGetOption(sd, SOCKOPT_RCVBUF);
    fprintf(stderr, "quill: UDP receive buffer %d bytes\n", got);
}

// Linux has no "network down" for a send: with every interface down the route is gone.
// Only loopback, as on a machine without a network, is a missing route, not a network down.
bool IsNetworkDown() {
    bool any = false;
    for (const NetIf &nif : ListNetInterfaces()) {
        if (nif.flags & NETIF_LOOPBACK)
            continue;
        if ((nif.flags & (NETIF_UP | NETIF_RUNNING)) == (NETIF_UP | NETIF_RUNNING))
            return false;
        any = true;
    }
    return any;
}

// A name read from the system, as wire text cut to the name field.
void SetWireName(char *field, const char *utf8) {
    CopyBounded(field, Utf8ToWire(utf8).c_str(), MAX_NAMEBUF);
}
} // namespace

std::int32_t NowSeconds() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::int32_t(timegm(&local)); // the local calendar fields counted as if universal
}

std::uint32_t GetTickMs() {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
// What a user can do something about, in the words of the windows; nothing for the rest.
const char *SocketErrorMeaning(int err) {
    switch (err) {
    case EADDRINUSE:
        return "该端口已被其他程序占用。";
    case EACCES:
        return "没有使用该端口的权限。";
    case EADDRNOTAVAIL:
        return "本机没有这个地址。";
    case ENETUNREACH:
    case EHOSTUNREACH:
        return "网络不可达。";
    default:
        return nullptr;
    }
}
} // namespace

void ShowSocketError(const char *title, HWND owner) {
    int err = SockLastError(); // before anything below can change it
    char buf[1024];
    int n = snprintf(buf, sizeof(buf), "%s error = %d", title ? UiText(title) : "", err);
    if (const char *meaning = SocketErrorMeaning(err); meaning && n > 0 && size_t(n) < sizeof(buf))
        snprintf(buf + n, sizeof(buf) - size_t(n), "\r\n%s", UiText(meaning));
    MessageBoxU8(owner, buf, "提示", MB_OK);
}

MsgMng::MsgMng(int port, bool withTcp) : packetNo(NowSeconds()), portNo(port) {
    local.portNo = std::uint32_t(port);
    if (InitSockets(withTcp))
        SetupIdentity();
}

MsgMng::~MsgMng() {
    CloseSockets();
}

void MsgMng::SetupIdentity() {
    char name[256];
    if (!GetComputerName(name, sizeof(name))) {
        ShowSocketError("gethostname()");
        return;
    }
    SetWireName(local.hostName, name);

    local.addr = LookupHostAddr(name);
    // Debian maps the host name to 127.0.1.1; peers need an address they can reach.
    if (local.addr && IsLoopbackAddr(local.addr)) {
        if (std::uint32_t ifAddr = FirstInterfaceAddr())
            local.addr = ifAddr;
    }

    CopyBounded(local.userName, LocalUserWireName().c_str(), MAX_NAMEBUF);
    initOk = true;
}

std::string LocalUserWireName() {
    char name[256];
    char field[MAX_NAMEBUF];
    SetWireName(field, GetLoginName(name, sizeof(name)) ? name : "无名");
    return field;
}

bool MsgMng::InitSockets(bool withTcp) {
    if ((udpSd = SockUdp()) < 0) {
        ShowSocketError(NO_TCPIP_TEXT);
        return false;
    }
    if (!withTcp)
        return true;
    if ((tcpSd = SockTcp()) < 0) {
        ShowSocketError(NO_TCPIP_TEXT);
        return false;
    }

    std::uint32_t port = PortToNet(portNo);
    if (!SockBind(udpSd, 0, port)) {
        ShowSocketError("bind()");
        return false;
    }
    local.portNo = port;

    // Reuse is asked for before the bind: otherwise connections of the last run still in
    // TIME_WAIT keep a restarted copy from serving files. Its box keeps its place below.
    bool reuseOk = SockSetOption(tcpSd, SOCKOPT_REUSEADDR, 1);
    int reuseErr = SockLastError();
    if (!SockBind(tcpSd, 0, port)) {
        SockClose(tcpSd);
        tcpSd = -1;
        ShowSocketError("绑定 TCP 错误！将无法传送文件！");
    }

    if (!SockSetNonBlocking(udpSd, true)) {
        ShowSocketError("ioctlsocket(nonblock)");
        return false;
    }
    if (tcpSd >= 0 && !SockSetNonBlocking(tcpSd, true)) {
        ShowSocketError("ioctlsocket tcp(nonblock)");
        return false;
    }
    if (!SockSetOption(udpSd, SOCKOPT_BROADCAST, 1)) {
        ShowSocketError("setsockopt(broadcast)");
        return false;
    }
    SetSendBuffer(udpSd);
    SetRecvBuffer(udpSd);

    if (tcpSd >= 0) {
        if (!reuseOk) {
            errno = reuseErr;
            ShowSocketError("setsockopt tcp(reuseaddr)");
        }
        if (!SockListen(tcpSd, 5))
            return false;
    }
    return true;
}

void MsgMng::CloseSockets() {
    // A watch left on a closed descriptor would fire for whatever reuses its number.
    AsyncSelectSocket(udpSd, notifyWnd, 0, 0);
    AsyncSelectSocket(tcpSd, notifyWnd, 0, 0);
    SockClose(udpSd);
    SockClose(tcpSd);
    udpSd = tcpSd = -1;
}

bool MsgMng::ResetSockets() {
    CloseSockets();
    return InitSockets(true);
}

bool MsgMng::AsyncSelect(HWND hWnd) {
    notifyWnd = hWnd;
    bool udpOk = AsyncSelectSocket(udpSd, hWnd, UM_UDP_EVENT, FD_READ);
    bool tcpOk = tcpSd >= 0 && AsyncSelectSocket(tcpSd, hWnd, UM_TCP_EVENT, FD_ACCEPT | FD_CLOSE);
    return udpOk && tcpOk;
}

int MsgMng::MakePacket(char *buf, int no, std::uint32_t command, const char *text, const char *ext,
                       int *len) const {
    return ::MakePacket(local, buf, no, command, text, ext, len);
}

bool MsgMng::SendCommand(std::uint32_t addr, std::uint32_t port, std::uint32_t command,
                         const char *text, const char *ext) {
    char buf[MAX_UDPBUF];
    int len = 0;
    MakePacket(buf, MakePacketNo(), command, text, ext, &len);
    return SendPacket(addr, port, buf, len);
}

bool MsgMng::SendCommandTo(const PeerAddr &to, std::uint32_t command, const char *text,
                           const char *ext) {
    return SendCommand(to.addr, to.portNo, command, text, ext);
}

bool MsgMng::SendNumber(const PeerAddr &to, std::uint32_t command, int number) {
    char text[16];
    snprintf(text, sizeof(text), "%d", number);
    return SendCommandTo(to, command, text);
}

bool MsgMng::SendPacket(std::uint32_t addr, std::uint32_t port, const char *buf, int len) {
    if (SockSendTo(udpSd, addr, port, buf, len) >= 0) {
        round.sent = true;
        return true;
    }
    int err = SockLastError();
    // Send mode has no window to register again: a reset would only take the port.
    if (err == ENETDOWN || (err == ENETUNREACH && notifyWnd && IsNetworkDown())) {
        bool sent = ResetSockets() && notifyWnd && AsyncSelect(notifyWnd) &&
                    SockSendTo(udpSd, addr, port, buf, len) >= 0;
        round.sent = round.sent || sent;
        return sent;
    }
    // Without a default route Linux reports the network, not the host, as unreachable.
    if (err == EHOSTUNREACH || err == ENETUNREACH) {
        if (!round.open)
            TellNoRoute(addr);
        else if (!round.unrouted)
            round.unrouted = addr;
    }
    return false;
}

void MsgMng::BeginRound() {
    round = {};
    round.open = true;
}

void MsgMng::EndRound(bool tell) {
    Round ended = std::exchange(round, {});
    if (tell && !ended.sent && ended.unrouted)
        TellNoRoute(ended.unrouted);
}

void MsgMng::TellNoRoute(std::uint32_t addr) {
    if (std::exchange(noRouteTold, true))
        return;
    char caption[16];
    FormatDottedAddr(addr, caption);
    MessageBoxU8(nullptr, "发送命令失败！\r\n请设置默认的网关。", caption,
                 notifyWnd ? MB_OK | MB_ASIDE : MB_OK);
}

bool MsgMng::SendString(std::uint32_t addr, std::uint32_t port, const char *packet) {
    return SendPacket(addr, port, packet, int(strlen(packet)) + 1);
}

bool MsgMng::ReceivePacket(Packet *packet) {
    RecvBuf buf;
    buf.size = SockRecvFrom(udpSd, buf.msgBuf, MAX_UDPBUF - 1, &buf.addr, &buf.port);
    if (buf.size <= 0)
        return false;
    return ResolvePacket(&buf, packet);
}

bool MsgMng::FillBatch() {
    if (!batchBytes)
        batchBytes = std::make_unique_for_overwrite<char[]>(size_t(RECV_BATCH) * MAX_UDPBUF);
    for (int i = 0; i < RECV_BATCH; i++)
        batch[i] = {batchBytes.get() + size_t(i) * MAX_UDPBUF, MAX_UDPBUF - 1};
    int got = SockRecvMany(udpSd, batch, RECV_BATCH);
    batchNext = 0;
    batchCount = got > 0 ? got : 0;
    return batchCount > 0;
}

bool MsgMng::MorePackets() const {
    return PacketsInBatch() || SockDatagramWaiting(udpSd);
}

bool MsgMng::NextPacket(Packet *packet) {
    // A handler that pumps the loop reads on from the same batch: nothing is refilled
    // before every datagram in it was taken.
    if (batchNext >= batchCount && !FillBatch())
        return false;
    const SockDatagram &gram = batch[batchNext++];
    if (gram.size <= 0)
        return false;
    return ResolveDatagram(gram.buf, gram.size, gram.addr, gram.port, packet);
}

void MsgMng::SendPackets(const SockDatagram *grams, int count) {
    for (int done = 0; done < count;) {
        int sent = SockSendMany(udpSd, grams + done, count - done);
        if (sent <= 0) {
            const SockDatagram &g = grams[done++];
            SendPacket(g.addr, g.port, g.buf, g.size);
            continue;
        }
        done += sent;
    }
}

bool MsgMng::DatagramWaiting() const {
    return SockDatagramWaiting(udpSd);
}

bool MsgMng::AcceptConnection(HWND hWnd, ConnInfo *info) {
    int sd = SockAccept(tcpSd, &info->addr, &info->port);
    if (sd < 0)
        return false;
    info->sd = sd;
    info->server = true;
    info->complete = true;
    SetHalvingBuffer(sd, SOCKOPT_SNDBUF, MAX_TCPBUF);
    if (!SelectConnection(hWnd, info)) {
        SockClose(sd);
        info->sd = -1;
        return false;
    }
    info->startTick = info->lastTick = GetTickMs();
    return true;
}

bool MsgMng::ConnectTo(HWND hWnd, ConnInfo *info) {
    info->server = false;
    if ((info->sd = SockTcp()) < 0)
        return false;
    if (!SockSetNonBlocking(info->sd, true)) {
        SockClose(info->sd);
        info->sd = -1;
        return false;
    }
    SetHalvingBuffer(info->sd, SOCKOPT_RCVBUF, MAX_TCPBUF);
    SockConnectResult result = SOCKCONN_FAILED;
    if (SelectConnection(hWnd, info))
        result = SockConnect(info->sd, info->addr, info->port);
    if (result == SOCKCONN_FAILED) {
        SockClose(info->sd);
        info->sd = -1;
        return false;
    }
    info->complete = result == SOCKCONN_DONE;
    info->startTick = info->lastTick = GetTickMs();
    return true;
}

bool MsgMng::SelectConnection(HWND hWnd, ConnInfo *info) {
    long events = info->server ? FD_READ | FD_CLOSE : FD_CONNECT | FD_CLOSE;
    return AsyncSelectSocket(info->sd, hWnd, UM_TCP_EVENT, events);
}

bool MsgMng::DetachConnection(HWND hWnd, ConnInfo *info) {
    AsyncSelectSocket(info->sd, hWnd, UM_TCP_EVENT, 0);
    SockSetNonBlocking(info->sd, false);
    return true;
}
