/*
 * Converts between LOGFONT records and QFont, and applies a record to a control. LogFontToQFont
 * lays the record over the font it is given, so a zero height, zero weight or empty face name
 * keeps the caller's value. Face names cross in the wire encoding.
 */
#include "platform/gui/fontconv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/gui/dlgfont.h"
#include "platform/gui/fonts.h"

bool LogFontToQFont(const LOGFONT &lf, QFont *font) {
    if (IsLogFontEmpty(lf))
        return false;
    QFont f = *font;
    // A face name may fill its array with no terminator, so the length is bounded.
    std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    if (!face.empty())
        f.setFamily(QString::fromStdString(WireToUtf8(face)));
    // INT32_MIN has no positive counterpart and would overflow in abs; like 0, it leaves the size
    // alone.
    if (lf.lfHeight != 0 && lf.lfHeight != INT32_MIN)
        f.setPixelSize(std::abs(lf.lfHeight));
    if (lf.lfWeight > 0)
        f.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight, 1, 1000)));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    if ((lf.lfPitchAndFamily & 3) == FIXED_PITCH) {
        f.setFixedPitch(true);
        f.setStyleHint(QFont::Monospace);
    }
    *font = f;
    return true;
}

void QFontToLogFont(const QFont &font, LOGFONT *lf, int dpi) {
    int pixels = font.pixelSize();
    // A font sized in points has no pixel size: 9 points at 96 dpi give 9 * 96 / 72 = 12, stored
    // as -12.
    if (pixels <= 0)
        pixels = static_cast<int>(std::lround(font.pointSizeF() * dpi / 72.0));
    // At least 1, because a height of 0 would read back as no height given.
    lf->lfHeight = -std::max(pixels, 1);
    lf->lfWeight = font.weight();
    lf->lfItalic = font.italic() ? 1 : 0;
    lf->lfUnderline = font.underline() ? 1 : 0;
    lf->lfStrikeOut = font.strikeOut() ? 1 : 0;
    uint8_t pitch = lf->lfPitchAndFamily & 3;
    if (font.fixedPitch())
        pitch = FIXED_PITCH;
    else if (pitch == FIXED_PITCH)
        pitch = VARIABLE_PITCH;
    lf->lfPitchAndFamily = static_cast<uint8_t>((lf->lfPitchAndFamily & ~3) | pitch);

    // The face name is cut on a character boundary so that it stays valid wire text.
    QString family = font.family();
    std::string wire = Utf8ToWire(family.toStdString());
    while (wire.size() >= LF_FACESIZE && !family.isEmpty()) {
        family.chop(1);
        wire = Utf8ToWire(family.toStdString());
    }
    // wire now has at most LF_FACESIZE - 1 bytes, so the copy fits and a zero byte remains after
    // it.
    std::memset(lf->lfFaceName, 0, LF_FACESIZE);
    std::memcpy(lf->lfFaceName, wire.data(), wire.size());
}

void SetControlFont(HWND h, const LOGFONT &lf) {
    QFont font = DialogFont();
    if (LogFontToQFont(lf, &font))
        SetWindowFont(h, font);
}
