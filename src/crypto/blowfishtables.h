#pragma once
// The initial P-array and S-boxes of Blowfish.
#include <cstdint>

constexpr int BF_ROUNDS = 16;

extern const std::uint32_t BF_INIT_P[BF_ROUNDS + 2];
extern const std::uint32_t BF_INIT_S[4][256];
