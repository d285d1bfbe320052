#pragma once
// The sealed messages this copy sent in this run, by recipient address and packet number.
// An opened notice is shown only for one of these: anyone can send CMD_OPENED, and a
// notice box per forged packet would bury the screen.
#include <cstddef>
#include <cstdint>
#include <deque>

constexpr std::size_t MAX_SEALED_SENT = 4096; // the oldest are forgotten beyond this

class SealedSent {
public:
    // The sender calls this for each recipient of a sealed message; addr in network order.
    void Note(std::uint32_t addr, int packetNo);
    // True once for a noted message: its notice is shown, repeats of it are not.
    bool Take(std::uint32_t addr, int packetNo);

private:
    struct Sent {
        std::uint32_t addr;
        int packetNo;
    };
    std::deque<Sent> sent;
};
