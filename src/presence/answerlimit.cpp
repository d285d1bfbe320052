/*
 * Checks the cap per second first, then the sender's repeat window, and only then records the
 * answer, so a refused request uses up neither a slot nor the count.
 */
#include "presence/answerlimit.h"

bool AnswerLimit::HasRoom(std::int32_t now) const {
    return now != second || inSecond < perSecond;
}

bool AnswerLimit::Allow(std::uint32_t addr, std::uint32_t port, std::int32_t key,
                        std::int32_t now) {
    if (!HasRoom(now))
        return false;
    Answered *same = nullptr;
    for (Answered &a : answered) {
        if (a.addr == addr && a.port == port && a.key == key) {
            same = &a;
            break;
        }
    }
    // The clock may step back: an answer "in the future" does not block forever.
    if (same && now >= same->at && std::int64_t(now) - same->at < repeatSec)
        return false;
    if (!same) {
        // A new sender takes the slots in ring order, 0 following 255.
        same = &answered[nextSlot];
        nextSlot = (nextSlot + 1) % answered.size();
    }
    *same = {addr, port, key, now};
    // A clock step in either direction starts a fresh count.
    if (now != second) {
        second = now;
        inSecond = 0;
    }
    inSecond++;
    return true;
}
