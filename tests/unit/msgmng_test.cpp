// The transport on loopback inside the sandbox namespace.
#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/freeport.h"
#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "platform/umsg.h"

namespace {
using namespace std::string_literals;

// Already in network byte order, so it can go straight into s_addr and be compared with the addr
// fields of packets and connections.
const std::uint32_t LOOPBACK = htonl(INADDR_LOOPBACK);

struct Box {
    std::string text, caption;
    unsigned type = 0;
};

struct Registration {
    int sd;
    UINT msg;
    long events;
};

// Records message boxes and socket registrations instead of showing or watching.
class MsgMngTest : public ::testing::Test {
protected:
    void SetUp() override {
        PORT = FreePort();
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned type) {
                boxes.push_back({std::string(text), std::string(caption), type});
                return IDOK;
            });
        SetSocketWatchBackend({[this](int sd, HWND, UINT msg, long events) {
                                   regs.push_back({sd, msg, events});
                                   return true;
                               },
                               {}});
    }
    void TearDown() override {
        SetMessageBoxTestHandler({});
        SetSocketWatchBackend({});
        SetSockOptionTestHook({});
        for (int fd : fds)
            close(fd);
    }
    int Hold(int type, int port) {
        int fd = socket(AF_INET, type, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(std::uint16_t(port));
        sin.sin_addr.s_addr = type == SOCK_DGRAM ? htonl(INADDR_ANY) : LOOPBACK;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)), 0);
        if (type == SOCK_STREAM)
            listen(fd, 5);
        fds.push_back(fd);
        return fd;
    }
    static std::string Recv(int fd) {
        char buf[MAX_UDPBUF];
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        return n < 0 ? "<none>" : std::string(buf, size_t(n));
    }
    int PORT = 0;
    std::vector<Box> boxes;
    std::vector<Registration> regs;
    std::vector<int> fds;
};
} // namespace

TEST(NowSeconds, LocalWallClockSinceEpoch) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // UTC seconds shifted by the zone offset: at UTC+8 the expected value is now + 28800. The
    // upper bound below leaves two seconds for the clock to move on between the two readings.
    std::int32_t expected = std::int32_t(now + local.tm_gmtoff);
    std::int32_t got = NowSeconds();
    EXPECT_GE(got, expected);
    EXPECT_LE(got, expected + 2);
}

TEST_F(MsgMngTest, IdentityAndConsecutivePacketNumbers) {
    // This reading and the one after the constructor bracket the first packet number, which shows
    // that the numbering is seeded from the clock at construction.
    std::int32_t before = NowSeconds();
    MsgMng msg(PORT, true);
    std::int32_t after = NowSeconds();
    ASSERT_TRUE(msg.GetStatus());
    EXPECT_TRUE(boxes.empty());
    EXPECT_GE(msg.GetTcpSocket(), 0);

    const PeerAddr &self = msg.GetLocalHost();
    char host[256];
    gethostname(host, sizeof(host));
    // Names keep at most 49 characters, so a longer system host name must be cut before the
    // comparison.
    EXPECT_EQ(std::string(self.hostName), std::string(host).substr(0, 49));
    EXPECT_GT(strlen(self.userName), 0u);
    EXPECT_EQ(self.portNo, htons(PORT));

    int capture = Hold(SOCK_DGRAM, FreePort());
    sockaddr_in bound{};
    socklen_t boundLen = sizeof(bound);
    // Hold does not report the port it was given, so it is read back. sin_port is in network
    // order, which is the form SendCommand takes.
    getsockname(capture, reinterpret_cast<sockaddr *>(&bound), &boundLen);
    int first = 0;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(msg.SendCommand(LOOPBACK, bound.sin_port, CMD_MESSAGE, "hi"));
        std::string wire = Recv(capture);
        Packet p;
        RecvBuf buf;
        // The size includes the trailing NUL that came over the wire.
        buf.size = int(wire.size());
        memcpy(buf.msgBuf, wire.data(), wire.size());
        ASSERT_TRUE(ResolvePacket(&buf, &p)) << wire;
        if (i == 0) {
            first = p.packetNo;
            EXPECT_GE(first, before);
            EXPECT_LE(first, after);
        }
        EXPECT_EQ(p.packetNo, first + i);
        // The whole datagram is compared, with the command in decimal. The s suffix keeps the
        // final NUL in the expected string; a plain literal would lose it when converted.
        EXPECT_EQ(wire, "1:" + std::to_string(first + i) + ":" + self.userName + ":" +
                            self.hostName + ":32:hi\0"s);
    }
    // The target is the object's own address record, and what is checked is that the send
    // succeeds, not what arrives.
    EXPECT_TRUE(msg.SendNumber(msg.GetLocalHost(), CMD_MESSAGE_ACK, 1234));
}

