/*
 * Lets the user pick a font for a LOGFONT record. The record is laid over the dialog font as the
 * starting choice, and the pick is written back only on confirmation; a test handler replaces the
 * chooser.
 */
#include "platform/gui/fontdlg.h"

#include <QFontDialog>

#include "platform/gui/dlgfont.h"
#include "platform/gui/fontconv.h"
#include "platform/gui/platformwindow.h"

namespace {
FontDialogHandler &TestHandler() {
    static FontDialogHandler handler;
    return handler;
}
} // namespace

void SetFontDialogTestHandler(FontDialogHandler handler) {
    TestHandler() = std::move(handler);
}

bool ChooseFontDlg(HWND owner, LOGFONT *lf) {
    if (TestHandler())
        return TestHandler()(lf);
    QFont start = DialogFont();
    LogFontToQFont(*lf, &start);
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, start, HwndWidget(owner));
    if (ok)
        QFontToLogFont(chosen, lf);
    return ok;
}
