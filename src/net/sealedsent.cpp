/*
 * Keeps a bounded first-in, first-out record of sent sealed messages: Note appends, and Take
 * removes the first exact match, so its notice appears once.
 */
#include "net/sealedsent.h"

#include <algorithm>

void SealedSent::Note(std::uint32_t addr, int packetNo) {
    if (sent.size() >= MAX_SEALED_SENT)
        sent.pop_front();
    sent.push_back({addr, packetNo});
}

bool SealedSent::Take(std::uint32_t addr, int packetNo) {
    auto it = std::find_if(sent.begin(), sent.end(),
                           [&](const Sent &s) { return s.addr == addr && s.packetNo == packetNo; });
    if (it == sent.end())
        return false;
    sent.erase(it);
    return true;
}
