#pragma once
// A font description in the fourteen fields the settings store keeps per font. All zero
// means "no font chosen": the control keeps its own.
#include <cstdint>

constexpr int LF_FACESIZE = 32;

struct LOGFONT {
    int32_t lfHeight = 0; // < 0: character height in pixels, > 0: cell height
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0; // 100 thin .. 400 normal .. 700 bold .. 900 black; 0 any
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {}; // wire bytes
};

// Pitch bits of lfPitchAndFamily.
constexpr uint8_t FIXED_PITCH = 1;
constexpr uint8_t VARIABLE_PITCH = 2;

static_assert(sizeof(LOGFONT) == 60, "no padding: records compare bytewise");

bool IsLogFontEmpty(const LOGFONT &lf);
