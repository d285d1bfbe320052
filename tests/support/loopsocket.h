#pragma once
// A peer's UDP socket on loopback, and the packets it got decoded, for the tests of the
// send logic.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/packet.h"

// A peer's socket on loopback.
struct PeerSocket {
    PeerSocket() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)), 0);
        socklen_t len = sizeof(sin);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        port = ntohs(sin.sin_port);
    }
    ~PeerSocket() { close(fd); }
    // Every datagram waiting now (the sender is on the same host: they are there).
    std::vector<std::string> Drain() {
        std::vector<std::string> all;
        pollfd pfd{fd, POLLIN, 0};
        while (poll(&pfd, 1, 50) > 0) {
            char buf[MAX_UDPBUF];
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            all.emplace_back(buf, size_t(n));
        }
        return all;
    }
    int fd;
    int port;
};

inline Packet Decode(const std::string &bytes) {
    RecvBuf buf;
    buf.size = int(bytes.size());
    memcpy(buf.msgBuf, bytes.data(), bytes.size());
    Packet p;
    EXPECT_TRUE(ResolvePacket(&buf, &p));
    return p;
}
