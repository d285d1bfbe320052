#pragma once
// What the presence logic does when the network changes: an interface that gains an
// address or a link, or a resume, announces the program again; a lost address or link
// refreshes the known peers, so that those out of reach drop out. Both wait for the
// change to settle, and one round covers every change of the settling time.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/netif.h"
#include "platform/netlink.h"
#include "presence/presence.h"
#include "presence/presencehost.h"

constexpr unsigned NET_SETTLE_MSEC = 2000;
constexpr unsigned CLOCK_CHECK_MSEC = 5000;
// The wall clock moving this much against the monotonic one (which stands still while
// the machine sleeps) between two checks is taken for a resume.
constexpr std::int64_t RESUME_JUMP_MSEC = 10000;

class NetChange {
public:
    NetChange(Presence &presence, PresenceHost &host) : presence(presence), host(host) {}

    // The links and addresses as they are when the watching begins, so that the first
    // report of a link going down counts and an address reported again does not.
    void Seed(const std::vector<NetIf> &ifs);
    void OnEvents(const std::vector<NetEvent> &events);
    // Every CLOCK_CHECK_MSEC: both clocks in milliseconds.
    void OnClockCheck(std::int64_t wallMs, std::int64_t monoMs);
    // Timer 266; false for any other id.
    bool OnTimer(unsigned id);

    bool AnnouncePending() const { return announce; }
    bool RefreshPending() const { return refresh; }

private:
    void Changed(bool lost);

    Presence &presence;
    PresenceHost &host;
    std::map<int, bool> running; // link state by interface index, as last reported
    std::set<std::pair<int, std::uint32_t>> addrs; // (interface index, address) known
    bool announce = false;
    bool refresh = false;
    bool settling = false;
    bool clockKnown = false;
    std::int64_t clockOffset = 0; // wall - monotonic
};
