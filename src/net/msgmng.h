#pragma once
// The transport: one UDP socket for every packet and one TCP listener for the file
// server, both on the messaging port; the own identity and the packet counter.
#include <cstdint>
#include <memory>
#include <string>

#include "net/packet.h"
#include "net/peeraddr.h"
#include "platform/sockets.h"
#include "platform/wintypes.h"

constexpr int DEFAULT_PORT = 2425;

// Seconds since 1970-01-01 counted from the local wall-clock time: packet numbers,
// peer times and retries use it.
std::int32_t NowSeconds();

// Milliseconds of a monotonic clock, for connection activity times.
std::uint32_t GetTickMs();

// One TCP connection. The links come first so that owners can keep it in their lists.
struct ConnInfo {
    ConnInfo *prior = nullptr;
    ConnInfo *next = nullptr;
    int sd = -1;
    std::uint32_t addr = 0; // network byte order
    std::uint32_t port = 0; // network byte order
    bool server = false;    // accepted (true) or outgoing (false)
    bool complete = false;  // connected
    std::uint32_t startTick = 0;
    std::uint32_t lastTick = 0;
};

// "<title> error = <errno>" with caption "提示" and an OK button; title is UTF-8. Errors a
// user can act on (a port taken, ...) get a second line saying what they mean.
void ShowSocketError(const char *title, HWND owner = nullptr);

// The login name as the own packets carry it: wire text cut to the name field, "无名"
// when there is none.
std::string LocalUserWireName();

class MsgMng {
public:
    // port in host byte order; without TCP only an unbound, blocking UDP socket exists.
    MsgMng(int port, bool withTcp = true);
    ~MsgMng();
    MsgMng(const MsgMng &) = delete;
    MsgMng &operator=(const MsgMng &) = delete;

    bool GetStatus() const { return initOk; }
    int MakePacketNo() { return packetNo++; }
    const PeerAddr &GetLocalHost() const { return local; }
    int GetUdpSocket() const { return udpSd; }
    int GetTcpSocket() const { return tcpSd; }

    [[nodiscard]] bool InitSockets(bool withTcp);
    void CloseSockets();
    [[nodiscard]] bool ResetSockets();
    // Readiness of both sockets as UM_UDP_EVENT / UM_TCP_EVENT at hWnd.
    bool AsyncSelect(HWND hWnd);

    // Builds a packet under the own identity (see MakePacket in net/packet.h).
    int MakePacket(char *buf, int packetNo, std::uint32_t command, const char *text,
                   const char *ext, int *len = nullptr) const;

    // addr and port in network byte order.
    bool SendCommand(std::uint32_t addr, std::uint32_t port, std::uint32_t command,
                     const char *text = nullptr, const char *ext = nullptr);
    bool SendCommandTo(const PeerAddr &to, std::uint32_t command, const char *text = nullptr,
                       const char *ext = nullptr);
    bool SendNumber(const PeerAddr &to, std::uint32_t command, int number);
    bool SendPacket(std::uint32_t addr, std::uint32_t port, const char *buf, int len);
    bool SendString(std::uint32_t addr, std::uint32_t port, const char *packet);
    // Hands count built packets to the system, many in one call; one it refuses goes the
    // way of SendPacket, which deals with its error.
    void SendPackets(const SockDatagram *grams, int count);
    // One datagram read on its own.
    [[nodiscard]] bool ReceivePacket(Packet *packet);
    // The next waiting datagram, taken from a batch read in one system call (the batch is
    // refilled when used up): false for an empty or invalid one and when none waits.
    [[nodiscard]] bool NextPacket(Packet *packet);
    // Datagrams are left in the batch.
    bool PacketsInBatch() const { return batchNext < batchCount; }
    // Datagrams are left in the batch or wait on the socket.
    bool MorePackets() const;
    // A datagram (an empty one too) waits on the UDP socket.
    bool DatagramWaiting() const;

    // A round of sends of which one going out is enough (an entry to every network): a
    // send failing for want of a route within it is held, and told at its end only when
    // no send of the round went out and tell is true. Rounds do not nest.
    void BeginRound();
    void EndRound(bool tell = true);

    [[nodiscard]] bool AcceptConnection(HWND hWnd, ConnInfo *info);
    [[nodiscard]] bool ConnectTo(HWND hWnd, ConnInfo *info);
    [[nodiscard]] bool SelectConnection(HWND hWnd, ConnInfo *info);
    bool DetachConnection(HWND hWnd, ConnInfo *info);

private:
    void SetupIdentity();
    // The no-gateway box, the first time: aside while a loop goes on (the copy keeps
    // answering and announcing), waited for in send mode, which ends after it.
    void TellNoRoute(std::uint32_t addr);
    bool FillBatch();

    static constexpr int RECV_BATCH = 16;

    int udpSd = -1;
    int tcpSd = -1;
    bool initOk = false;
    int packetNo;
    int portNo; // host byte order
    HWND notifyWnd = nullptr;
    PeerAddr local; // portNo: host byte order until the sockets are bound
    struct Round {
        bool open = false;
        bool sent = false;          // a send of the round went out
        std::uint32_t unrouted = 0; // the first address without a route, or 0
    } round;
    bool noRouteTold = false; // one copy, one MsgMng: once in the run
    // RECV_BATCH slots of MAX_UDPBUF bytes, allocated on the first read and never
    // cleared: only the pages datagrams were written to are ever touched.
    std::unique_ptr<char[]> batchBytes;
    SockDatagram batch[RECV_BATCH];
    int batchCount = 0;
    int batchNext = 0;
};
