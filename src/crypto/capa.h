#pragma once
// The capability word: which key pairs a copy holds and which message ciphers it reads.
#include <cstdint>

constexpr std::uint32_t CAP_RSA512 = 0x1;
constexpr std::uint32_t CAP_RSA1024 = 0x2;
constexpr std::uint32_t CAP_RC2 = 0x10;            // CR LF kept
constexpr std::uint32_t CAP_RC2_STRONG = 0x40;     // RC2 key of the 1024-bit side; CR LF kept
constexpr std::uint32_t CAP_BLOWFISH = 0x400;      // CR LF kept
constexpr std::uint32_t CAP_RC2_LF = 0x1000;       // CR removed before, restored after
constexpr std::uint32_t CAP_RC2_128_LF = 0x4000;   // effective key length 128 bits; CR removed
constexpr std::uint32_t CAP_BLOWFISH_LF = 0x20000; // CR removed

// Own words: the 512-bit pair only; with the 1024-bit pair; with strong RC2 as well.
constexpr std::uint32_t CAP_OWN_BASE = CAP_RSA512 | CAP_RC2 | CAP_RC2_LF; // 0x1011
constexpr std::uint32_t CAP_OWN_1024 =
    CAP_OWN_BASE | CAP_RSA1024 | CAP_BLOWFISH | CAP_BLOWFISH_LF;                         // 0x21413
constexpr std::uint32_t CAP_OWN_STRONG = CAP_OWN_1024 | CAP_RC2_STRONG | CAP_RC2_128_LF; // 0x25453

// What a key request asks for, with and without the own 1024-bit key.
constexpr std::uint32_t CAP_REQUEST_1024 =
    CAP_RSA512 | CAP_RSA1024 | CAP_RC2_LF | CAP_RC2_128_LF | CAP_BLOWFISH_LF; // 0x25003
constexpr std::uint32_t CAP_REQUEST_BASE = CAP_RSA512 | CAP_RC2_LF;           // 0x1001

constexpr std::uint32_t CAP_BLOWFISH_ANY = CAP_BLOWFISH | CAP_BLOWFISH_LF;
// Texts sent without CR bytes.
constexpr std::uint32_t CAP_LF_ANY = CAP_BLOWFISH_LF | CAP_RC2_128_LF | CAP_RC2_LF; // 0x25000
// Ciphers the receive window marks as strong (" +").
constexpr std::uint32_t CAP_STRONG_ANY =
    CAP_BLOWFISH_LF | CAP_RC2_128_LF | CAP_BLOWFISH | CAP_RC2_STRONG; // 0x24440