TEST_F(MsgMngTest, UdpPortHeldEndsWithBindBox) {
    // The holder is bound to all addresses, so the UDP bind in the constructor collides with it.
    // That failure is fatal: the status turns false and the one box carries the error number.
    Hold(SOCK_DGRAM, PORT);
    MsgMng msg(PORT, true);
    EXPECT_FALSE(msg.GetStatus());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "bind() error = " + std::to_string(EADDRINUSE) + "\r\n该端口已被其他程序占用。");
    EXPECT_EQ(boxes[0].caption, "提示");
}

TEST_F(MsgMngTest, TcpPortHeldRunsWithoutFileServer) {
    Hold(SOCK_STREAM, PORT);
    MsgMng msg(PORT, true);
    EXPECT_TRUE(msg.GetStatus());
    // Losing the listener is not fatal: the status stays true and -1 marks the missing TCP socket.
    EXPECT_EQ(msg.GetTcpSocket(), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "绑定 TCP 错误！将无法传送文件！ error = " +
                                 std::to_string(EADDRINUSE) + "\r\n该端口已被其他程序占用。");
    // UDP is up: readable registration works, the missing listener makes the result false.
    EXPECT_FALSE(msg.AsyncSelect(nullptr));
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].msg, UM_UDP_EVENT);
    EXPECT_EQ(regs[0].events, FD_READ);
}

TEST_F(MsgMngTest, SendModeSocketIsUnboundAndBlocking) {
    // With false as the second argument the constructor opens no listener and leaves the UDP
    // socket blocking and without a port.
    MsgMng msg(PORT, false);
    ASSERT_TRUE(msg.GetStatus());
    EXPECT_EQ(msg.GetTcpSocket(), -1);
    int flags = fcntl(msg.GetUdpSocket(), F_GETFL);
    EXPECT_FALSE(flags & O_NONBLOCK);
    sockaddr_in sin{};
    socklen_t len = sizeof(sin);
    getsockname(msg.GetUdpSocket(), reinterpret_cast<sockaddr *>(&sin), &len);
    // getsockname reports port 0 for a socket that was never bound and has not sent yet.
    EXPECT_EQ(sin.sin_port, 0);
}

TEST_F(MsgMngTest, BufferBoxesOnlyWhenBothSizesAreRefused) {
    // The hook returns true to refuse a request. Here it refuses receive buffers of whatever size,
    // so no fallback can succeed; send buffers are let through.
    SetSockOptionTestHook([](int, SockOption option, int) { return option == SOCKOPT_RCVBUF; });
    MsgMng msg(PORT, true);
    EXPECT_TRUE(msg.GetStatus());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "setsockopt(recvbuf) error = " + std::to_string(ENOBUFS));
}

TEST_F(MsgMngTest, ReceiveBufferIsTheLargestGrantedAndNeverBelowTheDefault) {
    int plain = socket(AF_INET, SOCK_DGRAM, 0);
    fds.push_back(plain);
    // Taken from an untouched socket, so the comparison follows the settings of the machine the
    // test runs on.
    int kernelDefault = SockGetOption(plain, SOCKOPT_RCVBUF);
    {
        // The scope ends this object before the next one is built, since both bind the same PORT.
        MsgMng msg(PORT, true);
        EXPECT_GE(SockGetOption(msg.GetUdpSocket(), SOCKOPT_RCVBUF), kernelDefault);
    }
    // A system refusing big buffers: halved until one is taken.
    std::vector<int> asked;
    SetSockOptionTestHook([&](int, SockOption option, int value) {
        if (option == SOCKOPT_RCVBUF)
            asked.push_back(value);
        // Requests are logged before they are judged. Starting at 4194304, four are refused, and
        // the fifth, 262144, is the first that is not above the limit.
        return option == SOCKOPT_RCVBUF && value > 262144;
    });
    MsgMng msg(PORT, true);
    EXPECT_EQ(asked, (std::vector<int>{4194304, 2097152, 1048576, 524288, 262144}));
    // Linux reports twice the size that was set, as it adds room for its own bookkeeping: 524288
    // here.
    EXPECT_EQ(SockGetOption(msg.GetUdpSocket(), SOCKOPT_RCVBUF), 2 * 262144);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MsgMngTest, HostUnreachableShowsOneBoxPerRun) {
    MsgMng msg(PORT, true);
    // The sandbox has no route beyond loopback.
    EXPECT_FALSE(msg.SendCommand(ParseDottedAddr("10.1.2.3"), htons(PORT), CMD_NOOP));
    EXPECT_FALSE(msg.SendCommand(ParseDottedAddr("10.1.2.4"), htons(PORT), CMD_NOOP));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "发送命令失败！\r\n请设置默认的网关。");
    EXPECT_EQ(boxes[0].caption, "10.1.2.3");
    // Send mode ends after the box: it waits for it.
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK));
}

