#pragma once
// Bounds the answers to packets whose sender nobody can check (UDP sources are forged at
// will): one answer per sender and key within a repeat window, and at most so many per
// second in all, so that a forged flood cannot turn the program into an amplifier.
#include <array>
#include <cstddef>
#include <cstdint>

class AnswerLimit {
public:
    AnswerLimit(int repeatSec, int perSecond) : repeatSec(repeatSec), perSecond(perSecond) {}

    // True when an answer to (addr, port, key) may go out at now (seconds); it is then
    // counted. addr and port as they came from the wire.
    bool Allow(std::uint32_t addr, std::uint32_t port, std::int32_t key, std::int32_t now);
    // Whether Allow would say yes at now for a sender not answered within the window.
    bool HasRoom(std::int32_t now) const;

private:
    struct Answered {
        std::uint32_t addr = 0;
        std::uint32_t port = 0;
        std::int32_t key = 0;
        std::int64_t at = INT64_MIN / 2; // never
    };
    // Senders answered lately; a flood of forged senders overwrites the oldest, which the
    // cap per second covers.
    std::array<Answered, 256> answered{};
    std::size_t nextSlot = 0;
    int repeatSec;
    int perSecond;
    std::int32_t second = 0;
    int inSecond = 0;
};
