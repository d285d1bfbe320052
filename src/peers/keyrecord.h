#pragma once
// A public RSA key as kept per peer and for the own key pairs. Filled and used by the
// encryption layer; the peer list only owns it.
#include <cstdint>
#include <vector>

struct KeyRecord {
    std::vector<unsigned char> key; // modulus, least significant byte first; empty = no key
    uint32_t exponent = 0;
    uint32_t capa = 0; // capability word (CAP_ bits)

    bool HasKey() const { return !key.empty(); }
    int KeyLen() const { return static_cast<int>(key.size()); }
    // Frees the key bytes; the capability word goes with them.
    void Clear() {
        std::vector<unsigned char>().swap(key);
        exponent = 0;
        capa = 0;
    }
};
