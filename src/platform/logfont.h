#pragma once
// A font description as the settings keep it: the classic 60-byte record. The face name
// is UTF-8 here (the settings file is UTF-8), terminated within its 32 bytes.
#include <cstdint>

struct LOGFONT {
    std::int32_t lfHeight; // negative: character height in pixels; positive: cell height
    std::int32_t lfWidth;
    std::int32_t lfEscapement;
    std::int32_t lfOrientation;
    std::int32_t lfWeight; // 400 normal, 700 bold
    std::uint8_t lfItalic;
    std::uint8_t lfUnderline;
    std::uint8_t lfStrikeOut;
    std::uint8_t lfCharSet;
    std::uint8_t lfOutPrecision;
    std::uint8_t lfClipPrecision;
    std::uint8_t lfQuality;
    std::uint8_t lfPitchAndFamily;
    char lfFaceName[32];
};
static_assert(sizeof(LOGFONT) == 60);
