#pragma once
// What lab benchmarks read off running copies: when each lists a given number of peers,
// and the receive-buffer drops its kernel counted.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lab.h"
#include "labcopy.h"

// Polls the hosts' peer counts until done(i, count) holds for each host i or timeoutMs
// passed; the milliseconds from start at which each first did, -1 where it never did.
template <class Done>
std::vector<long> WaitAll(Lab &lab, const std::vector<int> &hosts, Done done,
                          LabClock::time_point start, int timeoutMs) {
    std::vector<long> at(hosts.size(), -1);
    size_t left = hosts.size();
    auto end = start + std::chrono::milliseconds(timeoutMs);
    while (left && LabClock::now() < end) {
        for (size_t i = 0; i < hosts.size(); i++) {
            if (at[i] < 0 && done(i, PeerCount(lab, hosts[i]))) {
                at[i] = Millis(LabClock::now() - start);
                left--;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return at;
}

// The latest of the times, -1 when one is missing.
inline long Slowest(const std::vector<long> &at) {
    long last = 0;
    for (long t : at) {
        if (t < 0)
            return -1;
        last = std::max(last, t);
    }
    return last;
}

// RcvbufErrors of the process's network namespace (/proc/<pid>/net/snmp, "Udp:" lines).
inline long RcvbufErrors(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/net/snmp");
    std::string names, values, line;
    while (std::getline(in, line)) {
        if (line.rfind("Udp:", 0) != 0)
            continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        values = line;
        break;
    }
    std::istringstream n(names), v(values);
    std::string name, value;
    while (n >> name && v >> value)
        if (name == "RcvbufErrors")
            return std::stol(value);
    return -1;
}
