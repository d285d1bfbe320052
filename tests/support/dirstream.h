#pragma once
// A client of the file server written from the wire description: it reads a directory
// stream (headers, each file's bytes after its header) or a file's bytes from a socket.
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct StreamEntry {
    std::string header; // the whole header as sent
    std::string data;   // a file's bytes
};

// Exactly n bytes within timeoutMs, or false.
inline bool ReadExactly(int fd, size_t n, std::string *out, int timeoutMs = 10000) {
    out->clear();
    char buf[65536];
    while (out->size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        ssize_t got = recv(fd, buf, std::min(sizeof(buf), n - out->size()), 0);
        if (got <= 0)
            return false;
        out->append(buf, size_t(got));
    }
    return true;
}

// Every byte until the peer closes or timeoutMs pass without data.
inline std::string ReadUntilClosed(int fd, int timeoutMs = 2000) {
    std::string out;
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return out;
        ssize_t got = recv(fd, buf, sizeof(buf), 0);
        if (got <= 0)
            return out;
        out.append(buf, size_t(got));
    }
}

// Field i (from 0) of a header, split at single ':' ("::" stays inside a field).
inline std::string HeaderField(const std::string &header, int index) {
    int field = 0;
    std::string cur;
    for (size_t i = 0; i < header.size(); i++) {
        if (header[i] == ':' && i + 1 < header.size() && header[i + 1] == ':') {
            cur += "::";
            i++;
        } else if (header[i] == ':') {
            if (field++ == index)
                return cur;
            cur.clear();
        } else {
            cur += header[i];
        }
    }
    return field == index ? cur : std::string();
}

// The stream up to the return-to-parent header of the top folder; false when it breaks off.
inline bool ReadDirStream(int fd, std::vector<StreamEntry> *entries) {
    int depth = 0;
    do {
        StreamEntry e;
        std::string length, rest;
        if (!ReadExactly(fd, 5, &length))
            return false;
        size_t total = std::strtoul(length.c_str(), nullptr, 16);
        if (total < 5 || total > 1023 || !ReadExactly(fd, total - 5, &rest))
            return false;
        e.header = length + rest;
        std::uint64_t size = std::strtoull(HeaderField(e.header, 2).c_str(), nullptr, 16);
        auto kind = std::strtoul(HeaderField(e.header, 3).c_str(), nullptr, 16) & 0xFF;
        if (kind == 2)
            depth++;
        else if (kind == 3)
            depth--;
        else if (size && !ReadExactly(fd, size_t(size), &e.data))
            return false;
        entries->push_back(std::move(e));
    } while (depth > 0);
    return true;
}
