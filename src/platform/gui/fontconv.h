#pragma once
// Stored font records to and from the window system's fonts.
#include <QFont>

#include "platform/logfont.h"
#include "platform/winmsg.h"

// The Qt font a record describes; false (font untouched) when the record is empty and
// the control keeps its own font. A negative height is the character height in pixels,
// a positive one the cell height, taken as the pixel size too.
bool LogFontToQFont(const LOGFONT &lf, QFont *font);

// Fills the fields of lf that a Qt font knows (height, weight, italic, underline,
// strike-out, pitch, face name) and keeps the others. Point sizes are converted at
// dpi dots per inch, as a font chooser does for the screen.
// Gives control h the font lf describes; an empty record leaves its font as it is.
void SetControlFont(HWND h, const LOGFONT &lf);

void QFontToLogFont(const QFont &font, LOGFONT *lf, int dpi = 96);
