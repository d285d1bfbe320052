#pragma once
// Tests run in parallel processes in one namespace: each takes a port nobody holds.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A UDP port that is free for both UDP and TCP right now.
inline int FreePort() {
    for (;;) {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        socklen_t len = sizeof(sa);
        bind(udp, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        getsockname(udp, reinterpret_cast<sockaddr *>(&sa), &len);
        int tcp = socket(AF_INET, SOCK_STREAM, 0);
        bool tcpFree = bind(tcp, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
        close(tcp);
        close(udp);
        if (tcpFree)
            return ntohs(sa.sin_port);
    }
}