// A copy with a loop tells it aside, so that messaging goes on while it is shown; in a
// round only when no send of the round went out, with the whole first address unrouted.
TEST_F(MsgMngTest, TheNoGatewayBoxIsAsideAndARoundThatWentOutSomewhereTellsNothing) {
    int listener = Hold(SOCK_DGRAM, FreePort());
    sockaddr_in bound{};
    socklen_t len = sizeof(bound);
    getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &len);
    const std::uint32_t far = ParseDottedAddr("10.255.255.254");
    struct Case {
        const char *name;
        std::vector<bool> reachable; // the sends of the round, in order
        bool tell;
        bool told;
    } cases[] = {
        {"all unrouted", {false, false}, true, true},
        {"one went out", {false, true, false}, true, false},
        {"all unrouted, quiet round", {false, false}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        MsgMng msg(PORT, true);
        int wnd = 0;
        ASSERT_TRUE(msg.AsyncSelect(reinterpret_cast<HWND>(&wnd)));
        msg.BeginRound();
        for (bool ok : c.reachable)
            msg.SendCommand(ok ? LOOPBACK : far, ok ? bound.sin_port : htons(PORT), CMD_NOOP);
        EXPECT_TRUE(boxes.empty()) << "never in the middle of a round";
        msg.EndRound(c.tell);
        ASSERT_EQ(boxes.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(boxes[0].caption, "10.255.255.254");
            EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ASIDE));
        }
        // Outside a round a failure tells at once, unless it was told already.
        msg.SendCommand(far, htons(PORT), CMD_NOOP);
        EXPECT_EQ(boxes.size(), 1u);
    }
}

