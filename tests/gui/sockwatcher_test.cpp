// Socket readiness arrives at the window as UM_UDP_EVENT / UM_TCP_EVENT with the socket in
// the first parameter and the event | error << 16 in the second.
#include <QCoreApplication>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../support/freeport.h"
#include "framework/twin.h"
#include "guitest.h"
#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/umsg.h"

namespace {
// Loopback sockets are driven through MsgMng, and the tests check which messages a window gets for
// them. SocketWin splits the two parameters of each message into an Event and keeps them in
// arrival order. Nothing arrives until the Qt event loop turns, which PumpUntil does up to a
// condition and Pump for a set time. The datagram tests rely on a read by the receiver to bring
// the next event for a socket, so events and reads alternate.
struct Event {
    UINT msg;
    WPARAM sd;
    long event;
    int error;
};

class SocketWin : public TWin {
public:
    std::vector<Event> events;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override {
        // The low 16 bits are the event and the rest is the error: 0x006F0010 gives event 0x10 and
        // error 111.
        events.push_back({msg, w, long(l & 0xFFFF), int(l >> 16)});
        return 0;
    }
};

// Gives up after 400 rounds of at least 5 ms, so about two seconds or more. The condition is
// tested before each round and once more at the end, so one that already holds costs no wait.
template <class F> bool PumpUntil(F cond) {
    for (int i = 0; i < 400 && !cond(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

// Waits without a condition, to show that nothing more arrives. Pump(100) makes 20 rounds.
void Pump(int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class SockWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxTestHandler(
            [](HWND, std::string_view, std::string_view, unsigned) { return IDOK; });
        ASSERT_TRUE(win.CreateWin(nullptr, "sockets"));
        ASSERT_TRUE(msg.GetStatus());
        // The window must exist by now, since its handle is where the events are to go.
        ASSERT_TRUE(msg.AsyncSelect(win.hWnd));
    }
    void TearDown() override { SetMessageBoxTestHandler({}); }
    // The order of these members matters: msg is built from port, and it is destroyed before win,
    // the window its events go to.
    int port = FreePort();
    SocketWin win;
    MsgMng msg{port, true};
};
} // namespace

TEST_F(SockWatcherTest, OneUdpEventPerDatagramOnceRead) {
    // Both datagrams are sent before the event loop turns, so the second is already waiting when
    // the first is announced.
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(msg.SendCommand(htonl(INADDR_LOOPBACK), htons(port), CMD_NOOP));
    ASSERT_TRUE(PumpUntil([&] { return !win.events.empty(); }));
    Pump(100); // unread data does not flood the window
    ASSERT_EQ(win.events.size(), 1u);
    EXPECT_EQ(win.events[0].msg, UINT(UM_UDP_EVENT));
    EXPECT_EQ(win.events[0].sd, WPARAM(msg.GetUdpSocket()));
    EXPECT_EQ(win.events[0].event, FD_READ);
    EXPECT_EQ(win.events[0].error, 0);

    Packet p;
    ASSERT_TRUE(msg.ReceivePacket(&p));
    // No further send is needed: the read above lets the waiting datagram be announced.
    ASSERT_TRUE(PumpUntil([&] { return win.events.size() == 2; })); // the second datagram
    ASSERT_TRUE(msg.ReceivePacket(&p));
    Pump(100);
    EXPECT_EQ(win.events.size(), 2u);
}

// An empty datagram is a datagram, not the end of the socket: the packet after it arrives.
TEST_F(SockWatcherTest, EmptyDatagramKeepsTheWatch) {
    int sd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // Success here is 0, the number of bytes sent.
    ASSERT_EQ(sendto(sd, "", 0, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    close(sd);
    ASSERT_TRUE(PumpUntil([&] { return !win.events.empty(); }));
    EXPECT_EQ(win.events[0].event, FD_READ);
    Packet p;
    EXPECT_FALSE(msg.ReceivePacket(&p)); // read and dropped

    ASSERT_TRUE(msg.SendCommand(htonl(INADDR_LOOPBACK), htons(port), CMD_NOOP));
    ASSERT_TRUE(PumpUntil([&] { return win.events.size() == 2; }));
    EXPECT_EQ(win.events[1].event, FD_READ);
    EXPECT_TRUE(msg.ReceivePacket(&p));
}

TEST_F(SockWatcherTest, AcceptConnectReadAndClose) {
    ConnInfo out;
    out.addr = htonl(INADDR_LOOPBACK);
    out.port = htons(port);
    ASSERT_TRUE(msg.ConnectTo(win.hWnd, &out));

    // Events of the listening, the connecting and the accepted socket share one list, so a match
    // needs both the socket and the event, not a position.
    auto has = [&](int sd, long event) {
        for (const auto &e : win.events)
            if (e.sd == WPARAM(sd) && e.event == event)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] { return has(msg.GetTcpSocket(), FD_ACCEPT); }));
    ASSERT_TRUE(PumpUntil([&] { return has(out.sd, FD_CONNECT); }));
    for (const auto &e : win.events) {
        EXPECT_EQ(e.msg, UINT(UM_TCP_EVENT));
        EXPECT_EQ(e.error, 0);
    }

    ConnInfo in;
    ASSERT_TRUE(msg.AcceptConnection(win.hWnd, &in));
    ASSERT_EQ(write(out.sd, "x", 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return has(in.sd, FD_READ); }));
    char byte;
    ASSERT_EQ(SockRecv(in.sd, &byte, 1), 1); // the read that asks for the next event
    close(out.sd);
    ASSERT_TRUE(PumpUntil([&] { return has(in.sd, FD_CLOSE); }));
    // Detached while the descriptor is still open, because a closed number can be given to the
    // next socket that is opened.
    msg.DetachConnection(win.hWnd, &in);
    close(in.sd);
}

TEST_F(SockWatcherTest, RefusedConnectReportsItsError) {
    ConnInfo out;
    out.addr = htonl(INADDR_LOOPBACK);
    out.port = htons(FreePort()); // nobody listens there
    // Starting the connect succeeds even here; the refusal comes later, as the error of
    // FD_CONNECT.
    ASSERT_TRUE(msg.ConnectTo(win.hWnd, &out));
    ASSERT_TRUE(PumpUntil([&] { return !win.events.empty(); }));
    Pump(50);
    // The failed connect gives this one event, with no read or close event after it.
    ASSERT_EQ(win.events.size(), 1u);
    EXPECT_EQ(win.events[0].sd, WPARAM(out.sd));
    EXPECT_EQ(win.events[0].event, FD_CONNECT);
    EXPECT_EQ(win.events[0].error, ECONNREFUSED);
    msg.DetachConnection(win.hWnd, &out);
    close(out.sd);
}
