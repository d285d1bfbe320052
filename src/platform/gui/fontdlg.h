#pragma once
// The font chooser over stored font records.
#include <functional>

#include "platform/logfont.h"
#include "platform/winmsg.h"

// Lets the user choose a screen font, starting from *lf; on confirmation *lf takes the
// choice and the result is true. Cancel leaves *lf as it was.
bool ChooseFontDlg(HWND owner, LOGFONT *lf);

// Tests answer the chooser here: the handler edits the record and confirms or cancels.
using FontDialogHandler = std::function<bool(LOGFONT *lf)>;
void SetFontDialogTestHandler(FontDialogHandler handler);
