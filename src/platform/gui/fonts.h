#pragma once
// Font descriptions <-> Qt fonts, and fonts of windows and controls.
#include <QFont>

#include "platform/logfont.h"
#include "platform/winmsg.h"

LOGFONT LogFontFromQFont(const QFont &font);
// An empty face name gives the dialog font.
QFont QFontFromLogFont(const LOGFONT &lf);

void SetWindowFont(HWND h, const QFont &font);
QFont GetWindowFont(HWND h);
