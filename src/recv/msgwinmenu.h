#pragma once
// The commands that the receive and the send window share on their window and context
// menus: choosing either of their two fonts, the default font, fixing the position (with
// its check mark), the history window and hiding the notices, which the main window does. The size
// commands stay with each window: they lay out different controls.
#include <functional>

#include "framework/twin.h"
#include "platform/logfont.h"
#include "settings/cfg.h"

struct Menu;
using HMENU = Menu *;

class MsgWinMenu {
public:
    // The settings of one kind of window.
    struct Fields {
        UINT otherFontCmd; // the command of the font besides the edit font's
        LOGFONT *otherFont;
        LOGFONT *editFont;
        int *savePos, *xPos, *yPos;
    };
    // applyFonts puts the settings' fonts on the controls; windowFont is the window's own
    // font, the default. mainWin (may be null) hides the notices. openHistory opens the
    // history window at the window's peer.
    MsgWinMenu(TWin &win, Cfg &cfg, TWin *mainWin, Fields fields, std::function<void()> applyFonts,
               const LOGFONT &windowFont, std::function<void()> openHistory);

    // Runs id when it is one of the shared commands; false otherwise. May delete the
    // window (the font chooser's nested loop): the caller touches nothing afterwards.
    bool OnCommand(WORD id);
    // Sets the check mark of the fixed position in menu.
    void CheckSavedPos(HMENU menu) const;

private:
    // The chooser over the window; a font is saved only when one was chosen.
    void ChooseFont(LOGFONT *font);

    TWin &win;
    Cfg &cfg;
    TWin *mainWin;
    Fields fields;
    std::function<void()> applyFonts;
    std::function<void()> openHistory;
    const LOGFONT &windowFont;
};
