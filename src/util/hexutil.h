#pragma once
// Hexadecimal texts of byte strings and numbers (keys, attachment lists, file requests).
#include <cstdint>

// Two upper-case digits per byte, high nibble first, then a terminator: out holds
// 2 * count + 1 bytes. count <= 0 writes only the terminator.
void BytesToHex(const unsigned char *bytes, int count, char *out);
// The same with the last byte first.
void BytesToHexReversed(const unsigned char *bytes, int count, char *out);

// Pairs of digits from the start of text into at most maxBytes bytes; a final unpaired
// digit is ignored. Always true; *count gets the number of bytes produced.
bool HexToBytes(const char *text, unsigned char *out, int maxBytes, int *count);
// Pairs from the end of text backwards: the last two digits become the first byte.
bool HexToBytesReversed(const char *text, unsigned char *out, int maxBytes, int *count);

// Every hexadecimal digit of text, skipping other characters; overflow wraps.
uint64_t HexToInt64(const char *text);
