#pragma once
// Fonts of windows and controls.
#include <QFont>

#include "platform/winmsg.h"

void SetWindowFont(HWND h, const QFont &font);
QFont GetWindowFont(HWND h);
