#pragma once
// Thin wrappers over the POSIX socket calls the transport needs. Addresses and ports are
// in network byte order; failures return -1 or false with the reason in SockLastError().
#include <cstdint>
#include <functional>

int SockLastError(); // errno of the last failed call

// A port number in host byte order as the network-byte-order field value.
std::uint32_t PortToNet(int port);

int SockUdp(); // socket descriptor or -1
int SockTcp();
void SockClose(int sd);
[[nodiscard]] bool SockBind(int sd, std::uint32_t addr, std::uint32_t port);
[[nodiscard]] bool SockListen(int sd, int backlog);
bool SockSetNonBlocking(int sd, bool on);

enum SockOption { SOCKOPT_BROADCAST, SOCKOPT_SNDBUF, SOCKOPT_RCVBUF, SOCKOPT_REUSEADDR };
bool SockSetOption(int sd, SockOption option, int value);
// The option's value as the system reports it, or -1.
int SockGetOption(int sd, SockOption option);
// The system grows a TCP connection's receive buffer by itself to size bytes or more, as
// far as the peer keeps it busy; asking for a size would fix it there instead.
bool SockTcpRecvBufferGrows(int size);
// Tests make the system refuse options: the hook returns true to refuse one call.
void SetSockOptionTestHook(std::function<bool(int sd, SockOption option, int value)> hook);

// The bytes handed to the system, or -1.
int SockSendTo(int sd, std::uint32_t addr, std::uint32_t port, const char *buf, int len);
// One datagram of at most size bytes, or -1 (also when the datagram was longer).
int SockRecvFrom(int sd, char *buf, int size, std::uint32_t *addr, std::uint32_t *port);
// One datagram of a batch: its bytes, where from or to (network byte order).
struct SockDatagram {
    char *buf = nullptr;
    int size = 0; // reading: room on the way in, bytes on the way out, -1 when it did not fit
    std::uint32_t addr = 0;
    std::uint32_t port = 0;
};
constexpr int SOCK_BATCH_MAX = 64; // datagrams per batch call
// Up to count (at most SOCK_BATCH_MAX) datagrams already waiting, in one system call; the
// number read (0 when none waits), or -1.
int SockRecvMany(int sd, SockDatagram *grams, int count);
// Hands count (at most SOCK_BATCH_MAX) datagrams to the system in one call; the number it
// took from the front, or -1 when it took none.
int SockSendMany(int sd, const SockDatagram *grams, int count);
// A datagram, an empty one too, can be read without waiting.
bool SockDatagramWaiting(int sd);
int SockAccept(int sd, std::uint32_t *addr, std::uint32_t *port);
// Stream reads: bytes moved, 0 at the peer's end, or -1.
int SockRecv(int sd, char *buf, int size);
enum SockConnectResult { SOCKCONN_DONE, SOCKCONN_PENDING, SOCKCONN_FAILED };
SockConnectResult SockConnect(int sd, std::uint32_t addr, std::uint32_t port);

// The IPv4 address of dotted text as inet_addr reads it; 0xFFFFFFFF when it is none.
constexpr std::uint32_t ADDR_NONE = 0xFFFFFFFFu;
std::uint32_t ParseDottedAddr(const char *text);
// "a.b.c.d" into out (16 bytes).
void FormatDottedAddr(std::uint32_t addr, char *out);

// The first IPv4 address of a host name, or 0.
std::uint32_t LookupHostAddr(const char *name);
bool IsLoopbackAddr(std::uint32_t addr);
[[nodiscard]] bool GetComputerName(char *buf, int size);
// The passwd entry's name of the real user.
[[nodiscard]] bool GetLoginName(char *buf, int size);