TEST_F(MsgMngTest, ReceivePacketLeavesPacketAloneOnEmptyDatagram) {
    MsgMng msg(PORT, true);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    fds.push_back(sender);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT);
    to.sin_addr.s_addr = LOOPBACK;
    Packet p;
    // Marker values: they must survive both failed receives below.
    p.packetNo = 77;
    strcpy(p.msgBuf, "untouched");

    EXPECT_FALSE(msg.ReceivePacket(&p)); // nothing waiting
    sendto(sender, "", 0, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    // ReceivePacket does not wait for data, so loopback delivery gets a moment first.
    usleep(50000);
    EXPECT_FALSE(msg.ReceivePacket(&p));
    EXPECT_EQ(p.packetNo, 77);
    EXPECT_STREQ(p.msgBuf, "untouched");

    const char wire[] = "1:5:u:h:32:x";
    // sizeof counts the terminating NUL, so 13 bytes are sent.
    sendto(sender, wire, sizeof(wire), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    usleep(50000);
    // Success here also shows that the empty datagram was taken off the queue and does not block
    // the one behind it.
    ASSERT_TRUE(msg.ReceivePacket(&p));
    EXPECT_EQ(p.packetNo, 5);
    EXPECT_EQ(p.addr, LOOPBACK);
}

TEST_F(MsgMngTest, ConnectionsHalveRefusedBuffersAndRegister) {
    std::vector<int> asked;
    SetSockOptionTestHook([&](int, SockOption option, int value) {
        if (option != SOCKOPT_SNDBUF && option != SOCKOPT_RCVBUF)
            return false;
        // Only requests above 65536 are logged and refused. Halving from 262144 therefore logs
        // 262144 and 131072, and 65536 passes unlogged.
        if (value > 65536)
            asked.push_back(value);
        return value > 65536;
    });
    MsgMng msg(PORT, true);
    ASSERT_TRUE(msg.AsyncSelect(nullptr));
    ASSERT_EQ(regs.size(), 2u);
    EXPECT_EQ(regs[1].msg, UM_TCP_EVENT);
    EXPECT_EQ(regs[1].events, FD_ACCEPT | FD_CLOSE);
    // The constructor's own receive buffer requests went through the same hook, so they are
    // dropped before the connection is measured.
    asked.clear();

    ConnInfo out;
    // The caller fills in address and port, both in network order; ConnectTo supplies the socket
    // and the flags.
    out.addr = LOOPBACK;
    out.port = htons(PORT);
    ASSERT_TRUE(msg.ConnectTo(nullptr, &out));
    EXPECT_FALSE(out.server);
    EXPECT_EQ(asked, (std::vector<int>{262144, 131072}));
    EXPECT_EQ(regs.back().sd, out.sd);
    EXPECT_EQ(regs.back().events, FD_CONNECT | FD_CLOSE);

    // Gives the connection time to reach the listener's queue, because AcceptConnection is called
    // without waiting for an accept event.
    usleep(50000);
    asked.clear();
    ConnInfo in;
    ASSERT_TRUE(msg.AcceptConnection(nullptr, &in));
    EXPECT_TRUE(in.server);
    // An accepted connection is complete at once and is watched for data, whereas the connecting
    // side is registered for FD_CONNECT first.
    EXPECT_TRUE(in.complete);
    EXPECT_EQ(in.addr, LOOPBACK);
    EXPECT_EQ(asked, (std::vector<int>{262144, 131072}));
    EXPECT_EQ(regs.back().events, FD_READ | FD_CLOSE);

    // Detaching registers the socket with an event mask of 0 and makes it blocking again. It stays
    // open, so ownership remains with the caller.
    EXPECT_TRUE(msg.DetachConnection(nullptr, &in));
    EXPECT_EQ(regs.back().events, 0);
    EXPECT_FALSE(fcntl(in.sd, F_GETFL) & O_NONBLOCK);
    // Neither descriptor is in fds, so TearDown would not close them.
    close(in.sd);
    close(out.sd);
}

TEST_F(MsgMngTest, ConnectionFailsWithoutWatcher) {
    // Takes away the backend that SetUp installed, so the registration inside ConnectTo cannot
    // succeed.
    SetSocketWatchBackend({});
    MsgMng msg(PORT, true);
    ConnInfo out;
    out.addr = LOOPBACK;
    out.port = htons(PORT);
    EXPECT_FALSE(msg.ConnectTo(nullptr, &out));
    // On failure no descriptor is handed out, so the caller has nothing to close.
    EXPECT_EQ(out.sd, -1);
}

namespace {
// Datagrams read in batches: more than one batch holds, in order, with an empty one and
// one too long to be a packet among them, each dropped without ending the reading.
TEST_F(MsgMngTest, NextPacketReadsEverythingWaitingInOrder) {
    MsgMng msg(PORT, true);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    fds.push_back(sender);
    int size = 1 << 20;
    setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT);
    to.sin_addr.s_addr = LOOPBACK;
    auto send = [&](const std::string &bytes) {
        ASSERT_EQ(sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to),
                         sizeof(to)),
                  ssize_t(bytes.size()));
    };
    const int total = 40; // two batches and a half
    for (int i = 1; i <= total; i++) {
        if (i == 5)
            send("");
        if (i == 20) // a valid packet but for its length: cut, it would read as one
            send("1:999:u:h:32:" + std::string(MAX_UDPBUF, 'x'));
        send("1:" + std::to_string(i) + ":u:h:32:text" + std::string(1, '\0'));
    }
    usleep(50000);
    std::vector<int> seen;
    int dropped = 0;
    for (int reads = 0; reads < total + 10; reads++) {
        Packet p;
        if (msg.NextPacket(&p))
            seen.push_back(p.packetNo);
        else
            dropped++;
        if (!msg.MorePackets())
            break;
    }
    std::vector<int> want;
    for (int i = 1; i <= total; i++)
        want.push_back(i);
    EXPECT_EQ(seen, want);
    EXPECT_GE(dropped, 2); // the empty and the long one
    Packet p;
    EXPECT_FALSE(msg.NextPacket(&p)); // nothing waits
    EXPECT_FALSE(msg.MorePackets());
}

// Packets sent together: one that the system refuses (no route in the sandbox) takes the
// single way, the others around it still leave.
TEST_F(MsgMngTest, SendPacketsGoesOnPastARefusedOne) {
    MsgMng msg(PORT, true);
    int a = Hold(SOCK_DGRAM, FreePort());
    int b = Hold(SOCK_DGRAM, FreePort());
    auto portOf = [](int fd) {
        sockaddr_in sin{};
        socklen_t len = sizeof(sin);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        return std::uint32_t(sin.sin_port);
    };
    char one[] = "1:1:u:h:0:", two[] = "1:2:u:h:0:", three[] = "1:3:u:h:0:";
    SockDatagram grams[] = {{one, int(sizeof(one)), LOOPBACK, portOf(a)},
                            {two, int(sizeof(two)), ParseDottedAddr("10.1.2.3"), htons(PORT)},
                            {three, int(sizeof(three)), LOOPBACK, portOf(b)}};
    msg.SendPackets(grams, 3);
    EXPECT_EQ(Recv(a), std::string(one, sizeof(one)));
    EXPECT_EQ(Recv(b), std::string(three, sizeof(three)));
}
} // namespace
