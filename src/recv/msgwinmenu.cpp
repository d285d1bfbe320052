#include "recv/msgwinmenu.h"

#include "framework/winplace.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/menu.h"
#include "res/recvres.h"

MsgWinMenu::MsgWinMenu(TWin &win_, Cfg &cfg_, TWin *mainWin_, Fields fields_,
                       std::function<void()> applyFonts_, const LOGFONT &windowFont_,
                       std::function<void()> openHistory_)
    : win(win_), cfg(cfg_), mainWin(mainWin_), fields(fields_), applyFonts(std::move(applyFonts_)),
      openHistory(std::move(openHistory_)), windowFont(windowFont_) {}

bool MsgWinMenu::OnCommand(WORD id) {
    switch (id) {
    case IDM_EDITFONT:
        ChooseFont(fields.editFont);
        return true;
    case IDM_DEFAULTFONT:
        *fields.otherFont = *fields.editFont = windowFont;
        applyFonts();
        cfg.Save(SAVE_FONTS);
        return true;
    case IDM_HIDEALL:
    case IDM_CLOSENOTICES:
        if (mainWin)
            mainWin->PostMsg(WM_COMMAND, id, 0);
        return true;
    case IDM_HISTORY:
        if (openHistory)
            openHistory();
        return true;
    case IDM_SAVEPOS:
        ToggleSavedPos(win.hWnd, fields.savePos, fields.xPos, fields.yPos);
        cfg.Save(SAVE_LAYOUT);
        return true;
    default:
        if (id != fields.otherFontCmd)
            return false;
        ChooseFont(fields.otherFont);
        return true;
    }
}

void MsgWinMenu::CheckSavedPos(HMENU menu) const {
    CheckMenuItem(menu, IDM_SAVEPOS, MF_BYCOMMAND | (*fields.savePos ? MF_CHECKED : MF_UNCHECKED));
}

void MsgWinMenu::ChooseFont(LOGFONT *font) {
    FileDialogRequest request;
    request.kind = FileDialogKind::Font;
    request.font = *font;
    LifeWatch::Token alive = win.WatchLife();
    FileDialogAnswer answer = RunFileDialog(win.hWnd, request);
    if (alive.Gone() || !answer.ok)
        return;
    *font = answer.font;
    applyFonts();
    cfg.Save(SAVE_FONTS);
}
