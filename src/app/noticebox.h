#pragma once
// The small notice window: an opened envelope or a version reply. Boxes cascade from the
// screen centre by one caption height each; OK ends the box through the main window.
#include <string>

#include "framework/tdlg.h"

class NoticeBox : public TDlg {
public:
    // mainWin owns the box and receives UM_NOTICE_DONE and the forwarded commands.
    explicit NoticeBox(TWin *mainWin);
    ~NoticeBox() override;

    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnCreate(LPARAM l) override;
    bool OnNcDestroy() override;
    // text and caption UTF-8; showMode SW_SHOW (5) or SW_MINIMIZE (6).
    virtual void ShowNotice(const std::string &text, const std::string &caption, int showMode);

    // Notice boxes whose window exists.
    static int Count();

private:
    int showMode = 5;
};
