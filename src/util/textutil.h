#pragma once
// Bounded copies, the version text, window placement and byte-size texts.
#include <cstdint>
#include <string_view>

#include "platform/wintypes.h"

// Copies at most size - 1 bytes and always terminates within size bytes; size <= 0
// leaves dest untouched. Returns dest.
char *CopyBounded(char *dest, const char *src, int size);
// Copies wire text into dest (size bytes) cut at a character boundary, terminated.
void CopyWireBounded(char *dest, std::string_view wire, int size);

// "Ver2.01": the settings key's default value and the text of version replies.
const char *GetVersionText();

// A saved window position: origin and extent.
struct WINPOS {
    int x;
    int y;
    int cx;
    int cy;
};
void RectToPlacement(const RECT &rc, WINPOS *wp);

enum : int {
    MST_SPACE = 0x1, // a space between number and unit
    MST_MBINT = 0x2, // whole megabytes, no decimal
};
// Longest text MakeSizeText writes, terminator included, for any 64-bit size.
constexpr int MAX_SIZETEXT = 32;
// "123KB", "1.5MB", "2 MB" ... into out, which holds MAX_SIZETEXT bytes. Returns the length.
int MakeSizeText(char *out, int64_t size, int flags);
