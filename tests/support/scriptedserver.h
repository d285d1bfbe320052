#pragma once
// A file server played from a script on loopback: one reply per connection, in order,
// and the request text that each connection sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The "%04x:" length field of a directory-stream header, then the body.
inline std::string DirHeader(const std::string &body) {
    char len[8];
    snprintf(len, sizeof(len), "%04x:", unsigned(body.size() + 5));
    return len + body;
}

// One scripted reply per connection, in order: its bytes, then a close, or silence
// until the client goes when hold is set.
struct Reply {
    std::string bytes;
    bool hold = false;
};

class ScriptedServer {
public:
    // On loopback, at a port of its own.
    explicit ScriptedServer(std::vector<Reply> replies)
        : ScriptedServer(Loopback(), std::move(replies)) {}
    // On a listening socket made elsewhere (a lab host's), which it takes over.
    ScriptedServer(int listening, std::vector<Reply> replies)
        : fd(listening), replies(std::move(replies)) {
        sockaddr_in sin{};
        socklen_t len = sizeof(sin);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        port = sin.sin_port;
        thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        stop = true;
        thread.join();
        close(fd);
    }
    std::uint32_t Port() const { return port; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    // The requests once n have come, or after 5 s: a client with nothing to read (an
    // empty file) may end before this thread has taken its request.
    std::vector<std::string> Requests(size_t n) {
        for (int i = 0; i < 500 && Requests().size() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Requests();
    }

private:
    static int Loopback() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr *>(&sin), sizeof(sin));
        listen(s, 4);
        return s;
    }
    void Serve() {
        for (const Reply &r : replies) {
            pollfd p{fd, POLLIN, 0};
            while (!stop && poll(&p, 1, 50) == 0) {
            }
            if (stop)
                return;
            int c = accept(fd, nullptr, nullptr);
            timeval limit{5, 0}; // a client that sends nothing holds nobody
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            char buf[260];
            ssize_t n = recv(c, buf, sizeof(buf) - 1, 0);
            {
                std::lock_guard<std::mutex> lock(mutex);
                requests.emplace_back(buf, size_t(n > 0 ? n : 0));
            }
            send(c, r.bytes.data(), r.bytes.size(), MSG_NOSIGNAL);
            if (r.hold) {
                pollfd q{c, POLLIN, 0};
                while (!stop && poll(&q, 1, 50) == 0) {
                }
            }
            close(c);
        }
    }

    int fd;
    std::uint32_t port;
    std::vector<Reply> replies;
    std::vector<std::string> requests;
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::thread thread;
};
